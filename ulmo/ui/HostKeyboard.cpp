#include "ulmo/ui/HostKeyboard.h"

#include "ulmo/ui/X11Windows.h"

#include <algorithm>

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

    // The short-lived timers below end themselves. Those still running when the framework shuts
    // down (a host unloading the module, a program's exit before they ran out) go with it.
    class RunningTimers final : private juce::DeletedAtShutdown
    {
    public:
        ~RunningTimers() override { clearSingletonInstance(); }

        static void start (juce::Timer* timer) { getInstance()->timers.add (timer); }

        // Deletes the timer: the last thing its callback does.
        static void end (juce::Timer* timer)
        {
            timer->stopTimer();
            if (auto* running = getInstanceWithoutCreating(); running != nullptr && running->timers.contains (timer))
                running->timers.removeObject (timer);
            else
                delete timer;
        }

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (RunningTimers)

    private:
        juce::OwnedArray<juce::Timer> timers;
    };

    JUCE_IMPLEMENT_SINGLETON (RunningTimers)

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
    if (auto* top = listenedTo.getComponent())
        top->removeKeyListener (this);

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

void HostKeyboard::attach()
{
    auto* top = editor.getTopLevelComponent();
    if (top == listenedTo.getComponent())
        return;

    if (auto* old = listenedTo.getComponent())
        old->removeKeyListener (this);

    listenedTo = top;
    if (top != nullptr)
        top->addKeyListener (this);
}

bool HostKeyboard::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (onUnusedKey && onUnusedKey (key))
        return true;

    // A key that no part of the editor used: the host's. It gets the keyboard as well, unless
    // a part of the editor that reads keys (a text field, the browser) has the focus.
    const auto target = hostWindow();
    if (target == 0)
        return false;

    if (! keyboard::takesKeys (juce::Component::getCurrentlyFocusedComponent()))
        x11::setFocus (target);

    if (! x11::sendKey (target, key, true))
        return false;

    // Its release follows when the framework sees the key go up here; a release that comes
    // after the host took the keyboard goes to the host by itself.
    passedOn.erase (std::remove_if (passedOn.begin(), passedOn.end(),
                                    [&] (const Passed& p) { return p.key.getKeyCode() == key.getKeyCode(); }),
                    passedOn.end());
    passedOn.push_back ({ key, target });
    return true;
}

bool HostKeyboard::keyStateChanged (bool isKeyDown, juce::Component*)
{
    if (! isKeyDown)
    {
        for (auto p = passedOn.begin(); p != passedOn.end();)
        {
            if (juce::KeyPress::isKeyCurrentlyDown (p->key.getKeyCode()))
            {
                ++p;
                continue;
            }

            x11::sendKey (p->window, p->key, false);
            p = passedOn.erase (p);
        }
    }

    return false;
}

void HostKeyboard::globalFocusChanged (juce::Component* focused)
{
    // The editor's window lost the focus: it may have gone to the host's keyboard window.
    if (focused == nullptr || (focused != &editor && ! editor.isParentOf (focused)))
        noteHostFocus();
}

// Watches a window of ours until it is hidden, taken off the screen or deleted, then gives the
// keyboard back.
struct HostKeyboard::Closing final : juce::ComponentListener
{
    Closing (juce::Component& w, juce::Component& e) : window (&w), editor (&e) { w.addComponentListener (this); }

    void componentVisibilityChanged (juce::Component& w) override
    {
        if (! w.isVisible())
            closed();
    }

    void componentParentHierarchyChanged (juce::Component& w) override
    {
        if (! w.isOnDesktop() && w.getParentComponent() == nullptr)
            closed();
    }

    void componentBeingDeleted (juce::Component&) override { closed(); }

    void closed()
    {
        if (auto* w = window.getComponent())
            w->removeComponentListener (this);

        if (auto* e = editor.getComponent())
            if (auto* keys = of (*e))
                keys->handBackLater();

        delete this;
    }

    juce::Component::SafePointer<juce::Component> window, editor;
};

void HostKeyboard::giveBackAfter (juce::Component& window)
{
    new Closing (window, editor);
}

void HostKeyboard::handBackLater()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (&editor)]
    {
        if (auto* e = safe.getComponent())
            if (auto* keys = of (*e))
                keys->startHandingBack();
    });
}

void HostKeyboard::startHandingBack()
{
    clicksAtHandBack = juce::Desktop::getInstance().getMouseButtonClickCounter();
    handBackTicks = handBackTickCount;
    if (handBack())
        startTimer (handBackInterval);
}

