/*
 * Builds the short system report that support receives, and keeps the host name that the plug-in
 * format layer supplies. systemReport reads the processor's audio state once and joins it with
 * host, OS, CPU and memory facts into six lines. Each line then passes through
 * withoutPersonalData, which swaps the home folder for "~" and whole-word user names for "<user>".
 * The host name is shared state behind a mutex: setFormatHostName may write it while
 * hostDescription reads it from another thread.
 */
#include "core/SystemReport.h"

#include <mutex>

#if defined (__x86_64__) || defined (__i386__)
 #include <cpuid.h>
 #include <cstring>
#endif

#ifndef BRAX_VERSION_STRING
 // Used when the build defines no version of its own; the first report line carries it.
 #define BRAX_VERSION_STRING "1.0.1"
#endif

namespace brax::diagnostics
{
namespace
{
    const char* const productName = "BRAX TX9";
    const char* const buildNumber = "51";

    // Total physical memory in whole MiB plus one, as the framework reports it on Windows.
    int memoryMegabytesPlusOne()
    {
       #if JUCE_WINDOWS
        return juce::SystemStats::getMemorySizeInMegabytes();
       #else
        // Elsewhere one MiB is added before the report divides by 1024 with one decimal: 16383
        // becomes 16384, shown as 16.0 GB.
        return juce::SystemStats::getMemorySizeInMegabytes() + 1;
       #endif
    }
}

juce::String withoutPersonalData (const juce::String& line, const juce::String& homePath,
                                  const juce::StringArray& userNames)
{
    auto text = line;

    // A home path of a single character, such as "/", is left alone; replacing it would turn every
    // slash into "~".
    if (homePath.length() > 1)
        text = text.replace (homePath, "~");

    for (const auto& name : userNames)
    {
        // The length is judged on the trimmed name, but the search uses the name as given. Names
        // under two characters are skipped, so a one-letter login cannot blank out single letters.
        if (name.trim().length() < 2)
            continue;

        // Whole words only: a short login name must not eat parts of other words.
        juce::String out;
        int i = 0;

        // Each pass copies the text before the next match, then either "<user>" or the match
        // unchanged, and resumes after it. With name "bob", "bob/bobcat" gives "<user>/bobcat",
        // because the second match runs straight into "c".
        while (i < text.length())
        {
            const int at = text.indexOfIgnoreCase (i, name);
            if (at < 0)
                break;

            const int end = at + name.length();
            const bool startsWord = at == 0 || ! juce::CharacterFunctions::isLetterOrDigit (text[at - 1]);
            const bool endsWord = end >= text.length() || ! juce::CharacterFunctions::isLetterOrDigit (text[end]);

            out << text.substring (i, at) << (startsWord && endsWord ? juce::String ("<user>") : text.substring (at, end));
            i = end;
        }

        // When nothing matches, out stays empty and i stays at 0, so the text is kept as it was.
        text = out + text.substring (i);
    }

    return text;
}

juce::String wrapperName (juce::AudioProcessor::WrapperType type)
{
    const juce::String description (juce::AudioProcessor::getWrapperTypeDescription (type));
    // The framework's description reads "Undefined" for a wrapper type it does not name, and that
    // case is reported as CLAP.
    return description == "Undefined" ? juce::String ("CLAP") : description;
}

juce::String wrapperName (const juce::AudioProcessor& processor)
{
    return wrapperName (processor.wrapperType);
}

namespace
{
    // The host name the format layer gave, under its own lock (hosts may make instances on
    // more than one thread).
    struct FormatHostName
    {
        std::mutex lock;
        juce::String name;
    };

