// The editor's answers to the update checker: badge, update alert, message box and the
// about card, through the checker's injected fetch against a server on 127.0.0.1.
#include "EditorTestSupport.h"

#include "ulmo/online/FeedTestSupport.h"
#include "ulmo/online/LocalHttpServer.h"

#include "ulmo/online/EditorLink.h"
#include "ulmo/online/JobSlots.h"
#include "ulmo/ui/AboutCard.h"
#include "ulmo/ui/SystemOpener.h"
#include "ulmo/ui/UpdateAlert.h"

#include "tests/support/Waits.h"

using namespace ulmo::online;
namespace settings = ulmo::settings;

namespace
{
using brax::test::closeAlerts;
using brax::test::openAlerts;

// The description is the alert's body text; tests match it with contains or endsWith rather than
// equality.
juce::String alertText (juce::AlertWindow& a)
{
    return a.getDescription();
}

using brax::testsupport::pumpUntil;

/** A changed-message counter on the checker. */
struct Changes : juce::ChangeListener
{
    // Registers with the checker singleton for the object's lifetime. Change broadcasts arrive on
    // the message thread, so waitFor pumps messages until count reaches n, and the result is
    // asserted.
    Changes() { UpdateChecker::instance().addChangeListener (this); }
    ~Changes() override { UpdateChecker::instance().removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    bool waitFor (int n) { return pumpUntil ([&] { return count >= n; }); }
    int count = 0;
};

// A status 200 reply whose body is the feed JSON for latest and critical, signed for the test key
// the checker uses.
LocalHttpServer::Response feed (const juce::String& latest, bool critical = false)
{
    return { 200, feedtest::signedFeed (feedtest::feedJson (latest, critical)) };
}

/** The checker on the test key with a feed on the local server, as a new process. */
struct Online
{
    Online()
    {
        // Points the checker at this server's /feed path, and sets the last check time to "0" so
        // no earlier check is on record.
        settings::setValue (settings::key::updateUrl, server.url ("/feed"));
        settings::setValue (settings::key::lastUpdateCheck, "0");
    }

    ~Online()
    {
        // The body runs before the members are destroyed, so every alert is closed and the update
        // job has stopped before the server goes. No answer from this fetch can then reach a later
        // case.
        closeAlerts();
        setCheckForUpdates (false);
        stopAllJobsForTesting();
    }

    static void stopAllJobsForTesting()
    {
        // Waits until the job in the update slot stops, then pumps 30 more messages to deliver any
        // callbacks it posted.
        pumpUntil ([] { return ! isJobRunning (jobSlot (updateSlot)); });
        brax::test::pumpMessages (30);
    }

