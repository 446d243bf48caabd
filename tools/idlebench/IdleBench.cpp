// What an open editor of "BRAX TX9.vst3" costs its host while nothing moves, for two builds
// of the module side by side in one run (say, before and after a change).
//
//   brax_idle_bench FIRST.vst3 SECOND.vst3 [--seconds S] [--rounds N] [--names before,after]
//
// Each round measures the first module, then the second, each in a fresh child process of
// this program: a loaded module keeps threads of the framework's running for as long as
// it stays loaded (its plug-in message thread and its timer thread), and those must not
// count against the other module. The child loads the module through the framework's VST3
// hosting, plays silence through it in real time as a host's audio thread does, opens its
// editor in a window on the X display and measures, the pointer away from the window:
//
//   idle            the editor open, nothing moving: CPU, per thread and for the process;
//   idle, counted   the same with the probes on (Probes.h): the module's timer callbacks,
//                   its X round trips and the allocations, each attributed by its call
//                   stack to our code, to the framework's tooltip window, to the rest of
//                   the framework or to the host;
//   meters          a tone whose level swings, so the meters and lamps move: CPU;
//   hover           the pointer resting over the editor (on the logo: no tip shows): CPU,
//                   and counted as above;
//   closed          the editor closed, the instance still playing: CPU.
//
// The parent prints one table, the first module's column beside the second's, averaged over
// the rounds, and where what is left comes from. Never run as a test. The screen must hold
// a 1200 x 329 window, for example (one command):
//   xvfb-run -a -s "-screen 0 1920x1080x24" scripts/with-window-manager.sh
//       build/tools/idlebench/brax_idle_bench before/"BRAX TX9.vst3" build/.../"BRAX TX9.vst3"
#include <juce_audio_processors/juce_audio_processors.h>

#include "Attribution.h"
#include "Probes.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/FreshHome.h"
#include "tests/support/HostedAudio.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ModuleLookup.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace brax::hosttest;
using idlebench::endsWith;
using idlebench::isOurs;
using idlebench::isTooltipMachinery;
using idlebench::withoutThunk;

namespace juce
{
    // Runs one batch of pending events; with false it first sleeps until an event arrives.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
const char* const phases[] = { "idle", "hover", "meters", "closed" };

// What one phase measured (rates per second, CPU as a share of one core).
struct Measured
{
    double processCpu = 0.0, audioCpu = 0.0, allocations = 0.0, contextSwitches = 0.0, roundTrips = 0.0;
    std::map<std::string, std::pair<double, double>> threads; // by thread: CPU share, context switches
};

// What one phase counted with the probes on (per second).
struct Counted
{
    std::map<std::string, double> timerCalls, allocations, roundTrips, allocationSites, roundTripSites;
};

//==============================================================================
// The child: one module, one round.

// Per thread of the process: its name, CPU time run so far (ns) and context switches (each
// time it went to sleep or was put aside: its wake-ups, near enough).
struct ThreadState
{
    std::string name;
    std::uint64_t runNs = 0, switches = 0;
};

std::map<int, ThreadState> threadsNow()
{
    std::map<int, ThreadState> threads;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const int tid = task.getFileName().getIntValue();
        auto& t = threads[tid];
        t.name = task.getChildFile ("comm").loadFileAsString().trim().toStdString();
        std::ifstream (task.getChildFile ("schedstat").getFullPathName().toStdString()) >> t.runNs;
        std::ifstream status (task.getChildFile ("status").getFullPathName().toStdString());
        std::string key;
        std::uint64_t value = 0;
        while (status >> key)
            if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:")
            {
                status >> value;
                t.switches += value;
            }
    }
    return threads;
}

// Whose each thread is: the host's (there before the module came), the audio thread, the
// host's message thread (where the module's messages and its window run) or the module's.
struct ThreadOwners
{
    std::map<int, std::string> owners;
    bool moduleLoaded = false;

    void tag()
    {
        for (const auto& [tid, t] : threadsNow())
            if (owners.count (tid) == 0)
                owners[tid] = tid == (int) getpid() ? "host message thread (runs the editor)"
                            : t.name == "audio"      ? "audio thread"
                            : moduleLoaded           ? "module: " + t.name
                                                     : "host: " + t.name;
    }

    std::string of (int tid) const
    {
        const auto it = owners.find (tid);
        return it != owners.end() ? it->second : "threads that came and went";
    }
};

