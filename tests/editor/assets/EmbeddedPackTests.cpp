// Checks of the artwork compiled into the module: the layout, every picture's size and
// format, and that knob frames and state images agree with the still photos.
#include <gtest/gtest.h>

#include "core/BraxProcessor.h"
#include "editor/assets/AssetPack.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>

namespace
{
using brax::ui::AssetPack;

// Each knob row holds its @3x square in the still photos, the rotation span in degrees and the
// value the still photo shows.
struct KnobRow { const char* key; int x, y, w, h; float rotationEnd, still; };
const KnobRow knobTable[] = {
    { "input", 1695, 165, 348, 348, 280, 0.25f },   { "attack", 2055, 165, 348, 348, 280, 0.475f },
    { "release", 2415, 165, 348, 348, 308, 0.5f },  { "output", 2778, 165, 348, 348, 280, 0.667f },
    { "schpf", 507, 627, 192, 192, 280, 0.35f },    { "mix", 1794, 627, 192, 192, 280, 1.0f },
    { "sceqfreq", 615, 930, 168, 168, 280, 0.5f },  { "sceqgain", 810, 930, 168, 168, 280, 0.5f },
    { "sceqq", 1005, 930, 168, 168, 280, 0.5f },    { "attackshape", 1311, 930, 168, 168, 280, 0.5f },
    { "linkamt", 3285, 930, 168, 168, 280, 1.0f },  { "headroom", 126, 1287, 168, 168, 280, 0.5f },
    { "satmix", 357, 1287, 168, 168, 280, 1.0f },   { "wetlow", 1311, 1287, 168, 168, 280, 0.5f },
    { "wethigh", 1542, 1287, 168, 168, 280, 0.5f },
};

// The states field is a space-separated list, and each state names a picture "key_state". The
// still field is the state visible in the photos.
struct PackCropRow { const char* key; int x, y, w, h; const char* states; const char* still; };
const PackCropRow cropTable[] = {
    { "gr1", 222, 105, 63, 60, "off on", "off" },   { "gr2", 282, 105, 63, 60, "off on", "off" },
    { "gr3", 345, 105, 60, 60, "off on", "off" },   { "gr4", 405, 105, 63, 60, "off on", "off" },
    { "gr6", 465, 105, 63, 60, "off on", "off" },   { "gr8", 528, 105, 60, 60, "off on", "off" },
    { "gr10", 588, 105, 63, 60, "off on", "off" },  { "gr12", 648, 105, 63, 60, "off on", "off" },
    { "gr15", 711, 105, 60, 60, "off on", "off" },  { "gr20", 771, 105, 60, 60, "off on", "off" },
    { "gr25", 831, 105, 63, 60, "off on", "off" },  { "gr30", 894, 105, 60, 60, "off on", "off" },
    { "clip", 954, 105, 60, 60, "off on", "off" },  { "k_allin", 705, 264, 135, 78, "up down", "up" },
    { "allin", 855, 267, 69, 69, "off on", "off" }, { "r1", 210, 462, 84, 84, "off on", "off" },
    { "r2", 306, 462, 84, 84, "off on", "off" },    { "r3", 399, 462, 87, 84, "off on", "off" },
    { "r4", 495, 462, 84, 84, "off on", "off" },    { "r6", 591, 462, 84, 84, "off on", "off" },
    { "r10", 684, 462, 84, 84, "off on", "off" },   { "r20", 780, 462, 84, 84, "off on", "off" },
    { "rslam", 876, 462, 84, 84, "off on", "off" }, { "k_ratio", 972, 465, 123, 78, "up down", "up" },
    { "sc_band", 1242, 123, 66, 66, "off on", "off" }, { "sc_link", 1242, 189, 66, 66, "off on", "off" },
    { "k_sc", 1170, 417, 123, 78, "up down", "up" },   { "col_clean", 1521, 87, 66, 66, "off on", "off" },
    { "col_h2", 1521, 156, 66, 66, "off on", "off" },  { "col_h3", 1521, 225, 66, 66, "off on", "off" },
    { "col_hot", 1521, 318, 66, 66, "off on", "off" }, { "k_col", 1440, 417, 123, 78, "up down", "up" },
    { "power", 3213, 222, 162, 210, "up down", "up" }, { "adv", 3003, 672, 348, 99, "off on", "off" },
    { "seg_source", 255, 936, 339, 90, "int ext", "int" },
    { "lp_sclisten", 102, 1044, 201, 57, "off on", "off" },
    { "seg_knee", 1785, 936, 387, 90, "hard soft", "hard" },
    { "seg_lookahead", 1785, 1026, 543, 93, "off 1ms 2ms 5ms", "off" },
    { "seg_mode", 2589, 936, 453, 90, "stereo dual ms", "stereo" },
    { "seg_link", 2589, 1026, 453, 93, "off classic image", "classic" },
    { "lp_hotlink", 3045, 1044, 186, 57, "off on", "off" },
    { "lp_autogain", 651, 1275, 204, 57, "off on", "off" },
    { "lp_lowcut", 651, 1347, 255, 57, "off on", "off" },
    { "lp_softclip", 651, 1419, 198, 57, "off on", "off" },
    { "seg_os", 2451, 1287, 696, 93, "1x 2x 4x 8x", "4x" },
    { "lp_delta", 2637, 1398, 153, 57, "off on", "off" },
};

constexpr int panelHeight3x = 834; // the drawer photo continues below the panel photo

// loadFrom picks the decoder from the bytes themselves.
juce::Image decode (const AssetPack::ImageVariant& v) { return juce::ImageFileFormat::loadFrom (v.data, (size_t) v.size); }

/** Mean absolute difference per channel over the pixels of a (same-sized) pair for which
    `use` (x, y) holds. */
template <typename Predicate>
double meanDifference (const juce::Image& a, const juce::Image& b, Predicate use)
{
    // Only the selected pixels count, and b is read at a's coordinates. With no pixel selected the
    // result is 0.
    double sum = 0.0;
    long count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (use (x, y))
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                     + std::abs (p.getBlue() - q.getBlue());
                count += 3;
            }
    return count > 0 ? sum / (double) count : 0.0;
}

