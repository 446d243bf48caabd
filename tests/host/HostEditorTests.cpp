// The built VST3 module's editor in a real window on the virtual display, as a host shows it:
// its size, the ADVANCED drawer under a real click, host resizing, closing, and what closing
// does to the monitoring switches.
#include <gtest/gtest.h>

#include "HostSupport.h"
#include "core/ApproximatelyEqual.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/KeyboardHost.h"
#include "tests/support/PanelLayout.h"
#include "tests/support/SettledPicture.h"

#include <X11/keysym.h>

#include <functional>

using namespace brax::hosttest;

namespace
{
    struct OpenEditor
    {
        std::unique_ptr<EditorWindow> window;
        XDisplay x;

        explicit OpenEditor (juce::AudioPluginInstance& instance)
        {
            auto* editor = instance.createEditorIfNeeded();
            if (editor != nullptr)
                window = std::make_unique<EditorWindow> (editor);
        }

        ~OpenEditor()
        {
            if (window != nullptr)
                window->closeEditor();
            pumpMessages (50);
            window.reset();
            installOwnXErrorHandler();
        }

        juce::Rectangle<int> editorSize() const
        {
            auto* e = window->getEditor();
            return { e->getWidth(), e->getHeight() };
        }

        // The plug-in's own window inside the host's, on screen.
        juce::Rectangle<int> pluginWindowBounds() const
        {
            return x.screenBounds (x.deepestChild (window->nativeWindow()));
        }

        bool waitForSize (int w, int h) const
        {
            return pumpUntil ([&] { return editorSize() == juce::Rectangle<int> (w, h) && pluginWindowBounds().getWidth() == w
                                           && pluginWindowBounds().getHeight() == h; });
        }

        // A real click on the ADVANCED key at the editor's current scale.
        void clickAdvanced() const
        {
            const auto scale = (float) editorSize().getWidth() / 1200.0f;
            const auto centre = panelControlCentre (juce::File (BRAX_PANEL_LAYOUT), "adv") * scale;
            x.click (x.deepestChild (window->nativeWindow()), centre.roundToInt(), [] (int ms) { pumpMessages (ms); });
        }
    };

    juce::String size (juce::Rectangle<int> r) { return juce::String (r.getWidth()) + " x " + juce::String (r.getHeight()); }
}

TEST (HostEditor, OpensInAWindowTogglesTheDrawerResizesAndCloses)
{
    auto instance = loadPreparedModule();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    ASSERT_FALSE (panelControlCentre (juce::File (BRAX_PANEL_LAYOUT), "adv").isOrigin()) << "no ADVANCED key in " << BRAX_PANEL_LAYOUT;

    {
        OpenEditor open (*instance);
        ASSERT_NE (open.window, nullptr);
        EXPECT_NE (open.x.get(), nullptr);

        // First open: 100 %, drawer closed.
        EXPECT_TRUE (open.waitForSize (1200, 329)) << size (open.editorSize()) << ", plug-in window " << size (open.pluginWindowBounds());

        open.clickAdvanced();
        EXPECT_TRUE (open.waitForSize (1200, 562)) << size (open.editorSize());
        open.clickAdvanced();
        EXPECT_TRUE (open.waitForSize (1200, 329)) << size (open.editorSize());

        // The host resizes the window; the plug-in keeps its shape, and the drawer keeps the scale.
        open.window->getEditor()->setSize (1500, 411);
        EXPECT_TRUE (open.waitForSize (1500, 411)) << size (open.editorSize());
        open.clickAdvanced();
        EXPECT_TRUE (open.waitForSize (1500, 702)) << size (open.editorSize());
        open.clickAdvanced();
        EXPECT_TRUE (open.waitForSize (1500, 411)) << size (open.editorSize());

        // The smallest size is reachable from the host exactly.
        open.window->getEditor()->setSize (900, 247);
        EXPECT_TRUE (open.waitForSize (900, 247)) << size (open.editorSize());
        open.clickAdvanced();
        EXPECT_TRUE (open.waitForSize (900, 422)) << size (open.editorSize());
        open.clickAdvanced();
        EXPECT_TRUE (open.waitForSize (900, 247)) << size (open.editorSize());

        open.window->getEditor()->setSize (1800, 600); // off the shape: the plug-in corrects it
        EXPECT_TRUE (open.waitForSize (1800, 494)) << size (open.editorSize());

        open.clickAdvanced(); // leave the drawer open for the next window
        EXPECT_TRUE (open.waitForSize (1800, 843)) << size (open.editorSize());
    }
    EXPECT_EQ (instance->getActiveEditor(), nullptr);

    // A new window comes back at the last size with the drawer open.
    {
        OpenEditor open (*instance);
        ASSERT_NE (open.window, nullptr);
        EXPECT_TRUE (open.waitForSize (1800, 843)) << size (open.editorSize());
    }
    EXPECT_EQ (xErrorCount(), 0);
}

