// The built VST3 module's menus in real windows on the virtual display, opened and answered
// with real clicks: every menu goes when the host closes the editor, and a quick click on a
// row of a menu in a window of its own acts.
#include <gtest/gtest.h>

#include "HostSupport.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/PanelLayout.h"
#include "tests/support/SettledPicture.h"

#include <set>
#include <utility>

using namespace brax::hosttest;

namespace
{
namespace menutest
{
    // The centre of a panel control in editor pixels at 100 %, from the built asset pack's layout.
    juce::Point<int> controlCentre (const char* key) { return panelControlCentre (juce::File (BRAX_PANEL_LAYOUT), key).roundToInt(); }

    // The top bar's menu key and the serial tag, in editor pixels at 100 %.
    const juce::Point<int> menuKey { 1167, 25 };
    const juce::Point<int> serialTag { 28, 192 };

    // Windows that show on the screen by themselves (menus, tooltips): mapped children of the
    // root that the window manager leaves alone.
    std::set<::Window> floatingWindows (const XDisplay& x)
    {
        std::set<::Window> found;
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned int n = 0;
        if (XQueryTree (x.get(), DefaultRootWindow (x.get()), &root, &parent, &kids, &n) == 0 || kids == nullptr)
            return found;
        for (unsigned int i = 0; i < n; ++i)
        {
            XWindowAttributes a {};
            if (XGetWindowAttributes (x.get(), kids[i], &a) != 0 && a.map_state == IsViewable && a.override_redirect)
                found.insert (kids[i]);
        }
        XFree (kids);
        return found;
    }

    // The floating windows that were not there before, with their screen areas.
    std::vector<juce::Rectangle<int>> newFloatingWindows (const XDisplay& x, const std::set<::Window>& before)
    {
        std::vector<juce::Rectangle<int>> found;
        for (auto w : floatingWindows (x))
            if (before.count (w) == 0)
                found.push_back (x.screenBounds (w));
        return found;
    }

    void pump (int ms) { pumpMessages (ms); }

    void movePointer (const XDisplay& x, juce::Point<int> screen, int ms)
    {
        XTestFakeMotionEvent (x.get(), -1, screen.x, screen.y, CurrentTime);
        XFlush (x.get());
        pump (ms);
    }

    // A press and release of a button at a point of the screen. With pressMs 0 the release
    // follows the press at once, as a quick tap of the mouse button gives it.
    void clickScreen (const XDisplay& x, juce::Point<int> screen, unsigned int button, int pressMs)
    {
        movePointer (x, screen, 150);
        XTestFakeButtonEvent (x.get(), button, True, CurrentTime);
        XFlush (x.get());
        if (pressMs > 0)
            pump (pressMs);
        XTestFakeButtonEvent (x.get(), button, False, CurrentTime);
        XFlush (x.get());
        pump (100);
    }

    struct Editor
    {
        explicit Editor (juce::AudioPluginInstance& instance)
        {
            if (auto* editor = instance.createEditorIfNeeded())
                window = std::make_unique<EditorWindow> (editor);
        }

        ~Editor()
        {
            close();
            window.reset();
            installOwnXErrorHandler();
        }

        void close()
        {
            if (window != nullptr)
                window->closeEditor();
            pump (50);
        }

        juce::Rectangle<int> size() const
        {
            auto* e = window != nullptr ? window->getEditor() : nullptr;
            return e != nullptr ? juce::Rectangle<int> (e->getWidth(), e->getHeight()) : juce::Rectangle<int>();
        }

        bool waitForHeight (int h) const
        {
            return pumpUntil ([&] { return size().getHeight() == h
                                           && x.screenBounds (x.deepestChild (window->nativeWindow())).getHeight() == h; });
        }

        juce::Point<int> onScreen (juce::Point<int> local) const
        {
            return x.screenBounds (x.deepestChild (window->nativeWindow())).getPosition() + local;
        }

        void click (juce::Point<int> local, unsigned int button = 1) const { clickScreen (x, onScreen (local), button, 60); }

        std::unique_ptr<EditorWindow> window;
        XDisplay x;
    };
} // namespace menutest
} // namespace

