#pragma once
// Four samples of one channel at a time in an SSE register, for the engine's packed passes.
// Every operation is the scalar one lane by lane, in the same order, so the results are
// bit-identical to the scalar code: std::min (a, b) is _mm_min_ps (b, a) and std::max (a, b)
// is _mm_max_ps (b, a), NaNs included; branches become selects of both sides.
// BRAX_ENGINE_PACKED is 1 where SSE2 is available; the scalar code is the reference.

#if defined(__SSE2__)
 #include <emmintrin.h>
 #include <immintrin.h>
 #include <xmmintrin.h>
 #define BRAX_ENGINE_PACKED 1
#else
 #define BRAX_ENGINE_PACKED 0
#endif

#if BRAX_ENGINE_PACKED
 #include <algorithm>
 #include <cstring>

 #include "Kernels.h"

namespace engine::packed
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

// fastLog2 of Kernels.h, four lanes at once (same steps, same order).
inline __m128 fastLog2 (__m128 x) noexcept
{
    const __m128i bits = _mm_castps_si128 (x);
    __m128i e = _mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff)), _mm_set1_epi32 (127));
    __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
    const __m128 high = _mm_cmpgt_ps (m, _mm_set1_ps (1.4142135f));
    m = select (high, _mm_div_ps (m, _mm_set1_ps (2.0f)), m);
    e = _mm_sub_epi32 (e, _mm_castps_si128 (high));   // the mask is -1 where m was halved
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 z = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
    const __m128 z2 = _mm_mul_ps (z, z);
    const __m128 p = _mm_add_ps (_mm_mul_ps (z2, _mm_add_ps (_mm_mul_ps (z2, _mm_add_ps (_mm_mul_ps (z2, _mm_set1_ps (0.14285715f)),
                                                                                        _mm_set1_ps (0.2f))),
                                                            _mm_set1_ps (0.33333334f))),
                                 one);
    return _mm_add_ps (_mm_mul_ps (_mm_mul_ps (p, z), _mm_set1_ps (2.88539f)), _mm_cvtepi32_ps (e));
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
        if (_mm_movemask_ps (inside) == 15)
            return smooth;
        const __m128 clipped = _mm_or_ps (_mm_and_ps (v, signMask()), limit);
        const __m128 cubic = _mm_sub_ps (v, _mm_div_ps (_mm_mul_ps (_mm_mul_ps (v, v), v), threeTT));
        return select (inside, smooth, select (_mm_cmpge_ps (av, T), clipped, cubic));
    }
};
} // namespace engine::packed

// Eight samples at a time with AVX2 and fused multiply-add, for processors that have them
// (cpuHasAvx2Fma); these forms round differently from the plain ones, so an engine in its
// reference form never calls them.
namespace engine::wide
{
// The packed helpers above, eight lanes at once (same operations in the same order, no
// fused multiply-add, so the same bits as the four-lane and the scalar forms).
[[gnu::target ("avx2,fma")]] inline __m256 abs8 (__m256 v) noexcept
{
    return _mm256_and_ps (v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)));
}
[[gnu::target ("avx2,fma")]] inline __m256 select8 (__m256 mask, __m256 a, __m256 b) noexcept
{
    return _mm256_or_ps (_mm256_and_ps (mask, a), _mm256_andnot_ps (mask, b));
}
[[gnu::target ("avx2,fma")]] inline __m256 minOf8 (__m256 a, __m256 b) noexcept { return _mm256_min_ps (b, a); }
[[gnu::target ("avx2,fma")]] inline __m256 maxOf8 (__m256 a, __m256 b) noexcept { return _mm256_max_ps (b, a); }

[[gnu::target ("avx2,fma")]] inline __m256 padeTanh8 (__m256 x) noexcept
{
    x = minOf8 (maxOf8 (x, _mm256_set1_ps (-4.97f)), _mm256_set1_ps (4.97f));
    const __m256 y = _mm256_mul_ps (x, x);
    const __m256 num = _mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (y, _mm256_set1_ps (378.0f)), y),
                                                                    _mm256_set1_ps (17325.0f)), y), _mm256_set1_ps (135135.0f));
    const __m256 den = _mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (28.0f), y),
                                                                                                  _mm256_set1_ps (3150.0f)), y),
                                                                    _mm256_set1_ps (62370.0f)), y), _mm256_set1_ps (135135.0f));
    return _mm256_div_ps (_mm256_mul_ps (x, num), den);
}

[[gnu::target ("avx2,fma")]] inline __m256 fastExp2x8 (__m256 x) noexcept
{
    x = minOf8 (maxOf8 (x, _mm256_set1_ps (-126.0f)), _mm256_set1_ps (126.0f));
    const __m256 half = _mm256_set1_ps (0.5f);
    const __m256i up = _mm256_cvttps_epi32 (_mm256_add_ps (x, half));
    const __m256i down = _mm256_sub_epi32 (_mm256_setzero_si256(), _mm256_cvttps_epi32 (_mm256_sub_ps (half, x)));
    const __m256i nonNegative = _mm256_castps_si256 (_mm256_cmp_ps (x, _mm256_setzero_ps(), _CMP_GE_OQ));
    const __m256i n = _mm256_or_si256 (_mm256_and_si256 (nonNegative, up), _mm256_andnot_si256 (nonNegative, down));
    const __m256 f = _mm256_sub_ps (x, _mm256_cvtepi32_ps (n));
    __m256 p = _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (0.0013333558f), f), _mm256_set1_ps (0.009618129f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (0.05550411f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (0.2402265f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (0.6931472f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (1.0f));
    const __m256 scale = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (n, _mm256_set1_epi32 (127)), 23));
    return _mm256_mul_ps (p, scale);
}

