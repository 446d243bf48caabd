// The processor hands the engine a new parameter record only when a value moved. These
// tests drive a bare engine beside it the plain way (a fresh record before every block)
// and require the processor's output and gain reduction to match it bit for bit, block
// by block, whatever changed between two blocks and on whichever thread.
#include <gtest/gtest.h>

#include "core/BraxProcessor.h"
#include "core/Parameters.h"

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace
{
    // Four blocks run before the change and twelve after it, each of 64 stereo samples.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    constexpr int blocksBefore = 4;
    constexpr int blocksAfter = 12;

    void setPlain (BraxProcessor& p, const char* id, float plain)
    {
        // The plain value goes through the parameter's own range, and setValueNotifyingHost
        // delivers it on the usual listener path.
        auto* param = p.parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }

    // The engine driven as the plain hand-over does: a record built and set every block.
    struct PlainDriver
    {
        CompressorEngine engine;

        // The initial record from makeEngineParams is set before the first block, as in
        // prepareToPlay.
        void prepare (BraxProcessor& p)
        {
            engine.prepare (sampleRate, blockSize);
            engine.setParams (p.makeEngineParams());
        }

        void reset (BraxProcessor& p)
        {
            engine.reset();
            engine.setParams (p.makeEngineParamsForBlock());
        }

        float process (BraxProcessor& p, juce::AudioBuffer<float>& buffer)
        {
            // Denormal handling changes float results, so both sides must run under the same mode
            // for a bit-exact comparison. The value returned is the gain reduction, which is
            // compared with gainReductionDb.
            const juce::ScopedNoDenormals noDenormals;
            engine.setParams (p.makeEngineParamsForBlock());
            return engine.process (buffer.getArrayOfWritePointers(), 2, buffer.getNumSamples(),
                                   p.bypassValue->load() >= 0.5f, nullptr, 0);
        }
    };

    // Loud deterministic noise, different in every block.
    void fillBlock (juce::AudioBuffer<float>& buffer, int blockIndex)
    {
        // Seeding by block index gives ours and theirs identical input within a block and
        // different input between blocks. Samples lie between -0.9 and 0.9.
        juce::Random random (1234 + blockIndex);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, 0.9f * (2.0f * random.nextFloat() - 1.0f));
    }

    // memcmp compares bit patterns, which is stricter than ==; for example, -0.0f and +0.0f differ
    // here. Both buffers must have the same size.
    bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    using Step = std::function<void (BraxProcessor&, PlainDriver&)>;

    struct Run
    {
        bool matchedPlain = true;    // every block equal to the plain driver's
        // firstMismatch stays -1 while every block matches. outputs holds a copy of each block for
        // the audibility check.
        int firstMismatch = -1;
        std::vector<juce::AudioBuffer<float>> outputs;
    };

    // Prepares, runs some blocks, applies the change between two blocks, runs more.
    Run runWithChange (const Step& setup, const Step& change)
    {
        BraxProcessor p;
        PlainDriver plain;
        // Setup runs before prepareToPlay, so state such as a held latency is already in place
        // when the processor prepares.
        setup (p, plain);
        p.prepareToPlay (sampleRate, blockSize);
        plain.prepare (p);

        Run run;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> ours (2, blockSize), theirs (2, blockSize);

        for (int b = 0; b < blocksBefore + blocksAfter; ++b)
        {
            if (b == blocksBefore)
                change (p, plain);

            fillBlock (ours, b);
            fillBlock (theirs, b);
            p.processBlock (ours, midi);
            const float plainGr = plain.process (p, theirs);

            const float ourGr = p.gainReductionDb.load();
            // Gain reduction is also compared bit for bit, so a record reaching the engine late
            // changes either output.
            const bool same = sameBits (ours, theirs) && std::memcmp (&plainGr, &ourGr, sizeof (float)) == 0;
            if (! same && run.matchedPlain)
            {
                run.matchedPlain = false;
                run.firstMismatch = b;
            }
            // push_back stores a copy, because ours is refilled and processed again in the next
            // block.
            run.outputs.push_back (ours);
        }
        return run;
    }

    const Step nothing = [] (BraxProcessor&, PlainDriver&) {};
}