    // Members are destroyed in reverse order: the server first, then the checker.
    feedtest::CheckerOnTestKey checker;
    LocalHttpServer server;
};
} // namespace

//==============================================================================
TEST (EditorLinkTexts, AnswersAndBadges)
{
    // State 1 gives the up-to-date sentence and state 2 gives an empty string. States 0, 3 and 7
    // all give the same failure sentence.
    EXPECT_EQ (updateCheckMessage (1), "You're up to date: BRAX TX9 1.0.1 is the latest version.");
    EXPECT_EQ (updateCheckMessage (2), "");
    for (int state : { 0, 3, 7 })
        EXPECT_EQ (updateCheckMessage (state), "Could not check for updates. Check the connection and try again later.");

    // A badge appears only when the flag is true and the version is non-empty. isUpdateBadge is
    // case-sensitive, so "update 1.0.2" does not count.
    EXPECT_EQ (statusBadgeText (true, "1.0.2"), "UPDATE 1.0.2");
    EXPECT_EQ (statusBadgeText (true, ""), "");
    EXPECT_EQ (statusBadgeText (false, "1.0.2"), "");
    EXPECT_TRUE (isUpdateBadge ("UPDATE 1.0.2"));
    EXPECT_FALSE (isUpdateBadge ("update 1.0.2"));
    EXPECT_FALSE (isUpdateBadge (""));
}

TEST (UpdateAlert, TextAndOfferedDownload)
{
    UpdateInfo info;
    info.latest = "1.0.2";
    // With only a version the alert is one sentence. A release date adds parentheses, and each
    // note adds its own line after a marker.
    EXPECT_EQ (ulmo::updateAlertText (info), "BRAX TX9 1.0.2 is available.");

    info.released = "2026-12-01";
    info.notes = { "Faster meters", "Fixes" };
    EXPECT_EQ (ulmo::updateAlertText (info),
               juce::String::fromUTF8 ("BRAX TX9 1.0.2 (2026-12-01) is available.\n\xc2\xb7 Faster meters\n\xc2\xb7 Fixes"));

    // The https scheme is matched in any case. Plain http, a bare scheme, an empty string, a local
    // path, and URLs containing a space, $( ), ; or a host starting with - are all refused.
    const struct { const char* download; bool offered; } cases[] = {
        { "https://www.ulmodsp.com/get/brax.exe", true },
        { "HTTPS://www.ulmodsp.com/get/brax.exe", true },
        { "https://", false },
        { "", false },
        { "http://www.ulmodsp.com/get/brax.exe", false },
        { "/tmp/brax.exe", false },
        { "https://www.ulmodsp.com/a b", false },
        { "https://www.ulmodsp.com/$(reboot)", false },
        { "https://www.ulmodsp.com/x;rm", false },
        { "https://-oProxyCommand=x/", false },
    };

    for (const auto& c : cases)
    {
        info.download = c.download;
        EXPECT_EQ (ulmo::isOfferedDownload (info), c.offered) << c.download;
    }
}

TEST (UpdateAlert, DownloadGoesThroughTheOpenerAndOnlyWhenOffered)
{
    // For this scope, launches are recorded instead of run, so the test can count them and inspect
    // their arguments.
    ulmo::ScopedLaunchRecorder launches;
    juce::Component parent;
    UpdateInfo info;
    info.latest = "1.0.2";

    struct Case { const char* download; const char* key; size_t launched; };
    const Case cases[] = {
        { "https://www.ulmodsp.com/get/brax.tar.gz", "DOWNLOAD", 1 },
        { "https://www.ulmodsp.com/get/brax.tar.gz", "LATER", 0 },
        { "http://www.ulmodsp.com/get/brax.tar.gz", nullptr, 0 },
        { "https://www.ulmodsp.com/get/`id`", nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        const auto before = launches.launches().size();
        info.download = c.download;
        ulmo::showUpdateAlert (&parent, nullptr, info);
        auto alerts = openAlerts();
        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts[0]->getName(), "Update available");
        // An offered download gives two keys, DOWNLOAD and LATER; a refused one gives a single
        // key.
        EXPECT_EQ (alerts[0]->getNumButtons(), c.key != nullptr && juce::String (c.key) == "DOWNLOAD" ? 2 : (c.key == nullptr ? 1 : 2)) << c.download;

        // Cases with no key given press LATER, which is the only key present then.
        alerts[0]->triggerButtonClick (c.key != nullptr ? c.key : "LATER");
        brax::test::pumpMessages (30);
        EXPECT_TRUE (openAlerts().empty());
        ASSERT_EQ (launches.launches().size(), before + c.launched) << c.download;
        if (c.launched == 1)
        {
            // The recorded launch equals openerArguments of the URL, so the download goes out only
            // through the opener.
            EXPECT_EQ (launches.launches().back(), ulmo::openerArguments (c.download));
        }
    }

    // A plain message alert has exactly one key, OK.
    ulmo::showMessageAlert (&parent, nullptr, "BRAX TX9", "Hello");
    auto alerts = openAlerts();
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0]->getNumButtons(), 1);
    EXPECT_TRUE (alertText (*alerts[0]).contains ("Hello"));
    alerts[0]->triggerButtonClick ("OK");
    brax::test::pumpMessages (30);
    EXPECT_TRUE (openAlerts().empty());
}

