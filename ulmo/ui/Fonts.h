#pragma once
#include <juce_graphics/juce_graphics.h>

namespace ulmo
{
/** Font styles of the embedded family, by number:
    0 Barlow Condensed Regular, 1 Barlow Condensed SemiBold, 2 Barlow Condensed Bold,
    3 Barlow Condensed Black, 4 Barlow Regular, 5 Barlow SemiBold, 6 Barlow Bold. */
enum FontStyle
{
    condensedRegular = 0,
    condensedSemiBold = 1,
    condensedBold = 2,
    condensedBlack = 3,
    sansRegular = 4,
    sansSemiBold = 5,
    sansBold = 6
};

/** The interface's font getter.
    @param style     0..6 (see FontStyle)
    @param size      em size in logical pixels (the font's point height)
    @param tracking  extra space after every glyph, in em (0.12 = 12 % of the size) */
juce::Font fontFor (int style, float size, float tracking);

/** The shared typeface of a style. The set of seven is created on the first call.
    Characters the Barlow files do not cover (arrows, triangles, stars, menu glyphs) are
    drawn from the embedded symbol typeface, scaled to the same em size. */
juce::Typeface::Ptr embeddedTypeface (int style);

/** A new typeface made from the embedded font file with this file name
    ("BarlowCondensed-Bold.ttf"), or null when no embedded font has that name. */
juce::Typeface::Ptr loadEmbeddedTypeface (const juce::String& fileName);

/** The embedded typeface whose family and style names a font asks for, or null. JUCE
    looks typefaces up by name when a font's style is changed (withStyle, boldened);
    a look and feel can answer getTypefaceForFont with this so such fonts stay embedded. */
juce::Typeface::Ptr embeddedTypefaceFor (const juce::Font& font);

/** The embedded symbol typeface (a subset of DejaVu Sans), shared. */
juce::Typeface::Ptr symbolTypeface();

/** A plain font over the symbol typeface at a pixel height, for glyph-only keys. */
juce::Font symbolFont (float pixelHeight);
} // namespace ulmo
