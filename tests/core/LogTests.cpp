/*
 * Tests the diagnostic log: a line gets a local timestamp and has its line breaks turned into
 * spaces, rotated files get numbered names, and lines are appended to brax.log in the logs folder.
 * The file rotates once it would pass maxLogBytes, and the test requires that only two older files
 * are kept. Concurrent writers must produce only whole lines. The rotation tests pass a throwaway
 * folder to appendLogLine. The logLine test writes to the real logFolder(), after deleting it so
 * that logLine has to recreate the folder and the file.
 */
#include <gtest/gtest.h>
#include "core/Log.h"

#include <map>
#include <thread>
#include <vector>

using namespace brax::diagnostics;

namespace
{
    // createTempFile yields a name that does not exist yet; the constructor turns it into a
    // directory and the destructor removes it with its contents, so each rotation case starts from
    // an empty folder.
    struct TempFolder
    {
        juce::File dir = juce::File::createTempFile ("brax-logtest");
        TempFolder()  { dir.createDirectory(); }
        ~TempFolder() { dir.deleteRecursively(); }
    };

    void writeFileOfSize (const juce::File& f, juce::int64 size, char fill)
    {
        // The file is deleted first because a JUCE FileOutputStream opened on an existing file
        // writes at its end, which would make the file larger than size.
        f.deleteFile();
        juce::FileOutputStream out (f);
        for (juce::int64 i = 0; i < size; ++i)
            out.writeByte (fill);
    }
}

