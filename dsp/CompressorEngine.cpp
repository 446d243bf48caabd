/*
 * Runs a mono or stereo compressor with an oversampled core. process cuts host blocks into
 * sub-blocks, and processSubBlock sanitises and gains the input, optionally encodes mid/side,
 * upsamples and runs runCore (input conditioning, detector, gain, colour saturation, soft clip).
 * It then downsamples, aligns the dry path and mixes wet, dry, bypass and a reconfiguration fade.
 * setParams only stores targets: values in sm glide toward them, ratio or knee changes crossfade
 * between two detector slots, and changes of oversampling, lookahead, mid/side, listen or delta
 * wait until the fade reaches silence, when applyDeferred performs them. prepare must run before
 * process, and silent blocks are skipped once snapshots show the state no longer changes.
 */
#include "CompressorEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
 // 1 selects the SSE2 paths below. Each repeats the scalar operations in the same order, so
 // results do not depend on the choice.
 #define BRAX_ENGINE_PACKED 1
#else
 #define BRAX_ENGINE_PACKED 0
#endif

// g++ takes the attribute after a lambda's noexcept; clang does not (and inlines them anyway).
#if defined(__GNUC__) && ! defined(__clang__)
 #define BRAX_INLINE __attribute__ ((always_inline))
#else
 #define BRAX_INLINE
#endif

namespace
{
constexpr double kTwoPi = 6.28318530717958;

inline float dbToGain (float db) noexcept { return std::exp2 (kDbToLog2 * db); }

// NaN passes through unchanged: both comparisons fail and the value itself is returned.
inline float clampf (float v, float lo, float hi) noexcept { return std::min (std::max (v, lo), hi); }

// 1, 2, 4 and 8 are taken as they are; anything else means 2.
inline int normaliseFactor (int f) noexcept { return (f == 1 || f == 2 || f == 4 || f == 8) ? f : 2; }

// Lookahead in ms, clamped to 0..5; NaN means none.
inline float normaliseLookahead (float ms) noexcept { return ms >= 0.0f ? std::min (ms, 5.0f) : 0.0f; }

inline std::int32_t clampRatio (std::int32_t r) noexcept { return r < 0 ? 0 : (r > 7 ? 7 : r); }

// Samples per stage-by-stage stretch of the oversampled core.
constexpr int kStageChunk = 256;

// Zeroes tiny values so that decaying recursions reach exact 0, which the silence and settle
// checks below rely on.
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
        // Both samples inside ±T use the anti-aliased form: the difference quotient of the cubic's
        // antiderivative x²/2 − x⁴/(12T²), with (v⁴ − p⁴)/(v − p) written as (v + p)(v² + p²) so
        // that v == p needs no special case. T = 1 and v = p = 0.5 give 0.5 − 0.5/12 ≈ 0.4583, the
        // plain cubic's value.
        const float p = prev;
        prev = v;
        const float av = std::abs (v);
        if (av <= T && std::abs (p) <= T)
            return v - (v + p) * (v * v + p * p) / twelveTT;
        // At or past T the output holds ±2T/3, the cubic's own value at ±T, so the curve stays
        // continuous. When only the previous sample was outside, the plain cubic is used.
        if (av >= T)
            return std::copysign (limit, v);
        return v - v * v * v / threeTT;
    }
};

// The saturator's residue; the plain (not anti-aliased) form is worked out here so the
// per-sample loop needs no call for it.
inline float saturatorResidue (AdaaSaturator& s, float x) noexcept
{
    // With anti-aliasing off, the plain value is computed inline, and xPrev and tPrev are still
    // updated. A later switch to the anti-aliased form therefore starts from current history.
    if (s.enabled)
        return s.residue (x);
    const float t = padeTanh (s.a * x + s.b);
    s.xPrev = x;
    s.tPrev = t;
    return s.norm * (t - s.t0) - x;
}

// Third-order Bessel high-pass at 62 Hz (-3 dB), as a first- and a second-order section.
void designLowCut (Biquad& first, Biquad& second, double osRate) noexcept
{
    // Both sections are analogue high-pass prototypes mapped by the bilinear transform with K =
    // 2·osRate and a prewarped corner W. The first is s/(s + w1). The second is s²/(s² + αW·s +
    // βW²), with α and β taken from the ratios in the code. Each set is divided by its a0, so o +
    // r + q in the second section is its a0.
    const double K = 2.0 * osRate;
    const double W = K * std::tan (194.77874452256717 / osRate);
    const double w1 = W / 1.3226;
    first.b0 = K / (w1 + K);
    first.b1 = -first.b0;
    first.b2 = 0.0;
    first.a1 = (w1 - K) / (w1 + K);
    first.a2 = 0.0;

    const double o = K * K;
    const double r = W * (2.0948 / 2.0954474) * K;
    const double q = W * W / 2.0954474;
    const double t = o + r + q;
    second.b0 = o / t;
    second.b1 = -2.0 * o / t;
    second.b2 = o / t;
    second.a1 = (2.0 * q - 2.0 * o) / t;
    second.a2 = (o - r + q) / t;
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
    // Indices 0..length are in use, so the slot after the write was last written length steps
    // earlier. With length 2: x0 lands at 0 and 0 comes back; x1 lands at 1 and 0 comes back; x2
    // lands at 2, the index wraps to 0, and x0 returns two samples late.
    index = index >= length ? 0 : index + 1;
    return ring[index];
}

// True when every sample is exactly 0 (either sign); a NaN is not 0. Branch-free so
// the scan costs about as much as reading the block once.
inline bool allExactZero (const float* x, int n) noexcept
{
    std::uint32_t acc = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, x + i, sizeof (bits));
        // The sign bit is masked, so −0 counts as zero, while any NaN or non-zero value leaves
        // bits in acc.
        acc |= bits & 0x7fffffffu;
    }
    return acc == 0;
}

template <typename T>
bool sameFloats (const T& a, const T& b) noexcept
{
    // Only the size is checked, so T must consist of floats alone. Comparing with == means a NaN
    // field never matches, so a record holding NaN never counts as unchanged; −0 and +0 do match.
    static_assert (sizeof (T) % sizeof (float) == 0, "float-only record expected");
    constexpr size_t n = sizeof (T) / sizeof (float);
    float fa[n], fb[n];
    std::memcpy (fa, &a, sizeof (T));
    std::memcpy (fb, &b, sizeof (T));
    for (size_t i = 0; i < n; ++i)
        if (! (fa[i] == fb[i]))
            return false;
    return true;
}

#if BRAX_ENGINE_PACKED
//==============================================================================
// Four samples of one channel at a time in an SSE register. Every operation is the scalar
// one lane by lane, in the same order, so the results are bit-identical to the scalar
// code: std::min (a, b) is _mm_min_ps (b, a) and std::max (a, b) is _mm_max_ps (b, a),
// NaNs included; branches become selects of both sides.
namespace packed
{
inline __m128 absMask() noexcept { return _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)); }
inline __m128 signMask() noexcept { return _mm_castsi128_ps (_mm_set1_epi32 ((int) 0x80000000u)); }
inline __m128 abs (__m128 v) noexcept { return _mm_and_ps (v, absMask()); }
inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}
inline __m128 minOf (__m128 a, __m128 b) noexcept { return _mm_min_ps (b, a); }   // std::min (a, b)
inline __m128 maxOf (__m128 a, __m128 b) noexcept { return _mm_max_ps (b, a); }   // std::max (a, b)

inline __m128 flushBelow (__m128 v, __m128 limit) noexcept
{
    return _mm_andnot_ps (_mm_cmplt_ps (abs (v), limit), v);
}

// padeTanh and fastExp2 of Kernels.h, four lanes at once (same constants, same order; the
// engine's output hash test fails if the two ever part).
inline __m128 padeTanh (__m128 x) noexcept
{
    x = minOf (maxOf (x, _mm_set1_ps (-4.97f)), _mm_set1_ps (4.97f));
    const __m128 y = _mm_mul_ps (x, x);
    const __m128 num = _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (y, _mm_set1_ps (378.0f)), y),
                                                           _mm_set1_ps (17325.0f)), y), _mm_set1_ps (135135.0f));
    const __m128 den = _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (28.0f), y),
                                                                                  _mm_set1_ps (3150.0f)), y),
                                                           _mm_set1_ps (62370.0f)), y), _mm_set1_ps (135135.0f));
    return _mm_div_ps (_mm_mul_ps (x, num), den);
}

inline __m128 fastExp2 (__m128 x) noexcept
{
    x = minOf (maxOf (x, _mm_set1_ps (-126.0f)), _mm_set1_ps (126.0f));
    const __m128 half = _mm_set1_ps (0.5f);
    // n is x rounded to nearest with halves away from zero: x + 0.5 truncated for x ≥ 0, and minus
    // (0.5 − x) truncated for x < 0. f = x − n lies in [−0.5, 0.5], the polynomial gives 2^f, and
    // n + 127 shifted into the exponent field gives 2^n. The clamp keeps n + 127 between 1 and
    // 253. x = −1.3 gives n = −1, f = −0.3, 2^f ≈ 0.812 and a result of ≈ 0.406.
    const __m128i up = _mm_cvttps_epi32 (_mm_add_ps (x, half));
    const __m128i down = _mm_sub_epi32 (_mm_setzero_si128(), _mm_cvttps_epi32 (_mm_sub_ps (half, x)));
    const __m128i nonNegative = _mm_castps_si128 (_mm_cmpge_ps (x, _mm_setzero_ps()));
    const __m128i n = _mm_or_si128 (_mm_and_si128 (nonNegative, up), _mm_andnot_si128 (nonNegative, down));
    const __m128 f = _mm_sub_ps (x, _mm_cvtepi32_ps (n));
    __m128 p = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.0013333558f), f), _mm_set1_ps (0.009618129f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.05550411f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.2402265f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.6931472f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (1.0f));
    const __m128 scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23));
    return _mm_mul_ps (p, scale);
}

// The guard of one channel for four consecutive samples v, with p the four inputs
// before them.
struct Guard4
{
    __m128 T, twelveTT, threeTT, limit;

    explicit Guard4 (float t) noexcept
        : T (_mm_set1_ps (t)), twelveTT (_mm_set1_ps (12.0f * t * t)), threeTT (_mm_set1_ps (3.0f * t * t)),
          limit (_mm_set1_ps (2.0f * t / 3.0f)) {}

    __m128 operator() (__m128 v, __m128 p) const noexcept
    {
        const __m128 av = abs (v);
        const __m128 inside = _mm_and_ps (_mm_cmple_ps (av, T), _mm_cmple_ps (abs (p), T));
        const __m128 smooth = _mm_sub_ps (v, _mm_div_ps (_mm_mul_ps (_mm_add_ps (v, p),
                                                                     _mm_add_ps (_mm_mul_ps (v, v), _mm_mul_ps (p, p))),
                                                         twelveTT));
        // When all four lanes take the smooth branch, the other two branches are not computed.
        // Otherwise all are computed and select picks lane by lane in the scalar branch order.
        if (_mm_movemask_ps (inside) == 15)
            return smooth;
        // For a positive threshold, OR-ing v's sign onto the limit equals copysign (limit, v).
        const __m128 clipped = _mm_or_ps (_mm_and_ps (v, signMask()), limit);
        const __m128 cubic = _mm_sub_ps (v, _mm_div_ps (_mm_mul_ps (_mm_mul_ps (v, v), v), threeTT));
        return select (inside, smooth, select (_mm_cmpge_ps (av, T), clipped, cubic));
    }
};
} // namespace packed
#endif
} // namespace

//==============================================================================
bool sameEngineParams (const EngineParams& a, const EngineParams& b) noexcept
{
    // Compared field by field with ==, so any NaN parameter makes the records differ, and the
    // silent-block shortcut then never engages.
    return a.inputDb == b.inputDb && a.outputDb == b.outputDb && a.attackMs == b.attackMs
        && a.releaseMs == b.releaseMs && a.autoRelease == b.autoRelease && a.ratioIndex == b.ratioIndex
        && a.allIn == b.allIn && a.linkMode == b.linkMode && a.linkAmount == b.linkAmount
        && a.mix == b.mix && a.colour == b.colour && a.headroomDb == b.headroomDb
        && a.colourMix == b.colourMix && a.oversampling == b.oversampling && a.scHpfHz == b.scHpfHz
        && a.scBand == b.scBand && a.scEqFreq == b.scEqFreq && a.scEqGainDb == b.scEqGainDb
        && a.scEqQ == b.scEqQ && a.extSidechain == b.extSidechain && a.scListen == b.scListen
        && a.hotLink == b.hotLink && a.stereoMode == b.stereoMode && a.attackShape == b.attackShape
        && a.softKnee == b.softKnee && a.lookaheadMs == b.lookaheadMs && a.autoGain == b.autoGain
        && a.lowCut == b.lowCut && a.softClip == b.softClip && a.wetLowDb == b.wetLowDb
        && a.wetHighDb == b.wetHighDb && a.delta == b.delta && a.unit == b.unit
        && a.skipColour == b.skipColour;
}

float colourMeterToUnit (float percent) noexcept
{
    // The negated test sends NaN, zero and values up to 0.25 to 0. Above that the result is the
    // base-12 log of 4·percent: 0.25 maps to 0, 1 to log 4 / log 12 ≈ 0.56, and 3 or more to 1.
    if (! (percent > 0.25f))
        return 0.0f;
    return std::min (1.0f, std::log (4.0f * percent) / std::log (12.0f));
}