TEST (HostEditor, ClosingTheWindowSwitchesMonitoringOffAndTheHostHearsIt)
{
    auto instance = loadPreparedModule();
    ASSERT_NE (instance, nullptr);
    auto* listen = parameterNamed (*instance, "SC Listen");
    auto* delta = parameterNamed (*instance, "Delta");
    ASSERT_NE (listen, nullptr);
    ASSERT_NE (delta, nullptr);

    {
        OpenEditor open (*instance);
        ASSERT_NE (open.window, nullptr);
        EXPECT_TRUE (open.waitForSize (1200, 329)) << size (open.editorSize());
        listen->setValueNotifyingHost (1.0f);
        delta->setValueNotifyingHost (1.0f);
        pumpMessages (100);
        EXPECT_GT (listen->getValue(), 0.5f);
        EXPECT_GT (delta->getValue(), 0.5f);
    }
    EXPECT_TRUE (pumpUntil ([&] { return listen->getValue() < 0.5f && delta->getValue() < 0.5f; }))
        << "SC listen " << listen->getValue() << ", Delta " << delta->getValue();
}

namespace
{
    // Pixels that differ between two captures of the same size (all of them when the sizes differ).
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return a.getWidth() * a.getHeight() + 1;
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    ++n;
        return n;
    }
}

TEST (HostEditor, TopBarShowsHostProgramsAndArrowStepsMoveTheHostsProgram)
{
    auto instance = loadPreparedModule();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getNumPrograms(), 52);

    OpenEditor open (*instance);
    ASSERT_NE (open.window, nullptr);
    ASSERT_TRUE (open.waitForSize (1200, 329)) << size (open.editorSize());

    // The top bar is laid out 40 high and drawn 1.275 times larger: its preset name field
    // (141.9, 6.5, 276 x 26) and its arrow keys, at 100 %.
    const auto bar = [] (float x, float y) { return juce::Point<float> (x, y) * 1.275f; };
    const auto nameField = juce::Rectangle<float> (141.9f, 6.5f, 276.0f, 26.0f) * 1.275f;
    const auto captureName = [&] {
        return open.x.capture (nameField.toNearestInt() + open.pluginWindowBounds().getPosition());
    };
    const auto clickAt = [&] (juce::Point<float> p) {
        open.x.click (open.x.deepestChild (open.window->nativeWindow()), p.roundToInt(), [] (int ms) { pumpMessages (ms); });
    };

    // Pictures are taken once the window's painting has settled.
    const auto settledName = [&] { return settledPicture (captureName, [] (int ms) { pumpMessages (ms); }); };

    const auto defaultShot = settledName();
    ASSERT_TRUE (defaultShot.image.isValid()) << defaultShot.why;
    const auto defaultName = defaultShot.image;

    // The host switches the program: the bar follows.
    instance->setCurrentProgram (9);
    EXPECT_TRUE (pumpUntil ([&] { return differingPixels (captureName(), defaultName) > 50; }))
        << "the name field still shows Default";
    const auto program9Shot = settledName();
    ASSERT_TRUE (program9Shot.image.isValid()) << program9Shot.why;
    const auto program9 = program9Shot.image;

    // The next arrow loads the next factory preset, and the host's program moves with it.
    clickAt (bar (435.0f, 19.5f));
    EXPECT_TRUE (pumpUntil ([&] { return instance->getCurrentProgram() == 10; })) << instance->getCurrentProgram();
    EXPECT_TRUE (pumpUntil ([&] { return differingPixels (captureName(), program9) > 50; }));

    // Back with the previous arrow: program 9 again, shown as before (a handful of pixels
    // may differ where the field's edge meets the key under the pointer).
    clickAt (bar (125.0f, 19.5f));
    EXPECT_TRUE (pumpUntil ([&] { return instance->getCurrentProgram() == 9; })) << instance->getCurrentProgram();
    EXPECT_TRUE (pumpUntil ([&] { return differingPixels (captureName(), program9) < 20; }))
        << differingPixels (captureName(), program9) << " pixels differ";

    // The default key: program 0 for the host, and Default shown again.
    clickAt (bar (464.0f, 19.5f));
    EXPECT_TRUE (pumpUntil ([&] { return instance->getCurrentProgram() == 0; })) << instance->getCurrentProgram();
    EXPECT_TRUE (pumpUntil ([&] { return differingPixels (captureName(), defaultName) < 20; }))
        << differingPixels (captureName(), defaultName) << " pixels differ";
    EXPECT_EQ (xErrorCount(), 0);
}