    FormatHostName& formatHostName()
    {
        // A function-local static is built on first use, and the language makes that first
        // construction thread-safe.
        static FormatHostName shared;
        return shared;
    }
}

void setFormatHostName (const juce::String& name)
{
    auto& shared = formatHostName();
    const std::lock_guard<std::mutex> guard (shared.lock);
    shared.name = name;
}

juce::String hostDescription()
{
    {
        // The lock is held only inside this block, so it is released before the framework's host
        // query runs. An empty stored name falls through to that query.
        auto& shared = formatHostName();
        const std::lock_guard<std::mutex> guard (shared.lock);
        if (shared.name.isNotEmpty())
            return shared.name;
    }
    return juce::PluginHostType().getHostDescription();
}

juce::String cpuModel()
{
   #if defined (__x86_64__) || defined (__i386__)
    unsigned int regs[4] = {};

    // Leaf 0x80000000 reports the highest extended leaf in the first register. Without leaves up
    // to 0x80000004 there is no brand string, and the result is empty.
    if (__get_cpuid (0x80000000u, &regs[0], &regs[1], &regs[2], &regs[3]) == 0 || regs[0] < 0x80000004u)
        return {};

    char brand[49] = {};

    // Each of the three leaves fills 16 bytes (four registers of four bytes) at offsets 0, 16 and
    // 32. The 49th byte stays zero and ends the string.
    for (unsigned int leaf = 0; leaf < 3; ++leaf)
    {
        __get_cpuid (0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
        std::memcpy (brand + leaf * 16, regs, 16);
    }

    return juce::String (juce::CharPointer_UTF8 (brand)).trim();
   #else
    return juce::SystemStats::getCpuModel().trim();
   #endif
}

juce::StringArray systemReport (const juce::AudioProcessor& processor)
{
    // Read the processor's audio state once.
    const auto format      = wrapperName (processor);
    const double rate      = processor.getSampleRate();
    const int blockSize    = processor.getBlockSize();
    const int latency      = processor.getLatencySamples();
    const bool offline     = processor.isNonRealtime();
    // Channel counts come from the first input and output bus, and are 0 when no bus exists. The
    // sidechain counts as on only when a second input bus exists and has channels.
    const int inputs       = processor.getBusCount (true) > 0 ? processor.getChannelCountOfBus (true, 0) : 0;
    const int outputs      = processor.getBusCount (false) > 0 ? processor.getChannelCountOfBus (false, 0) : 0;
    const bool sidechainOn = processor.getBusCount (true) > 1 && processor.getChannelCountOfBus (true, 1) > 0;

    juce::StringArray lines;

    // __DATE__ is the compiler's build date of this file.
    lines.add (juce::String (productName) + " " + BRAX_VERSION_STRING + " (build " + buildNumber + ", "
               + format + ", 64-bit, built " + __DATE__ + ")");

    lines.add ("Host: " + hostDescription());

    lines.add ("OS: " + juce::SystemStats::getOperatingSystemName() + " 64-bit");

    lines.add ("CPU: " + cpuModel() + ", "
               + juce::String (juce::SystemStats::getNumPhysicalCpus()) + " cores / "
               + juce::String (juce::SystemStats::getNumCpus()) + " threads"
               + (juce::SystemStats::hasAVX2() ? ", AVX2" : "")
               + "; RAM " + juce::String (memoryMegabytesPlusOne() / 1024.0, 1) + " GB");

    juce::String audio ("Audio: ");
    // A rate of 0 or below means the host has set none: the line then says "not playing" and
    // leaves out the millisecond figure. Latency 480 at 48000 Hz appends "(10.00 ms)".
    audio << (rate > 0.0 ? juce::String (rate) + " Hz" : juce::String ("not playing"))
          << ", buffer " << blockSize
          << ", latency " << latency << " samples";

    if (rate > 0.0)
        audio << " (" << juce::String (latency * 1000.0 / rate, 2) << " ms)";

    if (offline)
        audio << ", offline render";

    lines.add (audio);

    lines.add ("Layout: " + juce::String (inputs) + " in / " + juce::String (outputs)
               + " out, sidechain " + (sidechainOn ? "on" : "off"));

    // The report goes to support: no home folder and no user name, whatever a host or
    // the system put into the texts above.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    const juce::StringArray names { juce::SystemStats::getLogonName(), juce::SystemStats::getFullUserName() };

    // Every line is scrubbed, host and CPU text included, with the same home path and the same two
    // names.
    for (auto& line : lines)
        line = withoutPersonalData (line, home, names);

    return lines;
}
}
