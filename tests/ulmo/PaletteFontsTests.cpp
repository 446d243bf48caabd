/*
 * Checks the palette's warm variants and accent colours, then the embedded fonts: which files
 * load, how styles map to shared typefaces, that size is the em size and tracking adds exact
 * space, that symbols are drawn from a separate symbol typeface, and that pair kerning applies.
 * The last check builds a tiny font file in memory and reads it with FontFileFacts, so that a
 * character map with hundreds of full-range groups stays bounded while an ordinary map still reads
 * correctly. The accent colour and the typeface set are process-wide, so the accent check restores
 * what it changed.
 */
#include <gtest/gtest.h>

#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/FontFileFacts.h"
#include "ulmo/ui/Palette.h"

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
using namespace ulmo;

TEST (Palette, WarmVariantsMatchTheirTable)
{
    // Each row pairs a base colour with its warm constant and the ARGB that both the constant and
    // warmTint of the base must give.
    const struct { juce::Colour base, warm; juce::uint32 expected; } rows[] = {
        { palette::navy,   palette::navyWarm,   0xff1e222e }, { palette::indigo, palette::indigoWarm, 0xff2b303e },
        { palette::ink,    palette::inkWarm,    0xff12151f }, { palette::slate,  palette::slateWarm,  0xff3c4151 },
        { palette::steel,  palette::steelWarm,  0xff73757e }, { palette::dusk,   palette::duskWarm,   0xff555966 },
        { palette::pewter, palette::pewterWarm, 0xff95979e }, { palette::silver, palette::silverWarm, 0xffb9babf },
        { palette::mist,   palette::mistWarm,   0xffd8d9db }, { palette::frost,  palette::frostWarm,  0xffececed },
        { palette::chalk,  palette::chalkWarm,  0xfff2f0eb },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (row.warm.getARGB(), row.expected) << row.base.toDisplayString (true);
        EXPECT_EQ (warmTint (row.base).getARGB(), row.expected);
    }
}

TEST (Palette, WarmTintEdgeCases)
{
    // Mid grey 0x808080 becomes 0x85807a: red goes up by 5, green is unchanged and blue goes down
    // by 6.
    EXPECT_EQ (warmTint (juce::Colour (0xff808080u)).getARGB(), 0xff85807au);

    // White, black and umber come back unchanged from warmTint.
    for (auto fixed : { 0xffffffffu, 0xff000000u, palette::umber.getARGB() })
        EXPECT_EQ (warmTint (juce::Colour (fixed)).getARGB(), fixed);

    // warmTint keeps the input's alpha; this is checked at three levels.
    const juce::uint8 alphas[] = { 0x20, 0x80, 0xc0 };
    for (const auto alpha : alphas)
        EXPECT_EQ (warmTint (juce::Colour (0xff808080u).withAlpha (alpha)).getAlpha(), alpha);
}

TEST (Palette, AccentTextColourFollowsBrightness)
{
    // The accent colour is global, so it is saved here and restored at the end so that other tests
    // are not affected.
    const auto saved = accentColour();

    // Bright accents get inkWarm text, and the dark navy gets white.
    const struct { juce::uint32 accent, text; } rows[] = {
        { palette::amber.getARGB(), palette::inkWarm.getARGB() },
        { 0xffffb25a, palette::inkWarm.getARGB() },
        { palette::navy.getARGB(), 0xffffffff },
    };

    for (const auto& row : rows)
    {
        setAccentColour (juce::Colour (row.accent));
        EXPECT_EQ (accentColour().getARGB(), row.accent);
        EXPECT_EQ (accentTextColour().getARGB(), row.text);
    }

    setAccentColour (saved);
}

