#pragma once
// Shared by the fuzz targets that use the framework: one framework initialisation for the
// whole run and a pump for the messages the product posts (change messages, async
// updates), so they never pile up over millions of runs.
#include "FuzzSupport.h"

#include <juce_events/juce_events.h>

namespace juce
{
    // Runs one batch of the framework's pending messages; false when nothing was waiting.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace brax::fuzz
{
inline void initialiseFramework()
{
    usePrivateHome();
    // Never shut down: at exit the framework's own statics may already be gone.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    (void) framework;
}

inline void pumpMessages()
{
    for (int i = 0; i < 256; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}

// Writes a seed file when BRAX_FUZZ_WRITE_SEEDS names a folder (making the corpus from the
// product's own output).
inline void writeSeed (const char* name, const void* data, size_t size)
{
    if (const char* folder = std::getenv ("BRAX_FUZZ_WRITE_SEEDS"))
        juce::File (juce::String (folder)).getChildFile (name).replaceWithData (data, size);
}
} // namespace brax::fuzz