namespace
{
    struct SizeStep
    {
        float scale;
        int width, closedHeight, openHeight;
    };

    // Window sizes of the size steps (each product rounded, halves to even).
    constexpr SizeStep sizeTable[] = {
        { 0.75f, 900, 247, 422 }, { 1.0f, 1200, 329, 562 }, { 1.25f, 1500, 411, 702 },
        { 1.5f, 1800, 494, 843 }, { 2.0f, 2400, 658, 1124 },
    };

    // Whether the editor opens at a stored step on this screen (a larger one is fitted): the
    // user area less the editor's display margins (40 x 120) holds the window.
    juce::Rectangle<int> userArea()
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        return display != nullptr ? display->userArea : juce::Rectangle<int>();
    }

    bool screenHolds (const SizeStep& step, bool drawerOpen)
    {
        const auto area = userArea();
        return area.getWidth() - 40 >= step.width && area.getHeight() - 120 >= (drawerOpen ? step.openHeight : step.closedHeight);
    }
}

// A host may delete an instance right after releasing it; a latency change reported then
// reaches it as a restart request for an instance that is gone. With the editor open the
// module's messages run on the host's message thread, only while the host pumps, so what the
// last blocks found can be seen to stay unreported after the release, and to be reported
// when the same blocks are followed by no release.
TEST (HostEditor, NoRestartIsAskedForAfterReleaseResources)
{
    struct LatencyReports : juce::AudioProcessorListener
    {
        int count = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                ++count;
        }
    };

    for (const bool released : { false, true })
    {
        SCOPED_TRACE (released ? "released after the blocks" : "not released");
        auto instance = loadPreparedModule();
        ASSERT_NE (instance, nullptr);
        {
            OpenEditor open (*instance);
            ASSERT_NE (open.window, nullptr);
            ASSERT_TRUE (pumpUntil ([&] { return instance->getLatencySamples() == 5; }));
            LatencyReports reports;
            instance->addListener (&reports);

            auto* oversampling = parameterNamed (*instance, "Oversampling");
            ASSERT_NE (oversampling, nullptr);
            oversampling->setValueNotifyingHost (1.0f); // 8x
            processSilence (*instance, 40, 512);        // the engine takes the factor on the way
            ASSERT_EQ (instance->getLatencySamples(), 5) << "reported before the host pumped";

            if (released)
            {
                instance->releaseResources();
                // The module hands the change over on a 33 ms timer: nothing may come in many
                // of its periods.
                pumpMessages (300);
                EXPECT_EQ (reports.count, 0);
                EXPECT_EQ (instance->getLatencySamples(), 5);

                // Prepared again, the module reports the delay it now has.
                instance->prepareToPlay (48000.0, 512);
            }
            else
            {
                EXPECT_TRUE (pumpUntil ([&] { return reports.count > 0; })) << "the new delay was never reported";
            }
            EXPECT_TRUE (pumpUntil ([&] { return instance->getLatencySamples() == 76; })) << instance->getLatencySamples();
            instance->removeListener (&reports);
            instance->releaseResources();
        }
        instance.reset();
        pumpMessages (100);
    }
}