//==============================================================================
TEST (UpdateAnswers, TableOfAnswers)
{
    const juce::String failedText ("Could not check for updates. Check the connection and try again later.");

    struct Case
    {
        const char* name;
        LocalHttpServer::Response response;
        bool automatic;           // true: the check that runs when the editor opens
        const char* badge;
        int alerts;               // update alerts after the answer
        const char* message;      // text of the message box, or nullptr
        const char* cardStatus;   // the about card's Updates row afterwards
    };

    // Manual checks always answer: a message box for up to date or failure, and the alert for an
    // update. Automatic checks stay quiet except for a critical update. The badge shows whenever a
    // newer version was found.
    const Case cases[] = {
        { "up to date, automatic",     feed ("1.0.1"),       true,  "",             0, nullptr, "Up to date" },
        { "up to date, manual",        feed ("1.0.1"),       false, "",             0, "You're up to date: BRAX TX9 1.0.1 is the latest version.", "Up to date" },
        { "update, automatic",         feed ("1.0.2"),       true,  "UPDATE 1.0.2", 0, nullptr, "Version 1.0.2 available" },
        { "update, manual",            feed ("1.0.2"),       false, "UPDATE 1.0.2", 1, nullptr, "Version 1.0.2 available" },
        { "critical, automatic",       feed ("1.0.3", true), true,  "UPDATE 1.0.3", 1, nullptr, "Version 1.0.3 available" },
        { "failed, automatic",         { 500, "broken" },    true,  "",             0, nullptr, "Could not check" },
        { "failed, manual",            { 404, "missing" },   false, "",             0, "Could not check for updates. Check the connection and try again later.", "Could not check" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Online online;
        online.server.set ("/feed", c.response);
        // The per-version flag is cleared so a critical alert from an earlier case cannot suppress
        // this one.
        settings::setValue ("criticalShown_1.0.3", false);
        // This must be set before the editor exists, because the automatic check runs as the
        // editor opens.
        setCheckForUpdates (c.automatic);

        Changes changes;
        brax::test::EditorRig rig;
        auto& editor = *rig.editor;

        if (! c.automatic)
            editor.editorLink.checkNow();

        ASSERT_TRUE (changes.waitFor (1));
        brax::test::pumpMessages (30);

        EXPECT_EQ (editor.topBar.getStatusText(), c.badge);
        // Each case fetches the feed exactly once, whether the check is automatic or manual.
        EXPECT_EQ (online.checker.fetches.load(), 1);

        auto alerts = openAlerts();
        int updateAlerts = 0;
        juce::String message;
        // Alerts are told apart by window name: update alerts are counted, and the message box's
        // text is kept.
        for (auto* a : alerts)
        {
            if (a->getName() == "Update available")
                ++updateAlerts;
            else if (a->getName() == "BRAX TX9")
                message = alertText (*a);
        }

        EXPECT_EQ (updateAlerts, c.alerts);
        if (c.message != nullptr)
            EXPECT_TRUE (message.endsWith (c.message)) << message;
        else
            EXPECT_TRUE (message.isEmpty()) << message;

        closeAlerts();
        editor.showAbout();
        ASSERT_NE (editor.aboutCard, nullptr);
        // Row 1 of the about card is the Updates row; it is highlighted only when it reports an
        // available version.
        EXPECT_EQ (editor.aboutCard->getRows()[1].value, c.cardStatus);
        EXPECT_EQ (editor.aboutCard->getRows()[1].highlight, juce::String (c.cardStatus).startsWith ("Version"));

        // The badge opens the update alert; any other badge does nothing.
        closeAlerts();
        // A click on the badge opens the update alert only when the badge shows text.
        editor.statusBadgeClicked();
        EXPECT_EQ (openAlerts().size(), juce::String (c.badge).isNotEmpty() ? 1u : 0u);
    }
}

TEST (UpdateAnswers, CriticalUpdateIsAnnouncedOncePerVersionAlsoAfterARestart)
{
    Online online;
    online.server.set ("/feed", feed ("1.0.4", true));
    setCheckForUpdates (true);

    auto updateAlerts = [] { int n = 0; for (auto* a : openAlerts()) n += a->getName() == "Update available" ? 1 : 0; return n; };

    {
        Changes changes;
        brax::test::EditorRig first;
        // Both editors share the one checker, so the critical update is announced once, yet both
        // show the badge.
        brax::test::EditorRig second; // two editors: one announcement
        ASSERT_TRUE (changes.waitFor (1));
        brax::test::pumpMessages (30);
        EXPECT_EQ (updateAlerts(), 1);
        EXPECT_EQ (first.editor->topBar.getStatusText(), "UPDATE 1.0.4");
        EXPECT_EQ (second.editor->topBar.getStatusText(), "UPDATE 1.0.4");
        closeAlerts();
    }

    // The next process, the same settings: fetched again, not announced again.
    UpdateCheckerTestAccess::startAsNewProcess (online.checker.checker);
    settings::setValue (settings::key::lastUpdateCheck, "0");
    {
        Changes changes;
        brax::test::EditorRig rig;
        ASSERT_TRUE (changes.waitFor (1));
        brax::test::pumpMessages (30);
        EXPECT_EQ (online.checker.fetches.load(), 2);
        EXPECT_EQ (rig.editor->topBar.getStatusText(), "UPDATE 1.0.4");
        EXPECT_EQ (updateAlerts(), 0);
    }
}

TEST (UpdateAnswers, ManualCheckWhileTheAutomaticOneRunsGivesOneAnswerAndNoSecondFetch)
{
    Online online;
    // The server holds this request until release(), so the automatic check is still in flight
    // when checkNow is called.
    online.server.set ("/feed", { 200, "late", {}, true, true });
    setCheckForUpdates (true);

    Changes changes;
    brax::test::EditorRig rig, other;
    ASSERT_TRUE (online.server.waitForHeldRequest());

    rig.editor->editorLink.checkNow(); // dropped: the automatic check holds the slot
    online.server.release();
    ASSERT_TRUE (changes.waitFor (1));
    brax::test::pumpMessages (100);

    // The held automatic fetch was the only one; the manual request started no second fetch.
    EXPECT_EQ (online.server.hits ("/feed"), 1);
    EXPECT_EQ (online.checker.fetches.load(), 1);

    auto alerts = openAlerts();
    ASSERT_EQ (alerts.size(), 1u) << "one answer, and only for the editor that asked";
    // The body "late" is not a signed feed, so the single answer is the failure sentence.
    EXPECT_TRUE (alertText (*alerts[0]).endsWith ("Could not check for updates. Check the connection and try again later."));
}

TEST (UpdateAnswers, AboutCardCheckPutsTheAnswerOnTheCardOrInTheMessageBoxOnceClosed)
{
    Online online;
    online.server.set ("/feed", feed ("1.0.1"));
    setCheckForUpdates (false);

    brax::test::EditorRig rig;
    auto& editor = *rig.editor;
    editor.showAbout();
    ASSERT_NE (editor.aboutCard, nullptr);
    // The about card is shown inside the editor's overlay.
    EXPECT_NE (editor.overlay, nullptr);

    // Up to date: the sentence goes to the card, no message box.
    {
        Changes changes;
        editor.aboutCard->getCheckKey().triggerClick();
        // A few pumps let the click reach the card and start the check before waiting for the
        // answer.
        brax::test::pumpMessages (5);
        ASSERT_TRUE (changes.waitFor (1));
        brax::test::pumpMessages (30);
        // Once the answer arrives, the card is no longer in its checking state and shows the
        // sentence itself.
        EXPECT_FALSE (editor.aboutCard->isChecking());
        EXPECT_EQ (editor.aboutCard->getMessage(), "You're up to date: BRAX TX9 1.0.1 is the latest version.");
        EXPECT_EQ (editor.aboutCard->getRows()[1].value, "Up to date");
        EXPECT_TRUE (openAlerts().empty());
    }

    // An update: the line on the card and the alert as well.
    online.server.set ("/feed", feed ("1.0.2"));
    {
        Changes changes;
        editor.aboutCard->getCheckKey().triggerClick();
        brax::test::pumpMessages (5);
        ASSERT_TRUE (changes.waitFor (1));
        brax::test::pumpMessages (30);
        // On an update, the card's sentence differs from the badge text, and an update alert opens
        // as well.
        EXPECT_EQ (editor.aboutCard->getMessage(), "Version 1.0.2 is available.");
        EXPECT_EQ (openAlerts().size(), 1u);
        closeAlerts();
    }

    // Closed before the answer: it goes to the message box.
    online.server.set ("/feed", { 500, "broken" });
    {
        Changes changes;
        editor.aboutCard->getCheckKey().triggerClick();
        brax::test::pumpMessages (5);
        // Closing the overlay while the check is running destroys the card and clears
        // pendingReply, so the late failure answer goes to the message box instead.
        editor.closeOverlay();
        EXPECT_EQ (editor.aboutCard, nullptr);
        EXPECT_FALSE ((bool) editor.pendingReply);
        ASSERT_TRUE (changes.waitFor (1));
        brax::test::pumpMessages (30);
        auto alerts = openAlerts();
        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts[0]->getName(), "BRAX TX9");
    }
}
