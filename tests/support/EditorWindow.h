#pragma once
// A host's window for a hosted plug-in editor on the X display, and the X-level helpers a host
// test needs around it: its own X error handler, the embedded plug-in window, real pointer
// clicks (XTest) and screen captures. Shared by the host tests and the screenshot tool.
//
// The host process holds two copies of the framework (the host's and the module's), each with
// its own X connection, and one Xlib: when either copy restores Xlib's default error handler
// a late X error would end the process. Install the handler below after opening and after
// closing an editor, and close the editor before its window goes away.
#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace brax::hosttest
{

inline int& xErrorCount()
{
    static int count = 0;
    return count;
}

// Counts X errors instead of ending the process. BadAtom is left out: without a window
// manager some window-manager atoms do not exist, and the framework's first read of one fails.
inline void installOwnXErrorHandler()
{
    XSetErrorHandler ([] (Display*, XErrorEvent* e) -> int
    {
        if (e == nullptr || e->error_code != BadAtom)
            ++xErrorCount();
        return 0;
    });
}

// A top-level window that holds a hosted editor at (0, 0) and follows its size.
class EditorWindow final : public juce::Component
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor* e) : editor (e)
    {
        setOpaque (true);
        addAndMakeVisible (*editor);
        editor->setTopLeftPosition (0, 0);
        setSize (editor->getWidth(), editor->getHeight());
        setTopLeftPosition (0, 0);
        // Before the window is made: the framework installs no handler of its own, and with no
        // window manager yet (one still starting on a loaded machine) its first read of the
        // window's state fails with BadAtom, which Xlib's default handler answers by exiting.
        installOwnXErrorHandler();
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
    }

    ~EditorWindow() override { closeEditor(); }

    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }

    // Deletes the editor while the window still exists.
    void closeEditor()
    {
        if (editor == nullptr)
            return;
        removeChildComponent (editor.get());
        editor.reset();
        installOwnXErrorHandler();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child == editor.get())
            setSize (editor->getWidth(), editor->getHeight());
    }

    // The native window of this top-level component.
    ::Window nativeWindow() const
    {
        auto* peer = getPeer();
        return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// An X connection of the test's own for queries, captures and synthetic input.
class XDisplay
{
public:
    XDisplay() : display (XOpenDisplay (nullptr)) {}
    ~XDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* get() const { return display; }

    // The plug-in's own window inside the host's: follows the largest mapped child down to
    // the deepest window (the host's embedding window holds the plug-in's window).
    ::Window deepestChild (::Window w) const
    {
        for (;;)
        {
            ::Window root = 0, parent = 0, *kids = nullptr;
            unsigned int n = 0;
            if (XQueryTree (display, w, &root, &parent, &kids, &n) == 0 || kids == nullptr)
                return w;
            ::Window next = 0;
            long largest = 0;
            for (unsigned int i = 0; i < n; ++i)
            {
                XWindowAttributes a {};
                if (XGetWindowAttributes (display, kids[i], &a) != 0 && a.map_state == IsViewable
                    && (long) a.width * a.height > largest)
                {
                    largest = (long) a.width * a.height;
                    next = kids[i];
                }
            }
            XFree (kids);
            if (next == 0)
                return w;
            w = next;
        }
    }

    // Screen bounds of a window (viewable), or empty.
    juce::Rectangle<int> screenBounds (::Window w) const
    {
        XWindowAttributes a {};
        if (w == 0 || XGetWindowAttributes (display, w, &a) == 0 || a.map_state != IsViewable)
            return {};
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return { x, y, a.width, a.height };
    }

    // The first window on the screen with this title, searched through the whole window tree
    // from the root (dialogs of the host's and of the plug-in's framework copy alike); 0 when
    // there is none.
    ::Window windowTitled (const char* title) const { return windowTitled (DefaultRootWindow (display), title); }

    // A real click of the left button at a point of a window (XTest moves the pointer and
    // presses the button through the X server, so the window under the pointer gets it as
    // from a mouse). pump runs the host's event loop.
    void click (::Window w, juce::Point<int> local, const std::function<void (int)>& pump) const
    {
        const auto root = pressAt (w, local, pump);
        button (false, pump, 60);
        // Park the pointer off the window so no hover state stays behind.
        moveTo ({ root.x, DisplayHeight (display, DefaultScreen (display)) - 2 }, pump, 60);
    }

    // A real click at a point of the screen.
    void click (juce::Point<int> screen, const std::function<void (int)>& pump) const
    {
        click (DefaultRootWindow (display), screen, pump);
    }

    // A quick real click, press and release sent together as a quick hand or a scripting tool
    // clicks: the program sees both before it has answered the press.
    void quickClick (::Window w, juce::Point<int> local, const std::function<void (int)>& pump) const
    {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, w, DefaultRootWindow (display), local.x, local.y, &rootX, &rootY, &child);
        moveTo ({ rootX, rootY }, pump, 60);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        pump (300);
        // Park the pointer off the window so no hover state stays behind.
        moveTo ({ rootX, DisplayHeight (display, DefaultScreen (display)) - 2 }, pump, 60);
    }

    // Real key strokes (XTest), as from a keyboard: each key pressed and released, with a
    // modifier held around it when given.
    void typeKeys (const std::vector<KeySym>& keys, const std::function<void (int)>& pump, KeySym modifier = 0) const
    {
        for (const auto key : keys)
        {
            const auto code = XKeysymToKeycode (display, key);
            const unsigned int held = modifier != 0 ? XKeysymToKeycode (display, modifier) : 0u;
            if (held != 0)
                XTestFakeKeyEvent (display, held, True, CurrentTime);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            if (held != 0)
                XTestFakeKeyEvent (display, held, False, CurrentTime);
            XFlush (display);
            pump (60);
        }
    }

    // A real drag with the left button from a point of a window by an offset, in steps, as a
    // hand moves the mouse.
    void drag (::Window w, juce::Point<int> from, juce::Point<int> by, const std::function<void (int)>& pump) const
    {
        const auto root = pressAt (w, from, pump);
        constexpr int steps = 10;
        for (int i = 1; i <= steps; ++i)
            moveTo (root + by * i / steps, pump, 40);
        button (false, pump, 100);
    }

    // The screen's pixels in an area, as the display shows them.
    juce::Image capture (juce::Rectangle<int> area) const
    {
        juce::Image image (juce::Image::RGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), false);
        XImage* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                               (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
        if (x == nullptr)
            return {};
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        for (int row = 0; row < area.getHeight(); ++row)
            for (int col = 0; col < area.getWidth(); ++col)
            {
                const unsigned long p = XGetPixel (x, col, row);
                out.setPixelColour (col, row, juce::Colour ((juce::uint8) ((p & x->red_mask) >> 16),
                                                            (juce::uint8) ((p & x->green_mask) >> 8),
                                                            (juce::uint8) (p & x->blue_mask)));
            }
        XDestroyImage (x);
        return image;
    }

private:
    Display* display;

    ::Window windowTitled (::Window w, const char* title) const
    {
        XTextProperty name {};
        const auto titled = XGetWMName (display, w, &name) != 0 && name.value != nullptr
                            && std::strcmp (reinterpret_cast<const char*> (name.value), title) == 0;
        if (name.value != nullptr)
            XFree (name.value);
        if (titled && ! screenBounds (w).isEmpty())
            return w;
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned int n = 0;
        ::Window found = 0;
        if (XQueryTree (display, w, &root, &parent, &kids, &n) != 0 && kids != nullptr)
        {
            for (unsigned int i = 0; i < n && found == 0; ++i)
                found = windowTitled (kids[i], title);
            XFree (kids);
        }
        return found;
    }

    void moveTo (juce::Point<int> root, const std::function<void (int)>& pump, int ms) const
    {
        XTestFakeMotionEvent (display, -1, root.x, root.y, CurrentTime);
        XFlush (display);
        pump (ms);
    }

    void button (bool down, const std::function<void (int)>& pump, int ms) const
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
        pump (ms);
    }

    // Moves the pointer to a point of a window and presses the left button; returns the point
    // on the screen.
    juce::Point<int> pressAt (::Window w, juce::Point<int> local, const std::function<void (int)>& pump) const
    {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, w, DefaultRootWindow (display), local.x, local.y, &rootX, &rootY, &child);
        moveTo ({ rootX, rootY }, pump, 60);
        button (true, pump, 60);
        return { rootX, rootY };
    }
};

} // namespace brax::hosttest
