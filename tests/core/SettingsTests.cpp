/*
 * Tests the settings store: where its file lives, that a change is written to disk at once, how
 * the shared object from settings::file is released and rebuilt, how list values are split and
 * joined, and that two forked processes writing together lose nothing. Tests that must not touch
 * the real file point XDG_CONFIG_HOME at a temporary folder and unset it afterwards. The others
 * use the shared object and remove each key they set, so later tests start clean. The fork and
 * waitpid calls tie the file to POSIX systems.
 */
#include "core/Settings.h"
#include "core/Presets.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace settings = ulmo::settings;

TEST (Settings, LivesInTheConfigFolderAndFollowsXdgConfigHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Assumes the environment starts without XDG_CONFIG_HOME; a set value would move the folder
    // and fail this check.
    EXPECT_EQ (settings::settingsFile(),
               home.getChildFile (".config/Ulmo DSP/BRAX TX9/settings.xml"));
    EXPECT_EQ (settings::settingsFile().getParentDirectory(), settings::settingsFolder());

    const struct { const char* value; juce::File expected; } cases[] = {
        { "/tmp/brax-xdg", juce::File ("/tmp/brax-xdg/Ulmo DSP/BRAX TX9") },
        { "relative/path", home.getChildFile (".config/Ulmo DSP/BRAX TX9") },
        { "", home.getChildFile (".config/Ulmo DSP/BRAX TX9") },
    };

    // The folder is asked for after each setenv, so it is read from the environment on every call.
    // Only an absolute value is honoured; a relative or empty one falls back to the folder under
    // the home directory.
    for (const auto& c : cases)
    {
        ::setenv ("XDG_CONFIG_HOME", c.value, 1);
        EXPECT_EQ (settings::settingsFolder(), c.expected) << c.value;
    }

    ::unsetenv ("XDG_CONFIG_HOME");
}

TEST (Settings, FirstStartReadsDefaultsAndAChangeIsSavedAtOnce)
{
    // A fresh configuration folder: the shared object and other tests are left alone.
    const auto config = juce::File::createTempFile ("config");
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    // The path is taken after setenv, so it must lie inside the temporary folder; the assertion
    // stops the test before it could write to the real settings.
    const auto path = settings::settingsFile();
    ASSERT_TRUE (path.isAChildOf (config));

    {
        // The fresh folder holds no file yet, so the store starts with no properties and the
        // default passed in is what is read.
        auto fresh = settings::openStore();
        EXPECT_EQ (fresh->getAllProperties().size(), 0);
        EXPECT_TRUE (fresh->getBoolValue (settings::key::tooltips, settings::defaults::tooltips));

        // The change alone must create the folders and the file; a second store opened right after
        // sees exactly one property, showing the value reached the disk.
        fresh->setValue (settings::key::tooltips, false); // written at once, no save call
        ASSERT_TRUE (path.existsAsFile()) << "folders and file are created by the first change";

        auto second = settings::openStore();
        EXPECT_EQ (second->getAllProperties().size(), 1);
        EXPECT_FALSE (second->getBoolValue (settings::key::tooltips, true));
        EXPECT_TRUE (second->getBoolValue ("Tooltips", true)) << "keys are case-sensitive";
    }

    ::unsetenv ("XDG_CONFIG_HOME");
    // The temporary path became a folder tree through the first change, so it is removed
    // recursively.
    config.deleteRecursively();
}

TEST (Settings, SharedObjectWritesThroughToDisk)
{
    // Repeated calls give the same shared pointer until a Releaser is destroyed.
    auto shared = settings::file();
    ASSERT_NE (shared, nullptr);
    EXPECT_EQ (settings::file(), shared);

    // The value is stored as text; lastUpdateCheck parses it as a 64-bit number and gives 0 for
    // text that is not a number, as the next case shows. A store read from disk sees the same
    // text, showing setValue writes through.
    settings::setValue (settings::key::lastUpdateCheck, "1765700000000");
    EXPECT_EQ (settings::lastUpdateCheck(), 1765700000000LL);
    EXPECT_EQ (settings::openStore()->getValue (settings::key::lastUpdateCheck), "1765700000000");

    settings::setValue (settings::key::lastUpdateCheck, "garbage");
    EXPECT_EQ (settings::lastUpdateCheck(), 0);
    shared->removeValue (settings::key::lastUpdateCheck);

    EXPECT_EQ (settings::updateUrl(), "https://www.ulmodsp.com/updates/brax.json");
}

