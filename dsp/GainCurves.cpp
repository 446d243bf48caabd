/*
 * Builds gain-reduction tables: makeCurveSpec maps a ratio index and the ALL-IN and soft-knee
 * switches to a CurveSpec, curveSlope gives the GR slope in dB per dB, and fillCurveTable
 * integrates that slope over the level grid. GainCurveBank's constructor fills every table, then
 * reads each back at -12 dB to derive make-up offsets.
 */
#include "GainCurves.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
struct CurveRow
{
    float threshold, kneeDb, ratioLow, ratioHigh, morphStart, morphEnd, overSlope, e, d;
};

// Per ratio index; the knee of index 1 is the caller's kneeParam.
constexpr CurveRow kRows[8] = {
    { -18.0f, 0.0f, 1.0f, 1.0f, 3.0f, 9.0f, 0.0f, 1.0f, 1.0f },
    { -18.0f, 0.0f, 2.0f, 3.0f, 2.0f, 8.0f, 0.0f, 2.0f, 3.0f },
    { -18.0f, 12.0f, 3.0f, 4.0f, 3.0f, 9.0f, 0.0f, 3.0f, 4.0f },
    { -18.0f, 6.0f, 4.0f, 8.0f, 3.0f, 14.0f, 0.0f, 4.0f, 8.0f },
    { -18.0f, 6.0f, 6.0f, 10.0f, 4.0f, 12.0f, 0.0f, 6.0f, 10.0f },
    { -18.0f, 4.0f, 10.0f, 15.0f, 4.0f, 10.0f, 0.0f, 10.0f, 15.0f },
    { -18.0f, 1.0f, 20.0f, 20.0f, 3.0f, 9.0f, 0.0f, 20.0f, 20.0f },
    { -19.5f, 0.0f, 1000.0f, 1000.0f, 0.0f, 0.0f, 0.02f, 1000.0f, 1000.0f },
};

// Half of kCurveStep, the midpoint offset of each integration step.
constexpr float kHalfStep = 0.039081585f;

inline float clamp01 (float x) noexcept { return std::min (std::max (x, 0.0f), 1.0f); }
} // namespace

CurveSpec makeCurveSpec (std::int32_t r, bool allIn, float kneeParam, bool softKnee) noexcept
{
    CurveSpec s;
    // An out-of-range r keeps the CurveSpec defaults; their ratioLow of 1 makes curveSlope return
    // 0.
    float e = 1.0f, d = 1.0f;
    if (r >= 0 && r <= 7)
    {
        const CurveRow& row = kRows[r];
        s.threshold = row.threshold;
        s.kneeDb = r == 1 ? kneeParam : row.kneeDb;
        s.ratioLow = row.ratioLow;
        s.ratioHigh = row.ratioHigh;
        s.morphStartDb = row.morphStart;
        s.morphEndDb = row.morphEnd;
        s.overSlope = row.overSlope;
        e = row.e;
        d = row.d;
    }

    if (allIn)
    {
        // Row 3 (e 4, d 8) gives f = 20 and g = max (min (8, 20), 12) = 12.
        const float f = std::max (d, 20.0f);
        const float g = std::max (std::min (2.0f * e, f), 12.0f);
        s.threshold = r == 0 ? -10.0f : s.threshold + 6.0f;
        s.kneeDb = 4.0f;
        s.ratioLow = g;
        s.ratioHigh = f;
        s.morphStartDb = 3.0f;
        s.morphEndDb = 12.0f;
        s.overOffsetDb = 12.0f;
        s.overSlope = 0.15f;
        if (r == 0)
        {
            s.ratioLow = 16.0f;
            s.kneeDb = 2.0f;
        }
        s.feedback = 0.6f;
        s.threshold += 12.0f * std::log10 (2.5f);
    }

    // Widens the knee of compressing curves to at least 8 dB and never narrows it.
    if (softKnee && s.ratioLow > 1.0f)
        s.kneeDb = std::max (s.kneeDb, 8.0f);

    return s;
}