// The framework's VST3 hosting asks the plug-in's size check before it sizes the window (when
// it shows the window and when the host resizes it); the check must answer the steps' sizes.
TEST (HostEditor, EverySizeStepComesOutExactlyAndTheStateKeepsTheStep)
{
    auto instance = loadPreparedModule();
    ASSERT_NE (instance, nullptr);

    for (const bool drawerOpen : { false, true })
    {
        // A window opened from a state that holds the step.
        for (const auto& step : sizeTable)
        {
            SCOPED_TRACE (juce::String (step.scale) + (drawerOpen ? ", drawer open" : ", drawer closed"));
            if (! screenHolds (step, drawerOpen))
            {
                // Every step must be shown: the window tests run on a screen that holds them all.
                ADD_FAILURE() << "the screen's user area " << size (userArea()) << " cannot show this step; run the "
                              << "window tests on a larger screen (scripts/test.sh uses 3840 x 2160)";
                continue;
            }
            storeWindowState (*instance, step.scale, drawerOpen);
            OpenEditor open (*instance);
            ASSERT_NE (open.window, nullptr);
            const auto height = drawerOpen ? step.openHeight : step.closedHeight;
            EXPECT_TRUE (open.waitForSize (step.width, height)) << size (open.editorSize()) << ", plug-in window " << size (open.pluginWindowBounds());
            EXPECT_TRUE (pumpUntil ([&] { return storedUiSize (*instance) == (double) step.scale; })) << storedUiSize (*instance);
        }

        // The host sizes an open window to each step.
        storeWindowState (*instance, 1.0f, drawerOpen);
        OpenEditor open (*instance);
        ASSERT_NE (open.window, nullptr);
        for (const auto& step : sizeTable)
        {
            SCOPED_TRACE (juce::String (step.scale) + (drawerOpen ? ", drawer open" : ", drawer closed"));
            const auto height = drawerOpen ? step.openHeight : step.closedHeight;
            open.window->getEditor()->setSize (step.width, height);
            EXPECT_TRUE (open.waitForSize (step.width, height)) << size (open.editorSize()) << ", plug-in window " << size (open.pluginWindowBounds());
            EXPECT_EQ (storedUiSize (*instance), (double) step.scale);
        }
    }
    EXPECT_EQ (xErrorCount(), 0);
}

// The resize corner at the bottom right, dragged by hand: the window keeps the editor's shape
// and the state follows the width.
TEST (HostEditor, ACornerDragKeepsTheShape)
{
    auto instance = loadPreparedModule();
    ASSERT_NE (instance, nullptr);

    for (const bool drawerOpen : { false, true })
    {
        SCOPED_TRACE (drawerOpen ? "drawer open" : "drawer closed");
        storeWindowState (*instance, 1.0f, drawerOpen);
        OpenEditor open (*instance);
        ASSERT_NE (open.window, nullptr);
        const auto layoutHeight = drawerOpen ? 562 : 329;
        ASSERT_TRUE (open.waitForSize (1200, layoutHeight)) << size (open.editorSize());

        // The corner is grabbed once the window shows its panel: a press that comes while the
        // window is still being mapped and drawn (a loaded machine) finds no corner under it.
        const auto pump = [] (int ms) { pumpMessages (ms); };
        const auto shown = settledPicture ([&] { return open.x.capture (open.pluginWindowBounds()); }, pump);
        ASSERT_TRUE (shown.image.isValid()) << shown.why;
        open.x.drag (open.x.deepestChild (open.window->nativeWindow()), { 1194, layoutHeight - 6 }, { 237, 40 }, pump);

        // Wider than before, at the shape of its width in the host's window and in the state.
        const auto shapeHeight = [&] (int w) { return juce::roundToInt ((float) layoutHeight * ((float) w / 1200.0f)); };
        const auto shaped = [&]
        {
            const auto w = open.editorSize().getWidth();
            return w > 1300 && open.editorSize().getHeight() == shapeHeight (w) && open.pluginWindowBounds().getWidth() == w
                && open.pluginWindowBounds().getHeight() == shapeHeight (w)
                && brax::approximatelyEqual ((float) storedUiSize (*instance), (float) w / 1200.0f);
        };
        EXPECT_TRUE (pumpUntil (shaped)) << size (open.editorSize()) << ", plug-in window " << size (open.pluginWindowBounds())
                                         << ", stored size " << storedUiSize (*instance);
    }
    EXPECT_EQ (xErrorCount(), 0);
}

namespace
{
    // The screen holds a window of this size with the editor's display margins (40 x 120).
    bool screenHoldsWindow (int width, int height)
    {
        const auto area = userArea();
        return area.getWidth() - 40 >= width && area.getHeight() - 120 >= height;
    }
}

