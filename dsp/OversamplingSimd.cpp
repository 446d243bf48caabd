// The SIMD forms of the oversampling filters' block loops; what each computes is the plain
// form in Oversampling.cpp.
//
// - SSE2 and AVX register forms of the two-channel 2x bank and of the FIR sums: the same
//   operations in the same order, so the same bits as the plain form. AVX is taken where
//   the CPU has it (asked once while the module loads); allowAvxPaths (false) keeps SSE2.
// - The fast form for AVX2/FMA CPUs: the 2x chains as a pipeline skewed by one sample per
//   section, the FIR sums in double with fused multiply-adds. Products round once instead
//   of twice, so it differs from the plain form by rounding only. An object runs it when
//   it is not set to its reference form and cpuHasAvx2Fma() holds.
//
// tests/dsp/FastPathTest.cpp holds the register forms to the plain form bit for bit,
// tests/dsp/OversamplingTest.cpp the fast form to the reference form within rounding, and
// tests/dsp/EngineReferenceTest.cpp the whole fast engine to its reference form.

#include "OversamplingSimd.h"
#include "SimdSupport.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#if BRAX_HAVE_AVX_PATHS
 #include <immintrin.h>
#endif

using namespace oversampling_simd;

namespace
{
// Some loops have a second form for CPUs with AVX (chosen at run time; plain AVX, no
// FMA, so every operation rounds exactly as in the SSE2 form).
bool cpuSupportsAvx() noexcept
{
#if BRAX_HAVE_AVX_PATHS
    static const bool has = __builtin_cpu_supports ("avx");
    return has;
#else
    return false;
#endif
}

std::atomic<bool> avxAllowed { true };

inline bool cpuHasAvx() noexcept
{
    return cpuSupportsAvx() && avxAllowed.load (std::memory_order_relaxed);
}

// Asked once while the module loads, so the audio thread never runs the CPU query.
[[maybe_unused]] const bool avxCheckedAtLoad = cpuSupportsAvx();
} // namespace

//==============================================================================
void allowAvxPaths (bool allowed) noexcept
{
    avxAllowed.store (allowed, std::memory_order_relaxed);
}

bool avxPathsActive() noexcept
{
    return cpuHasAvx();
}

//==============================================================================
namespace oversampling_simd
{
namespace
{
// Both channels of an allpass chain at once; the same operations as two process() calls.
struct Pair
{
    double l, r;
};

#if defined(__SSE2__)
template <int N>
inline __m128d processPairFixed (AllpassChain& c, __m128d x) noexcept
{
    for (int i = 0; i < N; ++i)
    {
        const __m128d a = _mm_set1_pd (c.coef[i]);
        const __m128d yp = _mm_loadu_pd (c.yPrev[i]);
        const __m128d xp = _mm_loadu_pd (c.xPrev[i]);
        const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (x, yp), a), xp);
        _mm_storeu_pd (c.xPrev[i], x);
        _mm_storeu_pd (c.yPrev[i], y);
        x = y;
    }
    return x;
}
#endif

inline Pair processPair (AllpassChain& c, Pair in) noexcept
{
#if defined(__SSE2__)
    __m128d x = _mm_set_pd (in.r, in.l);
    if (c.count == 6)   // the 2x design: fully unrolled
    {
        double out[2];
        _mm_storeu_pd (out, processPairFixed<6> (c, x));
        return { out[0], out[1] };
    }
    for (int i = 0; i < c.count; ++i)
    {
        const __m128d a = _mm_set1_pd (c.coef[i]);
        const __m128d yp = _mm_loadu_pd (c.yPrev[i]);
        const __m128d xp = _mm_loadu_pd (c.xPrev[i]);
        const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (x, yp), a), xp);
        _mm_storeu_pd (c.xPrev[i], x);
        _mm_storeu_pd (c.yPrev[i], y);
        x = y;
    }
    double out[2];
    _mm_storeu_pd (out, x);
    return { out[0], out[1] };
#else
    return { c.process (in.l, 0), c.process (in.r, 1) };
#endif
}

#if defined(__SSE2__)
// The branch chains of the 2x design have six sections. In a chain that only ever ran
// through process(), the input memory of section i + 1 equals the output memory of
// section i, so seven pair registers (input memory of the first section plus the six
// output memories) hold the whole state. Loading checks that invariant; a chain that
// does not satisfy it takes the generic path.

struct PairChain6
{
    __m128d a[kBranchSections];
    __m128d x0;                    // input memory of the first section
    __m128d y[kBranchSections];    // output memory of every section

