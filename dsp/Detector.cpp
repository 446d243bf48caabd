// The detector and gain computer as they are defined: the ratio characters and timings,
// the one-channel step detectorStep (its stages numbered in order), the
// stereo step as two plain steps with the idle shortcut (detectorStepStereoScalar), and
// the building blocks of the timing, crossfade and silence handling.
//
// The engine runs the stereo step in the forms of DetectorWide.cpp: detectorStepStereo
// and detectorRunStereo take the two channels side by side (SSE2, the same bits) for the
// characters that fit, and with detectorRunStereo's wideForm on an AVX2 CPU (the engine's
// fast form) eight samples at a time. tests/dsp/FastPathTest.cpp and
// tests/dsp/DetectorExtremeLevelsTest.cpp hold them to these plain steps bit for bit.

#include "Detector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DetectorSteps.h"
#include "Kernels.h"

using namespace detector;

namespace
{
// A NaN x comes back as NaN, since both comparisons fail. When lo exceeds hi the result is hi.
inline float clampf (float x, float lo, float hi) noexcept { return std::min (std::max (x, lo), hi); }

// Natural-log spans for the timing position: attack from 0.05 to 0.05 × 800 = 40, and release from
// 50 to 50 × 70 = 3500, in the units the callers pass.
constexpr float kLn20 = 2.9957323f;
constexpr float kLn4 = 1.3862944f;
constexpr float kLn6 = 1.7917595f;
constexpr float kLn800 = 6.6846117f;
constexpr float kLn70 = 4.2484951f;
constexpr float kLn005 = -2.9957323f;   // ln 0.05
constexpr float kLn50 = 3.9120231f;
} // namespace

// Indices 1 to 7 each set their own flags; any other index leaves the RatioCharacter defaults.
// ALL-IN is applied afterwards and overrides: it turns programRelease off even for index 5, and
// scales releaseMemory by 0.6, so index 1 goes from 0.5 to 0.3.
RatioCharacter makeRatioCharacter (std::int32_t r, bool allIn) noexcept
{
    RatioCharacter c;
    switch (r)
    {
        case 1: c.rms = true; c.programAttack = true; c.releaseMemory = 0.5f; break;
        case 2: c.programAttack = true; c.releaseMemory = 0.45f; break;
        case 3: c.programAttack = true; c.releaseMemory = 0.4f; break;
        case 4: c.releaseMemory = 0.35f; break;
        case 5: c.programRelease = true; c.releaseMemory = 0.35f; break;
        case 6: c.releaseMode = 1; c.releaseMemory = 0.0f; break;
        case 7: c.releaseMode = 2; c.instantFloor = true; c.slamSmoothing = 1.0f; c.holdMs = 13.0f;
                c.releaseMemory = 0.5f; break;
        default: break;
    }
    if (allIn)
    {
        c.allInSmoothing = true;
        c.programRelease = false;
        c.releaseScale = 0.6f;
        c.levelBoost = 0.6f;
        c.boostFactor = 2.5f;
        c.allInRelease = true;
        c.releaseMemory *= 0.6f;
    }
    return c;
}