// A host that shows plug-ins 1.5 times larger gives the view a content scale of 1.5 (the
// framework's hosting does when it is asked to scale its plug-in window); the plug-in's VST3
// layer then scales the editor as a whole. Every size step keeps its scale exactly, opened
// from a saved state and sized by the host, and the plug-in's window fills the host's.
//
// The host's window may come out a pixel short of the step's size times 1.5: the layer's size
// check derives one side from the other through the fixed aspect ratio and rounds it up to
// whole pixels after the content scale, and at 1.5 no one ratio gives back every step exactly
// (with the drawer closed, 125 % as 2250 x 616 wants a ratio above 3.6510 and 150 % as
// 2700 x 741 one below 3.6487).
TEST (HostEditor, AtContentScaleOneAndAHalfEveryStepKeepsItsScale)
{
    auto instance = loadPreparedModule();
    ASSERT_NE (instance, nullptr);
    constexpr float contentScale = 1.5f;

    for (const bool drawerOpen : { false, true })
    {
        for (const auto& step : sizeTable)
        {
            SCOPED_TRACE (juce::String (step.scale) + (drawerOpen ? ", drawer open" : ", drawer closed"));
            const auto height = drawerOpen ? step.openHeight : step.closedHeight;
            const auto w = juce::roundToInt ((float) step.width * contentScale), h = juce::roundToInt ((float) height * contentScale);
            if (! screenHoldsWindow (w, h))
            {
                ADD_FAILURE() << "the screen's user area " << size (userArea()) << " cannot show " << w << " x " << h
                              << "; run the window tests on a larger screen (scripts/test.sh uses 3840 x 2160)";
                continue;
            }

            storeWindowState (*instance, step.scale, drawerOpen);
            OpenEditor open (*instance);
            ASSERT_NE (open.window, nullptr);
            // The plug-in's window fills the host's, which is within a pixel of a size.
            const auto showsNear = [&] (int wide, int high) {
                const auto host = open.editorSize(), plugin = open.pluginWindowBounds();
                return host.getWidth() == plugin.getWidth() && host.getHeight() == plugin.getHeight()
                    && std::abs (host.getWidth() - wide) <= 1 && std::abs (host.getHeight() - high) <= 1;
            };
            const auto shows = [&] { return showsNear (w, h); };

            const auto pump = [] (int ms) { pumpMessages (ms); };
            ASSERT_TRUE (open.waitForSize (step.width, height)) << size (open.editorSize());
            open.window->getEditor()->setScaleFactor (contentScale);
            EXPECT_TRUE (pumpUntil (shows)) << size (open.editorSize()) << ", plug-in window " << size (open.pluginWindowBounds());
            EXPECT_EQ (storedUiSize (*instance), (double) step.scale) << "opened";

            // The host sizes its window to the step's size at the content scale.
            open.window->getEditor()->setSize (w + 40, h + 30);
            EXPECT_TRUE (pumpUntil ([&] {
                return open.editorSize() != juce::Rectangle<int> (w + 40, h + 30) && showsNear (open.editorSize().getWidth(), open.editorSize().getHeight());
            })) << "the plug-in did not answer a size off its shape: " << size (open.editorSize()) << ", plug-in window " << size (open.pluginWindowBounds());
            open.window->getEditor()->setSize (w, h);
            EXPECT_TRUE (pumpUntil (shows)) << size (open.editorSize()) << ", plug-in window " << size (open.pluginWindowBounds());
            EXPECT_EQ (storedUiSize (*instance), (double) step.scale) << "sized by the host";

            // Back at the content scale 1 and at the step's own size before the window closes.
            // (Going back to 1 can leave the window a pixel off the editor's shape, and an
            // editor that closes in such a window resizes it as it goes; the framework's hosting
            // side answers that configure event with a call holding a plain pointer to its
            // embedding component, XEmbedComponent::Pimpl::handleX11Event in JUCE 7.0.5, which
            // then runs after the component is gone and ends the test program.)
            // The window is closed only once the plug-in's answers to each change have come and
            // it has drawn them (its picture settled).
            const auto settled = [&] { return settledPicture ([&] { return open.x.capture (open.pluginWindowBounds()); }, pump).image.isValid(); };
            open.window->getEditor()->setScaleFactor (1.0f);
            EXPECT_TRUE (pumpUntil ([&] { return showsNear (step.width, height); })) << size (open.editorSize());
            EXPECT_TRUE (settled()) << "the plug-in's picture never settled at the content scale 1";
            open.window->getEditor()->setSize (step.width, height);
            EXPECT_TRUE (open.waitForSize (step.width, height)) << size (open.editorSize());
            EXPECT_TRUE (settled()) << "the plug-in's picture never settled at " << size (open.editorSize());
        }
    }
    EXPECT_EQ (xErrorCount(), 0);
}

