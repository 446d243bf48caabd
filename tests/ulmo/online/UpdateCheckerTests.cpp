/*
 * Tests UpdateChecker against a LocalHttpServer. Each test points the update-address setting at a
 * local path, then runs a check directly with runCheck or through the update job slot with
 * checkIfDue or checkNow. It then reads the state, the latest info, the fixture's fetch counter
 * and the server's hit counts. Automatic checks depend on the enabled setting, one start per
 * process and the last-check stamp; manual checks skip all three. The UpdateSlot tests own the
 * last processor, so destroying it stops the update job, and a stalled fetch must be cancelled
 * without a forced kill.
 */
#include "FeedTestSupport.h"
#include "LocalHttpServer.h"

#include "core/BraxProcessor.h"
#include "ulmo/online/JobSlots.h"
#include "tests/support/Waits.h"

#include <thread>

using namespace ulmo::online;
namespace settings = ulmo::settings;

namespace
{
// Change messages arrive asynchronously on the message thread, so waitFor pumps the loop until
// enough have been counted.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (UpdateChecker& c) : checker (c) { checker.addChangeListener (this); }
    ~ChangeCounter() override { checker.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    /** Runs the message loop until the count reaches n. */
    bool waitFor (int n)
    {
        return brax::testsupport::pumpUntil ([&] { return count >= n; });
    }

    UpdateChecker& checker;
    int count = 0;
};

void useFeed (LocalHttpServer& server, const std::string& path)
{
    // The checker reads this setting on each check, so changing it selects the path for the next
    // one.
    settings::setValue (settings::key::updateUrl, server.url (path));
}

void stampLastCheck (juce::int64 ms)
{
    settings::setValue (settings::key::lastUpdateCheck, juce::String (ms));
}

LocalHttpServer::Response signedAnswer (const juce::String& latest, bool critical = false,
                                        const juce::String& product = "BRAX TX9")
{
    // The feed is signed with the test key through feedtest; the product name defaults to the one
    // the checker expects.
    return { 200, feedtest::signedFeed (feedtest::feedJson (latest, critical, product)) };
}

/** The checker on the test key with automatic checks on, a counter of its change messages
    and a local server whose feed offers 1.0.2. */
struct AutomaticCheckRig
{
    // The body runs after every member is built, server included, so server.url already has the
    // bound port.
    AutomaticCheckRig()
    {
        setCheckForUpdates (true);
        server.set ("/feed", signedAnswer ("1.0.2"));
        useFeed (server, "/feed");
    }

    feedtest::CheckerOnTestKey fixture;
    UpdateChecker& checker = fixture.checker;
    // The counter registers in its constructor and unregisters in its destructor. Declared after
    // the fixture, it is destroyed before the checker.
    ChangeCounter changes { checker };
    LocalHttpServer server;
};
} // namespace

