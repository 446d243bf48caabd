#pragma once
#include <juce_events/juce_events.h>

#include "ulmo/online/UpdateChecker.h"

#include <functional>

namespace ulmo::online
{
/** Ties one open editor to the process-wide update checker. The editor installs the three
    callbacks, calls opened() once it is built, and checkNow() for a manual check. Every
    change message of the checker reaches the editor as onUpdateStateChanged; an update is
    announced through onUpdateAvailable (a critical one not yet announced on this machine,
    or the answer of a manual check that found one); a manual check that found none, or
    failed, answers through onMessage. Callbacks that are not set are skipped.
    Message thread only. */
class EditorLink : public juce::ChangeListener
{
public:
    EditorLink();
    ~EditorLink() override;

    std::function<void()> onUpdateStateChanged;
    std::function<void (const UpdateInfo&)> onUpdateAvailable;
    std::function<void (const juce::String&)> onMessage;

    /** Set by checkNow, consumed by the next change message of the checker. */
    bool manualCheck = false;

    /** Starts the automatic check when one is due (the setting is on and none has started
        in this process). */
    void opened();

    /** A manual check. While an earlier check still runs, no second one starts and the
        running check's answer is taken as the manual answer. */
    void checkNow();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorLink)
};

/** The answer text of a manual check for a checker state. */
juce::String updateCheckMessage (int state);

/** The top bar's status badge: "UPDATE " + latest while an update is known, else empty. */
juce::String statusBadgeText (bool updateAvailable, const juce::String& latest);

/** True for the update badge's text. */
bool isUpdateBadge (const juce::String& badgeText);
} // namespace ulmo::online