/** The still photos at one scale, and the rectangle of a @3x region inside them. */
struct Stills
{
    juce::Image panel, drawer;

    // If no variant has the requested scale, that image stays null.
    Stills (AssetPack& pack, int scale)
    {
        for (const auto& v : pack.imageVariants().at ("panel"))  if (v.scale == scale) panel = decode (v);
        for (const auto& v : pack.imageVariants().at ("drawer")) if (v.scale == scale) drawer = decode (v);
    }

    juce::Image under (int x, int y, int w, int h, int scale) const
    {
        // Rows at or below @3x y 834 lie in the drawer photo and are shifted up by the panel's
        // height. For example, lp_sclisten at y 1044 becomes drawer y 210.
        const bool inDrawer = y >= panelHeight3x;
        // The integer rectangle is scaled then divided by 3 componentwise, so lp_sclisten at scale
        // 2 gives (204, 420, 402, 114) / 3 = (68, 140, 134, 38).
        const auto area = juce::Rectangle<int> (x, inDrawer ? y - panelHeight3x : y, w, h) * scale / 3;
        return (inDrawer ? drawer : panel).getClippedImage (area);
    }
};

/** A baseline JFIF file: SOI, an APP0 "JFIF" segment first, and a baseline (SOF0) frame
    header before the first scan. */
bool isBaselineJfif (const void* data, size_t size)
{
    const auto* b = static_cast<const juce::uint8*> (data);
    // Bytes 4-5 hold the APP0 segment length, so "JFIF" starts at byte 6. Eleven bytes is the
    // least that can hold these checks.
    if (size < 11 || b[0] != 0xff || b[1] != 0xd8 || b[2] != 0xff || b[3] != 0xe0 || std::memcmp (b + 6, "JFIF", 4) != 0)
        return false;

    // Walks the segments from the first marker. Every segment must start with 0xff, and running
    // out of bytes without finding SOF0 counts as failure.
    for (size_t at = 2; at + 4 <= size;)
    {
        if (b[at] != 0xff)
            return false;
        const auto marker = b[at + 1];
        if (marker == 0xc0)
            return true;
        // 0xc4, 0xc8 and 0xcc share the 0xc1-0xcf range but are not frame headers. 0xda starts a
        // scan.
        if ((marker >= 0xc1 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) || marker == 0xda)
            return false; // another frame type, or a scan before any frame header
        // The big-endian length counts its own two bytes but not the marker, so the next marker
        // lies 2 + length bytes ahead.
        at += 2 + (size_t) ((b[at + 2] << 8) | b[at + 3]);
    }
    return false;
}