TEST (Fonts, TypefaceSetIsCreatedOnceWhenFirstCallersAskForDifferentStyles)
{
    // Two first callers racing for different styles share one set: each gets the very
    // typeface that every later call returns.
    juce::Typeface::Ptr first, second;
    // Either thread may be the first to ask for the set, and each asks for a different style.
    std::thread a ([&] { first = embeddedTypeface (1); });
    std::thread b ([&] { second = embeddedTypeface (4); });
    a.join();
    b.join();

    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Later calls on this thread must return the same pointers, so only one set was created and
    // kept.
    EXPECT_EQ (first, embeddedTypeface (1));
    EXPECT_EQ (second, embeddedTypeface (4));
    EXPECT_NE (first, second);
}

TEST (Fonts, TypefaceSetIsSharedAndNamedByStyle)
{
    // This is indexed by style: styles 0 and 2 both carry the family name 'Barlow Condensed', and
    // styles 4 and 6 carry 'Barlow'.
    const char* families[] = { "Barlow Condensed", "Barlow Condensed SemiBold", "Barlow Condensed",
                               "Barlow Condensed Black", "Barlow", "Barlow SemiBold", "Barlow" };

    for (int style = 0; style < 7; ++style)
    {
        auto face = embeddedTypeface (style);
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), families[style]);
        EXPECT_EQ (embeddedTypeface (style), face);
        // fontFor with any tracking uses the same typeface, and embeddedTypefaceFor maps such a
        // font back to it.
        EXPECT_EQ (fontFor (style, 12.0f, 0.1f).getTypefacePtr(), face);
        EXPECT_EQ (embeddedTypefaceFor (fontFor (style, 12.0f, 0.0f)), face);
    }

    // Restyling by name finds the bold cut of the same family.
    EXPECT_EQ (embeddedTypefaceFor (fontFor (0, 12.0f, 0.0f).boldened()), embeddedTypeface (2));
    // A family that is not embedded gives nullptr.
    EXPECT_EQ (embeddedTypefaceFor (juce::Font ("Nope", 12.0f, 0)), nullptr);
}

TEST (Fonts, LoadsEmbeddedFilesByExactName)
{
    // Seven files load by their exact names. The checks after this show that the lookup is
    // case-sensitive, needs the extension and rejects an empty name.
    for (auto* name : { "BarlowCondensed-Regular.ttf", "BarlowCondensed-SemiBold.ttf", "BarlowCondensed-Bold.ttf",
                        "BarlowCondensed-Black.ttf", "Barlow-Regular.ttf", "Barlow-SemiBold.ttf", "Barlow-Bold.ttf" })
        EXPECT_NE (loadEmbeddedTypeface (name), nullptr) << name;

    EXPECT_EQ (loadEmbeddedTypeface ("barlow-regular.ttf"), nullptr);
    EXPECT_EQ (loadEmbeddedTypeface ("Barlow-Regular"), nullptr);
    EXPECT_EQ (loadEmbeddedTypeface ({}), nullptr);
}

TEST (Fonts, SizeIsTheEmSizeAndTrackingAddsExactSpace)
{
    const juce::String text ("GAIN REDUCTION 12");

    // Advance of "H" in the font files' own units (1000 per em): at size x it is x em wide.
    const int advanceOfH[] = { 0, 477, 480, 486, 654 };

    // advanceOfH is indexed by style, so entry 0 is only padding. Style 4's H is 654 units, which
    // is 6.54 px at size 10.
    for (int style : { 1, 2, 3, 4 })
    {
        for (float size : { 10.0f, 12.5f, 23.0f })
        {
            const auto plain = fontFor (style, size, 0.0f);
            EXPECT_NEAR (plain.getHeightInPoints(), size, 1.0e-4f);
            EXPECT_NEAR (plain.getStringWidthFloat ("H"), (float) advanceOfH[style] * size / 1000.0f, 1.0e-3f) << style;
            EXPECT_EQ (plain.getExtraKerningFactor(), 0.0f);

            for (float tracking : { 0.02f, 0.12f })
            {
                const auto tracked = fontFor (style, size, tracking);
                // Tracking adds tracking·size per character: for this 17-character text at 0.12
                // and size 12.5 that is 17·0.12·12.5 = 25.5 px.
                EXPECT_NEAR (tracked.getStringWidthFloat (text) - plain.getStringWidthFloat (text),
                             (float) text.length() * tracking * size, 1.0e-3f);
            }
        }
    }
}

