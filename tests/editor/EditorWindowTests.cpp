/*
 * Checks the editor's window sizing and its per-frame animation. Each scale step maps to one
 * window size, and the ADVANCED drawer changes only the height. The scale is kept in the
 * processor's uiSize, so it survives host resizes, odd window shapes, the drawer and reopening the
 * editor. Most tests drive an EditorRig's editor directly. The on-screen tests wrap it in a
 * HostWindow and pump messages until the native resize lands. The tick tests feed tickAnimation
 * fixed time steps and check each meter's rise and fall against hand-worked numbers.
 */
#include "EditorTestSupport.h"

#include "core/ApproximatelyEqual.h"
#include "ulmo/ui/Palette.h"

namespace
{
using brax::test::EditorRig;

// One scale step and its window sizes. The width is 1200 × scale and the heights are the 329
// closed and 562 open content heights × scale, in whole pixels: at 0.75, 329 × 0.75 = 246.75 → 247
// and 562 × 0.75 = 421.5 → 422.
struct SizeRow
{
    float scale;
    int width, closedHeight, openHeight;
};

constexpr SizeRow sizeTable[] = {
    { 0.75f, 900, 247, 422 },
    { 1.0f, 1200, 329, 562 },
    { 1.25f, 1500, 411, 702 },
    { 1.5f, 1800, 494, 843 },
    { 2.0f, 2400, 658, 1124 },
};

// Walks every step in order from the previous one, opening and closing the drawer at each, so a
// step that only works from the default size would fail here.
TEST (EditorWindow, EveryScaleStepGivesTheTableSizeAndTheDrawerKeepsTheScale)
{
    EditorRig rig;
    auto& editor = *rig.editor;

    for (const auto& row : sizeTable)
    {
        SCOPED_TRACE (row.scale);
        editor.setScale (row.scale, false);
        EXPECT_EQ (editor.getWidth(), row.width);
        EXPECT_EQ (editor.getHeight(), row.closedHeight);

        // The framework resizes the window inside setResizeLimits; the drawer must not
        // take that intermediate size as the new scale.
        editor.toggleAdvanced();
        EXPECT_TRUE (rig.processor->advancedOpen);
        EXPECT_EQ (editor.getWidth(), row.width);
        EXPECT_EQ (editor.getHeight(), row.openHeight);
        // The drawer resize must leave uiSize at the step. If it were recomputed from the window
        // mid-resize, it would drift from the table.
        EXPECT_FLOAT_EQ (rig.processor->uiSize, row.scale);

        editor.toggleAdvanced();
        EXPECT_EQ (editor.getWidth(), row.width);
        EXPECT_EQ (editor.getHeight(), row.closedHeight);
        EXPECT_FLOAT_EQ (rig.processor->uiSize, row.scale);
        // The content keeps its unscaled 329-pixel closed height at every step; the scale is
        // applied by its transform, not by resizing it.
        EXPECT_EQ (editor.content.getHeight(), 329);
    }
}

// Same drawer round trip as above, but started from a rig built at 1.25 and driven by a click at
// the centre of the panel's "adv" control instead of toggleAdvanced.
TEST (EditorWindow, DrawerAt125PercentIs1500x702AndBack1500x411)
{
    EditorRig rig (1.25f);
    auto& editor = *rig.editor;
    ASSERT_EQ (editor.getBounds().getWidth(), 1500);
    ASSERT_EQ (editor.getHeight(), 411);

    // Through the panel's ADVANCED key, as the user does it.
    auto& adv = rig.control ("adv");
    brax::test::click (adv, adv.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (editor.getWidth(), 1500);
    EXPECT_EQ (editor.getHeight(), 702);
    // The open content is 562 unscaled pixels while the window is 702: 562 × 1.25 = 702.5, shown
    // as 702.
    EXPECT_EQ (editor.content.getHeight(), 562);

    brax::test::click (adv, adv.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (editor.getWidth(), 1500);
    EXPECT_EQ (editor.getHeight(), 411);
}

// fitScale takes the display area, the stored scale (0 when nothing is stored, as in the first
// case) and whether the drawer is open, and returns the largest allowed scale that fits.
TEST (EditorWindow, FitScaleFollowsTheDisplayArea)
{
    // First open on a 1920 x 1040 user area: 100 %.
    EXPECT_FLOAT_EQ (BraxEditor::fitScale ({ 0, 0, 1920, 1040 }, 0.0f, false), 1.0f);
    // 2.0 asked on 1600 x 900: 125 % (150 % would need 1800 wide).
    EXPECT_FLOAT_EQ (BraxEditor::fitScale ({ 0, 0, 1600, 900 }, 2.0f, false), 1.25f);
    // With the drawer open the height decides: 562 x 1.25 = 702.5 fits in 780, 1.5 needs 843.
    EXPECT_FLOAT_EQ (BraxEditor::fitScale ({ 0, 0, 2600, 900 }, 2.0f, true), 1.25f);
    // A display too small even for 75 %.
    EXPECT_FLOAT_EQ (BraxEditor::fitScale ({ 0, 0, 800, 300 }, 1.0f, false), 0.75f);
    // A request that fits is kept, free values included.
    EXPECT_FLOAT_EQ (BraxEditor::fitScale ({ 0, 0, 1920, 1040 }, 1.1f, false), 1.1f);
}

// The editor's constructor reads processor.uiSize, fits it to the display and writes the result
// back, so the processor and window agree before anything else runs.
TEST (EditorWindow, OpeningSizeFromStoredScaleAndDisplay)
{
    struct Case
    {
        juce::Rectangle<int> area;
        float stored;
        float expected;
        int width, height;
    };
    // The third and fourth cases share a 1000 × 500 display: a stored 2.0 stops at 1.0, while no
    // stored size (0) lets the automatic choice go down to 0.75.
    const Case cases[] = {
        { { 0, 0, 1920, 1040 }, 0.0f, 1.0f, 1200, 329 },   // first open
        { { 0, 0, 1600, 900 }, 2.0f, 1.25f, 1500, 411 },   // shrinks to what fits
        { { 0, 0, 1000, 500 }, 2.0f, 1.0f, 1200, 329 },    // never below 100 % from a stored size
        { { 0, 0, 1000, 500 }, 0.0f, 0.75f, 900, 247 },    // automatic choice
        { { 0, 0, 1920, 1040 }, 3.0f, 1.5f, 1800, 494 },   // clamped to 2.0, then fitted
        { { 0, 0, 1920, 1040 }, 0.5f, 0.75f, 900, 247 },   // clamped up
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        BraxProcessor processor;
        processor.uiSize = c.stored;
        // The override is static and is read during construction, so it must be set before the
        // editor is built.
        BraxEditor::setDisplayAreaForTesting (c.area);
        {
            BraxEditor editor (processor);
            EXPECT_FLOAT_EQ (processor.uiSize, c.expected);
            EXPECT_EQ (editor.getWidth(), c.width);
            EXPECT_EQ (editor.getHeight(), c.height);
        }
        // Cleared only after the inner block has destroyed the editor, so no later test sees the
        // fake display.
        BraxEditor::setDisplayAreaForTesting (std::nullopt);
    }
}

// A host resize to 1000 × 274 takes the scale from the width: 1000 / 1200 = 0.8333, and 329 ×
// 0.8333 = 274.2 → 274.
TEST (EditorWindow, HostResizeSetsAFreeScaleThatNoSizeItemTicks)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    editor.setSize (1000, 274);
    EXPECT_NEAR (rig.processor->uiSize, 1000.0f / 1200.0f, 1e-6f);
    // mat00 is the content transform's x scale, so the content is drawn at the same free scale the
    // processor stores.
    EXPECT_NEAR (editor.content.getTransform().mat00, 1000.0f / 1200.0f, 1e-6f);

    auto menu = editor.sizeMenu();
    int items = 0, ticked = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        ++items;
        ticked += it.getItem().isTicked ? 1 : 0;
    }
    // The size sub-menu still lists the five steps, but 0.833 matches none of them, so nothing is
    // ticked.
    EXPECT_EQ (items, 5);
    EXPECT_EQ (ticked, 0);

    // The drawer keeps that free scale too.
    editor.toggleAdvanced();
    EXPECT_EQ (editor.getWidth(), 1000);
    // 562 × 0.8333 = 468.3 → 468 with the drawer open at the free scale.
    EXPECT_EQ (editor.getHeight(), juce::roundToInt (562.0f * 1000.0f / 1200.0f));
}

// The UI size row of the main menu and the ticked step of its sub-menu (-1: none).
std::pair<juce::String, int> shownSize (BraxEditor& editor)
{
    juce::String row;
    const auto mainMenu = editor.buildMainMenu();
    for (juce::PopupMenu::MenuItemIterator it (mainMenu); it.next();)
        if (it.getItem().text == "UI size")
            row = it.getItem().shortcutKeyDescription;

    // i advances in the loop's increment, so ticked is the zero-based position among the
    // sub-menu's top-level items; it stays -1 when no item is ticked.
    int ticked = -1, i = 0;
    const auto steps = editor.sizeMenu();
    for (juce::PopupMenu::MenuItemIterator it (steps); it.next(); ++i)
        if (it.getItem().isTicked)
            ticked = i;
    return { row, ticked };
}

// A host may give the window another shape than the one asked for: one whose window never gets
// smaller than it first was, one that stops growing, one that keeps its own height. The content
// then shows whole, centred, at the largest size the window holds (the size chosen when the
// window is only larger one way), and the menu says which. Ardour 7 also passes the window's
// old size back before the new one: the size chosen is shown all the same.
TEST (EditorWindow, AWindowOfAnotherShapeShowsTheContentWholeAndTheMenuSaysItsSize)
{
    // One host scenario: the starting scale, the scale then asked for, the sizes the host hands
    // over in turn, and the scale, centring offset, menu text and ticked step expected after the
    // last one.
    struct Case
    {
        const char* what;
        bool drawerOpen;
        float before, chosen;                 // the window's scale, then the size chosen
        std::vector<juce::Point<int>> given;  // what the host gives in turn
        float shown;
        juce::Point<int> offset;
        const char* menuRow;
        int tickedStep;
    };
    // Traced: "stops at 1800 wide" gives min(1800/1200 = 1.5, 1124/562 = 2.0) = 1.5, so the
    // content is 843 high and centred at (1124 − 843)/2 = 140.5 → 140. "Stops at 900 high" gives
    // 900/562 = 1.601, shown as 160 % with no ticked step, 1921.7 wide and offset (2400 −
    // 1921.7)/2 → 239. "Lower than 75 %" gives 300/562 = 0.53, under the floor, so 0.75 shows.
    const Case cases[] = {
        { "75 % in a window kept 1200 wide", true, 0.75f, 0.75f, { { 1200, 422 } }, 0.75f, { 150, 0 }, "75 %", 0 },
        { "75 % in a window kept 1200 wide, drawer closed", false, 0.75f, 0.75f, { { 1200, 247 } }, 0.75f, { 150, 0 }, "75 %", 0 },
        { "75 % chosen at 100 %, the old size passed back first", true, 1.0f, 0.75f, { { 900, 422 }, { 1200, 562 }, { 1200, 422 } },
          0.75f, { 150, 0 }, "75 %", 0 },
        { "75 % chosen at 200 %, the old size passed back first", false, 2.0f, 0.75f, { { 900, 247 }, { 2400, 658 }, { 1200, 247 } },
          0.75f, { 150, 0 }, "75 %", 0 },
        { "100 % in a taller window", true, 1.0f, 1.0f, { { 1200, 700 } }, 1.0f, { 0, 69 }, "100 %", 1 },
        { "200 % in a window that stops at 1800 wide", true, 2.0f, 2.0f, { { 1800, 1124 } }, 1.5f, { 0, 140 }, "150 %", 3 },
        { "200 % in a window that stops at 900 high", true, 1.0f, 2.0f, { { 2400, 900 } }, 900.0f / 562.0f, { 239, 0 }, "160 %", -1 },
        { "125 % refused, the old width kept", true, 1.0f, 1.25f, { { 1200, 600 } }, 1.0f, { 0, 19 }, "100 %", 1 },
        { "a window lower than 75 %", true, 1.0f, 1.0f, { { 1200, 300 } }, 0.75f, { 150, 0 }, "75 %", 0 },
        { "a window larger both ways after a refusal", true, 1.0f, 1.25f, { { 1200, 600 }, { 1600, 800 } },
          1600.0f / 1200.0f, { 0, 25 }, "133 %", -1 },
        { "the layout's shape: the content fills it", false, 1.0f, 1.0f, { { 1000, 274 } }, 1000.0f / 1200.0f, { 0, 0 }, "83 %", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorRig rig (c.before, c.drawerOpen);
        auto& editor = *rig.editor;
        ASSERT_FLOAT_EQ (rig.processor->uiSize, c.before);
        // setScale only when the scale changes, so the window starts at the "before" size and the
        // host answers the chosen step's request.
        if (c.chosen != c.before)
            editor.setScale (c.chosen, false);

        // As the framework's VST3 layer passes on the host's sizes, past the editor's constrainer.
        for (const auto size : c.given)
            editor.setBounds (0, 0, size.x, size.y);

        // uiSize follows what is shown, not what was asked for, so a reopened or toggled window
        // starts from the visible size.
        EXPECT_FLOAT_EQ (rig.processor->uiSize, c.shown);
        const auto t = editor.content.getTransform();
        EXPECT_FLOAT_EQ (t.mat00, c.shown);
        EXPECT_FLOAT_EQ (t.mat11, c.shown);
        // mat02 and mat12 are the transform's translation, which is the centring offset inside the
        // larger window.
        EXPECT_EQ (juce::Point<float> (t.mat02, t.mat12), c.offset.toFloat());

        const auto shownArea = editor.getLocalArea (&editor.content, editor.content.getLocalBounds().toFloat());
        // Containment is checked only when the scaled content fits the window's height, with half
        // a pixel of slack for rounding; in the "lower than 75 %" case the 422-high content is
        // taller than the 300-high window.
        if (c.shown * (float) editor.content.getHeight() <= (float) editor.getHeight() + 0.5f)
        {
            EXPECT_TRUE (editor.getLocalBounds().toFloat().expanded (0.5f).contains (shownArea)) << shownArea.toString();
        }

        const auto [row, ticked] = shownSize (editor);
        EXPECT_EQ (row, c.menuRow);
        EXPECT_EQ (ticked, c.tickedStep);

        // The drawer keeps the size shown; a window of the asked size is filled again.
        editor.toggleAdvanced();
        // Toggling the drawer asks the host again at the shown scale. That window has the asked
        // shape, so the transform becomes a plain scale with no offset.
        EXPECT_FLOAT_EQ (rig.processor->uiSize, c.shown);
        EXPECT_EQ (editor.getWidth(), juce::roundToInt (1200.0f * c.shown));
        EXPECT_EQ (editor.content.getTransform(), juce::AffineTransform::scale (c.shown));
    }
}

// What the user sees in a window kept 1200 wide at 75 %: the whole content as a window of
// 900 x 422 shows it, with the editor's background on either side.
TEST (EditorWindow, AWiderWindowShowsTheSamePictureWithTheBackgroundBeside)
{
    // At 75 % with the drawer open the window is 900 × 422, the reference picture for the
    // 1200-wide one.
    EditorRig rig (0.75f, true);
    auto& editor = *rig.editor;
    ASSERT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 900, 422));