    static bool fits (const AllpassChain& c) noexcept
    {
        if (c.count != kBranchSections)
            return false;
        for (int i = 1; i < kBranchSections; ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (std::memcmp (&c.xPrev[i][ch], &c.yPrev[i - 1][ch], sizeof (double)) != 0)
                    return false;
        return true;
    }

    void load (const AllpassChain& c) noexcept
    {
        for (int i = 0; i < kBranchSections; ++i)
        {
            a[i] = _mm_set1_pd (c.coef[i]);
            y[i] = _mm_loadu_pd (c.yPrev[i]);
        }
        x0 = _mm_loadu_pd (c.xPrev[0]);
    }

    void store (AllpassChain& c) const noexcept
    {
        _mm_storeu_pd (c.xPrev[0], x0);
        for (int i = 0; i < kBranchSections; ++i)
        {
            _mm_storeu_pd (c.yPrev[i], y[i]);
            if (i > 0)
                _mm_storeu_pd (c.xPrev[i], y[i - 1]);
        }
    }

    // y_i = (x - yPrev_i) a_i + xPrev_i, section by section, exactly as process().
    __m128d run (__m128d x) noexcept
    {
        __m128d xp = x0;
        x0 = x;
        for (int i = 0; i < kBranchSections; ++i)
        {
            const __m128d out = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (x, y[i]), a[i]), xp);
            xp = y[i];
            y[i] = out;
            x = out;
        }
        return x;
    }
};

inline __m128d loadPair (const float* l, const float* r) noexcept
{
    return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (l), _mm_load_ss (r)));
}

inline void storePair (__m128d v, float* l, float* r) noexcept
{
    const __m128 f = _mm_cvtpd_ps (v);
    _mm_store_ss (l, f);
    _mm_store_ss (r, _mm_shuffle_ps (f, f, 1));
}

// The down branches of both channels with their held odd samples, in registers for a
// block.
struct PairDown
{
    PairChain6 a, b;
    __m128d held;

    void load (const AllpassChain& downA, const AllpassChain& downB, const float h[2]) noexcept
    {
        a.load (downA);
        b.load (downB);
        held = loadPair (&h[0], &h[1]);
    }

    void store (AllpassChain& downA, AllpassChain& downB, float h[2]) const noexcept
    {
        a.store (downA);
        b.store (downB);
        storePair (held, &h[0], &h[1]);   // two floats widened to double: narrowing gives them back exactly
    }

    // One output pair: (A (even) + B (the odd sample held from the previous pair)) / 2;
    // the odd sample of this pair is held for the next.
    __m128d run (__m128d even, __m128d odd) noexcept
    {
        const __m128d ya = a.run (even);
        const __m128d yb = b.run (held);
        held = odd;
        return _mm_mul_pd (_mm_add_pd (ya, yb), _mm_set1_pd (0.5));
    }
};

#if BRAX_HAVE_AVX_PATHS
// With AVX the two branches of both channels share one register, [A left, A right,
// B left, B right]: the same section arithmetic, four lanes at a time.
 #define BRAX_AVX [[gnu::target ("avx")]]

struct QuadChain6
{
    __m256d a[kBranchSections];
    __m256d x0;
    __m256d y[kBranchSections];
};

BRAX_AVX inline __m256d joinHalves (__m128d lo, __m128d hi) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (lo), hi, 1);
}

BRAX_AVX inline void loadQuad (QuadChain6& q, const AllpassChain& lo, const AllpassChain& hi) noexcept
{
    for (int i = 0; i < kBranchSections; ++i)
    {
        q.a[i] = joinHalves (_mm_set1_pd (lo.coef[i]), _mm_set1_pd (hi.coef[i]));
        q.y[i] = joinHalves (_mm_loadu_pd (lo.yPrev[i]), _mm_loadu_pd (hi.yPrev[i]));
    }
    q.x0 = joinHalves (_mm_loadu_pd (lo.xPrev[0]), _mm_loadu_pd (hi.xPrev[0]));
}

BRAX_AVX inline void storeQuad (const QuadChain6& q, AllpassChain& lo, AllpassChain& hi) noexcept
{
    _mm_storeu_pd (lo.xPrev[0], _mm256_castpd256_pd128 (q.x0));
    _mm_storeu_pd (hi.xPrev[0], _mm256_extractf128_pd (q.x0, 1));
    for (int i = 0; i < kBranchSections; ++i)
    {
        _mm_storeu_pd (lo.yPrev[i], _mm256_castpd256_pd128 (q.y[i]));
        _mm_storeu_pd (hi.yPrev[i], _mm256_extractf128_pd (q.y[i], 1));
        if (i > 0)
        {
            _mm_storeu_pd (lo.xPrev[i], _mm256_castpd256_pd128 (q.y[i - 1]));
            _mm_storeu_pd (hi.xPrev[i], _mm256_extractf128_pd (q.y[i - 1], 1));
        }
    }
}

