#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace ulmo
{
/** A text from UTF-8 bytes (the framework's String from a char pointer takes ASCII only). */
inline juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

/** True for a key or click without Shift, Ctrl or Alt. */
inline bool isPlain (const juce::ModifierKeys& mods)
{
    return ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
}
} // namespace ulmo