// The output stage's gain step (see its gain pass) for samples lo.. of a stretch, eight at a
// time while eight remain: E[j + 1] = x (gain - 1) from the sample x = X[j], its gain
// reduction GR[j] and the make-up M[j]; grMax takes the largest gain reduction seen.
// Returns where it stopped.
[[gnu::target ("avx2,fma")]] inline int gainChangeRun (const float* X, const float* GR, const float* M, float* E1,
                                                     int lo, int hi, float& grMax) noexcept
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f), two = _mm256_set1_ps (2.0f);
    const __m256 three = _mm256_set1_ps (3.0f), toLog2 = _mm256_set1_ps (-kDbToLog2);
    __m256 most = _mm256_set1_ps (grMax);
    int j = lo;
    for (; j + 8 <= hi; j += 8)
    {
        const __m256 xs = _mm256_loadu_ps (X + j);
        const __m256 g = _mm256_loadu_ps (GR + j);
        most = _mm256_max_ps (g, most);
        const __m256 m = _mm256_loadu_ps (M + j);
        const __m256 nn = minOf8 (_mm256_div_ps (g, three), one);
        const __m256 net = _mm256_and_ps (_mm256_cmp_ps (g, zero, _CMP_GT_OQ),
                                          _mm256_sub_ps (g, _mm256_mul_ps (_mm256_mul_ps (_mm256_sub_ps (two, nn), nn), m)));
        const __m256 y = select8 (_mm256_cmp_ps (net, zero, _CMP_NEQ_UQ),
                                  _mm256_mul_ps (xs, fastExp2x8 (_mm256_mul_ps (toLog2, net))), xs);
        _mm256_storeu_ps (E1 + j, _mm256_sub_ps (y, xs));
    }
    alignas (32) float lanes[8];
    _mm256_store_ps (lanes, most);
    for (float v : lanes)
        grMax = std::max (grMax, v);
    return j;
}

// The colour drive and the plain saturator's residue (see the colour pass) for samples lo..
// of a stretch, eight at a time while eight remain. lastGr[j] is the gain reduction before
// sample j, env[j] the low-frequency envelope, s[j] the signal. Writes the drive D[j]; with
// residue set also the saturator's input sx[j], its tanh t[j] and the residue q[j + 1]
// (divided by the drive). Returns where it stopped.
struct ColourDrive
{
    float K, grDrive, relBoost, lfShare, satA, satB, satNorm, satT0;
};

[[gnu::target ("avx2,fma")]] inline int colourRun (const ColourDrive& c, const float* lastGr, const float* env,
                                                 const float* s, float* D, float* sx, float* t, float* q1,
                                                 bool residue, int lo, int hi) noexcept
{
    const __m256 K = _mm256_set1_ps (c.K), grDrive = _mm256_set1_ps (c.grDrive), relBoost = _mm256_set1_ps (c.relBoost);
    const __m256 lfShare = _mm256_set1_ps (c.lfShare), one = _mm256_set1_ps (1.0f);
    const __m256 a = _mm256_set1_ps (c.satA), b = _mm256_set1_ps (c.satB);
    const __m256 norm = _mm256_set1_ps (c.satNorm), t0 = _mm256_set1_ps (c.satT0);
    int j = lo;
    for (; j + 8 <= hi; j += 8)
    {
        const __m256 drive = _mm256_mul_ps (_mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (grDrive, _mm256_loadu_ps (lastGr + j)), relBoost),
                                                           _mm256_mul_ps (lfShare, minOf8 (_mm256_mul_ps (_mm256_loadu_ps (env + j), K), one))),
                                            K);
        if (! residue)
        {
            _mm256_storeu_ps (D + j, drive);
            continue;
        }
        const __m256 x = _mm256_mul_ps (drive, _mm256_loadu_ps (s + j));
        const __m256 th = padeTanh8 (_mm256_add_ps (_mm256_mul_ps (a, x), b));
        _mm256_storeu_ps (sx + j, x);
        _mm256_storeu_ps (t + j, th);
        _mm256_storeu_ps (q1 + j, _mm256_div_ps (_mm256_sub_ps (_mm256_mul_ps (norm, _mm256_sub_ps (th, t0)), x), drive));
    }
    return j;
}