BRAX_AVX inline __m256d runQuad (QuadChain6& q, __m256d x) noexcept
{
    __m256d xp = q.x0;
    q.x0 = x;
    for (int i = 0; i < kBranchSections; ++i)
    {
        const __m256d out = _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (x, q.y[i]), q.a[i]), xp);
        xp = q.y[i];
        q.y[i] = out;
        x = out;
    }
    return x;
}

inline __m128 loadFloatPair (const float* l, const float* r) noexcept
{
    return _mm_unpacklo_ps (_mm_load_ss (l), _mm_load_ss (r));
}

BRAX_AVX void upsampleQuad (AllpassChain& upA, AllpassChain& upB, const float* inL, const float* inR, int n,
                            float* outL, float* outR) noexcept
{
    QuadChain6 q;
    loadQuad (q, upA, upB);
    for (int i = 0; i < n; ++i)
    {
        const __m128 x = loadFloatPair (inL + i, inR + i);
        const __m128 y = _mm256_cvtpd_ps (runQuad (q, _mm256_cvtps_pd (_mm_movelh_ps (x, x))));   // eL eR oL oR
        _mm_store_ss (outL + 2 * i, y);
        _mm_store_ss (outR + 2 * i, _mm_shuffle_ps (y, y, 1));
        _mm_store_ss (outL + 2 * i + 1, _mm_shuffle_ps (y, y, 2));
        _mm_store_ss (outR + 2 * i + 1, _mm_shuffle_ps (y, y, 3));
    }
    storeQuad (q, upA, upB);
}

BRAX_AVX void downsampleQuad (AllpassChain& downA, AllpassChain& downB, float held[2], const float* inL,
                              const float* inR, int n, float* outL, float* outR) noexcept
{
    QuadChain6 q;
    loadQuad (q, downA, downB);
    __m128 h = loadFloatPair (&held[0], &held[1]);
    const __m128d half = _mm_set1_pd (0.5);
    for (int i = 0; i < n; ++i)
    {
        const __m128 e = loadFloatPair (inL + 2 * i, inR + 2 * i);
        const __m128 o = loadFloatPair (inL + 2 * i + 1, inR + 2 * i + 1);
        const __m256d y = runQuad (q, _mm256_cvtps_pd (_mm_movelh_ps (e, h)));   // A on e, B on held
        h = o;
        const __m128 out = _mm_cvtpd_ps (_mm_mul_pd (_mm_add_pd (_mm256_castpd256_pd128 (y), _mm256_extractf128_pd (y, 1)), half));
        _mm_store_ss (outL + i, out);
        _mm_store_ss (outR + i, _mm_shuffle_ps (out, out, 1));
    }
    storeQuad (q, downA, downB);
    _mm_store_ss (&held[0], h);
    _mm_store_ss (&held[1], _mm_shuffle_ps (h, h, 1));
}

BRAX_AVX void roundTripQuad (PolyphaseIirBank& b, float* l, float* r, int n) noexcept
{
    QuadChain6 up, down;
    loadQuad (up, b.upA, b.upB);
    loadQuad (down, b.downA, b.downB);
    __m128 h = loadFloatPair (&b.held[0], &b.held[1]);
    const __m128d half = _mm_set1_pd (0.5);
    for (int i = 0; i < n; ++i)
    {
        const __m128 x = loadFloatPair (l + i, r + i);
        const __m128 eo = _mm256_cvtpd_ps (runQuad (up, _mm256_cvtps_pd (_mm_movelh_ps (x, x))));   // eL eR oL oR
        const __m256d y = runQuad (down, _mm256_cvtps_pd (_mm_movelh_ps (eo, h)));
        h = _mm_movehl_ps (eo, eo);
        const __m128 out = _mm_cvtpd_ps (_mm_mul_pd (_mm_add_pd (_mm256_castpd256_pd128 (y), _mm256_extractf128_pd (y, 1)), half));
        _mm_store_ss (l + i, out);
        _mm_store_ss (r + i, _mm_shuffle_ps (out, out, 1));
    }
    storeQuad (up, b.upA, b.upB);
    storeQuad (down, b.downA, b.downB);
    _mm_store_ss (&b.held[0], h);
    _mm_store_ss (&b.held[1], _mm_shuffle_ps (h, h, 1));
}

