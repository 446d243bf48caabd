/*
 * Checks a single BraxProcessor through gtest: its defaults, bus layouts, sidechain channel
 * lookup, latency reporting, clip latch, bypass, reset, latency hold and channels that share one
 * buffer. The helpers build bus layouts, set parameters in plain units through the processor's
 * parameter tree, and run blocks of silence or of a tone. Latency moves in one direction. The
 * audio thread stores a new value in pendingLatency, and only message-thread work such as
 * timerCallback publishes it to the host and sets pendingLatency back to -1. Most tests make a
 * fresh processor for each row, so no state carries from one case to the next.
 */
#include <gtest/gtest.h>

#include "core/BraxProcessor.h"
#include "ulmo/online/JobSlots.h"

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace
{
    using Set = juce::AudioChannelSet;

    // The sidechain bus is added only when one is given, and it goes after the main input, so it
    // becomes input bus 1. With std::nullopt the layout has a single input bus.
    juce::AudioProcessor::BusesLayout layoutOf (Set in, Set out, std::optional<Set> sidechain)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        if (sidechain)
            l.inputBuses.add (*sidechain);
        l.outputBuses.add (out);
        return l;
    }

    // Converts a plain value, such as a dB amount or a choice index, to the 0..1 range using the
    // parameter's own range, then sets it as a host would.
    void setPlain (BraxProcessor& p, const char* id, float plain)
    {
        auto* param = p.parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }

    // Counts latency notifications the processor sends to its listeners.
    struct LatencyListener : juce::AudioProcessorListener
    {
        // Incremented once for each notification whose details flag a latency change; other
        // changes are ignored.
        int latencyChanges = 0;
        // Starts true and is ANDed with each latency notification's thread check, so a single
        // notification from another thread leaves it false.
        bool onMessageThread = true;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
            {
                ++latencyChanges;
                onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            }
        }
    };

    // Clears the buffer before every block because processBlock writes its output into it, so each
    // block's input is silence. The MIDI buffer stays empty.
    void processBlocks (BraxProcessor& p, int blocks, int numChannels = 2, int numSamples = 256)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    }
}

TEST (Processor, Identity)
{
    BraxProcessor p;
    EXPECT_EQ (p.getName(), "BRAX TX9");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.parameters.state.getType().toString(), "BRAX");
    EXPECT_EQ (p.presetName, "Default");
    EXPECT_EQ (p.currentPresetIndex, -1);
    EXPECT_EQ (p.pendingLatency.load(), -1);
    EXPECT_EQ (p.requestedProgram.load(), -1);
    EXPECT_EQ (p.learnTarget.load(), -1);
    EXPECT_FALSE (p.slots[0].isValid());
    EXPECT_FALSE (p.slots[1].isValid());
    // The processor runs a 33 ms timer from construction. Latency publishing and the other
    // message-thread work below rely on this timer.
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_EQ (p.getTimerInterval(), 33);
    // All 128 controller numbers start with -1 in ccTable and with no pending flag set.
    for (int cc = 0; cc < 128; ++cc)
    {
        ASSERT_EQ (p.ccTable[(size_t) cc].load(), -1);
        ASSERT_FALSE (p.ccPending[(size_t) cc].load());
    }

    // There are two input buses (main and sidechain) and one output. The sidechain defaults to
    // stereo but starts disabled.
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), Set::stereo());
    EXPECT_FALSE (p.getBus (true, 1)->isEnabledByDefault());
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
}

TEST (Processor, ProcessWideCounts)
{
    // Counts are compared with their values before the test, so the test does not depend on other
    // instances in the process. The nested scopes check that each construction adds one and each
    // destruction removes one.
    const int assetsBefore = BraxProcessor::liveAssetCacheUsers();
    const int onlineBefore = ulmo::online::liveInstanceCount().load();
    {
        BraxProcessor a;
        {
            BraxProcessor b;
            EXPECT_EQ (BraxProcessor::liveAssetCacheUsers(), assetsBefore + 2);
            EXPECT_EQ (ulmo::online::liveInstanceCount().load(), onlineBefore + 2);
        }
        EXPECT_EQ (BraxProcessor::liveAssetCacheUsers(), assetsBefore + 1);
        EXPECT_EQ (ulmo::online::liveInstanceCount().load(), onlineBefore + 1);
    }
    EXPECT_EQ (BraxProcessor::liveAssetCacheUsers(), assetsBefore);
    EXPECT_EQ (ulmo::online::liveInstanceCount().load(), onlineBefore);
}

