/*
 * Builds and shows the plugin's modal alerts: makeAlert creates a scaled alert window in an
 * optional look, and showUpdateAlert and showMessageAlert add their keys and enter the modal state
 * without waiting. The update alert's body lists the latest version, its release date when known,
 * and one line per note; DOWNLOAD appears only when isOfferedDownload approves the address.
 */
#include "ulmo/ui/UpdateAlert.h"

#include "ulmo/ui/Looks.h"
#include "ulmo/ui/SystemOpener.h"

namespace ulmo
{
juce::String updateAlertText (const online::UpdateInfo& info)
{
    juce::String text (online::feedProductName);
    text << " " << info.latest;

    if (info.released.isNotEmpty())
        text << " (" << info.released << ")";

    // For example, latest "2.1" with an empty release date gives the product name, then " 2.1 is
    // available.", with no parentheses.
    text << " is available.";

    for (const auto& note : info.notes)
        text << "\n" << juce::String (juce::CharPointer_UTF8 ("\xc2\xb7 ")) << note;

    return text;
}

bool isOfferedDownload (const online::UpdateInfo& info)
{
    return info.hasHttpsDownload() && isSafeWebAddress (info.download);
}

juce::AlertWindow* makeAlert (juce::Component* parent, juce::LookAndFeel* look,
                              const juce::String& title, const juce::String& text)
{
    auto* alert = new ScaledAlertWindow (title, text, juce::MessageBoxIconType::NoIcon, parent);

    // Sets the look only when it differs from the window's current one.
    if (look != nullptr && &alert->getLookAndFeel() != look)
        alert->setLookAndFeel (look);

    return alert;
}

void showUpdateAlert (juce::Component* parent, juce::LookAndFeel* look, const online::UpdateInfo& info)
{
    auto* alert = makeAlert (parent, look, "Update available", updateAlertText (info));
    const bool offered = isOfferedDownload (info);
    // Copied by value: the callback runs after this function returns, when info may no longer
    // exist.
    const auto address = info.download;

    if (offered)
        alert->addButton ("DOWNLOAD", 1, juce::KeyPress (juce::KeyPress::returnKey));

    alert->addButton ("LATER", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The final true makes the window delete itself when dismissed, so the raw pointer is never
    // freed here.
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([offered, address] (int result)
    {
        // LATER and Escape return 0, so only DOWNLOAD with an offered address opens it.
        if (result == 1 && offered)
            openWebAddress (address);
    }), true);
}

void showMessageAlert (juce::Component* parent, juce::LookAndFeel* look,
                       const juce::String& title, const juce::String& text)
{
    auto* alert = makeAlert (parent, look, title, text);
    alert->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    alert->enterModalState (true, nullptr, true);
}
} // namespace ulmo
