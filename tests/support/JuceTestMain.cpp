// Test entry for tests that use JUCE: the message manager exists for the whole run,
// and HOME points at a fresh temporary folder so no test touches the user's files.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_core/juce_core.h>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    std::string home = "/tmp/brax-test-home-XXXXXX";
    if (char* made = ::mkdtemp (home.data()))
    {
        ::setenv ("HOME", made, 1);
        ::unsetenv ("XDG_CONFIG_HOME");
        ::unsetenv ("XDG_DATA_HOME");
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    juce::File (home).deleteRecursively();
    return result;
}