//==============================================================================
CompressorEngine::CompressorEngine()
{
    // Until prepare runs, the log timings come from the default params and the crossfade step from
    // the default osRate. slotFadeStep = 1/(osRate·0.03) makes a slot crossfade last 30 ms.
    sm.logAttackNow = std::log (params.attackMs);
    sm.logReleaseNow = std::log (params.releaseMs);
    slotFadeStep = (float) (1.0 / (osRate * 0.03));
    for (auto& slotStates : states)
        for (auto& s : slotStates)
            s.clear();
}

CompressorEngine::~CompressorEngine() = default;

void CompressorEngine::prepare (double newSampleRate, int maxBlockSize)
{
    // A non-finite or non-positive rate falls back to 48000 Hz. A block size under 2, 0 and
    // negatives included, becomes 1.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
    maxBlock = maxBlockSize < 2 ? 1 : maxBlockSize;

    // Each base ring holds the longest lookahead, 5 ms, plus the extra slot ringDelay needs; the
    // oversampled ring is 8 times larger for the largest factor. At 44100 Hz this is ceil (220.5)
    // + 1 = 222 entries, and 1776 oversampled.
    const size_t baseRingSize = (size_t) std::ceil (sampleRate * 0.005) + 1;
    for (auto& c : chains)
    {
        c.mainOs.prepare (maxBlock);
        c.scOs.prepare (maxBlock);
        c.dry.prepare();
        c.dryBuf.assign ((size_t) maxBlock, 0.0f);
        c.wetBuf.assign ((size_t) maxBlock, 0.0f);
        c.scBuf.assign ((size_t) maxBlock, 0.0f);
        c.osRing.assign (baseRingSize * 8, 0.0f);
        c.baseRing.assign (baseRingSize, 0.0f);
        c.osRingIndex = c.baseRingIndex = 0;
    }
    for (auto& b : osBuf)
        b.assign ((size_t) maxBlock * 8, 0.0f);

    osBank.load (iirHalfbandDesign());
    dryBank.load (iirHalfbandDesign());
    firOs.prepare (maxBlock);

    coefBase30 = onePoleCoef (6.521739482879639f, sampleRate);
    coefAutoGain = onePoleCoef (300.0f, sampleRate);
    // The reconfiguration fade takes 5 ms and the bypass slide 20 ms: at 48000 Hz fadeStep is
    // 1/240 and bypassStep is 1/960.
    fadeStep = (float) (1.0 / (sampleRate * 0.005));
    bypassStep = (float) (1.0 / (sampleRate * 0.02));

    lookaheadSamples_ = lookaheadSamplesOs = 0;
    lookaheadMsApplied = 0.0f;
    // initPending makes the next setParams set every smoothed value at once instead of gliding.
    // setOversampling recomputes every rate-dependent coefficient for the new sampleRate before
    // reset clears the states.
    initPending = true;

    setOversampling (factor_);
    reset();
}

void CompressorEngine::reset()
{
    for (auto& slotStates : states)
        for (auto& s : slotStates)
            s.clear();

    for (auto& c : chains)
    {
        c.mainOs.clear();
        c.scOs.clear();
        c.dry.clear();
        c.scHpf.clearState();
        c.scBandEq.clearState();
        c.scEq.clearState();
        c.inGuardPrev = c.outGuardPrev = 0.0f;
        c.saturator.clearHistory();
        c.dcGainX = c.dcGainY = c.dcColourX = c.dcColourY = 0.0f;
        c.lowCut1.clearState();
        c.lowCut2.clearState();
        c.wetLow.clearState();
        c.wetHigh.clearState();
        c.lastGr = c.lfLevel = c.lfEnvelope = 0.0f;
        c.meterDist = c.meterSignal = c.meterCross = 0.0f;
        clearRing (c.osRing, c.osRingIndex);
        clearRing (c.baseRing, c.baseRingIndex);
    }

    osBank.clear();
    dryBank.clear();
    firOs.clear();

    sm.slotFade = 1.0f;
    reconfigPending = false;
    holdSamples = 0;
    sm.fadeGain = 1.0f;
    sm.colourPercent = 0.0f;
    initPending = true;
    settled = false;
}

void CompressorEngine::setOversampling (int f)
{
    // Any factor other than 1, 2, 4 or 8 becomes 2, so osRate is one of four multiples of
    // sampleRate.
    f = normaliseFactor (f);
    factor_ = f;
    osRate = f * sampleRate;

    for (auto& c : chains)
    {
        c.mainOs.setFactor (f);
        c.scOs.setFactor (f);
        c.dry.setFactor (f);
        // These are the pole radii of the two DC blockers, 1 − 2π/osRate and 1 − 10·2π/osRate.
        // Blocker histories, guards and saturator history from the old rate are cleared with them.
        c.dcGainR = (float) (1.0 - kTwoPi / osRate);
        c.dcColourR = (float) (1.0 - 10.0 * kTwoPi / osRate);
        c.dcGainX = c.dcGainY = c.dcColourX = c.dcColourY = 0.0f;
        c.inGuardPrev = c.outGuardPrev = 0.0f;
        c.saturator.clearHistory();

        designLowCut (c.lowCut1, c.lowCut2, osRate);
        c.lowCut1.clearState();
        c.lowCut2.clearState();

        // The H3 emphasis corner is a frequency, so it follows the rate too.
        designH3 (c);

        clearRing (c.osRing, c.osRingIndex);
    }
    lookaheadSamplesOs = lookaheadSamples_ * f;

    osBank.clear();
    dryBank.clear();
    // The FIR path serves stereo factors 4 and 8, while factor 2 uses the IIR bank, so the FIR is
    // set to 4 for anything but 8.
    firOs.setFactor (f == 8 ? 8 : 4);

    coefOs30 = onePoleCoef (6.521739482879639f, osRate);
    coefOs50 = onePoleCoef (10.8695650100708f, osRate);
    coefOs20 = onePoleCoef (4.34782600402832f, osRate);
    coefTiming = onePoleCoef (1.875f, osRate);
    coefLf150 = onePoleCoef (1.0610328912734985f, osRate);
    coefEnv20 = onePoleCoef (20.0f, osRate);
    coefMeter = onePoleCoef (50.0f, osRate);
    slotFadeStep = (float) (1.0 / (osRate * 0.03));

    updateSidechainFilters();
    // Before the first setParams the log timings may still hold defaults; that call refreshes the
    // timings at its end.
    if (! initPending)
        updateTimings();
}

void CompressorEngine::setLookahead (float ms)
{
    ms = normaliseLookahead (ms);
    lookaheadMsApplied = ms;
    // The delay is rounded at the base rate and then multiplied by the factor, so both rings delay
    // by the same time: 1.5 ms at 44100 Hz is 66 samples, or 264 at factor 4. The rings are
    // cleared so old audio is not replayed at the new length.
    lookaheadSamples_ = (int) std::round ((double) ms * 0.001 * sampleRate);
    lookaheadSamplesOs = lookaheadSamples_ * factor_;
    for (auto& c : chains)
    {
        clearRing (c.osRing, c.osRingIndex);
        clearRing (c.baseRing, c.baseRingIndex);
    }
}

void CompressorEngine::updateSidechainFilters()
{
    for (auto& c : chains)
    {
        // Cutoffs below 1 Hz count as off. The high-pass is a first-order bilinear design
        // prewarped with k = tan (π·f/osRate); at f = osRate/4, k = 1, b0 = 0.5 and a1 = 0.
        c.scHpfOn = scHpfHz >= 1.0f;
        if (c.scHpfOn)
        {
            const double k = std::tan (3.14159265358979 * (double) scHpfHz / osRate);
            c.scHpf.b0 = 1.0 / (1.0 + k);
            c.scHpf.b1 = -c.scHpf.b0;
            c.scHpf.b2 = 0.0;
            c.scHpf.a1 = (k - 1.0) / (k + 1.0);
            c.scHpf.a2 = 0.0;
        }
        c.scBandOn = scBand != 0;
        if (c.scBandOn)
            designPeaking (c.scBandEq, std::min (0.45 * osRate, 6000.0), 0.9, 6.0, osRate);
        c.scEqOn = std::abs (scEqGainDb) >= 0.01f;
        if (c.scEqOn)
            designPeaking (c.scEq, std::min (0.45 * osRate, (double) scEqFreq), scEqQ, scEqGainDb, osRate);
    }
}

void CompressorEngine::designH3 (ChannelChain& c) const
{
    // Pre- and de-emphasis are mirror shelves at 150 Hz, +4·h3Now and −4·h3Now dB, around the
    // saturator. At h3Now 0 both are flat.
    designLowShelf (c.h3Pre, 150.0, 4.0 * (double) sm.h3Now, osRate);
    designLowShelf (c.h3De, 150.0, -4.0 * (double) sm.h3Now, osRate);
}

void CompressorEngine::updateWetShelves()
{
    for (auto& c : chains)
    {
        // These shelves run on the wet signal after downsampling, so they are designed at the base
        // rate.
        designLowShelf (c.wetLow, 120.0, sm.wetLowDbNow, sampleRate);
        designHighShelf (c.wetHigh, 8000.0, sm.wetHighDbNow, sampleRate);
    }
}

void CompressorEngine::updateTimings()
{
    const float a = std::exp (sm.logAttackNow);
    const float r = std::exp (sm.logReleaseNow);
    // During a slot crossfade both slots are heard, so both get the new timings; otherwise only
    // the active slot does.
    const bool both = sm.slotFade < 1.0f;
    for (int s = 0; s < 2; ++s)
        if (s == activeSlot || both)
            updateSlotTimings (slots[s], a, r, params.autoRelease != 0, osRate, attackShapeApplied,
                               tolerance.timingFactorL, tolerance.timingFactorR);
}

float CompressorEngine::timingPosition() const noexcept
{
    return computeTimingPosition (sm.logAttackNow, sm.logReleaseNow, params.autoRelease != 0);
}

float CompressorEngine::releasePosition() const noexcept
{
    return computeReleasePosition (sm.logReleaseNow, params.autoRelease != 0);
}

//==============================================================================
void CompressorEngine::setParams (const EngineParams& p)
{
    params = p;

    // The negated == treats NaN as a change, so a NaN field redesigns the filters on every call.
    if (! (p.scHpfHz == scHpfHz) || p.scBand != scBand || ! (p.scEqFreq == scEqFreq)
        || ! (p.scEqGainDb == scEqGainDb) || ! (p.scEqQ == scEqQ))
    {
        scHpfHz = p.scHpfHz;
        scBand = p.scBand;
        scEqFreq = p.scEqFreq;
        scEqGainDb = p.scEqGainDb;
        scEqQ = p.scEqQ;
        updateSidechainFilters();
    }

    const int newFactor = normaliseFactor (p.oversampling);
    const float newLookahead = normaliseLookahead (p.lookaheadMs);
    const bool ms = p.stereoMode == 2;

    // On the first pass everything is applied at once. Afterwards a structural change only sets
    // reconfigPending, and processSubBlock fades the output to silence before applyDeferred
    // performs it.
    if (initPending)
    {
        if (newFactor != factor_)
            setOversampling (newFactor);
        if (newLookahead != lookaheadMsApplied)
            setLookahead (newLookahead);
        msActive = ms;
        listenActive = p.scListen != 0;
        deltaActive = p.delta != 0;
        sm.fadeGain = 1.0f;
        reconfigPending = false;
    }
    else
    {
        reconfigPending = newFactor != factor_ || newLookahead != lookaheadMsApplied || ms != msActive
                       || (p.scListen != 0) != listenActive || (p.delta != 0) != deltaActive;
    }

    bool retime = false;
    // A new unit value loads its tolerance set and derives the output and detector gains from its
    // offsets; detector gains use the negated threshold offset. These gains become targets that
    // runCore and processSubBlock glide toward.
    if (p.unit != unitApplied)
    {
        unitApplied = p.unit;
        tolerance = unitTolerance ((std::uint32_t) p.unit);
        outGainL = dbToGain (tolerance.outputOffsetL);
        outGainR = dbToGain (tolerance.outputOffsetR);
        detGainL = dbToGain (-tolerance.thresholdOffsetL);
        detGainR = dbToGain (-tolerance.thresholdOffsetR);
        retime = true;
    }
    if (! (p.attackShape == attackShapeApplied))
    {
        attackShapeApplied = p.attackShape;
        retime = true;
    }
    // Auto release swaps the release time for its own (and the memory settings), so the
    // flag alone must refresh the timings even when releaseMs stays at 420.
    if ((p.autoRelease != 0) != autoReleaseApplied)
    {
        autoReleaseApplied = p.autoRelease != 0;
        retime = true;
    }

    const std::int32_t ratio = clampRatio (p.ratioIndex);
    const bool allIn = p.allIn != 0;
    const bool knee = p.softKnee != 0;
    DetectorSlot& active = slots[activeSlot];

    if (initPending)
    {
        sm.autoGainDbNow = 0.0f;
        sm.lowCutNow = p.lowCut ? 1.0f : 0.0f;
        sm.h3Now = p.colour == 2 ? 1.0f : 0.0f;
        sm.wetLowDbNow = p.wetLowDb;
        sm.wetHighDbNow = p.wetHighDb;
        updateWetShelves();

        active.softKnee = knee;
        active.ratioIndex = ratio;
        active.allIn = allIn;
        active.character = makeRatioCharacter (ratio, allIn);

        sm.inputDbNow = p.inputDb;
        sm.outputDbNow = p.outputDb;
        sm.mixNow = p.mix;

        // Stereo mode 1 starts both link amounts at 0. Otherwise linkMode decides whether
        // linkAmount goes to the classic link or the image link.
        if (p.stereoMode == 1)
        {
            sm.classicLinkNow = sm.imageLinkNow = 0.0f;
        }
        else
        {
            sm.classicLinkNow = p.linkMode == 1 ? p.linkAmount : 0.0f;
            sm.imageLinkNow = p.linkMode == 2 ? p.linkAmount : 0.0f;
        }

        sm.hotLinkNow = p.hotLink ? 1.0f : 0.0f;
        sm.softClipNow = p.softClip ? 1.0f : 0.0f;
        sm.outGainLNow = outGainL;
        sm.outGainRNow = outGainR;
        sm.detGainLNow = detGainL;
        sm.detGainRNow = detGainR;
        sm.driveL = tolerance.driveFactorL;
        sm.driveR = tolerance.driveFactorR;

        sm.logAttackNow = std::log (p.attackMs);
        sm.logReleaseNow = std::log (p.releaseMs);
        sm.headroomDbNow = p.headroomDb;
        sm.colourMixNow = p.colourMix;

        // Colour 1 drives at 0.1 with bias 0.2, colour 2 at 0.3 with bias 0.06, and any other
        // value at 0.03 with bias 0.01. processSubBlock derives the same targets for later glides.
        sm.driveNow = p.colour == 1 ? 0.1f : (p.colour == 2 ? 0.3f : 0.03f);
        sm.biasNow = p.colour == 1 ? 0.2f : (p.colour == 2 ? 0.06f : 0.01f);
        for (auto& c : chains)
        {
            c.saturator.setup (sm.driveNow, sm.biasNow);
            designH3 (c);
        }

        // Start with no crossfade and with the chosen ratio's make-up at both ends of the
        // interpolation.
        sm.makeupFrom = sm.makeupTo = curves.makeup[ratio];
        sm.slotFade = 1.0f;
        initPending = false;
    }
    else if (ratio != active.ratioIndex || allIn != active.allIn || knee != active.softKnee)
    {
        // After the first pass, a change of ratio, all-in or knee sets the other slot up with the
        // new settings and starts a crossfade toward it; the timings are refreshed below.
        startSlotCrossfade (slots, states, activeSlot, sm.slotFade, sm.makeupFrom, sm.makeupTo,
                            curves.makeup, ratio, allIn, knee);
    }
    else if (! retime)
    {
        // Nothing the timings depend on has changed, so updateTimings is skipped.
        return;
    }

    updateTimings();
}

