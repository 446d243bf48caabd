// Where the main and control menus open, in a real window: one column, whole, and sub-menus
// beside their row, at every size and drawer state, and nothing of theirs outside their rounded
// corners. A menu the editor's content cannot hold opens in a window of its own at the size it
// has inside.
#include "EditorTestSupport.h"

#include "core/Settings.h"
#include "editor/panel/PanelControls.h"
#include "ulmo/ui/Looks.h"
#include "ulmo/ui/Palette.h"
#include "tests/support/RealPointer.h"

namespace
{
using brax::test::EditorRig;
using brax::test::HostWindow;
using brax::testsupport::pumpUntil;

// The framework's menu windows: inside the content, or on the desktop.
std::vector<juce::Component*> menuWindows (BraxEditor& editor)
{
    std::vector<juce::Component*> found;
    for (auto* child : editor.content.getChildren())
        if (child->getName() == "menu" && child->isVisible())
            found.push_back (child);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
            found.push_back (c);
    return found;
}

using Windows = std::vector<juce::Component::SafePointer<juce::Component>>;

Windows shownMenuWindows (BraxEditor& editor)
{
    Windows windows;
    for (auto* w : menuWindows (editor))
        windows.emplace_back (w);
    return windows;
}

// A menu window that was not there before (a window deleted since is not there any more, even
// when the new one took its place in memory).
juce::Component* newMenuWindow (BraxEditor& editor, const Windows& before)
{
    juce::Component* window = nullptr;
    pumpUntil ([&]
    {
        for (auto* w : menuWindows (editor))
            if (std::none_of (before.begin(), before.end(), [w] (const auto& b) { return b.getComponent() == w; }))
                window = w;
        return window != nullptr;
    });
    return window;
}

// Where the pixels of a menu window show: inside the content it is clipped by the content, and
// everything is clipped by the display that shows it.
juce::Rectangle<int> visibleArea (BraxEditor& editor, juce::Component& window)
{
    const auto& display = *juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
    auto area = display.totalArea;
    if (window.getParentComponent() == &editor.content)
        area = area.getIntersection (editor.content.getScreenBounds());
    return area;
}

// Its rows in one column, all of them inside the window, the window inside what shows.
void expectWholeInOneColumn (BraxEditor& editor, juce::Component& window)
{
    const auto rows = window.getChildren();
    ASSERT_FALSE (rows.isEmpty());
    const auto shown = visibleArea (editor, window);
    const auto screen = window.getScreenBounds();
    EXPECT_TRUE (shown.contains (screen)) << screen.toString() << " in " << shown.toString();

    int y = -1;
    for (auto* row : rows)
    {
        EXPECT_EQ (row->getX(), rows.getFirst()->getX());
        EXPECT_GT (row->getY(), y) << "a second column";
        EXPECT_TRUE (window.getLocalBounds().contains (row->getBounds())) << row->getBounds().toString();
        y = row->getY();
    }
}

// Opens every sub-menu of a menu window (as the keyboard's right arrow does) and checks it.
int expectSubMenusBeside (BraxEditor& editor, juce::Component& window)
{
    // The rows are read only while the menu is still open: a menu that closes under the test
    // takes them with it.
    int opened = 0;
    const juce::Component::SafePointer<juce::Component> shown (&window);
    const auto rows = window.getChildren();
    for (auto* row : rows)
    {
        if (shown == nullptr)
        {
            ADD_FAILURE() << "the menu closed";
            break;
        }
        auto* handler = row->getAccessibilityHandler();
        if (handler == nullptr || ! handler->getActions().contains (juce::AccessibilityActionType::showMenu))
            continue;

        SCOPED_TRACE (handler->getTitle());
        const auto before = shownMenuWindows (editor);
        handler->getActions().invoke (juce::AccessibilityActionType::showMenu);
        auto* sub = newMenuWindow (editor, before);
        if (sub == nullptr)
        {
            ADD_FAILURE() << "no sub-menu";
            continue;
        }
        ++opened;
        expectWholeInOneColumn (editor, *sub);
        if (shown != nullptr)
        {
            for (auto* parentRow : rows)
                EXPECT_FALSE (sub->getScreenBounds().intersects (parentRow->getScreenBounds()))
                    << "covers " << parentRow->getScreenBounds().toString();
        }
    }
    return opened;
}

// The pointer off every menu: a menu follows the pointer over its rows (and closes a sub-menu
// when it rests on another row).
void parkPointer()
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    EXPECT_TRUE (brax::testsupport::restPointerAt ({ area.getX() + 1, area.getBottom() - 2 }));
}

// Closes every menu and waits until they have gone, and their callbacks with them (the
// rows' tip window goes last).
void dismissMenus (BraxEditor& editor)
{
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([&] { return menuWindows (editor).empty() && editor.menuTooltipWindow == nullptr; }))
        << "a menu stayed open";
}

// The pixels of an area's four corners that lie wholly outside a rounded outline drawn on the
// area's edge with corner radius `radius` (both in the image's pixels), a pixel of smoothing
// to spare.
std::vector<juce::Point<int>> outsideCorners (juce::Rectangle<int> area, float radius)
{
    std::vector<juce::Point<int>> points;
    const auto reach = (int) std::ceil (radius);
    for (int dy = 0; dy < reach; ++dy)
        for (int dx = 0; dx < reach; ++dx)
        {
            const auto distance = juce::Point<float> ((float) dx + 0.5f, (float) dy + 0.5f).getDistanceFrom ({ radius, radius });
            if (distance <= radius + 1.5f)
                continue;
            points.emplace_back (area.getX() + dx, area.getY() + dy);
            points.emplace_back (area.getRight() - 1 - dx, area.getY() + dy);
            points.emplace_back (area.getX() + dx, area.getBottom() - 1 - dy);
            points.emplace_back (area.getRight() - 1 - dx, area.getBottom() - 1 - dy);
        }
    return points;
}