// Returns the bounds of the actual outlines of text laid out at the origin, so that two fonts can
// be compared by ink and not by advance.
juce::Rectangle<float> inkBounds (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline.getBounds();
}

TEST (Fonts, SymbolsMissingFromBarlowAreDrawnFromTheSymbolFace)
{
    const auto font = fontFor (2, 20.0f, 0.0f);

    // Latin text keeps Barlow's own outlines, advances and pair kerning.
    const auto raw = juce::Font (loadEmbeddedTypeface ("BarlowCondensed-Bold.ttf")).withPointHeight (20.0f);
    // For each of these texts, style 2 must match the raw BarlowCondensed-Bold file in width,
    // kerning pairs included.
    for (auto* text : { "BRAX TX9", "AVATAR To WAVE", "Ulmo DSP \xc5\xbc\xc3\xb3\xc5\x82w" })
    {
        const auto s = juce::String (juce::CharPointer_UTF8 (text));
        EXPECT_NEAR (font.getStringWidthFloat (s), raw.getStringWidthFloat (s), 1.0e-4f) << text;
    }
    // Equal ink bounds show that Barlow's own outlines are used here and not the symbol face's.
    EXPECT_EQ (inkBounds (font, "BRAX"), inkBounds (raw, "BRAX"));

    // Arrows, triangles, stars and menu glyphs get real outlines at the same em size:
    // the symbol face has 2048 units per em and a height of 1901 + 483 units.
    const auto symbols = juce::Font (symbolTypeface()).withHeight (20.0f * (1901.0f + 483.0f) / 2048.0f);

    // The symbol font is sized so that its em is 20 px: height 20·(1901+483)/2048 ≈ 23.3 px.
    for (auto code : { 0x2192, 0x25b8, 0x25be, 0x2605, 0x2606, 0x21e5, 0x27f2, 0x21b6, 0x21b7, 0x2630 })
    {
        const auto ch = juce::String::charToString ((juce::juce_wchar) code);
        const auto bounds = inkBounds (font, ch);
        // Each symbol must have ink larger than 4 px each way and shorter than the 20 px em, so an
        // empty outline fails.
        EXPECT_GT (bounds.getWidth(), 4.0f) << code;
        EXPECT_GT (bounds.getHeight(), 4.0f) << code;
        EXPECT_LT (bounds.getHeight(), 20.0f) << code;
        const auto expected = inkBounds (symbols, ch);
        // Position, size and advance must match the symbol face drawn directly, to within 0.01 px.
        EXPECT_NEAR (bounds.getX(), expected.getX(), 0.01f) << code;
        EXPECT_NEAR (bounds.getY(), expected.getY(), 0.01f) << code;
        EXPECT_NEAR (bounds.getWidth(), expected.getWidth(), 0.01f) << code;
        EXPECT_NEAR (bounds.getHeight(), expected.getHeight(), 0.01f) << code;
        EXPECT_NEAR (font.getStringWidthFloat (ch), symbols.getStringWidthFloat (ch), 0.01f) << code;
    }
}
} // namespace

namespace
{
TEST (Fonts, PairKerningIsApplied)
{
    for (int style : { 2, 4 })
    {
        // At size 100 the kerned pair 'AV' must be more than 2 px narrower than A and V measured
        // apart, for styles 2 and 4.
        const auto font = ulmo::fontFor (style, 100.0f, 0.0f);
        const auto pair = font.getStringWidthFloat ("AV");
        const auto apart = font.getStringWidthFloat ("A") + font.getStringWidthFloat ("V");
        EXPECT_LT (pair, apart - 2.0f) << style;
    }
}
} // namespace

