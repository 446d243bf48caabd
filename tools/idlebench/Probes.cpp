/*
 * Counts heap allocations and X server reply waits in this process, and counts calls to chosen
 * functions through software breakpoints. The program exports its own malloc family and xcb
 * reply-wait functions; each bumps a counter and, while recording is on, stores a backtrace in a
 * fixed record array before forwarding to the C library or libxcb. A breakpoint overwrites a
 * function's first byte with a trap instruction. The SIGTRAP handler puts the byte back,
 * single-steps it, then re-arms the trap. Breakpoints must be added before setBreakpointsEnabled
 * patches them in.
 */
#include "Probes.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

// The C library's own allocator, under the names it exports for programs that wrap it.
extern "C"
{
void* __libc_malloc (std::size_t);
void __libc_free (void*);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
}

namespace idlebench
{
namespace
{
std::atomic<std::uint64_t> allocationTotal { 0 };
std::atomic<bool> recording { false };
// Guards keepStack against re-entry, since backtrace may call malloc, which would call back into
// keepStack.
__attribute__ ((tls_model ("initial-exec"))) thread_local bool insideProbe = false;

constexpr std::size_t maxRecords = 1u << 17;
Record records[maxRecords];
std::atomic<std::size_t> recordTotal { 0 };

void keepStack (Record::Kind kind, const void* connection) noexcept
{
    if (insideProbe)
        return;
    insideProbe = true; // the stack walk may allocate the first time
    // The counter keeps growing past capacity so that recordsOverflowed can tell records were
    // dropped: after 131073 calls, recordCount gives 131072 and recordsOverflowed gives true.
    const auto index = recordTotal.fetch_add (1, std::memory_order_relaxed);
    if (index < maxRecords)
    {
        auto& r = records[index];
        r.kind = kind;
        r.connection = connection;
        r.depth = (std::uint8_t) backtrace (r.frames, maxFrames);
    }
    insideProbe = false;
}

inline void noteAllocation() noexcept
{
    allocationTotal.fetch_add (1, std::memory_order_relaxed);
    if (recording.load (std::memory_order_relaxed))
        keepStack (Record::allocation, nullptr);
}

//==============================================================================
struct ConnectionSlot
{
    std::atomic<const void*> connection { nullptr };
    std::atomic<std::uint64_t> replies { 0 };
};
// Each distinct connection claims the first empty slot. A seventeenth distinct connection gets no
// reply count, though its backtraces are still recorded.
ConnectionSlot connections[16];

void noteReply (const void* connection) noexcept
{
    for (auto& slot : connections)
    {
        const void* held = slot.connection.load();
        // If the compare-exchange fails, another thread filled the slot. Reloading lets that
        // connection still be counted here if it is the same one.
        if (held == nullptr && ! slot.connection.compare_exchange_strong (held, connection))
            held = slot.connection.load(); // another thread took the slot first
        if (held != nullptr && held != connection)
            continue;
        slot.replies.fetch_add (1, std::memory_order_relaxed);
        break;
    }
    if (recording.load (std::memory_order_relaxed))
        keepStack (Record::roundTrip, connection);
}

void* libxcbFunction (const char* name)
{
    // RTLD_NEXT finds the definition after this program's own. The fallback only uses a libxcb
    // that is already loaded (RTLD_NOLOAD), so this returns null when libxcb is absent.
    if (void* f = dlsym (RTLD_NEXT, name))
        return f;
    if (void* xcb = dlopen ("libxcb.so.1", RTLD_NOLOAD | RTLD_LAZY))
        return dlsym (xcb, name);
    return nullptr;
}

//==============================================================================
struct Breakpoint
{
    std::uint8_t* address = nullptr;
    std::uint8_t original = 0;
    std::string name;
    std::atomic<std::uint64_t> hits { 0 };
};
constexpr int maxBreakpoints = 1024;
Breakpoint breakpoints[maxBreakpoints];
std::atomic<int> breakpointTotal { 0 };
std::atomic<bool> breakpointsOn { false };
__attribute__ ((tls_model ("initial-exec"))) thread_local std::uint8_t* stepping = nullptr;

constexpr std::uint8_t trapInstruction = 0xcc;
// The x86 trap flag in EFLAGS: with it set, the CPU raises SIGTRAP again after executing one
// instruction.
constexpr greg_t trapFlag = 0x100;

void onTrap (int, siginfo_t*, void* context)
{
    auto& registers = static_cast<ucontext_t*> (context)->uc_mcontext.gregs;

    // The single step after a breakpoint: the original instruction ran; put the trap back.
    if (stepping != nullptr)
    {
        // If breakpoints were disabled during the step, the original byte stays in place.
        if (breakpointsOn.load())
            *stepping = trapInstruction;
        stepping = nullptr;
        registers[REG_EFL] &= ~trapFlag;
        return;
    }

    // After the trap instruction, RIP points one byte past it, so subtracting one gives the
    // patched address. RIP is rewound below so that the original instruction executes.
    auto* at = reinterpret_cast<std::uint8_t*> (registers[REG_RIP]) - 1;
    for (int i = 0; i < breakpointTotal.load(); ++i)
    {
        auto& b = breakpoints[i];
        if (b.address != at)
            continue;

        *at = b.original;
        registers[REG_RIP] = reinterpret_cast<greg_t> (at);
        if (breakpointsOn.load())
        {
            b.hits.fetch_add (1, std::memory_order_relaxed);
            stepping = at;
            registers[REG_EFL] |= trapFlag;
        }
        return;
    }

    // Not one of ours.
    signal (SIGTRAP, SIG_DFL);
    raise (SIGTRAP);
}

void makeWritable (void* address)
{
    const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    // Rounds down to a page boundary and covers two pages. With 4096-byte pages, address 0x401ff0
    // gives a range from 0x401000 to 0x403000.
    auto* start = reinterpret_cast<void*> ((std::uintptr_t) address & ~(page - 1));
    mprotect (start, page * 2, PROT_READ | PROT_WRITE | PROT_EXEC);
}
} // namespace

std::uint64_t allocations() noexcept { return allocationTotal.load(); }

std::vector<ConnectionReplies> roundTripsByConnection()
{
    std::vector<ConnectionReplies> result;
    for (auto& slot : connections)
        if (auto* c = slot.connection.load())
            result.push_back ({ c, slot.replies.load() });
    return result;
}

void startRecording()
{
    recordTotal.store (0);
    recording.store (true);
}

void stopRecording() { recording.store (false); }

std::size_t recordCount() noexcept { return std::min (recordTotal.load(), maxRecords); }
const Record& record (std::size_t index) noexcept { return records[index]; }
bool recordsOverflowed() noexcept { return recordTotal.load() > maxRecords; }

int addBreakpoint (void* function, const std::string& name)
{
    // Installed once, on the first call, through static initialisation. SA_SIGINFO makes the
    // handler receive the saved register context it edits.
    static const bool handlerInstalled = []
    {
        struct sigaction action {};
        action.sa_sigaction = onTrap;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset (&action.sa_mask);
        return sigaction (SIGTRAP, &action, nullptr) == 0;
    }();

    // Returns -1 if the handler could not be installed, if all 1024 slots are used, or if the
    // function is null.
    const int index = breakpointTotal.load();
    if (! handlerInstalled || index >= maxBreakpoints || function == nullptr)
        return -1;

    auto& b = breakpoints[index];
    b.address = static_cast<std::uint8_t*> (function);
    // Only saves the byte and unprotects the page; the trap byte is written by
    // setBreakpointsEnabled.
    b.original = *b.address;
    b.name = name;
    makeWritable (b.address);
    breakpointTotal.store (index + 1);
    return index;
}

void setBreakpointsEnabled (bool enabled)
{
    breakpointsOn.store (enabled);
    // Writes either the trap byte or the saved original byte at every registered address.
    for (int i = 0; i < breakpointTotal.load(); ++i)
        *breakpoints[i].address = enabled ? trapInstruction : breakpoints[i].original;
}

std::uint64_t breakpointHits (int index) noexcept { return breakpoints[index].hits.load(); }
const std::string& breakpointName (int index) { return breakpoints[index].name; }
int breakpointCount() noexcept { return breakpointTotal.load(); }

// Runs one stack walk ahead of time, because the first walk may allocate.
void warmUp()
{
    void* frames[4];
    backtrace (frames, 4);
}
} // namespace idlebench