DetectorTiming makeDetectorTiming (const RatioCharacter& ch, float attack, float release,
                                   bool autoRelease, double x, float shape) noexcept
{
    float effAttack = attack;
    // Program attack shortens short attacks: the factor runs from 0.4 at attack 0.05 up to 1 at
    // attack 1 (0.05 × 20) and above. For example, attack 0.2236 (0.05 × √20) gets 0.4 + 0.6 × 0.5
    // = 0.7.
    if (ch.programAttack)
        effAttack = attack * (0.4f + 0.6f * clampf (std::log (attack / 0.05f) / kLn20, 0.0f, 1.0f));
    const float effRelease = (autoRelease ? 60.0f : release) * ch.releaseScale;
    // The program-release attack base: attack 20 gives 5, and it is held to the range 2 to 10.
    const float J = clampf (attack * 0.25f, 2.0f, 10.0f);

    DetectorTiming t;
    t.attackCoef = timingCoef (effAttack, x);
    t.rmsCoef = timingCoef (5.0f, x);
    t.releaseCoef = timingCoef (effRelease, x);
    t.memoryReleaseCoef = autoRelease ? timingCoef (1500.0f, x)
                                      : timingCoef (clampf (5.0f * effRelease, 250.0f, 15000.0f), x);
    t.memoryAttackCoef = timingCoef (autoRelease ? 250.0f : 200.0f, x);
    // Release mode 1 zeroes the memory weight, so stage 10 of detectorStep never runs for it.
    if (ch.releaseMode == 1)
        t.memoryWeight = 0.0f;
    else
        t.memoryWeight = autoRelease ? std::max (ch.releaseMemory, 0.6f) : ch.releaseMemory;
    // This is the linear-release step in dB per sample. For example, effRelease 100 at x = 48000
    // gives 10 / (100 × 2.302585 × 0.001 × 48000) ≈ 0.000905.
    t.releaseDbPerSample = (float) (10.0 / ((double) effRelease * 2.302585 * 0.001 * x));
    t.programReleaseGain = 0.35f;
    t.slamCoef = timingCoef (3.0f, x);
    t.slamSensitivity = 0.4f;

    if (ch.programRelease)
    {
        const float P = autoRelease ? 420.0f : release;
        t.progRawCoef = timingCoef (2.0f, x);
        t.progFastAttackCoef = timingCoef (J, x);
        t.progSlowAttackCoef = timingCoef (4.0f * J, x);
        t.progFastReleaseCoef = timingCoef (25.0f, x);
        t.progSlowReleaseStep = (float) (1000.0 / ((double) std::max (P * 5.7f, 400.0f) * x));
        t.progActivityCoef = timingCoef (3000.0f, x);
        // The weight is full only with release at or below 50 (ln 6 / ln 6 = 1) and attack at or
        // above 40 (ln 4 / ln 4 = 1). It is zero at release 300 or attack 10, and always zero
        // under autoRelease.
        t.progWeight = autoRelease ? 0.0f
                                   : clampf (std::log (300.0f / release) / kLn6, 0.0f, 1.0f)
                                         * clampf (std::log (attack / 10.0f) / kLn4, 0.0f, 1.0f);
    }
    else
    {
        // Neutral values, so that every field holds a set value when program release is off.
        t.progRawCoef = 1.0f;
        t.progFastAttackCoef = 1.0f;
        t.progSlowAttackCoef = 1.0f;
        t.progFastReleaseCoef = 1.0f;
        t.progSlowReleaseStep = 0.0f;
        t.progActivityCoef = 0.0f;
        t.progWeight = 0.0f;
    }

    // Only index 7 sets holdMs here: 13 ms at x = 96000 gives lround(1248) = 1248 samples.
    t.holdSamples = (std::int32_t) std::lround ((double) ch.holdMs * 0.001 * x);
    t.attackShape = clampf (shape, -1.0f, 1.0f);
    // The attack shape's phase advances in milliseconds, so the shaped stretch covers the first 1
    // ms after an onset.
    t.msPerSample = (float) (1000.0 / x);
    return t;
}

PairTiming packPairTimings (const DetectorTiming& left, const DetectorTiming& right) noexcept
{
    PairTiming p;
    p.t[0] = left;
    p.t[1] = right;
    p.anyMemory = left.memoryWeight > 0.0f || right.memoryWeight > 0.0f;
    p.anyShape = left.attackShape != 0.0f || right.attackShape != 0.0f;
    p.anyHold = left.holdSamples > 0 || right.holdSamples > 0;
    const DetectorTiming* t[2] = { &left, &right };
    // The four lanes alternate left, right, left, right (i & 1), so one 4-wide register holds two
    // stereo pairs. The any* flags let a stage be skipped when neither channel uses it.
    for (int i = 0; i < 4; ++i)
    {
        const DetectorTiming& x = *t[i & 1];
        p.lanes[PairTiming::attack][i] = x.attackCoef;
        p.lanes[PairTiming::rms][i] = x.rmsCoef;
        p.lanes[PairTiming::release][i] = x.releaseCoef;
        p.lanes[PairTiming::memoryRelease][i] = x.memoryReleaseCoef;
        p.lanes[PairTiming::memoryAttack][i] = x.memoryAttackCoef;
        p.lanes[PairTiming::memoryWeight][i] = x.memoryWeight;
        p.lanes[PairTiming::releaseDb][i] = x.releaseDbPerSample;
        p.lanes[PairTiming::programGain][i] = x.programReleaseGain;
        p.lanes[PairTiming::slam][i] = x.slamCoef;
        p.lanes[PairTiming::slamSensitivity][i] = x.slamSensitivity;
    }
    return p;
}

