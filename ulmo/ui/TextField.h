#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace ulmo
{
/** The kit's single-line text field: a framework text editor that holds the keyboard of the
    window system while it is being edited, and hands the keyboard back to the host when the
    editing ends.

    An editor embedded in a host's window gets keys only while its own X window holds the
    input focus. The framework moves that focus when a component takes the keyboard, but a
    host (or its window manager) that activates its window after the click can take it back,
    and the framework's answer to its own window's focus event may then give the keyboard to
    the component that had it before the host took it. While the field settles after gaining
    focus it puts both right; when the editing ends and nothing else that reads keys has the
    focus, the host's window gets the input focus back, so its shortcuts work again. */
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
    unsigned long window = 0; // the X window the field claimed, while editing

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextField)
};

namespace keyboard
{
    /** Marks a component, and everything inside it, as reading keys of its own (a preset list,
        a dialog plate): the keyboard stays with the editor while it has the focus. */
    void markTakesKeys (juce::Component& component);

    /** A text editor, or a component inside one marked by markTakesKeys. */
    bool takesKeys (const juce::Component* component);

    /** Remembers which window of the host holds the input focus, when it is not the X window of
        the component: the window to hand the keyboard back to. Cheap enough for every time the
        pointer enters the editor (one request to the X server). */
    void noteHostFocus (juce::Component& component);

    /** Gives a text field of a window that is only being put on the screen (a dialog's) the
        keyboard as soon as its window can take it, with its text selected. A window the window
        manager has not yet shown cannot take the input focus, so the framework's own grab when
        the dialog opens can come to nothing. */
    void focusWhenShown (juce::TextEditor& field);

    /** The X window of a component's window peer, or 0. */
    unsigned long windowOf (const juce::Component& component);

    /** Once the current message is handled: when the focused component does not take keys and
        the X window still holds the input focus, gives it to the host's window noted last. */
    void handBackLater (unsigned long window);

    /** X-level calls (no-ops without an X connection of the framework's). */
    namespace x11
    {
        unsigned long focusWindow();                                  // 0: none or pointer root
        bool isWithin (unsigned long ancestor, unsigned long window); // the window or a descendant
        unsigned long topLevelOf (unsigned long window);              // the root's child that holds it
        bool setFocus (unsigned long window);                         // false when the window is gone
    }
}
} // namespace ulmo
