/*
 * Tests AssetPack against resource groups assembled in memory, so each case controls exactly which
 * files and bytes the pack sees. Helpers build flat grey PNGs and film-strip containers in which a
 * frame's grey level encodes its index, so the top-left pixel of a served image tells which file
 * and frame it came from. FakeGroup hands the pack pointers into its own storage and a lookup
 * lambda that captures it, so each FakeGroup must outlive the AssetPack built from it. The cases
 * cover scale-tier choice, output pixel sizes, frame clamping, the per-knob frame cache, rejection
 * of malformed containers and pictures, layout parsing and the halving resampler.
 */
#include <gtest/gtest.h>

#include "editor/assets/AssetPack.h"

#include <cstring>
#include <deque>
#include <string>

namespace
{
using brax::ui::AssetPack;
using brax::ui::ResourceGroup;

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// The image is RGB with no alpha and filled with one grey, so red, green and blue all equal grey
// at every pixel.
juce::MemoryBlock flatPng (int w, int h, juce::uint8 grey)
{
    juce::Image image (juce::Image::RGB, w, h, false);
    image.clear (image.getBounds(), juce::Colour (grey, grey, grey));
    return encodePng (image);
}

void put32 (juce::MemoryOutputStream& out, juce::uint32 v) { out.writeInt ((int) v); } // little-endian

/** A film-strip container. Frame i is a flat w x h PNG of grey level 2 i, so the grey of a
    decoded frame tells which frame it was. Offsets can be overridden to corrupt it. */
juce::MemoryBlock makeQks (int frames, int w, int h, std::function<void (std::vector<juce::uint32>&)> tamper = {},
                           const char* magic = "QKS1", juce::uint32 storedCount = 0)
{
    // The offsets table starts at 0 and gains one entry per frame, so it holds frames + 1 entries.
    // Frame i spans offsets[i] to offsets[i + 1], and the last entry is the payload length.
    std::vector<juce::MemoryBlock> pictures;
    std::vector<juce::uint32> offsets { 0 };
    for (int i = 0; i < frames; ++i)
    {
        // The grey is 2 i, so 128 frames reach 254 and still fit in a byte.
        pictures.push_back (flatPng (w, h, (juce::uint8) (2 * i)));
        offsets.push_back (offsets.back() + (juce::uint32) pictures.back().getSize());
    }
    // Tampering runs after the offsets are computed from the real picture sizes and before they
    // are written, so the payload stays intact while the table disagrees with it.
    if (tamper)
        tamper (offsets);

    juce::MemoryOutputStream out;
    // Header layout: bytes 0-3 hold the magic, 4-7 the count, 8-11 the width, 12-15 the height and
    // 16-19 a zero word. The offsets table and then the pictures follow.
    out.write (magic, 4);
    // A storedCount of 0 means "use frames", so a stored count of zero can only come from frames =
    // 0.
    put32 (out, storedCount != 0 ? storedCount : (juce::uint32) frames);
    put32 (out, (juce::uint32) w);
    put32 (out, (juce::uint32) h);
    put32 (out, 0);
    for (auto o : offsets)
        put32 (out, o);
    for (auto& p : pictures)
        out.write (p.getData(), p.getSize());
    return out.getMemoryBlock();
}

// Overwrites one 4-byte little-endian field of a copy of the block. For example, offset 8 with
// value 0xfffffffa stores fa ff ff ff in the width slot, which reads as -6 when taken as a signed
// 32-bit value.
juce::MemoryBlock withField (juce::MemoryBlock block, size_t offset, juce::uint32 value)
{
    for (size_t i = 0; i < 4; ++i)
        block[offset + i] = (char) ((value >> (8 * i)) & 0xff);
    return block;
}

/** An in-memory resource group in the shape JUCE's binary-data step generates. */
struct FakeGroup
{
    // Deques keep every stored string and block at a fixed address when later add calls append.
    // The c_str and getData pointers handed out stay valid this way, which a reallocating vector
    // would not guarantee.
    std::deque<std::string> resourceNames, fileNames;
    std::deque<juce::MemoryBlock> contents;
    std::vector<const char*> resourcePtrs, filePtrs;