// The output guard (see Guard4) for samples lo.. of a stretch, eight at a time while eight
// remain: out[j] from v[j + 1] and the sample before it, v[j]. Returns where it stopped.
[[gnu::target ("avx2,fma")]] inline int guardRun (float threshold, const float* v, float* out, int lo, int hi) noexcept
{
    const __m256 T = _mm256_set1_ps (threshold), twelveTT = _mm256_set1_ps (12.0f * threshold * threshold);
    const __m256 threeTT = _mm256_set1_ps (3.0f * threshold * threshold), limit = _mm256_set1_ps (2.0f * threshold / 3.0f);
    const __m256 sign = _mm256_castsi256_ps (_mm256_set1_epi32 ((int) 0x80000000u));
    int j = lo;
    for (; j + 8 <= hi; j += 8)
    {
        const __m256 x = _mm256_loadu_ps (v + j + 1), p = _mm256_loadu_ps (v + j);
        const __m256 ax = abs8 (x);
        const __m256 inside = _mm256_and_ps (_mm256_cmp_ps (ax, T, _CMP_LE_OQ), _mm256_cmp_ps (abs8 (p), T, _CMP_LE_OQ));
        const __m256 smooth = _mm256_sub_ps (x, _mm256_div_ps (_mm256_mul_ps (_mm256_add_ps (x, p),
                                                                              _mm256_add_ps (_mm256_mul_ps (x, x), _mm256_mul_ps (p, p))),
                                                               twelveTT));
        if (_mm256_movemask_ps (inside) == 0xff)
        {
            _mm256_storeu_ps (out + j, smooth);
            continue;
        }
        const __m256 clipped = _mm256_or_ps (_mm256_and_ps (x, sign), limit);
        const __m256 cubic = _mm256_sub_ps (x, _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (x, x), x), threeTT));
        _mm256_storeu_ps (out + j, select8 (inside, smooth, select8 (_mm256_cmp_ps (ax, T, _CMP_GE_OQ), clipped, cubic)));
    }
    return j;
}

[[gnu::target ("avx2,fma")]] inline __m256 fastLog2x8 (__m256 x) noexcept
{
    const __m256i bits = _mm256_castps_si256 (x);
    __m256i e = _mm256_sub_epi32 (_mm256_and_si256 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (0xff)), _mm256_set1_epi32 (127));
    __m256 m = _mm256_castsi256_ps (_mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007fffff)),
                                                     _mm256_set1_epi32 (0x3f800000)));
    const __m256 high = _mm256_cmp_ps (m, _mm256_set1_ps (1.4142135f), _CMP_GT_OQ);
    m = select8 (high, _mm256_div_ps (m, _mm256_set1_ps (2.0f)), m);
    e = _mm256_sub_epi32 (e, _mm256_castps_si256 (high));
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 z = _mm256_div_ps (_mm256_sub_ps (m, one), _mm256_add_ps (m, one));
    const __m256 z2 = _mm256_mul_ps (z, z);
    const __m256 p = _mm256_add_ps (_mm256_mul_ps (z2, _mm256_add_ps (_mm256_mul_ps (z2, _mm256_add_ps (_mm256_mul_ps (z2, _mm256_set1_ps (0.14285715f)),
                                                                                                      _mm256_set1_ps (0.2f))),
                                                                      _mm256_set1_ps (0.33333334f))),
                                    one);
    return _mm256_add_ps (_mm256_mul_ps (_mm256_mul_ps (p, z), _mm256_set1_ps (2.88539f)), _mm256_cvtepi32_ps (e));
}

[[gnu::target ("avx2,fma")]] inline int tanhGroups (float a, float b, const float* xs, float* ts, int m) noexcept
{
    const __m256 av = _mm256_set1_ps (a), bv = _mm256_set1_ps (b);
    int j = 0;
    for (; j + 8 <= m; j += 8)
        _mm256_storeu_ps (ts + j, padeTanh8 (_mm256_add_ps (_mm256_mul_ps (av, _mm256_loadu_ps (xs + j)), bv)));
    return j;
}