//==============================================================================
float detectorStep (DetectorState& s, float v, const RatioCharacter& ch, const DetectorTiming& t,
                    const GainCurveBank& bank, std::int32_t ratioIndex, bool allIn,
                    float timingPosition, bool softKnee) noexcept
{
    // 1. RMS detection
    if (ch.rms)
    {
        s.rmsPower = floorTiny (follow (s.rmsPower, v * v, t.rmsCoef));
        // The factor 2 makes a sine read as its peak: amplitude A has mean square A²/2, and √(2 ·
        // A²/2) = A.
        v = std::sqrt (2.0f * s.rmsPower);
    }

    // 2. Level in dB, with the ALL-IN boost and GR feedback
    float L = fastLog2 (std::max (v, 1e-7f)) * kLog2ToDb;
    // The boost adds levelBoost × (the dB of boostFactor − last GR). It shrinks as gain reduction
    // grows and turns negative once the last GR passes the boost in dB.
    if (ch.levelBoost > 0.0f)
        L += (fastLog2 (ch.boostFactor) * kLog2ToDb - s.lastGr) * ch.levelBoost;

    // 3. Static curve
    float g = bank.gainReduction (ratioIndex, allIn, timingPosition, L, softKnee);

    // 4. Peak hold
    if (t.holdSamples > 0)
    {
        // An equal or higher value takes the peak and rearms the counter. A value within 1 dB
        // below the peak holds and rearms. A lower value holds while counting down, and only when
        // the count is spent does the peak drop to g.
        if (g >= s.holdPeak)
        {
            s.holdPeak = g;
            s.holdCount = t.holdSamples;
        }
        else if (g >= s.holdPeak - 1.0f)
        {
            s.holdCount = t.holdSamples;
            g = s.holdPeak;
        }
        else if (s.holdCount <= 0)
        {
            s.holdPeak = g;
        }
        else
        {
            s.holdCount -= 1;
            g = s.holdPeak;
        }
    }

    // 5. ALL-IN pre-smoothing of the target
    float T = g;
    if (ch.allInSmoothing)
    {
        // Rising targets are pre-smoothed at the attack coefficient. Falling targets pass straight
        // through while the smoothed target decays, so a later rise starts from the decayed value.
        if (g > s.allInTarget)
        {
            s.allInTarget = follow (s.allInTarget, g, t.attackCoef);
            T = s.allInTarget;
        }
        else
        {
            s.allInTarget = floorTiny (follow (s.allInTarget, g, t.releaseCoef));
            T = g;
        }
    }

    // 6. Attack shape
    float k = t.attackCoef;
    bool held = false;
    if (t.attackShape != 0.0f)
    {
        bool run = true;
        // shapePhase is −1 when armed, ≥ 0 while running (in ms), and −2 once finished. A jump of
        // more than 3 dB above the envelope starts the run; −2 is rearmed to −1 only on the first
        // release sample in stage 9.
        if (s.shapePhase == -1.0f && T - s.gr > 3.0f)
            s.shapePhase = 0.0f;
        else if (s.shapePhase < 0.0f)
            run = false;

        if (run)
        {
            const float S = t.attackShape;
            if (S > 0.0f)
            {
                if (s.shapePhase < S)
                {
                    // A positive shape holds the attack at 5 % speed for the first S ms. `held`
                    // also keeps stage 7 from jumping.
                    k = 0.05f * t.attackCoef;
                    held = true;
                }
            }
            else
            {
                // A negative shape ramps the coefficient: S = −1 gives 0 at phase 0, rising
                // linearly to the full coefficient at phase 1.
                k = (1.0f + S * (1.0f - s.shapePhase)) * t.attackCoef;
            }
            s.shapePhase += t.msPerSample;
            if (s.shapePhase >= 1.0f)
                s.shapePhase = -2.0f;
        }
    }

    // 7. Instant floor
    if (ch.instantFloor && ! held && s.gr < T - 1.0f)
        s.gr = T - 1.0f;

    // 8. Release speed factor
    float u = 1.0f;
    if (ch.allInRelease)
        u = 2.0f * std::max (1.0f - 0.25f * s.lastGr, 0.0f) + 1.0f;

    // 9. Envelope
    if (T > s.gr)
    {
        s.gr = follow (s.gr, T, k);
    }
    else
    {
        if (s.shapePhase == -2.0f)
            s.shapePhase = -1.0f;
        switch (ch.releaseMode)
        {
            case 1:
            {
                // Linear release in dB per sample, with the max keeping it from going below the
                // target.
                const float next = stepToward (s.gr, -(u * t.releaseDbPerSample), T);
                s.gr = std::max (next, T);
                break;
            }
            case 2:
            {
                // Exponential release whose rate grows by programReleaseGain per dB of distance,
                // capped at a full step.
                const float w = std::min (u * t.releaseCoef * ((s.gr - T) * t.programReleaseGain + 1.0f), 1.0f);
                s.gr = follow (s.gr, T, w);
                break;
            }
            default:
            {
                // The default release steps in proportion to the distance, with the distance
                // capped at 8.685889 dB and the rate capped at 1.
                const float d = std::min (8.685889f, s.gr - T) * std::min (u * t.releaseCoef, 1.0f);
                s.gr = stepToward (s.gr, -d, T);
                break;
            }
        }
    }
    s.gr = floorTiny (s.gr);
    float r = s.gr;

    // 10. Release memory
    if (t.memoryWeight > 0.0f)
    {
        if (r > s.memory)
            s.memory = follow (s.memory, r, t.memoryAttackCoef);
        else
            s.memory = floorTiny (follow (s.memory, r, std::min (u * t.memoryReleaseCoef, 1.0f)));
        // Memory puts a floor under the output: memory 10 with weight 0.5 keeps r at or above 5.
        r = std::max (r, s.memory * t.memoryWeight);
    }

    // 11. SLAM adaptive smoothing: large steps pass at once, small ones are smoothed
    if (ch.slamSmoothing > 0.0f)
    {
        const float d = r - s.slamGr;
        // a = min(0.4 |d|, 1). Steps of 2.5 dB or more give a fraction of 1 and pass at once; d =
        // 0.5 gives a = 0.2, so the fraction is slamCoef + 0.04 (1 − slamCoef).
        const float a = std::min (std::abs (d) * t.slamSensitivity, 1.0f);
        s.slamGr = floorTiny (stepToward (s.slamGr, ((1.0f - t.slamCoef) * a * a + t.slamCoef) * d, r));
        r = s.slamGr;
    }

    // 12. Program release
    if (ch.programRelease)
    {
        // progRaw follows g, the held curve value, not the smoothed envelope.
        s.progRaw = floorTiny (follow (s.progRaw, g, t.progRawCoef));
        s.progFast = floorTiny (follow (s.progFast, s.progRaw,
                                        s.progRaw > s.progFast ? t.progFastAttackCoef : t.progFastReleaseCoef));
        s.progSlow = floorTiny (follow (s.progSlow, s.progRaw,
                                        s.progRaw > s.progSlow ? t.progSlowAttackCoef
                                                               : t.progSlowReleaseStep / (4.0f * s.progActivity + 1.0f)));
        s.progActivity = floorTiny (follow (s.progActivity, std::min (s.progRaw * 0.1f, 1.0f), t.progActivityCoef));
        r += ((s.progSlow + s.progFast) / 2.0f - r) * t.progWeight;
    }

    // lastGr, the output after every stage, feeds stages 2 and 8 on the next sample.
    s.lastGr = r;
    return r;
}

