#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "ulmo/online/UpdateChecker.h"

namespace ulmo
{
/** The update alert's body: "BRAX TX9 <latest> (<released>) is available." and one line
    per release note, each beginning with a middle dot and a space. */
juce::String updateAlertText (const online::UpdateInfo& info);

/** True when an alert may offer the download address: https with a host and only the
    characters the system opener accepts. Anything else is never offered. */
bool isOfferedDownload (const online::UpdateInfo& info);

/** A new alert window over parent, without keys and without icon, in the given look
    (when not null). The caller adds keys and enters the modal state. */
juce::AlertWindow* makeAlert (juce::Component* parent, juce::LookAndFeel* look,
                              const juce::String& title, const juce::String& text);

/** "Update available" with DOWNLOAD (Return; only for an offered address) and LATER
    (Escape). DOWNLOAD hands the address remembered at opening to the system opener.
    Returns at once; the alert deletes itself when dismissed. */
void showUpdateAlert (juce::Component* parent, juce::LookAndFeel* look, const online::UpdateInfo& info);

/** A titled message with one "OK" key (Return and Escape). Returns at once; the alert
    deletes itself when dismissed. */
void showMessageAlert (juce::Component* parent, juce::LookAndFeel* look,
                       const juce::String& title, const juce::String& text);
} // namespace ulmo