    // The framework's resize corner sits at the window's corner, over the content or beside it.
    if (editor.resizableCorner != nullptr)
        editor.resizableCorner->setVisible (false);

    // Snapshot taken with the resize corner hidden, since the corner sits at a different place in
    // each window and would show as a difference.
    const auto asked = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    editor.setBounds (0, 0, 1200, 422);
    if (editor.resizableCorner != nullptr)
        editor.resizableCorner->setVisible (false);
    const auto wide = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    // The same picture, but for a few edge pixels of the top bar's text and marks, whose
    // positions on the pixel grid round differently when moved.
    int differing = 0, worst = 0;
    for (int y = 0; y < asked.getHeight(); ++y)
        for (int x = 0; x < asked.getWidth(); ++x)
        {
            // The wide window's pixel is read 150 to the right because the content is centred:
            // (1200 − 900)/2 = 150.
            const auto a = asked.getPixelAt (x, y), b = wide.getPixelAt (x + 150, y);
            // d is the largest difference over the red, green and blue channels; alpha is not
            // compared.
            const auto d = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                       std::abs (a.getBlue() - b.getBlue()));
            differing += d > 0 ? 1 : 0;
            worst = juce::jmax (worst, d);
        }
    EXPECT_LT (differing, 200);
    EXPECT_LT (worst, 48);

    // Both 150-pixel margins are sampled on a 7-pixel grid, and each sample must be the editor's
    // background colour.
    for (const auto& margin : { juce::Rectangle<int> (0, 0, 150, 422), juce::Rectangle<int> (1050, 0, 150, 422) })
        for (int y = 0; y < margin.getHeight(); y += 7)
            for (int x = margin.getX(); x < margin.getRight(); x += 7)
                ASSERT_EQ (wide.getPixelAt (x, y).getARGB(), 0xff141516u) << x << ", " << y;
}

