// Compiled alone: it asks the framework's header for its X11 declarations, which must come before
// any other source of a unity group includes that header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ulmo/ui/X11Windows.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace ulmo::x11
{
namespace
{
    ::Display* frameworkDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }

    juce::X11Symbols& x() { return *juce::X11Symbols::getInstance(); }

    // The X protocol's key press event type (the framework's header takes the name KeyPress
    // for its own class).
    constexpr int keyPressEvent = 2;

    //==============================================================================
    // The trap's state. The handler runs on whichever thread reads an error from its
    // connection, so what it reads is atomic; the rest belongs to the message thread.
    using ErrorHandler = int (*) (::Display*, ::XErrorEvent*);

    std::atomic<::Display*> trappedDisplay { nullptr };
    std::atomic<ErrorHandler> handlerBefore { nullptr };
    std::atomic<int> trappedErrors { 0 };
    int trapDepth = 0;

    int onXError (::Display* display, ::XErrorEvent* error)
    {
        if (display != nullptr && display == trappedDisplay.load())
        {
            ++trappedErrors;
            return 0;
        }

        // Another connection's error (the host's, perhaps on another thread): its own handler.
        if (auto previous = handlerBefore.load())
            return previous (display, error);

        return 0;
    }

    //==============================================================================
    // The window's parent (0 for a child of the root); false when the window is gone. Call
    // inside a trap.
    bool parentOf (::Display* d, ::Window w, ::Window& parent)
    {
        ::Window root = 0, *children = nullptr;
        unsigned int count = 0;
        parent = 0;

        if (x().xQueryTree (d, w, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            x().xFree (children);
        if (parent == root)
            parent = 0;
        return true;
    }

    // The window and its ancestors below the root, the window first; empty when it is gone.
    // Call inside a trap. Kept on the stack: window trees are shallow, and the walks run while
    // an editor's frames are counted for allocations.
    struct Chain
    {
        static constexpr int maxDepth = 64;
        std::array<::Window, maxDepth> windows {};
        int size = 0;

        bool empty() const { return size == 0; }
        ::Window back() const { return windows[(size_t) size - 1]; }
        const ::Window* begin() const { return windows.data(); }
        const ::Window* end() const { return windows.data() + size; }
    };

    Chain chainOf (::Display* d, ::Window w)
    {
        Chain chain;
        for (::Window parent = 0; w != 0 && chain.size < Chain::maxDepth; w = parent)
        {
            if (! parentOf (d, w, parent))
                return {};
            chain.windows[(size_t) chain.size++] = w;
        }
        return chain;
    }

    // The answer about a window's chain, worked out inside a trap; the answer's empty value
    // without a display or a window, or when the window is gone.
    template <typename Answer>
    auto withChainOf (WindowId window, Answer&& answer) -> decltype (answer ((::Display*) nullptr, Chain {}))
    {
        auto* d = frameworkDisplay();
        if (d == nullptr || window == 0)
            return {};

        ErrorTrap trap;
        const auto chain = chainOf (d, (::Window) window);
        if (chain.empty())
            return {};
        return answer (d, chain);
    }

    bool hasProperty (::Display* d, ::Window w, ::Atom property)
    {
        ::Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;

        if (x().xGetWindowProperty (d, w, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data) != Success)
            return false;
        if (data != nullptr)
            x().xFree (data);
        return type != None;
    }

    // The X key symbol of a framework key code (the framework's own mapping, read backwards).
    ::KeySym keySymOf (int keyCode)
    {
        const int extendedKey = juce::KeyPress::leftKey & ~0xff; // the framework's flag on keys named by key symbol
        if ((keyCode & extendedKey) != 0)
            return (::KeySym) (0xff00 | (keyCode & 0xff));

        if (keyCode == (XK_Tab & 0xff) || keyCode == (XK_Return & 0xff) || keyCode == (XK_Escape & 0xff)
            || keyCode == (XK_BackSpace & 0xff))
            return (::KeySym) (0xff00 | keyCode);

        if (keyCode >= 0x20 && keyCode <= 0xff)
            return (::KeySym) keyCode;

        if (keyCode > 0xff && keyCode <= 0x10ffff)
            return (::KeySym) (0x01000000 | keyCode); // a Unicode character's key symbol

        return NoSymbol;
    }
} // namespace

//==============================================================================
ErrorTrap::ErrorTrap()
{
    auto* d = frameworkDisplay();
    if (d == nullptr)
        return;

    display = d;
    x().xLockDisplay (d);

    if (trapDepth++ == 0)
    {
        // What was sent before the trap is answered to the handler that was there.
        x().xSync (d, False);
        trappedDisplay = d;

        if (const auto previous = x().xSetErrorHandler (onXError); previous != onXError)
            handlerBefore = previous;
    }

    errorsBefore = trappedErrors.load();
}

ErrorTrap::~ErrorTrap()
{
    auto* d = static_cast<::Display*> (display);
    if (d == nullptr)
        return;

    if (--trapDepth == 0)
    {
        x().xSync (d, False);
        x().xSetErrorHandler (handlerBefore.load());
        trappedDisplay = nullptr;
    }

    x().xUnlockDisplay (d);
}

bool ErrorTrap::caughtErrors()
{
    if (auto* d = static_cast<::Display*> (display))
        x().xSync (d, False);

    return trappedErrors.load() != errorsBefore;
}

//==============================================================================
WindowId focusWindow()
{
    auto* d = frameworkDisplay();
    if (d == nullptr)
        return 0;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    ::Window focus = 0;
    int revert = 0;
    x().xGetInputFocus (d, &focus, &revert);

    if (focus == PointerRoot || focus == x().xDefaultRootWindow (d))
        return 0;
    return (WindowId) focus;
}

bool isWithin (WindowId ancestor, WindowId window)
{
    if (ancestor == 0)
        return false;

    // The windows can go between the caller's look at the focus and this walk.
    return withChainOf (window, [ancestor] (::Display*, const Chain& chain)
    {
        return std::find (chain.begin(), chain.end(), (::Window) ancestor) != chain.end();
    });
}

WindowId rootChildOf (WindowId window)
{
    return withChainOf (window, [] (::Display*, const Chain& chain) { return (WindowId) chain.back(); });
}

WindowId managedWindowOf (WindowId window)
{
    return withChainOf (window, [] (::Display* d, const Chain& chain)
    {
        // The outermost window with WM_STATE: a reparenting window manager's frame has none,
        // the application's top-level window it manages has.
        if (const auto wmState = x().xInternAtom (d, "WM_STATE", True); wmState != None)
            for (auto i = chain.size; --i >= 0;)
                if (hasProperty (d, chain.windows[(size_t) i], wmState))
                    return (WindowId) chain.windows[(size_t) i];

        return (WindowId) chain.back();
    });
}

WindowId keyboardChildOf (WindowId window)
{
    auto* d = frameworkDisplay();
    if (d == nullptr || window == 0)
        return 0;

    ErrorTrap trap;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (x().xQueryTree (d, (::Window) window, &root, &parent, &children, &count) == 0)
        return 0;

    // The topmost one (the server lists the children from the bottom of the stack).
    WindowId found = 0;
    for (auto i = (int) count; --i >= 0 && found == 0;)
    {
        XWindowAttributes a {};
        if (x().xGetWindowAttributes (d, children[i], &a) != 0 && a.map_state == IsViewable
            && (a.x + a.width + 2 * a.border_width <= 0 || a.y + a.height + 2 * a.border_width <= 0))
            found = (WindowId) children[i];
    }

    if (children != nullptr)
        x().xFree (children);
    return found;
}

bool setFocus (WindowId window)
{
    auto* d = frameworkDisplay();
    if (d == nullptr || window == 0)
        return false;

    ErrorTrap trap;
    x().xSetInputFocus (d, (::Window) window, RevertToParent, CurrentTime);
    return ! trap.caughtErrors();
}

bool sendKey (WindowId target, const juce::KeyPress& key, bool press)
{
    auto* d = frameworkDisplay();
    const auto symbol = keySymOf (key.getKeyCode());
    if (d == nullptr || target == 0 || symbol == NoSymbol)
        return false;

    ErrorTrap trap;
    const auto keyCode = x().xKeysymToKeycode (d, symbol);
    if (keyCode == 0)
        return false;

    const auto mods = key.getModifiers();
    unsigned int state = 0;
    if (mods.isShiftDown())
        state |= ShiftMask;
    if (mods.isCtrlDown())
        state |= ControlMask;
    if (mods.isAltDown())
        state |= Mod1Mask;

    XEvent event {};
    event.xkey.type = press ? keyPressEvent : KeyRelease;
    event.xkey.display = d;
    event.xkey.window = (::Window) target;
    event.xkey.root = x().xDefaultRootWindow (d);
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.state = state;
    event.xkey.keycode = keyCode;
    event.xkey.same_screen = True;

    x().xSendEvent (d, (::Window) target, True, press ? KeyPressMask : KeyReleaseMask, &event);
    return ! trap.caughtErrors();
}

bool wakeQueuedEvents (WindowId window)
{
    auto* d = frameworkDisplay();
    if (d == nullptr || window == 0)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock xLock;

    // Only what Xlib already holds: no reading from the connection, no round trip.
    if (x().xEventsQueued (d, QueuedAlready) <= 0)
        return false;

    // A client message of a type the framework ignores (XA_INTEGER, 19: any predefined
    // atom the window protocols do not use), to the window itself.
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.display = d;
    wake.xclient.window = (::Window) window;
    wake.xclient.message_type = (Atom) 19;
    wake.xclient.format = 32;
    x().xSendEvent (d, (::Window) window, False, NoEventMask, &wake);
    x().xFlush (d);
    return true;
}
} // namespace ulmo::x11
