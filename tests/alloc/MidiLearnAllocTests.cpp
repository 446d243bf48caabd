/*
 * Checks that handleMidiCc makes no heap allocation, both when it only applies controller values
 * and when it completes an armed MIDI learn, and that the learn then maps a controller to "mix".
 */
#include <gtest/gtest.h>

#include "alloc/AllocationCounter.h"
#include "core/BraxProcessor.h"

TEST (MidiLearnAllocation, HandleMidiCcNeverAllocates)
{
    BraxProcessor p;
    p.ccTable[20].store (0);

    juce::MidiBuffer midi;
    // Reserving space before the guard keeps the buffer's own growth out of the measured call.
    midi.ensureSize (4096);
    for (int i = 0; i < 64; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, (i * 7) % 128, i), i);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 70);

    const struct { const char* name; bool armed; } cases[] = { { "values only", false }, { "completing a learn", true } };

    for (const auto& c : cases)
    {
        if (c.armed)
            p.armMidiLearn ("mix");

        brax::testing::AllocationGuard guard;
        p.handleMidiCc (midi);
        EXPECT_EQ (guard.count(), 0) << c.name;
    }

    EXPECT_GE (p.findMidiCcForParameter ("mix"), 0);
}