TEST (EditorWindow, SizeMenuTextsTicksAndFits)
{
    EditorRig rig (1.25f);
    // Set after the rig is built, so the override affects only the menu. On 1600 × 900 the 150 %
    // step needs 1800 wide, so 150 % and 200 % are disabled.
    BraxEditor::setDisplayAreaForTesting (juce::Rectangle<int> (0, 0, 1600, 900));
    auto menu = rig.editor->sizeMenu();

    juce::StringArray texts;
    std::vector<bool> ticked, enabled;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        ticked.push_back (it.getItem().isTicked);
        enabled.push_back (it.getItem().isEnabled);
    }

    EXPECT_EQ (texts.joinIntoString ("|"), "75 %|100 %|125 %|150 %|200 %");
    // Only the current step, 125 %, is ticked.
    EXPECT_EQ (ticked, (std::vector<bool> { false, false, true, false, false }));
    EXPECT_EQ (enabled, (std::vector<bool> { true, true, true, false, false }));
}

//==============================================================================
TEST (EditorTick, ClipHoldsOneSecondAndRestarts)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    auto& clip = dynamic_cast<brax::ui::CropControl&> (rig.control ("clip"));

    // clipLatch is set the way the processor raises it. The first tick consumes it, starts a
    // one-second hold minus that tick, and lights the clip control.
    rig.processor->clipLatch.store (true);
    editor.tickAnimation (0.016);
    EXPECT_NEAR (editor.clipHold, 1.0 - 0.016, 1e-9);
    EXPECT_FALSE (rig.processor->clipLatch.load());
    EXPECT_EQ (clip.lastState, 1);

    // 50 ticks of 0.01 s take the hold from 0.984 down to 0.484.
    for (int i = 0; i < 50; ++i)
        editor.tickAnimation (0.01); // 0.5 s later
    EXPECT_NEAR (editor.clipHold, 0.484, 1e-6);

    rig.processor->clipLatch.store (true); // a new clip restarts the hold
    editor.tickAnimation (0.01);
    EXPECT_NEAR (editor.clipHold, 0.99, 1e-9);

    // 98 more ticks leave about 0.01 s, so the light is still on.
    for (int i = 0; i < 98; ++i)
        editor.tickAnimation (0.01);
    EXPECT_GT (editor.clipHold, 0.0);
    EXPECT_EQ (clip.lastState, 1);
    editor.tickAnimation (0.01);
    editor.tickAnimation (0.01);
    // After two more ticks the hold stops at exactly 0 rather than going below, and the clip light
    // goes out.
    EXPECT_EQ (editor.clipHold, 0.0);
    EXPECT_EQ (clip.lastState, 0);
}

