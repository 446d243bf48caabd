/*
 * Checks what the opener functions accept before anything starts, and which argument lists they
 * hand on. Web addresses must pass isSafeWebAddress, and files and folders must exist as the right
 * kind. An accepted target becomes xdg-open followed by the target as a single argument.
 * ScopedLaunchRecorder replaces the launcher for its scope, records each list and returns a set
 * result. setLauncher installs or clears a hook directly and returns the previous one. The last
 * test clears any hook and puts a script named xdg-open first on PATH, so the real launcher runs
 * and the arguments it passes can be read back.
 */
#include <gtest/gtest.h>

#include "ulmo/ui/SystemOpener.h"

namespace
{
using namespace ulmo;

juce::StringArray expectedOpener (const juce::String& target)
{
    // The expected list is the program name followed by the target, left unquoted and unsplit.
    juce::StringArray arguments;
    arguments.add ("xdg-open");
    arguments.add (target);
    return arguments;
}

TEST (SystemOpener, WebAddressesAreCheckedBeforeAnythingRuns)
{
    // Accepted: https in any letter case, with a host, and optionally a query, fragment, valid
    // percent escapes, user info or port. Rejected: other schemes, a missing or empty host, a host
    // starting with a hyphen, whitespace, quotes, shell characters, backslashes, angle brackets,
    // broken percent escapes and newlines.
    const struct { const char* address; bool safe; } rows[] = {
        { "https://www.ulmodsp.com/brax/manual", true },
        { "HTTPS://www.ulmodsp.com/", true },
        { "https://www.ulmodsp.com/dl?os=linux&v=1.0.1#notes", true },
        { "https://www.ulmodsp.com/a%20b", true },
        { "https://user@www.ulmodsp.com:8443/x", true },
        { "http://www.ulmodsp.com/", false },
        { "ftp://www.ulmodsp.com/", false },
        { "file:///etc/passwd", false },
        { "www.ulmodsp.com", false },
        { "https://", false },
        { "https:///path", false },
        { "https://-n/x", false },
        { "https://www.ulmodsp.com/a b", false },
        { "https://www.ulmodsp.com/a\tb", false },
        { "https://www.ulmodsp.com/\"x\"", false },
        { "https://www.ulmodsp.com/'x'", false },
        { "https://www.ulmodsp.com/$(touch /tmp/x)", false },
        { "https://www.ulmodsp.com/$HOME", false },
        { "https://www.ulmodsp.com/`id`", false },
        { "https://www.ulmodsp.com/a;b", false },
        { "https://www.ulmodsp.com/a|b", false },
        { "https://www.ulmodsp.com/a\\b", false },
        { "https://www.ulmodsp.com/a<b>", false },
        { "https://www.ulmodsp.com/a%2", false },
        { "https://www.ulmodsp.com/a%zz", false },
        { "https://www.ulmodsp.com/a\nb", false },
    };

    for (const auto& row : rows)
    {
        // A new recorder for each row means the launch count covers only this row's address.
        ScopedLaunchRecorder recorder;
        EXPECT_EQ (isSafeWebAddress (row.address), row.safe) << row.address;
        EXPECT_EQ (openWebAddress (row.address), row.safe) << row.address;

        const auto launches = recorder.launches();
        // A rejected address must start nothing at all, not even a launch that then fails.
        ASSERT_EQ (launches.size(), row.safe ? 1u : 0u) << row.address;
        if (row.safe)
        {
            EXPECT_EQ (launches[0], expectedOpener (row.address));
        }
    }

    // Non-ASCII characters, even ones that look harmless, and over-long addresses.
    ScopedLaunchRecorder recorder;
    // Non-ASCII bytes, in the path or in the host, are rejected.
    EXPECT_FALSE (openWebAddress (juce::String::fromUTF8 ("https://www.ulmodsp.com/caf\xc3\xa9")));
    EXPECT_FALSE (openWebAddress (juce::String::fromUTF8 ("https://www.ulmods\xd1\x80.com/")));
    // An address over 2100 characters long is rejected as well.
    EXPECT_FALSE (openWebAddress ("https://www.ulmodsp.com/" + juce::String::repeatedString ("a", 2100)));
    EXPECT_TRUE (recorder.launches().empty());
}

TEST (SystemOpener, FilesAndFoldersMustExistAndAreHandedOverWhole)
{
    juce::TemporaryFile tempFolder;
    const auto folder = tempFolder.getFile();
    // TemporaryFile only supplies an unused name; createDirectory turns that name into a folder.
    ASSERT_TRUE (folder.createDirectory());

    // Names a shell would act on travel as one untouched argument.
    const auto file = folder.getChildFile ("it's \"$(touch pwned)\" `id`.pdf");
    // The name holds a quote, a $( ) and backticks, yet the file is written and exists on disk.
    ASSERT_TRUE (file.replaceWithText ("%PDF-1.4"));
    ASSERT_TRUE (file.setExecutePermission (true));

    ScopedLaunchRecorder recorder;
    EXPECT_TRUE (openFile (file));
    // Only three calls succeed: openFile on the file, openFolder on the folder and showInFolder on
    // the file. Failed checks launch nothing, so exactly three lists are recorded.
    EXPECT_FALSE (openFile (folder));                                  // a folder is not a file
    EXPECT_FALSE (openFile (folder.getChildFile ("missing.pdf")));
    EXPECT_FALSE (openFile ({}));
    EXPECT_TRUE (openFolder (folder));
    EXPECT_FALSE (openFolder (file));
    EXPECT_FALSE (openFolder (folder.getChildFile ("missing")));
    EXPECT_TRUE (showInFolder (file));
    EXPECT_FALSE (showInFolder (folder.getChildFile ("missing.pdf")));

    const auto launches = recorder.launches();
    ASSERT_EQ (launches.size(), 3u);
    EXPECT_EQ (launches[0], expectedOpener (file.getFullPathName()));
    EXPECT_EQ (launches[1], expectedOpener (folder.getFullPathName()));
    // showInFolder launches the file's containing folder, not the file itself.
    EXPECT_EQ (launches[2], expectedOpener (folder.getFullPathName()));
    EXPECT_FALSE (folder.getChildFile ("pwned").exists());

    folder.deleteRecursively();
}

TEST (SystemOpener, RecorderHookIsScopedAndReportsItsResult)
{
    {
        ScopedLaunchRecorder outer;
        {
            // While the inner recorder exists it takes the calls instead of the outer one; its
            // result starts as false.
            ScopedLaunchRecorder inner (false);
            EXPECT_FALSE (openWebAddress ("https://www.ulmodsp.com/"));
            inner.setResult (true);
            EXPECT_TRUE (openWebAddress ("https://www.ulmodsp.com/"));
            // Both calls were recorded, whatever result the recorder returned.
            EXPECT_EQ (inner.launches().size(), 2u);
        }
        // Once the inner recorder is gone, the outer one receives calls again; it saw only this
        // later call.
        EXPECT_TRUE (openWebAddress ("https://www.ulmodsp.com/x"));
        ASSERT_EQ (outer.launches().size(), 1u);
        EXPECT_EQ (outer.launches()[0][1], "https://www.ulmodsp.com/x");
    }

    const auto previous = setLauncher ({});
    // With both recorders gone, no hook is left installed, so the previous hook is empty.
    EXPECT_FALSE (previous);
    juce::StringArray seen;
    setLauncher ([&] (const juce::StringArray& a) { seen = a; return true; });
    EXPECT_TRUE (openWebAddress ("https://www.ulmodsp.com/"));
    EXPECT_EQ (seen, openerArguments ("https://www.ulmodsp.com/"));
    // Clearing the hook lets later tests reach the real launcher.
    setLauncher ({});
}
/** Puts a stand-in xdg-open first on PATH for one test, so the real launcher can run
    without reaching a desktop. The stand-in writes each argument it got on a line. */
class FakeDesktopOpener
{
public:
    FakeDesktopOpener()
    {
        // PATH is replaced by this folder alone. That is why the script calls mv by its absolute
        // path.
        folder.createDirectory();
        // The script writes to a .tmp file and then renames it. The output file therefore appears
        // only once it is complete, so its existence means every argument is in it.
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                + output.getFullPathName() + ".tmp\"\n/bin/mv \"" + output.getFullPathName()
                                + ".tmp\" \"" + output.getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        // The old PATH is saved so the destructor can restore it for the tests that follow.
        savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        ::setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~FakeDesktopOpener()
    {
        ::setenv ("PATH", savedPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    /** The arguments the stand-in received, once it has run. */
    juce::StringArray received() const
    {
        // The launcher may return before the script has run, so this waits up to 500 × 10 ms, or 5
        // seconds, for the output file.
        for (int i = 0; i < 500 && ! output.existsAsFile(); ++i)
            juce::Thread::sleep (10);
        juce::StringArray lines;
        lines.addLines (output.loadFileAsString());
        // Drops the empty line that the final newline would otherwise add.
        lines.removeEmptyStrings (false);
        return lines;
    }

    // In this program's own HOME (a fresh folder), not in the temporary folder that the
    // test programs running at the same time share.
    juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getNonexistentChildFile ("fake-desktop", {}, false);
    // folder is declared before script and output, so it is set first and both can be built from
    // it.
    juce::File script = folder.getChildFile ("xdg-open");
    juce::File output = folder.getChildFile ("arguments.txt");
    juce::String savedPath;
};

TEST (SystemOpener, RealLauncherStartsXdgOpenWithoutAShell)
{
    // False means no hook was installed. The clear leaves none, so openFile below uses the real
    // launcher.
    ASSERT_FALSE (setLauncher ({})); // no recorder installed: the real launcher runs

    {
        FakeDesktopOpener desktop;
        const auto file = desktop.folder.getChildFile ("it's \"$(touch pwned)\" `id`.pdf");
        ASSERT_TRUE (file.replaceWithText ("%PDF-1.4"));

        ASSERT_TRUE (openFile (file));
        // The script got exactly one argument: the full path, unchanged.
        EXPECT_EQ (desktop.received(), juce::StringArray (file.getFullPathName()));
        // No file named pwned exists, showing that the $( ) in the name was never run by a shell.
        EXPECT_FALSE (desktop.folder.getChildFile ("pwned").exists());
    }

    {
        // No xdg-open on PATH: nothing is started and the caller hears so.
        FakeDesktopOpener desktop;
        // With the script deleted and PATH holding only this folder, xdg-open cannot be found, so
        // openFolder reports false.
        desktop.script.deleteFile();
        EXPECT_FALSE (openFolder (desktop.folder));
    }
}
} // namespace