//==============================================================================
float CompressorEngine::process (float* const* channels, int numChannels, int numSamples, bool bypassed,
                                 const float* const* sidechain, int numSidechainChannels)
{
    // Returns 0 without touching the buffers while maxBlock is 0 or no channel is given. At most
    // two main and two sidechain channels are read.
    if (maxBlock == 0 || numChannels < 1 || channels == nullptr)
        return 0.0f;

    const int c = std::min (numChannels, 2);
    const int nsc = sidechain != nullptr ? std::max (0, std::min (numSidechainChannels, 2)) : 0;
    float result = 0.0f;

    for (int pos = 0; pos < numSamples;)
    {
        // Sub-blocks never exceed maxBlock, the size of every work buffer that prepare allocates.
        const int len = std::min (maxBlock, numSamples - pos);
        float* ch[2] = { channels[0] + pos, c > 1 ? channels[1] + pos : nullptr };
        const float* sc[2] = { nsc > 0 ? sidechain[0] + pos : nullptr, nsc > 1 ? sidechain[1] + pos : nullptr };
        gainReductionMax = 0.0f;

        bool settleCheck = false;
        bool skip = false;
        // The silent-block shortcut applies only to stereo at factor 1 or 2, with no lookahead, no
        // external sidechain in use and no pending reconfiguration.
        if (c == 2 && factor_ <= 2 && lookaheadSamples_ == 0 && ! (params.extSidechain && nsc > 0)
            && ! reconfigPending)
        {
            if (allExactZero (ch[0], len) && allExactZero (ch[1], len))
            {
                // A silent block skips the audio path only when the previous silent block was
                // shown to leave every state unchanged, and neither the parameters nor the bypass
                // flag have changed since that snapshot. The detector still advances through
                // advanceSilent.
                if (settled && sameEngineParams (params, snapshot.params) && bypassed == snapshot.bypassed)
                {
                    advanceSilent (len);
                    skip = true;
                }
                else
                {
                    // Otherwise the state before the block is recorded. If the block also comes
                    // out silent, the state after it is compared; equality means a further silent
                    // block would change nothing.
                    captureSettleSnapshot (snapshot, bypassed);
                    settleCheck = true;
                }
            }
        }

        if (! skip)
        {
            processSubBlock (ch, c, len, bypassed, sc, nsc);
            settled = false;
            if (settleCheck)
            {
                if (allExactZero (ch[0], len) && allExactZero (ch[1], len))
                {
                    captureSettleSnapshot (snapshotCheck, bypassed);
                    settled = sameSettleSnapshot (snapshotCheck, snapshot);
                }
            }
        }

        // Reports the largest gain reduction over all sub-blocks.
        result = std::max (result, gainReductionMax);
        pos += len;
    }
    return result;
}

namespace
{
// True when a silent step of the slot would take the idle shortcut and leave both states
// exactly as they are (the shortcut re-arms the hold and the attack shape, which a previous
// idle step has already done): every further silent step then returns 0 and changes nothing.
bool silentFixedPoint (const DetectorState st[2], const DetectorSlot& slot, float onsetGain) noexcept
{
    // A NaN, zero or negative onset gain is never taken as a fixed point.
    if (! (onsetGain > 0.0f))
        return false;
    for (int c = 0; c < 2; ++c)
    {
        const DetectorState& s = st[c];
        if (s.rmsPower != 0.0f || s.holdPeak != 0.0f || s.shapePhase != -1.0f
            || s.allInTarget != 0.0f || s.gr != 0.0f || s.memory != 0.0f || s.slamGr != 0.0f
            || s.progRaw != 0.0f || s.progFast != 0.0f || s.progSlow != 0.0f || s.progActivity != 0.0f
            || s.lastGr != 0.0f)
            return false;
        // A slot with a hold time counts as fixed only when its hold counter is full again.
        if (slot.pair.t[c].holdSamples > 0 && s.holdCount != slot.pair.t[c].holdSamples)
            return false;
    }
    return true;
}
} // namespace

void CompressorEngine::advanceSilent (int numSamples)
{
    const DetectorSlot& slot = slots[activeSlot];
    const float position = timingPosition();
    const float onset = computeCurveOnsetGain (curves, slot);
    float lastL = chains[0].lastGr, lastR = chains[1].lastGr;
    float mx = 0.0f;
    // The detector runs at the oversampled rate, so numSamples·factor steps are due, counted in 64
    // bits. They run 16 at a time; once the states reach their fixed point the rest are skipped
    // and both last gain reductions become 0.
    for (std::int64_t remaining = (std::int64_t) numSamples * factor_; remaining > 0;)
    {
        if (silentFixedPoint (states[activeSlot], slot, onset))
        {
            lastL = lastR = 0.0f;
            break;
        }
        const std::int64_t steps = std::min<std::int64_t> (remaining, 16);
        mx = std::max (mx, advanceSilentSteps (states[activeSlot], slot, curves, position, onset,
                                               sm.imageLinkNow, steps, lastL, lastR));
        remaining -= steps;
    }
    gainReductionMax = std::max (gainReductionMax, mx);
    chains[0].lastGr = lastL;
    chains[1].lastGr = lastR;
}

void CompressorEngine::applyDeferred()
{
    const int f = normaliseFactor (params.oversampling);
    const float la = normaliseLookahead (params.lookaheadMs);
    const bool ms = params.stereoMode == 2;
    bool hold = false;

    if (f != factor_)
    {
        setOversampling (f);
        hold = true;
    }
    if (la != lookaheadMsApplied)
    {
        setLookahead (la);
        hold = true;
    }
    if (ms != msActive)
    {
        // Switching between mid/side and left/right clears every state that holds signal in the
        // old encoding.
        for (auto& c : chains)
        {
            c.mainOs.clear();
            c.inGuardPrev = c.outGuardPrev = 0.0f;
            c.saturator.clearHistory();
            c.dcGainX = c.dcGainY = c.dcColourX = c.dcColourY = 0.0f;
        }
        osBank.clear();
        firOs.clear();
        hold = true;
    }

    listenActive = params.scListen != 0;
    deltaActive = params.delta != 0;
    msActive = ms;
    reconfigPending = false;
    // After a structural change the output stays muted for the lookahead, the oversampler latency
    // and 96 more samples, so the freshly cleared filters and rings fill before the fade back in.
    // A change of listen or delta alone needs no hold.
    holdSamples = hold ? lookaheadSamples_ + oversamplingLatency (factor_) + 96 : 0;
}