TEST (HostMenus, EveryMenuGoesWhenTheHostClosesTheEditor)
{
    using namespace menutest;
    auto instance = loadPreparedModule();
    ASSERT_NE (instance, nullptr);
    ASSERT_FALSE (controlCentre ("r4").isOrigin()) << "no ratio key in " << BRAX_PANEL_LAYOUT;

    struct Case
    {
        const char* name;
        bool drawerOpen;
        juce::Point<int> at;
        unsigned int button;
    };

    // At 100 % the main menu takes a window of its own with the drawer closed and shows inside
    // the editor with it open; the control and unit menus show inside the editor.
    for (const auto& c : { Case { "main menu in its own window", false, menuKey, 1 },
                           Case { "main menu inside the editor", true, menuKey, 1 },
                           Case { "control menu", false, controlCentre ("r4"), 3 },
                           Case { "unit menu", false, serialTag, 1 } })
    {
        SCOPED_TRACE (c.name);
        const auto closedHeight = 329, openHeight = 562;

        Editor editor (*instance);
        ASSERT_NE (editor.window, nullptr);
        ASSERT_TRUE (editor.waitForHeight (editor.size().getHeight()));

        if ((editor.size().getHeight() == openHeight) != c.drawerOpen)
        {
            editor.click (controlCentre ("adv"));
            ASSERT_TRUE (editor.waitForHeight (c.drawerOpen ? openHeight : closedHeight));
        }

        const auto before = floatingWindows (editor.x);
        const auto capture = [&] { return editor.x.capture ({ editor.onScreen ({}), editor.onScreen ({ 1200, closedHeight }) }); };
        const auto pixelsBefore = capture();
        editor.click (c.at, c.button);

        // The menu shows: in a window of its own, or over the editor's pixels.
        ASSERT_TRUE (pumpUntil ([&] {
            if (! newFloatingWindows (editor.x, before).empty())
                return true;
            const auto pixelsShown = capture();
            for (int y = 0; y < pixelsShown.getHeight(); y += 3)
                for (int x = 0; x < pixelsShown.getWidth(); x += 3)
                    if (pixelsShown.getPixelAt (x, y) != pixelsBefore.getPixelAt (x, y))
                        return true;
            return false;
        })) << "no menu opened";

        editor.close();
        EXPECT_TRUE (pumpUntil ([&] { return newFloatingWindows (editor.x, before).empty(); })) << "a window stayed on the screen";
    }
    EXPECT_EQ (xErrorCount(), 0);
}

TEST (HostMenus, AQuickClickOnARowActsInItsOwnWindowAndInsideTheEditor)
{
    using namespace menutest;
    auto instance = loadPreparedModule();
    ASSERT_NE (instance, nullptr);
    auto* input = parameterNamed (*instance, "Input");
    ASSERT_NE (input, nullptr);

    Editor editor (*instance);
    ASSERT_NE (editor.window, nullptr);
    ASSERT_TRUE (editor.waitForHeight (editor.size().getHeight()));

    // At 100 % the main menu opens in a window of its own with the drawer closed, inside the
    // editor with it open. A release that follows the press at once, and one 10 ms later.
    for (const bool drawerOpen : { false, true })
        for (const int pressMs : { 0, 10, 0, 10 })
        {
            SCOPED_TRACE (juce::String (drawerOpen ? "inside the editor" : "own window") + ", press of " + juce::String (pressMs) + " ms");
            const auto height = drawerOpen ? 562 : 329;
            if (editor.size().getHeight() != height)
            {
                editor.click (controlCentre ("adv"));
                ASSERT_TRUE (editor.waitForHeight (height));
            }

            input->setValueNotifyingHost (0.1f);
            const auto area = juce::Rectangle<int> (editor.onScreen ({}), editor.onScreen ({ 1200, height }));
            const auto settled = settledPicture ([&] { return editor.x.capture (area); }, pump);
            ASSERT_TRUE (settled.image.isValid()) << settled.why;
            const auto& pixelsBefore = settled.image;
            const auto before = floatingWindows (editor.x);
            editor.click (menuKey);

            // The menu: its window, or the pixels it changed under the menu key. It is found
            // once it shows whole: in the same place twice in a row.
            const auto findMenu = [&]
            {
                const auto shown = newFloatingWindows (editor.x, before);
                auto found = shown.empty() ? juce::Rectangle<int>() : shown.front();
                if (drawerOpen)
                {
                    const auto pixels = editor.x.capture (area);
                    // Under the menu key only: the knobs repaint as the input value moves.
                    for (int y = 44; y < pixels.getHeight(); ++y)
                        for (int x = 900; x < pixels.getWidth(); ++x)
                            if (pixels.getPixelAt (x, y) != pixelsBefore.getPixelAt (x, y))
                                found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({ x, y, 1, 1 });
                    found += area.getPosition();
                }
                return found;
            };
            juce::Rectangle<int> menu, previous;
            ASSERT_TRUE (pumpUntil ([&] { previous = std::exchange (menu, findMenu()); return menu.getHeight() > 300 && menu == previous; }))
                << "no main menu";
            ASSERT_EQ (newFloatingWindows (editor.x, before).size(), drawerOpen ? 0u : 1u);

            // "Init preset", the first row (border 9, rows 18.9 high at 100 %).
            clickScreen (editor.x, menu.getPosition() + juce::Point<int> (60, 18), 1, pressMs);
            EXPECT_TRUE (pumpUntil ([&] { return std::abs (input->getValue() - input->getDefaultValue()) < 1.0e-4f; }))
                << "the row did not act";

            // Whatever happened, no menu stays open for the next round.
            if (std::abs (input->getValue() - input->getDefaultValue()) >= 1.0e-4f)
                clickScreen (editor.x, editor.onScreen ({ 600, height - 20 }), 1, 60);
            EXPECT_TRUE (pumpUntil ([&] { return newFloatingWindows (editor.x, before).empty(); })) << "the menu stayed open";
            movePointer (editor.x, editor.onScreen ({ 600, height + 40 }), 100);
        }
}
