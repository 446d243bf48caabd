/*
 * Tests MIDI learn on BraxProcessor. armMidiLearn names a target parameter, and handleMidiCc binds
 * the first qualifying control change to that target, clears it and stores each mapped
 * controller's normalised value in ccValue. flushMidiLearnValues later applies the stored values
 * to the parameters inside host gestures. ccTable maps controller numbers to parameter indices,
 * with -1 for an unmapped controller, and midiMapChanged broadcasts arming and mapping changes.
 * The tests read and write ccTable and ccValue directly to check the mapping and values without
 * the host.
 */
#include <gtest/gtest.h>
#include "core/BraxProcessor.h"
#include "core/Parameters.h"

namespace
{
    juce::MidiBuffer ccBuffer (std::initializer_list<juce::MidiMessage> messages)
    {
        // Messages are placed at sample positions 0, 1, 2 and so on, which keeps them in the given
        // order, so "last value wins" is well defined.
        juce::MidiBuffer midi;
        int pos = 0;
        for (const auto& m : messages)
            midi.addEvent (m, pos++);
        return midi;
    }

    juce::MidiMessage cc (int channel, int controller, int value)
    {
        return juce::MidiMessage::controllerEvent (channel, controller, value);
    }

    juce::AudioProcessorParameter& param (BraxProcessor& p, const char* id)
    {
        // The parameter is found through parameterIndex, so the helper follows the processor's own
        // parameter order.
        return *p.getParameters()[brax::parameterIndex (id)];
    }

    // Counts change gestures and host-notified values of one parameter.
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        // The counter attaches in its constructor and detaches in its destructor, so it must not
        // outlive the parameter. Only gesture starts are counted.
        explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~GestureCounter() override { parameter.removeListener (this); }
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }
        juce::AudioProcessorParameter& parameter;
        int changes = 0, gestures = 0;
    };

    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    // Learns a controller for a parameter the way the panel and a controller do it.
    void learn (BraxProcessor& p, const char* id, int controller, int value = 0)
    {
        // Learning also flushes, so the learned value (0 by default) is applied to the parameter
        // at once.
        p.armMidiLearn (id);
        p.handleMidiCc (ccBuffer ({ cc (1, controller, value) }));
        p.flushMidiLearnValues();
    }
}

TEST (MidiLearn, LearnsFromAMidiBufferAndAppliesOnTheNextFlush)
{
    BraxProcessor p;
    ChangeCounter listener;
    p.midiMapChanged.addChangeListener (&listener);

    p.armMidiLearn ("mix");
    EXPECT_EQ (p.getMidiLearnTargetName(), "mix");
    // No message loop runs in the test, so the pending change message is delivered here
    // synchronously; arming alone counts as one change.
    p.midiMapChanged.dispatchPendingMessages();
    EXPECT_EQ (listener.count, 1);

    const float before = param (p, "mix").getValue();
    // The note-on is skipped. The control change on channel 3 is learned even though it is not on
    // channel 1, and the target is then cleared.
    p.handleMidiCc (ccBuffer ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                                cc (3, 21, 32) }));
    EXPECT_EQ (p.getMidiLearnTargetName(), "");
    EXPECT_EQ (p.findMidiCcForParameter ("mix"), 21);
    EXPECT_EQ (param (p, "mix").getValue(), before); // nothing applied on the audio thread

    p.flushMidiLearnValues();
    auto& mix = dynamic_cast<juce::RangedAudioParameter&> (param (p, "mix"));
    // The expected value is 32/127 passed through the parameter's range and back, so any snapping
    // the range does is allowed for while still requiring exact equality.
    EXPECT_EQ (mix.getValue(), mix.convertTo0to1 (mix.convertFrom0to1 (32.0f / 127.0f)));
    p.midiMapChanged.dispatchPendingMessages();
    EXPECT_EQ (listener.count, 2);

    // A controller value v is stored as v / 127: 0 gives 0, 64 about 0.504 and 127 exactly 1.
    // Sending on channel 16 shows the mapping is not tied to the learning channel.
    const struct { int value; float normalised; } values[] = { { 0, 0.0f }, { 64, 64.0f / 127.0f }, { 127, 1.0f } };
    for (const auto& v : values)
    {
        p.handleMidiCc (ccBuffer ({ cc (16, 21, v.value) }));
        EXPECT_FLOAT_EQ (p.ccValue[21].load(), v.normalised);
        p.flushMidiLearnValues();
        EXPECT_NEAR (mix.getValue(), v.normalised, 0.001f) << v.value;
    }

    p.midiMapChanged.removeChangeListener (&listener);
}

TEST (MidiLearn, LearningMovesControllersAndParameters)
{
    BraxProcessor p;
    // Each parameter keeps at most one controller and each controller at most one parameter.
    // Learning 7 for "mix" frees 3, and learning 7 for "input" takes it away from "mix".
    learn (p, "mix", 3);
    learn (p, "mix", 7);
    EXPECT_EQ (p.findMidiCcForParameter ("mix"), 7);
    EXPECT_EQ (p.ccTable[3].load(), -1);

    learn (p, "input", 7);
    EXPECT_EQ (p.findMidiCcForParameter ("input"), 7);
    EXPECT_EQ (p.findMidiCcForParameter ("mix"), -1);
    ASSERT_EQ (p.getMidiMappings().size(), 1);
    EXPECT_EQ (p.getMidiMappings()[0].cc, 7);
    EXPECT_EQ (p.getMidiMappings()[0].parameterId, "input");

    // An unknown ID keeps the armed target.
    p.armMidiLearn ("output");
    p.armMidiLearn ("no-such-parameter");
    EXPECT_EQ (p.getMidiLearnTargetName(), "output");
    p.cancelMidiLearn();
    EXPECT_EQ (p.getMidiLearnTargetName(), "");
    // With learning cancelled, a control change binds nothing.
    p.handleMidiCc (ccBuffer ({ cc (1, 50, 10) }));
    EXPECT_EQ (p.ccTable[50].load(), -1);
}

