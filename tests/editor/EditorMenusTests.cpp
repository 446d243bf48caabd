// The editor's menus belong to the editor: each closes when the editor closes or stops showing,
// and each is drawn in its own editor's look, whichever editors were opened or closed before.
#include "EditorTestSupport.h"

#include "core/Settings.h"
#include "editor/panel/PanelControls.h"
#include "editor/panel/SerialTag.h"
#include "ulmo/ui/Looks.h"
#include "tests/support/RealPointer.h"

#include <functional>

namespace
{
using brax::test::EditorRig;
using brax::test::HostWindow;
using brax::testsupport::pumpUntil;

// The framework's menu windows that show or still take the input: on the desktop, or modal.
std::vector<juce::Component*> liveMenuWindows()
{
    std::vector<juce::Component*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
            found.push_back (c);
    for (int i = 0; i < juce::Component::getNumCurrentlyModalComponents(); ++i)
        if (auto* c = juce::Component::getCurrentlyModalComponent (i);
            c != nullptr && c->getName() == "menu" && std::find (found.begin(), found.end(), c) == found.end())
            found.push_back (c);
    return found;
}

juce::Component* waitForMenuWindow()
{
    pumpUntil ([] { return ulmo::topMenuWindow() != nullptr; });
    return ulmo::topMenuWindow();
}

void closeAllMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([] { return liveMenuWindows().empty(); })) << "a menu stayed open";
}

// Brings a window to the front, as a click on it would: a menu closes when its program is
// not in the front.
void bringToFront (juce::Component& window)
{
    window.toFront (true);
    EXPECT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); })) << "the window did not come to the front";
}

struct MenuCase
{
    const char* name;
    bool drawerOpen;
    bool ownWindow; // where the menu shows at 100 %
    std::function<void (EditorRig&)> open;
};

const std::vector<MenuCase>& menuCases()
{
    static const std::vector<MenuCase> cases {
        { "main menu in its own window", false, true, [] (EditorRig& r) { r.editor->showMainMenu(); } },
        { "main menu inside the editor", true, false, [] (EditorRig& r) { r.editor->showMainMenu(); } },
        { "control menu", false, false, [] (EditorRig& r) {
              EXPECT_TRUE (brax::testsupport::restPointerAt (r.control ("r4").getScreenBounds().getCentre()));
              r.editor->showControlMenu (r.control ("r4"));
          } },
        { "unit menu", false, false, [] (EditorRig& r) { r.editor->panel->serialTag.showMenu(); } },
    };
    return cases;
}
} // namespace

TEST (EditorMenus, EveryMenuClosesWhenTheEditorClosesOrIsHidden)
{
    ulmo::settings::setValue (ulmo::settings::key::tooltips, true);

    for (const bool hide : { false, true })
        for (const auto& c : menuCases())
        {
            SCOPED_TRACE (juce::String (c.name) + (hide ? ", window hidden" : ", editor deleted"));
            closeAllMenus();
            EditorRig rig (1.0f, c.drawerOpen);
            auto host = std::make_unique<HostWindow> (*rig.editor);
            bringToFront (*host);

            c.open (rig);
            auto* window = waitForMenuWindow();
            ASSERT_NE (window, nullptr) << "no menu opened";
            EXPECT_EQ (window->getParentComponent() == nullptr, c.ownWindow);
            EXPECT_TRUE (rig.editor->hasOpenMenu());
            const juce::Component::SafePointer<juce::Component> shown (window);

            if (hide)
                host->setVisible (false);
            else
                rig.editor.reset();

            // At once: no menu waits for a click that would only close it, and none shows on the
            // desktop; the framework deletes the windows soon after.
            EXPECT_TRUE (liveMenuWindows().empty()) << liveMenuWindows().size() << " menu windows left";
            if (shown != nullptr && shown->getParentComponent() == nullptr)
            {
                EXPECT_FALSE (shown->isVisible());
            }

            EXPECT_TRUE (pumpUntil ([&] { return shown == nullptr; })) << "the menu window was not deleted";
            host.reset();
        }
}

TEST (EditorMenus, EachEditorsMenusAreDrawnInItsOwnLookAfterAnotherEditorClosed)
{
    ulmo::settings::setValue (ulmo::settings::key::tooltips, false);
    closeAllMenus();

    EditorRig first (1.0f, false);
    HostWindow firstHost (*first.editor);
    auto second = std::make_unique<EditorRig> (1.0f, false);
    auto secondHost = std::make_unique<HostWindow> (*second->editor);

    // Each editor's menus in its own look while both are open, and after the other one closed.
    for (const bool secondOpen : { true, false })
    {
        SCOPED_TRACE (secondOpen ? "both editors open" : "the other editor closed");
        if (! secondOpen)
        {
            secondHost.reset();
            second.reset();
        }

        for (const auto& c : menuCases())
        {
            if (c.drawerOpen)
                continue;
            SCOPED_TRACE (c.name);
            bringToFront (firstHost);
            c.open (first);
            auto* window = waitForMenuWindow();
            ASSERT_NE (window, nullptr);
            EXPECT_EQ (&window->getLookAndFeel(), &first.editor->menuLook);

            // Rows (tip rows included) draw with the same look.
            for (auto* row : window->getChildren())
                for (auto* part : row->getChildren())
                    EXPECT_EQ (&part->getLookAndFeel(), &first.editor->menuLook);
            closeAllMenus();
        }
    }

    // The process default passes to the editor still open, and goes with the last one.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &first.editor->menuLook);
}