TEST (Processor, BusLayouts)
{
    struct Row { Set in, out; std::optional<Set> sc; bool accepted; };
    // Accepted rows have mono or stereo main input equal to the output, with the sidechain absent,
    // disabled, mono or stereo. discreteChannels (2) has two channels but is not the stereo set,
    // so it is rejected: layouts are matched by set, not by channel count.
    const Row rows[] = {
        { Set::mono(), Set::mono(), std::nullopt, true },
        { Set::stereo(), Set::stereo(), std::nullopt, true },
        { Set::stereo(), Set::stereo(), Set::disabled(), true },
        { Set::stereo(), Set::stereo(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), std::nullopt, false },
        { Set::stereo(), Set::mono(), std::nullopt, false },
        { Set::disabled(), Set::disabled(), std::nullopt, false },
        { Set::create5point1(), Set::create5point1(), std::nullopt, false },
        { Set::createLCR(), Set::createLCR(), std::nullopt, false },
        { Set::stereo(), Set::stereo(), Set::createLCR(), false },
        { Set::stereo(), Set::stereo(), Set::discreteChannels (2), false },
    };

    BraxProcessor p;
    for (const auto& row : rows)
    {
        const auto layout = layoutOf (row.in, row.out, row.sc);
        // The streamed descriptions name the failing row.
        EXPECT_EQ (p.isBusesLayoutSupported (layout), row.accepted)
            << row.in.getDescription() << " -> " << row.out.getDescription()
            << " sc " << (row.sc ? row.sc->getDescription() : juce::String ("none"));
    }
}

TEST (Processor, SidechainChannels)
{
    struct Row { Set main; Set sc; int bufferChannels; int first, count; };
    // first is the index of the sidechain's first channel in the buffer, which equals the main
    // bus's channel count; count is the number of sidechain channels. For example, mono + stereo
    // in 3 channels gives first 1, count 2. Stereo + stereo needs 4 channels, so with 3 or 2 the
    // lookup returns 0, 0, the same as a disabled sidechain.
    const Row rows[] = {
        { Set::stereo(), Set::stereo(), 4, 2, 2 },    // stereo + stereo
        { Set::mono(), Set::stereo(), 3, 1, 2 },      // mono + stereo
        { Set::stereo(), Set::mono(), 3, 2, 1 },
        { Set::stereo(), Set::disabled(), 2, 0, 0 },  // enabled-but-empty is a disabled bus
        { Set::stereo(), Set::stereo(), 3, 0, 0 },    // channels beyond the buffer
        { Set::stereo(), Set::stereo(), 2, 0, 0 },
    };

    for (const auto& row : rows)
    {
        BraxProcessor p;
        ASSERT_TRUE (p.setBusesLayout (layoutOf (row.main, row.main, row.sc)));
        const auto [first, count] = p.findSidechainChannels (row.bufferChannels);
        EXPECT_EQ (first, row.first) << row.main.size() << "+" << row.sc.size() << " in " << row.bufferChannels;
        EXPECT_EQ (count, row.count) << row.main.size() << "+" << row.sc.size() << " in " << row.bufferChannels;

        // The block worker runs with such buffers (sidechain or not) without trouble.
        p.prepareToPlay (48000.0, 64);
        // Buffers narrower than the layout, such as 2 channels for stereo + stereo, go through the
        // full block path here.
        processBlocks (p, 2, row.bufferChannels, 64);
    }
}

