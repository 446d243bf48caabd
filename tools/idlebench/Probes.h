#pragma once
// What the idle benchmark counts inside its own process, underneath both copies of the
// framework (its own, and the one inside each loaded module):
//
// - heap allocations: the program defines malloc and its relatives, which the modules'
//   calls reach first (the program's symbols come before every library's), and forwards
//   them to the C library;
// - X round trips: every request that waits for its reply ends in libxcb's
//   xcb_wait_for_reply64 (Xlib's _XReply calls it), which the program defines the same
//   way. Whatever table the framework calls Xlib through, Xlib's own call into libxcb
//   comes here; counted per X connection (each copy of the framework opens its own);
// - calls of chosen functions of a module (its timer callbacks): a breakpoint instruction
//   on the function's first byte, counted by the trap handler, which steps the original
//   instruction and puts the breakpoint back.
//
// Counting costs an atomic add per event. While recording is on, every allocation and
// every round trip also keeps its call stack, for attribution afterwards (that costs a
// stack walk each, so the CPU is never measured while recording).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace idlebench
{
std::uint64_t allocations() noexcept;

struct ConnectionReplies
{
    const void* connection;
    std::uint64_t replies;
};
std::vector<ConnectionReplies> roundTripsByConnection();

constexpr int maxFrames = 40;

struct Record
{
    enum Kind : std::uint8_t { allocation, roundTrip } kind;
    std::uint8_t depth;
    const void* connection; // round trips only
    void* frames[maxFrames];
};

void startRecording();
void stopRecording();
std::size_t recordCount() noexcept;   // since startRecording
const Record& record (std::size_t index) noexcept;
bool recordsOverflowed() noexcept;

// Breakpoints: added once (the function's address and a name), switched on and off together.
int addBreakpoint (void* function, const std::string& name);
void setBreakpointsEnabled (bool enabled);
std::uint64_t breakpointHits (int index) noexcept;
const std::string& breakpointName (int index);
int breakpointCount() noexcept;

// Walks the stack once, so the unwinder is loaded before the first recording.
void warmUp();
} // namespace idlebench