// Runs the host's event loop for a while, sleeping until an event arrives, as a host does.
void runHostLoop (double seconds)
{
    struct End final : juce::Timer
    {
        bool done = false;
        void timerCallback() override
        {
            done = true;
            stopTimer();
        }
    } end;
    end.startTimer (juce::jmax (1, juce::roundToInt (seconds * 1000.0)));
    while (! end.done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

struct Child
{
    juce::File bundle, binary;
    double seconds = 3.0;
    XDisplay x;
    ThreadOwners threadOwners;
    idlebench::LoadedModule module;
    std::vector<int> breakpoints;
    std::set<const void*> moduleConnections; // the module's X connections, from its recorded round trips
    std::map<std::string, std::vector<std::pair<const void*, double>>> phaseRoundTrips; // by phase, by connection

    // Where the module was loaded; the breakpoints on its timer callbacks, the framework's
    // timer dispatch (one per wake-up of the message thread for timers), the window refreshes
    // handed to attachments, and the editor's frames and the processor's periodic work
    // (where the module has them as functions of their own).
    bool locate()
    {
        // A reference of our own keeps the module mapped while the breakpoints are in its code.
        void* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOLOAD | RTLD_NOW);
        Dl_info info {};
        void* entry = handle != nullptr ? dlsym (handle, "GetPluginFactory") : nullptr;
        if (entry == nullptr || dladdr (entry, &info) == 0)
            return false;
        module.base = (std::uintptr_t) info.dli_fbase;
        dl_iterate_phdr ([] (dl_phdr_info* i, size_t, void* data)
        {
            auto& m = *static_cast<idlebench::LoadedModule*> (data);
            if ((std::uintptr_t) i->dlpi_addr == m.base)
                for (int s = 0; s < i->dlpi_phnum; ++s)
                    if (i->dlpi_phdr[s].p_type == PT_LOAD)
                        m.end = std::max (m.end, (std::uintptr_t) (i->dlpi_addr + i->dlpi_phdr[s].p_vaddr + i->dlpi_phdr[s].p_memsz));
            return 0;
        }, &module);

        module.symbols.read (binary.getFullPathName().toStdString());
        const auto wanted = [] (const std::string& name)
        {
            return name.find ("[clone") == std::string::npos
                && (endsWith (name, "::timerCallback()") || name == "juce::Timer::TimerThread::CallTimersMessage::messageCallback()"
                    || name == "juce::VBlankAttachment::onVBlank()" || name == "BraxEditor::tickAnimation(double)"
                    || name == "BraxProcessor::runPeriodicWork()");
        };
        for (const auto* e : module.symbols.matching (wanted))
            breakpoints.push_back (idlebench::addBreakpoint (reinterpret_cast<void*> (module.base + e->offset), e->name));
        return module.end > module.base;
    }

    Measured measure (const char* phase, AudioFeeder& feeder)
    {
        Measured m;
        threadOwners.tag();
        const auto threads0 = threadsNow();
        const auto replies0 = idlebench::roundTripsByConnection();
        const auto allocations0 = idlebench::allocations();
        const auto wall0 = juce::Time::getMillisecondCounterHiRes();
        const auto cpu0 = processCpuSeconds(), audio0 = feeder.cpuSeconds();

        runHostLoop (seconds);

        const auto cpu1 = processCpuSeconds(), audio1 = feeder.cpuSeconds();
        const auto wall1 = juce::Time::getMillisecondCounterHiRes();
        const auto allocations1 = idlebench::allocations();
        const auto replies1 = idlebench::roundTripsByConnection();
        const auto threads1 = threadsNow();

        const auto wall = (wall1 - wall0) / 1000.0;
        m.processCpu = (cpu1 - cpu0) / wall;
        m.audioCpu = (audio1 - audio0) / wall;
        m.allocations = (double) (allocations1 - allocations0) / wall;
        for (const auto& r : replies1)
        {
            std::uint64_t before = 0;
            for (const auto& r0 : replies0)
                if (r0.connection == r.connection)
                    before = r0.replies;
            phaseRoundTrips[phase].emplace_back (r.connection, (double) (r.replies - before) / wall);
        }
        for (const auto& [tid, t] : threads1)
        {
            const auto it = threads0.find (tid);
            const auto runNs = t.runNs - (it != threads0.end() ? it->second.runNs : 0);
            const auto switches = t.switches - (it != threads0.end() ? it->second.switches : 0);
            auto& row = m.threads[threadOwners.of (tid)];
            row.first += (double) runNs * 1.0e-9 / wall;
            row.second += (double) switches / wall;
            m.contextSwitches += (double) switches / wall;
        }
        return m;
    }

    Counted count()
    {
        Counted c;
        std::vector<std::uint64_t> hits0;
        for (int b : breakpoints)
            hits0.push_back (b >= 0 ? idlebench::breakpointHits (b) : 0);

        idlebench::setBreakpointsEnabled (true);
        idlebench::startRecording();
        const auto wall0 = juce::Time::getMillisecondCounterHiRes();
        runHostLoop (seconds);
        const auto wall1 = juce::Time::getMillisecondCounterHiRes();
        idlebench::stopRecording();
        idlebench::setBreakpointsEnabled (false);

        const auto wall = (wall1 - wall0) / 1000.0;
        for (size_t i = 0; i < breakpoints.size(); ++i)
            if (const int b = breakpoints[i]; b >= 0)
                if (const auto n = idlebench::breakpointHits (b) - hits0[i]; n > 0)
                {
                    // A call through a base class enters by a thunk, which may or may not run on
                    // into the function's own entry: count the function once.
                    auto& rate = c.timerCalls[withoutThunk (idlebench::breakpointName (b))];
                    rate = std::max (rate, (double) n / wall);
                }

        for (size_t i = 0; i < idlebench::recordCount(); ++i)
        {
            const auto& r = idlebench::record (i);
            const auto [owner, site] = idlebench::attribute (r, module);
            const auto isAllocation = r.kind == idlebench::Record::allocation;
            (isAllocation ? c.allocations : c.roundTrips)[owner] += 1.0 / wall;
            (isAllocation ? c.allocationSites : c.roundTripSites)[owner + ": " + site] += 1.0 / wall;
            if (! isAllocation && owner != "host")
                moduleConnections.insert (r.connection);
        }
        if (idlebench::recordsOverflowed())
            std::printf ("! more events than the recorder holds: the counted rates are low\n");
        return c;
    }

    // The pointer somewhere, through the X server, as a mouse moves it.
    void movePointer (juce::Point<int> screen)
    {
        XTestFakeMotionEvent (x.get(), -1, screen.x, screen.y, CurrentTime);
        XFlush (x.get());
    }

    void parkPointer()
    {
        movePointer ({ DisplayWidth (x.get(), DefaultScreen (x.get())) - 3, DisplayHeight (x.get(), DefaultScreen (x.get())) - 3 });
    }

    int run()
    {
        if (x.get() == nullptr)
        {
            std::printf ("! no X display (run under xvfb-run)\n");
            return 1;
        }
        // The host's own threads (its timer thread starts with its first timer) before the module's.
        runHostLoop (0.05);
        threadOwners.tag();

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        juce::String error;
        auto instance = found.isEmpty() ? nullptr : format.createInstanceFromDescription (*found.getFirst(), 48000.0, 512, error);
        if (instance == nullptr || ! locate())
        {
            std::printf ("! %s: cannot load the module %s\n", bundle.getFullPathName().toRawUTF8(), error.toRawUTF8());
            return 1;
        }
        threadOwners.moduleLoaded = true;
        instance->enableAllBuses();
        instance->prepareToPlay (48000.0, 512);
        // Settings under which the tone makes the meters and lamps move.
        for (const auto& [name, text] : { std::pair { "Input", "6.0 dB" }, { "Ratio", "10:1" }, { "Colour", "H2" },
                                          { "Release", "200 ms" } })
            setByText (*instance, name, text, false);

        AudioFeeder feeder (*instance);
        feeder.setSilent (true);
        feeder.startThread();
        parkPointer();
        pump (300);

        auto* editor = instance->createEditorIfNeeded();
        if (editor == nullptr)
        {
            std::printf ("! the plug-in made no editor\n");
            return 1;
        }
        auto window = std::make_unique<EditorWindow> (editor);
        pump (1500); // the first frames, the pictures decoded, the window settled

        std::map<std::string, Measured> measured;
        std::map<std::string, Counted> counted;
        measured["idle"] = measure ("idle", feeder);
        counted["idle"] = count();

        feeder.setSilent (false);
        pump (500);
        measured["meters"] = measure ("meters", feeder);
        feeder.setSilent (true);
        pump (1500); // the meters fall back

        // Over the product logo in the top bar: the editor's, but no tip shows there.
        const auto bounds = x.screenBounds (x.deepestChild (window->nativeWindow()));
        movePointer (bounds.getPosition() + juce::Point<int> (70, 25));
        pump (700);
        measured["hover"] = measure ("hover", feeder);
        counted["hover"] = count();
        parkPointer();
        pump (300);

        window->closeEditor();
        pump (300);
        window.reset();
        installOwnXErrorHandler();
        pump (700);
        measured["closed"] = measure ("closed", feeder);

        feeder.stopThread (2000);
        instance->releaseResources();
        instance.reset();
        pump (300);

        // The report, one value a line, for the parent.
        for (auto& [phase, m] : measured)
        {
            for (const auto& [connection, rate] : phaseRoundTrips[phase])
                if (moduleConnections.count (connection) != 0)
                    m.roundTrips += rate;
            std::printf ("M %s %.6f %.6f %.3f %.3f %.3f\n", phase.c_str(), m.processCpu, m.audioCpu, m.allocations,
                         m.contextSwitches, m.roundTrips);
            for (const auto& [owner, row] : m.threads)
                std::printf ("T %s %.6f %.3f %s\n", phase.c_str(), row.first, row.second, owner.c_str());
        }
        for (const auto& [phase, c] : counted)
        {
            const std::pair<const char*, const std::map<std::string, double>*> parts[] = {
                { "timer", &c.timerCalls }, { "alloc", &c.allocations }, { "rt", &c.roundTrips },
                { "allocsite", &c.allocationSites }, { "rtsite", &c.roundTripSites }
            };
            for (const auto& [kind, values] : parts)
                for (const auto& [key, rate] : *values)
                    std::printf ("C %s %s %.3f %s\n", phase.c_str(), kind, rate, key.c_str());
        }
        std::fflush (stdout);
        return 0;
    }
};

//==============================================================================
// The parent: the rounds, and the table.

struct Results
{
    std::map<std::string, std::vector<Measured>> measured; // by phase
    std::map<std::string, std::vector<Counted>> counted;   // by phase
};

bool readReport (const juce::String& text, Results& results)
{
    std::map<std::string, Measured> measured;
    std::map<std::string, Counted> counted;
    std::istringstream lines (text.toStdString());
    std::string line;
    while (std::getline (lines, line))
    {
        std::istringstream in (line);
        std::string tag, phase;
        in >> tag >> phase;
        if (tag == "M")
        {
            auto& m = measured[phase];
            in >> m.processCpu >> m.audioCpu >> m.allocations >> m.contextSwitches >> m.roundTrips;
        }
        else if (tag == "T" || tag == "C")
        {
            std::string kind;
            double a = 0.0, b = 0.0;
            if (tag == "T")
                in >> a >> b;
            else
                in >> kind >> a;
            std::string key;
            std::getline (in >> std::ws, key);
            if (tag == "T")
                measured[phase].threads[key] = { a, b };
            else
            {
                auto& c = counted[phase];
                auto& target = kind == "timer" ? c.timerCalls : kind == "alloc" ? c.allocations : kind == "rt" ? c.roundTrips
                             : kind == "allocsite" ? c.allocationSites : c.roundTripSites;
                target[key] = a;
            }
        }
    }
    if (measured.size() != std::size (phases))
        return false;
    for (auto& [phase, m] : measured)
        results.measured[phase].push_back (m);
    for (auto& [phase, c] : counted)
        results.counted[phase].push_back (c);
    return true;
}

template <typename T, typename F>
double mean (const std::vector<T>& v, F get)
{
    double sum = 0.0;
    for (const auto& x : v)
        sum += get (x);
    return v.empty() ? 0.0 : sum / (double) v.size();
}

double meanOf (const std::vector<Counted>& v, std::map<std::string, double> Counted::*field, const std::string& key)
{
    return mean (v, [&] (const Counted& c)
    {
        const auto it = (c.*field).find (key);
        return it != (c.*field).end() ? it->second : 0.0;
    });
}

void printRow (const std::string& label, double a, double b, const char* format = "%10.2f")
{
    std::printf ("  %-62s", label.substr (0, 62).c_str());
    std::printf (format, a);
    std::printf (format, b);
    std::printf ("\n");
}

std::map<std::string, double> byThread (const std::vector<Measured>& v, bool cpuShare)
{
    std::map<std::string, double> rows;
    for (const auto& m : v)
        for (const auto& [owner, values] : m.threads)
            rows[owner] += (cpuShare ? 100.0 * values.first : values.second) / (double) v.size();
    return rows;
}

void printThreads (const char* title, const std::vector<Measured>& a, const std::vector<Measured>& b, bool cpuShare)
{
    std::printf ("%s\n", title);
    const auto ra = byThread (a, cpuShare), rb = byThread (b, cpuShare);
    std::set<std::string> keys;
    for (auto* rows : { &ra, &rb })
        for (const auto& [k, v] : *rows)
            keys.insert (k);
    for (const auto& k : keys)
    {
        const auto va = ra.count (k) != 0 ? ra.at (k) : 0.0, vb = rb.count (k) != 0 ? rb.at (k) : 0.0;
        if (va >= 0.05 || vb >= 0.05)
            printRow (k, va, vb, cpuShare ? "%10.2f" : "%10.1f");
    }
}

void printTable (const juce::StringArray& names, Results& a, Results& b)
{
    const auto cpu = [] (Results& r, const char* phase) { return 100.0 * mean (r.measured[phase], [] (auto& m) { return m.processCpu; }); };
    const auto rate = [] (Results& r, const char* phase, double Measured::*field)
    {
        return mean (r.measured[phase], [field] (auto& m) { return m.*field; });
    };
    const auto row = [&] (const std::string& label, const char* phase, double Measured::*field, const char* format)
    {
        printRow (label, rate (a, phase, field), rate (b, phase, field), format);
    };
    const auto counted = [&] (const std::string& label, const char* phase, std::map<std::string, double> Counted::*field,
                              const char* key)
    {
        printRow (label, meanOf (a.counted[phase], field, key), meanOf (b.counted[phase], field, key), "%10.1f");
    };

    std::printf ("\n%-64s%10s%10s\n", "", names[0].toRawUTF8(), names[1].toRawUTF8());
    std::printf ("CPU, %% of one core, the whole host process (host, module, audio thread)\n");
    for (const auto* phase : { "idle", "hover", "meters", "closed" })
    {
        const std::string label = std::string (phase) == "idle"     ? "editor open, idle"
                                : std::string (phase) == "hover"    ? "editor open, idle, pointer over the editor"
                                : std::string (phase) == "meters"   ? "editor open, meters moving"
                                                                    : "editor closed (the instance still playing)";
        printRow (label, cpu (a, phase), cpu (b, phase));
    }
    printRow ("  open, idle - closed", cpu (a, "idle") - cpu (a, "closed"), cpu (b, "idle") - cpu (b, "closed"));

    // Where the editor runs: the host's message thread (the module's messages, its window's
    // events and paints) and the module's timer thread (the clock of the module's timers).
    // With the editor closed the framework runs the module's messages on a thread of its own
    // that polls every millisecond, so the whole process is no measure of the editor alone.
    const auto editorThreads = [] (Results& r, const char* phase, bool cpuShare)
    {
        const auto rows = byThread (r.measured[phase], cpuShare);
        double sum = 0.0;
        for (const auto* key : { "host message thread (runs the editor)", "module: JUCE Timer" })
            if (rows.count (key) != 0)
                sum += rows.at (key);
        return sum;
    };
    for (const bool cpuShare : { true, false })
    {
        std::printf ("%s, the host's message thread and the module's timer thread (where the editor runs)\n",
                     cpuShare ? "CPU, %" : "Context switches per second");
        const auto format = cpuShare ? "%10.2f" : "%10.1f";
        printRow ("editor open, idle", editorThreads (a, "idle", cpuShare), editorThreads (b, "idle", cpuShare), format);
        printRow ("editor open, idle, pointer over the editor", editorThreads (a, "hover", cpuShare), editorThreads (b, "hover", cpuShare), format);
        printRow ("editor open, meters moving", editorThreads (a, "meters", cpuShare), editorThreads (b, "meters", cpuShare), format);
        printRow ("editor closed", editorThreads (a, "closed", cpuShare), editorThreads (b, "closed", cpuShare), format);
        printRow ("  the editor's cost at idle (open, idle - closed)", editorThreads (a, "idle", cpuShare) - editorThreads (a, "closed", cpuShare),
                  editorThreads (b, "idle", cpuShare) - editorThreads (b, "closed", cpuShare), format);
        printRow ("  the editor's cost, meters moving (open - closed)", editorThreads (a, "meters", cpuShare) - editorThreads (a, "closed", cpuShare),
                  editorThreads (b, "meters", cpuShare) - editorThreads (b, "closed", cpuShare), format);
    }
    printThreads ("CPU, % by thread, editor open, idle", a.measured["idle"], b.measured["idle"], true);
    printThreads ("CPU, % by thread, editor open, meters moving", a.measured["meters"], b.measured["meters"], true);
    printThreads ("CPU, % by thread, editor closed", a.measured["closed"], b.measured["closed"], true);

    std::printf ("Wake-ups per second, editor open, idle: the module's timer callbacks\n");
    std::set<std::string> timers;
    for (auto* r : { &a, &b })
        for (const auto& c : r->counted["idle"])
            for (const auto& [name, value] : c.timerCalls)
                timers.insert (name);
    double oursA = 0.0, oursB = 0.0;
    for (const auto& name : timers)
    {
        const auto va = meanOf (a.counted["idle"], &Counted::timerCalls, name);
        const auto vb = meanOf (b.counted["idle"], &Counted::timerCalls, name);
        const auto isTimer = endsWith (name, "::timerCallback()");
        if (isTimer && (isOurs (name) || isTooltipMachinery (name)))
        {
            oursA += va;
            oursB += vb;
        }
        printRow ((isTimer ? "timer " : "calls ") + name, va, vb, "%10.1f");
    }
    printRow ("our timers together (editor, processor, tooltip window)", oursA, oursB, "%10.1f");
    {
        const auto perRefresh = [] (const std::vector<Counted>& v)
        {
            const auto frames = meanOf (v, &Counted::timerCalls, "BraxEditor::tickAnimation(double)");
            const auto refreshes = meanOf (v, &Counted::timerCalls, "juce::LinuxComponentPeer::LinuxVBlankManager::timerCallback()");
            return refreshes > 0.0 ? frames / refreshes : 0.0;
        };
        printRow ("editor frames per refresh of the window", perRefresh (a.counted["idle"]), perRefresh (b.counted["idle"]));
    }
    printThreads ("Context switches per second by thread (its wake-ups), editor open, idle", a.measured["idle"],
                  b.measured["idle"], false);
    row ("whole process", "idle", &Measured::contextSwitches, "%10.1f");

    std::printf ("X round trips per second on the module's X connection\n");
    row ("editor open, idle", "idle", &Measured::roundTrips, "%10.1f");
    for (const char* owner : { "ours", "tooltip window", "framework" })
        counted (std::string ("  idle, counted: ") + owner, "idle", &Counted::roundTrips, owner);
    row ("editor open, meters moving", "meters", &Measured::roundTrips, "%10.1f");
    row ("editor open, pointer over the editor", "hover", &Measured::roundTrips, "%10.1f");
    for (const char* owner : { "ours", "tooltip window", "framework" })
        counted (std::string ("  pointer over the editor, counted: ") + owner, "hover", &Counted::roundTrips, owner);

    std::printf ("Allocations per second\n");
    row ("editor open, idle: whole process", "idle", &Measured::allocations, "%10.1f");
    for (const char* owner : { "ours", "tooltip window", "framework", "host" })
        counted (std::string ("  idle, counted: ") + owner, "idle", &Counted::allocations, owner);
    row ("editor open, meters moving: whole process", "meters", &Measured::allocations, "%10.1f");
    row ("editor closed: whole process", "closed", &Measured::allocations, "%10.1f");
    for (const char* owner : { "ours", "tooltip window" })
        counted (std::string ("  pointer over the editor, counted: ") + owner, "hover", &Counted::allocations, owner);
}

void printSites (const juce::String& name, Results& r, const char* phase, const char* phaseName)
{
    for (const auto& [title, field] : { std::pair { "allocations", &Counted::allocationSites },
                                        std::pair { "X round trips", &Counted::roundTripSites } })
    {
        std::map<std::string, double> sites;
        for (const auto& c : r.counted[phase])
            for (const auto& [site, value] : c.*field)
                sites[site] += value / (double) r.counted[phase].size();
        std::vector<std::pair<double, std::string>> sorted;
        for (const auto& [site, value] : sites)
            if (value >= 0.5)
                sorted.emplace_back (value, site);
        std::sort (sorted.rbegin(), sorted.rend());
        std::printf ("\n%s, %s: where the %s per second come from\n", name.toRawUTF8(), phaseName, title);
        for (size_t i = 0; i < sorted.size() && i < 12; ++i)
            std::printf ("  %8.1f  %s\n", sorted[i].first, sorted[i].second.substr (0, 240).c_str());
        if (sorted.empty())
            std::printf ("  (none)\n");
    }
}

// What the child said for the user: its "! " lines (its standard error goes nowhere).
void relayMessages (const juce::String& name, const juce::String& report)
{
    for (const auto& line : juce::StringArray::fromLines (report))
        if (line.startsWith ("! "))
            std::fprintf (stderr, "%s: %s\n", name.toRawUTF8(), line.substring (2).toRawUTF8());
}

int runParent (int argc, char** argv)
{
    std::vector<std::string> given;
    std::string namesText = "first,second";
    double seconds = 3.0;
    int rounds = 2;
    brax::tools::CommandLine line (argc, argv,
                                   "usage: brax_idle_bench FIRST.vst3 SECOND.vst3 [--seconds S] [--rounds N] [--names A,B]");
    while (line.more())
        line.number ("--seconds", seconds, 0.1) || line.whole ("--rounds", rounds, 1) || line.text ("--names", namesText)
            || line.operand (given) || line.refuseUnknown();
    const auto names = juce::StringArray::fromTokens (juce::String::fromUTF8 (namesText.c_str()), ",", {});
    if (given.size() != 2)
        line.refuse ("two modules to compare are needed, " + std::to_string (given.size()) + " given");
    if (names.size() != 2 || names.contains ({}))
        line.refuse ("--names " + namesText + ": not two names");
    if (const int status = line.verdict(); status >= 0)
        return status;

    juce::StringArray paths;
    for (size_t i = 0; i < given.size(); ++i)
    {
        const auto module = brax::tools::findVst3Module (given[i]);
        if (module.problem.isNotEmpty())
        {
            std::fprintf (stderr, "%s: %s\n(copy a build of the module there first: the README's \"What an idle editor costs\""
                                  " says how)\n", names[(int) i].toRawUTF8(), module.problem.toRawUTF8());
            return 1;
        }
        paths.add (module.file.getFullPathName());
    }
    for (int i = 0; i < 2; ++i)
        std::printf ("%s: %s\n", names[i].toRawUTF8(), paths[i].toRawUTF8());
    std::printf ("%d rounds of %.1f s per phase, the modules alternating, each in a process of its own\n", rounds, seconds);

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    Results results[2];
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < 2; ++i)
        {
            std::printf ("round %d, %s\n", round + 1, names[i].toRawUTF8());
            std::fflush (stdout);
            juce::ChildProcess child;
            if (! child.start (juce::StringArray { self, "--child", paths[i], "--seconds", juce::String (seconds) },
                               juce::ChildProcess::wantStdOut))
            {
                std::fprintf (stderr, "cannot start %s\n", self.toRawUTF8());
                return 1;
            }
            const auto report = child.readAllProcessOutput();
            relayMessages (names[i], report);
            if (const auto exitCode = child.getExitCode(); exitCode != 0 || ! readReport (report, results[i]))
            {
                std::fprintf (stderr, "the measurement of %s failed (exit code %u)\n", names[i].toRawUTF8(), exitCode);
                return 1;
            }
        }

    printTable (names, results[0], results[1]);
    for (int i = 0; i < 2; ++i)
    {
        printSites (names[i], results[i], "idle", "editor open, idle");
        printSites (names[i], results[i], "hover", "pointer over the editor");
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String (juce::CharPointer_UTF8 (argv[i])));

    if (! args.contains ("--child"))
        return runParent (argc, argv);

    idlebench::warmUp();

    const auto home = makeFreshHome ("brax-idlebench-home");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI init;
        Child child;
        child.bundle = juce::File (args[args.indexOf ("--child") + 1]);
        child.binary = child.bundle.getChildFile ("Contents/x86_64-linux").findChildFiles (juce::File::findFiles, false, "*.so")[0];
        child.seconds = args[args.indexOf ("--seconds") + 1].getDoubleValue();
        result = child.run();
    }
    home.deleteRecursively();
    return result;
}