TEST (EditorTick, GainReductionRisesAtOnceAndFalls40dBPerSecond)
{
    EditorRig rig;
    auto& editor = *rig.editor;

    rig.processor->gainReductionDb.store (12.0f);
    editor.tickAnimation (0.016);
    // The reduction display jumps straight to the new peak in one tick; gr12 lights and gr15 does
    // not.
    EXPECT_FLOAT_EQ (editor.grDisplay, 12.0f);
    EXPECT_EQ (dynamic_cast<brax::ui::CropControl&> (rig.control ("gr12")).lastState, 1);
    EXPECT_EQ (dynamic_cast<brax::ui::CropControl&> (rig.control ("gr15")).lastState, 0);

    rig.processor->gainReductionDb.store (0.0f);
    editor.tickAnimation (0.1);
    // The fall is 40 dB per second: 12 − 40 × 0.1 = 8.
    EXPECT_NEAR (editor.grDisplay, 8.0f, 1e-5f);
    editor.tickAnimation (0.1);
    editor.tickAnimation (0.1);
    // 8 − 4 − 4 = 0, and the display stays there rather than going negative.
    EXPECT_NEAR (editor.grDisplay, 0.0f, 1e-5f);

    rig.processor->gainReductionDb.store (-3.0f); // never below zero
    editor.tickAnimation (0.1);
    EXPECT_EQ (editor.grDisplay, 0.0f);

    // 2.96 dB lights the first three segments, not the fourth.
    rig.processor->gainReductionDb.store (2.96f);
    editor.tickAnimation (0.016);
    for (const auto* key : { "gr1", "gr2", "gr3" })
        EXPECT_EQ (dynamic_cast<brax::ui::CropControl&> (rig.control (key)).lastState, 1) << key;
    EXPECT_EQ (dynamic_cast<brax::ui::CropControl&> (rig.control ("gr4")).lastState, 0);
}

