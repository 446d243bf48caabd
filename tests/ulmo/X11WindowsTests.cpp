// The kit's door to the X window system: its error trap keeps the framework connection's errors
// from the host's handler and nothing else, its walks cope with windows that are gone, and a
// dialog's field does not pull the keyboard back from a program the user gave it to.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/ulmo/GuiFixture.h"
#include "ulmo/ui/HostKeyboard.h"
#include "ulmo/ui/X11Windows.h"

// After the framework's headers, and without Xlib's KeyPress macro, which would hide the
// framework's class.
#include <X11/Xlib.h>
#undef KeyPress

namespace
{
int hostErrors = 0;
int countHostError (Display*, XErrorEvent*)
{
    ++hostErrors;
    return 0;
}

// The process's X error handler counts, as a host's would see errors, while it lives.
struct HostErrorHandler
{
    HostErrorHandler() : before (XSetErrorHandler (countHostError)) { hostErrors = 0; }
    ~HostErrorHandler() { XSetErrorHandler (before); }
    XErrorHandler before;
};

// A connection to the display other than the framework's: another program, or the host's own.
struct OtherConnection
{
    OtherConnection() : display (XOpenDisplay (nullptr)) {}
    ~OtherConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // A window this connection made and destroyed again.
    ::Window goneWindow() const
    {
        const auto w = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow (display, w);
        XSync (display, False);
        return w;
    }

    // An error of this connection (a request about a window that is gone), answered at once.
    void makeAnError() const
    {
        XMapWindow (display, goneWindow());
        XSync (display, False);
    }

    Display* display;
};

// The framework's display connection: it opens with the first look at the displays.
bool frameworkConnected()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace

TEST (X11Windows, ATrapKeepsTheFrameworksErrorsAndPassesEveryOtherConnectionsToTheHandlerBefore)
{
    ASSERT_TRUE (frameworkConnected());
    OtherConnection other;
    ASSERT_NE (other.display, nullptr);
    HostErrorHandler host;

    {
        ulmo::x11::ErrorTrap trap;

        // Another connection's error while the trap is set (a host's thread, say) reaches the
        // host's handler, and is not the trap's.
        other.makeAnError();
        EXPECT_EQ (hostErrors, 1);
        EXPECT_FALSE (trap.caughtErrors());

        // The framework connection's own error is the trap's alone.
        EXPECT_FALSE (ulmo::x11::setFocus (other.goneWindow()));
        EXPECT_TRUE (trap.caughtErrors());
        EXPECT_EQ (hostErrors, 1);
    }

    // The host's handler is back in place.
    other.makeAnError();
    EXPECT_EQ (hostErrors, 2);
}

TEST (X11Windows, EveryCallAboutAWindowThatIsGoneAnswersAsForNoWindowAndRaisesNoErrorAtTheHost)
{
    ASSERT_TRUE (frameworkConnected());
    OtherConnection other;
    ASSERT_NE (other.display, nullptr);
    const auto gone = other.goneWindow();
    const auto root = DefaultRootWindow (other.display);
    HostErrorHandler host;

    EXPECT_FALSE (ulmo::x11::isWithin (root, gone));
    EXPECT_FALSE (ulmo::x11::isWithin (gone, gone));
    EXPECT_EQ (ulmo::x11::rootChildOf (gone), 0u);
    EXPECT_EQ (ulmo::x11::managedWindowOf (gone), 0u);
    EXPECT_EQ (ulmo::x11::keyboardChildOf (gone), 0u);
    EXPECT_FALSE (ulmo::x11::setFocus (gone));
    EXPECT_FALSE (ulmo::x11::sendKey (gone, juce::KeyPress ('a'), true));
    EXPECT_EQ (hostErrors, 0);
}

// A dialog's text field waits for its window to be shown before it takes the keyboard. The user
// gives the keyboard to another program meanwhile: it stays there when the dialog shows.
TEST (X11Windows, AFieldShownAfterTheUserGaveTheKeyboardToAnotherProgramLeavesItThere)
{
    ASSERT_TRUE (frameworkConnected());
    OtherConnection other;
    ASSERT_NE (other.display, nullptr);

    // A window of ours that the window manager leaves alone, not on the screen yet.
    juce::Component dialog;
    juce::TextEditor field;
    dialog.addAndMakeVisible (field);
    dialog.setBounds (200, 200, 300, 60);
    field.setBounds (10, 10, 280, 30);
    dialog.setVisible (false);
    dialog.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    ulmo::keyboard::focusWhenShown (field);

    // Another program's window takes the keyboard.
    const auto program = XCreateSimpleWindow (other.display, DefaultRootWindow (other.display), 600, 200, 300, 200, 0, 0, 0);
    XMapWindow (other.display, program);
    XSync (other.display, False);
    const auto focusOnProgram = [&]
    {
        XSetInputFocus (other.display, program, RevertToParent, CurrentTime);
        XSync (other.display, False);
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus (other.display, &focus, &revert);
        return focus == program;
    };
    ASSERT_TRUE (ulmo::test::pumpUntil (focusOnProgram)) << "the other program's window took no focus";

    dialog.setVisible (true);
    EXPECT_TRUE (ulmo::test::pumpUntil ([] { return ulmo::keyboard::focusRequestsRunning() == 0; }, 5000));

    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus (other.display, &focus, &revert);
    EXPECT_EQ (focus, program);
    EXPECT_FALSE (field.hasKeyboardFocus (false));

    dialog.removeFromDesktop();
    XDestroyWindow (other.display, program);
    XSync (other.display, False);
}
