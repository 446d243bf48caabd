#include "ulmo/ui/TextField.h"

#include "ulmo/ui/X11Windows.h"

#include <utility>

namespace ulmo
{
namespace
{
    // How long, after gaining the focus, the field keeps the host from taking the keyboard back
    // (the host's own activation of its window after the click that started the editing).
    constexpr int settleInterval = 40;
    constexpr int settleTickCount = 15;

    // The field may already be out of the editor (its plate or list taken away): the editor
    // it took the keyboard from hands it back.
    void handBackFrom (const juce::Component* editor)
    {
        if (auto* keys = editor != nullptr ? HostKeyboard::of (*editor) : nullptr)
            keys->handBackLater();
    }
} // namespace

TextField::~TextField()
{
    // Deleted while edited (its plate or list went away): the host gets its keys back.
    if (editing)
        handBackFrom (sharingEditor.getComponent());
}

void TextField::focusGained (FocusChangeType cause)
{
    juce::TextEditor::focusGained (cause);

    editing = true;
    sharingEditor = nullptr;
    if (auto* keys = HostKeyboard::of (*this))
    {
        sharingEditor = &keys->getEditor();
        keys->noteHostFocus();
    }

    if (auto* peer = getPeer())
        peer->grabFocus(); // moves the X input focus to this window unless it has it already

    settleTicks = settleTickCount;
    startTimer (settleInterval);
}

void TextField::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);

    stopTimer();
    if (std::exchange (editing, false))
        handBackFrom (sharingEditor.getComponent());
}

void TextField::timerCallback()
{
    if (! editing || --settleTicks < 0 || ! isShowing())
    {
        stopTimer();
        return;
    }

    // The framework handed the keyboard to the component that had it before the host took
    // the focus, without telling this field: take it again.
    if (juce::Component::getCurrentlyFocusedComponent() != this)
    {
        grabKeyboardFocus();
        return;
    }

    // A window of the host that holds this editor took the input focus: take it back. A
    // window elsewhere (the user went on to another window) keeps it. The walk starts from the
    // window the field is in now.
    if (auto* peer = getPeer(); peer != nullptr && ! peer->isFocused())
    {
        const auto focus = x11::focusWindow();
        if (focus != 0 && x11::isWithin (x11::rootChildOf (keyboard::windowOf (*this)), focus))
            peer->grabFocus();
    }
}
} // namespace ulmo
