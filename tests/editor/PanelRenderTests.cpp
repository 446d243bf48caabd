// The panel is drawn only from the asset pack's pictures: each control's rectangle in a
// rendering of the panel must be the pack's picture for the control's state.
#include "EditorTestSupport.h"

#include <cmath>

namespace
{
using brax::test::EditorRig;
using brax::ui::AssetPack;
using brax::ui::CropControl;
using brax::ui::FilmKnob;

/** Mean and largest absolute RGB difference between an area of a rendering and a picture
    of the same pixel size. */
struct Difference
{
    // Average difference over every pixel and all three colour channels, from 0 to 255. compare
    // sets it to 255 when the sizes differ, so any threshold check on it fails.
    double mean = 0.0;
    // Largest difference found in any single channel of any pixel.
    int largest = 0;
};

// Walks the area of the rendering pixel by pixel against the picture from its origin, ignoring
// alpha. For example, in a 2x1 area where one channel differs by 6 and every other channel
// matches, the total is 6, mean is 6 / (3 * 2) = 1.0 and largest is 6. A size mismatch is reported
// as a test failure and returned as mean 255.
Difference compare (const juce::Image& rendering, juce::Rectangle<int> area, const juce::Image& picture)
{
    Difference d;
    EXPECT_EQ (area.getWidth(), picture.getWidth());
    EXPECT_EQ (area.getHeight(), picture.getHeight());
    // The early return keeps the loops from reading the picture at coordinates it does not have.
    if (area.getWidth() != picture.getWidth() || area.getHeight() != picture.getHeight())
    {
        d.mean = 255.0;
        return d;
    }

    // Each channel adds at most 255, so the sum is kept in a long rather than an int.
    long total = 0;
    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto a = rendering.getPixelAt (area.getX() + x, area.getY() + y);
            const auto b = picture.getPixelAt (x, y);
            for (const auto diff : { std::abs ((int) a.getRed() - (int) b.getRed()),
                                     std::abs ((int) a.getGreen() - (int) b.getGreen()),
                                     std::abs ((int) a.getBlue() - (int) b.getBlue()) })
            {
                total += diff;
                d.largest = std::max (d.largest, diff);
            }
        }
    }
    // Divides by three channels per pixel, so mean is per channel rather than per pixel.
    d.mean = (double) total / (3.0 * area.getWidth() * area.getHeight());
    return d;
}

// Maps a region in logical units to device pixels, then rounds position and size separately. For
// example, (10.4, 5, 23, 23) at scale 2 becomes (20.8, 10, 46, 46), which rounds to (21, 10, 46,
// 46).
juce::Rectangle<int> pixelArea (juce::Rectangle<float> region, float scale)
{
    return (region * scale).toNearestInt();
}

juce::File renderFolder()
{
    // Uses a renders folder beside the running test executable, so the pictures land next to the
    // program that wrote them.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("renders");
}