constexpr double stillTolerance = 4.0; // mean grey levels: JPEG noise only

TEST (EmbeddedPack, LayoutEqualsThePanelTables)
{
    auto& pack = AssetPack::instance();
    // Equal counts mean the layout holds no knob or crop beyond the tables.
    ASSERT_EQ (pack.knobStrips().size(), std::size (knobTable));
    ASSERT_EQ (pack.stateCrops().size(), std::size (cropTable));

    for (const auto& row : knobTable)
    {
        const auto* knob = pack.findKnobStrip (row.key);
        ASSERT_NE (knob, nullptr) << row.key;
        // The region must equal the table rectangle divided by three exactly, compared as floats.
        EXPECT_EQ (knob->region, juce::Rectangle<int> (row.x, row.y, row.w, row.h).toFloat() / 3.0f) << row.key;
        EXPECT_EQ (knob->frames, 128) << row.key;
        EXPECT_EQ (knob->rotationEnd, row.rotationEnd) << row.key;
        EXPECT_FLOAT_EQ (knob->stillValue, row.still) << row.key;
    }

    for (const auto& row : cropTable)
    {
        const auto* crop = pack.findStateCrop (row.key);
        ASSERT_NE (crop, nullptr) << row.key;
        EXPECT_EQ (crop->region, juce::Rectangle<int> (row.x, row.y, row.w, row.h).toFloat() / 3.0f) << row.key;
        EXPECT_EQ (crop->states, juce::StringArray::fromTokens (row.states, " ", {})) << row.key;
        EXPECT_EQ (crop->still, row.still) << row.key;
    }
}

TEST (EmbeddedPack, GroupHoldsEveryPictureInItsFormat)
{
    const auto group = brax::ui::panelResources();
    EXPECT_EQ (group.size, 346);

    auto& pack = AssetPack::instance();
    for (auto [name, w, h] : { std::tuple ("panel", 1200, 278), std::tuple ("drawer", 1200, 233) })
    {
        const auto& variants = pack.imageVariants().at (name);
        ASSERT_EQ (variants.size(), 3u) << name;
        for (const auto& v : variants)
        {
            EXPECT_TRUE (isBaselineJfif (v.data, (size_t) v.size)) << name;
            const auto image = decode (v);
            // Still photo size is logical size times scale, for example panel @2x is 2400x556.
            EXPECT_EQ (image.getWidth(), w * v.scale) << name;
            EXPECT_EQ (image.getHeight(), h * v.scale) << name;
        }
    }

    for (const auto& row : cropTable)
        for (const auto& state : juce::StringArray::fromTokens (row.states, " ", {}))
        {
            // Every state of every crop must have its own picture, with one variant per scale.
            const auto name = juce::String (row.key) + "_" + state;
            ASSERT_EQ (pack.imageVariants().count (name), 1u) << name;
            const auto& variants = pack.imageVariants().at (name);
            ASSERT_EQ (variants.size(), 3u) << name;

            for (const auto& v : variants)
            {
                // PNG header: 8-bit depth, colour type 2 (RGB, no alpha), not interlaced.
                const auto* b = reinterpret_cast<const juce::uint8*> (v.data);
                // At least the 8-byte signature and the whole IHDR chunk with its CRC, 8 + 4 + 4 +
                // 13 + 4 = 33 bytes, must be present.
                ASSERT_GT (v.size, 33) << name;
                // Byte 0 of the signature is not ASCII, so the comparison starts at byte 1.
                EXPECT_EQ (std::memcmp (b + 1, "PNG", 3), 0) << name;
                // IHDR data starts at byte 16 with width and height. Byte 24 is bit depth, 25
                // colour type and 28 interlace method.
                EXPECT_EQ (b[24], 8) << name;
                EXPECT_EQ (b[25], 2) << name;
                EXPECT_EQ (b[28], 0) << name;

                const auto image = decode (v);
                // Integer division as in Stills::under: gr1's 63x60 becomes 21x20 at @1x and 42x40
                // at @2x.
                EXPECT_EQ (image.getWidth(), row.w * v.scale / 3) << name << " @" << v.scale;
                EXPECT_EQ (image.getHeight(), row.h * v.scale / 3) << name << " @" << v.scale;
            }
        }

    for (const auto& row : knobTable)
    {
        ASSERT_EQ (pack.filmStrips().count (row.key), 1u) << row.key;
        const auto& strips = pack.filmStrips().at (row.key);
        ASSERT_EQ (strips.size(), 3u) << row.key;
        for (const auto& strip : strips)
        {
            EXPECT_EQ (strip.frameCount, 128) << row.key;
            EXPECT_EQ (strip.frameWidth, row.w * strip.scale / 3) << row.key;
            EXPECT_EQ (strip.frameHeight, row.h * strip.scale / 3) << row.key;
            for (int frame = 0; frame < strip.frameCount; ++frame)
            {
                // Every one of the 128 frames at every scale must be a baseline JFIF.
                const auto [bytes, size] = strip.frameBytes (frame);
                EXPECT_TRUE (isBaselineJfif (bytes, size)) << row.key << " @" << strip.scale << " frame " << frame;
            }
        }
    }
}

