#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace brax::ui
{
/** Gets window events that wait unread in Xlib's queue handled.

    The framework handles its X events when its connection to the display has data to read.
    A call that waits for the server's answer (one of the framework's own windows being
    destroyed, as when a file dialog or an alert over the editor closes, waits for the
    server) reads every event that has arrived into Xlib's queue, and nothing tells the
    event loop about them: the exposure of the editor's window then waits there, with the
    closed window's picture left on the screen, until some other event comes (the pointer
    moving over the window). When such events wait, this sends the window an empty client
    message, so the connection has something to read and the framework's event loop
    handles everything queued. Cheap when nothing waits (no request to the server).
    Returns whether events were waiting. */
bool wakeQueuedWindowEvents (juce::ComponentPeer* peer);
} // namespace brax::ui
