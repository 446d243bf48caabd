#pragma once
// Shared helpers for tests that load the built VST3 module as a host would.
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace brax::hosttest
{

inline juce::File moduleFile()
{
    return juce::File (juce::String (juce::CharPointer_UTF8 (BRAX_VST3_PATH)));
}

// Lets the message thread run, as a host's event loop would.
inline void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Pumps messages until the condition holds or about five seconds have passed.
inline bool pumpUntil (const std::function<bool()>& condition)
{
    for (int i = 0; i < 100; ++i)
    {
        if (condition())
            return true;
        pumpMessages (50);
    }
    return condition();
}

inline juce::PluginDescription describeModule (juce::String* error = nullptr)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, moduleFile().getFullPathName());
    if (found.isEmpty())
    {
        if (error != nullptr)
            *error = "no plug-in found in " + moduleFile().getFullPathName();
        return {};
    }
    return *found.getFirst();
}

// Loads one instance of the module (not yet prepared). Null with a reason on failure.
inline std::unique_ptr<juce::AudioPluginInstance> loadModule (double sampleRate = 48000.0, int blockSize = 512,
                                                              juce::String* error = nullptr)
{
    juce::String why;
    const auto description = describeModule (&why);
    if (why.isNotEmpty())
    {
        if (error != nullptr)
            *error = why;
        return nullptr;
    }

    juce::VST3PluginFormat format;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, why);
    if (error != nullptr)
        *error = why;
    return instance;
}

// Prepares an instance and waits until its reported latency has arrived on the message thread.
inline void prepare (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, int expectedLatency)
{
    instance.prepareToPlay (sampleRate, blockSize);
    pumpUntil ([&] { return instance.getLatencySamples() == expectedLatency; });
}

// Processes silent blocks of the instance's current layout.
inline void processSilence (juce::AudioPluginInstance& instance, int blocks, int blockSize)
{
    juce::AudioBuffer<float> buffer (juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        instance.processBlock (buffer, midi);
    }
}

} // namespace brax::hosttest