float curveSlope (const CurveSpec& s, float a, float b) noexcept
{
    if (s.ratioLow <= 1.0f)
        return 0.0f;

    float k;
    // Linear knee weight: with threshold -18 and knee 12, k is 0 at -24, 0.5 at -18 and 1 at -12.
    if (s.kneeDb > 0.0f)
        k = clamp01 ((a - (s.threshold - s.kneeDb / 2.0f)) / s.kneeDb);
    else
        k = a >= s.threshold ? 1.0f : 0.0f;

    float h;
    // The ratio morphs with the GR b, not with the level.
    if (s.morphEndDb <= s.morphStartDb)
    {
        h = b >= s.morphStartDb ? 1.0f : 0.0f;
    }
    else
    {
        const float t = clamp01 ((b - s.morphStartDb) / (s.morphEndDb - s.morphStartDb));
        h = (3.0f - 2.0f * t) * t * t;
    }

    // A ratio R gives 1 - 1/R dB of GR per dB of level, so R = 4 gives 0.75.
    float m = (1.0f - 1.0f / ((s.ratioHigh - s.ratioLow) * h + s.ratioLow)) * k;
    if (s.overSlope > 0.0f && a > s.threshold + s.overOffsetDb)
        m += s.overSlope * k;
    // Feedback 0.6 with m 0.75 gives 0.75 / 0.55, about 1.36; the 0.05 floor on the denominator
    // caps the result at 20 times m.
    if (s.feedback > 0.0f)
        return m / std::max (1.0f - s.feedback * m, 0.05f);
    return m;
}

void fillCurveTable (float table[kCurveTableSize], const CurveSpec& curve) noexcept
{
    float g = 0.0f;
    for (int i = 0; i < kCurvePoints; ++i)
    {
        // Stored before the step, so entry i is the GR at -120 + i * kCurveStep dB, starting from
        // 0.
        table[i] = g;
        const float b = (float) i * kCurveStep - 120.0f;
        const float k1 = curveSlope (curve, b, g);
        // Midpoint step: the slope half a step on is applied over the whole step, and the GR is
        // kept non-negative.
        const float k2 = curveSlope (curve, b + kHalfStep, g + k1 * kHalfStep);
        g = std::max (g + k2 * kCurveStep, 0.0f);
    }
    table[kCurveSlopeEntry] = curveSlope (curve, 40.0f, table[kCurvePoints - 1]);

    int i0 = -1;
    for (int i = 0; i < kCurvePoints; ++i)
    {
        if (table[i] != 0.0f)
        {
            i0 = i;
            break;
        }
    }
    // No GR anywhere on the grid: the onset is +40 if the curve still slopes there, else +inf.
    if (i0 < 0)
        table[kCurveOnsetEntry] = table[kCurveSlopeEntry] != 0.0f ? 40.0f : std::numeric_limits<float>::infinity();
    else if (i0 == 0)
        table[kCurveOnsetEntry] = -std::numeric_limits<float>::infinity();
    else
        table[kCurveOnsetEntry] = (float) (i0 - 1) * kCurveStep - 120.0f;
}

GainCurveBank::GainCurveBank() noexcept
{
    for (int soft = 0; soft < 2; ++soft)
        for (int all = 0; all < 2; ++all)
            for (int r = 0; r < 8; ++r)
                fillCurveTable (tables[soft * 16 + all * 8 + r], makeCurveSpec (r, all != 0, 20.0f, soft != 0));

    CurveSpec morph;
    morph.threshold = -18.0f;
    morph.kneeDb = 15.0f;
    morph.ratioLow = 2.0f;
    morph.ratioHigh = 3.0f;
    morph.morphStartDb = 2.0f;
    morph.morphEndDb = 8.0f;
    fillCurveTable (morphA, morph);
    morph.kneeDb = 30.0f;
    fillCurveTable (morphB, morph);

    // The reference is ratio index 4 without ALL-IN or soft knee, read at -12 dB; index 1 uses the
    // mid-blend of the morph pair, and index 7 drops a further 1.5 dB.
    const float c = lookupCurve (tables[4], -12.0f);
    const float mA = lookupCurve (morphA, -12.0f);
    const float mB = lookupCurve (morphB, -12.0f);
    makeup[0] = 0.0f;
    makeup[1] = (mB - mA) * 0.5f + mA - c;
    for (int r = 2; r <= 6; ++r)
        makeup[r] = lookupCurve (tables[r], -12.0f) - c;
    makeup[7] = lookupCurve (tables[7], -12.0f) - c - 1.5f;
}

float GainCurveBank::onsetLevel (std::int32_t r, bool allIn, bool softKnee) const noexcept
{
    // For the morph pair, the lower onset, which is at or below the onset of either end of the
    // blend.
    if (r == 1 && ! allIn)
        return std::min (morphA[kCurveOnsetEntry], morphB[kCurveOnsetEntry]);
    return table (r, allIn, softKnee)[kCurveOnsetEntry];
}
