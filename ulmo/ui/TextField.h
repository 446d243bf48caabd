#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "ulmo/ui/HostKeyboard.h"

namespace ulmo
{
/** The kit's single-line text field: a framework text editor that holds the keyboard of the
    window system while it is being edited, and hands the keyboard back to the host when the
    editing ends (HostKeyboard).

    The framework moves the X input focus to the field's window when it takes the keyboard, but
    a host (or its window manager) that activates its window after the click can take it back,
    and the framework's answer to its own window's focus event may then give the keyboard to
    the component that had it before the host took it. While the field settles after gaining
    focus it puts both right. */
class TextField : public juce::TextEditor,
                  private juce::Timer
{
public:
    using juce::TextEditor::TextEditor;
    ~TextField() override;

    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;

private:
    void timerCallback() override;

    bool editing = false;
    int settleTicks = 0;
    juce::Component::SafePointer<juce::Component> sharingEditor; // whose keyboard it took, while editing

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextField)
};
} // namespace ulmo
