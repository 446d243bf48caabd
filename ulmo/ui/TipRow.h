#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace ulmo
{
/** A popup-menu row that carries a tooltip. The framework's menu items cannot have one, so
    the row is a custom item component that draws and sizes itself exactly as the look and
    feel draws a plain item, and is a tooltip client. A click selects it like a plain row. */
class TipRow : public juce::PopupMenu::CustomComponent,
               public juce::SettableTooltipClient
{
public:
    /** Keeps its own copy of the item (without any custom component of the item). */
    TipRow (const juce::PopupMenu::Item& itemToDraw, const juce::String& tooltip);
    ~TipRow() override;

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics& g) override;

    /** The menu insets custom components by its border; the row takes the whole width of
        its item back, so text, tick bar and highlight sit where a plain row has them. */
    void moved() override;
    void resized() override;
    void parentSizeChanged() override;

    /** A click pressed and released on the row chooses it, however quick it was. */
    void mouseUp (const juce::MouseEvent& e) override;

    juce::PopupMenu::Item item;

private:
    void fillRow();
    juce::Component* findParentMenuWindow() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TipRow)
};

/** Adds an item to a menu, drawn by a TipRow that shows the tooltip. */
void addTipRow (juce::PopupMenu& menu, juce::PopupMenu::Item item, const juce::String& tooltip);
} // namespace ulmo