//==============================================================================
void CompressorEngine::processSubBlock (float* const* ch, int numChannels, int n, bool bypassed,
                                        const float* const* sc, int numSc)
{
    // The deferred change is applied only once the fade has reached 0, so it never happens while
    // signal is heard.
    if (reconfigPending && sm.fadeGain <= 0.0f)
        applyDeferred();

    const int c = numChannels;
    const int F = factor_;
    const bool stereo = c == 2;
    const bool msOn = stereo && msActive;
    const bool linkAllowed = stereo && params.stereoMode != 1;

    CoreArgs a;
    a.n = n * F;
    a.classicTarget = (linkAllowed && params.linkMode == 1) ? params.linkAmount : 0.0f;
    a.imageTarget = (linkAllowed && params.linkMode == 2) ? params.linkAmount : 0.0f;
    a.useSidechain = params.extSidechain && numSc > 0;
    a.scFiltersOn = chains[0].scHpfOn || chains[0].scBandOn || chains[0].scEqOn
                 || chains[1].scHpfOn || chains[1].scBandOn || chains[1].scEqOn;
    a.hotLinkTarget = params.hotLink ? 1.0f : 0.0f;
    if (params.lowCut)
    {
        // When the low cut starts from fully off, its states are cleared so its fade-in starts
        // from rest rather than from old history.
        if (sm.lowCutNow == 0.0f)
            for (auto& chain : chains)
            {
                chain.lowCut1.clearState();
                chain.lowCut2.clearState();
            }
        a.lowCutTarget = 1.0f;
    }
    a.driveTarget = params.colour == 1 ? 0.1f : (params.colour == 2 ? 0.3f : 0.03f);
    a.biasTarget = params.colour == 1 ? 0.2f : (params.colour == 2 ? 0.06f : 0.01f);
    a.linkAllowed = linkAllowed;

    // Input gain and sanitising.
    const float inDb = params.inputDb;
    float gin = dbToGain (sm.inputDbNow);
    float* dry[2] = { chains[0].dryBuf.data(), chains[1].dryBuf.data() };
    float* wet[2] = { chains[0].wetBuf.data(), chains[1].wetBuf.data() };
    int sanitised = 0;
#if BRAX_ENGINE_PACKED
    // The packed pass runs only while the input gain is not gliding. The ≤ mask is false for NaN
    // and for magnitudes over 1e6, zeroing those samples just as the scalar test does; the scalar
    // loop finishes the remaining samples.
    if (sm.inputDbNow == inDb)
    {
        // The input gain stands still: four samples at a time.
        const __m128 limit = _mm_set1_ps (1000000.0f), ginV = _mm_set1_ps (gin);
        for (; sanitised + 4 <= n; sanitised += 4)
            for (int k = 0; k < c; ++k)
            {
                const __m128 v = _mm_loadu_ps (ch[k] + sanitised);
                const __m128 ok = _mm_and_ps (_mm_cmple_ps (packed::abs (v), limit), v);
                _mm_storeu_ps (dry[k] + sanitised, ok);
                _mm_storeu_ps (wet[k] + sanitised, _mm_mul_ps (ok, ginV));
            }
    }
#endif
    for (int i = sanitised; i < n; ++i)
    {
        // While the input gain glides it moves one step per sample, and the gain is recomputed
        // only when the smoothed value changed.
        if (sm.inputDbNow != inDb && smoothToward (sm.inputDbNow, inDb, coefBase30))
            gin = dbToGain (sm.inputDbNow);
        for (int k = 0; k < c; ++k)
        {
            float v = ch[k][i];
            // The negated test also catches NaN. dry keeps the sanitised input before gain, for
            // the mix and delta paths.
            if (! (std::abs (v) <= 1000000.0f))
                v = 0.0f;
            dry[k][i] = v;
            wet[k][i] = v * gin;
        }
    }

    if (msOn)
        for (int i = 0; i < n; ++i)
        {
            const float l = wet[0][i], r = wet[1][i];
            // The encode halves the sum and difference, and the decode after downsampling is m + s
            // and m − s, which returns the pair: (l + r)/2 + (l − r)/2 = l.
            wet[0][i] = (l + r) * 0.5f;
            wet[1][i] = (l - r) * 0.5f;
        }

    // Up to the oversampled rate.
    enum class Path { bank, fir, perChannel };
    // Stereo factor 2 uses the IIR half-band bank, stereo factors 4 and 8 use the FIR, and mono or
    // factor 1 use each channel's own oversampler. The same choice is used on the way down.
    const Path path = (stereo && F == 2) ? Path::bank : ((stereo && F >= 4) ? Path::fir : Path::perChannel);
    switch (path)
    {
        case Path::bank:
            osBank.upsample (wet[0], wet[1], n, osBuf[0].data(), osBuf[1].data());
            a.main[0] = osBuf[0].data();
            a.main[1] = osBuf[1].data();
            break;
        case Path::fir:
            firOs.upsample (wet[0], wet[1], n, osBuf[0].data(), osBuf[1].data());
            a.main[0] = osBuf[0].data();
            a.main[1] = osBuf[1].data();
            break;
        case Path::perChannel:
            for (int k = 0; k < c; ++k)
                a.main[k] = chains[k].mainOs.upsample (wet[k], n);
            break;
    }

    if (a.useSidechain)
    {
        for (int k = 0; k < c; ++k)
        {
            // A single sidechain channel feeds both detectors.
            const float* src = sc[std::min (k, numSc - 1)];
            float* dst = chains[k].scBuf.data();
            for (int i = 0; i < n; ++i)
            {
                const float v = src[i];
                dst[i] = std::abs (v) <= 1000000.0f ? v : 0.0f;
            }
        }
        if (msOn)
        {
            float* l = chains[0].scBuf.data();
            float* r = chains[1].scBuf.data();
            for (int i = 0; i < n; ++i)
            {
                const float L = l[i], R = r[i];
                l[i] = (L + R) * 0.5f;
                r[i] = (L - R) * 0.5f;
            }
        }
        // The pair upsampler may decline, and each channel then upsamples on its own.
        if (c == 2 && Oversampler::upsamplePair (chains[0].scOs, chains[1].scOs, chains[0].scBuf.data(),
                                                 chains[1].scBuf.data(), n))
        {
            a.sc[0] = chains[0].scOs.bufferA();
            a.sc[1] = chains[1].scOs.bufferA();
        }
        else
            for (int k = 0; k < c; ++k)
                a.sc[k] = chains[k].scOs.upsample (chains[k].scBuf.data(), n);
    }

    float g = dbToGain (sm.autoGainDbNow + sm.outputDbNow);
    a.g[0] = g * sm.outGainLNow;
    a.g[1] = g * sm.outGainRNow;
    // a.g holds the full output gain per channel, so the core's soft clip can judge the level the
    // output will reach.
    a.colourOn = ! params.skipColour;
    a.softClipOn = sm.softClipNow > 0.0f && ! listenActive;

    if (c == 1)
        processScalarCore (a);
    else
        processStereoCore (a);

    // Colour activity: the part of the colour residue not correlated with the signal.
    if (a.colourOn)
    {
        float best = 0.0f;
        for (int k = 0; k < c; ++k)
        {
            const ChannelChain& chain = chains[k];
            if (chain.meterSignal > 1e-10f)
            {
                // un is the residue energy left after removing the part proportional to the
                // signal, cross²/signal. A residue that is only a gain change, out = 1.1·s, gives
                // dist = 0.01·S and cross = 0.1·S, so un = 0 and the meter reads 0%.
                const float un = std::max (chain.meterDist - chain.meterCross * chain.meterCross / chain.meterSignal, 0.0f);
                best = std::max (best, 100.0f * std::sqrt (un / chain.meterSignal));
            }
        }
        sm.colourPercent = best;
    }
    else
    {
        sm.colourPercent = 0.0f;
    }

    // Back to the base rate.
    switch (path)
    {
        case Path::bank: osBank.downsample (a.main[0], a.main[1], n, wet[0], wet[1]); break;
        case Path::fir: firOs.downsample (a.main[0], a.main[1], n, wet[0], wet[1]); break;
        case Path::perChannel:
            for (int k = 0; k < c; ++k)
                chains[k].mainOs.downsample (wet[k], n);
            break;
    }

    if (msOn)
        for (int i = 0; i < n; ++i)
        {
            const float m = wet[0][i], s = wet[1][i];
            wet[0][i] = m + s;
            wet[1][i] = m - s;
        }

    float autoGainTarget = 0.0f;
    if (params.autoGain)
    {
        const DetectorSlot& slot = slots[activeSlot];
        // Auto gain takes the gain reduction the curve gives at 18 dB under the input setting,
        // weights the make-up as stageOut does, cancels the input gain and clamps to ±30 dB. With
        // x = 6, makeupTo = 2 and inputDb = 0: w = 1, so the target is 4 dB.
        const float x = curves.gainReduction (slot.ratioIndex, slot.allIn, timingPosition(),
                                              params.inputDb - 18.0f, slot.softKnee);
        const float w = std::min (std::max (x, 0.0f) / 3.0f, 1.0f);
        const float v = x - (2.0f - w) * w * sm.makeupTo - params.inputDb;
        autoGainTarget = clampf (v, -30.0f, 30.0f);
    }

    const float softClipTarget = params.softClip ? 1.0f : 0.0f;
    // Any glide in the output-side values sends the block down the per-sample path below;
    // otherwise the pass-based path runs.
    const bool smoothing = sm.outputDbNow != params.outputDb || sm.autoGainDbNow != autoGainTarget
                        || sm.mixNow != params.mix || sm.wetLowDbNow != params.wetLowDb
                        || sm.wetHighDbNow != params.wetHighDb || sm.softClipNow != softClipTarget
                        || sm.outGainLNow != outGainL || sm.outGainRNow != outGainR;
    // The shelves are redesigned only every 32 samples, so their coefficient is 32 times the
    // per-sample one, capped at 1.
    const float shelfCoef = std::min (32.0f * coefBase30, 1.0f);
    const float bypassTarget = bypassed ? 1.0f : 0.0f;
    const int L = lookaheadSamples_;

    // Dry alignment, as its own pass over the block (its filter states belong to it alone).
    if (stereo && F == 2)
    {
        // The dry signal goes through the same oversampling round trip, or an aligner matching it,
        // so it stays in time with the wet. At factor 1 nothing is needed.
        dryBank.roundTrip (dry[0], dry[1], n);
    }
    else if (F != 1)
    {
        for (int k = 0; k < c; ++k)
        {
            DryAligner& aligner = chains[k].dry;
            float* d = dry[k];
            for (int i = 0; i < n; ++i)
                d[i] = aligner.process (d[i]);
        }
    }

    if (! smoothing)
    {
        // Nothing glides: the lookahead delay, the shelves and the wet/dry sum run as passes
        // of their own (each state belongs to one pass and one channel); only the bypass
        // slide and the fade stay per sample.
        const bool shelves = sm.wetLowDbNow != 0.0f || sm.wetHighDbNow != 0.0f;
        const float mixNow = sm.mixNow, dryShare = 1.0f - sm.mixNow;
        const float outGainNow[2] = { sm.outGainLNow, sm.outGainRNow };
        const bool clip = sm.softClipNow > 0.0f;
        // Heard shelves of two channels: each shelf on both channels at once.
        const bool shelvesPaired = shelves && c == 2 && ! listenActive && ! deltaActive;
        if (shelvesPaired)
        {
            processBiquadPair (chains[0].wetLow, chains[1].wetLow, wet[0], wet[1], n);
            processBiquadPair (chains[0].wetHigh, chains[1].wetHigh, wet[0], wet[1], n);
        }
        for (int k = 0; k < c; ++k)
        {
            ChannelChain& chain = chains[k];
            float* d = dry[k];
            float* w = wet[k];
            // The base-rate ring delays the dry by the lookahead, matching the oversampled ring on
            // the wet path.
            if (L > 0)
                for (int i = 0; i < n; ++i)
                    d[i] = ringDelay (chain.baseRing.data(), chain.baseRingIndex, L, d[i]);

            // The shelves run (and keep their states moving) even where their output is not
            // heard.
            if (shelves && (listenActive || deltaActive))
                for (int i = 0; i < n; ++i)
                    (void) chain.wetHigh.process (chain.wetLow.process (w[i]));

            if (listenActive)
            {
                // y = W
            }
            else if (deltaActive)
            {
                // Delta hears what the compressor takes away: the dry minus the wet, with the
                // input gain divided back out.
                for (int i = 0; i < n; ++i)
                    w[i] = d[i] - w[i] / gin;
            }
            else
            {
                if (shelves && ! shelvesPaired)
                    for (int i = 0; i < n; ++i)
                        w[i] = chain.wetHigh.process (chain.wetLow.process (w[i]));
                const float gk = g * outGainNow[k];
                int i = 0;
#if BRAX_ENGINE_PACKED
                const __m128 gv = _mm_set1_ps (gk), mv = _mm_set1_ps (mixNow), dv = _mm_set1_ps (dryShare);
                for (; i + 4 <= n; i += 4)
                    _mm_storeu_ps (w + i, _mm_add_ps (_mm_mul_ps (_mm_mul_ps (gv, _mm_loadu_ps (w + i)), mv),
                                                      _mm_mul_ps (dv, _mm_loadu_ps (d + i))));
#endif
                for (; i < n; ++i)
                    w[i] = gk * w[i] * mixNow + dryShare * d[i];
            }

            // With soft clip on, the final output is also held within ±0.96605.
            if (clip)
                for (int i = 0; i < n; ++i)
                    w[i] = clampf (w[i], -0.96605f, 0.96605f);
        }

        int i = 0;
#if BRAX_ENGINE_PACKED
        if (! reconfigPending && holdSamples == 0 && sm.fadeGain == 1.0f && sm.bypassMix == bypassTarget)
        {
            // No slide and no fade under way (each per-sample step would leave them as they
            // are): four samples at a time.
            const __m128 wetShare = _mm_set1_ps (1.0f - sm.bypassMix), bypassMix = _mm_set1_ps (sm.bypassMix);
            const __m128 fade = _mm_set1_ps (sm.fadeGain);
            for (; i + 4 <= n; i += 4)
                for (int k = 0; k < c; ++k)
                    _mm_storeu_ps (ch[k] + i, _mm_mul_ps (_mm_add_ps (_mm_mul_ps (wetShare, _mm_loadu_ps (wet[k] + i)),
                                                                      _mm_mul_ps (bypassMix, _mm_loadu_ps (dry[k] + i))),
                                                          fade));
        }
#endif
        // Per sample, the bypass mix slides by bypassStep toward its target. A pending
        // reconfiguration ramps fadeGain down; after that the hold counts down at silence, and
        // then fadeGain ramps back toward 1.
        for (; i < n; ++i)
        {
            if (sm.bypassMix < bypassTarget)
                sm.bypassMix = std::min (sm.bypassMix + bypassStep, 1.0f);
            else if (sm.bypassMix > bypassTarget)
                sm.bypassMix = std::max (sm.bypassMix - bypassStep, 0.0f);

            if (reconfigPending)
                sm.fadeGain = std::max (sm.fadeGain - fadeStep, 0.0f);
            else if (holdSamples >= 1)
                --holdSamples;
            else
                sm.fadeGain = std::min (sm.fadeGain + fadeStep, 1.0f);

            const float wetShare = 1.0f - sm.bypassMix, bypassMix = sm.bypassMix, fade = sm.fadeGain;
            for (int k = 0; k < c; ++k)
                ch[k][i] = (wetShare * wet[k][i] + bypassMix * dry[k][i]) * fade;
        }
        return;
    }

    // Shelves that stand still over the block (so never redesigned in it) and whose input
    // is heard only through them run as a pass of their own, in place.
    const bool preShelved = sm.wetLowDbNow == params.wetLowDb && sm.wetHighDbNow == params.wetHighDb
                         && (sm.wetLowDbNow != 0.0f || sm.wetHighDbNow != 0.0f) && ! listenActive && ! deltaActive;
    if (preShelved)
    {
        if (c == 2)
        {
            processBiquadPair (chains[0].wetLow, chains[1].wetLow, wet[0], wet[1], n);
            processBiquadPair (chains[0].wetHigh, chains[1].wetHigh, wet[0], wet[1], n);
        }
        else
            for (int k = 0; k < c; ++k)
                for (int i = 0; i < n; ++i)
                    wet[k][i] = chains[k].wetHigh.process (chains[k].wetLow.process (wet[k][i]));
    }

    for (int i = 0; i < n; ++i)
    {
        if (smoothing)
        {
            const bool movedOut = smoothToward (sm.outputDbNow, params.outputDb, coefBase30);
            const bool movedAuto = smoothToward (sm.autoGainDbNow, autoGainTarget, coefAutoGain);
            if (movedOut || movedAuto)
                g = dbToGain (sm.autoGainDbNow + sm.outputDbNow);
            smoothToward (sm.mixNow, params.mix, coefBase30);
            smoothToward (sm.softClipNow, softClipTarget, coefBase30);
            smoothToward (sm.outGainLNow, outGainL, coefBase30);
            smoothToward (sm.outGainRNow, outGainR, coefBase30);
            // The shelf gains step only every 32 samples, which keeps redesigns rare.
            if ((i & 31) == 0)
            {
                const bool lo = smoothToward (sm.wetLowDbNow, params.wetLowDb, shelfCoef);
                const bool hi = smoothToward (sm.wetHighDbNow, params.wetHighDb, shelfCoef);
                if (lo || hi)
                    updateWetShelves();
            }
        }
        const bool shelves = sm.wetLowDbNow != 0.0f || sm.wetHighDbNow != 0.0f;

        if (sm.bypassMix < bypassTarget)
            sm.bypassMix = std::min (sm.bypassMix + bypassStep, 1.0f);
        else if (sm.bypassMix > bypassTarget)
            sm.bypassMix = std::max (sm.bypassMix - bypassStep, 0.0f);

        if (reconfigPending)
            sm.fadeGain = std::max (sm.fadeGain - fadeStep, 0.0f);
        else if (holdSamples >= 1)
            --holdSamples;
        else
            sm.fadeGain = std::min (sm.fadeGain + fadeStep, 1.0f);

        const float D[2] = { dry[0][i], c > 1 ? dry[1][i] : 0.0f };

        const float outGainNow[2] = { sm.outGainLNow, sm.outGainRNow };
        for (int k = 0; k < c; ++k)
        {
            ChannelChain& chain = chains[k];
            float d = D[k];
            if (L > 0)
                d = ringDelay (chain.baseRing.data(), chain.baseRingIndex, L, d);

            const float W = wet[k][i];
            // Shelves already run as their own pass are not applied again. Listen and delta use
            // the unshelved W, though the filters still run.
            const float Ws = (shelves && ! preShelved) ? chain.wetHigh.process (chain.wetLow.process (W)) : W;

            float y;
            if (listenActive)
                y = W;
            else if (deltaActive)
                y = d - W / gin;
            else
                y = g * outGainNow[k] * Ws * sm.mixNow + (1.0f - sm.mixNow) * d;

            if (sm.softClipNow > 0.0f)
                y = clampf (y, -0.96605f, 0.96605f);

            ch[k][i] = ((1.0f - sm.bypassMix) * y + sm.bypassMix * d) * sm.fadeGain;
        }
    }
}

