#include "ulmo/online/JobSlots.h"

#include <array>
#include <mutex>
#include <vector>

namespace ulmo::online
{

class Job final : public juce::Thread
{
public:
    explicit Job (std::function<void()> workToRun)
        : juce::Thread (juce::String ("BRAX TX9") + " online"),
          work (std::move (workToRun))
    {
    }

    ~Job() override = default;

    void run() override
    {
        if (work)
            work();
    }

private:
    std::function<void()> work;
};

namespace
{
    std::mutex& jobsMutex()
    {
        static std::mutex m;
        return m;
    }

    std::array<std::unique_ptr<Job>, numJobSlots>& slots()
    {
        static std::array<std::unique_ptr<Job>, numJobSlots> s;
        return s;
    }

    // Guarded by the jobs mutex.
    int& stopsInProgress()
    {
        static int count = 0;
        return count;
    }
}

std::unique_ptr<Job>& jobSlot (int index)
{
    return slots()[(size_t) juce::jlimit (0, numJobSlots - 1, index)];
}

JobStart startJob (std::unique_ptr<Job>& slot, std::function<void()> work)
{
    std::unique_lock<std::mutex> lock (jobsMutex());

    // While the last instance stops the jobs, nothing new starts.
    const auto refusal = stopsInProgress() > 0 ? JobStart::stopping
                       : (slot != nullptr && slot->isThreadRunning()) ? JobStart::busy
                       : JobStart::started;

    if (refusal != JobStart::started)
    {
        lock.unlock();
        work = nullptr; // dropped unrun
        return refusal;
    }

    if (slot != nullptr)
        slot->stopThread (100);

    slot = std::make_unique<Job> (std::move (work));
    slot->startThread();
    return JobStart::started;
}

void stopAllJobs()
{
    std::vector<std::unique_ptr<Job>> stopping;

    {
        // The mutex guards only the slots; the waits below run without it, so a host's
        // thread that starts or asks about a job is never held up by a stopping transfer.
        std::lock_guard<std::mutex> lock (jobsMutex());
        ++stopsInProgress();

        for (auto& slot : slots())
        {
            if (slot != nullptr)
            {
                // A job's transfer watches this request and cancels itself at once.
                slot->signalThreadShouldExit();
                stopping.push_back (std::move (slot));
            }
        }
    }

    for (auto& job : stopping)
    {
        if (! job->waitForThreadToExit (stopWaitMs))
        {
            ++forcedStopCount();
            job->stopThread (100); // the framework's last resort: ends the thread by force
        }

        job.reset();
    }

    std::lock_guard<std::mutex> lock (jobsMutex());
    --stopsInProgress();
}

std::atomic<int>& forcedStopCount() noexcept
{
    static std::atomic<int> count { 0 };
    return count;
}

std::atomic<std::int32_t>& liveInstanceCount() noexcept
{
    static std::atomic<std::int32_t> count { 0 };
    return count;
}

void releaseOnlineServices()
{
    if (liveInstanceCount().fetch_sub (1) == 1)
        stopAllJobs();
}

bool isJobRunning (std::unique_ptr<Job>& slot)
{
    std::lock_guard<std::mutex> lock (jobsMutex());
    return slot != nullptr && slot->isThreadRunning();
}

} // namespace ulmo::online