namespace
{
inline bool envelopesIdle (const DetectorState& s) noexcept
{
    // Exact zero comparisons: any residue, however small, keeps the full step running.
    return s.allInTarget == 0.0f && s.gr == 0.0f && s.memory == 0.0f && s.slamGr == 0.0f
        && s.progRaw == 0.0f && s.progFast == 0.0f && s.progSlow == 0.0f && s.progActivity == 0.0f
        && s.lastGr == 0.0f;
}
} // namespace

void detectorStepStereoScalar (DetectorState& left, DetectorState& right, float levelL, float levelR,
                               const DetectorSlot& slot, const GainCurveBank& bank,
                               float timingPosition, float onsetGain, float& grL, float& grR) noexcept
{
    const PairTiming& p = slot.pair;
    // The shortcut needs a positive onset gain, both holds empty, no attack shape running (phase
    // −1 or −2), every envelope at exactly zero, and idleStereoStep returning true. Only then do
    // both outputs stay 0 without detectorStep.
    if (onsetGain > 0.0f && left.holdPeak == 0.0f && right.holdPeak == 0.0f
        && left.shapePhase < 0.0f && right.shapePhase < 0.0f
        && envelopesIdle (left) && envelopesIdle (right)
        && idleStereoStep (left, right, levelL, levelR, slot, onsetGain))
    {
        grL = 0.0f;
        grR = 0.0f;
        return;
    }

    // Otherwise the two channels step independently with their own timings, sharing the slot's
    // character and curve.
    grL = detectorStep (left, levelL, slot.character, p.t[0], bank, slot.ratioIndex, slot.allIn, timingPosition, slot.softKnee);
    grR = detectorStep (right, levelR, slot.character, p.t[1], bank, slot.ratioIndex, slot.allIn, timingPosition, slot.softKnee);
}