TEST (EditorTick, PowerLightSwingsIn300msAndGlowFalls2PerSecond)
{
    EditorRig rig;
    auto& editor = *rig.editor;

    rig.automate ("bypass", 1.0f);
    editor.tickAnimation (0.1);
    // Bypass sends the power light to 0.15 over 0.3 s: the 0.85 swing moves 0.85/3 per 0.1 s tick,
    // from 1.0.
    EXPECT_NEAR (editor.powerLevel, 1.0f - 0.85f / 3.0f, 1e-5f);
    editor.tickAnimation (0.1);
    editor.tickAnimation (0.1);
    EXPECT_NEAR (editor.powerLevel, 0.15f, 1e-5f);
    editor.tickAnimation (0.1);
    // Once at 0.15 the level holds, and the "allin" control gets the same light value.
    EXPECT_FLOAT_EQ (editor.powerLevel, 0.15f);
    EXPECT_NEAR (dynamic_cast<brax::ui::CropControl&> (rig.control ("allin")).lastLight, 0.15f, 1e-5f);

    rig.automate ("bypass", 0.0f);
    editor.tickAnimation (0.15);
    // Switching back swings up at the same rate: 0.15 + 0.85 × 0.15/0.3 = 0.575, then 1.0 after
    // another 0.15 s.
    EXPECT_NEAR (editor.powerLevel, 0.575f, 1e-5f);
    editor.tickAnimation (0.15);
    EXPECT_FLOAT_EQ (editor.powerLevel, 1.0f);

    rig.processor->colourLevel.store (0.8f);
    editor.tickAnimation (0.016);
    // The glow rises to the processor's colourLevel in one tick.
    EXPECT_FLOAT_EQ (editor.glowLevel, 0.8f);
    rig.processor->colourLevel.store (0.0f);
    editor.tickAnimation (0.1);
    // It falls 2 per second: 0.8 − 2 × 0.1 = 0.6.
    EXPECT_NEAR (editor.glowLevel, 0.6f, 1e-5f);
    auto& hot = dynamic_cast<brax::ui::CropControl&> (rig.control ("col_hot"));
    // The col_hot control stays lit (state 1) while its light follows the falling glow.
    EXPECT_EQ (hot.lastState, 1);
    EXPECT_NEAR (hot.lastLight, 0.6f, 1e-5f);
}

