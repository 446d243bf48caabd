#pragma once
// The keyboard side of a host that embeds an editor, for window tests of the built modules: a
// small window of the host's own that holds the keyboard beside the plug-in's window (as a GTK
// host keeps the X input focus in an off-screen child of its top-level window), the keys that
// reach the host, and real clicks and key strokes (XTest) as from a mouse and a keyboard.
//
// It talks to the X server over a connection of its own, so the test's other connections (the
// host's event loop, its captures) never read the events it counts. Plain Xlib: the VST3 host
// tests (with the framework) and the CLAP tests (without it) share it. pump runs the host's
// event loop for a number of milliseconds.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace brax::testsupport
{
class KeyboardHost
{
public:
    using Pump = std::function<void (int milliseconds)>;

    // Where the host keeps the keyboard: in a window of its own beside the plug-in's, as a GTK
    // host does, or on its top-level window itself, as a Qt host does.
    enum class Keeps { ownWindow, topLevelWindow };

    // The host's keyboard window (for ownWindow: 1 x 1 at (-1, -1) inside the host's window, off
    // the screen and never under the pointer), selecting the key presses and releases that reach
    // it.
    KeyboardHost (::Window hostWindow, Pump pumpHostLoop, Keeps keeps = Keeps::ownWindow)
        : display (XOpenDisplay (nullptr)), pump (std::move (pumpHostLoop))
    {
        if (display == nullptr)
            return;
        ownWindow = keeps == Keeps::ownWindow;
        focus = ownWindow ? XCreateSimpleWindow (display, hostWindow, -1, -1, 1, 1, 0, 0, 0) : hostWindow;
        XSelectInput (display, focus, KeyPressMask | KeyReleaseMask);
        if (ownWindow)
            XMapWindow (display, focus);
        XSync (display, False);
    }

    ~KeyboardHost()
    {
        if (display == nullptr)
            return;
        if (ownWindow)
            XDestroyWindow (display, focus);
        XCloseDisplay (display);
    }

    KeyboardHost (const KeyboardHost&) = delete;
    KeyboardHost& operator= (const KeyboardHost&) = delete;

    Display* get() const { return display; }
    ::Window window() const { return focus; }

    // The host takes the X input focus into its keyboard window and forgets the keys counted.
    void takeTheKeyboard()
    {
        XSetInputFocus (display, focus, RevertToParent, CurrentTime);
        XFlush (display);
        pump (300);
        clearKeys();
    }

    // Whether the X input focus is on the window (the host's keyboard window when 0).
    bool holdsTheKeyboard (::Window w = 0) const
    {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus (display, &focused, &revert);
        return focused == (w != 0 ? w : focus);
    }

    // Runs the host's event loop until the condition holds or the time is up.
    bool waitUntil (const std::function<bool()>& condition, int milliseconds = 5000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() >= end)
                return condition();
            pump (20);
        }
        return true;
    }

    // After a click that opens a field of the editor: the plug-in's window holds the keyboard.
    void expectTheEditorTakesTheKeyboard (::Window pluginWindow) const
    {
        EXPECT_TRUE (waitUntil ([&] { return holdsTheKeyboard (pluginWindow); })) << "the editor did not take the keyboard";
        pump (200);
    }

    // Key presses that reached the host's keyboard window since the last clearKeys.
    int keysAtHost()
    {
        readKeys();
        return presses;
    }

    // Key releases that reached it since the last clearKeys.
    int releasesAtHost()
    {
        readKeys();
        return releases;
    }

    // The key symbol and modifier state of the last key press that reached it.
    std::pair<KeySym, unsigned int> lastKeyAtHost()
    {
        readKeys();
        return { lastSymbol, lastState };
    }

    void clearKeys()
    {
        readKeys();
        presses = releases = 0;
    }

    // A quick real click, press and release sent together as a quick hand or a scripting tool
    // clicks (the program sees both before it has answered the press), at a point of a window;
    // then the pointer rests off the window, so no hover state stays behind.
    void quickClick (::Window w, int x, int y) const
    {
        moveTo (w, x, y, 60);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        pump (400);
        parkPointerBelow (w, x);
    }

    // The pointer moves to a point of a window and rests there.
    void restPointerOn (::Window w, int x, int y) const
    {
        moveTo (w, x, y, 100);
    }

    // A real drag with the left button from a point of a window by an offset, in steps, as a
    // hand moves the mouse; then the pointer rests off the window.
    void drag (::Window w, int x, int y, int dx, int dy) const
    {
        moveTo (w, x, y, 100);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XFlush (display);
        pump (60);
        constexpr int steps = 10;
        for (int i = 1; i <= steps; ++i)
            moveTo (w, x + dx * i / steps, y + dy * i / steps, 100);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        pump (100);
        parkPointerBelow (w, x);
    }

    // Real key strokes (XTest), as from a keyboard: each key pressed and released together (a
    // release held back while a slow build paints would let the server's key repeat add
    // presses of its own), with a modifier held around it when given.
    void type (const std::vector<KeySym>& keys, KeySym modifier = 0) const
    {
        for (const auto key : keys)
        {
            const unsigned int held = modifier != 0 ? XKeysymToKeycode (display, modifier) : 0u;
            if (held != 0)
                XTestFakeKeyEvent (display, held, True, CurrentTime);
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), True, CurrentTime);
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), False, CurrentTime);
            if (held != 0)
                XTestFakeKeyEvent (display, held, False, CurrentTime);
            XFlush (display);
            pump (60);
        }
    }

    // A real key stroke with modifiers held around it (Control and Shift, say), all sent together.
    void typeWith (const std::vector<KeySym>& modifiers, KeySym key) const
    {
        for (const auto m : modifiers)
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, m), True, CurrentTime);
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), True, CurrentTime);
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), False, CurrentTime);
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, *m), False, CurrentTime);
        XFlush (display);
        pump (60);
    }

    // A real press or release of one key alone (a modifier held over a click).
    void key (KeySym symbol, bool down) const
    {
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, symbol), down ? True : False, CurrentTime);
        XFlush (display);
    }

    // The key symbols of plain text ("-" included).
    static std::vector<KeySym> keysOf (const char* text)
    {
        std::vector<KeySym> keys;
        for (auto* c = text; *c != 0; ++c)
            keys.push_back (*c == '-' ? XK_minus : (KeySym) (unsigned char) *c);
        return keys;
    }

    // The pointer rests at the bottom of the screen, below a point of a window (off the window).
    void parkPointerBelow (::Window w, int x) const
    {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, w, DefaultRootWindow (display), x, 0, &rootX, &rootY, &child);
        XTestFakeMotionEvent (display, -1, rootX, DisplayHeight (display, DefaultScreen (display)) - 2, CurrentTime);
        XFlush (display);
        pump (60);
    }

private:
    // Real pointer motion to a point of a window.
    void moveTo (::Window w, int x, int y, int pumpMilliseconds) const
    {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, w, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
        XFlush (display);
        pump (pumpMilliseconds);
    }

    void readKeys()
    {
        XSync (display, False);
        while (XPending (display) > 0)
        {
            XEvent e;
            XNextEvent (display, &e);
            if (e.xany.window != focus)
                continue;
            if (e.type == KeyPress)
            {
                ++presses;
                lastSymbol = XLookupKeysym (&e.xkey, 0);
                lastState = e.xkey.state;
            }
            else if (e.type == KeyRelease)
                ++releases;
        }
    }

    Display* display;
    Pump pump;
    ::Window focus = 0;
    bool ownWindow = true;
    int presses = 0, releases = 0;
    KeySym lastSymbol = 0;
    unsigned int lastState = 0;
};
} // namespace brax::testsupport
