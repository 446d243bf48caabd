/*
 * Connects one editor to the process-wide UpdateChecker. The constructor first flushes the
 * checker's pending messages and then registers as its change listener; the destructor
 * unregisters. Each change message from the checker is passed to the editor's callbacks. A manual
 * check sets manualCheck, so the next change message is answered either with the update or with a
 * status text. The free functions turn checker states and the latest version into the texts the
 * editor shows.
 */
#include "ulmo/online/EditorLink.h"

namespace ulmo::online
{
EditorLink::EditorLink()
{
    auto& checker = UpdateChecker::instance();

    // A message posted before this link existed belongs to the listeners of that time;
    // the editor reads the checker's current result itself while it is built.
    checker.dispatchPendingMessages();
    checker.addChangeListener (this);
}

EditorLink::~EditorLink()
{
    UpdateChecker::instance().removeChangeListener (this);
}

void EditorLink::opened()
{
    UpdateChecker::instance().checkIfDue();
}

void EditorLink::checkNow()
{
    manualCheck = true;
    UpdateChecker::instance().checkNow(); // dropped while slot 0 still runs a check
}

void EditorLink::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto& checker = UpdateChecker::instance();

    if (source != &checker)
        return;

    if (onUpdateStateChanged)
        onUpdateStateChanged();

    // The flag is cleared before any branch, so every change message uses it up, even one from a
    // check started elsewhere.
    const bool manual = manualCheck;
    manualCheck = false;

    // A critical alert reaches onUpdateAvailable with or without a manual check; without one,
    // nothing else is reported.
    if (! checker.takeCriticalAlert())
    {
        if (! manual)
            return;

        if (checker.getState() != UpdateChecker::updateAvailable)
        {
            if (onMessage)
                onMessage (updateCheckMessage (checker.getState()));
            return;
        }
    }

    if (onUpdateAvailable)
        onUpdateAvailable (checker.latestInfo());
}

juce::String updateCheckMessage (int state)
{
    if (state == UpdateChecker::upToDate)
        return "You're up to date: " + juce::String (feedProductName) + " " + productVersion + " is the latest version.";

    // An available update is announced through onUpdateAvailable instead, so it has no message
    // text.
    if (state == UpdateChecker::updateAvailable)
        return {};

    return "Could not check for updates. Check the connection and try again later.";
}

juce::String statusBadgeText (bool updateAvailable, const juce::String& latest)
{
    // For example, true with "1.2.0" gives "UPDATE 1.2.0"; an empty version gives no badge even
    // when an update is known.
    return updateAvailable && latest.isNotEmpty() ? "UPDATE " + latest : juce::String();
}

bool isUpdateBadge (const juce::String& badgeText)
{
    return badgeText.startsWith ("UPDATE");
}
} // namespace ulmo::online