//==============================================================================
// The interposed functions (exported by the program, see CMakeLists.txt).
extern "C"
{
void* malloc (std::size_t size)
{
    idlebench::noteAllocation();
    return __libc_malloc (size);
}

// Frees are forwarded without being counted.
void free (void* p) { __libc_free (p); }

void* calloc (std::size_t count, std::size_t size)
{
    idlebench::noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    idlebench::noteAllocation();
    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    idlebench::noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    idlebench::noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    // Rejects an alignment that is not a power of two or is smaller than a pointer before anything
    // is counted. For example, 24 fails because 24 & 23 is 16.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    idlebench::noteAllocation();
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc (std::size_t size)
{
    idlebench::noteAllocation();
    // Aligns to the page size.
    return __libc_memalign ((std::size_t) sysconf (_SC_PAGESIZE), size);
}

void* xcb_wait_for_reply64 (void* connection, std::uint64_t request, void** error)
{
    using Function = void* (*) (void*, std::uint64_t, void**);
    // The real function is resolved once, on the first call. The reply is counted before
    // forwarding, so waits that fail are counted too.
    static const auto real = reinterpret_cast<Function> (idlebench::libxcbFunction ("xcb_wait_for_reply64"));
    idlebench::noteReply (connection);
    return real (connection, request, error);
}

void* xcb_wait_for_reply (void* connection, unsigned int request, void** error)
{
    using Function = void* (*) (void*, unsigned int, void**);
    // Same as above for the variant that takes a 32-bit request number.
    static const auto real = reinterpret_cast<Function> (idlebench::libxcbFunction ("xcb_wait_for_reply"));
    idlebench::noteReply (connection);
    return real (connection, request, error);
}
}
