// Behaviour the detector relies on across modules: the idle shortcut's onset level is
// safely below every curve's first reduction, and long releases at high oversampled
// rates arrive at their targets in every release mode.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Detector.h"
#include "DspTestSupport.h"
#include "Kernels.h"

namespace
{
const GainCurveBank& curves()
{
    static const auto b = std::make_unique<GainCurveBank>();
    return *b;
}

float dbToLevel (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace

// The shortcut returns 0 for any level below the slot's onset gain without looking at the
// curve, so the full step must give exactly 0 there too: for every table, every timing
// position of the "2:1" morph and with the ALL-IN level boost.
TEST (ReviewedBehaviour, LevelsJustBelowTheOnsetGainGiveNoReduction)
{
    for (int ratio = 0; ratio < 8; ++ratio)
        for (int flags = 0; flags < 4; ++flags)
        {
            const bool allIn = (flags & 1) != 0, soft = (flags & 2) != 0;
            DetectorSlot slot;
            slot.ratioIndex = ratio;
            slot.allIn = allIn;
            slot.softKnee = soft;
            slot.character = makeRatioCharacter (ratio, allIn);
            const float onset = computeCurveOnsetGain (curves(), slot);
            ASSERT_GT (onset, 0.0f) << ratio << " " << flags;
            if (onset > 1e30f)
                continue;   // a curve without reduction: always idle

            const float level = std::nextafter (onset, 0.0f);
            for (float position : { 0.0f, 0.5f, 1.0f })
            {
                float L = fastLog2 (level) * kLog2ToDb;
                if (slot.character.levelBoost > 0.0f)
                    L += fastLog2 (slot.character.boostFactor) * kLog2ToDb * slot.character.levelBoost;
                EXPECT_EQ (curves().gainReduction (ratio, allIn, position, L, soft), 0.0f)
                    << ratio << " " << flags << " " << position;

                // ...while a level a little above the table's onset entry does compress.
                const float above = onset * dbToLevel (0.05f + kCurveStep + 0.01f);
                float La = fastLog2 (above) * kLog2ToDb;
                if (slot.character.levelBoost > 0.0f)
                    La += fastLog2 (slot.character.boostFactor) * kLog2ToDb * slot.character.levelBoost;
                // (The "2:1" onset is the lower of its two tables', which only the
                // second one reaches at position 0.)
                if (ratio != 1 || allIn || position > 0.0f)
                {
                    EXPECT_GT (curves().gainReduction (ratio, allIn, position, La, soft), 0.0f)
                        << ratio << " " << flags << " " << position;
                }
            }
        }
}

// With the longest release the per-sample step of several envelopes falls below half a
// float ulp at 8x oversampling; every release mode must still reach the static curve and,
// in silence, let go of the reduction.
TEST (ReviewedBehaviour, LongestReleaseArrivesInEveryReleaseModeAtHighRates)
{
    ScopedFlushDenormals ftz;
    struct Case { int ratio; double rate; };
    const Case cases[] = { { 4, 48000.0 * 8 }, { 4, 192000.0 * 8 },    // exponential with step cap
                           { 6, 192000.0 * 8 },                         // constant dB per sample
                           { 7, 192000.0 * 8 } };                       // faster for larger gaps, hold, smoothing
    for (const auto& c : cases)
    {
        const RatioCharacter ch = makeRatioCharacter (c.ratio, false);
        const DetectorTiming t = makeDetectorTiming (ch, 1.2f, 3501.0f, false, c.rate, 0.0f);
        const float position = computeTimingPosition (std::log (1.2f), std::log (3501.0f), false);
        DetectorState s;
        const auto run = [&] (float level, double seconds)
        {
            float g = 0.0f;
            for (long i = 0, n = (long) (seconds * c.rate); i < n; ++i)
                g = detectorStep (s, level, ch, t, curves(), c.ratio, false, position, false);
            return g;
        };

        run (1.0f, 0.05);
        const float level = dbToLevel (-6.0f);
        const float target = curves().gainReduction (c.ratio, false, position, fastLog2 (level) * kLog2ToDb, false);
        ASSERT_GT (target, 5.0f) << c.ratio;
        EXPECT_NEAR (run (level, 12.0), target, 0.01f) << c.ratio << " at " << c.rate;

        // In silence the reduction keeps falling (the slow release memory may take long
        // to let go completely, but it never freezes) until it is gone.
        float previous = s.lastGr;
        for (int chunk = 0; chunk < 4 && previous >= 0.01f; ++chunk)
        {
            const float g = run (0.0f, 2.0);
            EXPECT_LT (g, previous) << c.ratio << " at " << c.rate << ", chunk " << chunk;
            EXPECT_LT (s.gr, previous) << c.ratio << " at " << c.rate << ", chunk " << chunk;
            previous = g;
        }
    }
}
