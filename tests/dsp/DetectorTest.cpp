/*
 * Unit tests for the compressor detector. They pin timing coefficients derived from attack,
 * release, ratio and auto release against reference figures. Through the Mono helper they drive
 * one channel through attack, constant-rate release, the SLAM hold, punch shaping, ALL-IN feedback
 * and slow convergence at very high rates. Stereo tests compare the stereo step, the silent-run
 * advance and slot timing setup bit for bit with plain per-channel steps. Others check how a slot
 * change loads the incoming state and blends the make-up. One GainCurveBank is built lazily and
 * shared by every test.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "Detector.h"
#include "DspTestSupport.h"
#include "Kernels.h"

namespace
{
// Builds the bank on first use only; the static owner keeps it alive until exit, so the returned
// reference stays valid for all later tests.
const GainCurveBank& bank()
{
    static const auto b = std::make_unique<GainCurveBank>();
    return *b;
}

// Decibels to linear amplitude: 0 dB gives 1, -6 dB about 0.501, -14 dB about 0.2.
float dbToLevel (float db) { return std::pow (10.0f, db / 20.0f); }

// One channel running one ratio setting.
struct Mono
{
    int ratio;
    bool allIn = false;
    bool softKnee = false;
    RatioCharacter ch;
    // Built from ch in the initialiser list, so ch must be declared before t; the member order
    // makes that hold.
    DetectorTiming t;
    DetectorState s;
    // Worked out once from the log attack and release times and passed unchanged to every step and
    // curve lookup.
    float position;

    // Attack and release are in milliseconds as the tests use them; shape sets the punch or soft
    // shaping and all turns ALL-IN on, while softKnee stays false unless a test sets it.
    Mono (int r, float attack, float release, double rate, float shape = 0.0f, bool autoRelease = false, bool all = false)
        : ratio (r), allIn (all), ch (makeRatioCharacter (r, all)),
          t (makeDetectorTiming (ch, attack, release, autoRelease, rate, shape)),
          position (computeTimingPosition (std::log (attack), std::log (release), autoRelease))
    {
    }

    // One sample at a linear level; the result is the gain reduction in dB, and s carries the
    // envelopes from call to call.
    float step (float level) { return detectorStep (s, level, ch, t, bank(), ratio, allIn, position, softKnee); }
    // Returns only the last of n reductions; with n of zero it returns 0 and leaves the state
    // untouched.
    float run (float level, long n)
    {
        float g = 0.0f;
        for (long i = 0; i < n; ++i)
            g = step (level);
        return g;
    }
    // Static target for a level: the level goes to dB through the fast log2, then the bank gives
    // the reduction for this ratio, position and knee.
    float curve (float level) const
    {
        return bank().gainReduction (ratio, allIn, position, fastLog2 (level) * kLog2ToDb, softKnee);
    }
};

// Raw byte comparison of whole states, so unlike sameBitsAnyNaN it tells NaNs with different bits
// apart.
bool sameBits (const DetectorState& a, const DetectorState& b) { return std::memcmp (&a, &b, sizeof a) == 0; }
} // namespace

// Figures at 96 kHz with 1.2 ms attack and 420 ms release unless a case says otherwise.
TEST (Detector, TimingReferenceFigures)
{
    const double x = 96000.0;
    EXPECT_NEAR (makeDetectorTiming (makeRatioCharacter (4, false), 1.2f, 420.0f, false, x, 0.0f).attackCoef, 0.0086430f, 1e-7f);
    // 1248 samples are 13 ms at 96 kHz (0.013 x 96000).
    EXPECT_EQ (makeDetectorTiming (makeRatioCharacter (7, false), 1.2f, 420.0f, false, x, 0.0f).holdSamples, 1248);
    // Program attack: 0.05 ms becomes 0.02 ms; from 1 ms on the time is unchanged.
    EXPECT_NEAR (makeDetectorTiming (makeRatioCharacter (2, false), 0.05f, 420.0f, false, x, 0.0f).attackCoef,
                 onePoleCoef (0.02f, x), 1e-7f);
    // At 5 ms the program attack passes through untouched, so the coefficient must match
    // onePoleCoef exactly, not just nearly.
    EXPECT_EQ (makeDetectorTiming (makeRatioCharacter (2, false), 5.0f, 420.0f, false, x, 0.0f).attackCoef,
               onePoleCoef (5.0f, x));
    // 20:1 releases 10 / (ln 10 x release samples) dB per sample.
    EXPECT_NEAR (makeDetectorTiming (makeRatioCharacter (6, false), 1.0f, 100.0f, false, x, 0.0f).releaseDbPerSample,
                 10.0 / (std::log (10.0) * 9600.0), 1e-9);
}

// With auto release on, the given 420 ms is replaced by each character's own release, memory
// release, memory attack and memory weight; the ALL-IN case is 60 ms x 0.6 = 36 ms.
TEST (Detector, AutoReleaseAndCharacterTimings)
{
    const double x = 96000.0;
    struct Case { int ratio; bool allIn; float release, memRelease, memAttack, weight; };
    const Case cases[] = {
        { 4, false, 60.0f, 1500.0f, 250.0f, 0.6f },     // weight raised to 0.6
        { 7, false, 60.0f, 1500.0f, 250.0f, 0.6f },
        { 4, true, 36.0f, 1500.0f, 250.0f, 0.6f },      // ALL-IN release scale 0.6
        { 6, false, 60.0f, 1500.0f, 250.0f, 0.0f },     // constant-rate release has no memory
    };
    for (const auto& c : cases)
    {
        const auto t = makeDetectorTiming (makeRatioCharacter (c.ratio, c.allIn), 1.2f, 420.0f, true, x, 0.0f);
        EXPECT_EQ (t.releaseCoef, onePoleCoef (c.release, x)) << c.ratio;
        EXPECT_EQ (t.memoryReleaseCoef, onePoleCoef (c.memRelease, x)) << c.ratio;
        EXPECT_EQ (t.memoryAttackCoef, onePoleCoef (c.memAttack, x)) << c.ratio;
        EXPECT_EQ (t.memoryWeight, c.weight) << c.ratio;
    }
    // Without auto release the memory time is 5 x release, within 250..15000 ms.
    EXPECT_EQ (makeDetectorTiming (makeRatioCharacter (4, false), 1.2f, 3501.0f, false, x, 0.0f).memoryReleaseCoef,
               onePoleCoef (15000.0f, x));
    // 50 ms x 5 = 250 ms sits exactly on the lower bound, while 3501 ms x 5 = 17505 ms above is
    // clamped to 15000 ms.
    EXPECT_EQ (makeDetectorTiming (makeRatioCharacter (4, false), 1.2f, 50.0f, false, x, 0.0f).memoryReleaseCoef,
               onePoleCoef (250.0f, x));
    // Program release weight: clamp(ln(300/R)/ln 6) x clamp(ln(A/10)/ln 4).
    const auto p = makeDetectorTiming (makeRatioCharacter (5, false), 20.0f, 100.0f, false, x, 0.0f);
    // Worked: ln(300/100)/ln 6 = ln 3/ln 6 ≈ 0.613 and ln(20/10)/ln 4 = 0.5, so the weight is
    // about 0.307.
    EXPECT_NEAR (p.progWeight, std::log (3.0) / std::log (6.0) * 0.5, 1e-6);
    EXPECT_EQ (p.progFastAttackCoef, onePoleCoef (5.0f, x));
    // The same times give no program weight at ratio 4, so the weight depends on the ratio
    // character as well as on the times.
    EXPECT_EQ (makeDetectorTiming (makeRatioCharacter (4, false), 20.0f, 100.0f, false, x, 0.0f).progWeight, 0.0f);
}

// Case three is half of ln(300/50)/ln(3500/50), the release's place on a log scale from 50 to 3500
// ms. With auto release the release half counts as 0.5, which gives 0.25 and 0.75 at the two
// attack ends.
TEST (Detector, TimingAndReleasePositions)
{
    struct Case { float attack, release; bool autoRelease; float timing, releasePos; };
    const Case cases[] = {
        { 0.05f, 50.0f, false, 0.0f, 1.0f },
        { 40.0f, 3500.0f, false, 1.0f, 0.0f },
        { 0.05f, 300.0f, false, 0.5f * std::log (6.0f) / std::log (70.0f), 0.0f },
        { 0.05f, 420.0f, true, 0.25f, 0.3f },
        { 40.0f, 420.0f, true, 0.75f, 0.3f },
        { 0.01f, 10.0f, false, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (computeTimingPosition (std::log (c.attack), std::log (c.release), c.autoRelease), c.timing, 1e-5f);
        EXPECT_NEAR (computeReleasePosition (std::log (c.release), c.autoRelease), c.releasePos, 1e-5f);
    }
}

TEST (Detector, AttackRisesExponentiallyTowardsTheCurve)
{
    Mono m (4, 1.2f, 420.0f, 96000.0);
    const float level = dbToLevel (-8.0f);   // 10 dB above the 6:1 threshold
    const float target = m.curve (level);
    const double c = m.t.attackCoef;
    for (int n = 1; n <= 400; ++n)
    {
        const float g = m.step (level);
        // One-pole rise from zero, e.g. with c ≈ 0.00864 after 100 samples the expectation is 1 -
        // 0.99136^100 ≈ 0.58 of the target.
        ASSERT_NEAR (g, target * (1.0 - std::pow (1.0 - c, n)), 2e-4) << n;
    }
}

TEST (Detector, TwentyToOneReleasesAtAConstantRateAndStopsAtTheTarget)
{
    Mono m (6, 0.05f, 100.0f, 96000.0);
    // 2000 samples at full level first build a reduction well above the quiet target.
    const float loud = m.run (1.0f, 2000);
    const float quiet = dbToLevel (-14.0f);
    const float target = m.curve (quiet);
    float prev = loud;
    long n = 0;
    for (; n < 100000; ++n)
    {
        const float g = m.step (quiet);
        ASSERT_GE (g, target);
        if (g == target)
            break;
        // With 100 ms at 96 kHz the constant rate is 10 / (ln 10 x 9600) ≈ 0.000452 dB per sample.
        ASSERT_NEAR (prev - g, m.t.releaseDbPerSample, 2e-6f) << n;
        prev = g;
    }
    EXPECT_LT (n, 100000);
    // Ten more quiet steps must keep the exact target, so the release stops on it instead of
    // overshooting.
    EXPECT_EQ (m.run (quiet, 10), target);
}

TEST (Detector, SlamHoldsItsPeakAndNeverLagsMoreThanOneDb)
{
    const double x = 96000.0;
    Mono m (7, 40.0f, 100.0f, x);
    // A slow (40 ms) attack envelope still follows a rising target within 1 dB at once
    // (the output then passes the adaptive smoothing stage).
    for (float db = -30.0f; db < 0.0f; db += 3.0f)
    {
        const float level = dbToLevel (db);
        m.step (level);
        EXPECT_GE (m.s.gr, m.curve (level) - 1.0f - 1e-4f) << db;
    }
    // After 400000 full-level samples the output sits exactly on the 0 dB curve value, which
    // becomes the held peak.
    const float peak = m.run (1.0f, 400000);
    EXPECT_EQ (peak, m.curve (1.0f));

    // A target within 1 dB below the peak re-arms the hold: the peak stays.
    const float near = dbToLevel (-0.5f);
    // Precondition for the next check: the -0.5 dB target must lie less than 1 dB below the peak.
    ASSERT_GT (m.curve (near), peak - 1.0f);
    EXPECT_EQ (m.run (near, 5000), peak);

    // A larger drop holds the peak for 13 ms (1248 samples at 96 kHz), then releases.
    const float quiet = dbToLevel (-12.0f);
    for (int n = 0; n < 1248; ++n)
        ASSERT_EQ (m.step (quiet), peak) << n;
    // Step 1249 may still equal the peak; only the step after it must be lower.
    m.step (quiet);
    EXPECT_LT (m.step (quiet), peak);
}

TEST (Detector, PunchShapeSlowsTheFirstMillisecondOfAnAttackPhase)
{
    const double x = 96000.0;
    // Identical settings except shape 1, so the ratio of their first outputs isolates the shaping
    // factor.
    Mono plain (4, 10.0f, 100.0f, x), punch (4, 10.0f, 100.0f, x, 1.0f);
    const float loud = dbToLevel (0.0f);
    // First millisecond (96 samples): 5 % of the attack speed.
    for (int n = 0; n < 96; ++n)
    {
        const float gp = plain.step (loud), gs = punch.step (loud);
        if (n == 0)
        {
            EXPECT_NEAR (gs / gp, 0.05f, 1e-4f);
        }
    }
    // After the 96 slow samples the phase reads -2. One step at -60 dB sets it to -1, the values
    // the test takes as spent and re-armed.
    EXPECT_EQ (punch.s.shapePhase, -2.0f);
    // Then full speed: the per-sample step matches the plain coefficient.
    const float before = punch.s.gr;
    const float after = punch.step (loud);
    EXPECT_NEAR (after - before, (punch.curve (loud) - before) * punch.t.attackCoef, 1e-5f);
    // No new slow phase until a release has re-armed it.
    punch.run (dbToLevel (-60.0f), 1);
    EXPECT_EQ (punch.s.shapePhase, -1.0f);

    // Soft shape: at phase 0 the coefficient is (1 + S) x attack, rising to full at 1 ms.
    Mono soft (4, 10.0f, 100.0f, x, -1.0f);
    // With shape -1 the factor 1 + S is zero, so the first step moves nothing and returns exactly
    // 0.
    EXPECT_EQ (soft.step (loud), 0.0f);
}

TEST (Detector, StereoStepWithIdleShortcutIsBitIdenticalToTwoFullSteps)
{
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const double x = 96000.0;
    for (int ratio = 0; ratio < 8; ++ratio)
        for (int flags = 0; flags < 8; ++flags)
        {
            const bool allIn = flags & 1, soft = flags & 2, shaped = flags & 4;
            DetectorSlot slot;
            slot.ratioIndex = ratio;
            slot.allIn = allIn;
            slot.softKnee = soft;
            slot.character = makeRatioCharacter (ratio, allIn);
            // Ratio 3 alone gets auto release, and the unit factors 1.03 and 0.97 make the two
            // channels' timings differ.
            updateSlotTimings (slot, 0.3f, 60.0f, ratio == 3, x, shaped ? 0.6f : 0.0f, 1.03f, 0.97f);
            const float pos = 0.3f;
            const float onset = computeCurveOnsetGain (bank(), slot);

            DetectorState a[2], b[2];
            int shortcutSteps = 0;
            for (int i = 0; i < 6000; ++i)
            {
                // Bursts of signal between stretches of silence and quiet noise.
                const int phase = (i / 700) % 4;
                // Every 700 samples the input cycles through silence, bursts up to 1.5, noise at
                // 1e-6 and noise at 0.02, so both loud and idle stretches occur.
                const float amp = phase == 1 ? 1.5f : phase == 3 ? 0.02f : (phase == 2 ? 1e-6f : 0.0f);
                const float lL = amp * unit (rng), lR = amp * unit (rng) * 0.5f;
                float gL, gR;
                detectorStepStereo (a[0], a[1], lL, lR, slot, bank(), pos, onset, gL, gR);
                const float hL = detectorStep (b[0], lL, slot.character, slot.timing[0], bank(), ratio, allIn, pos, soft);
                const float hR = detectorStep (b[1], lR, slot.character, slot.timing[1], bank(), ratio, allIn, pos, soft);
                ASSERT_EQ (std::memcmp (&gL, &hL, sizeof gL), 0) << ratio << " " << flags << " " << i;
                ASSERT_EQ (std::memcmp (&gR, &hR, sizeof gR), 0) << ratio << " " << flags << " " << i;
                ASSERT_TRUE (sameBits (a[0], b[0]) && sameBits (a[1], b[1])) << ratio << " " << flags << " " << i;
                // Steps with both outputs exactly zero are the ones the idle shortcut may take; at
                // least one is required so that path is exercised.
                shortcutSteps += (gL == 0.0f && gR == 0.0f);
            }
            EXPECT_GT (shortcutSteps, 0);
        }
}

TEST (Detector, CurveOnsetGain)
{
    DetectorSlot slot;
    slot.ratioIndex = 0;
    EXPECT_EQ (computeCurveOnsetGain (bank(), slot), FLT_MAX);

    slot.ratioIndex = 4;
    slot.character = makeRatioCharacter (4, false);
    const float e = computeCurveOnsetGain (bank(), slot);
    // The gain is linear; in dB the ratio 4 onset is -20.967 dB less the 0.05 dB margin, about
    // -21.017 dB.
    EXPECT_NEAR (20.0f * std::log10 (e), -20.967f - 0.05f, 0.002f);

    slot.allIn = true;
    slot.character = makeRatioCharacter (4, true);
    // ALL-IN moves the onset down by its level boost, 0.6 x 20 log10 2.5 ≈ 4.775 dB.
    const float boost = 0.6f * 20.0f * std::log10 (2.5f);
    EXPECT_NEAR (20.0f * std::log10 (computeCurveOnsetGain (bank(), slot)),
                 bank().onsetLevel (4, true, false) - 0.05f - boost, 0.002f);

    slot.allIn = false;
    slot.ratioIndex = 1;
    slot.character = makeRatioCharacter (1, false);
    // Ratio 1 takes its onset from the lower of the two morph tables at kCurveOnsetEntry.
    EXPECT_NEAR (20.0f * std::log10 (computeCurveOnsetGain (bank(), slot)),
                 std::min (bank().morphA[kCurveOnsetEntry], bank().morphB[kCurveOnsetEntry]) - 0.05f, 0.002f);
}

TEST (Detector, CrossfadeLoadsTheIncomingSlotFromTheHeardReduction)
{
    DetectorState g;
    g.gr = 4.0f; g.lastGr = 4.5f; g.memory = 6.0f; g.rmsPower = 0.25f; g.progActivity = 0.5f;
    g.shapePhase = -2.0f; g.holdPeak = 7.0f; g.holdCount = 12;

    struct Case { float nLast, fade, delta, shifted; };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.0f, 4.5f },                     // no fade running: K = active lastGr
        { 0.0f, 1.0f, 1.0f, 5.5f },                     // full weight above 3 dB
        { 2.5f, 0.5f, 0.0f, 3.5f },                     // running fade: the heard mixture
        { 0.0f, 1.0f, -10.0f, -5.5f },                  // envelopes never below zero
    };
    // Worked case three: K = 0.5 x 4.5 + 0.5 x 2.5 = 3.5 with no delta, so gr is 3.5. Case four
    // gives 4.5 - 10 = -5.5, which is clamped to 0.
    for (const auto& c : cases)
    {
        DetectorState n;
        n.lastGr = c.nLast;
        loadCrossfadeState (n, g, c.fade, c.delta);
        EXPECT_NEAR (n.gr, std::max (c.shifted, 0.0f), 1e-6f);
        for (float v : { n.allInTarget, n.slamGr, n.progRaw, n.progFast, n.progSlow, n.lastGr })
            EXPECT_EQ (v, n.gr);
        // The memory moves by the same shift as the reduction, K - g.lastGr, and is also kept at
        // or above zero.
        EXPECT_NEAR (n.memory, std::max (g.memory + (c.shifted - g.lastGr), 0.0f), 1e-5f);
        // Level, activity, shaping phase and hold carry over unchanged from the active state.
        EXPECT_EQ (n.rmsPower, g.rmsPower);
        EXPECT_EQ (n.progActivity, g.progActivity);
        EXPECT_EQ (n.shapePhase, g.shapePhase);
        EXPECT_EQ (n.holdPeak, g.holdPeak);
        EXPECT_EQ (n.holdCount, g.holdCount);
    }
    // Below 3 dB the make-up change is weighted by (2 - n) n with n = K / 3.
    DetectorState low, n2;
    low.lastGr = 1.5f;
    loadCrossfadeState (n2, low, 1.0f, 1.0f);
    // K = 1.5 gives n = 0.5 and a weight of (2 - 0.5) x 0.5 = 0.75, so a 1 dB delta adds 0.75 dB.
    EXPECT_NEAR (n2.gr, 1.5f + 0.75f, 1e-6f);
}

TEST (Detector, StartSlotCrossfadeFlipsSlotsAndBlendsTheMakeup)
{
    DetectorSlot slots[2];
    DetectorState states[2][2];
    states[0][0].lastGr = 6.0f;
    states[0][1].lastGr = 2.0f;
    std::int32_t active = 0;
    float fade = 1.0f, from = bank().makeup[4], to = bank().makeup[4];

    // Switching to ratio 7 with soft knee: the inactive slot 1 becomes active, the fade restarts
    // at 0 and the make-up target becomes ratio 7's.
    startSlotCrossfade (slots, states, active, fade, from, to, bank().makeup, 7, false, true);
    EXPECT_EQ (active, 1);
    EXPECT_EQ (fade, 0.0f);
    EXPECT_EQ (from, bank().makeup[4]);
    EXPECT_EQ (to, bank().makeup[7]);
    EXPECT_EQ (slots[1].ratioIndex, 7);
    EXPECT_TRUE (slots[1].softKnee);
    EXPECT_TRUE (slots[1].character.instantFloor);
    EXPECT_NEAR (states[1][0].gr, 6.0f + bank().makeup[7], 1e-5f);

    // A second change half-way through starts from the heard make-up and reduction.
    fade = 0.5f;
    startSlotCrossfade (slots, states, active, fade, from, to, bank().makeup, 2, false, false);
    EXPECT_EQ (active, 0);
    // Half-way through, the from make-up is the heard mix, half of makeup[4] plus half of
    // makeup[7].
    EXPECT_NEAR (from, 0.5f * (bank().makeup[4] + bank().makeup[7]), 1e-6f);
    EXPECT_EQ (to, bank().makeup[2]);
}

TEST (Detector, AdvanceSilentStepsMatchesTheLinkedStereoLoop)
{
    DetectorSlot slot;
    slot.ratioIndex = 5;
    slot.character = makeRatioCharacter (5, false);
    updateSlotTimings (slot, 1.0f, 80.0f, false, 96000.0, 0.0f, 1.0f, 1.0f);
    const float onset = computeCurveOnsetGain (bank(), slot);
    DetectorState a[2];
    float gL, gR;
    // 500 steps with a loud left and quieter right leave reduction to release during the silent
    // run.
    for (int i = 0; i < 500; ++i)
        detectorStepStereo (a[0], a[1], 1.0f, 0.1f, slot, bank(), 0.4f, onset, gL, gR);
    DetectorState b[2] = { a[0], a[1] };

    float lastL = -1.0f, lastR = -1.0f;
    // Must equal 3000 silent stereo steps whose outputs are each pulled halfway to their larger
    // value. It reports the largest linked value and leaves the last linked pair in lastL and
    // lastR.
    const float maxGr = advanceSilentSteps (a, slot, bank(), 0.4f, onset, 0.5f, 3000, lastL, lastR);
    float expectMax = 0.0f;
    for (int i = 0; i < 3000; ++i)
    {
        detectorStepStereo (b[0], b[1], 0.0f, 0.0f, slot, bank(), 0.4f, onset, gL, gR);
        const float m = std::max (gL, gR);
        gL += (m - gL) * 0.5f;
        gR += (m - gR) * 0.5f;
        expectMax = std::max (expectMax, m);
    }
    EXPECT_EQ (maxGr, expectMax);
    EXPECT_EQ (lastL, gL);
    EXPECT_EQ (lastR, gR);
    EXPECT_TRUE (sameBits (a[0], b[0]) && sameBits (a[1], b[1]));
    // Rules out a trivial pass in which every reduction was already zero.
    EXPECT_GT (maxGr, 0.0f);
}

// At high oversampled rates a long release step drops below half a float ulp; the
// envelopes must still arrive instead of freezing above their targets.
TEST (Detector, LongReleaseAtHighRatesConvergesToTheCurveAndToZero)
{
    // Flush-to-zero as on the audio thread, so steps too small for a float behave as they would
    // there.
    ScopedFlushDenormals ftz;
    // 8 x 192 kHz = 1,536,000 samples per second.
    const double x = 192000.0 * 8;
    Mono m (4, 1.2f, 3501.0f, x);
    // 50 ms at full level is 76,800 samples.
    m.run (1.0f, (long) (0.05 * x));                 // 15.6 dB of reduction
    const float level = dbToLevel (-6.0f);
    // 8 s at -6 dB is 12,288,000 steps, and the result must settle within 0.01 dB of the curve.
    const float g = m.run (level, (long) (8.0 * x)); // steady level
    EXPECT_NEAR (g, m.curve (level), 0.01f);
    EXPECT_NEAR (g, 10.212f, 0.01f);

    // 60 s of silence must bring both the reduction and the weighted memory under 0.01 dB.
    const float silent = m.run (0.0f, (long) (60.0 * x));
    EXPECT_LT (silent, 0.01f);
    EXPECT_LT (m.s.memory * m.t.memoryWeight, 0.01f);
}

TEST (Detector, SlotTimingsScaleEachChannelByItsUnitFactor)
{
    const double x = 192000.0;
    DetectorSlot slot;
    slot.ratioIndex = 7;
    slot.character = makeRatioCharacter (7, false);
    // With unit factors 1.25 and 0.8 the left channel gets 2.5 ms and 250 ms and the right 1.6 ms
    // and 160 ms. The two reference timings below must match both timing and pair.t byte for byte.
    updateSlotTimings (slot, 2.0f, 200.0f, false, x, 0.5f, 1.25f, 0.8f);
    const DetectorTiming l = makeDetectorTiming (slot.character, 2.5f, 250.0f, false, x, 0.5f);
    const DetectorTiming r = makeDetectorTiming (slot.character, 1.6f, 160.0f, false, x, 0.5f);
    EXPECT_EQ (std::memcmp (&slot.timing[0], &l, sizeof l), 0);
    EXPECT_EQ (std::memcmp (&slot.timing[1], &r, sizeof r), 0);
    EXPECT_EQ (std::memcmp (&slot.pair.t[0], &l, sizeof l), 0);
    EXPECT_EQ (std::memcmp (&slot.pair.t[1], &r, sizeof r), 0);
    EXPECT_TRUE (slot.pair.anyMemory);
    EXPECT_TRUE (slot.pair.anyShape);
    EXPECT_TRUE (slot.pair.anyHold);     // SLAM holds 13 ms whatever the unit

    slot.ratioIndex = 6;
    slot.character = makeRatioCharacter (6, false);
    // Ratio 6 without shaping clears all three pair flags; its memory weight is zero, as the auto
    // release case also shows.
    updateSlotTimings (slot, 2.0f, 200.0f, false, x, 0.0f, 1.0f, 1.0f);
    EXPECT_FALSE (slot.pair.anyMemory);
    EXPECT_FALSE (slot.pair.anyShape);
    EXPECT_FALSE (slot.pair.anyHold);
}

TEST (Detector, AllInBoostsTheLevelAndFeedsBackItsReduction)
{
    // ALL-IN adds 0.6 x 20 log10 (2.5) dB to the level and subtracts 0.6 of the last GR.
    Mono m (0, 1.0f, 100.0f, 96000.0, 0.0f, false, true);
    const float level = dbToLevel (-6.0f);
    const float boost = 0.6f * 20.0f * std::log10 (2.5f);
    const float first = m.step (level);
    // -6 dB plus the 4.775 dB boost puts the first target at -1.225 dB, before any reduction is
    // fed back.
    const float target0 = bank().gainReduction (0, true, m.position, -6.0f + boost, false);
    EXPECT_GT (target0, 0.0f);
    EXPECT_LT (first, target0);
    // At rest the reduction solves g = curve (level + boost - 0.6 g).
    const float g = m.run (level, 200000);
    EXPECT_NEAR (g, bank().gainReduction (0, true, m.position, -6.0f + boost - 0.6f * g, false), 1e-3f);
}
