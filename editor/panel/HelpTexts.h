#pragma once
#include <juce_core/juce_core.h>

namespace brax::ui
{
/** " · " (blank, middle dot, blank): the separator between a title and its text. */
juce::String dotSeparator();

/** A title and a text joined by the dot separator. */
juce::String joinHelp (const juce::String& title, const juce::String& text);

/** The tooltip of a panel help key ("gr", "ratio", "sceqfreq", ...): its title and text
    joined by the dot separator, or an empty text for a key the table does not hold.
    Keys are compared exactly. */
juce::String helpText (const juce::String& key);

/** Number of entries of the help table. */
int helpTextCount();
} // namespace brax::ui
