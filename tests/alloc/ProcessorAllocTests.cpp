/*
 * Uses an allocation counter to check that audio processing never touches the heap. The first test
 * proves the counter sees an ordinary allocation, so a zero count later means something. The
 * second runs 64 blocks through three bus layouts, changing oversampling, lookahead, ratio and
 * external sidechain between blocks and mixing in bypassed blocks, and sums the allocations seen
 * during the process calls only.
 */
#include <gtest/gtest.h>

#include "alloc/AllocationCounter.h"
#include "core/BraxProcessor.h"

#include <cmath>

namespace
{
    // Converts the plain value into the normalised 0..1 range the parameter takes and sets it
    // through the host-notifying path.
    void setPlain (BraxProcessor& p, const char* id, float plain)
    {
        auto* param = p.parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }
}

TEST (ProcessorAllocation, CounterSeesAllocations)
{
    brax::testing::AllocationGuard guard;
    juce::MemoryBlock block (1000);
    EXPECT_GE (guard.count(), 1);
}

TEST (ProcessorAllocation, BlockWorkerNeverAllocates)
{
    struct Row { juce::AudioChannelSet main, sidechain; int bufferChannels; };
    const Row rows[] = {
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), 4 },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), 3 },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled(), 2 },
    };

    for (const auto& row : rows)
    {
        BraxProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.main);
        layout.inputBuses.add (row.sidechain);
        layout.outputBuses.add (row.main);
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (48000.0, 256);

        // The buffer holds main plus sidechain channels: 2 + 2, 1 + 2, and 2 alone when the
        // sidechain is disabled.
        juce::AudioBuffer<float> buffer (row.bufferChannels, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 3);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 74, 10), 90);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 100);

        // Each block changes something the engine and the latency hand-over react to.
        const float oversampling[] = { 1.0f, 2.0f, 3.0f, 0.0f };
        const float lookahead[] = { 0.0f, 1.0f, 2.0f, 3.0f };
        long allocations = 0;
        for (int b = 0; b < 64; ++b)
        {
            // Oversampling changes every 8 blocks and lookahead every 5, so their changes mostly
            // fall on different blocks; ratio changes on every block and extsc every 3 blocks.
            setPlain (p, "oversampling", oversampling[(b / 8) % 4]);
            setPlain (p, "lookahead", lookahead[(b / 5) % 4]);
            setPlain (p, "ratio", (float) (b % 8));
            setPlain (p, "extsc", (float) ((b / 3) % 2));
            for (int ch = 0; ch < row.bufferChannels; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 1.2f * std::sin (0.01f * (float) (b * 256 + i + ch)));

            brax::testing::AllocationGuard guard;
            // Blocks 6, 13, 20 and so on take the bypass path, so it is measured too.
            if (b % 7 == 6)
                p.processBlockBypassed (buffer, midi);
            else
                p.processBlock (buffer, midi);
            allocations += guard.count();
        }
        EXPECT_EQ (allocations, 0) << row.bufferChannels << " channels";
    }
}