namespace
{
// A minimal font file: 'head' and 'hhea' (em square and extent) and a 'cmap' with one
// format 12 subtable of the given groups (first, last, first glyph).
std::vector<uint8_t> fontWithGroups (const std::vector<std::array<uint32_t, 3>>& groups)
{
    std::vector<uint8_t> f;
    // Writes a 16-bit value big-endian, the byte order of font files; u32 writes two such halves,
    // high half first.
    const auto u16 = [&f] (uint32_t v) { f.push_back ((uint8_t) (v >> 8)); f.push_back ((uint8_t) v); };
    const auto u32 = [&] (uint32_t v) { u16 (v >> 16); u16 (v & 0xffff); };
    // The 12-byte header and three 16-byte table records put 'head' at 60, 'hhea' at 116 and
    // 'cmap' at 152. 'head' gets 56 bytes, though its recorded length is 54.
    const uint32_t headAt = 12 + 3 * 16, hheaAt = headAt + 56, cmapAt = hheaAt + 36;
    // Font header: version 1.0, three tables, and the three binary-search fields left as zero.
    u32 (0x00010000); u16 (3); u16 (0); u16 (0); u16 (0);
    // The records are written in tag order: cmap, then head, then hhea. The cmap length is 12 for
    // its header and one record, 16 for the subtable header, and 12 per group.
    u32 (0x636d6170); u32 (0); u32 (cmapAt); u32 (12 + 16 + 12 * (uint32_t) groups.size()); // 'cmap'
    u32 (0x68656164); u32 (0); u32 (headAt); u32 (54);                                      // 'head'
    u32 (0x68686561); u32 (0); u32 (hheaAt); u32 (36);                                      // 'hhea'
    // Zero-fills head and hhea so that only the fields set next carry values.
    f.resize (headAt + 56 + 36, 0);
    f[headAt + 18] = 0x03; f[headAt + 19] = 0xe8;  // 1000 units per em
    f[hheaAt + 4] = 0x03; f[hheaAt + 5] = 0x20;    // ascender 800
    f[hheaAt + 6] = 0xff; f[hheaAt + 7] = 0x38;    // descender -200
    u16 (0); u16 (1); u16 (3); u16 (10); u32 (12);  // cmap header, one Windows full-repertoire record
    // Format 12 subtable: format, reserved 0, length, language 0 and group count, then each group
    // as first code, last code and first glyph.
    u16 (12); u16 (0); u32 (16 + 12 * (uint32_t) groups.size()); u32 (0); u32 ((uint32_t) groups.size());
    for (const auto& g : groups)
    {
        u32 (g[0]); u32 (g[1]); u32 (g[2]);
    }
    return f;
}
} // namespace

TEST (FontFileFacts, CharacterMapReadingStaysBounded)
{
    // A damaged map whose groups each claim every code point (found by fuzzing: reading
    // it used to take minutes and gigabytes). Reading stops after the 0x110000 code points
    // there are; what the first group maps is kept.
    const auto data = fontWithGroups (std::vector<std::array<uint32_t, 3>> (300, { 0u, 0x10ffffu, 1u }));
    // Three hundred groups each span 0..0x10ffff, and both ends of that range must still read as
    // covered.
    const ulmo::FontFileFacts facts (data.data(), data.size());
    EXPECT_TRUE (facts.covers ('A'));
    EXPECT_TRUE (facts.covers (0x10fffe));
    // The em is 1000 units, and ascender 800 plus descender 200 give a height of 1000, so one em
    // is 1.0 height unit.
    EXPECT_FLOAT_EQ (facts.emInHeightUnits(), 1.0f);

    // An ordinary map reads as before.
    const auto plain = fontWithGroups ({ { 0x41u, 0x5au, 3u }, { 0x2190u, 0x2193u, 40u } });
    const ulmo::FontFileFacts ordinary (plain.data(), plain.size());
    EXPECT_TRUE (ordinary.covers ('Q'));
    EXPECT_TRUE (ordinary.covers (0x2192));
    // 'a' (0x61) lies outside both groups, so it is not covered.
    EXPECT_FALSE (ordinary.covers ('a'));
}
