#pragma once
// Detector and gain computer: level in dB, static curve, hold, attack and release with
// the character of the selected ratio, and the program-dependent stages. Also the
// building blocks the engine uses for timing updates, the two-slot crossfade and the
// silent advance.
//
// Envelopes converge: when a smoothing step is lost to float rounding the envelope
// moves one ulp towards its target instead of stalling; every step that does change
// the value is computed exactly as written.

#include <cstdint>

#include "GainCurves.h"

struct RatioCharacter
{
    bool rms = false;            // detect the 5 ms RMS level instead of the sample
    bool programAttack = false;  // shorten very fast attack times further
    bool instantFloor = false;   // GR never lags more than 1 dB below the target
    bool allInSmoothing = false; // ALL-IN pre-smoothing of the target
    bool programRelease = false; // blend in the two-envelope program release
    std::int32_t releaseMode = 0;// 0 exponential with cap, 1 constant dB/sample, 2 faster for larger gaps
    float releaseMemory = 0.4f;
    float slamSmoothing = 0.0f;
    float releaseScale = 1.0f;
    float levelBoost = 0.0f;
    float boostFactor = 1.0f;
    bool allInRelease = false;
    float holdMs = 0.0f;
};

RatioCharacter makeRatioCharacter (std::int32_t ratioIndex, bool allIn) noexcept;

struct DetectorTiming
{
    float attackCoef = 0.0f;
    float rmsCoef = 0.0f;
    float releaseCoef = 0.0f;
    float memoryReleaseCoef = 0.0f;
    float memoryAttackCoef = 0.0f;
    float memoryWeight = 0.0f;
    float releaseDbPerSample = 0.0f;
    float programReleaseGain = 0.35f;
    float slamCoef = 0.0f;
    float slamSensitivity = 0.4f;
    float progRawCoef = 1.0f;
    float progFastAttackCoef = 1.0f;
    float progSlowAttackCoef = 1.0f;
    float progFastReleaseCoef = 1.0f;
    float progSlowReleaseStep = 0.0f;
    float progActivityCoef = 0.0f;
    float progWeight = 0.0f;
    std::int32_t holdSamples = 0;
    float attackShape = 0.0f;
    float msPerSample = 0.0f;
};

// attackMs / releaseMs: the (unit-scaled) times; osRate: the oversampled rate in Hz.
DetectorTiming makeDetectorTiming (const RatioCharacter& ch, float attackMs, float releaseMs,
                                   bool autoRelease, double osRate, float attackShape) noexcept;

struct DetectorState
{
    float rmsPower = 0.0f;
    float allInTarget = 0.0f;
    float gr = 0.0f;
    float memory = 0.0f;
    float slamGr = 0.0f;
    float progRaw = 0.0f;
    float progFast = 0.0f;
    float progSlow = 0.0f;
    float progActivity = 0.0f;
    float lastGr = 0.0f;
    float shapePhase = -1.0f;    // ms into an attack phase; -1 armed, -2 finished
    float holdPeak = 0.0f;
    std::int32_t holdCount = 0;

    void clear() noexcept { *this = DetectorState(); }
};

// Two channels' timings packed for the stereo step, plus summary flags.
struct PairTiming
{
    DetectorTiming t[2];
    bool anyMemory = false;   // some memoryWeight above 0
    bool anyShape = false;    // some attackShape not 0
    bool anyHold = false;     // some holdSamples above 0

    // The float fields the two-lane step reads, as { left, right, left, right } rows.
    enum Lane { attack, rms, release, memoryRelease, memoryAttack, memoryWeight, releaseDb,
                programGain, slam, slamSensitivity, laneCount };
    alignas (16) float lanes[laneCount][4] {};
};

PairTiming packPairTimings (const DetectorTiming& left, const DetectorTiming& right) noexcept;

struct DetectorSlot
{
    std::int32_t ratioIndex = 4;
    bool allIn = false;
    bool softKnee = false;
    RatioCharacter character;  // neutral (the character of ratio index 0)
    DetectorTiming timing[2];
    PairTiming pair;          // timing[0] and timing[1] packed (kept in step by updateSlotTimings)
};