    FakeGroup& add (const std::string& fileName, juce::MemoryBlock bytes)
    {
        auto resource = juce::String (fileName).removeCharacters ("@").replaceCharacter ('.', '_');
        resourceNames.push_back (resource.toStdString());
        fileNames.push_back (fileName);
        contents.push_back (std::move (bytes));
        return *this;
    }

    FakeGroup& add (const std::string& fileName, const std::string& text)
    {
        return add (fileName, juce::MemoryBlock (text.data(), text.size()));
    }

    // Rebuilds both pointer arrays on each call, so files added after a call are missing from the
    // ResourceGroup that call returned.
    ResourceGroup group()
    {
        resourcePtrs.clear();
        filePtrs.clear();
        for (size_t i = 0; i < fileNames.size(); ++i)
        {
            resourcePtrs.push_back (resourceNames[i].c_str());
            filePtrs.push_back (fileNames[i].c_str());
        }
        ResourceGroup g;
        g.size = (int) fileNames.size();
        g.resourceNames = resourcePtrs.data();
        g.fileNames = filePtrs.data();
        // The lambda captures this, so lookups read the FakeGroup's live storage by linear search.
        // A name that is not found sets size to 0 and returns nullptr.
        g.getNamedResource = [this] (const char* name, int& size) -> const char*
        {
            for (size_t i = 0; i < resourceNames.size(); ++i)
                if (resourceNames[i] == name)
                {
                    size = (int) contents[i].getSize();
                    return static_cast<const char*> (contents[i].getData());
                }
            size = 0;
            return nullptr;
        };
        return g;
    }
};

// Because the pictures are flat grey, the red value of one pixel gives the grey level of the whole
// image.
int greyOf (const juce::Image& image) { return image.getPixelAt (0, 0).getRed(); }

//==============================================================================
TEST (AssetPack, ResolutionTierPicksTheSmallestSufficientScale)
{
    FakeGroup files;
    files.add ("panel@1x.png", flatPng (4, 2, 10))
         .add ("panel@2x.png", flatPng (8, 4, 20))
         .add ("panel@3x.png", flatPng (12, 6, 30))
         .add ("gap@1x.png", flatPng (4, 2, 10))
         .add ("gap@3x.png", flatPng (12, 6, 30));
    AssetPack pack (files.group());

    // The rows encode the rule: pick the smallest tier whose scale is at least the request, else
    // the largest. "gap" has no @2x, so 1.5 and 2.0 go to @3x, 4.0 stays at @3x, and 0.25 falls to
    // @1x.
    const struct { const char* name; float scale; int expected; } rows[] = {
        { "panel", 0.25f, 1 }, { "panel", 1.0f, 1 }, { "panel", 1.01f, 2 }, { "panel", 2.0f, 2 },
        { "panel", 2.01f, 3 }, { "panel", 3.5f, 3 },
        { "gap", 1.0f, 1 },    { "gap", 1.5f, 3 },    { "gap", 2.0f, 3 },    { "gap", 4.0f, 3 },
    };
    for (const auto& row : rows)
    {
        const auto* variant = pack.pickVariant (row.name, row.scale);
        ASSERT_NE (variant, nullptr);
        EXPECT_EQ (variant->scale, row.expected) << row.name << " at " << row.scale;
    }
    EXPECT_EQ (pack.pickVariant ("nothing", 1.0f), nullptr);
}

TEST (AssetPack, PixelSizeFollowsScaleAndNeverEnlarges)
{
    FakeGroup files;
    files.add ("panel@1x.png", flatPng (1200, 278, 10))
         .add ("panel@2x.png", flatPng (2400, 556, 20))
         .add ("panel@3x.png", flatPng (3600, 834, 30));
    AssetPack pack (files.group());

    // Width and height are logical size times scale, rounded. 278 × 1.25 = 347.5 gives 348 and 278
    // × 0.75 = 208.5 gives 208, both rounding to even. The grey shows which tier was resampled, so
    // 1.25 and 1.5 come from @2x.
    const struct { float scale; int w, h, grey; } rows[] = {
        { 0.75f, 900, 208, 10 },  // 208.5 rounds to even
        { 1.0f, 1200, 278, 10 },
        { 1.25f, 1500, 348, 20 },
        { 1.5f, 1800, 417, 20 },
        { 3.5f, 3600, 834, 30 },  // the renderer stretches beyond @3x
    };
    for (const auto& row : rows)
    {
        const auto image = pack.stateImage ("panel", 1200, 278, row.scale);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), row.w) << row.scale;
        EXPECT_EQ (image.getHeight(), row.h) << row.scale;
        EXPECT_EQ (greyOf (image), row.grey) << row.scale;
    }

    // Same key again is served from the cache.
    const auto first = pack.stateImage ("panel", 1200, 278, 1.5f);
    // Equal pixel-data pointers show that the very same image object came back, not a fresh decode
    // of the same picture.
    EXPECT_EQ (pack.stateImage ("panel", 1200, 278, 1.5f).getPixelData(), first.getPixelData());
    EXPECT_FALSE (pack.stateImage ("missing", 10, 10, 1.0f).isValid());

    EXPECT_EQ (brax::ui::assetPixelSize (1, 1, 0.25f), 1); // never below one pixel
}

