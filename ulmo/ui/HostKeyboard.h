#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace ulmo
{
/** The keyboard of an editor embedded in a host's window, shared with the host.

    A host keeps the X input focus in a window of its own while it has the keyboard: a GTK host
    in a small off-screen child of its top-level window, a Qt host on the top-level window
    itself. The editor's X window gets keys while it holds the input focus, or while the pointer
    is over it and the focus is on a window that holds it (a Qt host's top-level window).

    Who takes the keyboard, and when it goes back to the host:
    - the editor's window itself takes it on every click (the framework moves the input focus
      to a window that is clicked): the editor's own shortcuts (onUnusedKey) work then, and keys
      that no part of the editor uses go on to the host's window, press and release, and with
      the first of them the host gets the keyboard back,
      so its shortcuts work after any click, drag or menu in the editor, wherever the pointer
      is; keys reach the editor again after its next click. While the pointer rests over the
      editor and the focus is on a window that holds it (a Qt host's top-level window), keys
      come to the editor, which passes on those it does not use in the same way;
    - a text field of the kit (TextField: the save plate's boxes, the preset browser's search
      box, the value bubble's typing field) takes it when it gains the focus and gives it back
      when its editing ends, unless another part that reads keys has the focus then;
    - a part of the editor that opens for keys (the preset browser, an overlay) takes it as it
      opens and holds it while the host's answer to the click that opened it settles
      (keyboard::holdFocus); the editor gives it back when the overlay closes;
    - a window of ours that opens for typing or keys (the framework's file dialog, the rename
      and delete dialogs, the question before a preset is replaced, the message boxes) takes
      it as soon as the window can (keyboard::focusWhenShown); when it closes, the editor gives
      the keyboard back to the host, or to the browser that opened it.

    One per editor: it notes the host's window that holds the keyboard as the pointer comes into
    the editor and when the editor's window loses the focus, and goes with the editor. */
class HostKeyboard final : private juce::FocusChangeListener,
                           private juce::KeyListener,
                           private juce::Timer
{
public:
    explicit HostKeyboard (juce::Component& editorToShare);
    ~HostKeyboard() override;

    /** The editor's own shortcuts: called with every key that no part of the editor used before
        it goes to the host; answers true for a key it used. */
    std::function<bool (const juce::KeyPress&)> onUnusedKey;

    /** Notes the window of the host that holds the X input focus when it lies beside the
        editor's own in the same top-level window. One request to the X server in the usual
        cases (the focus on the editor's window, or where it was last time). */
    void noteHostFocus();

    /** The pointer moved over the editor: notes the host's focus again when the last note is
        a while old (the framework may not tell of the pointer coming in, when it thought it
        was over the editor already). */
    void pointerMoved();

    /** Once the current message is handled: when no part of the editor that reads keys has the
        focus, and the editor's window holds the X input focus or no window does (a window of
        ours that held it closed), gives it to the host; and again for a moment after, when the
        host hands it to the editor's window as a window of ours goes. */
    void handBackLater();

    /** Listens to the keys that reach the top-level component that holds the editor (call
        when the editor's parents change). */
    void attach();

    /** Gives the keyboard back to the host (handBackLater) once a window of ours that took it
        (a dialog) is hidden or deleted. */
    void giveBackAfter (juce::Component& window);

    /** The host's window to give the keyboard to: the one noted last while it is still beside
        the editor's; else the window the top-level window that holds the editor keeps outside
        its area for the keyboard (GTK's), else that top-level window. 0 without a window. */
    unsigned long hostWindow() const;

    /** The one whose editor is or holds the component; null when there is none. */
    static HostKeyboard* of (const juce::Component& component);

    /** The editor whose keyboard this shares. */
    juce::Component& getEditor() const noexcept { return editor; }

private:
    void globalFocusChanged (juce::Component* focused) override;
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;
    struct Closing;
    void startHandingBack();
    bool handBack(); // false when the keyboard is not the editor's to give
    unsigned long editorWindow() const;

    juce::Component& editor;
    unsigned long noted = 0;       // the host's window that held the keyboard, noted last
    unsigned long notedBeside = 0; // the editor's window it was noted beside
    juce::uint32 lastNoteMs = 0;
    juce::Component::SafePointer<juce::Component> listenedTo; // the top-level component heard
    struct Passed { juce::KeyPress key; unsigned long window; };
    std::vector<Passed> passedOn; // keys passed to the host whose release it has not had
    int handBackTicks = 0, clicksAtHandBack = 0;
    static constexpr int handBackInterval = 40, handBackTickCount = 15;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostKeyboard)
};

namespace keyboard
{
    /** Marks a component, and everything inside it, as reading keys of its own (a preset list,
        a dialog plate): the keyboard stays with the editor while it has the focus. */
    void markTakesKeys (juce::Component& component);

    /** A text editor, or a component inside one marked by markTakesKeys. */
    bool takesKeys (const juce::Component* component);

    /** The X window of a component's window peer, or 0. */
    unsigned long windowOf (const juce::Component& component);

    /** Gives a component of a window that is only being put on the screen (a dialog, or a text
        field in it, whose text is then selected) the keyboard as soon as its window can take
        it. A window the window manager has not yet shown cannot take the input focus, so the
        framework's own grab when the dialog opens can come to nothing. It stops trying once
        the keyboard has gone to a window that is neither one of this process's nor the one
        that held it at the start: the user gave it to another program. */
    void focusWhenShown (juce::Component& component);

    /** The first text field inside a component that takes typing (not read-only), or null. */
    juce::TextEditor* typingFieldIn (juce::Component& component);

    /** Keeps the keyboard with a component that just opened for keys (takes it now), while the
        host's and the framework's answers to the click that opened it settle: for a moment the
        component takes the keyboard again when the framework gives it to a part that reads no
        keys, and the editor's window takes the X input focus again from a window of the same
        top-level window. A click, a text field the user went to, or the keyboard going to
        another top-level window ends the hold. */
    void holdFocus (juce::Component& component);

    /** Tests: the focusWhenShown requests still trying. */
    int focusRequestsRunning();
} // namespace keyboard
} // namespace ulmo