//==============================================================================
void CompressorEngine::processStereoCore (const CoreArgs& a) { runCore<2> (a); }
void CompressorEngine::processScalarCore (const CoreArgs& a) { runCore<1> (a); }

template <int C>
void CompressorEngine::runCore (const CoreArgs& a)
{
    // At full hot link the detector level is halved and the colour drive doubled.
    float detScale = 1.0f - 0.5f * sm.hotLinkNow;
    float driveScale = 1.0f + sm.hotLinkNow;
    float headroomGain = dbToGain (sm.headroomDbNow);
    float timingPos = timingPosition();
    float relBoost = 1.0f + 0.25f * releasePosition();

    // Targets are read from params on each call; the sm values move toward them inside the group
    // loop below.
    const float attackTarget = std::log (params.attackMs);
    const float releaseTarget = std::log (params.releaseMs);
    const float h3Target = params.colour == 2 ? 1.0f : 0.0f;
    const float colourMixTarget = params.colourMix;
    const float headroomTarget = params.headroomDb;
    const float detGainTarget[2] = { detGainL, detGainR };
    const float driveTarget[2] = { tolerance.driveFactorL, tolerance.driveFactorR };
    float* detGainNow[2] = { &sm.detGainLNow, &sm.detGainRNow };
    float* driveNow[2] = { &sm.driveL, &sm.driveR };
    const bool listen = listenActive;
    // Guard constants are fixed for the block from each chain's thresholds.
    const Guard inGuard[2] = { Guard (chains[0].inGuardThreshold), Guard (chains[1].inGuardThreshold) };
    const Guard outGuard[2] = { Guard (chains[0].outGuardThreshold), Guard (chains[1].outGuardThreshold) };
    float grDrive = 0.02f;
    float onset[2] = { 0.0f, 0.0f };

    // Input conditioning of one sample of channel k: guard, detector signal, low cut and
    // lookahead. Returns the main sample; d receives the detector sample.
    const auto stageIn = [&] (int k, float xs, float& d) noexcept BRAX_INLINE
    {
        ChannelChain& chain = chains[k];
        if (a.colourOn)
            xs = inGuard[k] (xs, chain.inGuardPrev);

        // d arrives holding the sidechain sample when one is used; otherwise the detector follows
        // the guarded main signal.
        float ds = a.useSidechain ? d : xs;
        if (a.scFiltersOn)
        {
            if (chain.scHpfOn) ds = chain.scHpf.process (ds);
            if (chain.scBandOn) ds = chain.scBandEq.process (ds);
            if (chain.scEqOn) ds = chain.scEq.process (ds);
        }
        d = ds * detScale * *detGainNow[k];

        if (sm.lowCutNow > 0.0f)
        {
            const float y = chain.lowCut2.process (chain.lowCut1.process (xs));
            // The low cut is crossfaded by lowCutNow, so switching it on or off glides instead of
            // jumping.
            xs = xs + (y - xs) * sm.lowCutNow;
        }
        // Only the main path is delayed, so the detector sees each sample lookaheadSamplesOs steps
        // before the gain reaches it.
        if (lookaheadSamplesOs > 0)
            xs = ringDelay (chain.osRing.data(), chain.osRingIndex, lookaheadSamplesOs, xs);
        return xs;
    };

    // Link, rectify and the gain computer of one sample for all channels; advances the
    // slot crossfade and returns the make-up heard at this sample.
    const auto stageDetect = [&] (float* d, float* gr) noexcept BRAX_INLINE
    {
        // During a slot crossfade, the make-up heard is interpolated from the old slot's value to
        // the new one's.
        const float m = (sm.makeupTo - sm.makeupFrom) * sm.slotFade + sm.makeupFrom;

        if constexpr (C == 2)
        {
            if (sm.classicLinkNow > 0.0f)
            {
                // Classic link pulls both detector samples toward their mean; at link 1 they
                // become equal.
                const float mean = (d[0] + d[1]) / 2.0f;
                d[0] = d[0] + (mean - d[0]) * sm.classicLinkNow;
                d[1] = d[1] + (mean - d[1]) * sm.classicLinkNow;
            }
        }

        float r[C];
        for (int k = 0; k < C; ++k)
            r[k] = d[k] >= 0.0f ? d[k] : -0.94f * d[k];

        const int G = activeSlot;
        const int N = 1 - G;
        const bool fading = sm.slotFade < 1.0f;
        if constexpr (C == 2)
        {
            detectorStepStereo (states[G][0], states[G][1], r[0], r[1], slots[G], curves, timingPos,
                                onset[G], gr[0], gr[1]);
            if (fading)
            {
                float o0, o1;
                detectorStepStereo (states[N][0], states[N][1], r[0], r[1], slots[N], curves, timingPos,
                                    onset[N], o0, o1);
                // During a crossfade the outgoing slot also runs, and its gain reduction is
                // blended with the active slot's by slotFade.
                gr[0] = (gr[0] - o0) * sm.slotFade + o0;
                gr[1] = (gr[1] - o1) * sm.slotFade + o1;
            }
            if (sm.imageLinkNow > 0.0f)
            {
                // Image link pulls each channel's reduction toward the larger one: at 0.5,
                // reductions of 2 and 6 dB become 4 and 6.
                const float mx = std::max (gr[0], gr[1]);
                gr[0] = gr[0] + (mx - gr[0]) * sm.imageLinkNow;
                gr[1] = gr[1] + (mx - gr[1]) * sm.imageLinkNow;
            }
        }
        else
        {
            const DetectorSlot& sg = slots[G];
            gr[0] = detectorStep (states[G][0], r[0], sg.character, sg.timing[0], curves, sg.ratioIndex,
                                  sg.allIn, timingPos, sg.softKnee);
            if (fading)
            {
                const DetectorSlot& sn = slots[N];
                const float o = detectorStep (states[N][0], r[0], sn.character, sn.timing[0], curves,
                                              sn.ratioIndex, sn.allIn, timingPos, sn.softKnee);
                gr[0] = (gr[0] - o) * sm.slotFade + o;
            }
        }

        if (fading)
            sm.slotFade = std::min (sm.slotFade + slotFadeStep, 1.0f);
        return m;
    };

    // Gain, DC blocking, colour, soft clip and meters of one sample of channel k.
    // Returns the sample the buffer receives.
    const auto stageOut = [&] (int k, float xs, float GR, float m, float d) noexcept BRAX_INLINE
    {
        ChannelChain& chain = chains[k];

        float net = 0.0f;
        if (GR > 0.0f)
        {
            // Make-up is weighted by (2 − nn)·nn with nn = min (GR/3, 1): none at 0 dB, 0.75 at
            // 1.5 dB, and all of it from 3 dB on. GR 1.5 with m = 2 gives net 0, so no gain change
            // at all.
            const float nn = std::min (GR / 3.0f, 1.0f);
            net = GR - (2.0f - nn) * nn * m;
        }
        // A net of exactly 0 skips the exponential.
        const float y = net != 0.0f ? xs * fastExp2 (-kDbToLog2 * net) : xs;

        // Only the gain change above about 1 Hz reaches the signal.
        const float e = y - xs;
        // The gain change e is high-passed by a DC blocker and added back to xs. Its state is
        // flushed so that silence leaves it at exact 0.
        const float z = flushBelow (e - chain.dcGainX + chain.dcGainR * chain.dcGainY, 1e-12f);
        chain.dcGainX = e;
        chain.dcGainY = z;
        const float s = xs + z;

        float out = s;
        if (a.colourOn)
        {
            // The low-frequency level and its envelope follow the gained signal and feed the drive
            // below.
            chain.lfLevel = flushBelow (chain.lfLevel + (s - chain.lfLevel) * coefLf150, 1e-15f);
            chain.lfEnvelope = flushBelow (chain.lfEnvelope + (std::abs (chain.lfLevel) - chain.lfEnvelope) * coefEnv20, 1e-15f);

            const float K = headroomGain * driveScale * *driveNow[k] * 8.0f;
            // The saturator drive grows with the previous sample's gain reduction, the release
            // position and the low-frequency envelope. The residue is divided back by D so the mix
            // works on the signal's own scale.
            const float D = (grDrive * chain.lastGr + relBoost + 0.15f * std::min (chain.lfEnvelope * K, 1.0f)) * K;

            const bool h3 = sm.h3Now > 0.0f;
            const float u = h3 ? chain.h3Pre.process (s) : s;
            float q = saturatorResidue (chain.saturator, D * u) / D;
            if (h3)
                q = chain.h3De.process (q);

            const float z2 = flushBelow (q - chain.dcColourX + chain.dcColourR * chain.dcColourY, 1e-12f);
            chain.dcColourX = q;
            chain.dcColourY = z2;

            float v = s + sm.colourMixNow * z2;
            if (h3)
            {
                const float w = D * v;
                const float aw = std::abs (w);
                // With H3 on, values of |D·v| above 3 are bent through padeTanh beyond that point,
                // scaled by colour mix and h3Now.
                if (aw > 3.0f)
                    v = v + (std::copysign (1.0f, w) * (3.0f + padeTanh (aw - 3.0f)) - w) * sm.colourMixNow * sm.h3Now / D;
            }

            // The output guard soft-clips the coloured sample at the chain's outGuardThreshold,
            // using its own anti-aliasing history.
            out = outGuard[k] (v, chain.outGuardPrev);

            const float ee = out - s;
            // These feed the colour activity meter: the energy of the colour's effect, the signal
            // energy and their cross term.
            chain.meterDist = flushBelow (chain.meterDist + (ee * ee - chain.meterDist) * coefMeter, 1e-24f);
            chain.meterSignal = flushBelow (chain.meterSignal + (s * s - chain.meterSignal) * coefMeter, 1e-24f);
            chain.meterCross = flushBelow (chain.meterCross + (ee * s - chain.meterCross) * coefMeter, 1e-24f);
        }

        if (a.softClipOn)
        {
            float cl = a.g[k] * out;
            const float ac = std::abs (cl);
            // Soft clip judges the sample at output gain: above the knee the excess goes through
            // padeTanh, the result is divided back by the gain, and softClipNow blends it in.
            if (ac > 0.65313f)
                cl = std::copysign (0.65313f + 0.26944f * padeTanh ((ac - 0.65313f) / 0.26944f), cl);
            out = out + (cl / a.g[k] - out) * sm.softClipNow;
        }

        // lastGr becomes the previous-sample reduction that the next sample's drive reads.
        chain.lastGr = GR;
        gainReductionMax = std::max (gainReductionMax, GR);
        // Listen replaces the output with the detector sample.
        return listen ? d : out;
    };

#if BRAX_ENGINE_PACKED
    // The output stage of all channels, for the colour stage without H3 and with the plain
    // (not anti-aliased) saturator: stageOut split into passes. The passes without a state
    // run four samples at a time per channel; the recurrences (DC blockers, level follower,
    // meters) run sample by sample with the channels interleaved. Each value is worked
    // out by the same operations in the same order as in stageOut.
    const auto outPacked = [&] (int at, int len, float (*X)[kStageChunk], const float (*GRs)[kStageChunk], float* M,
                                const float (*Dd)[kStageChunk]) noexcept
    {
        using namespace packed;
        // nv is len rounded up to a multiple of 4 for the four-lane passes. Padding lanes are
        // zeroed and their results are never stored.
        const int nv = (len + 3) & ~3;
        // E and Q hold their previous value (the DC blockers' input history) at index 0.
        alignas (16) float E[C][kStageChunk + 4], S[C][kStageChunk], LE[C][kStageChunk], Q[C][kStageChunk + 4];
        alignas (16) float OUT[C][kStageChunk];
        alignas (16) float Gp[C][kStageChunk + 4], V[C][kStageChunk + 4], SX[C][kStageChunk], T[C][kStageChunk];
        alignas (16) float Dv[C][kStageChunk];
        const bool h3On = sm.h3Now > 0.0f;
        // H3 filters or an enabled anti-aliased saturator carry per-sample state, so in that case
        // the residue is computed serially.
        bool serialColour = h3On;
        for (int k = 0; k < C; ++k)
            serialColour = serialColour || chains[k].saturator.enabled;
        for (int k = 0; k < C; ++k)
        {
            // Gp holds gain reductions shifted by one, with the chain's lastGr at index 0. Gp[j]
            // is therefore the previous sample's value that the drive reads, and Gp[j + 1] the
            // current one. V does the same with the output guard's history.
            Gp[k][0] = chains[k].lastGr;
            V[k][0] = chains[k].outGuardPrev;
            for (int j = len; j < nv; ++j)
            {
                X[k][j] = 0.0f;
                Gp[k][j + 1] = 0.0f;
            }
            std::memcpy (&Gp[k][1], GRs[k], sizeof (float) * (size_t) len);
        }
        for (int j = len; j < nv; ++j)
            M[j] = 0.0f;

        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f);
        const __m128 three = _mm_set1_ps (3.0f), toLog2 = _mm_set1_ps (-kDbToLog2);

        for (int k = 0; k < C; ++k)
            for (int j = len; j < nv; ++j)
                S[k][j] = LE[k][j] = V[k][j + 1] = Q[k][j + 1] = 0.0f;
        for (int k = 0; k < C; ++k)
        {
            E[k][0] = chains[k].dcGainX;
            Q[k][0] = chains[k].dcColourX;
        }

        // The states of the recurrences, carried from pass to pass (the channels of a
        // recurrence run interleaved).
        float gx[C], gy[C], lf[C], le[C], cx[C], cy[C], md[C], ms[C], mc[C];
        float gainR[C], colourR[C];
        for (int k = 0; k < C; ++k)
        {
            const ChannelChain& ck = chains[k];
            gx[k] = ck.dcGainX; gy[k] = ck.dcGainY; lf[k] = ck.lfLevel; le[k] = ck.lfEnvelope;
            cx[k] = ck.dcColourX; cy[k] = ck.dcColourY;
            md[k] = ck.meterDist; ms[k] = ck.meterSignal; mc[k] = ck.meterCross;
            gainR[k] = ck.dcGainR; colourR[k] = ck.dcColourR;
        }

        // Gain (no state), then the gain DC blocker and the low-frequency level follower.
        const auto gainPass = [&] (int lo, int hi) noexcept BRAX_INLINE
        {
            for (int k = 0; k < C; ++k)
                for (int j = lo; j < hi; j += 4)
                {
                    const __m128 xs = _mm_load_ps (&X[k][j]);
                    const __m128 GR = _mm_loadu_ps (&Gp[k][j + 1]);
                    const __m128 m = _mm_load_ps (M + j);
                    const __m128 nn = minOf (_mm_div_ps (GR, three), one);
                    const __m128 net = _mm_and_ps (_mm_cmpgt_ps (GR, zero),
                                                   _mm_sub_ps (GR, _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (two, nn), nn), m)));
                    const __m128 y = select (_mm_cmpneq_ps (net, zero), _mm_mul_ps (xs, fastExp2 (_mm_mul_ps (toLog2, net))), xs);
                    _mm_storeu_ps (&E[k][j + 1], _mm_sub_ps (y, xs));
                }

            const float cl = coefLf150, ce = coefEnv20;
            if constexpr (C == 2)
            {
                // Both channels side by side; the input step e - e' of a sample is worked out
                // four samples at a time and turned into one row per sample with the main
                // samples: { e - e' L, R, x L, R }.
                const __m128 r = _mm_setr_ps (gainR[0], gainR[1], 0.0f, 0.0f);
                const __m128 clv = _mm_set1_ps (cl), cev = _mm_set1_ps (ce);
                const __m128 floor12 = _mm_set1_ps (1e-12f), floor15 = _mm_set1_ps (1e-15f);
                __m128 z = _mm_setr_ps (gy[0], gy[1], 0.0f, 0.0f);
                __m128 level = _mm_setr_ps (lf[0], lf[1], 0.0f, 0.0f);
                __m128 env = _mm_setr_ps (le[0], le[1], 0.0f, 0.0f);
                for (int j = lo; j < hi && j < len; j += 4)
                {
                    __m128 t0 = _mm_sub_ps (_mm_loadu_ps (&E[0][j + 1]), _mm_loadu_ps (&E[0][j]));
                    __m128 t1 = _mm_sub_ps (_mm_loadu_ps (&E[1][j + 1]), _mm_loadu_ps (&E[1][j]));
                    __m128 t2 = _mm_load_ps (&X[0][j]), t3 = _mm_load_ps (&X[1][j]);
                    _MM_TRANSPOSE4_PS (t0, t1, t2, t3);
                    const __m128 rows[4] = { t0, t1, t2, t3 };
                    __m128 sRow[4] = { zero, zero, zero, zero }, eRow[4] = { zero, zero, zero, zero };
                    for (int i = 0; i < 4 && j + i < len; ++i)
                    {
                        // Lanes 0 and 1 carry the left and right DC blocker. Lanes 2 and 3 hold
                        // the main samples, which movehl brings into lanes 0 and 1 to form s.
                        z = flushBelow (_mm_add_ps (rows[i], _mm_mul_ps (r, z)), floor12);
                        const __m128 sv = _mm_add_ps (_mm_movehl_ps (rows[i], rows[i]), z);
                        level = flushBelow (_mm_add_ps (level, _mm_mul_ps (_mm_sub_ps (sv, level), clv)), floor15);
                        env = flushBelow (_mm_add_ps (env, _mm_mul_ps (_mm_sub_ps (abs (level), env), cev)), floor15);
                        sRow[i] = sv;
                        eRow[i] = env;
                    }
                    _MM_TRANSPOSE4_PS (sRow[0], sRow[1], sRow[2], sRow[3]);
                    _MM_TRANSPOSE4_PS (eRow[0], eRow[1], eRow[2], eRow[3]);
                    _mm_store_ps (&S[0][j], sRow[0]);
                    _mm_store_ps (&S[1][j], sRow[1]);
                    _mm_store_ps (&LE[0][j], eRow[0]);
                    _mm_store_ps (&LE[1][j], eRow[1]);
                }
                alignas (16) float zs[4], ls[4], es[4];
                _mm_store_ps (zs, z);
                _mm_store_ps (ls, level);
                _mm_store_ps (es, env);
                for (int k = 0; k < 2; ++k)
                {
                    gy[k] = zs[k]; lf[k] = ls[k]; le[k] = es[k];
                    // The blocker's input history is the last e written, at index len when the
                    // stretch reaches the end.
                    gx[k] = E[k][std::min (hi, len)];
                }
                return;
            }

            // Local copies, so the states stay in registers next to the array stores.
            float x1[C], y1[C], l1[C], v1[C], r1[C];
            for (int k = 0; k < C; ++k)
            {
                x1[k] = gx[k]; y1[k] = gy[k]; l1[k] = lf[k]; v1[k] = le[k]; r1[k] = gainR[k];
            }
            for (int j = lo, end = std::min (hi, len); j < end; ++j)
                for (int k = 0; k < C; ++k)
                {
                    const float e = E[k][j + 1];
                    const float z = flushBelow (e - x1[k] + r1[k] * y1[k], 1e-12f);
                    x1[k] = e;
                    y1[k] = z;
                    const float sk = X[k][j] + z;
                    S[k][j] = sk;
                    l1[k] = flushBelow (l1[k] + (sk - l1[k]) * cl, 1e-15f);
                    v1[k] = flushBelow (v1[k] + (std::abs (l1[k]) - v1[k]) * ce, 1e-15f);
                    LE[k][j] = v1[k];
                }
            for (int k = 0; k < C; ++k)
            {
                gx[k] = x1[k]; gy[k] = y1[k]; lf[k] = l1[k]; le[k] = v1[k];
            }
        };

        // Saturator residue (no state besides the history it leaves behind), then the
        // colour DC blocker and the colour mix.
        const __m128 grDriveV = _mm_set1_ps (grDrive), relBoostV = _mm_set1_ps (relBoost);
        const __m128 lfShare = _mm_set1_ps (0.15f);
        __m128 Kv[C], satA[C], satB[C], satNorm[C], satT0[C], gv[C];
        for (int k = 0; k < C; ++k)
        {
            const AdaaSaturator& sat = chains[k].saturator;
            Kv[k] = _mm_set1_ps (headroomGain * driveScale * *driveNow[k] * 8.0f);
            satA[k] = _mm_set1_ps (sat.a);
            satB[k] = _mm_set1_ps (sat.b);
            satNorm[k] = _mm_set1_ps (sat.norm);
            satT0[k] = _mm_set1_ps (sat.t0);
            gv[k] = _mm_set1_ps (a.g[k]);
        }
        // The H3 emphasis of the colour stage (no state), on the mixed samples.
        const __m128 h3Mix = _mm_set1_ps (sm.colourMixNow), h3Amount = _mm_set1_ps (sm.h3Now);
        const auto emphasis = [&] (int lo, int hi) noexcept BRAX_INLINE
        {
            for (int k = 0; k < C; ++k)
                for (int j = lo; j < hi; j += 4)
                {
                    const __m128 v = _mm_loadu_ps (&V[k][j + 1]);
                    const __m128 D = _mm_load_ps (&Dv[k][j]);
                    const __m128 w = _mm_mul_ps (D, v);
                    const __m128 aw = abs (w);
                    const __m128 sign = _mm_or_ps (_mm_and_ps (w, signMask()), one);
                    const __m128 shaped = _mm_mul_ps (sign, _mm_add_ps (three, padeTanh (_mm_sub_ps (aw, three))));
                    const __m128 step = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (_mm_sub_ps (shaped, w), h3Mix), h3Amount), D);
                    _mm_storeu_ps (&V[k][j + 1], select (_mm_cmpgt_ps (aw, three), _mm_add_ps (v, step), v));
                }
        };
        const auto colourPass = [&] (int lo, int hi) noexcept BRAX_INLINE
        {
            const auto driveAt = [&] (int k, int j) noexcept BRAX_INLINE
            {
                const __m128 K = Kv[k];
                // Gp[k][j] is the gain reduction of the sample before j, the same value as
                // chain.lastGr in stageOut.
                const __m128 lastGr = _mm_loadu_ps (&Gp[k][j]);
                return _mm_mul_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (grDriveV, lastGr), relBoostV),
                                               _mm_mul_ps (lfShare, minOf (_mm_mul_ps (_mm_load_ps (&LE[k][j]), K), one))),
                                   K);
            };
            if (serialColour)
                for (int k = 0; k < C; ++k)
                    for (int j = lo; j < hi; j += 4)
                        _mm_store_ps (&Dv[k][j], driveAt (k, j));
            else
            {
                for (int k = 0; k < C; ++k)
                    for (int j = lo; j < hi; j += 4)
                    {
                        const __m128 D = driveAt (k, j);
                        const __m128 sx = _mm_mul_ps (D, _mm_load_ps (&S[k][j]));
                        const __m128 t = padeTanh (_mm_add_ps (_mm_mul_ps (satA[k], sx), satB[k]));
                        _mm_store_ps (&SX[k][j], sx);
                        _mm_store_ps (&T[k][j], t);
                        // The same plain residue as saturatorResidue, norm·(t − t0) − x, divided
                        // by D; the last x and t are kept for the history write-back.
                        _mm_storeu_ps (&Q[k][j + 1], _mm_div_ps (_mm_sub_ps (_mm_mul_ps (satNorm[k], _mm_sub_ps (t, satT0[k])), sx), D));
                    }
            }

            if (serialColour)
            {
                // H3 filters and the anti-aliased saturator carry a state of their own:
                // sample by sample per channel, each one's state in the sample order.
                const int end = std::min (hi, len);
                // Both channels' H3 shelves run pairwise over the stretch, and the saturator runs
                // per channel between the two shelves.
                if (C == 2 && h3On && lo < end)
                {
                    // The H3 filter pairs of both channels side by side, each over the stretch.
                    alignas (16) float U[2][kStageChunk];
                    std::memcpy (U[0], &S[0][lo], sizeof (float) * (size_t) (end - lo));
                    std::memcpy (U[1], &S[C - 1][lo], sizeof (float) * (size_t) (end - lo));
                    processBiquadPair (chains[0].h3Pre, chains[C - 1].h3Pre, U[0], U[1], end - lo);
                    for (int k = 0; k < C; ++k)
                        for (int j = lo; j < end; ++j)
                        {
                            const float Dk = Dv[k][j];
                            Q[k][j + 1] = saturatorResidue (chains[k].saturator, Dk * U[k][j - lo]) / Dk;
                        }
                    processBiquadPair (chains[0].h3De, chains[C - 1].h3De, &Q[0][lo + 1], &Q[C - 1][lo + 1], end - lo);
                }
                else
                    for (int k = 0; k < C; ++k)
                    {
                        ChannelChain& chain = chains[k];
                        for (int j = lo; j < end; ++j)
                        {
                            const float sv = S[k][j], Dk = Dv[k][j];
                            const float u = h3On ? chain.h3Pre.process (sv) : sv;
                            float q = saturatorResidue (chain.saturator, Dk * u) / Dk;
                            if (h3On)
                                q = chain.h3De.process (q);
                            Q[k][j + 1] = q;
                        }
                    }
            }

            const float mix = sm.colourMixNow;
            if constexpr (C == 2)
            {
                // Both channels side by side, as in the gain pass: rows { q - q' L, R }.
                const __m128 r = _mm_setr_ps (colourR[0], colourR[1], 0.0f, 0.0f);
                const __m128 floor12 = _mm_set1_ps (1e-12f), mixV = _mm_set1_ps (mix);
                __m128 z = _mm_setr_ps (cy[0], cy[1], 0.0f, 0.0f);
                for (int j = lo; j < hi && j < len; j += 4)
                {
                    __m128 t0 = _mm_sub_ps (_mm_loadu_ps (&Q[0][j + 1]), _mm_loadu_ps (&Q[0][j]));
                    __m128 t1 = _mm_sub_ps (_mm_loadu_ps (&Q[1][j + 1]), _mm_loadu_ps (&Q[1][j]));
                    __m128 t2 = zero, t3 = zero;
                    _MM_TRANSPOSE4_PS (t0, t1, t2, t3);
                    const __m128 rows[4] = { t0, t1, t2, t3 };
                    __m128 zRow[4] = { zero, zero, zero, zero };
                    for (int i = 0; i < 4 && j + i < len; ++i)
                    {
                        // Each step is one sample of both channels' colour DC blocker, so the
                        // recurrence keeps sample order.
                        z = flushBelow (_mm_add_ps (rows[i], _mm_mul_ps (r, z)), floor12);
                        zRow[i] = z;
                    }
                    _MM_TRANSPOSE4_PS (zRow[0], zRow[1], zRow[2], zRow[3]);
                    _mm_storeu_ps (&V[0][j + 1], _mm_add_ps (_mm_load_ps (&S[0][j]), _mm_mul_ps (mixV, zRow[0])));
                    _mm_storeu_ps (&V[1][j + 1], _mm_add_ps (_mm_load_ps (&S[1][j]), _mm_mul_ps (mixV, zRow[1])));
                }
                alignas (16) float zs[4];
                _mm_store_ps (zs, z);
                for (int k = 0; k < 2; ++k)
                {
                    cy[k] = zs[k];
                    cx[k] = Q[k][std::min (hi, len)];
                }
                if (h3On)
                    emphasis (lo, hi);
                return;
            }

            float x1[C], y1[C], r1[C];
            for (int k = 0; k < C; ++k)
            {
                x1[k] = cx[k]; y1[k] = cy[k]; r1[k] = colourR[k];
            }
            for (int j = lo, end = std::min (hi, len); j < end; ++j)
                for (int k = 0; k < C; ++k)
                {
                    const float q = Q[k][j + 1];
                    const float z = flushBelow (q - x1[k] + r1[k] * y1[k], 1e-12f);
                    x1[k] = q;
                    y1[k] = z;
                    V[k][j + 1] = S[k][j] + mix * z;
                }
            for (int k = 0; k < C; ++k)
            {
                cx[k] = x1[k]; cy[k] = y1[k];
            }
            if (h3On)
                emphasis (lo, hi);
        };

        // Output guard (its history is the previous unguarded sample), then the colour
        // meters; soft clip, listen and the write-back (no state).
        const __m128 knee = _mm_set1_ps (0.65313f), span = _mm_set1_ps (0.26944f);
        const __m128 softClipNow = _mm_set1_ps (sm.softClipNow);
        __m128 grMax = _mm_set1_ps (gainReductionMax);
        const auto finalPass = [&] (int lo, int hi) noexcept BRAX_INLINE
        {
            for (int k = 0; k < C; ++k)
            {
                const Guard4 guard (chains[k].outGuardThreshold);
                for (int j = lo; j < hi; j += 4)
                    _mm_store_ps (&OUT[k][j], guard (_mm_loadu_ps (&V[k][j + 1]), _mm_loadu_ps (&V[k][j])));
            }

            const float cm = coefMeter;
            if constexpr (C == 2)
            {
                // The six meter recurrences of a sample in two registers: { distortion L, R,
                // signal L, R } and { cross L, R }; their inputs worked out four samples at a
                // time and turned into one row per sample.
                const __m128 cmv = _mm_set1_ps (cm), floor24 = _mm_set1_ps (1e-24f);
                __m128 A = _mm_setr_ps (md[0], md[1], ms[0], ms[1]);
                __m128 B = _mm_setr_ps (mc[0], mc[1], 0.0f, 0.0f);
                for (int j = lo; j < hi && j < len; j += 4)
                {
                    const __m128 s0 = _mm_load_ps (&S[0][j]), s1 = _mm_load_ps (&S[1][j]);
                    const __m128 e0 = _mm_sub_ps (_mm_load_ps (&OUT[0][j]), s0);
                    const __m128 e1 = _mm_sub_ps (_mm_load_ps (&OUT[1][j]), s1);
                    __m128 r0 = _mm_mul_ps (e0, e0), r1 = _mm_mul_ps (e1, e1), r2 = _mm_mul_ps (s0, s0), r3 = _mm_mul_ps (s1, s1);
                    __m128 q0 = _mm_mul_ps (e0, s0), q1 = _mm_mul_ps (e1, s1), q2 = _mm_setzero_ps(), q3 = _mm_setzero_ps();
                    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
                    _MM_TRANSPOSE4_PS (q0, q1, q2, q3);
                    const __m128 rows[4] = { r0, r1, r2, r3 };
                    const __m128 cross[4] = { q0, q1, q2, q3 };
                    for (int i = 0; i < 4 && j + i < len; ++i)
                    {
                        // A and B advance one sample at a time, so the meters keep the order of
                        // stageOut.
                        A = flushBelow (_mm_add_ps (A, _mm_mul_ps (_mm_sub_ps (rows[i], A), cmv)), floor24);
                        B = flushBelow (_mm_add_ps (B, _mm_mul_ps (_mm_sub_ps (cross[i], B), cmv)), floor24);
                    }
                }
                alignas (16) float a4[4], b4[4];
                _mm_store_ps (a4, A);
                _mm_store_ps (b4, B);
                md[0] = a4[0]; md[1] = a4[1]; ms[0] = a4[2]; ms[1] = a4[3];
                mc[0] = b4[0]; mc[1] = b4[1];
            }
            else
            {
                float d1[C], s1[C], c1[C];
                for (int k = 0; k < C; ++k)
                {
                    d1[k] = md[k]; s1[k] = ms[k]; c1[k] = mc[k];
                }
                for (int j = lo, end = std::min (hi, len); j < end; ++j)
                    for (int k = 0; k < C; ++k)
                    {
                        const float sk = S[k][j];
                        const float ee = OUT[k][j] - sk;
                        d1[k] = flushBelow (d1[k] + (ee * ee - d1[k]) * cm, 1e-24f);
                        s1[k] = flushBelow (s1[k] + (sk * sk - s1[k]) * cm, 1e-24f);
                        c1[k] = flushBelow (c1[k] + (ee * sk - c1[k]) * cm, 1e-24f);
                    }
                for (int k = 0; k < C; ++k)
                {
                    md[k] = d1[k]; ms[k] = s1[k]; mc[k] = c1[k];
                }
            }

            for (int k = 0; k < C; ++k)
            {
                float* dst = a.main[k] + at;
                for (int j = lo; j < hi; j += 4)
                {
                    // Padding lanes hold a gain reduction of 0, which cannot raise the maximum.
                    grMax = _mm_max_ps (_mm_loadu_ps (&Gp[k][j + 1]), grMax);
                    __m128 out = listen ? _mm_load_ps (&Dd[k][j]) : _mm_load_ps (&OUT[k][j]);
                    if (a.softClipOn && ! listen)
                    {
                        __m128 cl = _mm_mul_ps (gv[k], out);
                        const __m128 ac = abs (cl);
                        const __m128 shaped = _mm_or_ps (_mm_and_ps (cl, signMask()),
                                                         _mm_add_ps (knee, _mm_mul_ps (span, padeTanh (_mm_div_ps (_mm_sub_ps (ac, knee), span)))));
                        cl = select (_mm_cmpgt_ps (ac, knee), shaped, cl);
                        out = _mm_add_ps (out, _mm_mul_ps (_mm_sub_ps (_mm_div_ps (cl, gv[k]), out), softClipNow));
                    }
                    // A tail of fewer than four samples goes through a buffer so nothing past len
                    // is written.
                    if (j + 4 <= len)
                        _mm_storeu_ps (dst + j, out);
                    else
                    {
                        alignas (16) float tail[4];
                        _mm_store_ps (tail, out);
                        for (int i = 0; j + i < len; ++i)
                            dst[j + i] = tail[i];
                    }
                }
            }
        };

        // The three recurrences of a stretch are serial chains; running the passes a
        // stretch apart lets the chains of neighbouring stretches overlap.
        constexpr int step = 16;
        // Gain runs on stretch lo, colour one stretch behind and the final pass two behind, so
        // each stretch meets the three passes in order. For nv = 40: gain 0–16; then gain 16–32
        // with colour 0–16; then gain 32–40, colour 16–32 and final 0–16; then colour 32–40 with
        // final 16–32; then final 32–40.
        for (int lo = 0; lo < nv + 2 * step; lo += step)
        {
            if (lo < nv)
                gainPass (lo, std::min (lo + step, nv));
            if (lo >= step && lo - step < nv)
                colourPass (lo - step, std::min (lo, nv));
            if (lo >= 2 * step && lo - 2 * step < nv)
                finalPass (lo - 2 * step, std::min (lo - step, nv));
        }

        for (int k = 0; k < C; ++k)
        {
            ChannelChain& ck = chains[k];
            ck.dcGainX = gx[k]; ck.dcGainY = gy[k]; ck.lfLevel = lf[k]; ck.lfEnvelope = le[k];
            ck.dcColourX = cx[k]; ck.dcColourY = cy[k];
            ck.meterDist = md[k]; ck.meterSignal = ms[k]; ck.meterCross = mc[k];
            if (! serialColour)
            {
                // When the plain saturator ran packed, its history is set to the last sample, just
                // as saturatorResidue would have left it.
                chains[k].saturator.xPrev = SX[k][len - 1];
                chains[k].saturator.tPrev = T[k][len - 1];
            }
            chains[k].outGuardPrev = V[k][len];
            chains[k].lastGr = Gp[k][len];
        }
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, grMax);
        for (float v : lanes)
            gainReductionMax = std::max (gainReductionMax, v);
    };
