#!/usr/bin/env bash
# Rebuilds the embedded typefaces in resources/fonts/ from their published sources.
#
#   tools/fonts/make-fonts.sh [OUTPUT_DIR]      (default: resources/fonts of this tree)
#
# Needs npm (network), woff2_decompress (Debian: woff2) and fontTools (Debian:
# python3-fonttools). The results are committed, so a normal build never runs this.
#
# Barlow / Barlow Condensed: the @fontsource packages ship each style as woff2
# subsets; the "latin" and "latin-ext" subsets of each style are decompressed and
# merged into one TrueType file per style.
# Symbols: a subset of DejaVu Sans (Debian: fonts-dejavu-core) holding the arrows,
# triangles, stars and menu glyphs that Barlow does not cover.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/../../resources/fonts}"
python="${PYTHON:-/usr/bin/python3}"
barlow_version="5.3.0"
dejavu="${DEJAVU_SANS:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$out/symbols"
out="$(cd "$out" && pwd)"

( cd "$work" && npm pack --silent "@fontsource/barlow@$barlow_version" \
                                   "@fontsource/barlow-condensed@$barlow_version" >/dev/null )
for pkg in barlow barlow-condensed; do
    mkdir -p "$work/$pkg"
    tar -xzf "$work/fontsource-$pkg-$barlow_version.tgz" -C "$work/$pkg" --strip-components=1
done

# style file        package            weight
styles="BarlowCondensed-Regular  barlow-condensed 400
BarlowCondensed-SemiBold barlow-condensed 600
BarlowCondensed-Bold     barlow-condensed 700
BarlowCondensed-Black    barlow-condensed 900
Barlow-Regular           barlow           400
Barlow-SemiBold          barlow           600
Barlow-Bold              barlow           700"

while read -r name pkg weight; do
    parts=()
    for subset in latin latin-ext; do
        src="$work/$pkg/files/$pkg-$subset-$weight-normal.woff2"
        woff2_decompress "$src" >/dev/null
        parts+=("${src%.woff2}.ttf")
    done
    "$python" "$here/merge_subsets.py" "$out/$name.ttf" "${parts[@]}"
    echo "wrote $out/$name.ttf"
done <<< "$styles"

# The packages carry the SIL Open Font License text after a list of copyright lines.
{
    echo "Copyright 2017 The Barlow Project Authors (https://github.com/jpt/barlow)"
    echo
    sed -n '/^This Font Software is licensed under the SIL Open Font License/,$p' "$work/barlow/LICENSE"
} > "$out/OFL.txt"

# Symbol fallback. Keep this list in step with the glyphs the interface draws.
symbols="U+2190-21FF,U+2022,U+2026,U+2039,U+203A,U+2212,U+2303,U+2318,U+2325,U+238B,U+23CE,\
U+25A0-25FF,U+2605,U+2606,U+2610,U+2611,U+2612,U+2630,U+2699,U+2713-2718,U+27F2,U+27F3,U+27F5-27F8"
"$python" -m fontTools.subset "$dejavu" --unicodes="$symbols" \
    --layout-features='*' --no-hinting --desubroutinize \
    --output-file="$out/symbols/DejaVuSans-Symbols.ttf"
echo "wrote $out/symbols/DejaVuSans-Symbols.ttf"
sed -n '/^License: bitstream-vera/,/^Files: debian/p' /usr/share/doc/fonts-dejavu-core/copyright \
    | sed -e '$d' -e 's/^ \.$//' -e 's/^ //' -e '1s/.*/DejaVu fonts: Copyright (c) 2003 by Bitstream, Inc. All Rights Reserved.\nBitstream Vera is a trademark of Bitstream, Inc. DejaVu changes are in public domain.\n/' \
    > "$out/symbols/LICENSE-DejaVu.txt"