void savePng (const juce::Image& image, const juce::String& name)
{
    const auto folder = renderFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    // JUCE's FileOutputStream appends to an existing file, so the old file is deleted first.
    // Otherwise a new PNG would be written after the previous one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // If the stream cannot be opened, nothing is written and the test is not failed.
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

/** A panel with lamps lit and switches away from their still states. */
void setUpLivePanel (EditorRig& rig)
{
    // Parameter IDs with raw values, each passed as given to rig.automate.
    const std::pair<const char*, float> values[] = {
        { "allin", 1 }, { "ratio", 5 }, { "colour", 1 }, { "scband", 1 }, { "link", 0 },
        { "extsc", 1 }, { "knee", 1 }, { "lookahead", 2 }, { "stereomode", 1 }, { "oversampling", 3 },
        { "hotlink", 1 }, { "autogain", 1 }, { "softclip", 1 }, { "sclisten", 0 }, { "delta", 1 },
        { "input", 12 }, { "attack", 10 }, { "mix", 40 }, { "wetlow", 3 }, { "attackshape", -50 },
    };
    for (const auto& [id, v] : values)
        rig.automate (id, v);

    // Writes the processor's atomics directly, then runs one animation tick of 0.016. This
    // advances the editor's animated state before any snapshot is taken.
    rig.processor->gainReductionDb.store (6.0f);
    rig.processor->clipLatch.store (true);
    rig.processor->colourLevel.store (1.0f);
    rig.editor->tickAnimation (0.016);
}

// Every control on the panel is checked as either a FilmKnob against its strip frame or a
// CropControl against its state photo. Both use the same tolerance: mean below 0.5 and no channel
// off by more than 16. The label is given at each call ("@1" or "@2") and is used only to name
// failures.
void checkEveryControl (EditorRig& rig, const juce::Image& rendering, float scale, const char* label)
{
    auto& pack = AssetPack::instance();
    int lit = 0;

    for (const auto& control : rig.panel().controls)
    {
        // Tags any failure below with the scale label and the control's component ID.
        SCOPED_TRACE (juce::String (label) + " " + control->getComponentID());

        if (auto* knob = dynamic_cast<FilmKnob*> (control.get()))
        {
            const auto v = knob->parameter()->getValue();
            // The frame is requested at the logical size plus a scale. compare then requires the
            // returned frame to have exactly the pixel size that pixelArea derives from the same
            // region.
            const auto w = juce::roundToInt (knob->strip.region.getWidth());
            const auto h = juce::roundToInt (knob->strip.region.getHeight());
            const auto frame = pack.knobFrame (knob->strip.key, knob->frameFor (v), w, h, scale);
            // An ASSERT here returns from checkEveryControl only, so the remaining controls at
            // this scale go unchecked.
            ASSERT_TRUE (frame.isValid());
            const auto d = compare (rendering, pixelArea (knob->strip.region, scale), frame);
            EXPECT_LT (d.mean, 0.5);
            EXPECT_LE (d.largest, 16);
            continue;
        }

        // Any control that is not a FilmKnob is treated as a CropControl. For any other type, the
        // reference dynamic_cast throws std::bad_cast.
        auto& crop = dynamic_cast<CropControl&> (*control);
        const auto state = crop.stateIndex();
        ASSERT_TRUE (juce::isPositiveAndBelow (state, crop.crop.states.size()));
        // The lamp must be fully powered. At a partial light level the area would be a blend, like
        // the one built in DimmedLampBlendsItsDarkAndLitPhotos, and would match neither photo.
        ASSERT_GE (crop.lightLevel(), 0.999f);

        const auto w = juce::roundToInt (crop.crop.region.getWidth());
        const auto h = juce::roundToInt (crop.crop.region.getHeight());
        const auto area = pixelArea (crop.crop.region, scale);
        const auto picture = pack.stateImage (crop.crop.key + "_" + crop.crop.states[state], w, h, scale);
        ASSERT_TRUE (picture.isValid());
        const auto d = compare (rendering, area, picture);
        EXPECT_LT (d.mean, 0.5);
        EXPECT_LE (d.largest, 16);

        // A lit lamp is really its "on" photo, not the still one under it.
        if (state != crop.crop.states.indexOf (crop.crop.still))
        {
            // Counts controls whose state differs from their still state.
            ++lit;
            const auto still = pack.stateImage (crop.crop.key + "_" + crop.crop.still, w, h, scale);
            // Requiring a mean above 2.0 shows the area really differs from the still photo, not
            // just within the 0.5 tolerance.
            EXPECT_GT (compare (rendering, area, still).mean, 2.0);
        }
    }

    // If setUpLivePanel moved fewer than 20 controls away from their still state, the "on" check
    // above would prove little.
    EXPECT_GE (lit, 20);
}

TEST (PanelRender, EveryControlShowsThePicturesOfItsState)
{
    for (const auto scale : { 1.0f, 2.0f })
    {
        // The rig's second flag is true here. The drawer check below relies on the drawer being
        // drawn beneath the 278-high panel.
        EditorRig rig (1.0f, true);
        setUpLivePanel (rig);
        const auto rendering = rig.panel().createComponentSnapshot (rig.panel().getLocalBounds(), true, scale);
        // The panel is 1200 logical units wide, so the snapshot must be 1200 times the scale in
        // pixels.
        ASSERT_EQ (rendering.getWidth(), juce::roundToInt (1200 * scale));
        checkEveryControl (rig, rendering, scale, scale > 1.0f ? "@2" : "@1");

        // Outside every control the panel and drawer stills show through.
        auto& pack = AssetPack::instance();
        // Compares a 40x30 corner where no control sits. The drawer corner at (1150, 200) in the
        // drawer picture sits 278 lower in the rendering. At scale 2 that is rendering area (2300,
        // 956, 80, 60) against picture area (2300, 400, 80, 60).
        const auto panelStill = pack.stateImage ("panel", 1200, 278, scale);
        const auto corner = juce::Rectangle<int> (0, 0, 40, 30);
        EXPECT_LT (compare (rendering, corner * scale, panelStill.getClippedImage (corner * scale)).mean, 0.5);
        const auto drawerStill = pack.stateImage ("drawer", 1200, 233, scale);
        const auto drawerCorner = juce::Rectangle<int> (1150, 200, 40, 30);
        EXPECT_LT (compare (rendering, drawerCorner.translated (0, 278) * scale,
                            drawerStill.getClippedImage (drawerCorner * scale)).mean, 0.5);
    }
}

TEST (PanelRender, DimmedLampBlendsItsDarkAndLitPhotos)
{
    // Five ticks of 0.1 after bypass must leave powerLevel at exactly 0.15, the opacity the
    // reference blend below uses.
    EditorRig rig (1.0f, false);
    rig.automate ("allin", 1);
    rig.automate ("bypass", 1);
    for (int i = 0; i < 5; ++i)
        rig.editor->tickAnimation (0.1);
    ASSERT_FLOAT_EQ (rig.editor->powerLevel, 0.15f);

    const auto rendering = rig.panel().createComponentSnapshot (rig.panel().getLocalBounds(), true, 1.0f);
    auto& lamp = dynamic_cast<CropControl&> (rig.control ("allin"));
    auto& pack = AssetPack::instance();
    const auto off = pack.stateImage ("allin_off", 23, 23, 1.0f);
    const auto on = pack.stateImage ("allin_on", 23, 23, 1.0f);

    // The expected lamp is the off photo with the on photo drawn over it at the power level.
    // Rounding in the blend is why the mean tolerance is 1.0 rather than 0.5.
    juce::Image blend (juce::Image::ARGB, 23, 23, true);
    {
        juce::Graphics g (blend);
        g.drawImageAt (off, 0, 0);
        g.setOpacity (0.15f);
        g.drawImageAt (on, 0, 0);
    }
    // At scale 1, the region only needs rounding to become pixels.
    const auto area = lamp.crop.region.toNearestInt();
    EXPECT_LT (compare (rendering, area, blend).mean, 1.0);
    // At 15% power, the rendering must be farther from the lit photo than from the dark one.
    EXPECT_GT (compare (rendering, area, on).mean, compare (rendering, area, off).mean);
}

TEST (PanelRender, WindowPicturesForLooking)
{
    // Written next to the test program for people to look at; not compared as a whole.
    for (const auto advanced : { false, true })
    {
        EditorRig rig (1.0f, advanced);
        setUpLivePanel (rig);
        auto& content = rig.editor->content;
        for (const auto scale : { 1.0f, 1.25f, 2.0f })
        {
            const auto image = content.createComponentSnapshot (content.getLocalBounds(), true, scale);
            EXPECT_EQ (image.getHeight(), juce::roundToInt ((advanced ? 562 : 329) * scale));
            savePng (image, juce::String ("editor-") + (advanced ? "open" : "closed") + "@"
                                + juce::String (juce::roundToInt (scale * 100)) + ".png");
        }
    }
}

TEST (PanelRender, BubbleAndLearnOverlayPicturesForLooking)
{
    EditorRig rig (1.0f, false);
    setUpLivePanel (rig);

    // CC 74 learned for MIX, then RATIO armed.
    rig.processor->armMidiLearn ("mix");
    juce::MidiBuffer midi;
    // A controller event for CC 74 with value 64 on channel 1, placed at sample 0 of the buffer
    // handed to handleMidiCc.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 64), 0);
    rig.processor->handleMidiCc (midi);
    rig.processor->armMidiLearn ("ratio");

    auto& knob = dynamic_cast<FilmKnob&> (rig.control ("attack"));
    auto& bubble = rig.editor->valueBubble;
    // Shows the bubble over ATTACK with the parameter name cut to 40 characters. Opacity is forced
    // to 1 so the snapshot has the bubble fully drawn without animation ticks.
    bubble.show (knob, knob.bubbleArea(), knob.parameter()->getName (40), knob.parameter()->getCurrentValueAsText());
    bubble.opacity = 1.0f;

    auto& content = rig.editor->content;
    for (const auto scale : { 1.0f, 2.0f })
        savePng (content.createComponentSnapshot (content.getLocalBounds(), true, scale),
                 "editor-bubble-learn@" + juce::String (juce::roundToInt (scale * 100)) + ".png");

    // The learn ring and the tag sit over the controls: the overlay changes those pixels.
    const auto withOverlay = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    // Cancelling learn removes the overlay, so the second snapshot differs from the first only
    // where the overlay was.
    rig.processor->cancelMidiLearn();
    const auto without = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    auto& mix = rig.control ("mix");
    // A 40x10 strip centred on MIX with its top 39 below the control's top. For example, a control
    // centred at x = 500 with top 100 gives (480, 139, 40, 10).
    const auto tag = juce::Rectangle<int> (mix.getBounds().getCentreX() - 20, mix.getY() + 51 - 12, 40, 10);
    EXPECT_GT (compare (withOverlay, tag, without.getClippedImage (tag)).mean, 10.0);
}

//==============================================================================
TEST (AssetCache, ResizingThroughFiftyWidthsStaysUnderTheLimit)
{
    auto& pack = AssetPack::instance();
    // The pack is a single shared instance, so its caches are emptied first. Byte counts then
    // start from nothing, whatever earlier tests loaded.
    pack.clearCaches();
    EditorRig rig (1.0f, true);

    size_t asked = 0;
    for (int i = 0; i < 50; ++i)
    {
        // Width rises by 30 each step, and height keeps the 562:1200 ratio. For example, 900 gives
        // 421.5, which rounds to 422.
        const auto width = 900 + i * 30; // 900 .. 2370
        rig.editor->setSize (width, juce::roundToInt (562.0f * (float) width / 1200.0f));
        // The snapshot is taken at the scale the processor holds after the resize.
        const auto scale = rig.processor->uiSize.load();
        const auto image = rig.panel().createComponentSnapshot (rig.panel().getLocalBounds(), true, scale);
        ASSERT_TRUE (image.isValid());
        for (const auto& still : { pack.stateImage ("panel", 1200, 278, scale), pack.stateImage ("drawer", 1200, 233, scale) })
            asked += (size_t) still.getWidth() * (size_t) still.getHeight() * 3u;
        // Streaming the width names the size at which the limit was passed.
        EXPECT_LE (pack.cachedStateBytes(), AssetPack::stateCacheLimitBytes) << width;
    }
    // Without the bound the pictures asked for would have far exceeded it.
    EXPECT_GT (asked, AssetPack::stateCacheLimitBytes);

    // The pictures of the current size are still served from the cache.
    const auto entries = pack.cachedStateImages();
    (void) rig.panel().createComponentSnapshot (rig.panel().getLocalBounds(), true, rig.processor->uiSize);
    // An unchanged entry count after another snapshot at the current size means no new still was
    // added.
    EXPECT_EQ (pack.cachedStateImages(), entries);
}
} // namespace