#endif

    // A stretch of samples over which nothing glides, run stage by stage: every state
    // belongs to one stage and one channel, so the results are those of the
    // sample-by-sample order, while independent samples overlap (four at a time in an SSE
    // register where a stage has no state of its own).
    const auto runStaged = [&] (int at, int len) noexcept
    {
        alignas (16) float X[C][kStageChunk], Dd[C][kStageChunk], GRs[C][kStageChunk], M[kStageChunk];

        // Input stage.
        bool inDone = false;
#if BRAX_ENGINE_PACKED
        {
            {
                // Guard and detector signal four samples at a time per channel (the guard's
                // history is the previous unguarded input); the sidechain filters, the low cut
                // and the lookahead follow per channel, each filter over the whole stretch
                // (every one has its own state and takes one signal).
                const int nv = (len + 3) & ~3;
                // The detector is scaled here only when no filter follows; with sidechain filters
                // the scale is applied after them, as in stageIn.
                const __m128 detScaleV = _mm_set1_ps (detScale);
                for (int k = 0; k < C; ++k)
                {
                    alignas (16) float P[kStageChunk + 4];
                    P[0] = chains[k].inGuardPrev;
                    std::memcpy (P + 1, a.main[k] + at, sizeof (float) * (size_t) len);
                    for (int j = len; j < nv; ++j)
                        P[j + 1] = 0.0f;
                    const packed::Guard4 guard (chains[k].inGuardThreshold);
                    const __m128 detGain = _mm_set1_ps (*detGainNow[k]);
                    const float* scIn = a.useSidechain ? a.sc[k] + at : nullptr;
                    const bool filtered = a.scFiltersOn;
                    for (int j = 0; j < nv; j += 4)
                    {
                        __m128 xs = _mm_loadu_ps (P + j + 1);
                        if (a.colourOn)
                            xs = guard (xs, _mm_loadu_ps (P + j));
                        _mm_store_ps (&X[k][j], xs);
                        if (scIn == nullptr)
                            _mm_store_ps (&Dd[k][j], filtered ? xs : _mm_mul_ps (_mm_mul_ps (xs, detScaleV), detGain));
                    }
                    if (filtered && scIn != nullptr)
                        std::memcpy (Dd[k], scIn, sizeof (float) * (size_t) len);
                    else if (scIn != nullptr)
                        for (int j = 0; j < len; ++j)
                            Dd[k][j] = scIn[j] * detScale * *detGainNow[k];
                    if (a.colourOn)
                        chains[k].inGuardPrev = P[len];
                }
                if (a.scFiltersOn)
                {
                    // Each filter over the stretch; a filter both channels use runs on both
                    // at once.
                    const auto filterStage = [&] (Biquad ChannelChain::*f, bool ChannelChain::*on) noexcept
                    {
                        // A filter that is on in both channels runs pairwise; otherwise each
                        // channel runs its own filter if it is on.
                        if (C == 2 && chains[0].*on && chains[1].*on)
                        {
                            processBiquadPair (chains[0].*f, chains[1].*f, Dd[0], Dd[C - 1], len);
                            return;
                        }
                        for (int k = 0; k < C; ++k)
                            if (chains[k].*on)
                                for (int j = 0; j < len; ++j)
                                    Dd[k][j] = (chains[k].*f).process (Dd[k][j]);
                    };
                    filterStage (&ChannelChain::scHpf, &ChannelChain::scHpfOn);
                    filterStage (&ChannelChain::scBandEq, &ChannelChain::scBandOn);
                    filterStage (&ChannelChain::scEq, &ChannelChain::scEqOn);
                    for (int k = 0; k < C; ++k)
                        for (int j = 0; j < len; ++j)
                            Dd[k][j] = Dd[k][j] * detScale * *detGainNow[k];
                }
                const bool lowCutPaired = C == 2 && sm.lowCutNow > 0.0f;
                if (lowCutPaired)
                {
                    // Both channels' low cut sections side by side, each over the stretch.
                    alignas (16) float Y[2][kStageChunk];
                    for (int k = 0; k < C; ++k)
                        std::memcpy (Y[k], X[k], sizeof (float) * (size_t) len);
                    processBiquadPair (chains[0].lowCut1, chains[C - 1].lowCut1, Y[0], Y[1], len);
                    processBiquadPair (chains[0].lowCut2, chains[C - 1].lowCut2, Y[0], Y[1], len);
                    for (int k = 0; k < C; ++k)
                        for (int j = 0; j < len; ++j)
                        {
                            const float xs = X[k][j];
                            X[k][j] = xs + (Y[k][j] - xs) * sm.lowCutNow;
                        }
                }
                for (int k = 0; k < C; ++k)
                {
                    ChannelChain& chain = chains[k];
                    if (sm.lowCutNow > 0.0f && ! lowCutPaired)
                        for (int j = 0; j < len; ++j)
                        {
                            const float xs = X[k][j];
                            const float y = chain.lowCut2.process (chain.lowCut1.process (xs));
                            X[k][j] = xs + (y - xs) * sm.lowCutNow;
                        }
                    // The lookahead ring runs sample by sample per channel after the low cut, as
                    // in stageIn.
                    if (lookaheadSamplesOs > 0)
                        for (int j = 0; j < len; ++j)
                            X[k][j] = ringDelay (chain.osRing.data(), chain.osRingIndex, lookaheadSamplesOs, X[k][j]);
                }
                inDone = true;
            }
        }
#endif
        if (! inDone)
            for (int k = 0; k < C; ++k)
                for (int j = 0; j < len; ++j)
                {
                    Dd[k][j] = a.useSidechain ? a.sc[k][at + j] : 0.0f;
                    X[k][j] = stageIn (k, a.main[k][at + j], Dd[k][j]);
                }

        // Detector.
        bool detectDone = false;
        if constexpr (C == 2)
        {
            // Without a slot crossfade the stereo detector runs over the whole stretch, with the
            // same make-up for every sample.
            if (! (sm.slotFade < 1.0f))
            {
                const float m = (sm.makeupTo - sm.makeupFrom) * sm.slotFade + sm.makeupFrom;
                alignas (16) float R[2][kStageChunk];
                const float link = sm.classicLinkNow;
                int j0 = 0;
#if BRAX_ENGINE_PACKED
                {
                    const __m128 zero = _mm_setzero_ps(), rect = _mm_set1_ps (-0.94f);
                    const __m128 linkV = _mm_set1_ps (link), two = _mm_set1_ps (2.0f), mv = _mm_set1_ps (m);
                    for (; j0 + 4 <= len; j0 += 4)
                    {
                        __m128 d0 = _mm_load_ps (&Dd[0][j0]), d1 = _mm_load_ps (&Dd[1][j0]);
                        if (link > 0.0f)
                        {
                            const __m128 mean = _mm_div_ps (_mm_add_ps (d0, d1), two);
                            d0 = _mm_add_ps (d0, _mm_mul_ps (_mm_sub_ps (mean, d0), linkV));
                            d1 = _mm_add_ps (d1, _mm_mul_ps (_mm_sub_ps (mean, d1), linkV));
                            _mm_store_ps (&Dd[0][j0], d0);
                            _mm_store_ps (&Dd[1][j0], d1);
                        }
                        _mm_store_ps (&R[0][j0], packed::select (_mm_cmpge_ps (d0, zero), d0, _mm_mul_ps (rect, d0)));
                        _mm_store_ps (&R[1][j0], packed::select (_mm_cmpge_ps (d1, zero), d1, _mm_mul_ps (rect, d1)));
                        _mm_store_ps (M + j0, mv);
                    }
                }
#endif
                for (int j = j0; j < len; ++j)
                {
                    float d0 = Dd[0][j], d1 = Dd[1][j];
                    if (link > 0.0f)
                    {
                        const float mean = (d0 + d1) / 2.0f;
                        d0 = d0 + (mean - d0) * link;
                        d1 = d1 + (mean - d1) * link;
                        Dd[0][j] = d0;
                        Dd[1][j] = d1;
                    }
                    R[0][j] = d0 >= 0.0f ? d0 : -0.94f * d0;
                    R[1][j] = d1 >= 0.0f ? d1 : -0.94f * d1;
                    M[j] = m;
                }
                const int G = activeSlot;
                detectorRunStereo (states[G][0], states[G][1], R[0], R[1], len, slots[G], curves, timingPos,
                                   onset[G], GRs[0], GRs[1]);
                const float image = sm.imageLinkNow;
                if (image > 0.0f)
                {
                    int j = 0;
#if BRAX_ENGINE_PACKED
                    const __m128 imageV = _mm_set1_ps (image);
                    for (; j + 4 <= len; j += 4)
                    {
                        const __m128 g0 = _mm_load_ps (&GRs[0][j]), g1 = _mm_load_ps (&GRs[1][j]);
                        const __m128 mx = packed::maxOf (g0, g1);
                        _mm_store_ps (&GRs[0][j], _mm_add_ps (g0, _mm_mul_ps (_mm_sub_ps (mx, g0), imageV)));
                        _mm_store_ps (&GRs[1][j], _mm_add_ps (g1, _mm_mul_ps (_mm_sub_ps (mx, g1), imageV)));
                    }
#endif
                    for (; j < len; ++j)
                    {
                        const float g0 = GRs[0][j], g1 = GRs[1][j];
                        const float mx = std::max (g0, g1);
                        GRs[0][j] = g0 + (mx - g0) * image;
                        GRs[1][j] = g1 + (mx - g1) * image;
                    }
                }
                detectDone = true;
            }
        }
        // Mono, or a crossfade under way, goes sample by sample through stageDetect.
        if (! detectDone)
            for (int j = 0; j < len; ++j)
            {
                float d[C], gr[C];
                for (int k = 0; k < C; ++k)
                    d[k] = Dd[k][j];
                M[j] = stageDetect (d, gr);
                for (int k = 0; k < C; ++k)
                {
                    Dd[k][j] = d[k];
                    GRs[k][j] = gr[k];
                }
            }

        // Output stage.
#if BRAX_ENGINE_PACKED
        {
            for (int k = 0; k < C; ++k)   // the four-sample passes read up to the next multiple of 4
                for (int j = len; j < ((len + 3) & ~3); ++j)
                    Dd[k][j] = 0.0f;
            // The packed output stage covers only the colour-on case; otherwise stageOut runs
            // sample by sample.
            if (a.colourOn)
            {
                outPacked (at, len, X, GRs, M, Dd);
                return;
            }
        }
#endif
        for (int k = 0; k < C; ++k)
            for (int j = 0; j < len; ++j)
                a.main[k][at + j] = stageOut (k, X[k][j], GRs[k][j], M[j], Dd[k][j]);
    };

    // Timings, onsets and drive are refreshed once per group of 16 oversampled samples.
    constexpr int group = 16;
    for (int start = 0, end = 0; start < a.n; start = end)
    {
        end = std::min (start + group, a.n);

        const bool movedA = smoothToward (sm.logAttackNow, attackTarget, coefTiming);
        const bool movedR = smoothToward (sm.logReleaseNow, releaseTarget, coefTiming);
        // Timings are recomputed when either log time moved or a crossfade is under way, in which
        // case both slots get them.
        if (movedA || movedR || sm.slotFade < 1.0f)
            updateTimings();
        if (movedA || movedR)
        {
            timingPos = timingPosition();
            relBoost = 1.0f + 0.25f * releasePosition();
        }

        // All-in doubles the gain-reduction share of the colour drive.
        grDrive = slots[activeSlot].allIn ? 0.04f : 0.02f;
        onset[0] = computeCurveOnsetGain (curves, slots[0]);
        onset[1] = computeCurveOnsetGain (curves, slots[1]);

        // If any core-side value still glides, this group runs sample by sample with per-sample
        // smoothing.
        const bool smoothing = sm.classicLinkNow != a.classicTarget || sm.imageLinkNow != a.imageTarget
                            || sm.hotLinkNow != a.hotLinkTarget || sm.headroomDbNow != headroomTarget
                            || sm.colourMixNow != colourMixTarget || sm.lowCutNow != a.lowCutTarget
                            || sm.driveNow != a.driveTarget || sm.biasNow != a.biasTarget
                            || sm.h3Now != h3Target
                            || sm.detGainLNow != detGainL || sm.detGainRNow != detGainR
                            || sm.driveL != tolerance.driveFactorL || sm.driveR != tolerance.driveFactorR;

        if (! smoothing)
        {
            // Nothing glides in this group. With the timings at rest and no slot crossfade,
            // nothing the groups recompute can change in the rest of the sub-block either
            // (the same timings, onsets and drive would come out), so the stretch runs on
            // to its end.
            if (! movedA && ! movedR && ! (sm.slotFade < 1.0f))
                end = a.n;
            // Staged runs are cut into chunks of kStageChunk, the size of their stack arrays.
            for (int at = start; at < end; at += kStageChunk)
                runStaged (at, std::min (kStageChunk, end - at));
            continue;
        }

        for (int i = start; i < end; ++i)
        {
            smoothToward (sm.classicLinkNow, a.classicTarget, coefOs30);
            smoothToward (sm.imageLinkNow, a.imageTarget, coefOs30);
            if (smoothToward (sm.hotLinkNow, a.hotLinkTarget, coefOs30))
            {
                detScale = 1.0f - 0.5f * sm.hotLinkNow;
                driveScale = 1.0f + sm.hotLinkNow;
            }
            for (int k = 0; k < 2; ++k)
            {
                smoothToward (*detGainNow[k], detGainTarget[k], coefOs30);
                smoothToward (*driveNow[k], driveTarget[k], coefOs30);
            }
            smoothToward (sm.colourMixNow, colourMixTarget, coefOs30);
            smoothToward (sm.lowCutNow, a.lowCutTarget, coefOs30);
            if (smoothToward (sm.headroomDbNow, headroomTarget, coefOs50))
                headroomGain = dbToGain (sm.headroomDbNow);

            const bool movedDrive = smoothToward (sm.driveNow, a.driveTarget, coefOs20);
            const bool movedBias = smoothToward (sm.biasNow, a.biasTarget, coefOs20);
            // Saturator coefficients are recomputed only when drive or bias actually moved.
            if (movedDrive || movedBias)
                for (auto& chain : chains)
                    chain.saturator.setup (sm.driveNow, sm.biasNow);

            // When H3 starts from 0 its filters are cleared, so its fade-in starts from rest.
            if (sm.h3Now == 0.0f && h3Target > 0.0f)
                for (auto& chain : chains)
                {
                    chain.h3Pre.clearState();
                    chain.h3De.clearState();
                }
            if (smoothToward (sm.h3Now, h3Target, coefOs20))
                for (auto& chain : chains)
                    designH3 (chain);

            float x[C], d[C], gr[C];
            for (int k = 0; k < C; ++k)
            {
                d[k] = a.useSidechain ? a.sc[k][i] : 0.0f;
                x[k] = stageIn (k, a.main[k][i], d[k]);
            }
            const float m = stageDetect (d, gr);
            for (int k = 0; k < C; ++k)
                a.main[k][i] = stageOut (k, x[k], gr[k], m, d[k]);
        }
    }
}