TEST (AssetPack, KnobFramesClampAndComeFromTheRightStrip)
{
    FakeGroup files;
    // Only the @1x strip has 128 frames, while @2x and @3x hold 3. Indexes below are clamped
    // against 128 and read at scale 1.0 from @1x.
    files.add ("input@1x.qks", makeQks (128, 4, 4))
         .add ("input@2x.qks", makeQks (3, 232, 232))
         .add ("input@3x.qks", makeQks (3, 348, 348));
    AssetPack pack (files.group());

    EXPECT_EQ (pack.frameCount ("input"), 128);
    EXPECT_EQ (pack.frameCount ("none"), 0);
    EXPECT_FALSE (pack.knobFrame ("none", 0, 4, 4, 1.0f).isValid());

    // Frame 500 clamps to 127, giving grey 254. Frame -3 clamps to 0, and frame 64 gives grey 128.
    EXPECT_EQ (greyOf (pack.knobFrame ("input", 500, 4, 4, 1.0f)), 2 * 127);
    EXPECT_EQ (greyOf (pack.knobFrame ("input", -3, 4, 4, 1.0f)), 0);
    EXPECT_EQ (greyOf (pack.knobFrame ("input", 64, 4, 4, 1.0f)), 128);

    // 116 at scale 2.0 needs exactly 232 px, the @2x frame size, so the frame comes back
    // unresampled. Its grey of 2 shows it is frame 1.
    const auto at2 = pack.knobFrame ("input", 1, 116, 116, 2.0f);
    EXPECT_EQ (at2.getWidth(), 232);
    EXPECT_EQ (at2.getFormat(), juce::Image::RGB); // decoded as stored, not resampled
    EXPECT_EQ (greyOf (at2), 2);

    // At 2.5 the request is 116 × 2.5 = 290 px, more than @2x offers, so the 348 px @3x frame is
    // reduced to 290. A grey of 4 shows frame 2.
    const auto at25 = pack.knobFrame ("input", 2, 116, 116, 2.5f);
    EXPECT_EQ (at25.getWidth(), 290);
    EXPECT_EQ (at25.getHeight(), 290);
    EXPECT_EQ (greyOf (at25), 4);

    // Asked larger than the strip's frames: capped at the frame size.
    EXPECT_EQ (pack.knobFrame ("input", 0, 200, 200, 3.0f).getWidth(), 348);
}

