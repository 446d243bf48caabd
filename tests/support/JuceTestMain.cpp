// Test entry for tests that use JUCE: the message manager exists for the whole run,
// and HOME points at a fresh temporary folder so no test touches the user's files.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_core/juce_core.h>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace
{
/** JUCE installs its X error handlers only inside stand-alone applications; inside a
    plug-in the host's handlers apply. A test program is neither, so Xlib's default handler
    would end the whole run on the first harmless error (on a bare virtual display without
    a window manager, some window-type atoms do not exist). Ignore X errors as JUCE does. */
int ignoreXError (void*, void*) { return 0; }

void installXErrorHandler()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    if (void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto set = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
            set (ignoreXError);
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
    }

    installXErrorHandler();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    juce::File (home).deleteRecursively();
    return result;
}