TEST (Processor, PrepareReportsLatencyAndTakesBlockSizeZero)
{
    struct Row { int oversamplingIndex; int lookaheadIndex; int latency; };
    // Oversampling index 0..3 selects 1x, 2x, 4x and 8x, which at 48 kHz report 0, 5, 74 and 76
    // samples. Lookahead index 1 adds 48 samples and index 3 adds 240. So index 3 with index 3
    // gives 76 + 240 = 316.
    const Row rows[] = { { 0, 0, 0 }, { 1, 0, 5 }, { 2, 0, 74 }, { 3, 0, 76 }, { 1, 1, 5 + 48 }, { 3, 3, 76 + 240 } };

    for (const auto& row : rows)
    {
        BraxProcessor p;
        setPlain (p, "oversampling", (float) row.oversamplingIndex);
        setPlain (p, "lookahead", (float) row.lookaheadIndex);
        // A stale pending latency and gain reduction are planted so the test can check that
        // prepareToPlay clears both.
        p.pendingLatency.store (1234);
        p.gainReductionDb.store (6.0f);
        // A block size of 0 is accepted. The processor still handles 1-sample blocks and
        // 300-sample blocks, which are longer than any prepared size.
        p.prepareToPlay (48000.0, 0);
        EXPECT_EQ (p.getLatencySamples(), row.latency);
        EXPECT_EQ (p.pendingLatency.load(), -1);
        EXPECT_EQ (p.gainReductionDb.load(), 0.0f);

        // Prepared for single samples; longer buffers are passed whole.
        processBlocks (p, 2, 2, 1);
        processBlocks (p, 2, 2, 300);
        // With parameters unchanged, processing posts no new pending latency.
        EXPECT_EQ (p.pendingLatency.load(), -1);
    }
}

TEST (Processor, BlockWithNoChannels)
{
    BraxProcessor p;
    p.prepareToPlay (48000.0, 128);
    p.gainReductionDb.store (3.0f);
    // A zero-channel buffer still resets the gain-reduction meter to 0 and never sets the clip
    // latch.
    processBlocks (p, 1, 0, 128);
    EXPECT_EQ (p.gainReductionDb.load(), 0.0f);
    EXPECT_FALSE (p.clipLatch.load());
}

TEST (Processor, ClipLatchAtExactlyFullScale)
{
    struct Row { float peak; bool latched; };
    // The latch fires when the absolute peak is at least 1.0. 0.99999994f is the largest float
    // below 1, so it does not latch.
    const Row rows[] = { { 1.0f, true }, { -1.0f, true }, { 0.99999994f, false }, { 2.0f, true }, { 0.5f, false } };

    for (const auto& row : rows)
    {
        BraxProcessor p;
        setPlain (p, "oversampling", 0.0f); // 1x: no latency, so the sample leaves in its block
        setPlain (p, "bypass", 1.0f);       // bypass passes the dry signal unchanged once settled
        p.prepareToPlay (48000.0, 256);
        // Twenty silent blocks let the bypass settle, so the probe sample passes unchanged and the
        // latch starts clear.
        processBlocks (p, 20);
        ASSERT_FALSE (p.clipLatch.load());

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        buffer.clear();
        buffer.setSample (1, 100, row.peak);
        p.processBlock (buffer, midi);

        // exchange (false) reads and clears the latch as a consumer would. The following silent
        // block must not set it again, which shows the latch comes from that block's own peak.
        EXPECT_EQ (p.clipLatch.exchange (false), row.latched) << row.peak;
        processBlocks (p, 1);
        EXPECT_FALSE (p.clipLatch.load()) << "seen once";
    }
}