TEST (UpdateChecker, AnswersFromTheLocalServer)
{
    feedtest::CheckerOnTestKey fixture;
    auto& checker = fixture.checker;
    EXPECT_EQ (checker.getState(), UpdateChecker::notChecked);

    LocalHttpServer server, elsewhere;
    // One byte over maxAnswerBytes, so /big fails even though the signed feed in front of the
    // padding is genuine.
    const std::string big (maxAnswerBytes + 1, ' ');
    elsewhere.set ("/feed", signedAnswer ("1.0.9"));

    server.set ("/newer", signedAnswer ("1.0.2"));
    server.set ("/same", signedAnswer ("1.0.1"));
    server.set ("/older", signedAnswer ("1.0"));
    server.set ("/empty-latest", signedAnswer (""));
    server.set ("/404", { 404, "missing" });
    server.set ("/500", { 500, "broken" });
    server.set ("/big", { 200, feedtest::signedFeed (feedtest::feedJson ("1.0.5")) + big });
    server.set ("/redirect", { 302, "", { "Location: " + elsewhere.url ("/feed").toStdString() } });
    server.set ("/other-product", signedAnswer ("1.0.7", false, "BRAX TX8"));
    // The version in the signed body is changed after signing, so its signature no longer matches.
    server.set ("/tampered", { 200, juce::String (signedAnswer ("1.0.2").body).replace ("1.0.2", "1.0.3").toStdString() });
    server.set ("/unsigned", { 200, feedtest::feedJson ("1.0.4").toStdString() });
    server.set ("/not-json", { 200, "<html>hello</html>" });

    struct Step { const char* path; UpdateChecker::State state; const char* latestAfter; };
    // The steps share the checker's state in order. A failure keeps the earlier latest info, while
    // upToDate clears it.
    const Step steps[] = {
        { "/same",          UpdateChecker::upToDate,        "" },
        { "/newer",         UpdateChecker::updateAvailable, "1.0.2" },
        { "/404",           UpdateChecker::failed,          "1.0.2" }, // earlier result kept
        { "/500",           UpdateChecker::failed,          "1.0.2" },
        { "/big",           UpdateChecker::failed,          "1.0.2" },
        { "/redirect",      UpdateChecker::failed,          "1.0.2" },
        { "/other-product", UpdateChecker::failed,          "1.0.2" },
        { "/tampered",      UpdateChecker::failed,          "1.0.2" },
        { "/unsigned",      UpdateChecker::failed,          "1.0.2" },
        { "/not-json",      UpdateChecker::failed,          "1.0.2" },
        { "/older",         UpdateChecker::upToDate,        "" },
        { "/newer",         UpdateChecker::updateAvailable, "1.0.2" },
        { "/empty-latest",  UpdateChecker::upToDate,        "" },
    };

    for (auto& step : steps)
    {
        const int fetchesBefore = fixture.fetches;
        const int hitsBefore = server.hits (step.path);
        useFeed (server, step.path);

        // runCheck (true) fetches regardless of the stamp and returns whether an update is
        // available afterwards.
        const bool available = checker.runCheck (true);

        EXPECT_EQ (checker.getState(), step.state) << step.path;
        EXPECT_EQ (checker.latestInfo().latest, step.latestAfter) << step.path;
        EXPECT_EQ (available, juce::String (step.latestAfter).isNotEmpty()) << step.path;
        EXPECT_EQ (checker.isUpdateAvailable(), available) << step.path;
        EXPECT_EQ (fixture.fetches - fetchesBefore, 1) << step.path;
        EXPECT_EQ (server.hits (step.path) - hitsBefore, 1) << step.path << ": fetched once";
    }

    EXPECT_EQ (elsewhere.totalHits(), 0) << "the redirect to http was not followed";
}

TEST (UpdateChecker, AnUpdateCarriesTheWholeAnswer)
{
    feedtest::CheckerOnTestKey fixture;
    LocalHttpServer server;

    juce::String notes;
    // Ten notes more than maxNotes, so the cap has something to drop.
    for (int i = 0; i < maxNotes + 10; ++i)
        notes << (i ? ", " : "") << "\"note " << i << "\"";

    server.set ("/feed", { 200, feedtest::signedFeed (
        "{\"product\": \"BRAX TX9\", \"latest\": \"1.0.2\", \"released\": \"2026-12-01\", \"notes\": [" + notes
        + "], \"download\": {\"win\": \"https://example.invalid/w\", \"linux\": \"https://example.invalid/l\"}, \"critical\": true, \"extra\": {\"k\": [1]}}") });
    useFeed (server, "/feed");

    ASSERT_TRUE (fixture.checker.runCheck (true));
    const auto info = fixture.checker.latestInfo();
    EXPECT_EQ (info.latest, "1.0.2");
    EXPECT_EQ (info.released, "2026-12-01");
    // The download member is chosen by the platform key; the feed gives URLs under "win" and
    // "linux".
    EXPECT_EQ (info.download, "https://example.invalid/" + juce::String (downloadPlatformKey() == "win" ? "w" : "l"));
    EXPECT_TRUE (info.critical);
    ASSERT_EQ (info.notes.size(), maxNotes) << "notes beyond the cap are dropped";
    EXPECT_EQ (info.notes[0], "note 0");
    EXPECT_EQ (info.notes[maxNotes - 1], "note " + juce::String (maxNotes - 1));
}

TEST (UpdateChecker, OnlySecureOrLoopbackAddressesAreFetched)
{
    feedtest::CheckerOnTestKey fixture;

    // A remote address over plain http, a file URL, an ftp URL and an empty address all fail
    // before any fetch, so the counter stays 0.
    for (auto* address : { "http://www.ulmodsp.com/updates/brax.json", "file:///etc/hostname", "ftp://127.0.0.1/x", "" })
    {
        settings::setValue (settings::key::updateUrl, address);
        EXPECT_FALSE (fixture.checker.runCheck (true));
        EXPECT_EQ (fixture.checker.getState(), UpdateChecker::failed) << address;
    }

    EXPECT_EQ (fixture.fetches.load(), 0);
}

