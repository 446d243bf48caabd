#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

/** The kit's one door to the X window system: the framework's display connection, a trap for the
    X errors of the calls made through it, and the walks of the window tree that the keyboard
    sharing between an editor and its host needs (HostKeyboard.h). Every call is a no-op without
    an X connection of the framework's, and every call that names a window copes with a window
    that is gone (a host's window can be destroyed at any time): its error is trapped and the
    call answers as for no window. Message thread only. */
namespace ulmo::x11
{
using WindowId = unsigned long;

/** While it lives, the X errors of the framework's display connection are counted here instead of
    reaching the process's X error handler (the host's, which may end the process); errors of
    every other connection, the host's own threads' among them, still go to the handler that was
    installed before. It holds the connection's lock. Traps nest; only the outermost one installs
    and removes the handler. */
class ErrorTrap
{
public:
    ErrorTrap();
    ~ErrorTrap();

    /** Whether an error of the framework's connection arrived since the trap was set. Waits for
        the server to answer every request sent so far. */
    bool caughtErrors();

private:
    void* display = nullptr;
    int errorsBefore = 0;

    JUCE_DECLARE_NON_COPYABLE (ErrorTrap)
};

/** The window that holds the X input focus; 0 for none, the pointer root or the root window. */
WindowId focusWindow();

/** Whether the window is the ancestor or lies inside it (false when either is gone). */
bool isWithin (WindowId ancestor, WindowId window);

/** The window just below the root that holds the window (a window manager's frame, or the
    top-level window itself without one); 0 when the window is gone. */
WindowId rootChildOf (WindowId window);

/** The top-level window that the window manager manages (the one with WM_STATE) that holds the
    window, or rootChildOf when no window carries it. */
WindowId managedWindowOf (WindowId window);

/** The topmost mapped child of the window that lies wholly outside it (left of or above its
    area), where no pointer ever is: the window a GTK top-level keeps the keyboard in (the
    framework's hosting keeps one as well). 0 when it has none. */
WindowId keyboardChildOf (WindowId window);

/** Gives the window the X input focus (reverting to its parent). False when it is gone. */
bool setFocus (WindowId window);

/** Sends a key press or release to a window as the X server would deliver it from a keyboard,
    with the key's modifiers as its state (propagating to the nearest ancestor that reads keys).
    False when the key has no key code on this keyboard or the window is gone. */
bool sendKey (WindowId target, const juce::KeyPress& key, bool press);

/** Gets window events that wait unread in Xlib's queue handled.

    The framework handles its X events when its connection to the display has data to read.
    A call that waits for the server's answer (one of the framework's own windows being
    destroyed, as when a file dialog or an alert over an editor closes, waits for the
    server) reads every event that has arrived into Xlib's queue, and nothing tells the
    event loop about them: the exposure of an editor's window then waits there, with the
    closed window's picture left on the screen, until some other event comes (the pointer
    moving over the window). When such events wait, this sends the window an empty client
    message, so the connection has something to read and the framework's event loop
    handles everything queued. Cheap when nothing waits (no request to the server).
    Returns whether events were waiting. */
bool wakeQueuedEvents (WindowId window);
} // namespace ulmo::x11