TEST (Processor, BypassThreshold)
{
    // Bypass gives the dry signal; processing with -12 dB output does not.
    // processBlockBypassed always bypasses, whatever the parameter says.
    struct Row { float bypass; bool viaBypassedCall; bool dry; };
    // Bypass is taken as on when the raw value is 0.5 or above, and 0.4999 processes. The -12 dB
    // output makes any processed block differ from the dry input.
    const Row rows[] = { { 0.5f, false, true }, { 1.0f, false, true }, { 0.4999f, false, false },
                         { 0.0f, false, false }, { 0.0f, true, true } };

    for (const auto& row : rows)
    {
        BraxProcessor p;
        setPlain (p, "oversampling", 0.0f);
        setPlain (p, "output", -12.0f);
        // Stores the raw value straight into the bypass atomic rather than through the parameter,
        // so the threshold is tested on exact numbers.
        p.bypassValue->store (row.bypass);
        p.prepareToPlay (48000.0, 256);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        bool equalsDry = true;
        for (int b = 0; b < 40; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (b * 256 + i)));
            // A copy of the input taken before processing, used for the exact comparison after it.
            juce::AudioBuffer<float> input (buffer);
            if (row.viaBypassedCall)
                p.processBlockBypassed (buffer, midi);
            else
                p.processBlock (buffer, midi);
            // Only blocks 20 to 39 are compared, giving fades time to finish. Every sample must be
            // bit-equal to the input.
            if (b >= 20)
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        equalsDry = equalsDry && buffer.getSample (ch, i) == input.getSample (ch, i);
        }

        EXPECT_EQ (equalsDry, row.dry) << row.bypass;
    }
}

TEST (Processor, LatencyChangeIsReportedOnceFromTheMessageThread)
{
    BraxProcessor p;
    LatencyListener listener;
    p.addListener (&listener);
    p.prepareToPlay (48000.0, 256);
    // The default settings give 5 samples, the 2x figure. The counter is reset so that
    // notifications from prepareToPlay are not counted.
    ASSERT_EQ (p.getLatencySamples(), 5);
    listener.latencyChanges = 0;

    // Processes blocks until the engine has taken the factor (it may defer it behind a fade).
    const auto runUntilFactor = [&p] (int factor)
    {
        // The factor change may lag behind the parameter. Up to 200 blocks are run, then one more
        // so the block after the switch has posted its latency.
        for (int b = 0; b < 200 && p.engine.factor() != factor; ++b)
            processBlocks (p, 1);
        processBlocks (p, 1);
        return p.engine.factor() == factor;
    };

    setPlain (p, "oversampling", 2.0f); // 4x
    ASSERT_TRUE (runUntilFactor (4));
    // The audio thread only stores 74 (4x). The reported value stays 5 and listeners hear nothing
    // until message-thread work runs.
    EXPECT_EQ (p.pendingLatency.load(), 74);
    EXPECT_EQ (p.getLatencySamples(), 5) << "the audio thread never reports";
    processBlocks (p, 3);
    EXPECT_EQ (listener.latencyChanges, 0);

    // Publishes 74 once, clears the pending value and notifies from the message thread.
    p.timerCallback();
    EXPECT_EQ (p.getLatencySamples(), 74);
    EXPECT_EQ (p.pendingLatency.load(), -1);
    EXPECT_EQ (listener.latencyChanges, 1);
    EXPECT_TRUE (listener.onMessageThread);

    processBlocks (p, 3);
    p.timerCallback();
    // Nothing is pending after publishing, so this timer call sends no second notification.
    EXPECT_EQ (listener.latencyChanges, 1) << "reported once";

    // To 8x and back to 2x before the message thread runs: the pending value is handed
    // over, then corrected by the next block.
    setPlain (p, "oversampling", 3.0f);
    ASSERT_TRUE (runUntilFactor (8));
    setPlain (p, "oversampling", 1.0f);
    ASSERT_TRUE (runUntilFactor (2));
    // This publishes whatever value was pending after the trip through 8x. The next block posts
    // the corrected 2x value, and the second timer call settles it back to 5.
    p.timerCallback();
    processBlocks (p, 1);
    p.timerCallback();
    EXPECT_EQ (p.getLatencySamples(), 5);
    EXPECT_EQ (p.pendingLatency.load(), -1);

    p.removeListener (&listener);
}