TEST (Settings, ListTextsAcceptEveryLineEnd)
{
    // Each of \n, \r and \r\n ends a line. Empty text gives no lines, but an empty line between
    // two others is kept as an empty entry.
    const struct { const char* text; juce::StringArray expected; } cases[] = {
        { "", {} },
        { "a", { "a" } },
        { "a\nb\nc", { "a", "b", "c" } },
        { "a\rb\r\nc", { "a", "b", "c" } },
        { "F:Start Here\r\nU:Mine\n\nF:Brick Wall", { "F:Start Here", "U:Mine", "", "F:Brick Wall" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (settings::splitLines (c.text), c.expected) << c.text;

    // Only \n goes between items, with none after the last.
    EXPECT_EQ (settings::joinLines ({ "a", "b" }), "a\nb");
}

TEST (Settings, AfterReleaseTheNextAccessReloadsFromDisk)
{
    settings::setValue (settings::key::showHiddenPresets, true);

    // Destroying a Releaser drops the shared object, so the next settings::file builds a new one
    // from disk, which must still hold the value set before.
    delete new settings::Releaser(); // what the framework's GUI shutdown does

    auto reloaded = settings::file();
    ASSERT_NE (reloaded, nullptr);
    EXPECT_TRUE (reloaded->getBoolValue (settings::key::showHiddenPresets, false));
    reloaded->removeValue (settings::key::showHiddenPresets);
}

TEST (Settings, AHeldObjectOutlivesARelease)
{
    settings::setValue (settings::key::presetKeepOpen, true);
    // This reference keeps the object alive across the release; the next settings::file gives a
    // different object that reads the same value from disk.
    const auto held = settings::file();

    delete new settings::Releaser(); // the framework's shutdown, on another thread in a host

    EXPECT_TRUE (held->getBoolValue (settings::key::presetKeepOpen, false)) << "still alive and readable";
    const auto fresh = settings::file();
    EXPECT_NE (fresh, held);
    EXPECT_TRUE (fresh->getBoolValue (settings::key::presetKeepOpen, false));
    settings::update ([] (juce::PropertiesFile& f) { f.removeValue (settings::key::presetKeepOpen); });
}

TEST (Settings, TwoProcessesWritingAtOnceKeepEachOthersChanges)
{
    // Two processes (as two hosts, or a host's plug-in processes) write different keys and
    // add to the same list many times; every key and every list entry of both survives.
    constexpr int writes = 40;
    // Each child writes keys named writer.i and adds names to the hidden-presets list through
    // setPresetHidden, so both children rewrite the same list value while the other is writing.
    const auto run = [] (const char* writer)
    {
        for (int i = 0; i < writes; ++i)
        {
            settings::setValue (juce::String (writer) + "." + juce::String (i), i);
            brax::presets::setPresetHidden (juce::String (writer) + " " + juce::String (i), true);
        }
    };

    // Both children inherit the same in-memory store through fork, so one child saving its copy
    // could overwrite the other's keys unless each write reloads first.
    settings::file(); // created before the fork: both children start from the same object
    pid_t children[2] {};
    const char* writers[2] = { "left", "right" };
    for (int c = 0; c < 2; ++c)
    {
        children[c] = ::fork();
        ASSERT_GE (children[c], 0);
        // In the child: run the writes, then _exit so the child never returns into the test runner
        // or runs its exit handlers.
        if (children[c] == 0)
        {
            run (writers[c]);
            ::_exit (0);
        }
    }
    for (auto child : children)
    {
        int status = -1;
        // Each child must exit normally with status 0; a crash or a failed write shows here before
        // the disk is checked.
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    }

    const auto onDisk = settings::openStore();
    const auto hidden = settings::splitLines (onDisk->getValue (settings::key::hiddenPresets));
    // Counts both lost keys and lost list entries; on failure the file's contents are printed to
    // show which are gone.
    int missing = 0;
    for (auto* writer : writers)
        for (int i = 0; i < writes; ++i)
        {
            const auto key = juce::String (writer) + "." + juce::String (i);
            if (onDisk->getIntValue (key, -1) != i)
                ++missing;
            if (! hidden.contains (juce::String (writer) + " " + juce::String (i)))
                ++missing;
        }
    EXPECT_EQ (missing, 0) << onDisk->getFile().loadFileAsString();

    // This process sees both through its next change, which reloads first.
    settings::update ([&] (juce::PropertiesFile& f)
    {
        for (auto* writer : writers)
            for (int i = 0; i < writes; ++i)
                f.removeValue (juce::String (writer) + "." + juce::String (i));
        f.removeValue (settings::key::hiddenPresets);
    });
    // No key with the left. prefix remains on disk, showing that the removals made inside update
    // were written.
    EXPECT_TRUE (settings::openStore()->getAllProperties().getAllKeys().joinIntoString ("").indexOf ("left.") < 0);
}
