#include "ulmo/ui/TipRow.h"

#include "ulmo/ui/Looks.h"

namespace ulmo
{
namespace
{
// The text the framework measures for a plain item: its value text widens it.
juce::String measuredText (const juce::PopupMenu::Item& item)
{
    return item.shortcutKeyDescription.isNotEmpty() ? item.text + "   " + item.shortcutKeyDescription
                                                    : item.text;
}
} // namespace

TipRow::TipRow (const juce::PopupMenu::Item& itemToDraw, const juce::String& tooltip)
    : juce::PopupMenu::CustomComponent (true),
      item (itemToDraw)
{
    setTooltip (tooltip);
    item.customComponent = nullptr; // the row is that component; holding it would keep it alive
}

TipRow::~TipRow() = default;

void TipRow::getIdealSize (int& idealWidth, int& idealHeight)
{
    getLookAndFeel().getIdealPopupMenuItemSizeWithOptions (measuredText (item), false, -1, idealWidth, idealHeight,
                                                          juce::PopupMenu::Options());
}

void TipRow::paint (juce::Graphics& g)
{
    getLookAndFeel().drawPopupMenuItemWithOptions (g, getLocalBounds(), isItemHighlighted() && item.isEnabled, item,
                                                  juce::PopupMenu::Options());
}

void TipRow::moved() { fillRow(); }
void TipRow::resized() { fillRow(); }
void TipRow::parentSizeChanged() { fillRow(); }

void TipRow::fillRow()
{
    if (auto* holder = getParentComponent(); holder != nullptr && getBounds() != holder->getLocalBounds())
        setBounds (holder->getLocalBounds());
}

juce::Component* TipRow::findParentMenuWindow() const
{
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (c->getName() == "menu")
            return c;

    return nullptr;
}

void TipRow::mouseUp (const juce::MouseEvent& e)
{
    // A click pressed and released on the row chooses it. The framework sees the release
    // only while it believes one of its windows holds the keyboard focus, and the press
    // itself moves the focus: a quick click would fall between the two and be lost.
    const auto* menu = findParentMenuWindow();
    if (menu != nullptr && isOpenMenuWindow (*menu) && item.isEnabled && item.subMenu == nullptr
        && getLocalBounds().contains (e.getPosition()) && ! e.mouseWasDraggedSinceMouseDown())
        triggerMenuItem();
}

void addTipRow (juce::PopupMenu& menu, juce::PopupMenu::Item item, const juce::String& tooltip)
{
    auto row = std::make_unique<TipRow> (item, tooltip);
    item.customComponent = row.release();
    menu.addItem (std::move (item));
}
} // namespace ulmo
