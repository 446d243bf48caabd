#include "ulmo/online/JobSlots.h"

#include <array>
#include <mutex>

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
}

std::unique_ptr<Job>& jobSlot (int index)
{
    return slots()[(size_t) juce::jlimit (0, numJobSlots - 1, index)];
}

bool startJob (std::unique_ptr<Job>& slot, std::function<void()> work)
{
    std::unique_lock<std::mutex> lock (jobsMutex());

    if (slot != nullptr && slot->isThreadRunning())
    {
        lock.unlock();
        work = nullptr; // dropped unrun
        return false;
    }

    if (slot != nullptr)
        slot->stopThread (100);

    slot = std::make_unique<Job> (std::move (work));
    slot->startThread();
    return true;
}

void stopAllJobs()
{
    std::lock_guard<std::mutex> lock (jobsMutex());

    for (auto& slot : slots())
    {
        if (slot != nullptr)
        {
            slot->stopThread (6000);
            auto finished = std::move (slot);
            finished.reset();
        }
    }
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
