#include "ulmo/ui/TextField.h"

#include <map>
#include <utility>

namespace ulmo
{
namespace keyboard
{
    namespace
    {
        const juce::Identifier takesKeysProperty ("ulmoTakesKeys");

        // The host's focus window last seen outside each X window of ours (message thread only).
        std::map<unsigned long, unsigned long>& hostFocus()
        {
            static std::map<unsigned long, unsigned long> windows;
            return windows;
        }

        juce::ComponentPeer* peerWithWindow (unsigned long window)
        {
            for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
                if (auto* peer = juce::ComponentPeer::getPeer (i))
                    if ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() == window)
                        return peer;
            return nullptr;
        }
    } // namespace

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

    void noteHostFocus (juce::Component& component)
    {
        const auto ours = windowOf (component);
        if (ours == 0)
            return;

        // One request in the usual cases (the focus on this window, or where it was last time);
        // the walk up the window tree only for a new focus window.
        const auto focus = x11::focusWindow();
        if (focus == 0 || focus == ours)
            return;

        const auto noted = hostFocus().find (ours);
        if (noted != hostFocus().end() && noted->second == focus)
            return;

        if (! x11::isWithin (ours, focus))
            hostFocus()[ours] = focus;
    }

    void focusWhenShown (juce::TextEditor& field)
    {
        struct Retry final : juce::Timer
        {
            explicit Retry (juce::TextEditor& f) : field (&f) { startTimer (30); }

            void timerCallback() override
            {
                auto* f = field.getComponent();
                auto* peer = f != nullptr ? f->getPeer() : nullptr;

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
            int ticks = 60;
        };

        new Retry (field);
    }

    void handBackLater (unsigned long window)
    {
        if (window == 0)
            return;

        juce::MessageManager::callAsync ([window]
        {
            if (takesKeys (juce::Component::getCurrentlyFocusedComponent()))
                return;

            auto* peer = peerWithWindow (window);
            const auto host = hostFocus().find (window);
            if (peer == nullptr || host == hostFocus().end() || ! peer->isFocused())
                return;

            if (! x11::setFocus (host->second))
                hostFocus().erase (host);
        });
    }
} // namespace keyboard

//==============================================================================
namespace
{
    // How long, after gaining the focus, the field keeps the host from taking the keyboard back
    // (the host's own activation of its window after the click that started the editing).
    constexpr int settleInterval = 40;
    constexpr int settleTickCount = 15;
}

TextField::~TextField()
{
    // Deleted while edited (its plate or list went away): the host gets its keys back.
    if (editing)
        keyboard::handBackLater (window);
}

void TextField::focusGained (FocusChangeType cause)
{
    juce::TextEditor::focusGained (cause);

    editing = true;
    window = keyboard::windowOf (*this);
    keyboard::noteHostFocus (*this);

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
        keyboard::handBackLater (window);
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
    // window elsewhere (the user went on to another window) keeps it.
    if (auto* peer = getPeer(); peer != nullptr && ! peer->isFocused())
    {
        const auto focus = keyboard::x11::focusWindow();
        if (focus != 0 && keyboard::x11::isWithin (keyboard::x11::topLevelOf (window), focus))
            peer->grabFocus();
    }
}
} // namespace ulmo