TEST (AssetPack, FrameCacheKeepsEightEntriesPerKnob)
{
    FakeGroup files;
    files.add ("a@1x.qks", makeQks (12, 2, 2)).add ("b@1x.qks", makeQks (2, 2, 2));
    AssetPack pack (files.group());

    // A hit hands back the cached image itself; the held images keep their pixels alive.
    auto frame = [&] (const char* key, int i) { return pack.knobFrame (key, i, 2, 2, 1.0f); };
    auto cached = [&] (const char* key, int i, const juce::Image& before)
    { return frame (key, i).getPixelData() == before.getPixelData(); };

    // Knob b is loaded first so the test can show its entry survives a's evictions.
    const auto other = frame ("b", 0);
    std::vector<juce::Image> first;
    // Frames 0-7 fill a's eight slots, with frame 0 the least recent.
    for (int i = 0; i < 8; ++i)
        first.push_back (frame ("a", i));

    EXPECT_TRUE (cached ("a", 0, first[0])); // hit; frame 0 becomes the most recent
    frame ("a", 8);                           // ninth entry evicts frame 1, the least recent
    // Frame 1 was evicted, so asking for it again decodes new pixel data, which in turn evicts
    // frame 2.
    EXPECT_FALSE (cached ("a", 1, first[1]));
    EXPECT_TRUE (cached ("a", 0, first[0]));
    EXPECT_TRUE (cached ("b", 0, other));     // other knobs keep theirs

    // After the clear, even frame 0 must be decoded again.
    pack.clearCaches();
    EXPECT_FALSE (cached ("a", 0, first[0]));
}

TEST (AssetPack, CorruptContainersAreSkipped)
{
    using Offsets = std::vector<juce::uint32>;
    // Each row breaks one check. A count with the top bit set is negative as a signed value. A
    // count of 100000 needs a table far beyond three small frames. The last offset is one past the
    // payload, a middle offset is 0x7fffffff, and the swapped offsets descend. Byte 8 zeroes the
    // width and byte 12 makes the height -6. Four bytes are shorter than the 20-byte header.
    const struct { const char* what; juce::MemoryBlock bytes; } rows[] = {
        { "bad magic", makeQks (3, 6, 6, {}, "QKS2") },
        { "zero frames", makeQks (0, 6, 6) },
        { "top bit set", makeQks (3, 6, 6, {}, "QKS1", 0x80000003u) },
        { "table past end", makeQks (3, 6, 6, {}, "QKS1", 100000u) },
        { "last offset past payload", makeQks (3, 6, 6, [] (Offsets& o) { o.back() += 1; }) },
        { "middle offset past payload", makeQks (3, 6, 6, [] (Offsets& o) { o[1] = 0x7fffffffu; }) },
        { "offsets fall", makeQks (3, 6, 6, [] (Offsets& o) { std::swap (o[1], o[2]); }) },
        { "zero width", withField (makeQks (3, 6, 6), 8, 0) },
        { "negative height", withField (makeQks (3, 6, 6), 12, 0xfffffffau) },
        { "too short", juce::MemoryBlock ("QKS1", 4) },
    };

    for (const auto& row : rows)
    {
        FakeGroup files;
        // The same bad bytes serve both as k's @3x strip, next to a valid 2x2 @1x strip, and as
        // solo's only strip.
        files.add ("k@1x.qks", makeQks (3, 2, 2)).add ("k@3x.qks", row.bytes).add ("solo@2x.qks", row.bytes);
        AssetPack pack (files.group());

        // A rejected strip is dropped from its knob's list. A knob whose only strip was rejected
        // gets no entry at all, and asking for its frames gives an invalid image.
        ASSERT_EQ (pack.filmStrips().at ("k").size(), 1u) << row.what;
        EXPECT_EQ (pack.filmStrips().count ("solo"), 0u) << row.what;
        EXPECT_EQ (pack.knobFrame ("k", 2, 6, 6, 3.0f).getWidth(), 2) << row.what; // falls back to @1x
        EXPECT_FALSE (pack.knobFrame ("solo", 0, 6, 6, 2.0f).isValid()) << row.what;
    }
}