//==============================================================================
void CompressorEngine::captureSettleSnapshot (SettleSnapshot& s, bool bypassed) const
{
    // Records every value a silent block can change: filter designs and states, guards, saturator,
    // DC blockers, meters, the smoothed values, both banks, the params, and the fade and hold
    // counters.
    for (int k = 0; k < 2; ++k)
    {
        const ChannelChain& c = chains[k];
        ChainSnapshot& t = s.chains[k];
        t.scHpf = c.scHpf;
        t.scBandEq = c.scBandEq;
        t.scEq = c.scEq;
        t.scHpfOn = c.scHpfOn;
        t.scBandOn = c.scBandOn;
        t.scEqOn = c.scEqOn;
        t.guards[0] = c.inGuardThreshold;
        t.guards[1] = c.inGuardPrev;
        t.guards[2] = c.outGuardThreshold;
        t.guards[3] = c.outGuardPrev;
        t.saturator = c.saturator;
        t.dc[0] = c.dcGainR;
        t.dc[1] = c.dcGainX;
        t.dc[2] = c.dcGainY;
        t.dc[3] = c.dcColourR;
        t.dc[4] = c.dcColourX;
        t.dc[5] = c.dcColourY;
        t.lowCut1 = c.lowCut1;
        t.lowCut2 = c.lowCut2;
        t.h3Pre = c.h3Pre;
        t.h3De = c.h3De;
        t.wetLow = c.wetLow;
        t.wetHigh = c.wetHigh;
        t.meters[0] = c.lfLevel;
        t.meters[1] = c.lfEnvelope;
        t.meters[2] = c.meterDist;
        t.meters[3] = c.meterSignal;
        t.meters[4] = c.meterCross;
    }
    s.values = sm;
    s.osBank = osBank;
    s.dryBank = dryBank;
    s.params = params;
    s.activeSlot = activeSlot;
    s.holdSamples = holdSamples;
    s.reconfigPending = reconfigPending;
    s.bypassed = bypassed;
}

