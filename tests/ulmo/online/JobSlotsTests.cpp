/*
 * Tests the job slots, each of which runs one background job. A slot refuses a new job while its
 * job runs and accepts one once that job has finished. Destroying processors stops the jobs only
 * when the last live processor goes. Each test starts work with startJob on a slot from jobSlot
 * and orders its steps with events, atomics or polling of isJobRunning, so every check sees a
 * known point in the job's life. The last test makes sure the stop waits for the job without
 * holding the slots' lock and without forcing a kill.
 */
#include <gtest/gtest.h>

#include "core/BraxProcessor.h"
#include "ulmo/online/JobSlots.h"

#include <atomic>

using namespace ulmo::online;

TEST (JobSlots, RunningSlotRefusesFinishedSlotIsReplaced)
{
    BraxProcessor keepAlive; // the slots live while a processor does
    auto& slot = jobSlot (1);

    juce::WaitableEvent release, started;
    std::atomic<int> firstRuns { 0 }, secondRuns { 0 }, thirdRuns { 0 };

    // The job blocks on release, so the slot is still running when the second start is tried.
    ASSERT_EQ (startJob (slot, [&] { ++firstRuns; started.signal(); release.wait (-1); }), JobStart::started);
    started.wait (-1);
    EXPECT_TRUE (isJobRunning (slot));
    EXPECT_EQ (startJob (slot, [&] { ++secondRuns; }), JobStart::busy);

    release.signal();
    // Poll until the first job's thread has really finished; only a finished slot accepts a
    // replacement.
    while (isJobRunning (slot))
        juce::Thread::sleep (1);

    juce::WaitableEvent done;
    EXPECT_EQ (startJob (slot, [&] { ++thirdRuns; done.signal(); }), JobStart::started);
    done.wait (-1);

    EXPECT_EQ (firstRuns.load(), 1);
    EXPECT_EQ (secondRuns.load(), 0);
    EXPECT_EQ (thirdRuns.load(), 1);
}

TEST (JobSlots, LastProcessorStopsEveryJob)
{
    // Other tests may leave processors alive, so every count here is relative to this value.
    const int before = liveInstanceCount().load();
    auto first = std::make_unique<BraxProcessor>();
    auto second = std::make_unique<BraxProcessor>();
    EXPECT_EQ (liveInstanceCount().load(), before + 2);

    juce::WaitableEvent started;
    std::atomic<bool> finished { false };
    ASSERT_EQ (startJob (jobSlot (updateSlot), [&]
    {
        started.signal();
        juce::Thread::sleep (200);
        finished = true;
    }), JobStart::started);
    started.wait (-1);

    first.reset();
    // With one processor still alive, destroying the other leaves the running job and its slot
    // alone.
    EXPECT_NE (jobSlot (updateSlot), nullptr) << "one of two processors stops nothing";

    second.reset();
    // Only when no processor existed before the test is the second one the last; only then are all
    // slots stopped and emptied.
    if (before == 0)
    {
        EXPECT_TRUE (finished.load()) << "the last processor waits for the running job";
        for (int i = 0; i < numJobSlots; ++i)
            EXPECT_EQ (jobSlot (i), nullptr) << i;
    }
    EXPECT_EQ (liveInstanceCount().load(), before);
}

TEST (JobSlots, StoppingWaitsWithoutHoldingTheSlotsAndKillsNothing)
{
    ASSERT_EQ (liveInstanceCount().load(), 0) << "this test needs to own the last processor";
    const int forcedBefore = forcedStopCount().load();
    auto processor = std::make_unique<BraxProcessor>();

    // A job that, once asked to exit, still asks about the slots before it returns: if the
    // stop held the jobs mutex while waiting, this could only end by a forced kill.
    juce::WaitableEvent started;
    std::atomic<bool> askedAfterExit { false };
    ASSERT_EQ (startJob (jobSlot (1), [&]
    {
        started.signal();
        // The job keeps running until the stop asks its thread to exit.
        while (! juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep (1);
        (void) isJobRunning (jobSlot (2));
        askedAfterExit = true;
    }), JobStart::started);
    started.wait (-1);

    processor.reset();

    EXPECT_TRUE (askedAfterExit.load());
    // An unchanged forced-stop count shows the job returned by itself after being asked to exit.
    EXPECT_EQ (forcedStopCount().load(), forcedBefore);
    EXPECT_EQ (jobSlot (1), nullptr);
}
