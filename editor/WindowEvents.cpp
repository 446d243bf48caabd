// Compiled alone: it asks the framework's header for its X11 declarations, which must come
// before any other source of a unity group includes that header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/WindowEvents.h"

namespace brax::ui
{
bool wakeQueuedWindowEvents (juce::ComponentPeer* peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr || peer == nullptr)
        return false;

    const auto window = (::Window) peer->getNativeHandle();
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;

    // Only what Xlib already holds: no reading from the connection, no round trip.
    if (window == 0 || x->xEventsQueued (display, QueuedAlready) <= 0)
        return false;

    // A client message of a type the framework ignores (XA_INTEGER, 19: any predefined
    // atom the window protocols do not use), to the window itself.
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.display = display;
    wake.xclient.window = window;
    wake.xclient.message_type = (Atom) 19;
    wake.xclient.format = 32;
    x->xSendEvent (display, window, False, NoEventMask, &wake);
    x->xFlush (display);
    return true;
}
} // namespace brax::ui
