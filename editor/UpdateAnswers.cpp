// The editor's about card and what it does with the update checker's answers.
#include "editor/BraxEditor.h"

#include "ulmo/ui/AboutCard.h"
#include "ulmo/ui/ProductMarks.h"
#include "ulmo/ui/UpdateAlert.h"

namespace
{
// Builds the maker wordmark as a vector path filled in one fixed colour.
std::shared_ptr<juce::Drawable> aboutMakerMark()
{
    auto mark = std::make_shared<juce::DrawablePath>();
    mark->setPath (ulmo::makerWordmarkPath());
    mark->setFill (juce::Colour (0xfff4f2ea));
    return mark;
}

// Renders the product logo into an image and wraps it as a drawable.
std::shared_ptr<juce::Drawable> aboutProductMark()
{
    auto mark = std::make_shared<juce::DrawableImage>();
    mark->setImage (ulmo::drawProductLogo (12.0f));
    return mark;
}
} // namespace

void BraxEditor::wireUpdateAnswers()
{
    const juce::Component::SafePointer<BraxEditor> safe (this);

    // refreshTopBar rebuilds the status badge from the update checker. The about card is refreshed
    // only while it is open.
    editorLink.onUpdateStateChanged = [safe]
    {
        if (safe == nullptr)
            return;

        safe->refreshTopBar();

        if (safe->aboutCard != nullptr)
            safe->aboutCard->refresh();
    };

    editorLink.onUpdateAvailable = [safe] (const ulmo::online::UpdateInfo& info)
    {
        if (safe == nullptr)
            return;

        // A check started from the about card gets this answer. The reply is taken out and cleared
        // before it runs, so each check is answered once and a reply that starts another check can
        // store a new one.
        if (safe->pendingReply)
        {
            auto reply = std::move (safe->pendingReply);
            safe->pendingReply = nullptr;
            reply ("Version " + info.latest + " is available.");
        }

        // The reply runs code outside this editor, so the editor is checked again before the alert
        // is shown over it.
        if (safe != nullptr)
        {
            ulmo::showUpdateAlert (safe.getComponent(), &safe->menuLook, info);
            safe->giveKeyboardToNewDialog();
        }
    };

    editorLink.onMessage = [safe] (const juce::String& text)
    {
        if (safe == nullptr)
            return;

        // While a check from the about card waits, the message goes only to its reply and no alert
        // is shown.
        if (safe->pendingReply)
        {
            auto reply = std::move (safe->pendingReply);
            safe->pendingReply = nullptr;
            reply (text);
            return;
        }

        safe->showMessage (text);
    };
}

void BraxEditor::showAbout()
{
    // Only one about card at a time.
    if (aboutCard != nullptr)
        return;

    ulmo::AboutInfo info;
    info.productName = "BRAX TX9";
    info.tagline = "CHARACTER COMPRESSOR";
    info.productMark = aboutProductMark();
    info.makerMark = aboutMakerMark();
    info.version = ulmo::online::productVersion;
    info.buildNumber = 51;
    info.legalLine = "BRAX TX9 is a trademark of Ulmo DSP.";
    info.manualUrl = ulmo::manualWebAddress();
    info.siteUrl = ulmo::makerWebAddress();
    info.accentColour = juce::Colour (0xffffb25a);
    info.updateState = [] { return ulmo::currentAboutUpdate(); };
    info.openManual = [] { ulmo::openUserManual(); };
    // Stores the card's reply, then asks for a check. The answer comes back through
    // onUpdateAvailable or onMessage above; an empty reply is skipped.
    info.checkNow = [safe = juce::Component::SafePointer<BraxEditor> (this)] (std::function<void (const juce::String&)> reply)
    {
        if (safe == nullptr)
            return;

        safe->pendingReply = [reply = std::move (reply)] (juce::String text) { if (reply) reply (text); };
        safe->editorLink.checkNow();
    };

    auto card = std::make_unique<ulmo::AboutCard> (std::move (info));
    // The raw pointer is taken before ownership moves into openOverlay.
    auto* cardPointer = card.get();
    openOverlay (std::move (card), { 960, 420 }, 24.0f);
    aboutCard = cardPointer;
}

void BraxEditor::showMessage (const juce::String& text)
{
    ulmo::showMessageAlert (this, &menuLook, "BRAX TX9", text);
    giveKeyboardToNewDialog();
}

void BraxEditor::statusBadgeClicked()
{
    // Clicks do nothing unless the badge is showing update text.
    if (! ulmo::online::isUpdateBadge (topBar.getStatusText()))
        return;

    ulmo::showUpdateAlert (this, &menuLook, ulmo::online::UpdateChecker::instance().latestInfo());
    giveKeyboardToNewDialog();
}
