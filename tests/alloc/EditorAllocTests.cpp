#include <gtest/gtest.h>

#include "alloc/AllocationCounter.h"
#include "editor/EditorTestSupport.h"
#include "tests/support/RealPointer.h"
#include "tests/support/Waits.h"

// An open editor's frames run all the time. While nothing moves they must cost next to
// nothing, and they allocate nothing, the top bar's fourth-frame look included; nor do
// frames in which only the meters move, nor those after a parameter moved.
TEST (EditorAllocation, FramesAllocateNothing)
{
    brax::test::EditorRig rig;
    auto& editor = *rig.editor;
    auto& p = *rig.processor;

    for (int i = 0; i < 8; ++i)
        editor.tickAnimation (0.016);

    {
        brax::testing::AllocationGuard guard;
        for (int i = 0; i < 64; ++i)
            editor.tickAnimation (0.016);
        EXPECT_EQ (guard.count(), 0) << "frames with nothing moving";
    }

    {
        brax::testing::AllocationGuard guard;
        for (int i = 0; i < 64; ++i)
        {
            p.gainReductionDb.store ((float) (i % 16) * 2.0f);
            p.colourLevel.store ((float) (i % 5) / 4.0f);
            p.clipLatch.store (i % 20 == 0);
            editor.tickAnimation (0.016);
        }
        EXPECT_EQ (guard.count(), 0) << "frames with the meters moving";
    }

    // After a parameter moved every control looks again: no look-up by name, nothing built.
    long afterParameterChanges = 0;
    for (int i = 0; i < 16; ++i)
    {
        rig.automate ("ratio", (float) (i % 8));
        rig.automate ("mix", (float) (i * 5));
        brax::testing::AllocationGuard guard;
        editor.tickAnimation (0.016);
        afterParameterChanges += guard.count();
    }
    EXPECT_EQ (afterParameterChanges, 0) << "frames after parameters moved";
}

// Shown in a window on the desktop, the editor's frames come from the window's refreshes (the
// framework's refresh callbacks), which also run the processor's periodic work. Steady frames
// allocate nothing there either. The window is one the window manager leaves alone: what it
// does to a new top-level window (a matchbox maximises it, whenever it gets round to that on
// a loaded machine) comes as configure and expose events, whose reading and painting allocate.
TEST (EditorAllocation, FramesInAWindowAllocateNothing)
{
    using brax::testsupport::pumpUntil;
    brax::test::EditorRig rig;
    auto& editor = *rig.editor;
    auto& p = *rig.processor;
    brax::test::HostWindow window (editor, juce::ComponentPeer::windowIsTemporary);

    // The pointer rests off the window (a previous test may have left it anywhere): over the
    // editor the framework's tooltip window asks the control under it for its text.
    const auto away = brax::testsupport::placeOffTheWindows();
    ASSERT_TRUE (brax::testsupport::restPointerAt (away));
    ASSERT_FALSE (window.getScreenBounds().contains (away)) << "the screen is too small to rest the pointer off the editor";

    // The window shows, paints, and its refreshes take the processor's work over.
    ASSERT_TRUE (pumpUntil ([&] { return editor.drivingProcessor && ! p.isTimerRunning(); }))
        << "the window's refreshes never took the processor's work over";

    // Allocations while the message loop runs for a number of frames (counted, not timed: a
    // loaded machine draws fewer of them in a second).
    const auto allocationsInFrames = [&] (int frames)
    {
        const auto until = editor.frameCount + frames;
        brax::testing::AllocationGuard guard;
        const auto ran = pumpUntil ([&] { return editor.frameCount >= until; });
        const auto allocations = guard.count();
        EXPECT_TRUE (ran) << "the window drew fewer than " << frames << " frames";
        return allocations;
    };

    // The window settles: its first paints come with X events, whose reading allocates. The
    // frames are steady once a run of them allocated nothing; how long that takes depends on
    // the machine's load.
    ASSERT_TRUE (pumpUntil ([&] { return allocationsInFrames (20) == 0; })) << "the window never settled";

    // Nothing moves: nothing repaints, and nothing on the message thread allocates, the
    // framework's event loop and refresh callbacks included.
    EXPECT_EQ (allocationsInFrames (60), 0) << "steady frames with nothing moving";

    // Frames in which the meters move are counted above without a window and, for what the
    // controls draw, below. In a window the framework allocates for them on its own: when a
    // control asks for a repaint whose area partly overlaps one already waiting, the
    // window's list of waiting areas (RectangleList::add) builds a temporary list, and its
    // software renderer copies clip regions and builds edge tables as it paints. None of it
    // is ours to avoid, and it cannot be told apart from ours in one count.
}

namespace
{
// A graphics context that draws nothing and allocates nothing: what is painted into it
// counts the allocations of the painting code alone, none of a renderer's.
struct NoDrawingContext final : juce::LowLevelGraphicsContext
{
    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int>) override {}
    void addTransform (const juce::AffineTransform&) override {}
    float getPhysicalPixelScaleFactor() override { return 1.0f; }
    bool clipToRectangle (const juce::Rectangle<int>&) override { return true; }
    bool clipToRectangleList (const juce::RectangleList<int>&) override { return true; }
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects (const juce::Rectangle<int>&) override { return true; }
    juce::Rectangle<int> getClipBounds() const override { return { 0, 0, 4000, 4000 }; }
    bool isClipEmpty() const override { return false; }
    void saveState() override {}
    void restoreState() override {}
    void beginTransparencyLayer (float) override {}
    void endTransparencyLayer() override {}
    void setFill (const juce::FillType&) override {}
    void setOpacity (float) override {}
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>&, bool) override {}
    void fillRect (const juce::Rectangle<float>&) override {}
    void fillRectList (const juce::RectangleList<float>&) override {}
    void fillPath (const juce::Path&, const juce::AffineTransform&) override {}
    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine (const juce::Line<float>&) override {}
    void setFont (const juce::Font&) override {}
    const juce::Font& getFont() override { return font; }
    void drawGlyph (int, const juce::AffineTransform&) override {}

    juce::Font font;
};
} // namespace

// What the panel and its controls draw, when a frame repaints a control, allocates nothing of
// its own once the pictures are at hand: the pictures are looked up by names and sizes that
// are not built as text on each paint.
TEST (EditorAllocation, PanelPaintsAllocateNothingOfTheirOwn)
{
    brax::test::EditorRig rig;
    auto& panel = rig.panel();
    NoDrawingContext context;
    juce::Graphics g (context);

    const auto paintPanel = [&] {
        panel.paint (g);
        for (auto& control : panel.controls)
            control->paint (g);
    };
    paintPanel(); // the pictures are decoded and cached

    brax::testing::AllocationGuard guard;
    paintPanel();
    EXPECT_EQ (guard.count(), 0);
}
