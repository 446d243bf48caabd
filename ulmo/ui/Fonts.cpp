/*
 * Builds the interface's shared typefaces from font files compiled into the program. makeStyle
 * loads one style file and wraps it in FallbackTypeface. FallbackTypeface copies each character's
 * outline on first use, from that face or, when only the symbol face covers it, from the symbol
 * typeface scaled to a common em. The seven wrapped faces and the symbol face are built once in
 * function-local statics and then shared.
 */
#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/FontFileFacts.h"

#include <FontData.h>
#include <SymbolFontData.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace ulmo
{
namespace
{
// Indexed by style number 0 to 6, in FontStyle order; makeStyle and embeddedTypeface expect
// exactly seven names.
const char* const styleFiles[] = { "BarlowCondensed-Regular.ttf", "BarlowCondensed-SemiBold.ttf",
                                   "BarlowCondensed-Bold.ttf",    "BarlowCondensed-Black.ttf",
                                   "Barlow-Regular.ttf",          "Barlow-SemiBold.ttf",
                                   "Barlow-Bold.ttf" };

//==============================================================================
/** A typeface over one Barlow file that takes the characters Barlow lacks from the
    symbol typeface. JUCE 7 has no glyph fallback for typefaces made from memory: a
    missing character would draw as the font's empty ".notdef". Glyphs are copied on
    first use; symbol glyphs are scaled so both faces share one em size and baseline. */
class FallbackTypeface final : public juce::CustomTypeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr primaryFace, const FontFileFacts& primaryFacts,
                      juce::Typeface::Ptr symbolFace, const FontFileFacts& symbolFacts)
        : primary (std::move (primaryFace)), symbols (std::move (symbolFace)),
          primaryCoverage (primaryFacts), symbolCoverage (symbolFacts)
    {
        // Copies the primary face's name and style so embeddedTypefaceFor can match fonts built on
        // this typeface by name.
        setCharacteristics (primary->getName(), primary->getStyle(), primary->getAscent(), L' ');

        const auto primaryEm = primaryFacts.emInHeightUnits();
        const auto symbolEm = symbolFacts.emInHeightUnits();
        // Ratio of the two em sizes, each in its own face's height units: 0.8 over 0.9 gives about
        // 0.889, shrinking symbols to the primary em. A zero on either side leaves symbols
        // unscaled.
        symbolScale = primaryEm > 0.0f && symbolEm > 0.0f ? primaryEm / symbolEm : 1.0f;
    }

protected:
    bool loadGlyphIfPossible (juce::juce_wchar c) override
    {
        // Symbols are used only when the primary lacks the character and the symbol face has it; a
        // character neither covers still goes to the primary.
        const bool fromSymbols = symbols != nullptr && ! primaryCoverage.covers (c) && symbolCoverage.covers (c);
        auto& face = fromSymbols ? *symbols : *primary;
        const auto scale = fromSymbols ? symbolScale : 1.0f;

        juce::Array<int> glyphNumbers;
        juce::Array<float> offsets;
        face.getGlyphPositions (juce::String::charToString (c), glyphNumbers, offsets);

        // The offsets hold one entry more than there are glyphs, so offsets[1] is the first
        // glyph's advance; returning false leaves the character missing.
        if (glyphNumbers.isEmpty() || offsets.size() < 2)
            return false;

        juce::Path outline;
        face.getOutlineForGlyph (glyphNumbers.getFirst(), outline);

        // Outline and advance are scaled together, so a symbol keeps its proportions and spacing
        // at the primary em.
        if (scale != 1.0f)
            outline.applyTransform (juce::AffineTransform::scale (scale));

        addGlyph (c, outline, offsets[1] * scale);

        // Symbol glyphs get no kerning pairs.
        if (! fromSymbols)
            copyKerning (c);

        return true;
    }

private:
    juce::Typeface::Ptr primary, symbols;
    FontFileFacts primaryCoverage, symbolCoverage;
    float symbolScale = 1.0f;

    /** Takes over the pair kerning of a Barlow character against every other one. */
    void copyKerning (juce::juce_wchar left)
    {
        // Adds every pair that the primary file lists with this character on the left, once, when
        // that character's glyph is first loaded.
        primaryCoverage.forEachKerningPair (left, [this, left] (juce::juce_wchar right, float amount)
        {
            addKerningPair (left, right, amount);
        });
    }
};