// A host may delete the instance right after releaseResources (a VST3 host then still holds a
// restart request queued for it): a latency found before the release is never reported after
// it, whichever message-thread work runs; the next preparation reports the latency anew.
TEST (Processor, NoLatencyIsReportedAfterReleaseResources)
{
    // Each case is a different message-thread entry point that would otherwise publish a pending
    // latency.
    struct Case { const char* what; std::function<void (BraxProcessor&)> messageThreadWork; };
    const Case cases[] = {
        { "the timer", [] (BraxProcessor& p) { p.timerCallback(); } },
        { "the asynchronous update", [] (BraxProcessor& p) { p.handleAsyncUpdate(); } },
        { "a host program", [] (BraxProcessor& p) { p.setCurrentProgram (0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BraxProcessor p;
        LatencyListener listener;
        p.addListener (&listener);
        p.prepareToPlay (48000.0, 256);
        ASSERT_EQ (p.getLatencySamples(), 5);

        setPlain (p, "oversampling", 3.0f); // 8x
        // Runs blocks until the audio thread posts 76, the 8x latency with no lookahead.
        for (int b = 0; b < 200 && p.pendingLatency.load() < 0; ++b)
            processBlocks (p, 1);
        ASSERT_EQ (p.pendingLatency.load(), 76);

        p.releaseResources();
        listener.latencyChanges = 0;
        c.messageThreadWork (p);
        EXPECT_EQ (listener.latencyChanges, 0);
        // After releaseResources the held 76 is dropped by every path, and the reported value
        // stays 5.
        EXPECT_EQ (p.getLatencySamples(), 5);

        // The next preparation reports the new delay, once.
        p.prepareToPlay (48000.0, 256);
        p.timerCallback();
        EXPECT_EQ (p.getLatencySamples(), 76);
        // The single notification comes from the preparation. The timer call adds none, because
        // prepareToPlay already set 76 and left nothing pending.
        EXPECT_EQ (listener.latencyChanges, 1);
        p.removeListener (&listener);
    }
}

TEST (Processor, BlockBeforePrepareIsHarmless)
{
    BraxProcessor p;
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    buffer.clear();
    buffer.setSample (0, 3, 0.5f);
    // processBlock before any prepareToPlay must leave finite samples and zero gain reduction.
    p.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    EXPECT_EQ (p.gainReductionDb.load(), 0.0f);
}

namespace
{
    // Runs blocks of a loud stereo tone; returns nothing, the engine keeps the state.
    void processTone (BraxProcessor& p, int blocks, float level, int numSamples = 256)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample (ch, i, level * (float) std::sin (0.13 * (b * numSamples + i)));
            p.processBlock (buffer, midi);
        }
    }

    float silentBlockPeak (BraxProcessor& p, int numSamples = 256)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::MidiBuffer midi;
        buffer.clear();
        p.processBlock (buffer, midi);
        // Returns the larger peak of the two channels for one silent block. A nonzero result means
        // audio held from before the block came out.
        return juce::jmax (buffer.getMagnitude (0, 0, numSamples), buffer.getMagnitude (1, 0, numSamples));
    }
}

TEST (Processor, ResetLeavesNoOldAudioOrGainReduction)
{
    {
        BraxProcessor unprepared; // hosts may switch processing off before preparing
        // reset before preparation must be accepted and leave silent output.
        unprepared.reset();
        EXPECT_EQ (silentBlockPeak (unprepared), 0.0f);
    }

    // Every delay that holds audio: lookahead, oversampling filters, the dry alignment.
    const struct { float oversampling; float lookahead; } cases[] = { { 1.0f, 3.0f }, { 3.0f, 1.0f }, { 0.0f, 0.0f } };
    // The cases cover lookahead with 2x, the 8x filters with 1 ms of lookahead, and 1x with no
    // lookahead, where only the dry alignment holds audio.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.oversampling) + " / " + juce::String (c.lookahead));
        BraxProcessor p;
        setPlain (p, "oversampling", c.oversampling);
        setPlain (p, "lookahead", c.lookahead);
        // A +12 dB input on a 0.9 tone drives gain reduction above 1 dB, so reset has something to
        // clear.
        setPlain (p, "input", 12.0f);
        p.prepareToPlay (48000.0, 256);
        processTone (p, 40, 0.9f);
        ASSERT_GT (p.gainReductionDb.load(), 1.0f);

        p.reset();
        EXPECT_EQ (p.gainReductionDb.load(), 0.0f);
        // Every silent block after reset must be exactly zero, showing that the delay lines were
        // emptied and not just the meter.
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ (silentBlockPeak (p), 0.0f) << "block " << b;
        EXPECT_EQ (p.gainReductionDb.load(), 0.0f);
    }
}

