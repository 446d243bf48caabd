#pragma once
// Static transfer curves: each curve is described by a CurveSpec, integrated once into
// a table of gain reduction (dB, positive = turned down) over input level, and looked up
// per sample with linear interpolation.

#include <cstdint>

struct CurveSpec
{
    float threshold = -18.0f;   // dB, middle of the knee
    float kneeDb = 0.0f;        // 0 = hard knee
    float ratioLow = 1.0f;
    float ratioHigh = 1.0f;
    float morphStartDb = 3.0f;  // GR where the ratio starts moving to ratioHigh
    float morphEndDb = 9.0f;    // GR where it arrives
    float overOffsetDb = 0.0f;
    float overSlope = 0.0f;
    float feedback = 0.0f;
};

// Table layout: entries 0..2047 are the GR at -120 + i * kCurveStep dB (entry 2047 is
// +40 dB), entry 2048 the slope at +40 dB, entry 2049 the onset level (the highest grid
// level whose GR is still 0; +inf for no compression, -inf when compressing everywhere).
constexpr int kCurvePoints = 2048;
constexpr int kCurveTableSize = 2050;
constexpr int kCurveSlopeEntry = 2048;
constexpr int kCurveOnsetEntry = 2049;
constexpr float kCurveStep = 0.07816317f;

CurveSpec makeCurveSpec (std::int32_t ratioIndex, bool allIn, float kneeParam, bool softKnee) noexcept;
float curveSlope (const CurveSpec& curve, float levelDb, float grDb) noexcept;
void fillCurveTable (float table[kCurveTableSize], const CurveSpec& curve) noexcept;
// Inline: the detector looks a curve up on every step.
[[gnu::always_inline]] inline float lookupCurve (const float table[kCurveTableSize], float x) noexcept
{
    const float a = (x + 120.0f) * 12.79375f;   // 1 / kCurveStep
    if (a <= 0.0f)
        return table[0];
    if (a >= 2047.0f)
        return (x - 40.0f) * table[kCurveSlopeEntry] + table[kCurvePoints - 1];
    // A NaN level fails both comparisons above; never index the table with it.
    if (! (a == a))
        return table[0];
    const int i = (int) a;
    return table[i] + (a - (float) i) * (table[i + 1] - table[i]);
}

// All tables of the engine, built once by the constructor and read-only afterwards.
// About 272 KB; the engine holds it by value.
struct GainCurveBank
{
    GainCurveBank() noexcept;

    // 32 tables, indexed softKnee * 16 + allIn * 8 + ratioIndex.
    float tables[32][kCurveTableSize];
    // The "2:1" morph pair used for ratio index 1 without ALL-IN (knee 15 and 30 dB).
    float morphA[kCurveTableSize];
    float morphB[kCurveTableSize];
    // Level-matching offset of each ratio index, dB (used as make-up).
    float makeup[8];

    static int tableIndex (std::int32_t ratioIndex, bool allIn, bool softKnee) noexcept
    {
        return (softKnee ? 16 : 0) + (allIn ? 8 : 0) + (ratioIndex & 7);
    }

    const float* table (std::int32_t ratioIndex, bool allIn, bool softKnee) const noexcept
    {
        return tables[tableIndex (ratioIndex, allIn, softKnee)];
    }

    // GR in dB for a level; timingPosition (0..1) blends the "2:1" morph pair.
    float gainReduction (std::int32_t r, bool allIn, float timingPosition,
                         float levelDb, bool softKnee) const noexcept
    {
        if (r == 1 && ! allIn)
        {
            const float gA = lookupCurve (morphA, levelDb);
            const float gB = lookupCurve (morphB, levelDb);
            return gA + (gB - gA) * timingPosition;
        }
        return lookupCurve (table (r, allIn, softKnee), levelDb);
    }

    // Onset entry of the curve in use (for ratio 1 without ALL-IN the lower of the
    // two morph tables' entries).
    float onsetLevel (std::int32_t ratioIndex, bool allIn, bool softKnee) const noexcept;
};
