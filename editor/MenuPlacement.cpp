// Where the editor's main and control menus open: inside the scaled content when it holds the
// menu in one column with every sub-menu beside it, else in a window of their own.
#include "editor/BraxEditor.h"

#include "core/Settings.h"
#include "ulmo/ui/Looks.h"

// The placement below repeats the framework's own arithmetic for a popup menu, read from
// juce_gui_basics/menus/juce_PopupMenu.cpp (struct MenuWindow): getParentArea (the parent
// component's screen bounds less the menu border, within the display's safe area),
// calculateWindowPos (the 24-pixel slack of the menu's size, the 32-pixel slack of the side a
// menu beside a target opens on, the "- 4" and "+ 6" insets of its x position, the side it
// tends towards) and layoutMenuItems (one column when the menu fits). A new framework version
// may place menus differently: compare those functions again before moving the version on.
static_assert (JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5,
               "The menu placement mirrors JUCE 7.0.5's MenuWindow::getParentArea, calculateWindowPos and "
               "layoutMenuItems (juce_PopupMenu.cpp): check them against this framework version, then update this check");

namespace
{
constexpr float menuScaleInContent = 0.9f;

// The framework keeps a menu this many pixels inside its area (and a sub-menu's side this far):
// MenuWindow::calculateWindowPos's "parentArea.getHeight() - 24" and "... - 32".
constexpr int menuSlack = 24;
constexpr int subMenuSlack = 32;
} // namespace

juce::Rectangle<int> BraxEditor::menuRoom (juce::Point<int> targetOnScreen)
{
    // As the framework bounds a menu parented to the content: the content on the screen less
    // the menu's border, within the display that shows the target.
    auto area = content.getScreenBounds().reduced (menuLook.getPopupMenuBorderSizeWithOptions ({}));

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (targetOnScreen))
        area = area.getIntersection (display->safeAreaInsets.subtractedFrom (display->totalArea));

    return content.getLocalArea (nullptr, area);
}

bool BraxEditor::menuFitsContent (const juce::PopupMenu& shown, juce::Rectangle<int> targetOnScreen, int minimumWidth)
{
    // The rows are measured in the look they are drawn in.
    auto menu = shown;
    ulmo::setMenuLook (menu, &menuLook);

    const juce::ScopedValueSetter<float> scale (ulmo::menuScale, menuScaleInContent);
    const auto room = menuRoom (targetOnScreen.getCentre());
    const auto size = ulmo::menuSizeInOneColumn (menu, menuLook, juce::roundToInt ((float) minimumWidth * menuScaleInContent));

    if (size.y > room.getHeight() - menuSlack || size.x > room.getWidth() - menuSlack)
        return false;

    // Where the framework puts the menu: under a target area, or beside the mouse position.
    const auto target = content.getLocalArea (nullptr, targetOnScreen).getIntersection (room);
    auto x = target.getX();

    if (targetOnScreen.isEmpty())
    {
        if (juce::jmax (room.getRight() - target.getRight(), target.getX() - room.getX()) - subMenuSlack < size.x)
            return false; // it would be squeezed into columns

        x = target.getCentreX() < room.getCentreX() ? juce::jmin (room.getRight() - size.x - 4, target.getRight())
                                                    : juce::jmax (room.getX() + 4, target.getX() - size.x);
    }

    x = juce::jmax (room.getX() + 1, juce::jmin (room.getRight() - (size.x + 6), x));
    const auto right = x + size.x;

    // Each sub-menu opens beside its row, which spans the menu's width: it must fit the height
    // and one side, and cover none of the menu.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto* sub = it.getItem().subMenu.get();
        if (sub == nullptr)
            continue;

        const auto subSize = ulmo::menuSizeInOneColumn (*sub, menuLook);
        if (subSize.y > room.getHeight() - menuSlack
            || juce::jmax (room.getRight() - right, x - room.getX()) - subMenuSlack < subSize.x)
            return false;

        const auto towardsRight = (x + right) / 2 < room.getCentreX() || right + subSize.x < room.getRight() - subMenuSlack;
        auto subX = towardsRight ? juce::jmin (room.getRight() - subSize.x - 4, right) : juce::jmax (room.getX() + 4, x - subSize.x);
        subX = juce::jmax (room.getX() + 1, juce::jmin (room.getRight() - (subSize.x + 6), subX));

        if (subX < right && subX + subSize.x > x)
            return false;
    }

    return true;
}