[[gnu::target ("avx2,fma")]] inline int saturatorResidueGroups (const AdaaSaturator& s, const float* xs, const float* ts,
                                                              float* out, int m) noexcept
{
    const __m256 a = _mm256_set1_ps (s.a), b = _mm256_set1_ps (s.b), t0 = _mm256_set1_ps (s.t0), norm = _mm256_set1_ps (s.norm);
    const __m256 one = _mm256_set1_ps (1.0f), two = _mm256_set1_ps (2.0f), three = _mm256_set1_ps (3.0f);
    const __m256 farArg = _mm256_set1_ps (3.5f), tiny = _mm256_set1_ps (1e-5f), small = _mm256_set1_ps (0.05f);
    int j = 0;
    for (; j + 8 <= m; j += 8)
    {
        const __m256 xv = _mm256_loadu_ps (xs + j + 1), t = _mm256_loadu_ps (ts + j + 1);
        __m256 result;
        if (! s.enabled)
            result = _mm256_sub_ps (_mm256_mul_ps (norm, _mm256_sub_ps (t, t0)), xv);
        else
        {
            const __m256 xp = _mm256_loadu_ps (xs + j), r = _mm256_loadu_ps (ts + j);
            const __m256 g = _mm256_mul_ps (_mm256_sub_ps (xv, xp), a);
            const __m256 mid = _mm256_div_ps (_mm256_add_ps (xv, xp), two);
            const __m256 ag = abs8 (g);
            const __m256 atMid = padeTanh8 (_mm256_add_ps (_mm256_mul_ps (a, mid), b));

            const __m256 rr = _mm256_mul_ps (r, r);
            const __m256 r3r = _mm256_mul_ps (_mm256_mul_ps (three, r), r);
            const __m256 oneMinusRr = _mm256_sub_ps (one, rr);
            __m256 o = _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_sub_ps (two, r3r), oneMinusRr), r), _mm256_set1_ps (15.0f));
            o = _mm256_sub_ps (_mm256_mul_ps (o, g), _mm256_div_ps (_mm256_mul_ps (_mm256_sub_ps (one, r3r), oneMinusRr), _mm256_set1_ps (12.0f)));
            o = _mm256_sub_ps (_mm256_mul_ps (o, g), _mm256_div_ps (_mm256_mul_ps (oneMinusRr, r), three));
            o = _mm256_add_ps (_mm256_mul_ps (o, g), _mm256_div_ps (oneMinusRr, two));
            const __m256 taylor = _mm256_add_ps (_mm256_mul_ps (o, g), r);

            const __m256 E = fastExp2x8 (_mm256_mul_ps (g, _mm256_set1_ps (1.442695f)));
            const __m256 iE = _mm256_div_ps (one, E);
            const __m256 c = _mm256_add_ps (_mm256_div_ps (_mm256_mul_ps (_mm256_sub_ps (E, iE), r), two),
                                            _mm256_div_ps (_mm256_add_ps (iE, E), two));
            const __m256 logForm = _mm256_div_ps (_mm256_mul_ps (fastLog2x8 (c), _mm256_set1_ps (0.6931472f)), g);

            const __m256 mean = select8 (_mm256_cmp_ps (ag, tiny, _CMP_LT_OQ), atMid,
                                         select8 (_mm256_cmp_ps (ag, small, _CMP_LT_OQ), taylor, logForm));
            result = _mm256_sub_ps (_mm256_mul_ps (norm, _mm256_sub_ps (mean, t0)), mid);

            const __m256 arg = _mm256_add_ps (_mm256_mul_ps (a, xv), b), argPrev = _mm256_add_ps (_mm256_mul_ps (a, xp), b);
            const int far = _mm256_movemask_ps (_mm256_or_ps (_mm256_cmp_ps (abs8 (arg), farArg, _CMP_GT_OQ),
                                                              _mm256_cmp_ps (abs8 (argPrev), farArg, _CMP_GT_OQ)));
            if (far != 0)
            {
                alignas (32) float lanes[8];
                _mm256_store_ps (lanes, result);
                AdaaSaturator past = s;
                for (int i = 0; i < 8; ++i)
                    if ((far >> i) & 1)
                    {
                        past.xPrev = xs[j + i];
                        lanes[i] = past.farResidue (xs[j + i + 1]);
                    }
                result = _mm256_load_ps (lanes);
            }
        }
        _mm256_storeu_ps (out + j, result);
    }
    return j;
}

// The output stage's write-back (see its final pass) for samples lo.., eight at a time while
// eight remain before end: dst[j] = src[j], through the soft clip at the output gain g when
// clip is set. Returns where it stopped.
struct SoftClip
{
    float knee, span, g, amount;
};

[[gnu::target ("avx2,fma")]] inline int outputRun (const float* src, float* dst, bool clip, const SoftClip& sc,
                                                 int lo, int end) noexcept
{
    const __m256 knee = _mm256_set1_ps (sc.knee), span = _mm256_set1_ps (sc.span), g = _mm256_set1_ps (sc.g);
    const __m256 amount = _mm256_set1_ps (sc.amount);
    const __m256 sign = _mm256_castsi256_ps (_mm256_set1_epi32 ((int) 0x80000000u));
    int j = lo;
    for (; j + 8 <= end; j += 8)
    {
        __m256 out = _mm256_loadu_ps (src + j);
        if (clip)
        {
            __m256 cl = _mm256_mul_ps (g, out);
            const __m256 ac = abs8 (cl);
            const __m256 shaped = _mm256_or_ps (_mm256_and_ps (cl, sign),
                                                _mm256_add_ps (knee, _mm256_mul_ps (span, padeTanh8 (_mm256_div_ps (_mm256_sub_ps (ac, knee), span)))));
            cl = select8 (_mm256_cmp_ps (ac, knee, _CMP_GT_OQ), shaped, cl);
            out = _mm256_add_ps (out, _mm256_mul_ps (_mm256_sub_ps (_mm256_div_ps (cl, g), out), amount));
        }
        _mm256_storeu_ps (dst + j, out);
    }
    return j;
}

// The sum of the eight lanes.
[[gnu::target ("avx2,fma")]] inline float total (__m256 v) noexcept
{
    __m128 q = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    q = _mm_add_ps (q, _mm_movehl_ps (q, q));
    q = _mm_add_ss (q, _mm_shuffle_ps (q, q, 1));
    return _mm_cvtss_f32 (q);
}

// The colour meters' inputs of one channel summed over n samples, each sample weighted by
// w[i]: the residue energy (out - s)^2, the signal energy s^2 and their product (out - s) s.
[[gnu::target ("avx2,fma")]] inline void meterSums (const float* s, const float* out, const float* w, int n,
                                                  float sums[3]) noexcept
{
    __m256 residue = _mm256_setzero_ps(), signal = _mm256_setzero_ps(), cross = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 sv = _mm256_loadu_ps (s + i);
        const __m256 e = _mm256_sub_ps (_mm256_loadu_ps (out + i), sv);
        const __m256 wv = _mm256_loadu_ps (w + i);
        residue = _mm256_fmadd_ps (_mm256_mul_ps (e, e), wv, residue);
        signal = _mm256_fmadd_ps (_mm256_mul_ps (sv, sv), wv, signal);
        cross = _mm256_fmadd_ps (_mm256_mul_ps (e, sv), wv, cross);
    }
    sums[0] = total (residue);
    sums[1] = total (signal);
    sums[2] = total (cross);
    for (; i < n; ++i)
    {
        const float e = out[i] - s[i];
        sums[0] += e * e * w[i];
        sums[1] += s[i] * s[i] * w[i];
        sums[2] += e * s[i] * w[i];
    }
}