// The editor in a host that keeps the keyboard in a small window of its own beside the plug-in's
// (as a GTK host does) and gives the plug-in nothing but the window: every text field of the
// editor must take the typed keys, Return and Escape after a quick click, also when the editor
// had the keyboard before and the host took it back, and the host must get the keyboard back
// once the editing ends.
TEST (HostEditor, TextFieldsTakeTheKeyboardFromTheHostWhileEditedAndGiveItBack)
{
    auto instance = loadPreparedModule();
    ASSERT_NE (instance, nullptr);
    auto* attack = parameterNamed (*instance, "Attack");
    ASSERT_NE (attack, nullptr);

    OpenEditor open (*instance);
    ASSERT_NE (open.window, nullptr);
    ASSERT_TRUE (open.waitForSize (1200, 329)) << size (open.editorSize());

    auto* d = open.x.get();
    const auto pump = [] (int ms) { pumpMessages (ms); };
    const auto plugin = open.x.deepestChild (open.window->nativeWindow());
    const auto shown = settledPicture ([&] { return open.x.capture (open.pluginWindowBounds()); }, pump);
    ASSERT_TRUE (shown.image.isValid()) << shown.why;
    brax::testsupport::KeyboardHost host (open.window->nativeWindow(), [] (int ms) { pumpMessages (ms); });
    ASSERT_NE (host.get(), nullptr);
    const auto clickAt = [&] (int x, int y) { host.quickClick (plugin, x, y); };
    const auto type = [&] (const std::vector<KeySym>& keys) { host.type (keys); };
    const auto keysOf = brax::testsupport::KeyboardHost::keysOf;
    const auto hostHasTheKeyboard = [&] { return host.holdsTheKeyboard(); };

    // Editor pixels at 100 %: the top bar's SAVE AS key and preset name, the save plate's name
    // field (drawn 4/3 larger), the browser's search box and list, the ATTACK knob.
    const juce::Point<int> saveAs { 707, 25 }, presetName { 352, 25 }, search { 492, 33 }, attackKnob { 742, 164 };
    const juce::Rectangle<int> list { 310, 120, 840, 180 };

    // SAVE AS, clicked once the editor shows the pointer over it (the key's outline), as a hand
    // rests before it clicks: the editor notes the window that holds the keyboard when it sees
    // the pointer come in, and a loaded machine can give it the pointer's arrival only after
    // the host has reacted to the click. The host must still hold the keyboard then: the
    // framework's hosting gives a new window's keyboard to the plug-in's window on its own time,
    // after the window manager activated it, which may come after the host took the keyboard;
    // then the pointer goes away and comes back.
    const auto clickSaveAs = [&]
    {
        const auto key = juce::Rectangle<int> (saveAs.x - 35, saveAs.y - 15, 70, 30) + open.pluginWindowBounds().getPosition();
        const auto resting = open.x.capture (key);
        for (int approach = 1;; ++approach)
        {
            XTestFakeMotionEvent (d, -1, key.getCentreX(), key.getCentreY(), CurrentTime);
            XFlush (d);
            EXPECT_TRUE (pumpUntil ([&] { return differingPixels (open.x.capture (key), resting) > 0; })) << "the key did not show the pointer";
            if (hostHasTheKeyboard())
                break;
            if (approach == 3)
            {
                ADD_FAILURE() << "the host's window kept losing the keyboard before the pointer came in";
                break;
            }
            XTestFakeMotionEvent (d, -1, key.getCentreX(), DisplayHeight (d, DefaultScreen (d)) - 2, CurrentTime);
            XFlush (d);
            EXPECT_TRUE (pumpUntil ([&] { return differingPixels (open.x.capture (key), resting) == 0; })) << "the key kept showing the pointer";
            host.takeTheKeyboard();
        }
        clickAt (saveAs.x, saveAs.y);
    };

    // The plate's name field, twice: the second time the editor had the keyboard before.
    for (const auto* name : { "bass", "kick" })
    {
        SCOPED_TRACE (name);
        host.takeTheKeyboard();
        clickSaveAs();
        host.expectTheEditorTakesTheKeyboard (plugin);
        type (keysOf (name));
        type ({ XK_Return });
        EXPECT_TRUE (pumpUntil ([&] { return savedPresetNames().contains (name); })) << savedPresetNames().joinIntoString (", ");
        EXPECT_EQ (host.keysAtHost(), 0);
        EXPECT_TRUE (pumpUntil (hostHasTheKeyboard)) << "the host did not get the keyboard back";
    }

    // Escape closes the plate: the Return after it reaches the host and saves nothing.
    {
        SCOPED_TRACE ("escape");
        host.takeTheKeyboard();
        clickSaveAs();
        host.expectTheEditorTakesTheKeyboard (plugin);
        type (keysOf ("drums"));
        type ({ XK_Escape });
        EXPECT_EQ (host.keysAtHost(), 0);
        EXPECT_TRUE (pumpUntil (hostHasTheKeyboard)) << "the host did not get the keyboard back";
        type ({ XK_Return });
        EXPECT_TRUE (pumpUntil ([&] { return host.keysAtHost() > 0; })) << "the key did not reach the host";
        EXPECT_EQ (host.keysAtHost(), 1);
        EXPECT_FALSE (savedPresetNames().contains ("drums")) << savedPresetNames().joinIntoString (", ");
    }

    // The browser's search box filters the list; Escape closes the browser.
    {
        SCOPED_TRACE ("search");
        host.takeTheKeyboard();
        const auto area = list + open.pluginWindowBounds().getPosition();
        const auto panel = open.x.capture (area);
        clickAt (presetName.x, presetName.y);
        EXPECT_TRUE (pumpUntil ([&] { return differingPixels (open.x.capture (area), panel) > 2000; })) << "the browser did not open";
        const auto opened = settledPicture ([&] { return open.x.capture (area); }, pump);
        ASSERT_TRUE (opened.image.isValid()) << opened.why;
        clickAt (search.x, search.y);
        host.expectTheEditorTakesTheKeyboard (plugin);
        const auto before = open.x.capture (area);
        type (keysOf ("kick"));
        EXPECT_TRUE (pumpUntil ([&] { return differingPixels (open.x.capture (area), before) > 2000; })) << "the list did not change";
        type ({ XK_Escape });
        EXPECT_EQ (host.keysAtHost(), 0);
        EXPECT_TRUE (pumpUntil (hostHasTheKeyboard)) << "the host did not get the keyboard back";
    }

    // The typed-value field: Ctrl-click on a knob, a number and Return.
    {
        SCOPED_TRACE ("typed value");
        host.takeTheKeyboard();
        host.key (XK_Control_L, true);
        clickAt (attackKnob.x, attackKnob.y);
        host.key (XK_Control_L, false);
        host.expectTheEditorTakesTheKeyboard (plugin);
        host.clearKeys(); // the Control key went to the host before the click
        type (keysOf ("5"));
        type ({ XK_Return });
        EXPECT_TRUE (pumpUntil ([&] { return attack->getCurrentValueAsText().startsWith ("5"); })) << attack->getCurrentValueAsText();
        EXPECT_EQ (host.keysAtHost(), 0);
        EXPECT_TRUE (pumpUntil (hostHasTheKeyboard)) << "the host did not get the keyboard back";
    }

    EXPECT_EQ (xErrorCount(), 0);
}