//==============================================================================
float computeTimingPosition (float logAttackNow, float logReleaseNow, bool autoRelease) noexcept
{
    // Attack 1 gives p = 2.9957 / 6.6846 ≈ 0.448. Release 300 gives q = (5.7038 − 3.9120) / 4.2485
    // ≈ 0.422, so the position is ≈ 0.435. Under autoRelease, 0.5 stands in for q.
    const float p = clampf ((logAttackNow - kLn005) / kLn800, 0.0f, 1.0f);
    if (autoRelease)
        return (0.5f + p) / 2.0f;
    const float q = clampf ((logReleaseNow - kLn50) / kLn70, 0.0f, 1.0f);
    return (p + q) / 2.0f;
}

float computeReleasePosition (float logReleaseNow, bool autoRelease) noexcept
{
    if (autoRelease)
        return 0.3f;
    // This equals (ln 300 − logReleaseNow) / ln 6: release 50 gives 1, and 300 or more gives 0.
    return clampf (std::log (300.0f / std::exp (logReleaseNow)) / kLn6, 0.0f, 1.0f);
}

float computeCurveOnsetGain (const GainCurveBank& bank, const DetectorSlot& slot) noexcept
{
    float o = bank.onsetLevel (slot.ratioIndex, slot.allIn, slot.softKnee);
    // A 0.05 dB margin is taken off. The ALL-IN boost raises the detected level, so the input
    // onset lies lower by the boost in dB.
    o -= 0.05f;
    if (slot.character.levelBoost > 0.0f)
        o -= fastLog2 (slot.character.boostFactor) * slot.character.levelBoost * kLog2ToDb;
    // A zero return fails the onsetGain > 0 test in detectorStepStereoScalar, which disables the
    // idle shortcut.
    if (o <= -139.0f)
        return 0.0f;
    if (o > 100.0f)
        return std::numeric_limits<float>::max();
    // This turns the dB onset into a linear amplitude: o = −20 gives about 0.1.
    return fastExp2 (o / kLog2ToDb);
}