// The followers of the gain pass (see the output stage) for both channels of samples
// lo..end: the gain DC blocker z = (e - e') + r z, the signal s = x + z, the level follower
// and its envelope, by the same operations as the four-wide form. Only the small-value
// flushes differ: they run once per group of four instead of after every sample, which
// takes them off the chains a sample waits on (a value under the floor lives up to three
// samples longer). e[k][j + 1] is the gain step of sample j (e[k][0] the previous one),
// x[k][j] the sample; writes s[k][j] and the envelope env[k][j] in whole groups of four.
struct GainFollowers
{
    float r[2], cl, ce;
    float z[2], level[2], env[2];

    // The level and envelope states in the lower two lanes of a register, the others 0.
    __m128 levelLanes() const noexcept { return _mm_setr_ps (level[0], level[1], 0.0f, 0.0f); }
    __m128 envLanes() const noexcept { return _mm_setr_ps (env[0], env[1], 0.0f, 0.0f); }

    // Takes the states back from the lower two lanes of the followers' registers (plain
    // SSE, so the four-wide form uses it too).
    void store (__m128 zv, __m128 levelV, __m128 envV) noexcept
    {
        alignas (16) float zs[4], ls[4], es[4];
        _mm_store_ps (zs, zv);
        _mm_store_ps (ls, levelV);
        _mm_store_ps (es, envV);
        for (int k = 0; k < 2; ++k)
        {
            z[k] = zs[k]; level[k] = ls[k]; env[k] = es[k];
        }
    }
};

// One sample of the gain followers from its row { e - e' L, R, -, - } and its samples
// { x L, R, -, - }; returns { s L, R, envelope L, R }. The states stay in the caller's
// registers.
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m128 gainFollowersRow (__m128 row, __m128 xs, __m128 r, __m128 cl,
                                                                                __m128 ce, __m128& z, __m128& level,
                                                                                __m128& en) noexcept
{
    z = _mm_add_ps (row, _mm_mul_ps (r, z));
    const __m128 sv = _mm_add_ps (xs, z);
    level = _mm_add_ps (level, _mm_mul_ps (_mm_sub_ps (sv, level), cl));
    en = _mm_add_ps (en, _mm_mul_ps (_mm_sub_ps (packed::abs (level), en), ce));
    return _mm_movelh_ps (sv, en);
}

// The end of a group of the gain followers from sample j: the small-value flushes (once per
// group), and the group's outputs { s L, R, envelope L, R } turned into the four runs.
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline void finishFollowersGroup (__m128& z, __m128& level, __m128& en,
                                                                                  __m128 o0, __m128 o1, __m128 o2, __m128 o3,
                                                                                  float* const s[2], float* const env[2],
                                                                                  int j) noexcept
{
    z = packed::flushBelow (z, _mm_set1_ps (1e-12f));
    level = packed::flushBelow (level, _mm_set1_ps (1e-15f));
    en = packed::flushBelow (en, _mm_set1_ps (1e-15f));
    _MM_TRANSPOSE4_PS (o0, o1, o2, o3);
    _mm_storeu_ps (s[0] + j, o0);
    _mm_storeu_ps (s[1] + j, o1);
    _mm_storeu_ps (env[0] + j, o2);
    _mm_storeu_ps (env[1] + j, o3);
}

