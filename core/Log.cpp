/*
 * Appends timestamped lines to a size-capped log, keeping two older rotated files. logLine stamps
 * and flattens the text, then appendLogLine creates the folder, rotates when the new line would
 * push the file past maxLogBytes, and appends the bytes, all under one mutex shared by every
 * caller.
 */
#include "core/Log.h"
#include "core/Settings.h"

#include <mutex>

namespace brax::diagnostics
{
namespace
{
    const char* const currentLogName = "brax.log";

    std::mutex& logMutex()
    {
        static std::mutex m;
        return m;
    }
}

juce::File logFolder()
{
    return ulmo::settings::settingsFolder().getChildFile ("logs");
}

juce::String rotatedLogName (int n)
{
    const juce::String name (currentLogName);
    // For "brax.log" the dot sits at 4, so n = 2 gives "brax" + ".2." + "log" = "brax.2.log".
    const int dot = name.lastIndexOfChar ('.');
    return name.substring (0, dot) + "." + juce::String (n) + "." + name.substring (dot + 1);
}

juce::String formatLogLine (const juce::String& text, juce::Time when)
{
    return when.formatted ("%Y-%m-%d %H:%M:%S ")
         + text.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ')
         + "\n";
}

void appendLogLine (const juce::File& folder, const juce::String& line)
{
    const std::lock_guard<std::mutex> lock (logMutex());

    if (! folder.createDirectory().wasOk())
        return;

    const auto current = folder.getChildFile (currentLogName);
    const auto lineBytes = (juce::int64) line.getNumBytesAsUTF8();

    // A 1,048,500-byte file plus a 100-byte line exceeds 1,048,576, so the file is rotated and the
    // line starts a fresh one.
    if (lineBytes + current.getSize() > maxLogBytes)
    {
        // Each step ignores its own failure: a missing file simply skips its step.
        const auto rotated1 = folder.getChildFile (rotatedLogName (1));
        const auto rotated2 = folder.getChildFile (rotatedLogName (2));
        // The oldest file is deleted first so brax.1.log has a free name to move to.
        rotated2.deleteFile();
        rotated1.moveFileTo (rotated2);
        current.moveFileTo (rotated1);
    }

    juce::FileOutputStream out (current, 16384);

    if (! out.openedOk())
        return;

    const auto* bytes = line.toRawUTF8();

    // Carriage returns are dropped even from lines not built by formatLogLine; a failed write
    // loses the rest of the line.
    for (size_t i = 0, n = (size_t) lineBytes; i < n; ++i)
    {
        if (bytes[i] == '\r')
            continue;

        if (! out.writeByte (bytes[i]))
            break;
    }
}

void logLine (const juce::String& text)
{
    // The time stamp is taken before the mutex, so nearly simultaneous lines may
    // land slightly out of time order.
    appendLogLine (logFolder(), formatLogLine (text, juce::Time::getCurrentTime()));
}
}