TEST (UpdateChecker, AutomaticCheckOncePerProcessAndPerDay)
{
    AutomaticCheckRig rig;
    auto& checker = rig.checker;

    const auto now = juce::Time::currentTimeMillis();

    // Fetched within the last day: nothing is fetched, and the old state is announced.
    stampLastCheck (now - autoCheckIntervalMs / 2);
    checker.checkIfDue();
    // Even a check skipped because of the stamp sends a change message and marks the automatic
    // check as started.
    ASSERT_TRUE (rig.changes.waitFor (1));
    EXPECT_TRUE (checker.hasAutoCheckStarted());
    EXPECT_EQ (checker.getState(), UpdateChecker::notChecked);
    EXPECT_EQ (rig.fixture.fetches.load(), 0);

    // Once per process, even after a throttled first check: no job is started.
    stampLastCheck (0);
    // The slot still holds the first check's job; an unchanged pointer shows that checkIfDue
    // started nothing.
    const auto* firstJob = jobSlot (updateSlot).get();
    checker.checkIfDue();
    EXPECT_EQ (jobSlot (updateSlot).get(), firstJob) << "no second automatic run";
    EXPECT_EQ (rig.fixture.fetches.load(), 0);

    // Another process: due now.
    UpdateCheckerTestAccess::startAsNewProcess (checker);
    checker.checkIfDue();
    ASSERT_TRUE (rig.changes.waitFor (2));
    EXPECT_EQ (checker.getState(), UpdateChecker::updateAvailable);
    EXPECT_EQ (rig.fixture.fetches.load(), 1);
    const auto stamp = settings::lastUpdateCheck();
    // The stamp is written at fetch time, so it is not earlier than now.
    EXPECT_GE (stamp, now);

    // The run just stored its stamp: not again within 24 hours, directly either.
    EXPECT_TRUE (checker.runCheck (false));
    EXPECT_EQ (rig.fixture.fetches.load(), 1);
    EXPECT_EQ (settings::lastUpdateCheck(), stamp);

    // A stamp in the future (a clock that was wrong once) counts as due.
    stampLastCheck (juce::Time::currentTimeMillis() + 30LL * autoCheckIntervalMs);
    EXPECT_TRUE (checker.runCheck (false));
    EXPECT_EQ (rig.fixture.fetches.load(), 2);
    EXPECT_LE (settings::lastUpdateCheck(), juce::Time::currentTimeMillis());

    // More than a day ago: due.
    stampLastCheck (juce::Time::currentTimeMillis() - autoCheckIntervalMs - 1);
    checker.runCheck (false);
    EXPECT_EQ (rig.fixture.fetches.load(), 3);
    EXPECT_EQ (rig.server.hits ("/feed"), 3);
}