[[gnu::target ("avx2,fma")]] inline void gainFollowersPair (GainFollowers& f, const float* const e[2], const float* const x[2],
                                                          float* const s[2], float* const env[2], int lo, int end) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 r = _mm_setr_ps (f.r[0], f.r[1], 0.0f, 0.0f);
    const __m128 clv = _mm_set1_ps (f.cl), cev = _mm_set1_ps (f.ce);
    __m128 z = _mm_setr_ps (f.z[0], f.z[1], 0.0f, 0.0f);
    __m128 level = f.levelLanes(), en = f.envLanes();
    const float* const e0 = e[0];
    const float* const e1 = e[1];
    const float* const x0 = x[0];
    const float* const x1 = x[1];
    // Samples j..j + 4 as one group: the rows of its samples, the followers sample by
    // sample, one flush, and one transpose that turns the four outputs { s L, R,
    // envelope L, R } into the four runs.
    int j = lo;
    for (; j + 4 <= end; j += 4)
    {
        __m128 t0 = _mm_sub_ps (_mm_loadu_ps (e0 + j + 1), _mm_loadu_ps (e0 + j));
        __m128 t1 = _mm_sub_ps (_mm_loadu_ps (e1 + j + 1), _mm_loadu_ps (e1 + j));
        __m128 t2 = _mm_loadu_ps (x0 + j), t3 = _mm_loadu_ps (x1 + j);
        _MM_TRANSPOSE4_PS (t0, t1, t2, t3);
        const __m128 o0 = gainFollowersRow (t0, _mm_movehl_ps (t0, t0), r, clv, cev, z, level, en);
        const __m128 o1 = gainFollowersRow (t1, _mm_movehl_ps (t1, t1), r, clv, cev, z, level, en);
        const __m128 o2 = gainFollowersRow (t2, _mm_movehl_ps (t2, t2), r, clv, cev, z, level, en);
        const __m128 o3 = gainFollowersRow (t3, _mm_movehl_ps (t3, t3), r, clv, cev, z, level, en);
        finishFollowersGroup (z, level, en, o0, o1, o2, o3, s, env, j);
    }
    if (j < end)
    {
        // The last, shorter group: its rows past the end stay zero.
        __m128 t0 = _mm_sub_ps (_mm_loadu_ps (e0 + j + 1), _mm_loadu_ps (e0 + j));
        __m128 t1 = _mm_sub_ps (_mm_loadu_ps (e1 + j + 1), _mm_loadu_ps (e1 + j));
        __m128 t2 = _mm_loadu_ps (x0 + j), t3 = _mm_loadu_ps (x1 + j);
        _MM_TRANSPOSE4_PS (t0, t1, t2, t3);
        const __m128 rows[4] = { t0, t1, t2, t3 };
        __m128 out[4] = { zero, zero, zero, zero };
        for (int i = 0; i < end - j; ++i)
            out[i] = gainFollowersRow (rows[i], _mm_movehl_ps (rows[i], rows[i]), r, clv, cev, z, level, en);
        finishFollowersGroup (z, level, en, out[0], out[1], out[2], out[3], s, env, j);
    }
    f.store (z, level, en);
}

// The colour DC blocker and the colour mix of both channels over samples lo..end, as in
// gainFollowersPair: z = (q - q') + r z, flushed once per group of four;
// v[k][j + 1] = s[k][j] + mix z. q[k][j + 1] is the residue of sample j.
struct ColourBlockerRuns
{
    const float* q[2];
    const float* s[2];
    float* v[2];
};

// The blocked values of a group's four samples, given as { 0 L, 1 L, 0 R, 1 R } and
// { 2 L, 3 L, 2 R, 3 R }, back into one run per channel: v[k][j + 1..] = s[k][j..] + mix z.
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline void colourBlockerMix (__m128 a, __m128 b, __m128 mix,
                                                                              const float* const s[2], float* const v[2],
                                                                              int j) noexcept
{
    _mm_storeu_ps (v[0] + j + 1, _mm_add_ps (_mm_loadu_ps (s[0] + j), _mm_mul_ps (mix, _mm_movelh_ps (a, b))));
    _mm_storeu_ps (v[1] + j + 1, _mm_add_ps (_mm_loadu_ps (s[1] + j), _mm_mul_ps (mix, _mm_movehl_ps (b, a))));
}

// A group of `count` (1..4) samples from j: the rows { q - q' L, R } by a half transpose,
// the blocker sample by sample, one flush, and the results { z L, R } back into one run per
// channel, mixed (rows past `count` give zeros there).
template <int Count>
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline void colourBlockerGroup (const ColourBlockerRuns& runs, int j, int count,
                                                                                __m128 r, __m128 mix, __m128& z) noexcept
{
    const __m128 d0 = _mm_sub_ps (_mm_loadu_ps (runs.q[0] + j + 1), _mm_loadu_ps (runs.q[0] + j));
    const __m128 d1 = _mm_sub_ps (_mm_loadu_ps (runs.q[1] + j + 1), _mm_loadu_ps (runs.q[1] + j));
    const __m128 low = _mm_unpacklo_ps (d0, d1), high = _mm_unpackhi_ps (d0, d1);
    const int n = Count == 4 ? 4 : count;
    __m128 y0 = _mm_setzero_ps(), y1 = y0, y2 = y0, y3 = y0;
    y0 = z = _mm_add_ps (low, _mm_mul_ps (r, z));
    if (n > 1)
        y1 = z = _mm_add_ps (_mm_movehl_ps (low, low), _mm_mul_ps (r, z));
    if (n > 2)
        y2 = z = _mm_add_ps (high, _mm_mul_ps (r, z));
    if (n > 3)
        y3 = z = _mm_add_ps (_mm_movehl_ps (high, high), _mm_mul_ps (r, z));
    z = packed::flushBelow (z, _mm_set1_ps (1e-12f));
    colourBlockerMix (_mm_unpacklo_ps (y0, y1), _mm_unpacklo_ps (y2, y3), mix, runs.s, runs.v, j);
}

