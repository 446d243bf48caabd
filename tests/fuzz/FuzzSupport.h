#pragma once
// Shared by the fuzz targets: a private home folder and a check that stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

// The entry points libFuzzer calls, which each target defines (the second only where it
// needs setting up once).
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace brax::fuzz
{
// Settings, log and presets go to a private folder, never the user's.
inline void usePrivateHome()
{
    std::string home = "/tmp/brax-fuzz-home-XXXXXX";
    if (char* made = ::mkdtemp (home.data()))
    {
        ::setenv ("HOME", made, 1);
        ::setenv ("XDG_CONFIG_HOME", (std::string (made) + "/.config").c_str(), 1);
    }
}

// Stops the run with a message: libFuzzer records the input that got here.
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
} // namespace brax::fuzz
