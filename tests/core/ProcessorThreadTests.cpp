// Several threads drive processors at once, as hosts do. Built with the thread sanitizer
// (scripts/sanitize.sh) every data race between them fails the run; in the ordinary build
// these check that everything still holds together afterwards.
#include <gtest/gtest.h>

#include "core/BraxProcessor.h"
#include "core/HostStateChunk.h"
#include "core/Parameters.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    // A small deterministic generator, so every run drives the same values.
    struct Lcg
    {
        uint32_t state;
        uint32_t next() noexcept { return state = state * 1664525u + 1013904223u; }
        float unit() noexcept { return (float) (next() >> 8) / 16777216.0f; }
    };
}

TEST (ProcessorThreads, AudioRunsWhileParametersStateMidiLearnAndProgramsChange)
{
    BraxProcessor p;
    p.prepareToPlay (48000.0, 256);
    const auto& ids = brax::parameterIds();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };

    // The host's audio thread: blocks with controller messages (learned and queued on the
    // audio thread), and program changes, which VST3 hosts send from this thread.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        for (int n = 0; ! stop.load() || n < 50; ++n)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 20 + n % 4, (n * 7) % 128), n % 256);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.7f * std::sin (0.05f * (float) (n * 256 + i) * (float) (ch + 1)));
            p.processBlock (buffer, midi);
            if (n % 40 == 0)
                p.setCurrentProgram (1 + (n / 40) % 6);
            for (int ch = 0; ch < 2; ++ch)
                if (! std::isfinite (buffer.getMagnitude (ch, 0, 256)))
                    allFinite.store (false);
            blocks.store (n + 1);
        }
    });

    // A host thread that automates parameters (oversampling and lookahead included).
    std::thread automation ([&]
    {
        Lcg rng { 17 };
        for (int n = 0; ! stop.load() || n < 200; ++n)
        {
            const auto* id = ids[rng.next() % ids.size()];
            if (juce::String (id) == "bypass")
                continue;
            if (auto* param = p.parameters.getParameter (id))
                param->setValueNotifyingHost (rng.unit());
        }
    });

    // A host thread that saves the state, as hosts do from threads of their own, while the
    // message thread below loads presets, undoes, moves controls and saves as well. Every
    // chunk must read back as a whole state.
    std::atomic<int> hostSaves { 0 };
    std::atomic<int> unreadableChunks { 0 };
    std::thread saver ([&]
    {
        for (int n = 0; ! stop.load() || n < 20; ++n)
        {
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            juce::String why;
            const auto xml = brax::hoststate::readChunk (chunk.getData(), (int) chunk.getSize(), "BRAX", why);
            int params = 0;
            if (xml != nullptr)
                for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
                {
                    juce::ignoreUnused (child);
                    ++params;
                }
            if (params != brax::numParameters)
                unreadableChunks.fetch_add (1);
            hostSaves.store (n + 1);
        }
    });

    // This thread is the message thread: MIDI learn, the processor's timer (which applies
    // learned values and programs), state restore, presets, undo and control moves.
    Lcg rng { 5 };
    for (int round = 0; round < 120; ++round)
    {
        if (round % 4 == 2)
        {
            // A control moved by the user: one undo step, then undone or redone now and then.
            auto* param = p.parameters.getParameter (ids[rng.next() % ids.size()]);
            p.undoManager.beginNewTransaction();
            param->beginChangeGesture();
            param->setValueNotifyingHost (rng.unit());
            param->endChangeGesture();
            (void) p.parameters.copyState(); // the framework's timer flush, through the undo manager
            if (round % 8 == 6)
                p.undoManager.undo();
            if (round % 16 == 14)
                p.undoManager.redo();
        }
        if (round % 10 == 0)
            p.armMidiLearn (ids[rng.next() % ids.size()]);
        if (round % 25 == 3)
            p.cancelMidiLearn();
        if (round % 30 == 7)
            p.clearMidiMappings();
        p.timerCallback();
        p.handleAsyncUpdate();
        if (round % 3 == 1)
        {
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            if (chunk.getSize() < 9)
                allFinite.store (false);
        }
        if (round % 15 == 5)
        {
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        }
        if (round % 20 == 11)
            p.loadPreset ((int) (rng.next() % 10));
        juce::Thread::yield();
    }

    // Every thread has done some work of its own before the stop.
    stop.store (true);
    audio.join();
    automation.join();
    saver.join();
    p.timerCallback();

    EXPECT_GE (blocks.load(), 50);
    EXPECT_TRUE (allFinite.load());
    EXPECT_GE (hostSaves.load(), 20);
    EXPECT_EQ (unreadableChunks.load(), 0);
}

TEST (ProcessorThreads, InstancesMadeAndDeletedOnSeveralThreads)
{
    // Hosts create and delete instances on whatever thread they like; the process-wide
    // counts must come back to where they were.
    const int before = BraxProcessor::liveAssetCacheUsers();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([]
        {
            for (int i = 0; i < 3; ++i)
            {
                BraxProcessor p;
                p.prepareToPlay (44100.0, 64);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (BraxProcessor::liveAssetCacheUsers(), before);
}