[[gnu::target ("avx2,fma")]] inline void colourBlockerPair (const float r2[2], float mix, float z2[2], const float* const q[2],
                                                          const float* const s[2], float* const v[2], int lo, int end) noexcept
{
    const __m128 r = _mm_setr_ps (r2[0], r2[1], 0.0f, 0.0f), mixV = _mm_set1_ps (mix);
    __m128 z = _mm_setr_ps (z2[0], z2[1], 0.0f, 0.0f);
    const ColourBlockerRuns runs { { q[0], q[1] }, { s[0], s[1] }, { v[0], v[1] } };
    int j = lo;
    for (; j + 4 <= end; j += 4)
        colourBlockerGroup<4> (runs, j, 4, r, mixV, z);
    if (j < end)
        colourBlockerGroup<0> (runs, j, end - j, r, mixV, z);
    alignas (16) float zs[4];
    _mm_store_ps (zs, z);
    z2[0] = zs[0];
    z2[1] = zs[1];
}
// gainFollowersPair over samples lo..end and colourBlockerPair over the colour samples
// cLo..cEnd (another stretch) in one pass: the colour blocker's two chains run in the two
// lanes of the gain DC blocker's register that it leaves unused, so the four recurrences
// of a group overlap. Each lane computes what the two functions compute (the same
// operations, groups and flushes), so the results are the same bits.
struct ColourBlocker
{
    const float* r;        // the blockers' coefficients, one per channel
    float mix;
    float* z;              // the blockers' states, one per channel, updated
    const float* const* q;
    const float* const* s;
    float* const* v;
};

[[gnu::target ("avx2,fma")]] inline void gainFollowersWithBlockerPair (GainFollowers& f, const float* const e[2],
                                                                     const float* const x[2], float* const s[2],
                                                                     float* const env[2], int lo, int end,
                                                                     const ColourBlocker& b, int cLo, int cEnd) noexcept
{
    const int groups = std::max (0, std::min ((end - lo) / 4, (cEnd - cLo) / 4));
    // Lanes { gain L, R, colour L, R }.
    const __m128 r = _mm_setr_ps (f.r[0], f.r[1], b.r[0], b.r[1]);
    const __m128 clv = _mm_set1_ps (f.cl), cev = _mm_set1_ps (f.ce), mixV = _mm_set1_ps (b.mix);
    __m128 z = _mm_setr_ps (f.z[0], f.z[1], b.z[0], b.z[1]);
    __m128 level = f.levelLanes(), en = f.envLanes();
    // The runs in locals, so the loop keeps them in registers.
    const float* const in[6] = { e[0], e[1], b.q[0], b.q[1], x[0], x[1] };
    for (int g = 0; g < groups; ++g)
    {
        const int j = lo + 4 * g, i = cLo + 4 * g;
        __m128 t0 = _mm_sub_ps (_mm_loadu_ps (in[0] + j + 1), _mm_loadu_ps (in[0] + j));
        __m128 t1 = _mm_sub_ps (_mm_loadu_ps (in[1] + j + 1), _mm_loadu_ps (in[1] + j));
        __m128 t2 = _mm_sub_ps (_mm_loadu_ps (in[2] + i + 1), _mm_loadu_ps (in[2] + i));
        __m128 t3 = _mm_sub_ps (_mm_loadu_ps (in[3] + i + 1), _mm_loadu_ps (in[3] + i));
        _MM_TRANSPOSE4_PS (t0, t1, t2, t3);
        const __m128 xa = _mm_unpacklo_ps (_mm_loadu_ps (in[4] + j), _mm_loadu_ps (in[5] + j));
        const __m128 xb = _mm_unpackhi_ps (_mm_loadu_ps (in[4] + j), _mm_loadu_ps (in[5] + j));
        // Each sample's row { e - e' L, R, q - q' L, R } with its samples { x L, R, -, - };
        // the colour blocker's values are the upper lanes of z.
        const __m128 o0 = gainFollowersRow (t0, xa, r, clv, cev, z, level, en);
        const __m128 z0 = z;
        const __m128 o1 = gainFollowersRow (t1, _mm_movehl_ps (xa, xa), r, clv, cev, z, level, en);
        const __m128 z1 = z;
        const __m128 o2 = gainFollowersRow (t2, xb, r, clv, cev, z, level, en);
        const __m128 z2 = z;
        const __m128 o3 = gainFollowersRow (t3, _mm_movehl_ps (xb, xb), r, clv, cev, z, level, en);
        const __m128 z3 = z;
        finishFollowersGroup (z, level, en, o0, o1, o2, o3, s, env, j);
        colourBlockerMix (_mm_unpackhi_ps (z0, z1), _mm_unpackhi_ps (z2, z3), mixV, b.s, b.v, i);
    }
    f.store (z, level, en);
    alignas (16) float zs[4];
    _mm_store_ps (zs, z);
    b.z[0] = zs[2];
    b.z[1] = zs[3];
    // What one of the two has left.
    gainFollowersPair (f, e, x, s, env, lo + 4 * groups, end);
    colourBlockerPair (b.r, b.mix, b.z, b.q, b.s, b.v, cLo + 4 * groups, cEnd);
}
} // namespace engine::wide