TEST (EditorTick, AFrameAfterALongPauseCountsAsOneTenthOfASecond)
{
    EditorRig rig;
    auto& editor = *rig.editor;

    rig.processor->gainReductionDb.store (20.0f);
    editor.tickAnimation (0.016);
    rig.processor->gainReductionDb.store (0.0f);

    // lastTickMs is moved two seconds into the past, so animationFrame measures a 2 s gap from the
    // real clock.
    editor.lastTickMs = juce::Time::getMillisecondCounterHiRes() - 2000.0;
    editor.animationFrame();
    // The gap counts as 0.1 s: 20 − 40 × 0.1 = 16, not the 0 that a full 2 s fall would give.
    EXPECT_NEAR (editor.grDisplay, 16.0f, 1e-4f);
}

//==============================================================================
TEST (EditorWindow, ClosingSwitchesMonitoringOffAndTheHostHearsIt)
{
    auto processor = std::make_unique<BraxProcessor>();
    BraxEditor::setDisplayAreaForTesting (juce::Rectangle<int> (0, 0, 1920, 1040));

    // Keeps the last value the host was told for each parameter index; a parameter that was never
    // notified has no entry.
    struct Recorder : juce::AudioProcessorListener
    {
        std::map<int, float> last;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { last[index] = v; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } recorder;

    auto* listen = processor->parameters.getParameter ("sclisten");
    auto* delta = processor->parameters.getParameter ("delta");
    auto* autogain = processor->parameters.getParameter ("autogain");

    auto editor = std::make_unique<BraxEditor> (*processor);
    // Set before the listener is added, so the recorder sees only the changes made while the
    // editor is destroyed.
    listen->setValueNotifyingHost (1.0f);
    delta->setValueNotifyingHost (1.0f);
    autogain->setValueNotifyingHost (1.0f);

    processor->addListener (&recorder);
    // Destroying the editor is what switches sclisten and delta off.
    editor.reset();
    processor->removeListener (&recorder);
    BraxEditor::setDisplayAreaForTesting (std::nullopt);

    EXPECT_EQ (listen->getValue(), 0.0f);
    EXPECT_EQ (delta->getValue(), 0.0f);
    EXPECT_EQ (autogain->getValue(), 1.0f);
    ASSERT_EQ (recorder.last.count (listen->getParameterIndex()), 1u);
    ASSERT_EQ (recorder.last.count (delta->getParameterIndex()), 1u);
    EXPECT_EQ (recorder.last[listen->getParameterIndex()], 0.0f);
    EXPECT_EQ (recorder.last[delta->getParameterIndex()], 0.0f);
    // autogain is left as it was and produces no host notification.
    EXPECT_EQ (recorder.last.count (autogain->getParameterIndex()), 0u);
}

TEST (EditorWindow, ProcessorCreatesThePhotorealEditor)
{
    BraxEditor::setDisplayAreaForTesting (juce::Rectangle<int> (0, 0, 1920, 1040));
    BraxProcessor processor;
    // createEditorIfNeeded builds the editor for this processor; the unique_ptr takes it so it can
    // be deleted before the processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<BraxEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 329);
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    BraxEditor::setDisplayAreaForTesting (std::nullopt);
}

TEST (EditorWindow, ReopenedWindowKeepsScaleAndDrawer)
{
    BraxEditor::setDisplayAreaForTesting (juce::Rectangle<int> (0, 0, 2560, 1400));
    // The scale and drawer state outlive the editor in the processor, so the second editor reopens
    // at 1.5 with the drawer open: 1800 × 843. That size fits the 2560 × 1400 display, so no refit
    // happens.
    BraxProcessor processor;
    {
        BraxEditor editor (processor);
        editor.setScale (1.5f, false);
        editor.toggleAdvanced();
    }
    BraxEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 1800);
    EXPECT_EQ (editor.getHeight(), 843);
    BraxEditor::setDisplayAreaForTesting (std::nullopt);
}
} // namespace