void updateSlotTimings (DetectorSlot& slot, float attackMs, float releaseMs, bool autoRelease,
                        double osRate, float attackShape, float timingFactorL, float timingFactorR) noexcept
{
    const float tf[2] = { timingFactorL, timingFactorR };
    // The per-channel factors scale both times: factor 1.1 turns attack 10 into 11 for that
    // channel.
    for (int c = 0; c < 2; ++c)
        slot.timing[c] = makeDetectorTiming (slot.character, attackMs * tf[c], releaseMs * tf[c],
                                             autoRelease, osRate, attackShape);
    slot.pair = packPairTimings (slot.timing[0], slot.timing[1]);
}

void loadCrossfadeState (DetectorState& next, const DetectorState& active, float slotFade,
                         float makeupDelta) noexcept
{
    float K = active.lastGr;
    // While an earlier fade is still running, the start blends toward next's own last GR: slotFade
    // 0.5, active 6 and next 2 give K = 4.
    if (slotFade < 1.0f)
        K = (K - next.lastGr) * slotFade + next.lastGr;
    // The makeup change is applied with weight (2 − n) n: K = 0 gives 0, K = 1.5 gives 0.75, and K
    // ≥ 3 gives 1. Lightly compressing states therefore absorb less of the makeup jump.
    const float n = std::min (std::max (K, 0.0f) / 3.0f, 1.0f);
    const float Kp = K + (2.0f - n) * n * makeupDelta;
    const float v = std::max (Kp, 0.0f);

    // Copying first carries over the hold, shape and RMS fields; every envelope then starts at
    // max(Kp, 0).
    next = active;
    next.allInTarget = v;
    next.gr = v;
    next.slamGr = v;
    next.progRaw = v;
    next.progFast = v;
    next.progSlow = v;
    next.lastGr = v;
    // Memory shifts by the same change as the envelope, relative to active's last GR, and stays at
    // or above 0.
    next.memory = std::max (active.memory + (Kp - active.lastGr), 0.0f);
}

void startSlotCrossfade (DetectorSlot slots[2], DetectorState states[2][2], std::int32_t& activeSlot,
                         float& slotFade, float& makeupFrom, float& makeupTo, const float makeup[8],
                         std::int32_t ratioIndex, bool allIn, bool softKnee) noexcept
{
    const int G = activeSlot & 1;
    const int N = 1 - G;
    // heard is the makeup currently heard partway through a fade, so the new fade starts from it
    // without a jump.
    const float heard = (makeupTo - makeupFrom) * slotFade + makeupFrom;
    // The & 7 keeps the index inside the eight-entry makeup table.
    const float target = makeup[ratioIndex & 7];

    // Both channels of slot N are loaded from the active states before N's fields change. N's
    // timings are not touched here.
    for (int c = 0; c < 2; ++c)
        loadCrossfadeState (states[N][c], states[G][c], slotFade, target - heard);

    slots[N].ratioIndex = ratioIndex;
    slots[N].allIn = allIn;
    slots[N].softKnee = softKnee;
    slots[N].character = makeRatioCharacter (ratioIndex, allIn);

    makeupFrom = heard;
    makeupTo = target;
    activeSlot = N;
    slotFade = 0.0f;
}

float advanceSilentSteps (DetectorState states[2], const DetectorSlot& slot, const GainCurveBank& bank,
                          float timingPosition, float onsetGain, float imageLink, std::int64_t numSteps,
                          float& lastL, float& lastR) noexcept
{
    float maxGr = 0.0f;
    float gL = 0.0f, gR = 0.0f;
    // Each step feeds zero level. Image link pulls each channel toward the louder channel's
    // reduction by the imageLink fraction.
    for (std::int64_t i = 0; i < numSteps; ++i)
    {
        detectorStepStereo (states[0], states[1], 0.0f, 0.0f, slot, bank, timingPosition, onsetGain, gL, gR);
        if (imageLink > 0.0f)
        {
            const float m = std::max (gL, gR);
            gL = gL + (m - gL) * imageLink;
            gR = gR + (m - gR) * imageLink;
        }
        maxGr = std::max (maxGr, std::max (gL, gR));
    }
    // With zero steps, lastL and lastR keep their values. maxGr starts at 0, so it never reports
    // below zero.
    if (numSteps > 0)
    {
        lastL = gL;
        lastR = gR;
    }
    return maxGr;
}