namespace engine::packed
{
// AdaaSaturator::residue (or the plain residue while the saturator is not enabled) over a
// run of n inputs: the same results, and the same history left behind, as n calls in
// order. The history is only the previous input and its tanh, both known before the run,
// so four samples go at a time: every branch is worked out and the one the scalar form
// takes is selected; the rare far branch (in double) is taken lane by lane.
// With wideForm set, eight at a time with AVX2 (the same operations, so the same bits).
inline void saturatorResidueRun (AdaaSaturator& s, const float* x, float* out, int n, bool wideForm = false) noexcept
{
    constexpr int kPiece = 256;
    alignas (16) float xs[kPiece + 4], ts[kPiece + 4];
    const __m128 a = _mm_set1_ps (s.a), b = _mm_set1_ps (s.b), t0 = _mm_set1_ps (s.t0), norm = _mm_set1_ps (s.norm);
    const __m128 one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f), three = _mm_set1_ps (3.0f);
    const __m128 farArg = _mm_set1_ps (3.5f), tiny = _mm_set1_ps (1e-5f), small = _mm_set1_ps (0.05f);
    for (int pos = 0; pos < n; pos += kPiece)
    {
        const int m = std::min (kPiece, n - pos);
        const int mv = (m + 3) & ~3;
        // xs and ts hold the previous input and tanh at index 0.
        xs[0] = s.xPrev;
        ts[0] = s.tPrev;
        std::memcpy (xs + 1, x + pos, sizeof (float) * (size_t) m);
        for (int j = m; j < mv; ++j)
            xs[j + 1] = 0.0f;
        for (int j = wideForm ? wide::tanhGroups (s.a, s.b, xs + 1, ts + 1, mv) : 0; j < mv; j += 4)
            _mm_storeu_ps (ts + j + 1, padeTanh (_mm_add_ps (_mm_mul_ps (a, _mm_loadu_ps (xs + j + 1)), b)));

        for (int j = wideForm ? wide::saturatorResidueGroups (s, xs, ts, out + pos, m) : 0; j < mv; j += 4)
        {
            const __m128 xv = _mm_loadu_ps (xs + j + 1), t = _mm_loadu_ps (ts + j + 1);
            __m128 result;
            if (! s.enabled)
                result = _mm_sub_ps (_mm_mul_ps (norm, _mm_sub_ps (t, t0)), xv);
            else
            {
                const __m128 xp = _mm_loadu_ps (xs + j), r = _mm_loadu_ps (ts + j);
                const __m128 g = _mm_mul_ps (_mm_sub_ps (xv, xp), a);
                const __m128 mid = _mm_div_ps (_mm_add_ps (xv, xp), two);
                const __m128 ag = abs (g);

                // Tiny step: the tanh at the midpoint.
                const __m128 atMid = padeTanh (_mm_add_ps (_mm_mul_ps (a, mid), b));

                // Small step: the Taylor series of the mean of tanh over the step.
                const __m128 rr = _mm_mul_ps (r, r);
                const __m128 r3r = _mm_mul_ps (_mm_mul_ps (three, r), r);
                const __m128 oneMinusRr = _mm_sub_ps (one, rr);
                __m128 o = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (_mm_sub_ps (two, r3r), oneMinusRr), r), _mm_set1_ps (15.0f));
                o = _mm_sub_ps (_mm_mul_ps (o, g), _mm_div_ps (_mm_mul_ps (_mm_sub_ps (one, r3r), oneMinusRr), _mm_set1_ps (12.0f)));
                o = _mm_sub_ps (_mm_mul_ps (o, g), _mm_div_ps (_mm_mul_ps (oneMinusRr, r), three));
                o = _mm_add_ps (_mm_mul_ps (o, g), _mm_div_ps (oneMinusRr, two));
                const __m128 taylor = _mm_add_ps (_mm_mul_ps (o, g), r);

                // Larger step: ln (cosh g + r sinh g) / g.
                const __m128 E = fastExp2 (_mm_mul_ps (g, _mm_set1_ps (1.442695f)));
                const __m128 iE = _mm_div_ps (one, E);
                const __m128 c = _mm_add_ps (_mm_div_ps (_mm_mul_ps (_mm_sub_ps (E, iE), r), two),
                                             _mm_div_ps (_mm_add_ps (iE, E), two));
                const __m128 logForm = _mm_div_ps (_mm_mul_ps (fastLog2 (c), _mm_set1_ps (0.6931472f)), g);

                const __m128 mean = select (_mm_cmplt_ps (ag, tiny), atMid,
                                            select (_mm_cmplt_ps (ag, small), taylor, logForm));
                result = _mm_sub_ps (_mm_mul_ps (norm, _mm_sub_ps (mean, t0)), mid);

                const __m128 arg = _mm_add_ps (_mm_mul_ps (a, xv), b), argPrev = _mm_add_ps (_mm_mul_ps (a, xp), b);
                const int far = _mm_movemask_ps (_mm_or_ps (_mm_cmpgt_ps (abs (arg), farArg), _mm_cmpgt_ps (abs (argPrev), farArg)));
                if (far != 0)
                {
                    alignas (16) float lanes[4];
                    _mm_store_ps (lanes, result);
                    AdaaSaturator past = s;
                    for (int i = 0; i < 4; ++i)
                        if ((far >> i) & 1)
                        {
                            past.xPrev = xs[j + i];
                            lanes[i] = past.farResidue (xs[j + i + 1]);
                        }
                    result = _mm_load_ps (lanes);
                }
            }
            if (j + 4 <= m)
                _mm_storeu_ps (out + pos + j, result);
            else
            {
                alignas (16) float tail[4];
                _mm_store_ps (tail, result);
                for (int i = 0; j + i < m; ++i)
                    out[pos + j + i] = tail[i];
            }
        }
        s.xPrev = xs[m];
        s.tPrev = ts[m];
    }
}
} // namespace engine::packed
#endif