TEST (EmbeddedPack, StillStateImagesMatchTheStills)
{
    auto& pack = AssetPack::instance();
    for (int scale = 1; scale <= 3; ++scale)
    {
        const Stills stills (pack, scale);
        for (const auto& row : cropTable)
            for (const auto& v : pack.imageVariants().at (juce::String (row.key) + "_" + row.still))
                if (v.scale == scale)
                {
                    const auto crop = decode (v);
                    const auto still = stills.under (row.x, row.y, row.w, row.h, scale);
                    ASSERT_EQ (crop.getBounds(), still.getBounds()) << row.key;
                    // Comparing every pixel means a still-state crop must reproduce its patch of
                    // the photo down to JPEG noise.
                    EXPECT_LT (meanDifference (crop, still, [] (int, int) { return true; }), stillTolerance)
                        << row.key << " @" << scale;
                }
    }
}

TEST (EmbeddedPack, KnobFramesMatchTheStillAroundTheKnob)
{
    auto& pack = AssetPack::instance();
    for (int scale = 1; scale <= 3; ++scale)
    {
        const Stills stills (pack, scale);
        for (const auto& row : knobTable)
        {
            const auto& strips = pack.filmStrips().at (row.key);
            // Each knob must have a strip at every scale from 1 to 3.
            const auto strip = std::find_if (strips.begin(), strips.end(), [&] (auto& s) { return s.scale == scale; });
            ASSERT_NE (strip, strips.end());

            const auto still = stills.under (row.x, row.y, row.w, row.h, scale);
            // Knob squares are square, so the width gives the centre on both axes. For input at
            // @1x, c = 58 and the mask keeps pixels more than 56.26 px from the centre, measured
            // at pixel centres.
            const auto c = (float) still.getWidth() / 2.0f;
            const auto outsideKnob = [c] (int x, int y)
            { return std::hypot ((float) x + 0.5f - c, (float) y + 0.5f - c) > 0.97f * c; };

            for (int frame = 0; frame < strip->frameCount; ++frame)
            {
                const auto [bytes, size] = strip->frameBytes (frame);
                const auto image = juce::ImageFileFormat::loadFrom (bytes, size);
                ASSERT_EQ (image.getBounds(), still.getBounds()) << row.key;
                // Only the ring outside the knob is compared, since the knob itself turns from
                // frame to frame.
                EXPECT_LT (meanDifference (image, still, outsideKnob), stillTolerance)
                    << row.key << " @" << scale << " frame " << frame;
            }
        }
    }
}
TEST (EmbeddedPack, KnobEndLabelsStandClearOfTheEndTicks)
{
    // Walking out from the knob along each end of its travel, the @2x still shows the end
    // tick, then bare panel for at least 1.5 px (@1x), then the end label's ink, at most
    // maxGap px (@1x) past the tick. Every knob is looked at; the message lists every end
    // that fails.
    auto& pack = AssetPack::instance();
    const Stills stills (pack, 2);

    // Maps @3x coordinates to the nearest @2x pixel, offsetting by 0.5 so that pixel centres line
    // up.
    const auto luminance = [&] (float x3, float y3)
    {
        const bool inDrawer = y3 >= (float) panelHeight3x;
        const auto& image = inDrawer ? stills.drawer : stills.panel;
        const auto p = image.getPixelAt (juce::roundToInt (x3 * 2.0f / 3.0f - 0.5f),
                                         juce::roundToInt ((inDrawer ? y3 - (float) panelHeight3x : y3) * 2.0f / 3.0f - 0.5f));
        // Luma uses the Rec. 601 weights.
        return 0.299f * p.getRed() + 0.587f * p.getGreen() + 0.114f * p.getBlue();
    };

    // Tick and label ink are brighter than 120, and bare panel is darker than 80.
    constexpr float bright = 120.0f, dark = 80.0f, step = 0.25f; // step in @1x px
    constexpr float minGap = 1.5f, maxGap = 6.0f;
    for (const auto& row : knobTable)
    {
        const auto half = (float) row.w / 2.0f; // @3x
        const auto cx = (float) row.x + half, cy = (float) row.y + half;
        juce::StringArray faults;

        // The two ends sit symmetrically left and right of straight up, for example ±140 degrees
        // for a 280 degree span.
        for (const auto end : { -row.rotationEnd / 2.0f, row.rotationEnd / 2.0f })
        {
            const auto a = juce::degreesToRadians (end);
            // The radius is in @1x px and is tripled into @3x. Angles run clockwise from straight
            // up because screen y grows downward, hence the minus cosine.
            const auto at = [&] (float r1x) { return luminance (cx + 3.0f * r1x * std::sin (a), cy - 3.0f * r1x * std::cos (a)); };
            const auto where = juce::String (end) + " degrees: ";

            // From inside the tick ring (0.72 of the knob's half size) to the tick's end.
            auto r = 0.72f * half / 3.0f;
            // For input, half / 3 is 58, so the search stops at 58 + 12 + 6 = 76 px.
            const auto limit = half / 3.0f + 12.0f + maxGap;
            // First step out until the tick's bright ink appears.
            while (r < limit && at (r) <= bright)
                r += step;
            if (r >= limit)
            {
                faults.add (where + "no tick");
                continue;
            }
            // Then cross the tick until the panel turns dark.
            while (r < limit && at (r) >= dark)
                r += step;

            float bare = 0.0f;
            // Then measure the dark gap, which ends at the label's ink.
            while (r < limit && at (r) < dark)
            {
                bare += step;
                r += step;
            }

            // Running out of radius or a gap wider than maxGap means no label was found. A gap
            // narrower than minGap means the label touches the tick.
            if (r >= limit || bare > maxGap)
                faults.add (where + "no label ink within " + juce::String (maxGap) + " px of the tick");
            else if (bare < minGap)
                faults.add (where + "the label touches the tick (" + juce::String (bare) + " px apart)");
        }

        EXPECT_TRUE (faults.isEmpty()) << row.key << ": " << faults.joinIntoString ("; ");
    }
}

TEST (EmbeddedPack, LastProcessorEmptiesTheCaches)
{
    auto& pack = brax::ui::AssetPack::instance();
    // Clearing first makes the count start from zero regardless of earlier tests.
    pack.clearCaches();
    auto first = std::make_unique<BraxProcessor>();
    auto second = std::make_unique<BraxProcessor>();

    // gr1 @1x is 21x20, so this request needs no resampling.
    ASSERT_TRUE (pack.stateImage ("gr1_on", 21, 20, 1.0f).isValid());
    ASSERT_EQ (pack.cachedStateImages(), 1u);

    // Destroying one of two processors leaves the cache as it was. Only the last processor's
    // destruction empties it.
    first.reset();
    EXPECT_EQ (pack.cachedStateImages(), 1u);
    second.reset();
    EXPECT_EQ (pack.cachedStateImages(), 0u);
}
} // namespace