namespace
{
TEST (EditorWindow, MenuScaleAndTopBarPlacement)
{
    EditorRig rig (1.5f);
    auto& editor = *rig.editor;
    // menuScaleFor returns the menu scale and also writes it into the global ulmo::menuScale.
    // Passing true multiplies the base 0.9 by the UI scale, 1.5 here.
    EXPECT_FLOAT_EQ (editor.menuScaleFor (false), 0.9f);
    EXPECT_FLOAT_EQ (ulmo::menuScale, 0.9f);
    EXPECT_FLOAT_EQ (editor.menuScaleFor (true), 0.9f * 1.5f);
    EXPECT_FLOAT_EQ (ulmo::menuScale, 0.9f * 1.5f);

    // The 942 x 40 bar scaled by 1.275 covers the 51-pixel strip above the panel.
    const auto covered = editor.content.getLocalArea (&editor.topBar, editor.topBar.getLocalBounds().toFloat());
    EXPECT_NEAR (covered.getWidth(), 1201.05f, 1e-3f);
    EXPECT_NEAR (covered.getHeight(), 51.0f, 1e-3f);
    // The panel starts just below the 51-pixel bar strip; 51 + 511 = 562, the open content height.
    EXPECT_EQ (editor.panel->getBounds(), juce::Rectangle<int> (0, 51, 1200, 511));
    EXPECT_EQ (ulmo::accentColour(), juce::Colour (0xffffb25a));
}
} // namespace