// A menu's corners outside its rounded outline: inside the content they show the editor as it
// is under the menu (the framework filled a menu there white and framed its square bounds); a
// window of its own that must be opaque shows the outline's colour there, one that may be
// see-through nothing.
void expectCleanCorners (BraxEditor& editor, HostWindow& host, juce::Component& window)
{
    // The surface's outline: 0.5 in from the window's edge, corner 6.5, one pixel wide.
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (&window);
    const auto radius = 7.0f * scale;

    if (window.getParentComponent() == &editor.content)
    {
        // (Drawn fully transparent rather than hidden: a hidden menu window stops following
        // the pointer.)
        const auto withMenu = brax::test::paintedByPeer (host);
        window.setAlpha (0.0f);
        const auto without = brax::test::paintedByPeer (host);
        window.setAlpha (1.0f);
        ASSERT_TRUE (withMenu.isValid() && without.isValid());

        const auto area = window.getScreenBounds() - host.getScreenPosition();
        int differing = 0;
        for (const auto p : outsideCorners (area, radius))
        {
            const auto a = withMenu.getPixelAt (p.x, p.y), b = without.getPixelAt (p.x, p.y);
            if (std::abs (a.getRed() - b.getRed()) > 2 || std::abs (a.getGreen() - b.getGreen()) > 2
                || std::abs (a.getBlue() - b.getBlue()) > 2)
                ++differing;
        }
        EXPECT_EQ (differing, 0) << "pixels outside the corners of the menu at " << area.toString();
        return;
    }

    const auto shown = brax::test::paintedByPeer (window);
    ASSERT_TRUE (shown.isValid());
    const auto opaque = window.isOpaque();
    int differing = 0;
    for (const auto p : outsideCorners (shown.getBounds(), radius))
    {
        const auto c = shown.getPixelAt (p.x, p.y);
        if (opaque ? c != ulmo::palette::inkWarm : c.getAlpha() != 0)
            ++differing;
    }
    EXPECT_EQ (differing, 0) << "pixels outside the corners of the menu window " << (opaque ? "(opaque)" : "");
}
} // namespace

TEST (MenuPlacement, MainAndControlMenusInOneColumnWithSubMenusBesideAtEverySize)
{
    ulmo::settings::setValue (ulmo::settings::key::tooltips, true);

    // At a host's content scale of 1.5 too: the VST3 layer then scales the whole editor
    // (the framework's AudioProcessorEditor::setScaleFactor), and the menus must still be
    // placed where the framework puts them.
    for (const auto contentScale : { 1.0f, 1.5f })
    for (const auto uiSize : { 0.75f, 1.0f, 2.0f })
        for (const bool advanced : { false, true })
        {
            SCOPED_TRACE (juce::String (uiSize) + (advanced ? ", drawer open" : ", drawer closed") + ", content scale "
                          + juce::String (contentScale));
            EditorRig rig (uiSize, advanced);
            auto& editor = *rig.editor;
            HostWindow host (editor);
            if (contentScale != 1.0f)
            {
                editor.setScaleFactor (contentScale);
                host.setSize (editor.getBoundsInParent().getWidth(), editor.getBoundsInParent().getHeight());
            }
            ASSERT_NE (editor.getPeer(), nullptr);

            // The main menu under its key (a menu closes when its program loses the focus).
            parkPointer();
            host.toFront (true);
            ASSERT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); })) << "the window did not come to the front";
            editor.showMainMenu();
            auto* main = newMenuWindow (editor, {});
            ASSERT_NE (main, nullptr);
            const auto ownWindow = main->getParentComponent() == nullptr;
            EXPECT_EQ (ownWindow, ! advanced) << "the content holds the main menu only with the drawer open";

            // Drawn at the size it has inside the content: rows of 21 x 0.9 content pixels.
            const auto rowHeight = (float) main->getChildren().getFirst()->getScreenBounds().getHeight();
            // (A row's bounds on the screen are rounded to whole pixels at each scaled level
            // they pass: one more at a content scale.)
            EXPECT_NEAR (rowHeight, 18.9f * uiSize * contentScale, contentScale == 1.0f ? 1.0f : 2.0f);
            EXPECT_EQ (editor.menuTooltipWindow != nullptr, ownWindow); // the rows' tips in a window of its own

            expectWholeInOneColumn (editor, *main);
            expectCleanCorners (editor, host, *main);
            EXPECT_EQ (expectSubMenusBeside (editor, *main), 2); // UI size and MIDI mappings
            dismissMenus (editor);
            EXPECT_EQ (editor.menuTooltipWindow, nullptr);

            // The control menu of a ratio button, at the pointer on it.
            auto& ratio = rig.control ("r4");
            ASSERT_TRUE (brax::testsupport::restPointerAt (ratio.getScreenBounds().getCentre()));
            editor.showControlMenu (ratio);
            auto* control = newMenuWindow (editor, {});
            ASSERT_NE (control, nullptr);
            expectWholeInOneColumn (editor, *control);
            expectCleanCorners (editor, host, *control);
            dismissMenus (editor);
            parkPointer();
        }
}
