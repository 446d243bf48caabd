// The X-level part of the kit's text field. Compiled alone: it asks the framework's header for
// its X11 declarations, which must come before any other source of a unity group includes it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ulmo/ui/TextField.h"

namespace ulmo::keyboard::x11
{
namespace
{
    ::Display* display()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }

    ::Window parentOf (::Display* d, ::Window w)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (juce::X11Symbols::getInstance()->xQueryTree (d, w, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            juce::X11Symbols::getInstance()->xFree (children);
        return parent == root ? 0 : parent;
    }

    int errors = 0;
    int countError (::Display*, ::XErrorEvent*)
    {
        ++errors;
        return 0;
    }
} // namespace

unsigned long focusWindow()
{
    auto* d = display();
    if (d == nullptr)
        return 0;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    ::Window focus = 0;
    int revert = 0;
    juce::X11Symbols::getInstance()->xGetInputFocus (d, &focus, &revert);
    return focus == PointerRoot ? 0 : (unsigned long) focus;
}

bool isWithin (unsigned long ancestor, unsigned long window)
{
    auto* d = display();
    if (d == nullptr || ancestor == 0 || window == 0)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    for (auto w = (::Window) window; w != 0; w = parentOf (d, w))
        if (w == (::Window) ancestor)
            return true;
    return false;
}

unsigned long topLevelOf (unsigned long window)
{
    auto* d = display();
    if (d == nullptr || window == 0)
        return 0;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto w = (::Window) window;
    for (auto p = parentOf (d, w); p != 0; p = parentOf (d, w))
        w = p;
    return (unsigned long) w;
}

bool setFocus (unsigned long window)
{
    auto* d = display();
    if (d == nullptr || window == 0)
        return false;

    // The window may have gone since it was noted: its error must not reach the host's error
    // handler (some end the process).
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* x = juce::X11Symbols::getInstance();
    x->xSync (d, False);
    errors = 0;
    auto* previous = x->xSetErrorHandler (countError);
    x->xSetInputFocus (d, (::Window) window, RevertToParent, CurrentTime);
    x->xSync (d, False);
    x->xSetErrorHandler (previous);
    return errors == 0;
}
} // namespace ulmo::keyboard::x11