namespace
{
    void pressKey (const XDisplay& x, ::Window focus, KeySym key, int times = 1)
    {
        XSetInputFocus (x.get(), focus, RevertToParent, CurrentTime);
        const auto code = XKeysymToKeycode (x.get(), key);
        for (int i = 0; i < times; ++i)
        {
            XTestFakeKeyEvent (x.get(), code, True, CurrentTime);
            XTestFakeKeyEvent (x.get(), code, False, CurrentTime);
            XFlush (x.get());
            pumpMessages (80);
        }
        pumpMessages (300);
    }
}

// A window of the plug-in's own over the editor, closed from the keyboard while the pointer is
// far away: the main menu (in a window of its own at 100 %, closed with Escape) and the "Save
// preset file" dialog (saved with Return). Once it has gone the editor shows its panel again
// by itself, exactly as before, although no event of the pointer reaches the editor. (The
// framework destroys such a window waiting for the display, which takes the editor's exposure
// into Xlib's queue unread; for the dialog the window manager's own events may come later and
// hide the fault, so each case runs several rounds.)
TEST (HostEditor, APanelUnderAClosedWindowOfOursIsPaintedAgainWithoutThePointer)
{
    // The dialog saves where the editor's file dialogs start: the presets folder once an
    // earlier save made it, else the documents folder. The files it adds are counted.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    documents.createDirectory();
    const auto presetFiles = [&] { return documents.findChildFiles (juce::File::findFiles, true, "*.brax8"); };
    const auto earlierFiles = presetFiles();
    const auto addedFiles = [&]
    {
        juce::Array<juce::File> added;
        for (const auto& f : presetFiles())
            if (! earlierFiles.contains (f))
                added.add (f);
        return added;
    };

    auto instance = loadPreparedModule();
    ASSERT_NE (instance, nullptr);

    OpenEditor open (*instance);
    ASSERT_NE (open.window, nullptr);
    ASSERT_TRUE (open.waitForSize (1200, 329)) << size (open.editorSize());
    const auto& x = open.x;
    const auto plugin = x.deepestChild (open.window->nativeWindow());
    const auto pump = [] (int ms) { pumpMessages (ms); };
    const auto parkPointer = [&]
    {
        XTestFakeMotionEvent (x.get(), -1, DisplayWidth (x.get(), DefaultScreen (x.get())) - 2,
                              DisplayHeight (x.get(), DefaultScreen (x.get())) - 2, CurrentTime);
        XFlush (x.get());
        pumpMessages (100);
    };
    parkPointer();

    // The panel, under the top bar (which names a saved file) and left of the resize corner.
    const auto panel = open.pluginWindowBounds().withTrimmedTop (60).withTrimmedBottom (8).withTrimmedRight (24);
    const auto capturePanel = [&] { return x.capture (panel); };
    const auto settled = settledPicture (capturePanel, pump);
    ASSERT_TRUE (settled.image.isValid()) << settled.why;
    const auto before = settled.image;
    const auto covered = [&] { return differingPixels (capturePanel(), before) > 1000; };
    const auto menuKey = (juce::Point<float> (915.7f, 19.5f) * 1.275f).roundToInt();

    // Each case opens its window over the editor and returns the window that takes the key
    // that closes it (0 when it did not open).
    struct Case
    {
        const char* name;
        std::function<::Window()> open;
        KeySym closeKey;
    };
    const Case cases[] = {
        { "main menu", [&]
          {
              x.click (plugin, menuKey, pump);
              return plugin;
          },
          XK_Escape },
        { "file dialog", [&]
          {
              for (auto& f : addedFiles())
                  f.deleteFile();
              ::Window dialog = 0;
              for (int attempt = 0; attempt < 3 && dialog == 0; ++attempt)
              {
                  x.click (plugin, menuKey, pump);
                  if (! pumpUntil (covered))
                      continue;
                  x.click (plugin, menuKey + juce::Point<int> (30, 121), pump); // "Save preset file..."
                  pumpUntil ([&] { return (dialog = x.windowTitled ("Save preset file")) != 0; });
                  if (dialog == 0)
                      pressKey (x, plugin, XK_Escape);
              }
              const auto editorArea = open.pluginWindowBounds();
              if (dialog != 0 && ! x.screenBounds (dialog).intersects (editorArea))
                  XMoveWindow (x.get(), dialog, editorArea.getX() + 100, editorArea.getY() + 40);
              return dialog;
          },
          XK_Return },
    };

    for (const auto& c : cases)
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (juce::String (c.name) + ", round " + juce::String (round));
            const auto target = c.open();
            ASSERT_NE (target, 0u);
            parkPointer();
            ASSERT_TRUE (pumpUntil (covered)) << "nothing covers the panel";
            ASSERT_TRUE (settledPicture (capturePanel, pump).image.isValid()) << "the window over the panel never settled";

            pressKey (x, target, c.closeKey);
            EXPECT_TRUE (pumpUntil ([&] { return x.windowTitled ("Save preset file") == 0; })) << "the dialog stayed open";
            EXPECT_TRUE (pumpUntil ([&] { return differingPixels (capturePanel(), before) == 0; }))
                << differingPixels (capturePanel(), before) << " pixels differ from the panel before";
        }

    EXPECT_EQ (addedFiles().size(), 1) << "the dialog saved no file";
}