TEST (Processor, HeldLatencyKeepsTheFactorAndLookaheadUntilReleased)
{
    BraxProcessor p;
    p.prepareToPlay (48000.0, 256);
    p.holdLatency (true);
    // latencyHoldIsStale reports whether the oversampling or lookahead parameters differ from the
    // values frozen by the hold.
    EXPECT_FALSE (p.latencyHoldIsStale());

    setPlain (p, "oversampling", 2.0f); // 4x
    setPlain (p, "lookahead", 3.0f);    // 5 ms
    EXPECT_TRUE (p.latencyHoldIsStale());
    processTone (p, 100, 0.5f);
    p.reset();                          // a reset re-initialises the engine: still held
    processTone (p, 10, 0.5f);
    p.timerCallback();
    // Through 110 blocks, a reset and a timer call, the held 2x with no lookahead stays in place,
    // nothing is posted and 5 is still reported.
    EXPECT_EQ (p.engine.factor(), 2);
    EXPECT_EQ (p.engine.lookaheadSamples(), 0);
    EXPECT_EQ (p.pendingLatency.load(), -1);
    EXPECT_EQ (p.getLatencySamples(), 5);

    // Released and prepared again (a restart): the new delay applies at once.
    p.holdLatency (false);
    EXPECT_FALSE (p.latencyHoldIsStale());
    p.prepareToPlay (48000.0, 256);
    p.holdLatency (true);
    // After releasing the hold and preparing again, 4x and 5 ms apply at once: 74 + 240 = 314.
    // Holding again is not stale, because the held values now match the parameters.
    EXPECT_EQ (p.engine.factor(), 4);
    EXPECT_EQ (p.getLatencySamples(), 74 + 240);
    EXPECT_FALSE (p.latencyHoldIsStale());
}

TEST (Processor, ChannelsThatShareOneBufferSoundAsTwoBuffersHoldingTheSameSignal)
{
    // A caller may hand one buffer for both channels. At 4x and 8x with the dry signal mixed
    // in, that must sound as two buffers holding the same signal (the first channel's output
    // stays in the buffer), also for blocks longer than the prepared size.
    const struct { float oversampling; int prepared, block; } cases[] = { { 2.0f, 256, 256 }, { 3.0f, 256, 256 },
                                                                         { 2.0f, 100, 256 }, { 3.0f, 64, 300 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("factor index " + juce::String (c.oversampling) + ", prepared " + juce::String (c.prepared)
                      + ", block " + juce::String (c.block));
        // Two processors with identical settings: one gets separate channel storage, the other one
        // array aliased for both channels.
        BraxProcessor separate, shared;
        for (auto* p : { &separate, &shared })
        {
            setPlain (*p, "oversampling", c.oversampling);
            setPlain (*p, "mix", 50.0f);
            setPlain (*p, "input", 12.0f);
            p->prepareToPlay (48000.0, c.prepared);
        }

        juce::AudioBuffer<float> two (2, c.block);
        std::vector<float> one ((size_t) c.block);
        // Both channel pointers address the same vector, so processing writes both channels'
        // output into one place.
        float* both[2] = { one.data(), one.data() };
        juce::AudioBuffer<float> oneForBoth (both, 2, c.block);
        juce::MidiBuffer midi;
        for (int b = 0; b < 12; ++b)
        {
            for (int i = 0; i < c.block; ++i)
            {
                const auto x = 0.8f * (float) std::sin (0.07 * (b * c.block + i));
                two.setSample (0, i, x);
                two.setSample (1, i, x);
                one[(size_t) i] = x;
            }
            separate.processBlock (two, midi);
            shared.processBlock (oneForBoth, midi);
            // The aliased result must equal channel 0 of the separate run, and gain reduction must
            // match exactly in every block.
            ASSERT_TRUE (one == std::vector<float> (two.getReadPointer (0), two.getReadPointer (0) + c.block)) << "block " << b;
            ASSERT_EQ (shared.gainReductionDb.load(), separate.gainReductionDb.load()) << "block " << b;
        }
    }
}
