#pragma once
// The small steps the two forms of the detector share: Detector.cpp (the plain steps) and
// DetectorWide.cpp (the side-by-side and eight-wide runs). Private to those two files.

#include <cmath>

#include "Detector.h"

namespace detector
{
// y + delta, but never stuck: when a non-zero step is lost to rounding the value moves
// one ulp towards the target instead. Steps that do change y are untouched.
inline float stepToward (float y, float delta, float target) noexcept
{
    const float next = y + delta;
    if (next == y && delta != 0.0f && y != target)
        return std::nextafter (y, target);
    return next;
}

// y follows x with coefficient c: y + (x - y) c.
inline float follow (float y, float x, float c) noexcept
{
    return stepToward (y, (x - y) * c, x);
}

inline float floorTiny (float y) noexcept { return y < 1e-7f ? 0.0f : y; }

// The idle shortcut of a stereo step, for states whose envelopes are all at rest (every
// envelope and held peak exactly 0, attack-shape phases below 0) and an onset gain above
// 0: when both levels (after the RMS detection, where the character has it) lie below the
// onset, the full step would only move the RMS powers, re-arm the hold and the attack
// shape and return 0 on both channels. Then it does just that and returns true; otherwise
// it changes nothing and returns false.
inline bool idleStereoStep (DetectorState& left, DetectorState& right, float levelL, float levelR,
                            const DetectorSlot& slot, float onsetGain) noexcept
{
    const PairTiming& p = slot.pair;
    float vL = levelL, vR = levelR;
    float powL = left.rmsPower, powR = right.rmsPower;
    if (slot.character.rms)
    {
        powL = floorTiny (follow (powL, vL * vL, p.t[0].rmsCoef));
        powR = floorTiny (follow (powR, vR * vR, p.t[1].rmsCoef));
        vL = std::sqrt (2.0f * powL);
        vR = std::sqrt (2.0f * powR);
    }
    if (! (vL < onsetGain && vR < onsetGain))
        return false;
    left.rmsPower = powL;
    right.rmsPower = powR;
    DetectorState* const st[2] = { &left, &right };
    for (int c = 0; c < 2; ++c)
    {
        if (p.t[c].holdSamples > 0)
            st[c]->holdCount = p.t[c].holdSamples;
        if (st[c]->shapePhase == -2.0f)
            st[c]->shapePhase = -1.0f;
    }
    return true;
}
} // namespace detector
