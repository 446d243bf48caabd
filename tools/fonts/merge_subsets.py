#!/usr/bin/env python3
"""Merge the per-script subsets of one font style into a single TrueType file.

The web font packages ship every style cut into unicode-range subsets (latin,
latin-ext, ...). All subsets come from the same master, so a glyph that appears
in more than one subset is the same glyph under the same name. The first file
is the base; every further file only contributes glyphs and character mappings
the base does not have yet. Layout tables (GSUB/GPOS/GDEF) are kept from the
base file.

The pair kerning of every input's GPOS "kern" feature is also written as a
classic 'kern' table, the form that FreeType-based text layout (JUCE 7 on Linux)
reads; without it such layout would set every pair unkerned.

usage: merge_subsets.py OUT.ttf BASE.ttf [MORE.ttf ...]
"""
import sys

from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0


def gpos_pair_kerning(font):
    """{(left glyph, right glyph): x advance adjustment} of the 'kern' feature."""
    if "GPOS" not in font:
        return {}
    gpos = font["GPOS"].table
    lookups = set()
    for record in gpos.FeatureList.FeatureRecord:
        if record.FeatureTag == "kern":
            lookups.update(record.Feature.LookupListIndex)

    total = {}
    for index in sorted(lookups):
        lookup = gpos.LookupList.Lookup[index]
        subtables = lookup.SubTable
        if lookup.LookupType == 9:
            subtables = [st.ExtSubTable for st in subtables]
        elif lookup.LookupType != 2:
            continue

        # Within one lookup the first subtable that applies to a pair wins. A class-based
        # subtable applies to every pair whose first glyph it covers.
        decided = set()
        whole_first = set()
        values = {}

        def take(pair, value):
            if pair in decided or pair[0] in whole_first:
                return
            decided.add(pair)
            if value:
                values[pair] = value

        for st in subtables:
            if st.Format == 1:
                for first, pair_set in zip(st.Coverage.glyphs, st.PairSet):
                    for record in pair_set.PairValueRecord:
                        value = getattr(record.Value1, "XAdvance", 0) if record.Value1 else 0
                        take((first, record.SecondGlyph), value or 0)
            elif st.Format == 2:
                second_classes = {}
                for glyph, cls in sorted(st.ClassDef2.classDefs.items()):
                    second_classes.setdefault(cls, []).append(glyph)
                for first in st.Coverage.glyphs:
                    if first in whole_first:
                        continue
                    row = st.Class1Record[st.ClassDef1.classDefs.get(first, 0)]
                    for cls, record in enumerate(row.Class2Record):
                        if cls == 0:
                            continue
                        value = getattr(record.Value1, "XAdvance", 0) if record.Value1 else 0
                        for second in second_classes.get(cls, []):
                            take((first, second), value or 0)
                    whole_first.add(first)

        for pair, value in values.items():
            total[pair] = total.get(pair, 0) + value
    return total


def write_kern_table(font, pairs):
    glyphs = set(font.getGlyphOrder())
    pairs = {p: v for p, v in pairs.items() if p[0] in glyphs and p[1] in glyphs and v}
    if not pairs:
        return
    if len(pairs) > 10000:
        raise SystemExit("too many kerning pairs for one classic kern subtable: %d" % len(pairs))
    sub = KernTable_format_0()
    sub.version = 0
    sub.coverage = 1  # horizontal
    sub.format = 0
    sub.tupleIndex = None
    sub.kernTable = dict(sorted(pairs.items()))
    kern = newTable("kern")
    kern.version = 0
    kern.kernTables = [sub]
    font["kern"] = kern


def merge(out_path, inputs):
    base = TTFont(inputs[0], recalcTimestamp=False)
    order = list(base.getGlyphOrder())
    have = set(order)
    glyf = base["glyf"]
    hmtx = base["hmtx"]
    base_cmap = base.getBestCmap()
    added_map = {}
    kerning = gpos_pair_kerning(base)

    for path in inputs[1:]:
        extra = TTFont(path)
        extra_glyf = extra["glyf"]
        extra_hmtx = extra["hmtx"]
        for pair, value in gpos_pair_kerning(extra).items():
            kerning.setdefault(pair, value)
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
    write_kern_table(base, kerning)
    base.save(out_path)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    merge(sys.argv[1], sys.argv[2:])
