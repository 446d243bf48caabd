// Test entry for tests that use JUCE: the message manager exists for the whole run,
// and HOME points at a fresh temporary folder so no test touches the user's files.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_core/juce_core.h>

#include "tests/support/IgnoreXErrors.h"

#include <cstdlib>
#include <string>

namespace
{
/** Every editor starts the automatic update check when it opens. A test run never fetches
    the maker's feed: the fresh HOME's settings switch the automatic check off. Tests of the
    check switch it on themselves, against a server on 127.0.0.1. */
void writeOfflineSettings (const std::string& home)
{
    const auto folder = juce::File (home).getChildFile (".config/Ulmo DSP/BRAX TX9");
    folder.createDirectory();
    folder.getChildFile ("settings.xml")
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                          "  <VALUE name=\"checkForUpdates\" val=\"0\"/>\n</PROPERTIES>\n");
}
} // namespace

int main (int argc, char** argv)
{
    std::string home = "/tmp/brax-test-home-XXXXXX";
    if (char* made = ::mkdtemp (home.data()))
    {
        ::setenv ("HOME", made, 1);
        ::unsetenv ("XDG_CONFIG_HOME");
        ::unsetenv ("XDG_DATA_HOME");
        writeOfflineSettings (made);
    }

    brax::testsupport::ignoreXErrors();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    juce::File (home).deleteRecursively();
    return result;
}