const FontFileFacts& symbolFacts()
{
    static const FontFileFacts facts (SymbolFontData::DejaVuSansSymbols_ttf,
                                      (size_t) SymbolFontData::DejaVuSansSymbols_ttfSize);
    return facts;
}

std::pair<const char*, int> embeddedFontBytes (const juce::String& fileName)
{
    // Linear search by original file name; the first match wins, and no match gives null with size
    // 0.
    for (int i = 0; i < FontData::namedResourceListSize; ++i)
    {
        if (fileName == juce::String::fromUTF8 (FontData::originalFilenames[i]))
        {
            int size = 0;
            const auto* data = FontData::getNamedResource (FontData::namedResourceList[i], size);
            return { data, size };
        }
    }

    return { nullptr, 0 };
}

juce::Typeface::Ptr makeStyle (int style)
{
    const auto [data, size] = embeddedFontBytes (styleFiles[style]);
    auto face = loadEmbeddedTypeface (styleFiles[style]);

    // A missing file leaves this style on the default typeface, without symbol fallback.
    if (face == nullptr)
        return juce::Font().getTypefacePtr(); // the framework's default sans-serif

    return new FallbackTypeface (face, FontFileFacts (data, (size_t) size),
                                 symbolTypeface(), symbolFacts());
}
} // namespace

//==============================================================================
juce::Typeface::Ptr loadEmbeddedTypeface (const juce::String& fileName)
{
    const auto [data, size] = embeddedFontBytes (fileName);

    if (data == nullptr || size <= 0)
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

juce::Typeface::Ptr symbolTypeface()
{
    static const juce::Typeface::Ptr face =
        juce::Typeface::createSystemTypefaceFor (SymbolFontData::DejaVuSansSymbols_ttf,
                                                 (size_t) SymbolFontData::DejaVuSansSymbols_ttfSize);
    return face;
}

juce::Font symbolFont (float pixelHeight)
{
    return juce::Font (symbolTypeface()).withHeight (pixelHeight);
}

juce::Typeface::Ptr embeddedTypeface (int style)
{
    static const auto faces = []
    {
        std::array<juce::Typeface::Ptr, 7> made;
        for (int i = 0; i < (int) made.size(); ++i)
            made[(size_t) i] = makeStyle (i);
        return made;
    }();

    // Out-of-range styles are clamped: -1 gives style 0, 9 gives style 6.
    return faces[(size_t) juce::jlimit (0, (int) faces.size() - 1, style)];
}

juce::Typeface::Ptr embeddedTypefaceFor (const juce::Font& font)
{
    // Comparing with each style builds all seven faces on the first call; any other family or
    // style gets null.
    for (int style = 0; style < 7; ++style)
    {
        auto face = embeddedTypeface (style);
        if (face != nullptr && face->getName() == font.getTypefaceName() && face->getStyle() == font.getTypefaceStyle())
            return face;
    }

    return nullptr;
}

juce::Font fontFor (int style, float size, float tracking)
{
    // withPointHeight makes size the em, so getHeight differs from size. For size 14 and tracking
    // 0.08 the wanted gap is 1.12 pixels, and the factor below is 1.12 divided by that height.
    auto font = juce::Font (embeddedTypeface (style)).withPointHeight (size);

    // JUCE adds (kerning factor x height) after every glyph; scale the factor so that
    // the added space is exactly tracking x size.
    if (tracking != 0.0f)
        font.setExtraKerningFactor (tracking * size / font.getHeight());

    return font;
}
} // namespace ulmo