void BraxEditor::showEditorMenu (juce::PopupMenu menu, juce::Component* target, int minimumWidth)
{
    const auto targetOnScreen = target != nullptr ? target->getScreenBounds()
                                                  : juce::Rectangle<int>().withPosition (juce::Desktop::getMousePosition());
    auto options = juce::PopupMenu::Options().withMaximumNumColumns (1);

    if (menuFitsContent (menu, targetOnScreen, minimumWidth))
    {
        // Inside the content, which scales it with the window.
        ulmo::menuScale = menuScaleInContent;
        options = options.withParentComponent (&content).withMinimumWidth (juce::roundToInt ((float) minimumWidth * ulmo::menuScale));
        options = target != nullptr ? options.withTargetComponent (target) : options.withMousePosition();
        showMenu (std::move (menu), options);
        return;
    }

    // A window of its own (no parent component), drawn at the size it has inside the content:
    // the content's scale on the screen (the window scale, and any scale the host gives the
    // editor) times 0.9. Targeted by its screen area only, so the framework does not scale the
    // window again by the target's scale.
    ulmo::menuScale = menuScaleInContent * juce::Component::getApproximateScaleFactorForComponent (&content);
    options = options.withTargetScreenArea (targetOnScreen)
                  .withMinimumWidth (juce::roundToInt ((float) minimumWidth * ulmo::menuScale))
                  .withDeletionCheck (*this);

    // The editor's tooltip window shows only the tips of its own window; one on the desktop
    // shows the rows' tips while the menu is open.
    if (menuTooltipWindow == nullptr && ulmo::settings::getBool (ulmo::settings::key::tooltips, ulmo::settings::defaults::tooltips))
    {
        menuTooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);
        menuTooltipWindow->setLookAndFeel (&tooltipLook);
    }

    showMenu (std::move (menu), options, [safe = juce::Component::SafePointer<BraxEditor> (this)] (int)
    {
        if (safe != nullptr && safe->menuTooltipWindow != nullptr)
        {
            safe->menuTooltipWindow->setLookAndFeel (nullptr);
            safe->menuTooltipWindow.reset();
        }
    });
}

//==============================================================================
void BraxEditor::showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> done)
{
    // The menu's own look: a menu without one takes the process default, which another
    // editor may hold, or none once that editor closed.
    ulmo::setMenuLook (menu, &menuLook);

    if (done != nullptr)
        menu.showMenuAsync (options, std::move (done));
    else
        menu.showMenuAsync (options);

    menuWindows.erase (std::remove_if (menuWindows.begin(), menuWindows.end(), [] (const auto& w) { return w == nullptr; }),
                       menuWindows.end());

    if (auto* window = ulmo::topMenuWindow())
    {
        menuWindows.emplace_back (window);

        // A menu in a window of its own can leave the keyboard nowhere as it goes.
        if (window->isOnDesktop())
            hostKeyboard.giveBackAfter (*window);
    }
}

std::vector<juce::Component::SafePointer<juce::Component>> BraxEditor::ownMenuWindows() const
{
    // Besides the windows showMenu opened, a menu one of the editor's parts opened inside it.
    auto windows = menuWindows;
    auto* modal = juce::ModalComponentManager::getInstance();

    for (int i = modal->getNumModalComponents(); --i >= 0;)
        if (auto* c = modal->getModalComponent (i); c != nullptr && isParentOf (c))
            windows.emplace_back (c);

    return windows;
}

void BraxEditor::dismissMenus()
{
    const auto windows = ownMenuWindows();
    menuWindows.clear();

    for (const auto& w : windows)
        if (auto* window = w.getComponent())
            ulmo::dismissMenuWindow (*window);

    if (auto* browser = presetBrowser.getComponent())
        browser->dismissRowMenu();
}

bool BraxEditor::hasOpenMenu() const
{
    const auto windows = ownMenuWindows();
    return std::any_of (windows.begin(), windows.end(), [] (const auto& w) { return w != nullptr && ulmo::isOpenMenuWindow (*w); });
}
