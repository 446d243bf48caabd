/*
 * Pins the gain-reduction curves to reference numbers. Every test reads one shared const
 * GainCurveBank, either as a raw table read through lookupCurve or through gainReduction and
 * makeCurveSpec. Beyond fixed points, the tests pin how lookup behaves at and past the grid ends,
 * what each table's onset and slope entries mean, and that the heaviest ratio's output falls as
 * its input rises.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "GainCurves.h"

namespace
{
// The function-local static builds the bank once, on the first call, and every test shares it.
const GainCurveBank& bank()
{
    static const auto b = std::make_unique<GainCurveBank>();
    return *b;
}

constexpr float kTol = 0.003f;   // dB
} // namespace

TEST (GainCurves, MakeupOffsets)
{
    // Index 4 carries no makeup, and the last check demands that exactly rather than within kTol.
    const float expected[8] = { 0.0f, -1.611f, -0.998f, -0.494f, 0.0f, 0.402f, 0.698f, 1.122f };
    for (int r = 0; r < 8; ++r)
        EXPECT_NEAR (bank().makeup[r], expected[r], kTol) << r;
    EXPECT_EQ (bank().makeup[4], 0.0f);
}

TEST (GainCurves, HardSixToOne)
{
    const float* t = bank().table (4, false, false);
    EXPECT_NEAR (t[kCurveOnsetEntry], -20.967f, kTol);
    EXPECT_NEAR (t[kCurveSlopeEntry], 0.9f, 1e-6f);
    struct Case { float level, gr; };
    // The last two cases differ by 5.4 dB over 6 dB of level, the same 0.9 dB per dB as the slope
    // entry.
    const Case cases[] = { { -18.0f, 0.625f }, { -12.0f, 5.002f }, { -6.0f, 10.212f }, { 0.0f, 15.608f }, { 6.0f, 21.008f } };
    for (const auto& c : cases)
        EXPECT_NEAR (lookupCurve (t, c.level), c.gr, kTol) << c.level;
}

TEST (GainCurves, ReductionAtZeroDbPerRatio)
{
    struct Case { int ratio; float timing; float gr; };
    // The last three rows change only the timing at ratio index 1, so at a 0 dB level timing must
    // not move the reduction.
    const Case cases[] = { { 2, 0.0f, 12.789f }, { 3, 0.0f, 14.530f }, { 5, 0.0f, 16.553f }, { 6, 0.0f, 17.100f },
                           { 7, 0.0f, 19.852f }, { 1, 0.0f, 10.510f }, { 1, 1.0f, 10.510f }, { 1, 0.5f, 10.510f } };
    for (const auto& c : cases)
        EXPECT_NEAR (bank().gainReduction (c.ratio, false, c.timing, 0.0f, false), c.gr, kTol) << c.ratio;
}

TEST (GainCurves, OneToOneWithoutAllInNeverCompresses)
{
    for (int soft = 0; soft < 2; ++soft)
    {
        const float* t = bank().table (0, false, soft != 0);
        // Zeros up to and including the slope entry keep extrapolation above the grid at zero too,
        // which the lookup at 200 dB confirms.
        for (int i = 0; i <= kCurveSlopeEntry; ++i)
            ASSERT_EQ (t[i], 0.0f) << i;
        EXPECT_EQ (t[kCurveOnsetEntry], std::numeric_limits<float>::infinity());
        EXPECT_EQ (lookupCurve (t, 200.0f), 0.0f);
    }
}

TEST (GainCurves, AllInOneToOneCompressesFromItsThreshold)
{
    const CurveSpec s = makeCurveSpec (0, true, 20.0f, false);
    EXPECT_NEAR (s.threshold, -5.2247f, 1e-4f);
    EXPECT_EQ (s.ratioLow, 16.0f);
    EXPECT_EQ (s.ratioHigh, 20.0f);
    EXPECT_EQ (s.kneeDb, 2.0f);
    EXPECT_GT (bank().gainReduction (0, true, 0.0f, 0.0f, false), 3.0f);
    // -8 dB lies more than the whole 2 dB knee below the -5.2247 dB threshold.
    EXPECT_EQ (bank().gainReduction (0, true, 0.0f, -8.0f, false), 0.0f);

    struct Case { int ratio; float threshold, low, high; };
    const Case cases[] = { { 1, -7.2247f, 12, 20 }, { 4, -7.2247f, 12, 20 }, { 5, -7.2247f, 20, 20 },
                           { 6, -7.2247f, 20, 20 }, { 7, -8.7247f, 1000, 1000 } };
    for (const auto& c : cases)
    {
        const CurveSpec a = makeCurveSpec (c.ratio, true, 20.0f, false);
        EXPECT_NEAR (a.threshold, c.threshold, 1e-4f) << c.ratio;
        EXPECT_EQ (a.ratioLow, c.low) << c.ratio;
        EXPECT_EQ (a.ratioHigh, c.high) << c.ratio;
        EXPECT_EQ (a.feedback, 0.6f);
    }
}

TEST (GainCurves, SoftKneeWidensOnlyCompressingCurves)
{
    EXPECT_EQ (makeCurveSpec (4, false, 20.0f, true).kneeDb, 8.0f);
    EXPECT_EQ (makeCurveSpec (2, false, 20.0f, true).kneeDb, 12.0f);
    EXPECT_EQ (makeCurveSpec (0, false, 20.0f, true).kneeDb, 0.0f);
    EXPECT_EQ (makeCurveSpec (1, false, 20.0f, false).kneeDb, 20.0f);
    // Out-of-range indices keep the defaults: no compression.
    EXPECT_EQ (makeCurveSpec (9, false, 20.0f, false).ratioLow, 1.0f);
}

TEST (GainCurves, SlamOutputFallsAsTheInputRises)
{
    float previousOut = 0.0f;
    for (float level = -10.0f; level <= 40.0f; level += 2.5f)
    {
        // Output is input minus reduction; each 2.5 dB step up must lower it, so every step adds
        // more than 2.5 dB of reduction.
        const float out = level - bank().gainReduction (7, false, 0.0f, level, false);
        if (level > -10.0f)
        {
            EXPECT_LT (out, previousOut) << level;
        }
        previousOut = out;
    }
}

TEST (GainCurves, LookupExtrapolatesAboveAndHoldsBelowTheGrid)
{
    const float* t = bank().table (4, false, false);
    EXPECT_EQ (lookupCurve (t, -130.0f), t[0]);
    EXPECT_EQ (lookupCurve (t, -120.0f), t[0]);
    EXPECT_EQ (lookupCurve (t, std::numeric_limits<float>::quiet_NaN()), t[0]);   // never an index
    // The factor 10 places the last grid point, index 2047, at 40 dB.
    EXPECT_NEAR (lookupCurve (t, 50.0f), t[2047] + 10.0f * t[kCurveSlopeEntry], 1e-4f);
    // Linear interpolation between grid points.
    const float mid = -120.0f + 1000.5f * kCurveStep;
    EXPECT_NEAR (lookupCurve (t, mid), 0.5f * (t[1000] + t[1001]), 1e-4f);
}

TEST (GainCurves, OnsetIsTheLastLevelWithoutReduction)
{
    for (int i = 0; i < 32; ++i)
    {
        const float* t = bank().tables[i];
        const float onset = t[kCurveOnsetEntry];
        if (! std::isfinite (onset))
            continue;
        // One grid step plus 0.01 dB above the onset lies past the next grid point, so
        // interpolation must already show reduction there.
        EXPECT_EQ (lookupCurve (t, onset - 0.01f), 0.0f) << i;
        EXPECT_GT (lookupCurve (t, onset + kCurveStep + 0.01f), 0.0f) << i;
    }
}
