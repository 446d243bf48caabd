#pragma once
// Named constants and small helpers shared by the engine's source files (private to
// dsp/CompressorEngine*.cpp and dsp/Engine*.cpp; nothing outside the engine includes this).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Kernels.h"

// g++ takes the attribute after a lambda's noexcept; clang does not (and inlines them anyway).
#if defined(__GNUC__) && ! defined(__clang__)
 #define BRAX_INLINE __attribute__ ((always_inline))
#else
 #define BRAX_INLINE
#endif

namespace engine
{
//==============================================================================
// Rates, times and limits.

constexpr double kTwoPi = 6.28318530717958;

// Input and sidechain samples whose magnitude is not at most this (NaN included) become 0.
constexpr float kInputLimit = 1000000.0f;

// Hard output ceiling while the soft clip is on.
constexpr float kOutputCeiling = 0.96605f;

// Soft clip at the final output level: linear up to the knee, then a tanh over the span.
constexpr float kSoftClipKnee = 0.65313f;
constexpr float kSoftClipSpan = 0.26944f;

// The rectifier reads the negative half of the detector signal this strong.
constexpr float kNegativeHalfWeight = 0.94f;

// Longest lookahead (ms); the lookahead rings are sized for it at 8x.
constexpr float kMaxLookaheadMs = 5.0f;
constexpr double kMaxLookaheadSeconds = 0.005;

// Deferred reconfiguration: fade-out and fade-in time, and the silence held after the
// change on top of the new latency.
constexpr double kReconfigFadeSeconds = 0.005;
constexpr int kReconfigExtraHold = 96;

// Bypass crossfade and detector slot crossfade times.
constexpr double kBypassFadeSeconds = 0.02;
constexpr double kSlotFadeSeconds = 0.03;

// One-pole time constants (ms): T = 6.5217... reaches 99 % in 30 ms, 10.8696 in 50 ms and
// 4.3478 in 20 ms; the timing glide runs once per kTimingGroup samples; 1.0610 ms is a
// 150 Hz low-pass.
constexpr float kSmooth30MsT = 6.521739482879639f;
constexpr float kSmooth50MsT = 10.8695650100708f;
constexpr float kSmooth20MsT = 4.34782600402832f;
constexpr float kTimingGlideT = 1.875f;
constexpr float kLowFrequency150HzT = 1.0610328912734985f;
constexpr float kColourEnvelopeT = 20.0f;
constexpr float kColourMeterT = 50.0f;
constexpr float kAutoGainT = 300.0f;

// Oversampled samples per timing group (timing glide, onsets and the smoothing decision).
constexpr int kTimingGroup = 16;

// The wet shelves glide one step per this many base-rate samples.
constexpr int kShelfGlideEvery = 32;

//==============================================================================
// Filters.

// Wet shelves (base rate) and the H3 emphasis pair (oversampled rate).
constexpr double kWetLowShelfHz = 120.0;
constexpr double kWetHighShelfHz = 8000.0;
constexpr double kH3ShelfHz = 150.0;
constexpr double kH3ShelfDb = 4.0;

// Sidechain: the high-pass is on from 1 Hz, the EQ from 0.01 dB; the band boost is a
// peak at 6 kHz (Q 0.9, +6 dB); peaks stay below 0.45 of the oversampled rate.
constexpr float kScHpfMinHz = 1.0f;
constexpr float kScEqMinDb = 0.01f;
constexpr double kScBandHz = 6000.0;
constexpr double kScBandQ = 0.9;
constexpr double kScBandDb = 6.0;
constexpr double kMaxPeakShare = 0.45;

// The DC blockers: 1 Hz on the gain change, 10 Hz on the colour residue.
constexpr double kGainDcHz = 1.0;
constexpr double kColourDcHz = 10.0;

//==============================================================================
// Colour.

// Saturator drive and bias by colour mode (0 "Clean", 1 "H2", 2 "H3").
inline float colourDrive (int colour) noexcept { return colour == 1 ? 0.1f : (colour == 2 ? 0.3f : 0.03f); }
inline float colourBias (int colour) noexcept { return colour == 1 ? 0.2f : (colour == 2 ? 0.06f : 0.01f); }

// The colour drive per dB of the previous gain reduction (ALL-IN drives twice as hard),
// the share of the low-frequency envelope and the overall drive scale.
constexpr float kGrDrive = 0.02f;
constexpr float kGrDriveAllIn = 0.04f;
constexpr float kLowFrequencyShare = 0.15f;
constexpr float kColourDriveScale = 8.0f;

// H3 limiter: the emphasised colour is limited softly above this level.
constexpr float kH3Limit = 3.0f;

// Colour meter: chains whose signal energy is at or below this stay out of it.
constexpr float kMeterSignalFloor = 1e-10f;

//==============================================================================
// Small helpers.

inline float dbToGain (float db) noexcept { return std::exp2 (kDbToLog2 * db); }

inline float clampf (float v, float lo, float hi) noexcept { return std::min (std::max (v, lo), hi); }

// 1, 2, 4 and 8 are taken as they are; anything else means 2.
inline int normaliseFactor (int f) noexcept { return (f == 1 || f == 2 || f == 4 || f == 8) ? f : 2; }

// Lookahead in ms, clamped to 0..5; NaN means none.
inline float normaliseLookahead (float ms) noexcept { return ms >= 0.0f ? std::min (ms, kMaxLookaheadMs) : 0.0f; }

inline std::int32_t clampRatio (std::int32_t r) noexcept { return r < 0 ? 0 : (r > 7 ? 7 : r); }

inline float flushBelow (float v, float limit) noexcept { return std::abs (v) < limit ? 0.0f : v; }

// Cubic soft clip with first-order anti-aliasing on its non-linear part, for a threshold T
// (its constants worked out once per block).
struct Guard
{
    float T, twelveTT, threeTT, limit;