namespace
{
TEST (EditorTick, SerialPlateAndDrawerKeyFollowTheProcessor)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    editor.tickAnimation (0.016);
    // The serial plate shows the unit only after a tick copies it from the processor; this rig
    // starts at 412.
    EXPECT_EQ (editor.panel->lastUnit, 412);

    rig.automate ("unit", 977.0f);
    editor.tickAnimation (0.016);
    EXPECT_EQ (editor.panel->lastUnit, 977);

    auto& adv = dynamic_cast<brax::ui::CropControl&> (rig.control ("adv"));
    EXPECT_EQ (adv.lastState, 0);
    editor.toggleAdvanced();
    // The adv key's lit state follows the drawer only on the next tick, not on the toggle itself.
    editor.tickAnimation (0.016);
    EXPECT_EQ (adv.lastState, 1);
}
} // namespace

namespace
{
using brax::test::HostWindow;
using brax::testsupport::pumpUntil;

TEST (EditorWindow, OnTheScreenTheDrawerKeepsTheScaleAtEveryStep)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    // HostWindow gives the editor a native peer, so size changes go through the window system and
    // can land later than the call.
    HostWindow window (editor);
    ASSERT_NE (editor.getPeer(), nullptr);
    // Polls with pumpUntil until the editor reaches w × h, returning whether it got there.
    const auto sized = [&] (int w, int h) { return pumpUntil ([&] { return editor.getWidth() == w && editor.getHeight() == h; }); };

    for (const auto& row : sizeTable)
    {
        SCOPED_TRACE (row.scale);
        editor.setScale (row.scale, false);
        editor.toggleAdvanced();
        EXPECT_TRUE (sized (row.width, row.openHeight)) << editor.getWidth() << " x " << editor.getHeight();
        editor.toggleAdvanced();
        EXPECT_TRUE (sized (row.width, row.closedHeight)) << editor.getWidth() << " x " << editor.getHeight();
        EXPECT_FLOAT_EQ (rig.processor->uiSize, row.scale);
    }
}
} // namespace

namespace
{
TEST (EditorWindow, FirstWindowRefitsTheStoredScaleToItsDisplay)
{
    EditorRig rig (2.0f);
    auto& editor = *rig.editor;
    ASSERT_FLOAT_EQ (rig.processor->uiSize, 2.0f);
    // hierarchySeen stays false until the first parentHierarchyChanged, the point at which the
    // stored scale is fitted again.
    EXPECT_FALSE (editor.hierarchySeen);

    // The window turns up on a smaller display than the one the editor was built for.
    BraxEditor::setDisplayAreaForTesting (juce::Rectangle<int> (0, 0, 1600, 900));
    // The display was changed after the editor was built, so only the refit on the first hierarchy
    // change can bring 2.0 down.
    HostWindow window (editor);
    editor.parentHierarchyChanged();
    EXPECT_TRUE (editor.hierarchySeen);

    // 1600 × 900 fits 1.25 (1500 wide) but not 1.5 (1800 wide), so the window settles at 1500 ×
    // 411.
    EXPECT_TRUE (pumpUntil ([&] { return editor.getWidth() == 1500 && editor.getHeight() == 411; }))
        << editor.getWidth() << " x " << editor.getHeight();
    EXPECT_FLOAT_EQ (rig.processor->uiSize, 1.25f);
}
} // namespace