//==============================================================================
// The fast form of the 2x chains (AVX2/FMA CPUs, engines not set to their reference form).
//
// Six sections in a chain form a pipeline: section i needs section i - 1's output for
// the same sample, so run one sample at a time the chain is a long dependency path and
// the CPU waits on it. Skewed by one sample per section instead (at step n section i
// works on sample n - i), every section of a step reads only values of the previous
// step, so the six updates of a step are independent and overlap. The arithmetic of
// each section is that of process() except that the multiply and the add are fused
// (one rounding instead of two).
 #define BRAX_FMA [[gnu::target ("avx2,fma")]]

constexpr int kSkewSections = kBranchSections;

// One register of four lanes per section: [A left, A right, B left, B right] for the
// two branches of both channels.
struct SkewedQuad
{
    __m256d a[kSkewSections];
    __m256d xin[kSkewSections];   // the last input each section took
    __m256d y[kSkewSections];     // the last output of each section
};

BRAX_FMA inline void loadSkewed (SkewedQuad& q, const AllpassChain& lo, const AllpassChain& hi) noexcept
{
    for (int i = 0; i < kSkewSections; ++i)
    {
        q.a[i] = joinHalves (_mm_set1_pd (lo.coef[i]), _mm_set1_pd (hi.coef[i]));
        q.xin[i] = joinHalves (_mm_loadu_pd (lo.xPrev[i]), _mm_loadu_pd (hi.xPrev[i]));
        q.y[i] = joinHalves (_mm_loadu_pd (lo.yPrev[i]), _mm_loadu_pd (hi.yPrev[i]));
    }
}

// Only once every section has caught up with the last sample: then the memories are
// those of process() after the same samples.
BRAX_FMA inline void storeSkewed (const SkewedQuad& q, AllpassChain& lo, AllpassChain& hi) noexcept
{
    for (int i = 0; i < kSkewSections; ++i)
    {
        _mm_storeu_pd (lo.xPrev[i], _mm256_castpd256_pd128 (q.xin[i]));
        _mm_storeu_pd (hi.xPrev[i], _mm256_extractf128_pd (q.xin[i], 1));
        _mm_storeu_pd (lo.yPrev[i], _mm256_castpd256_pd128 (q.y[i]));
        _mm_storeu_pd (hi.yPrev[i], _mm256_extractf128_pd (q.y[i], 1));
    }
}

// Sections first .. last of one skewed step; x0 is the new input of section 0. The last
// section runs first so that each reads its predecessor's output of the previous step.
BRAX_FMA inline void skewedStep (SkewedQuad& q, __m256d x0, int first, int last) noexcept
{
    for (int i = last; i >= first; --i)
    {
        const __m256d x = i == 0 ? x0 : q.y[i - 1];
        const __m256d out = _mm256_fmadd_pd (_mm256_sub_pd (x, q.y[i]), q.a[i], q.xin[i]);
        q.xin[i] = x;
        q.y[i] = out;
    }
}

// The same with every section busy, unrolled so the state stays in registers.
BRAX_FMA inline void skewedStepFull (SkewedQuad& q, __m256d x0) noexcept
{
 #pragma GCC unroll 6
    for (int i = kSkewSections - 1; i >= 0; --i)
    {
        const __m256d x = i == 0 ? x0 : q.y[i - 1];
        const __m256d out = _mm256_fmadd_pd (_mm256_sub_pd (x, q.y[i]), q.a[i], q.xin[i]);
        q.xin[i] = x;
        q.y[i] = out;
    }
}

// Both branches of both channels take the same input pair.
BRAX_FMA inline __m256d upInput (const float* inL, const float* inR, int i) noexcept
{
    const __m128 x = loadFloatPair (inL + i, inR + i);
    return _mm256_cvtps_pd (_mm_movelh_ps (x, x));
}

BRAX_FMA inline void storeUpPair (__m256d y, float* outL, float* outR, int i) noexcept
{
    const __m128 f = _mm256_cvtpd_ps (y);   // eL eR oL oR
    _mm_store_ss (outL + 2 * i, f);
    _mm_store_ss (outR + 2 * i, _mm_shuffle_ps (f, f, 1));
    _mm_store_ss (outL + 2 * i + 1, _mm_shuffle_ps (f, f, 2));
    _mm_store_ss (outR + 2 * i + 1, _mm_shuffle_ps (f, f, 3));
}

// (A + B) / 2 of both channels.
BRAX_FMA inline void storeDownPair (__m256d y, float* outL, float* outR, int i) noexcept
{
    const __m128 out = _mm_cvtpd_ps (_mm_mul_pd (_mm_add_pd (_mm256_castpd256_pd128 (y), _mm256_extractf128_pd (y, 1)),
                                                 _mm_set1_pd (0.5)));
    _mm_store_ss (outL + i, out);
    _mm_store_ss (outR + i, _mm_shuffle_ps (out, out, 1));
}

