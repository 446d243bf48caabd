#pragma once
#include <juce_core/juce_core.h>

// The per-user support log: timestamped lines in "brax.log" inside the "logs" folder
// beside the settings file, rotated past 1 MiB into brax.1.log and brax.2.log.
// Any thread except the audio thread may write; every write holds one process-wide mutex.
namespace brax::diagnostics
{
    // Size past which "brax.log" is rotated before a line is appended.
    constexpr juce::int64 maxLogBytes = 1048576;

    // Appends one line to the log. Failures lose the line silently.
    void logLine (const juce::String& text);

    // The log folder ("logs" beside the settings file). Not created here.
    juce::File logFolder();

    // "brax.<n>.log": the name of rotated file n.
    juce::String rotatedLogName (int n);

    // The text of one log line for a message written at the given local time:
    // "YYYY-MM-DD hh:mm:ss " + message with CR and LF turned into blanks + "\n".
    juce::String formatLogLine (const juce::String& text, juce::Time when);

    // Writes an already formatted line into the log files of the given folder
    // (rotation included), under the log mutex. logLine uses it with logFolder().
    void appendLogLine (const juce::File& folder, const juce::String& line);
}