TEST (MidiLearn, OnlyControlChangesOfThreeBytesCount)
{
    // Status 0xb0 is a control change on channel 1. A message with a missing value byte, or with a
    // data byte above 127 (MIDI data bytes carry seven bits), must not be learned.
    const unsigned char shortCc[] = { 0xb0, 0x07 };
    const unsigned char bigController[] = { 0xb0, 0x87, 0x10 };
    const unsigned char bigValue[] = { 0xb0, 0x07, 0xc0 };
    const auto raw = [] (const unsigned char* bytes, int size) { juce::MidiBuffer m; m.addEvent (bytes, size, 0); return m; };
    const struct { const char* name; juce::MidiBuffer midi; bool learns; } cases[] = {
        { "note on",        ccBuffer ({ juce::MidiMessage::noteOn (1, 7, (juce::uint8) 100) }), false },
        { "pitch bend",     ccBuffer ({ juce::MidiMessage::pitchWheel (1, 9000) }),             false },
        { "program change", ccBuffer ({ juce::MidiMessage::programChange (1, 7) }),             false },
        { "two-byte CC",    raw (shortCc, 2),                                                   false },
        { "controller 135", raw (bigController, 3),                                             false },
        { "value byte 192", raw (bigValue, 3),                                                  false },
        { "CC channel 1",   ccBuffer ({ cc (1, 7, 99) }),                                       true },
        { "CC channel 16",  ccBuffer ({ cc (16, 7, 99) }),                                      true },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case keeps a mapping learned in one case from leaking into the
        // next.
        BraxProcessor p;
        p.armMidiLearn ("mix");
        p.handleMidiCc (c.midi);
        EXPECT_EQ (p.findMidiCcForParameter ("mix") == 7, c.learns) << c.name;
        // A rejected message leaves the target armed, while a learned one clears it.
        EXPECT_EQ (p.getMidiLearnTargetName().isEmpty(), c.learns) << c.name;
    }
}

TEST (MidiLearn, FlushSendsOneGestureForTheLastValueAndNothingWhenUnchanged)
{
    BraxProcessor p;
    learn (p, "mix", 11, 127);
    learn (p, "ratio", 12, 73); // stays on the default step
    learn (p, "bypass", 13);

    auto& mix = param (p, "mix");
    GestureCounter mixCounter (mix);
    // Three values arrive in one buffer; only the last one, 30, is applied, inside a single
    // gesture.
    p.handleMidiCc (ccBuffer ({ cc (1, 11, 10), cc (1, 11, 20), cc (1, 11, 30) }));
    p.flushMidiLearnValues();
    EXPECT_EQ (mixCounter.gestures, 1);
    EXPECT_NEAR (mix.getValue(), 30.0f / 127.0f, 0.001f);

    // Sending the value the parameter already has starts no new gesture.
    p.handleMidiCc (ccBuffer ({ cc (1, 11, 30) }));
    p.flushMidiLearnValues();
    EXPECT_EQ (mixCounter.gestures, 1);

    // A stepped parameter re-notifies the host only when the controller moves it to
    // another step ("ratio": eight choices, default index 4).
    auto& ratio = param (p, "ratio");
    GestureCounter ratioCounter (ratio);
    // Assuming the choice rounds to the nearest step, 72/127 × 7 ≈ 3.97 and 73/127 × 7 ≈ 4.02 both
    // stay on step 4. 127 moves to step 7 (one gesture), 126 gives about 6.94 and stays on step 7,
    // and 0 moves to step 0 (second gesture).
    const struct { int value; int gestures; } ratioCases[] = { { 72, 0 }, { 73, 0 }, { 127, 1 }, { 126, 1 }, { 0, 2 } };
    for (const auto& c : ratioCases)
    {
        p.handleMidiCc (ccBuffer ({ cc (1, 12, c.value) }));
        p.flushMidiLearnValues();
        EXPECT_EQ (ratioCounter.gestures, c.gestures) << c.value;
    }

    // Bypass switches at 0.5: 64/127 ≈ 0.504 turns it on and 63/127 ≈ 0.496 turns it off.
    const struct { int value; bool on; } bypassCases[] = { { 64, true }, { 63, false }, { 127, true }, { 0, false } };
    for (const auto& c : bypassCases)
    {
        p.handleMidiCc (ccBuffer ({ cc (1, 13, c.value) }));
        p.flushMidiLearnValues();
        EXPECT_EQ (p.bypassValue->load() >= 0.5f, c.on) << c.value;
    }
}

TEST (MidiLearn, UnmapAndClear)
{
    BraxProcessor p;
    // Writing ccTable directly gives "input" two controllers, which learning never does. Unmapping
    // is then expected to clear controller 5 and leave 9.
    p.ccTable[5].store (brax::parameterIndex ("input"));
    p.ccTable[9].store (brax::parameterIndex ("input"));
    p.ccTable[20].store (brax::parameterIndex ("mix"));

    p.unmapMidiParameter ("input");
    EXPECT_EQ (p.findMidiCcForParameter ("input"), 9);
    p.unmapMidiParameter ("release"); // not mapped: nothing
    EXPECT_EQ (p.getMidiMappings().size(), 2);

    p.clearMidiMappings();
    EXPECT_TRUE (p.getMidiMappings().isEmpty());
    // Clearing must reset every controller entry to -1, not just the mapped ones.
    for (auto& entry : p.ccTable)
        EXPECT_EQ (entry.load(), -1);
}