TEST (UpdateChecker, AutomaticCheckRefusedWhileTheJobsStopLeavesTheProcessFreeToCheckLater)
{
    AutomaticCheckRig rig;
    auto& checker = rig.checker;
    stampLastCheck (0);

    // The last instance closes: its stop waits for a job that takes a while to end.
    juce::WaitableEvent exitAsked, release;
    // The job first spins until it is asked to exit, then waits up to 10 s on release, which keeps
    // stopAllJobs busy.
    ASSERT_EQ (startJob (jobSlot (1), [&]
    {
        while (! juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep (1);
        exitAsked.signal();
        release.wait (10000);
    }), JobStart::started);
    // The stop runs on its own thread, so this thread can call checkIfDue while the stop is still
    // waiting.
    std::thread stopping ([] { stopAllJobs(); });
    ASSERT_TRUE (exitAsked.wait (10000));

    // A new instance's editor opens meanwhile: its automatic check cannot start.
    checker.checkIfDue();
    // No job starts while the stop runs, and the per-process flag stays unset, so a later
    // checkIfDue may still check.
    EXPECT_EQ (jobSlot (updateSlot), nullptr);
    EXPECT_FALSE (checker.hasAutoCheckStarted());

    release.signal();
    stopping.join();

    // The next editor that opens checks.
    checker.checkIfDue();
    EXPECT_TRUE (checker.hasAutoCheckStarted());
    ASSERT_TRUE (rig.changes.waitFor (1));
    EXPECT_EQ (checker.getState(), UpdateChecker::updateAvailable);
    EXPECT_EQ (rig.fixture.fetches.load(), 1);
}

TEST (UpdateChecker, DisabledAutomaticCheckDoesNothingUntilEnabled)
{
    feedtest::CheckerOnTestKey fixture;
    auto& checker = fixture.checker;
    ChangeCounter changes (checker);
    LocalHttpServer server;
    server.set ("/feed", signedAnswer ("1.0.1"));
    useFeed (server, "/feed");

    // The update slot may hold the finished job of an earlier check: no new job replaces it.
    setCheckForUpdates (false);
    EXPECT_FALSE (checkForUpdatesEnabled());
    // Waiting until any earlier update job has finished makes the pointer comparison below
    // meaningful.
    ASSERT_TRUE (brax::testsupport::pumpUntil ([] { return ! isJobRunning (jobSlot (updateSlot)); }));
    const auto* const earlierJob = jobSlot (updateSlot).get();
    checker.checkIfDue();
    EXPECT_FALSE (checker.hasAutoCheckStarted());
    EXPECT_EQ (jobSlot (updateSlot).get(), earlierJob) << "a job was started";
    EXPECT_FALSE (isJobRunning (jobSlot (updateSlot))) << "nothing runs";

    // A manual check ignores the setting and the day rule, and stores a new stamp.
    stampLastCheck (juce::Time::currentTimeMillis());
    checker.checkNow();
    ASSERT_TRUE (changes.waitFor (1));
    EXPECT_EQ (checker.getState(), UpdateChecker::upToDate);
    EXPECT_EQ (fixture.fetches.load(), 1);

    setCheckForUpdates (true);
    stampLastCheck (0);
    checker.checkIfDue();
    ASSERT_TRUE (changes.waitFor (2));
    EXPECT_TRUE (checker.hasAutoCheckStarted());
    EXPECT_EQ (fixture.fetches.load(), 2);
}

TEST (UpdateChecker, CriticalAlertOncePerVersionAlsoInALaterProcess)
{
    feedtest::CheckerOnTestKey fixture;
    auto& checker = fixture.checker;
    LocalHttpServer server;
    server.set ("/critical", signedAnswer ("1.0.2", true));
    server.set ("/critical-next", signedAnswer ("1.0.3", true));
    server.set ("/plain", signedAnswer ("1.0.2", false));

    // takeCriticalAlert returns true once for each critical version and marks it as shown.
    EXPECT_FALSE (checker.takeCriticalAlert()) << "nothing known yet";

    useFeed (server, "/plain");
    checker.runCheck (true);
    EXPECT_FALSE (checker.takeCriticalAlert()) << "not critical";

    useFeed (server, "/critical");
    checker.runCheck (true);
    EXPECT_TRUE (checker.takeCriticalAlert());
    EXPECT_FALSE (checker.takeCriticalAlert());

    UpdateCheckerTestAccess::startAsNewProcess (checker);
    // The shown mark is stored in the settings under a key that includes the version, so a new
    // process still sees it.
    EXPECT_TRUE (settings::getBool ("criticalShown_1.0.2", false)) << "kept in the settings file";
    checker.runCheck (true);
    EXPECT_EQ (checker.getState(), UpdateChecker::updateAvailable);
    EXPECT_FALSE (checker.takeCriticalAlert()) << "announced in an earlier process";

    useFeed (server, "/critical-next");
    checker.runCheck (true);
    EXPECT_TRUE (checker.takeCriticalAlert()) << "a newer critical version is announced again";
}

//==============================================================================
TEST (UpdateSlot, SecondStartWhileFetchingIsDroppedAndShutdownCancelsTheFetch)
{
    feedtest::CheckerOnTestKey fixture;
    auto& checker = fixture.checker;
    LocalHttpServer server;
    // A held response: the server reads the request and sends nothing until it is released.
    server.set ("/slow", { 200, "late", {}, true, true });
    useFeed (server, "/slow");

    const int liveBefore = liveInstanceCount().load();
    ASSERT_EQ (liveBefore, 0) << "this test needs to own the last processor";
    const int forcedBefore = forcedStopCount().load();

    auto processor = std::make_unique<BraxProcessor>();
    checker.checkNow();
    ASSERT_TRUE (server.waitForHeldRequest());
    EXPECT_TRUE (isJobRunning (jobSlot (updateSlot)));

    std::atomic<bool> secondRan { false };
    // The fetch is still held, so the slot's job is running and a second start is refused.
    EXPECT_EQ (startJob (jobSlot (updateSlot), [&] { secondRan = true; }), JobStart::busy);
    checker.checkNow(); // dropped as well

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // This is the only live processor, so destroying it stops every job, including the one blocked
    // in the fetch.
    processor.reset(); // the last processor: every job is stopped
    const auto stopMs = juce::Time::getMillisecondCounterHiRes() - started;

    // The server still holding means the client closed the connection itself; no answer and no
    // server timeout ended the fetch.
    EXPECT_TRUE (server.isHolding()) << "the fetch was cancelled, not answered or timed out";
    EXPECT_EQ (forcedStopCount().load(), forcedBefore) << "no thread was killed";
    EXPECT_EQ (jobSlot (updateSlot), nullptr);
    EXPECT_FALSE (secondRan.load());
    EXPECT_EQ (server.hits ("/slow"), 1);
    EXPECT_EQ (checker.getState(), UpdateChecker::failed);
    // The duration is printed for information only; nothing asserts on it.
    std::cout << "[ info ] stopping a job stuck in a fetch took " << juce::roundToInt (stopMs) << " ms\n";
    // Ends the held handler's wait so its thread can return.
    server.release();
}

TEST (UpdateSlot, SlowFeedTimesOutAsAFailedCheck)
{
    feedtest::CheckerOnTestKey fixture;
    LocalHttpServer server;
    server.set ("/newer", signedAnswer ("1.0.2"));
    server.set ("/slow", { 200, "late", {}, true, true });

    useFeed (server, "/newer");
    // A good result comes first, so the timeout below can show that the earlier update info is
    // kept.
    ASSERT_TRUE (fixture.checker.runCheck (true));

    useFeed (server, "/slow");
    // The checker gives up before the server's 20 s hold ends. The state becomes failed, but the
    // update found earlier stays available.
    EXPECT_TRUE (fixture.checker.runCheck (true)) << "the earlier update stays available";
    EXPECT_EQ (fixture.checker.getState(), UpdateChecker::failed);
    EXPECT_EQ (fixture.checker.latestInfo().latest, "1.0.2");
    EXPECT_TRUE (server.isHolding()) << "given up by the time-out, not by an answer";
    EXPECT_EQ (server.hits ("/slow"), 1);
    server.release();
}

TEST (UpdateChecker, StampTextsAreReadAsLeadingDecimalNumbers)
{
    feedtest::CheckerOnTestKey fixture;
    LocalHttpServer server;
    server.set ("/feed", signedAnswer ("1.0.1"));
    useFeed (server, "/feed");

    const auto hourAgo = juce::String (juce::Time::currentTimeMillis() - 3600000);

    struct Case { juce::String stamp; bool due; };
    // A stamp is read as a leading decimal number after optional spaces and sign, and trailing
    // text is ignored. Empty or non-numeric text reads as 0, a negative value lies far in the
    // past, and a value beyond 64 bits reads as a future time; all of those are due.
    const Case cases[] = {
        { hourAgo,                       false },
        { "  " + hourAgo,                false },
        { "+" + hourAgo,                 false },
        { hourAgo + "ms",                false },
        { "",                            true },
        { "soon",                        true },
        { "-" + hourAgo,                 true },
        { "99999999999999999999999999",  true },  // beyond 64 bits: the largest value, in the future
        { "-99999999999999999999999999", true },
    };

    for (auto& c : cases)
    {
        settings::setValue (settings::key::lastUpdateCheck, c.stamp);
        const int before = fixture.fetches;
        // Without forcing, a fetch happens only when the stamp makes the check due, so the fetch
        // count shows how the stamp was read.
        fixture.checker.runCheck (false);
        EXPECT_EQ (fixture.fetches - before, c.due ? 1 : 0) << "\"" << c.stamp << "\"";
    }
}

TEST (UpdateSlot, ShutdownCancelsAFetchStalledInTheBody)
{
    feedtest::CheckerOnTestKey fixture;
    LocalHttpServer server;
    // Content-Length promises the whole body, but only the first 20 body bytes are sent before the
    // stall.
    LocalHttpServer::Response stalled { 200, feedtest::signedFeed (feedtest::feedJson ("1.0.2")), {}, true, true };
    stalled.holdAfterBody = 20;
    server.set ("/stalled", stalled);
    useFeed (server, "/stalled");

    ASSERT_EQ (liveInstanceCount().load(), 0) << "this test needs to own the last processor";
    const int forcedBefore = forcedStopCount().load();

    auto processor = std::make_unique<BraxProcessor>();
    fixture.checker.checkNow();
    ASSERT_TRUE (server.waitForHeldRequest());

    // The last processor goes while the response body is still incomplete; its stop has to cancel
    // a read already under way.
    processor.reset();

    EXPECT_TRUE (server.isHolding()) << "cancelled while the body was still coming";
    EXPECT_EQ (forcedStopCount().load(), forcedBefore);
    EXPECT_EQ (fixture.checker.getState(), UpdateChecker::failed);
    // A cancelled check leaves no update available, since no earlier result exists in this test.
    EXPECT_FALSE (fixture.checker.isUpdateAvailable());
    server.release();
}