TEST (AssetPack, UndecodablePicturesAreNotCached)
{
    FakeGroup files;
    // Setting o[1] = 3 makes frame 0 three bytes long while the offsets still ascend within the
    // payload. The container passes its structural checks and fails only when the frame is
    // decoded.
    files.add ("junk@1x.png", std::string ("not a picture at all"))
         .add ("tiny@1x.png", std::string ("\x89PNG"))
         .add ("k@1x.qks", makeQks (2, 2, 2, [] (std::vector<juce::uint32>& o) { o[1] = 3; }));
    AssetPack pack (files.group());

    EXPECT_FALSE (pack.stateImage ("junk", 4, 4, 1.0f).isValid());
    EXPECT_FALSE (pack.stateImage ("tiny", 4, 4, 1.0f).isValid());
    // Failed decodes must leave nothing in the state-image cache.
    EXPECT_EQ (pack.cachedStateImages(), 0u);
    EXPECT_FALSE (pack.knobFrame ("k", 0, 2, 2, 1.0f).isValid()); // 3-byte frame
}

TEST (AssetPack, IndexReadsFileNamesAndLayout)
{
    const std::string layout = R"({
        "units": "px",
        "knob_strips": { "mix": { "region_3x": [1794, 627, 192, 192], "frames": 128,
                                  "rotation_deg": [0, 308], "travel_units": 10, "still_value": 1.0 },
                         "bare": { "region_3x": "none", "rotation_deg": [280] }, "number": 7 },
        "state_crops": { "seg_os": { "region_3x": [2451, 1287, 696, 93],
                                     "states": ["1x", "2x", "4x", "8x"], "still": "4x" },
                         "odd": { "region_3x": [1, 2], "states": "none", "still": "x" } }
    })";
    FakeGroup files;
    files.add ("gr1_on@1x.png", flatPng (2, 2, 0))
         .add ("gr1_on@2x.PNG", flatPng (2, 2, 0))   // extension must be exactly lower case
         .add ("gr1_on@1x.gif", flatPng (2, 2, 0))
         .add ("gr1_on.png", flatPng (2, 2, 0))      // no scale
         .add ("GR2@3X.png", flatPng (2, 2, 0))      // pattern ignores case
         .add ("notes", std::string ("x"))
         .add ("layout.json", layout);
    AssetPack pack (files.group());

    ASSERT_EQ (pack.imageVariants().size(), 2u);
    EXPECT_EQ (pack.imageVariants().at ("gr1_on").size(), 1u);
    // The key keeps its original case, and "@3X" is still read as scale 3.
    EXPECT_EQ (pack.imageVariants().at ("GR2").front().scale, 3);

    const auto* mix = pack.findKnobStrip ("mix");
    ASSERT_NE (mix, nullptr);
    // region_3x values are divided by three: 1794/3 = 598, 627/3 = 209, 192/3 = 64.
    EXPECT_EQ (mix->region, juce::Rectangle<float> (598.0f, 209.0f, 64.0f, 64.0f));
    EXPECT_EQ (mix->frames, 128);
    EXPECT_EQ (mix->rotationEnd, 308.0f);
    EXPECT_EQ (mix->stillValue, 1.0f);
    // Knob lookup is case-sensitive.
    EXPECT_EQ (pack.findKnobStrip ("Mix"), nullptr);

    // Members with missing or malformed values get empty fields, never a crash.
    for (auto* key : { "bare", "number" })
    {
        // "bare" has a string region and a one-element rotation, and "number" is not even an
        // object. Both still get entries, with empty fields.
        const auto* knob = pack.findKnobStrip (key);
        ASSERT_NE (knob, nullptr) << key;
        EXPECT_TRUE (knob->region.isEmpty());
        EXPECT_EQ (knob->rotationEnd, 0.0f);
        EXPECT_EQ (knob->frames, 0);
    }

    const auto* os = pack.findStateCrop ("seg_os");
    ASSERT_NE (os, nullptr);
    // The region is again divided by three: 2451/3 = 817, 1287/3 = 429, 696/3 = 232, 93/3 = 31.
    EXPECT_EQ (os->region, juce::Rectangle<float> (817.0f, 429.0f, 232.0f, 31.0f));
    EXPECT_EQ (os->states, juce::StringArray ({ "1x", "2x", "4x", "8x" }));
    EXPECT_EQ (os->still, "4x");

    const auto* odd = pack.findStateCrop ("odd");
    ASSERT_NE (odd, nullptr);
    // A two-element region and a string in place of the states array both yield empty fields.
    EXPECT_TRUE (odd->region.isEmpty());
    EXPECT_TRUE (odd->states.isEmpty());

    // No layout, or one that does not parse: empty maps, pictures still indexed.
    FakeGroup broken;
    broken.add ("layout.json", std::string ("{ not json")).add ("a@1x.png", flatPng (1, 1, 0));
    AssetPack brokenPack (broken.group());
    EXPECT_TRUE (brokenPack.knobStrips().empty());
    EXPECT_TRUE (brokenPack.stateCrops().empty());
    EXPECT_EQ (brokenPack.imageVariants().size(), 1u);
}

