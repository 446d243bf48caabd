/*
 * Checks that the module's state chunk survives a trip through the host's state. A test edits the
 * product XML inside the host wrapper with chunkXml and hostStateWithXml, restores it into a
 * second instance, and compares parameters, editor attributes and MIDI learn entries. It then
 * checks that a save after a restore gives the same chunk bytes, and that random bytes in place of
 * the component state leave the chunk as it was. A second test learns a controller through the
 * chunk and drives a parameter with MIDI input.
 */
#include <gtest/gtest.h>

#include "HostSupport.h"

using namespace brax::hosttest;

namespace
{
    // Indices into the module's parameter list, as the host reports it.
    constexpr int inputIndex = 0, releaseIndex = 3, ratioIndex = 4, mixIndex = 24, sclistenIndex = 13;
}

TEST (HostModuleState, RoundTripThroughTheModule)
{
    juce::String error;
    auto a = loadModule (48000.0, 512, &error);
    ASSERT_NE (a, nullptr) << error;

    const struct { int index; float value; } edits[] = {
        { inputIndex, 0.7f }, { releaseIndex, 0.25f }, { ratioIndex, 1.0f }, { mixIndex, 0.3f }, { sclistenIndex, 1.0f },
    };
    for (const auto& e : edits)
        a->getParameters()[e.index]->setValueNotifyingHost (e.value);
    // Lets the edits reach the module before its state is saved.
    pumpMessages();

    const auto saved = saveHostState (*a);
    auto xml = chunkXml (*a);
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (xml->hasTagName ("BRAX"));
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 2);

    // What the editor and MIDI learn would have left in the chunk.
    xml->setAttribute ("uiSize", 1.5);
    xml->setAttribute ("advancedOpen", 1);
    // The UTF-8 text checks that non-ASCII characters in the preset name come back unchanged.
    xml->setAttribute ("presetName", juce::String (juce::CharPointer_UTF8 ("Room \xc2\xb7 Glue")));
    auto* midi = xml->getChildByName ("MIDI");
    ASSERT_NE (midi, nullptr);
    auto* cc7 = midi->createNewChildElement ("CC");
    cc7->setAttribute ("cc", 7);
    cc7->setAttribute ("param", "mix");
    auto* cc74 = midi->createNewChildElement ("CC");
    cc74->setAttribute ("cc", 74);
    cc74->setAttribute ("param", "input");

    auto b = loadModule (48000.0, 512, &error);
    ASSERT_NE (b, nullptr) << error;
    // Instance b gets a's host state, with only the product chunk replaced and the format layer's
    // tail kept.
    const auto edited = hostStateWithXml (saved, *xml);
    b->setStateInformation (edited.getData(), (int) edited.getSize());
    pumpMessages();

    for (const auto& e : edits)
    {
        // sclisten was set to 1 on a, yet after the restore it must read 0; every other edit must
        // match a's value.
        const float expected = e.index == sclistenIndex ? 0.0f : a->getParameters()[e.index]->getValue();
        EXPECT_NEAR (b->getParameters()[e.index]->getValue(), expected, 1.0e-5f) << e.index;
    }

    auto restored = chunkXml (*b);
    ASSERT_NE (restored, nullptr);
    EXPECT_DOUBLE_EQ (restored->getDoubleAttribute ("uiSize"), 1.5);
    EXPECT_EQ (restored->getStringAttribute ("advancedOpen"), "1");
    EXPECT_EQ (restored->getStringAttribute ("presetName"), xml->getStringAttribute ("presetName"));
    auto* restoredMidi = restored->getChildByName ("MIDI");
    ASSERT_NE (restoredMidi, nullptr);
    // Exactly the two entries added, in the order they were added.
    ASSERT_EQ (restoredMidi->getNumChildElements(), 2);
    EXPECT_EQ (restoredMidi->getChildElement (0)->getIntAttribute ("cc"), 7);
    EXPECT_EQ (restoredMidi->getChildElement (0)->getStringAttribute ("param"), "mix");
    EXPECT_EQ (restoredMidi->getChildElement (1)->getIntAttribute ("cc"), 74);
    EXPECT_EQ (restoredMidi->getChildElement (1)->getStringAttribute ("param"), "input");

    // Save, restore, save: the module's chunk comes back byte for byte.
    const auto fromB = saveHostState (*b);
    auto c = loadModule (48000.0, 512, &error);
    ASSERT_NE (c, nullptr) << error;
    c->setStateInformation (fromB.getData(), (int) fromB.getSize());
    pumpMessages();
    // Only the chunks are compared, not the tail that the format layer appends after them.
    EXPECT_EQ (split (componentState (saveHostState (*c))).chunk, split (componentState (fromB)).chunk);

    // A damaged chunk changes nothing.
    juce::MemoryBlock noise (2048);
    // Seed 7 makes the 2048 bytes the same on every run.
    juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());
    // The noise replaces the whole component state, tail included.
    const auto damaged = hostStateWithComponent (fromB, noise);
    const auto before = split (componentState (saveHostState (*c))).chunk;
    c->setStateInformation (damaged.getData(), (int) damaged.getSize());
    pumpMessages();
    EXPECT_EQ (split (componentState (saveHostState (*c))).chunk, before);
}

TEST (HostModuleState, LearnedControllersDriveParametersFromMidiInput)
{
    juce::String error;
    auto instance = loadModule (48000.0, 512, &error);
    ASSERT_NE (instance, nullptr) << error;

    auto xml = chunkXml (*instance);
    ASSERT_NE (xml, nullptr);
    auto* midi = xml->getChildByName ("MIDI");
    ASSERT_NE (midi, nullptr);
    auto* cc = midi->createNewChildElement ("CC");
    cc->setAttribute ("cc", 7);
    cc->setAttribute ("param", "mix");
    const auto state = hostStateWithXml (saveHostState (*instance), *xml);
    // The state is set before the instance is prepared.
    instance->setStateInformation (state.getData(), (int) state.getSize());

    instance->prepareToPlay (48000.0, 512);
    pumpMessages();

    juce::AudioBuffer<float> buffer (juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), 512);
    auto* mix = instance->getParameters()[mixIndex];

    // Channels 1 and 16 are the ends of the MIDI channel range, so the learned controller answers
    // on any channel. Values map as value / 127: 0 to 0, 127 to 1, 64 to about 0.504.
    const struct { int channel; int value; float normalised; } cases[] = {
        { 1, 0, 0.0f }, { 16, 127, 1.0f }, { 3, 64, 64.0f / 127.0f },
    };
    for (const auto& c : cases)
    {
        juce::MidiBuffer events;
        // The event sits 10 samples into the 512-sample block.
        events.addEvent (juce::MidiMessage::controllerEvent (c.channel, 7, c.value), 10);
        buffer.clear();
        instance->processBlock (buffer, events);
        // The tolerance of 0.002 is below one controller step (1/127, about 0.0079), so a value
        // one step off fails.
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (mix->getValue() - c.normalised) < 0.002f; }))
            << c.value << " -> " << mix->getValue();
    }

    // Releases the instance after the last block.
    instance->releaseResources();
}