TEST (ParameterHandOver, ChangesBetweenBlocksReachTheEngineInTheNextBlock)
{
    struct Row
    {
        const char* name;
        Step setup;
        Step change;
    };

    const Row rows[] = {
        { "ratio on this thread", nothing, [] (BraxProcessor& p, PlainDriver&) { setPlain (p, "ratio", 7.0f); } },
        { "input gain on another thread", nothing, [] (BraxProcessor& p, PlainDriver&)
          {
              // The thread is joined before the next block, so the value is complete but was set
              // on a different thread from processBlock.
              std::thread ([&p] { setPlain (p, "input", 12.0f); }).join();
          } },
        { "two parameters on two threads", nothing, [] (BraxProcessor& p, PlainDriver&)
          {
              std::thread a ([&p] { setPlain (p, "attack", 20.0f); });
              std::thread b ([&p] { setPlain (p, "mix", 40.0f); });
              a.join();
              b.join();
          } },
        { "value set and announced as a plug-in wrapper does, on another thread", nothing,
          [] (BraxProcessor& p, PlainDriver&)
          {
              std::thread ([&p]
              {
                  auto* param = p.parameters.getParameter ("output");
                  const float v = param->convertTo0to1 (-9.0f);
                  // setValue does not notify listeners, so the processor only learns of the change
                  // from the explicit listener message that follows.
                  param->setValue (v);
                  param->sendValueChangedMessageToListeners (v);
              }).join();
          } },
        { "every parameter at once", nothing, [] (BraxProcessor& p, PlainDriver&)
          {
              // Every parameter except bypass moves across the middle, to 0.8 or 0.2, so every
              // value changes at once.
              for (auto* param : p.getParameters())
                  if (param != p.getBypassParameter())
                      param->setValueNotifyingHost (param->getValue() < 0.5f ? 0.8f : 0.2f);
          } },
        { "host program change", nothing, [] (BraxProcessor& p, PlainDriver&)
          {
              p.setCurrentProgram (p.getNumPrograms() - 1);
              // No message loop runs, so timerCallback is called directly; whatever it does then
              // happens before the next block.
              p.timerCallback();
          } },
        { "state restore", nothing, [] (BraxProcessor& p, PlainDriver&)
          {
              // The state comes from another processor with three changed values, so restoring it
              // changes several parameters at once.
              BraxProcessor other;
              setPlain (other, "ratio", 6.0f);
              setPlain (other, "input", 9.0f);
              setPlain (other, "colour", 2.0f);
              juce::MemoryBlock state;
              other.getStateInformation (state);
              p.setStateInformation (state.getData(), (int) state.getSize());
          } },
        { "latency hold released", [] (BraxProcessor& p, PlainDriver&)
          {
              // The oversampling change is made while latency is held. The change row only
              // releases the hold, so the held value must reach the engine then, both to match the
              // plain driver and to be audible.
              p.holdLatency (true);
              setPlain (p, "oversampling", 2.0f);
          },
          [] (BraxProcessor& p, PlainDriver&) { p.holdLatency (false); } },
        { "reset after a change", nothing, [] (BraxProcessor& p, PlainDriver& plain)
          {
              setPlain (p, "ratio", 0.0f);
              // Both sides reset. PlainDriver::reset sets a fresh record after the engine reset,
              // as the processor is required to.
              p.reset();
              plain.reset (p);
          } },
    };

    // The run with no change must already match, or every row's result would mean nothing. Its
    // outputs are the reference for the audibility check.
    const auto unchanged = runWithChange (nothing, nothing);
    ASSERT_TRUE (unchanged.matchedPlain) << "block " << unchanged.firstMismatch;

    for (const auto& row : rows)
    {
        const auto run = runWithChange (row.setup, row.change);
        EXPECT_TRUE (run.matchedPlain) << row.name << ": first differing block " << run.firstMismatch;

        // The change must be audible, or a lost hand-over could not show.
        bool audible = false;
        // Only blocks from the change onward are compared with the run that had no change.
        for (int b = blocksBefore; b < blocksBefore + blocksAfter; ++b)
            audible = audible || ! sameBits (run.outputs[(size_t) b], unchanged.outputs[(size_t) b]);
        EXPECT_TRUE (audible) << row.name;
    }
}

TEST (ParameterHandOver, EachParameterReachesTheEngine)
{
    // One parameter at a time, moved between blocks to the far end of its range: the
    // processor still matches the plain driver (the engine got every record it had to).
    for (int i = 0; i < brax::numParameters; ++i)
    {
        const auto index = (size_t) i;
        const auto run = runWithChange (nothing, [index] (BraxProcessor& p, PlainDriver&)
        {
            auto* param = p.getParameters()[(int) index];
            // Each parameter, bypass included, moves to whichever end of its normalised range is
            // farther from its current value. No audibility check is made here.
            param->setValueNotifyingHost (param->getValue() < 0.5f ? 1.0f : 0.0f);
        });
        EXPECT_TRUE (run.matchedPlain) << brax::parameterTable[index].id << ": first differing block " << run.firstMismatch;
    }
}
