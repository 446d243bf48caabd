#include "ulmo/ui/TipRow.h"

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

void addTipRow (juce::PopupMenu& menu, juce::PopupMenu::Item item, const juce::String& tooltip)
{
    auto row = std::make_unique<TipRow> (item, tooltip);
    item.customComponent = row.release();
    menu.addItem (std::move (item));
}
} // namespace ulmo
