// The framework's X connection, seen from the CLAP layer. Compiled alone: it asks the
// framework's header for its X11 declarations, which must come before any other source
// of a unity group includes that header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/clap/ClapGui.h"

namespace brax::clap
{
void flushWindowRequests()
{
    // Requests such as mapping or unmapping a window wait in Xlib's output buffer until
    // something reads from the connection or waits for an answer; an editor at rest does
    // neither, so a hidden window would stay on the screen until the next paint.
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* display = windowSystem->getDisplay())
        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            juce::X11Symbols::getInstance()->xFlush (display);
        }
}
} // namespace brax::clap