TEST (Log, LineFormatJoinsLineBreaksIntoBlanks)
{
    // The month argument of juce::Time is zero-based, and the final true selects local time, so
    // the expected strings show the same wall-clock fields.
    const juce::Time when (2026, 2, 5, 7, 8, 9, 0, true); // 5 March 2026, local time

    // Each '\r' and each '\n' becomes its own space, so "\r\n" leaves two spaces. Empty text still
    // gets the timestamp, the separating space and the closing line feed.
    const struct { const char* text; const char* expected; } cases[] = {
        { "hello",          "2026-03-05 07:08:09 hello\n" },
        { "a\r\nb",         "2026-03-05 07:08:09 a  b\n" },
        { "x\ny\rz",        "2026-03-05 07:08:09 x y z\n" },
        { "",               "2026-03-05 07:08:09 \n" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatLogLine (c.text, when), juce::String (c.expected)) << c.text;
}

TEST (Log, RotatedNames)
{
    EXPECT_EQ (rotatedLogName (1), "brax.1.log");
    EXPECT_EQ (rotatedLogName (2), "brax.2.log");
}

TEST (Log, LogLineAppendsToBraxLogInLogsFolder)
{
    const auto folder = logFolder();
    EXPECT_EQ (folder.getFileName(), "logs");
    EXPECT_EQ (folder.getParentDirectory().getFileName(), "BRAX TX9");
    EXPECT_EQ (folder.getParentDirectory().getParentDirectory().getFileName(), "Ulmo DSP");

    // With the logs folder removed, the following logLine calls must create it again before they
    // can append.
    folder.deleteRecursively();
    logLine ("first");
    logLine (juce::String (juce::CharPointer_UTF8 ("second \xc2\xb5s\r\nend")));

    const auto text = folder.getChildFile ("brax.log").loadFileAsString();
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    ASSERT_EQ (lines.size(), 3); // two lines and the empty rest after the final line feed
    EXPECT_TRUE (lines[0].matchesWildcard ("????" "-??" "-??" " ??:??:??" " first", false)) << lines[0];
    // The UTF-8 text must come back unchanged, with its "\r\n" turned into two spaces.
    EXPECT_TRUE (lines[1].endsWith (juce::CharPointer_UTF8 (" second \xc2\xb5s  end"))) << lines[1];
    EXPECT_TRUE (lines[2].isEmpty());
    EXPECT_FALSE (text.containsChar ('\r'));
}

TEST (Log, RotatesPastOneMebibyteKeepingTwoOlderFiles)
{
    // brax.log starts 500 bytes below the limit. A 500-byte line fills it exactly to maxLogBytes
    // without rotating; 501 bytes would pass the limit, so the file rotates before the write.
    const struct { juce::int64 lineBytes; bool rotates; } cases[] = {
        { 500, false },
        { 501, true },
        { 4000, true },
    };

    for (const auto& c : cases)
    {
        TempFolder tmp;
        const auto current  = tmp.dir.getChildFile ("brax.log");
        const auto rotated1 = tmp.dir.getChildFile ("brax.1.log");
        const auto rotated2 = tmp.dir.getChildFile ("brax.2.log");
        writeFileOfSize (current, maxLogBytes - 500, 'c');
        writeFileOfSize (rotated1, 10, '1');
        writeFileOfSize (rotated2, 20, '2');

        // lineBytes - 1 copies of 'x' plus the line feed give exactly lineBytes bytes; for
        // example, 501 gives 500 'x' and '\n'.
        const auto line = juce::String::repeatedString ("x", (int) c.lineBytes - 1) + "\n";
        appendLogLine (tmp.dir, line);

        // On rotation, brax.1.log moves to brax.2.log and the old brax.2.log is dropped. brax.log
        // becomes brax.1.log, and the new line starts a fresh brax.log.
        if (c.rotates)
        {
            EXPECT_EQ (current.loadFileAsString(), line);
            EXPECT_EQ (rotated1.getSize(), maxLogBytes - 500);
            EXPECT_EQ (rotated2.loadFileAsString(), "1111111111");
        }
        else
        {
            EXPECT_EQ (current.getSize(), maxLogBytes);
            EXPECT_EQ (rotated1.getSize(), 10);
            EXPECT_EQ (rotated2.getSize(), 20);
        }
        // The folder holds three files in both cases, so rotation never leaves a fourth file such
        // as brax.3.log.
        EXPECT_EQ (tmp.dir.getNumberOfChildFiles (juce::File::findFiles), 3) << c.lineBytes;
    }
}

TEST (Log, RotationWithoutOlderFilesStartsANewLog)
{
    TempFolder tmp;
    // A file already at the limit rotates on the next line. With no brax.1.log present, rotation
    // only renames the file and creates no brax.2.log.
    writeFileOfSize (tmp.dir.getChildFile ("brax.log"), maxLogBytes, 'c');
    appendLogLine (tmp.dir, "next\n");

    EXPECT_EQ (tmp.dir.getChildFile ("brax.log").loadFileAsString(), "next\n");
    EXPECT_EQ (tmp.dir.getChildFile ("brax.1.log").getSize(), maxLogBytes);
    EXPECT_FALSE (tmp.dir.getChildFile ("brax.2.log").exists());
}

TEST (Log, ConcurrentWritersProduceWholeLinesOnly)
{
    TempFolder tmp;
    constexpr int threads = 6, linesPerThread = 300;
    const auto padding = juce::String::repeatedString ("p", 200);

    // Start close to the limit so that a rotation happens while the writers run.
    {
        // The filler holds (maxLogBytes - 100000) / 7 copies of the 7-byte "filler\n"; integer
        // division leaves brax.log at least 100000 bytes below the limit.
        const auto filler = juce::String::repeatedString ("filler\n", (int) (maxLogBytes - 100000) / 7);
        tmp.dir.getChildFile ("brax.log").replaceWithText (filler);
    }

    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([&, t]
        {
            for (int i = 0; i < linesPerThread; ++i)
                appendLogLine (tmp.dir, "writer " + juce::String (t) + " line " + juce::String (i) + " " + padding + "\n");
        });

    for (auto& w : writers)
        w.join();

    ASSERT_TRUE (tmp.dir.getChildFile ("brax.1.log").existsAsFile());

    juce::StringArray lines;
    // Only brax.1.log and brax.log are read. Every writer line is counted exactly once below, so
    // the run must rotate exactly once, with no line pushed on into brax.2.log.
    for (const char* name : { "brax.1.log", "brax.log" })
        lines.addLines (tmp.dir.getChildFile (name).loadFileAsString());
    lines.removeEmptyStrings (false);

    std::map<juce::String, int> seen;
    for (const auto& l : lines)
    {
        if (l == "filler")
            continue;
        // A line cut short or interleaved with another writer's line fails this prefix and suffix
        // check.
        EXPECT_TRUE (l.startsWith ("writer ") && l.endsWith (" " + padding)) << l;
        // The key drops the padding and leaves "writer t line i"; a line written twice or lost
        // shows up in the counts below.
        ++seen[l.upToLastOccurrenceOf (" ", false, false)];
    }
    EXPECT_EQ ((int) seen.size(), threads * linesPerThread);
    for (const auto& [key, count] : seen)
        EXPECT_EQ (count, 1) << key;
}