// Snapshots are equal only if every float matches with ==, so a NaN anywhere keeps settled false
// and blocks are processed in full.
bool CompressorEngine::sameSettleSnapshot (const SettleSnapshot& a, const SettleSnapshot& b) noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        const ChainSnapshot& x = a.chains[k];
        const ChainSnapshot& y = b.chains[k];
        if (! (sameBiquad (x.scHpf, y.scHpf) && sameBiquad (x.scBandEq, y.scBandEq) && sameBiquad (x.scEq, y.scEq)
               && x.scHpfOn == y.scHpfOn && x.scBandOn == y.scBandOn && x.scEqOn == y.scEqOn
               && sameFloats (x.guards, y.guards) && sameAdaaSaturator (x.saturator, y.saturator)
               && sameFloats (x.dc, y.dc) && sameBiquad (x.lowCut1, y.lowCut1) && sameBiquad (x.lowCut2, y.lowCut2)
               && sameBiquad (x.h3Pre, y.h3Pre) && sameBiquad (x.h3De, y.h3De)
               && sameBiquad (x.wetLow, y.wetLow) && sameBiquad (x.wetHigh, y.wetHigh)
               && sameFloats (x.meters, y.meters)))
            return false;
    }
    return sameFloats (a.values, b.values) && samePolyphaseIirBank (a.osBank, b.osBank)
        && samePolyphaseIirBank (a.dryBank, b.dryBank) && sameEngineParams (a.params, b.params)
        && a.activeSlot == b.activeSlot && a.holdSamples == b.holdSamples
        && a.reconfigPending == b.reconfigPending && a.bypassed == b.bypassed;
}