// One gain-computer step for one channel; returns GR in dB.
float detectorStep (DetectorState& s, float level, const RatioCharacter& ch, const DetectorTiming& t,
                    const GainCurveBank& bank, std::int32_t ratioIndex, bool allIn,
                    float timingPosition, bool softKnee) noexcept;

// Both channels of one slot, with the idle shortcut (same results as two full steps).
// onsetGain: curveOnsetGain of the slot. Computes both channels side by side (SSE2)
// for most characters; the hold and attack-shape stages and the program release run
// as two scalar steps.
void detectorStepStereo (DetectorState& left, DetectorState& right, float levelL, float levelR,
                         const DetectorSlot& slot, const GainCurveBank& bank,
                         float timingPosition, float onsetGain, float& grL, float& grR) noexcept;

// The plain form of detectorStepStereo: idle shortcut, then two detectorStep calls.
// The reference the side-by-side form is checked against.
void detectorStepStereoScalar (DetectorState& left, DetectorState& right, float levelL, float levelR,
                               const DetectorSlot& slot, const GainCurveBank& bank,
                               float timingPosition, float onsetGain, float& grL, float& grR) noexcept;

// n stereo steps of one slot over level arrays; grL / grR receive the n results. The
// same as n detectorStepStereo calls, with the per-call set-up paid once.
// wideForm: on a processor with AVX2, work the levels and the static curve out eight
// samples at a time and run the common character in a shorter step (the same results;
// the engine's reference form leaves it off).
void detectorRunStereo (DetectorState& left, DetectorState& right, const float* levelL, const float* levelR,
                        int n, const DetectorSlot& slot, const GainCurveBank& bank,
                        float timingPosition, float onsetGain, float* grL, float* grR,
                        bool wideForm = false) noexcept;

//==============================================================================
// Building blocks of the engine's timing, crossfade and silence handling.

// 0..1: attack half from 0.05..40 ms, release half from 50..3500 ms (0.5 in auto release).
float computeTimingPosition (float logAttackNow, float logReleaseNow, bool autoRelease) noexcept;
// 0.3 in auto release, else 1 at 50 ms and below falling to 0 at 300 ms and above.
float computeReleasePosition (float logReleaseNow, bool autoRelease) noexcept;
// Linear level below which the slot's curve gives no reduction (0: never idle,
// the largest float: always idle).
float computeCurveOnsetGain (const GainCurveBank& bank, const DetectorSlot& slot) noexcept;

// Recomputes both channels' timings of a slot (times scaled by the unit's timing
// factors) and its packed pair.
void updateSlotTimings (DetectorSlot& slot, float attackMs, float releaseMs, bool autoRelease,
                        double osRate, float attackShape,
                        float timingFactorL, float timingFactorR) noexcept;

// Loads one channel of the incoming slot N from the active slot G for a crossfade.
// next: N's state (its lastGr is read first when a crossfade is still running);
// slotFade: the running fade (1 = none); makeupDelta: new ratio's make-up minus the
// make-up currently heard.
void loadCrossfadeState (DetectorState& next, const DetectorState& active, float slotFade,
                         float makeupDelta) noexcept;

// Starts a slot crossfade for a new ratio / ALL-IN / knee setting: loads the other
// slot (both channels), sets its ratio, flags and character, updates the make-up pair
// and flips activeSlot; slotFade becomes 0. Timings are left to the caller.
void startSlotCrossfade (DetectorSlot slots[2], DetectorState states[2][2], std::int32_t& activeSlot,
                         float& slotFade, float& makeupFrom, float& makeupTo, const float makeup[8],
                         std::int32_t ratioIndex, bool allIn, bool softKnee) noexcept;

// numSteps silent stereo steps of the slot (level 0 on both channels), image link
// applied to each pair of results. Returns the largest linked GR; lastL / lastR
// receive the last pair.
float advanceSilentSteps (DetectorState states[2], const DetectorSlot& slot, const GainCurveBank& bank,
                          float timingPosition, float onsetGain, float imageLink, std::int64_t numSteps,
                          float& lastL, float& lastR) noexcept;
