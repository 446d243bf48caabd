// The host state chunk: whatever a host hands back must be refused or restored without
// harm, and a chunk the processor writes must always be accepted again.
#include "JuceFuzzSupport.h"
#include "core/BraxProcessor.h"

#include <cstdint>
#include <memory>

namespace
{
BraxProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    brax::fuzz::initialiseFramework();
    processor = new BraxProcessor(); // lives for the whole run
    processor->prepareToPlay (48000.0, 64);

    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);
    brax::fuzz::writeSeed ("default.chunk", chunk.getData(), chunk.getSize());
    processor->armMidiLearn ("mix");
    processor->uiSize = 1.25f;
    processor->parameters.getParameter ("ratio")->setValueNotifyingHost (1.0f);
    processor->parameters.getParameter ("oversampling")->setValueNotifyingHost (1.0f);
    processor->loadPreset (3);
    processor->getStateInformation (chunk);
    brax::fuzz::writeSeed ("preset-ratio.chunk", chunk.getData(), chunk.getSize());
    processor->loadDefaultPreset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static int runs = 0;
    processor->setStateInformation (data, (int) size);

    // The processor's own chunk of whatever it now holds restores cleanly.
    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);
    if (! processor->restoreStateChunk (chunk.getData(), (int) chunk.getSize()))
        brax::fuzz::fail ("the processor refused its own state chunk");

    // A short block with the restored parameters.
    juce::AudioBuffer<float> buffer (2, 32);
    juce::MidiBuffer midi;
    for (int i = 0; i < 32; ++i)
        buffer.setSample (0, i, 0.5f), buffer.setSample (1, i, -0.5f);
    processor->processBlock (buffer, midi);

    if (++runs % 64 == 0)
    {
        processor->timerCallback();
        brax::fuzz::pumpMessages();
    }
    return 0;
}