// Active sections of step n for a block of n samples: those whose sample n - i lies in it.
inline int firstActive (int step, int n) noexcept { return std::max (0, step - n + 1); }
inline int lastActive (int step, int sections) noexcept { return std::min (sections - 1, step); }

// Branch A takes the even sample, branch B the odd sample of the previous pair.
BRAX_FMA inline __m256d downInput (const float* inL, const float* inR, int i, __m128& held) noexcept
{
    const __m128 e = loadFloatPair (inL + 2 * i, inR + 2 * i);
    const __m256d x = _mm256_cvtps_pd (_mm_movelh_ps (e, held));
    held = loadFloatPair (inL + 2 * i + 1, inR + 2 * i + 1);
    return x;
}

} // namespace

BRAX_FMA void upsampleSkewed (AllpassChain& upA, AllpassChain& upB, const float* inL, const float* inR, int n,
                              float* outL, float* outR) noexcept
{
    constexpr int lag = kSkewSections - 1;   // the last section trails the input by this
    SkewedQuad q;
    loadSkewed (q, upA, upB);
    int step = 0;
    while (step < n + lag)
    {
        if (step >= lag && step < n)
        {
            SkewedQuad s = q;   // the steady part, state in registers
            for (; step < n; ++step)
            {
                skewedStepFull (s, upInput (inL, inR, step));
                storeUpPair (s.y[lag], outL, outR, step - lag);
            }
            q = s;
            continue;
        }
        const int last = lastActive (step, kSkewSections);
        skewedStep (q, step < n ? upInput (inL, inR, step) : _mm256_setzero_pd(), firstActive (step, n), last);
        if (last == lag)
            storeUpPair (q.y[lag], outL, outR, step - lag);
        ++step;
    }
    storeSkewed (q, upA, upB);
}

// Output i is written at step i + 5, after inputs 2i and 2i + 1 were read: out may equal in.
BRAX_FMA void downsampleSkewed (AllpassChain& downA, AllpassChain& downB, float held[2], const float* inL,
                                const float* inR, int n, float* outL, float* outR) noexcept
{
    constexpr int lag = kSkewSections - 1;
    SkewedQuad q;
    loadSkewed (q, downA, downB);
    __m128 h = loadFloatPair (&held[0], &held[1]);
    int step = 0;
    while (step < n + lag)
    {
        if (step >= lag && step < n)
        {
            SkewedQuad s = q;
            for (; step < n; ++step)
            {
                skewedStepFull (s, downInput (inL, inR, step, h));
                storeDownPair (s.y[lag], outL, outR, step - lag);
            }
            q = s;
            continue;
        }
        const int last = lastActive (step, kSkewSections);
        skewedStep (q, step < n ? downInput (inL, inR, step, h) : _mm256_setzero_pd(), firstActive (step, n), last);
        if (last == lag)
            storeDownPair (q.y[lag], outL, outR, step - lag);
        ++step;
    }
    storeSkewed (q, downA, downB);
    _mm_store_ss (&held[0], h);
    _mm_store_ss (&held[1], _mm_shuffle_ps (h, h, 1));
}

namespace
{
// The round trip as the two passes of the wet path, a short run at a time through a
// buffer on the stack (each pass keeps its whole state in registers).
BRAX_FMA void roundTripSkewed (PolyphaseIirBank& b, float* l, float* r, int n) noexcept
{
    constexpr int run = 128;
    alignas (32) float upL[2 * run], upR[2 * run];
    for (int pos = 0; pos < n; pos += run)
    {
        const int m = std::min (run, n - pos);
        upsampleSkewed (b.upA, b.upB, l + pos, r + pos, m, upL, upR);
        downsampleSkewed (b.downA, b.downB, b.held, upL, upR, m, l + pos, r + pos);
    }
}
#endif
#endif
} // namespace
} // namespace oversampling_simd

//==============================================================================
namespace
{
bool bankFastForm (const PolyphaseIirBank& b, const AllpassChain& a, const AllpassChain& c) noexcept
{
#if BRAX_HAVE_AVX_PATHS && defined(__SSE2__)
    return ! b.referenceForm && cpuHasAvx2Fma() && a.count == kBranchSections && c.count == kBranchSections;
#else
    (void) b, (void) a, (void) c;
    return false;
#endif
}
} // namespace

