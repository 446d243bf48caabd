#pragma once
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace ulmo::online
{

// One piece of background work on a worker thread of its own.
class Job;

// Process-wide job slots. Slot 0 is the update slot.
constexpr int updateSlot = 0;
constexpr int numJobSlots = 4;

// The slot's owning pointer (index limited to the slot range). Guarded by the jobs mutex
// inside startJob and stopAllJobs; never touch it elsewhere.
std::unique_ptr<Job>& jobSlot (int index);

// What startJob did with the work.
enum class JobStart
{
    started,  // runs on a new worker thread
    busy,     // dropped unrun: the slot's previous job is still running
    stopping  // dropped unrun: the jobs are being stopped (the last instance is closing)
};

// Starts the work on a new worker thread in the slot, unless the slot is busy or every job
// is being stopped. Message thread.
JobStart startJob (std::unique_ptr<Job>& slot, std::function<void()> work);

// How long stopAllJobs waits for a job to end by itself before the framework ends it by force.
constexpr int stopWaitMs = 6000;

// Asks every slot's job to exit (an online transfer cancels itself at once), waits for each
// (up to stopWaitMs) without holding the jobs mutex, and deletes them. No job starts meanwhile.
void stopAllJobs();

// How many jobs stopAllJobs had to end by force since the module was loaded (for tests).
std::atomic<int>& forcedStopCount() noexcept;

// Number of live plug-in instances in this process. Each processor raises it once.
std::atomic<std::int32_t>& liveInstanceCount() noexcept;

// Lowers the live instance count; the call that brings it to zero stops every job.
void releaseOnlineServices();

// True while the slot holds a job whose thread runs (for callers and tests).
bool isJobRunning (std::unique_ptr<Job>& slot);

} // namespace ulmo::online