void HostKeyboard::timerCallback()
{
    // The host or its window manager may give the editor's window the keyboard again as the
    // window of ours that had it goes (a host that activates its window, and its window the
    // plug-in's): for a moment, give it back again. A click in the editor ends that.
    if (--handBackTicks < 0 || juce::Desktop::getInstance().getMouseButtonClickCounter() != clicksAtHandBack || ! handBack())
        stopTimer();
}

bool HostKeyboard::handBack()
{
    if (keyboard::takesKeys (juce::Component::getCurrentlyFocusedComponent()))
        return false;

    const auto ours = editorWindow();
    if (ours == 0)
        return false;

    // Only while the keyboard is the editor's to give: another program's window keeps it.
    const auto focus = x11::focusWindow();
    if (focus == 0 || x11::isWithin (ours, focus))
        x11::setFocus (hostWindow());
    else if (! x11::isWithin (x11::rootChildOf (ours), focus))
        return false;

    return true;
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

    juce::TextEditor* typingFieldIn (juce::Component& component)
    {
        if (auto* field = dynamic_cast<juce::TextEditor*> (&component); field != nullptr && ! field->isReadOnly())
            return field;

        for (auto* child : component.getChildren())
            if (auto* field = typingFieldIn (*child))
                return field;

        return nullptr;
    }

    void focusWhenShown (juce::Component& component)
    {
        struct Retry final : juce::Timer
        {
            explicit Retry (juce::Component& c) : target (&c), focusAtStart (x11::focusWindow())
            {
                ++runningFocusRequests();
                startTimer (30);
            }

            ~Retry() override { --runningFocusRequests(); }

            void timerCallback() override
            {
                auto* f = target.getComponent();
                auto* peer = f != nullptr ? f->getPeer() : nullptr;

                // The keyboard went elsewhere than where it was and than our own windows: the
                // user gave it to another program, which keeps it.
                const auto focus = x11::focusWindow();
                if (focus != 0 && focus != focusAtStart && ! isOurWindow (focus))
                    f = nullptr;

                if (f != nullptr && f->isShowing() && peer != nullptr)
                {
                    if (! f->hasKeyboardFocus (true) || ! peer->isFocused())
                        f->grabKeyboardFocus();

                    if (f->hasKeyboardFocus (true) && peer->isFocused())
                    {
                        if (auto* text = dynamic_cast<juce::TextEditor*> (f))
                            text->selectAll();

                        // The framework's answers to the focus events that follow keep it there.
                        holdFocus (*f);
                        f = nullptr;
                    }
                }

                if (f == nullptr || --ticks < 0)
                    RunningTimers::end (this);
            }

            juce::Component::SafePointer<juce::Component> target;
            const unsigned long focusAtStart;
            int ticks = 60;
        };

        // The framework's answer to the window's focus event then gives the keyboard to the
        // field at once (the first component of its window to take the keyboard, the window
        // itself taking none), also when the window manager focuses the window between tries.
        if (auto* text = dynamic_cast<juce::TextEditor*> (&component))
        {
            text->setExplicitFocusOrder (1);
            if (auto* window = text->getTopLevelComponent(); window != text)
                window->setWantsKeyboardFocus (false);
        }

        RunningTimers::start (new Retry (component));
    }

    void holdFocus (juce::Component& component)
    {
        struct Hold final : juce::Timer
        {
            explicit Hold (juce::Component& c)
                : held (&c), clicks (juce::Desktop::getInstance().getMouseButtonClickCounter())
            {
                startTimer (40);
            }

            void timerCallback() override
            {
                auto* c = held.getComponent();
                const auto focused = juce::Component::getCurrentlyFocusedComponent();

                if (c == nullptr || ! c->isShowing() || --ticks < 0
                    || juce::Desktop::getInstance().getMouseButtonClickCounter() != clicks
                    || (! c->hasKeyboardFocus (true) && takesKeys (focused)))
                {
                    RunningTimers::end (this);
                    return;
                }

                // The framework's answer to its window's focus event gave the keyboard to the
                // component that had it before: back to the one that opened for keys.
                if (! c->hasKeyboardFocus (true))
                    c->grabKeyboardFocus();

                // A window of the host that holds the editor took the input focus (or none has
                // it, after a dialog of ours closed): take it back. A window elsewhere (the user
                // went on to another window) keeps it.
                if (auto* peer = c->getPeer(); peer != nullptr && ! peer->isFocused())
                {
                    const auto focus = x11::focusWindow();
                    if (focus == 0 || x11::isWithin (x11::rootChildOf (windowOf (*c)), focus))
                        peer->grabFocus();
                    else
                        ticks = 0;
                }
            }

            juce::Component::SafePointer<juce::Component> held;
            const int clicks;
            int ticks = 15;
        };

        component.grabKeyboardFocus();
        RunningTimers::start (new Hold (component));
    }
} // namespace keyboard
} // namespace ulmo