TEST (AssetPack, ParseRegion3x)
{
    // Each element is divided by 3, and 13 gives a non-integer 13/3 that is kept as a float. A
    // fifth element is ignored. Three elements, or a string instead of an array, give an empty
    // rectangle.
    EXPECT_EQ (brax::ui::parseRegion3x (juce::JSON::parse ("[3, 6, 9.0, 13]")),
               juce::Rectangle<float> (1.0f, 2.0f, 3.0f, 13.0f / 3.0f));
    EXPECT_EQ (brax::ui::parseRegion3x (juce::JSON::parse ("[3, 6, 9, 12, 99]")), juce::Rectangle<float> (1, 2, 3, 4));
    EXPECT_TRUE (brax::ui::parseRegion3x (juce::JSON::parse ("[3, 6, 9]")).isEmpty());
    EXPECT_TRUE (brax::ui::parseRegion3x (juce::var ("3,6,9,12")).isEmpty());
}

TEST (AssetPack, HalveToSizeAveragesBlocksThenStretches)
{
    juce::Image source (juce::Image::ARGB, 8, 4, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            source.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 30 + y), (juce::uint8) (y * 60), 7, (juce::uint8) 255));

    // Going from 8x4 to 4x2 is one halving, where each output pixel is the rounded mean of a 2x2
    // block. At x = 1, y = 1 the reds are 62, 92, 63 and 93, summing to 310, and (310 + 2) >> 2 =
    // 78.
    const auto half = brax::ui::halveToSize (source, 4, 2);
    ASSERT_EQ (half.getWidth(), 4);
    ASSERT_EQ (half.getHeight(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const auto p = half.getPixelAt (x, y);
            // The block's rows are 2y, 2y, 2y + 1 and 2y + 1, which add up to 8y + 2. The final +
            // 2 rounds.
            const int r = (4 * (2 * x * 30) + 30 * 2 + 4 * 2 * y + 2 + 2) >> 2; // (a + b + c + d + 2) >> 2
            // For y = 1: (2 × 120 + 2 × 180 + 2) >> 2 = 150.
            const int g = (2 * (2 * y * 60) + 2 * ((2 * y + 1) * 60) + 2) >> 2;
            EXPECT_EQ (p.getRed(), r);
            EXPECT_EQ (p.getGreen(), g);
            // Constant channels survive the rounding: (4 × 7 + 2) >> 2 = 7 and (4 × 255 + 2) >> 2
            // = 255.
            EXPECT_EQ (p.getBlue(), 7);
            EXPECT_EQ (p.getAlpha(), 255);
        }

    // Two halvings, then one stretch to the odd size; a same-size image comes back as it is.
    juce::Image big (juce::Image::RGB, 40, 20, true);
    // 40x20 halves to 20x10 and then to 10x5, which is still not below 9x5, and is then stretched
    // to 9x5.
    const auto odd = brax::ui::halveToSize (big, 9, 5);
    EXPECT_EQ (odd.getWidth(), 9);
    EXPECT_EQ (odd.getHeight(), 5);
    EXPECT_EQ (brax::ui::halveToSize (big, 40, 20).getPixelData(), big.getPixelData());
    // 10x5 is reached by exactly two halvings with no stretch.
    EXPECT_EQ (brax::ui::halveToSize (big, 10, 5).getWidth(), 10);
}
} // namespace