void PolyphaseIirBank::upsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept
{
    [[maybe_unused]] const bool apart = outL != inL && outR != inR && (outL + 2 * n <= inL || inL + n <= outL)
                    && (outR + 2 * n <= inR || inR + n <= outR);
#if BRAX_HAVE_AVX_PATHS && defined(__SSE2__)
    if (apart && bankFastForm (*this, upA, upB))
    {
        upsampleSkewed (upA, upB, inL, inR, n, outL, outR);
        return;
    }
#endif
#if defined(__SSE2__)
    // Both branches side by side over the whole block, states in registers.
    if (PairChain6::fits (upA) && PairChain6::fits (upB) && apart)
    {
 #if BRAX_HAVE_AVX_PATHS
        if (cpuHasAvx())
        {
            upsampleQuad (upA, upB, inL, inR, n, outL, outR);
            return;
        }
 #endif
        PairChain6 a, b;
        a.load (upA);
        b.load (upB);
        for (int i = 0; i < n; ++i)
        {
            const __m128d x = loadPair (inL + i, inR + i);
            storePair (a.run (x), outL + 2 * i, outR + 2 * i);
            storePair (b.run (x), outL + 2 * i + 1, outR + 2 * i + 1);
        }
        a.store (upA);
        b.store (upB);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
    {
        const Pair x { inL[i], inR[i] };
        const Pair e = processPair (upA, x);
        const Pair o = processPair (upB, x);
        outL[2 * i] = (float) e.l;
        outR[2 * i] = (float) e.r;
        outL[2 * i + 1] = (float) o.l;
        outR[2 * i + 1] = (float) o.r;
    }
}

void PolyphaseIirBank::downsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept
{
#if BRAX_HAVE_AVX_PATHS && defined(__SSE2__)
    if (bankFastForm (*this, downA, downB))
    {
        downsampleSkewed (downA, downB, held, inL, inR, n, outL, outR);
        return;
    }
#endif
#if defined(__SSE2__)
    if (PairChain6::fits (downA) && PairChain6::fits (downB))
    {
        // Both branches side by side; output i is written only after input 2i and
        // 2i + 1 have been read, so out may equal in.
 #if BRAX_HAVE_AVX_PATHS
        if (cpuHasAvx())
        {
            downsampleQuad (downA, downB, held, inL, inR, n, outL, outR);
            return;
        }
 #endif
        PairDown down;
        down.load (downA, downB, held);
        for (int i = 0; i < n; ++i)
            storePair (down.run (loadPair (inL + 2 * i, inR + 2 * i), loadPair (inL + 2 * i + 1, inR + 2 * i + 1)),
                       outL + i, outR + i);
        down.store (downA, downB, held);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
    {
        const float oL = inL[2 * i + 1], oR = inR[2 * i + 1];
        const Pair a = processPair (downA, { inL[2 * i], inR[2 * i] });
        const Pair b = processPair (downB, { held[0], held[1] });
        held[0] = oL;
        held[1] = oR;
        outL[i] = (float) ((a.l + b.l) * 0.5);
        outR[i] = (float) ((a.r + b.r) * 0.5);
    }
}

void PolyphaseIirBank::roundTrip (float* l, float* r, int n) noexcept
{
#if BRAX_HAVE_AVX_PATHS && defined(__SSE2__)
    if (bankFastForm (*this, upA, upB) && bankFastForm (*this, downA, downB))
    {
        roundTripSkewed (*this, l, r, n);
        return;
    }
#endif
#if defined(__SSE2__)
    if (PairChain6::fits (upA) && PairChain6::fits (upB) && PairChain6::fits (downA) && PairChain6::fits (downB))
    {
        // Sample by sample as in the scalar form, but with the four chains' states in
        // registers for the whole block (up A, down A and down B share the loop; up B
        // feeds the held sample of the next step).
 #if BRAX_HAVE_AVX_PATHS
        if (cpuHasAvx())
        {
            roundTripQuad (*this, l, r, n);
            return;
        }
 #endif
        PairChain6 ua, ub;
        ua.load (upA);
        ub.load (upB);
        PairDown down;
        down.load (downA, downB, held);
        for (int i = 0; i < n; ++i)
        {
            const __m128d x = loadPair (l + i, r + i);
            // The even and odd samples pass through float, as in the wet path's buffers.
            const __m128d e = _mm_cvtps_pd (_mm_cvtpd_ps (ua.run (x)));
            const __m128d o = _mm_cvtps_pd (_mm_cvtpd_ps (ub.run (x)));
            storePair (down.run (e, o), l + i, r + i);
        }
        ua.store (upA);
        ub.store (upB);
        down.store (downA, downB, held);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        roundTrip (l[i], r[i]);
}

//==============================================================================
// The FIR sums. Every output is one chain of double adds in tap order, whatever the
// blocking, so the result does not depend on how the outputs are grouped. Outputs are
// taken eight (SSE2) or sixteen (AVX) at a time with their sums in registers.
namespace oversampling_simd
{
namespace
{
#if defined(__SSE2__)
int firAccumulateSse2 (const double* h, int c, const float* x, int n, double* acc) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m128d a0 = _mm_loadu_pd (acc + i), a1 = _mm_loadu_pd (acc + i + 2);
        __m128d a2 = _mm_loadu_pd (acc + i + 4), a3 = _mm_loadu_pd (acc + i + 6);
        for (int k = 0; k < c; ++k)
        {
            const __m128d hk = _mm_set1_pd (h[k]);
            const float* p = x + i - k;
            const __m128 lo = _mm_loadu_ps (p), hi = _mm_loadu_ps (p + 4);
            a0 = _mm_add_pd (a0, _mm_mul_pd (hk, _mm_cvtps_pd (lo)));
            a1 = _mm_add_pd (a1, _mm_mul_pd (hk, _mm_cvtps_pd (_mm_movehl_ps (lo, lo))));
            a2 = _mm_add_pd (a2, _mm_mul_pd (hk, _mm_cvtps_pd (hi)));
            a3 = _mm_add_pd (a3, _mm_mul_pd (hk, _mm_cvtps_pd (_mm_movehl_ps (hi, hi))));
        }
        _mm_storeu_pd (acc + i, a0);
        _mm_storeu_pd (acc + i + 2, a1);
        _mm_storeu_pd (acc + i + 4, a2);
        _mm_storeu_pd (acc + i + 6, a3);
    }
    return i;
}
#endif

#if BRAX_HAVE_AVX_PATHS
// The same sums four doubles to a register. Plain AVX (no FMA): each product is rounded
// before its add, exactly as in the SSE2 and scalar forms.
[[gnu::target ("avx")]] int firAccumulateAvx (const double* h, int c, const float* x, int n, double* acc) noexcept
{
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        __m256d a0 = _mm256_loadu_pd (acc + i), a1 = _mm256_loadu_pd (acc + i + 4);
        __m256d a2 = _mm256_loadu_pd (acc + i + 8), a3 = _mm256_loadu_pd (acc + i + 12);
        for (int k = 0; k < c; ++k)
        {
            const __m256d hk = _mm256_broadcast_sd (h + k);
            const float* p = x + i - k;
            a0 = _mm256_add_pd (a0, _mm256_mul_pd (hk, _mm256_cvtps_pd (_mm_loadu_ps (p))));
            a1 = _mm256_add_pd (a1, _mm256_mul_pd (hk, _mm256_cvtps_pd (_mm_loadu_ps (p + 4))));
            a2 = _mm256_add_pd (a2, _mm256_mul_pd (hk, _mm256_cvtps_pd (_mm_loadu_ps (p + 8))));
            a3 = _mm256_add_pd (a3, _mm256_mul_pd (hk, _mm256_cvtps_pd (_mm_loadu_ps (p + 12))));
        }
        _mm256_storeu_pd (acc + i, a0);
        _mm256_storeu_pd (acc + i + 4, a1);
        _mm256_storeu_pd (acc + i + 8, a2);
        _mm256_storeu_pd (acc + i + 12, a3);
    }
    return i;
}
#endif
} // namespace

void firAccumulate (const double* h, int c, const float* x, int n, double* acc) noexcept
{
    int done = 0;
#if BRAX_HAVE_AVX_PATHS
    if (cpuHasAvx())
        done = firAccumulateAvx (h, c, x, n, acc);
#endif
#if defined(__SSE2__)
    done += firAccumulateSse2 (h, c, x + done, n - done, acc + done);
#endif
    firAccumulatePlain (h, c, x + done, n - done, acc + done);
}

#if BRAX_HAVE_AVX_PATHS
namespace
{
// The fast form of the same sums (AVX2/FMA CPUs, engines not set to their reference
// form): the input already widened to double, each product fused into its add, and
// thirty-two outputs in flight so the adds of one output never wait on each other.
// Still in double and in tap order, so it differs from the other forms only by the
// rounding the fused products leave out. The sums start from and end in the stage's
// own buffers (`Ends`), so no pass over a separate array of sums is needed.
 #define BRAX_FMA_FIR [[gnu::target ("avx2,fma")]]
constexpr int kFmaRegs = 8;                    // accumulators of four outputs each
constexpr int kFmaGroup = 4 * kFmaRegs;        // outputs per pass over the taps

// Interpolator: the odd outputs' sums start at 0 and are written between the even
// outputs, which are the centre tap (a plain delay).
struct UpEnds
{
    const float* centre;
    float* out;

    BRAX_FMA_FIR __m256d start (int) const noexcept { return _mm256_setzero_pd(); }
    BRAX_FMA_FIR void finish (int i, __m256d a) const noexcept
    {
        const __m128 odd = _mm256_cvtpd_ps (a);
        const __m128 even = _mm_loadu_ps (centre + i);
        _mm_storeu_ps (out + 2 * i, _mm_unpacklo_ps (even, odd));
        _mm_storeu_ps (out + 2 * i + 4, _mm_unpackhi_ps (even, odd));
    }
    double startOne (int) const noexcept { return 0.0; }
    void finishOne (int i, double a) const noexcept
    {
        out[2 * i] = centre[i];
        out[2 * i + 1] = (float) a;
    }
};

// Decimator: the sums start at half the delayed even sample.
struct DownEnds
{
    const float* even;   // even[i] is the even input D samples before output i
    float* out;

    BRAX_FMA_FIR __m256d start (int i) const noexcept
    {
        return _mm256_mul_pd (_mm256_set1_pd (0.5), _mm256_cvtps_pd (_mm_loadu_ps (even + i)));
    }
    BRAX_FMA_FIR void finish (int i, __m256d a) const noexcept { _mm_storeu_ps (out + i, _mm256_cvtpd_ps (a)); }
    double startOne (int i) const noexcept { return 0.5 * (double) even[i]; }
    void finishOne (int i, double a) const noexcept { out[i] = (float) a; }
};

// Output i = start (i) + sum over k (in k order) of h[k] * x[i - k], for i = 0 .. n-1.
template <typename Ends>
BRAX_FMA_FIR void firRunFma (const double* h, int c, const double* x, int n, const Ends& ends) noexcept
{
    int i = 0;
    for (; i + kFmaGroup <= n; i += kFmaGroup)
    {
        __m256d a[kFmaRegs];
 #pragma GCC unroll 8
        for (int r = 0; r < kFmaRegs; ++r)
            a[r] = ends.start (i + 4 * r);
        for (int k = 0; k < c; ++k)
        {
            const __m256d hk = _mm256_broadcast_sd (h + k);
            const double* p = x + i - k;
 #pragma GCC unroll 8
            for (int r = 0; r < kFmaRegs; ++r)
                a[r] = _mm256_fmadd_pd (hk, _mm256_loadu_pd (p + 4 * r), a[r]);
        }
 #pragma GCC unroll 8
        for (int r = 0; r < kFmaRegs; ++r)
            ends.finish (i + 4 * r, a[r]);
    }
    for (; i + 4 <= n; i += 4)
    {
        __m256d a = ends.start (i);
        for (int k = 0; k < c; ++k)
            a = _mm256_fmadd_pd (_mm256_broadcast_sd (h + k), _mm256_loadu_pd (x + i - k), a);
        ends.finish (i, a);
    }
    for (; i < n; ++i)
    {
        __m128d a = _mm_set_sd (ends.startOne (i));
        for (int k = 0; k < c; ++k)
            a = _mm_fmadd_sd (_mm_load_sd (h + k), _mm_load_sd (x + i - k), a);
        ends.finishOne (i, _mm_cvtsd_f64 (a));
    }
}

// Widens n floats to double.
[[gnu::target ("avx2,fma")]] void widen (const float* in, int n, double* out) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd (out + i, _mm256_cvtps_pd (_mm_loadu_ps (in + i)));
    for (; i < n; ++i)
        out[i] = (double) in[i];
}
} // namespace

BRAX_FMA_FIR void firUpStageFused (const double* taps2, int c, const float* ext, int hist, int n, const float* centre,
                                   float* out, double* wide) noexcept
{
    widen (ext, hist + n, wide);
    firRunFma (taps2, c, wide + hist, n, UpEnds { centre, out });
}

BRAX_FMA_FIR void firDownStageFused (const double* taps, int c, const float* odd, int n, const float* even,
                                     float* out, double* wide) noexcept
{
    widen (odd, c + n, wide);
    firRunFma (taps, c, wide + c - 1, n, DownEnds { even, out });   // odd[i - 1 - k]
}
#endif

void deinterleave (const float* in, int n, float* even, float* odd, [[maybe_unused]] bool wide) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    for (; wide && i + 4 <= n; i += 4)
    {
        const __m128 lo = _mm_loadu_ps (in + 2 * i), hi = _mm_loadu_ps (in + 2 * i + 4);
        _mm_storeu_ps (even + i, _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (odd + i, _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1)));
    }
#endif
    for (; i < n; ++i)
    {
        even[i] = in[2 * i];
        odd[i] = in[2 * i + 1];
    }
}
} // namespace oversampling_simd