    explicit Guard (float threshold) noexcept
        : T (threshold), twelveTT (12.0f * threshold * threshold),
          threeTT (3.0f * threshold * threshold), limit (2.0f * threshold / 3.0f) {}

    // prev holds the previous (unguarded) input and receives v.
    float operator() (float v, float& prev) const noexcept
    {
        const float p = prev;
        prev = v;
        const float av = std::abs (v);
        if (av <= T && std::abs (p) <= T)
            return v - (v + p) * (v * v + p * p) / twelveTT;
        if (av >= T)
            return std::copysign (limit, v);
        return v - v * v * v / threeTT;
    }
};

// The saturator's residue; the plain (not anti-aliased) form is worked out here so the
// per-sample loop needs no call for it.
inline float saturatorResidue (AdaaSaturator& s, float x) noexcept
{
    if (s.enabled)
        return s.residue (x);
    const float t = padeTanh (s.a * x + s.b);
    s.xPrev = x;
    s.tPrev = t;
    return s.norm * (t - s.t0) - x;
}

inline void clearRing (std::vector<float>& ring, int& index) noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    index = 0;
}

// Delay of exactly `length` samples in a ring of at least length + 1 entries.
inline float ringDelay (float* ring, int& index, int length, float x) noexcept
{
    ring[index] = x;
    index = index >= length ? 0 : index + 1;
    return ring[index];
}

// ringDelay over a run of n samples in place, with block copies: the same outputs and the
// same ring contents and index as n calls of ringDelay. Works in pieces so the samples
// leaving the ring fit a small stack buffer.
inline void ringDelayRun (float* ring, int& index, int length, float* x, int n) noexcept
{
    constexpr int kPiece = 256;
    const int size = length + 1;
    // Copies count floats between the ring, starting at slot `at`, and a linear buffer.
    const auto fromRing = [ring, size] (int at, float* dst, int count) noexcept
    {
        const int first = std::min (count, size - at);
        std::memcpy (dst, ring + at, sizeof (float) * (size_t) first);
        std::memcpy (dst + first, ring, sizeof (float) * (size_t) (count - first));
    };
    const auto toRing = [ring, size] (int at, const float* src, int count) noexcept
    {
        const int first = std::min (count, size - at);
        std::memcpy (ring + at, src, sizeof (float) * (size_t) first);
        std::memcpy (ring, src + first, sizeof (float) * (size_t) (count - first));
    };

    float leaving[kPiece];
    for (int pos = 0; pos < n; pos += kPiece)
    {
        float* const p = x + pos;
        const int m = std::min (kPiece, n - pos);
        // Sample i of the piece comes out as ring slot index + 1 + i while i < length (the
        // oldest held samples, none overwritten yet), else as the input length samples back.
        const int fromOld = std::min (m, length);
        fromRing ((index + 1) % size, leaving, fromOld);
        // Input i lands in slot index + i; only the last `size` of them stay.
        const int kept = std::min (m, size);
        toRing ((index + m - kept) % size, p + m - kept, kept);
        if (m > length)
            std::memmove (p + length, p, sizeof (float) * (size_t) (m - length));
        std::memcpy (p, leaving, sizeof (float) * (size_t) fromOld);
        index = (index + m) % size;
    }
}

// True when every sample is exactly 0 (either sign); a NaN is not 0. Sixteen samples at a
// time without a branch, then one test per sixteen: a block of music stops after the first
// sixteen, a silent one costs about as much as reading it once.
inline bool allExactZero (const float* x, int n) noexcept
{
    constexpr int kGroup = 16;
    const auto bitsAt = [x] (int i) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, x + i, sizeof (bits));
        return bits & 0x7fffffffu;
    };
    int i = 0;
    for (; i + kGroup <= n; i += kGroup)
    {
        std::uint32_t acc = 0;
        for (int j = 0; j < kGroup; ++j)
            acc |= bitsAt (i + j);
        if (acc != 0)
            return false;
    }
    std::uint32_t acc = 0;
    for (; i < n; ++i)
        acc |= bitsAt (i);
    return acc == 0;
}
} // namespace engine
