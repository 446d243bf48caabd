#include "ulmo/ui/HostKeyboard.h"

#include "ulmo/ui/X11Windows.h"

namespace ulmo
{
namespace
{
    // The live instances, one per editor (message thread only).
    juce::Array<HostKeyboard*>& liveInstances()
    {
        static juce::Array<HostKeyboard*> instances;
        return instances;
    }

    const juce::Identifier takesKeysProperty ("ulmoTakesKeys");

    int& runningFocusRequests()
    {
        static int count = 0;
        return count;
    }

    // Whether the window lies inside a window of one of this process's window peers.
    bool isOurWindow (unsigned long window)
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                if (x11::isWithin ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), window))
                    return true;
        return false;
    }
} // namespace

//==============================================================================
HostKeyboard::HostKeyboard (juce::Component& editorToShare) : editor (editorToShare)
{
    liveInstances().add (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

HostKeyboard::~HostKeyboard()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    liveInstances().removeAllInstancesOf (this);
}

HostKeyboard* HostKeyboard::of (const juce::Component& component)
{
    for (auto* keys : liveInstances())
        if (&keys->editor == &component || keys->editor.isParentOf (&component))
            return keys;
    return nullptr;
}

unsigned long HostKeyboard::editorWindow() const
{
    return keyboard::windowOf (editor);
}

void HostKeyboard::pointerMoved()
{
    if (juce::Time::getMillisecondCounter() - lastNoteMs >= 250)
        noteHostFocus();
}

void HostKeyboard::noteHostFocus()
{
    lastNoteMs = juce::Time::getMillisecondCounter();
    const auto ours = editorWindow();
    if (ours == 0)
        return;

    const auto focus = x11::focusWindow();
    if (focus == 0 || focus == ours || (focus == noted && notedBeside == ours))
        return;

    // Only a window beside the editor's inside the same top-level window: not the editor's own,
    // not one that holds it (keys there go to the window under the pointer), not another
    // top-level window (one of our own dialogs, another program).
    if (x11::isWithin (ours, focus) || x11::isWithin (focus, ours) || ! x11::isWithin (x11::rootChildOf (ours), focus))
        return;

    noted = focus;
    notedBeside = ours;

}

unsigned long HostKeyboard::hostWindow() const
{
    const auto ours = editorWindow();
    if (ours == 0)
        return 0;

    if (noted != 0 && notedBeside == ours && x11::isWithin (x11::rootChildOf (ours), noted))
        return noted;

    const auto topLevel = x11::managedWindowOf (ours);
    if (const auto keys = x11::keyboardChildOf (topLevel))
        return keys;
    return topLevel;
}

void HostKeyboard::globalFocusChanged (juce::Component* focused)
{
    // The editor's window lost the focus: it may have gone to the host's keyboard window.
    if (focused == nullptr || (focused != &editor && ! editor.isParentOf (focused)))
        noteHostFocus();
}

void HostKeyboard::handBackLater()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (&editor)]
    {
        if (auto* e = safe.getComponent())
            if (auto* keys = of (*e))
                keys->handBack();
    });
}

void HostKeyboard::handBack()
{
    if (keyboard::takesKeys (juce::Component::getCurrentlyFocusedComponent()))
        return;

    auto* peer = editor.getPeer();
    if (peer == nullptr || ! peer->isFocused())
        return;

    x11::setFocus (hostWindow());
}

//==============================================================================
namespace keyboard
{
    void markTakesKeys (juce::Component& component)
    {
        component.getProperties().set (takesKeysProperty, true);
    }

    bool takesKeys (const juce::Component* component)
    {
        for (auto* c = component; c != nullptr; c = c->getParentComponent())
            if (dynamic_cast<const juce::TextEditor*> (c) != nullptr || c->getProperties().contains (takesKeysProperty))
                return true;
        return false;
    }

    unsigned long windowOf (const juce::Component& component)
    {
        auto* peer = component.getPeer();
        return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }

    int focusRequestsRunning()
    {
        return runningFocusRequests();
    }

    void focusWhenShown (juce::TextEditor& field)
    {
        struct Retry final : juce::Timer
        {
            explicit Retry (juce::TextEditor& f) : field (&f), focusAtStart (x11::focusWindow())
            {
                ++runningFocusRequests();
                startTimer (30);
            }

            ~Retry() override { --runningFocusRequests(); }

            void timerCallback() override
            {
                auto* f = field.getComponent();
                auto* peer = f != nullptr ? f->getPeer() : nullptr;

                // The keyboard went elsewhere than where it was and than our own windows: the
                // user gave it to another program, which keeps it.
                const auto focus = x11::focusWindow();
                if (focus != 0 && focus != focusAtStart && ! isOurWindow (focus))
                    f = nullptr;

                if (f != nullptr && f->isShowing() && peer != nullptr)
                {
                    if (! f->hasKeyboardFocus (false) || ! peer->isFocused())
                        f->grabKeyboardFocus();

                    if (f->hasKeyboardFocus (false) && peer->isFocused())
                    {
                        f->selectAll();
                        f = nullptr;
                    }
                }

                if (f == nullptr || --ticks < 0)
                {
                    stopTimer();
                    delete this;
                }
            }

            juce::Component::SafePointer<juce::TextEditor> field;
            const unsigned long focusAtStart;
            int ticks = 60;
        };

        new Retry (field);
    }
} // namespace keyboard
} // namespace ulmo
