#pragma once
// The real pointer and the process's foreground state on the virtual display the window
// tests share. Programs run one after another on that display: an earlier one leaves the
// pointer anywhere, and no test's direct call of mouseDown does what a real click does.
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/Waits.h"

namespace brax::testsupport
{
/** A place on the screen off every window the tests open: two pixels in from the bottom
    right corner of the main display. */
inline juce::Point<int> placeOffTheWindows()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->totalArea.getBottomRight() - juce::Point<int> (2, 2);

    return {};
}

/** Moves the real pointer to a place on the screen and waits until the framework reads it
    there. Returns false when it never did. */
inline bool restPointerAt (juce::Point<int> place)
{
    juce::Desktop::setMousePosition (place);
    return pumpUntil ([&] { return juce::Desktop::getMousePosition() == place; });
}

/** Brings the process to the front as a real click on one of its windows does (the click
    raises and focuses the window it lands on). A popup menu that is not attached to a
    component closes itself at its first check of the mouse while the process is not in
    the front, so a test that opens one through a direct mouseDown does this first. A small
    window of its own takes the focus and goes again. Returns whether the process is in
    the front. */
inline bool bringProcessToFront()
{
    if (juce::Process::isForegroundProcess())
        return true;

    juce::Component stand;
    stand.setBounds (0, 0, 1, 1);
    stand.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    stand.setVisible (true);
    stand.toFront (true);
    stand.removeFromDesktop();

    return juce::Process::isForegroundProcess();
}

/** What a real click at a place on the screen leaves behind, for a test that then calls a
    component's mouseDown itself: the pointer there and the process in the front. A menu
    shown "at the mouse position" opens at that place. */
inline bool asAfterARealClickAt (juce::Point<int> place)
{
    const auto rested = restPointerAt (place);
    return bringProcessToFront() && rested;
}
} // namespace brax::testsupport
