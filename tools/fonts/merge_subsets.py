#!/usr/bin/env python3
"""Merge the per-script subsets of one font style into a single TrueType file.

The web font packages ship every style cut into unicode-range subsets (latin,
latin-ext, ...). All subsets come from the same master, so a glyph that appears
in more than one subset is the same glyph under the same name. The first file
is the base; every further file only contributes glyphs and character mappings
the base does not have yet. Layout tables (GSUB/GPOS/GDEF) are kept from the
base file.

usage: merge_subsets.py OUT.ttf BASE.ttf [MORE.ttf ...]
"""
import sys

from fontTools.ttLib import TTFont


def merge(out_path, inputs):
    base = TTFont(inputs[0], recalcTimestamp=False)
    order = list(base.getGlyphOrder())
    have = set(order)
    glyf = base["glyf"]
    hmtx = base["hmtx"]
    base_cmap = base.getBestCmap()
    added_map = {}

    for path in inputs[1:]:
        extra = TTFont(path)
        extra_glyf = extra["glyf"]
        extra_hmtx = extra["hmtx"]
        pending = [g for g in extra.getGlyphOrder() if g not in have]
        # Composite glyphs name their components; pull those in as well.
        i = 0
        while i < len(pending):
            g = extra_glyf[pending[i]]
            if g.isComposite():
                for comp in g.components:
                    if comp.glyphName not in have and comp.glyphName not in pending:
                        pending.append(comp.glyphName)
            i += 1
        for name in pending:
            glyf.glyphs[name] = extra_glyf[name]
            hmtx.metrics[name] = extra_hmtx.metrics[name]
            order.append(name)
            have.add(name)
        for code, name in extra.getBestCmap().items():
            if code not in base_cmap and code not in added_map:
                added_map[code] = name

    base.setGlyphOrder(order)
    glyf.glyphOrder = order
    for table in base["cmap"].tables:
        if table.isUnicode():
            for code, name in added_map.items():
                if table.format in (4,) and code > 0xFFFF:
                    continue
                table.cmap[code] = name
    base["maxp"].numGlyphs = len(order)
    base["post"].extraNames = []
    base["post"].mapping = {}
    base.save(out_path)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    merge(sys.argv[1], sys.argv[2:])
