#include "Oversampling.h"
#include "SimdSupport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
 #include <immintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__)
 #define BRAX_HAVE_AVX_PATHS 1
#else
 #define BRAX_HAVE_AVX_PATHS 0
#endif

namespace
{
constexpr double kPi = 3.141592653589793;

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

void loadBranches (AllpassChain& a, AllpassChain& b, const std::array<double, 12>& coefs) noexcept
{
    double ca[6], cb[6];
    for (int i = 0; i < 6; ++i)
    {
        ca[i] = coefs[(size_t) (2 * i)];
        cb[i] = coefs[(size_t) (2 * i + 1)];
    }
    a.setCoefficients (ca, 6);
    b.setCoefficients (cb, 6);
}

// Odd-indexed taps of a halfband design (tap 2k + 1 for k = 0..c-1), optionally scaled.
std::vector<double> oddTaps (const std::vector<double>& design, double scale)
{
    const int c = ((int) design.size() - 1) / 2;
    std::vector<double> t ((size_t) c);
    for (int k = 0; k < c; ++k)
        t[(size_t) k] = design[(size_t) (2 * k + 1)] * scale;
    return t;
}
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
std::array<double, 12> designIirHalfband (double tw)
{
    const double kt = std::tan ((1.0 - 2.0 * tw) * kPi / 4.0);
    const double k = kt * kt;
    const double kp = std::pow (1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - kp) / (1.0 + kp);
    const double q = e + 2.0 * std::pow (e, 5.0) + 15.0 * std::pow (e, 9.0) + 150.0 * std::pow (e, 13.0);
    const double q4 = std::pow (q, 0.25);

    std::array<double, 12> coefs {};
    for (int i = 1; i <= 12; ++i)
    {
        double num = 0.0;
        for (int j = 0; j < 100; ++j)
        {
            const double term = ((j & 1) ? -1.0 : 1.0) * std::pow (q, (double) (j * (j + 1)))
                              * std::sin ((2.0 * j + 1.0) * i * kPi / 25.0);
            num += term;
            if (std::abs (term) <= 1e-100)
                break;
        }
        double den = 0.5;
        for (int j = 1; j <= 100; ++j)
        {
            const double term = ((j & 1) ? -1.0 : 1.0) * std::pow (q, (double) (j * j))
                              * std::cos (2.0 * j * i * kPi / 25.0);
            den += term;
            if (std::abs (term) <= 1e-100)
                break;
        }
        const double r = q4 * num / den;
        const double ww = r * r;
        const double w = std::sqrt ((1.0 - ww / k) * (1.0 - ww * k)) / (1.0 + ww);
        coefs[(size_t) (i - 1)] = (1.0 - w) / (1.0 + w);
    }
    return coefs;
}

const std::array<double, 12>& iirHalfbandDesign()
{
    static const std::array<double, 12> design = designIirHalfband (0.0465);
    return design;
}

std::vector<double> designFirHalfband (std::int32_t taps, double A)
{
    const int N = std::max ((int) taps, 3);
    const double beta = A > 50.0 ? 0.1102 * (A - 8.7)
                                 : 0.5842 * std::pow (A - 21.0, 0.4) + 0.07886 * (A - 21.0);
    const int M = (N - 1) / 2;
    const double i0Beta = besselI0 (beta);

    std::vector<double> h ((size_t) N, 0.0);
    double oddSum = 0.0;
    for (int j = 0; j < N; ++j)
    {
        const int i = j - M;
        if ((i & 1) == 0)
            continue;
        const double r = (double) i / (double) M;
        const double w = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        h[(size_t) j] = w * std::sin (i * kPi / 2.0) / (i * kPi);
        oddSum += h[(size_t) j];
    }
    const double scale = 0.5 / oddSum;
    for (auto& v : h)
        v *= scale;
    h[(size_t) M] = 0.5;
    return h;
}

const std::vector<double>& firHalfbandDesigns (std::int32_t stage)
{
    static const std::vector<double> designs[3] = { designFirHalfband (137, 100.0),
                                                    designFirHalfband (25, 100.0),
                                                    designFirHalfband (17, 100.0) };
    return designs[std::min (std::max ((int) stage, 0), 2)];
}

std::int32_t measureIirLatency()
{
    IirHalfbandPair p;
    p.load (iirHalfbandDesign());
    double sumIy = 0.0, sumY = 0.0;
    for (int i = 0; i < 4096; ++i)
    {
        float even, odd;
        p.upSample (i == 0 ? 1.0f : 0.0f, even, odd);
        const float y = p.downSample (even, odd);
        sumIy += (double) i * y;
        sumY += y;
    }
    return (std::int32_t) std::lround (sumIy / sumY);
}

namespace
{
// Measure the 2x latency while the module loads, so no audio thread ever pays for it.
[[maybe_unused]] const int measuredAtLoad = oversamplingLatency (2);
} // namespace

int oversamplingLatency (int factor)
{
    switch (factor)
    {
        case 2:
        {
            static const int measured = (int) measureIirLatency();
            return measured;
        }
        case 4: return 74;
        case 8: return 76;
        default: return 0;
    }
}

//==============================================================================
void IirHalfbandPair::load (const std::array<double, 12>& coefs) noexcept
{
    loadBranches (upA, upB, coefs);
    loadBranches (downA, downB, coefs);
    held = 0.0f;
}

void IirHalfbandPair::clear() noexcept
{
    upA.clear();
    upB.clear();
    downA.clear();
    downB.clear();
    held = 0.0f;
}

namespace
{
// One channel's six-section branch chain with its state in locals for a block: the
// same invariant as the two-channel form (input memory of section i + 1 = output
// memory of section i), checked on load.
struct MonoChain6
{
    double a[6], x0, y[6];

    static bool fits (const AllpassChain& c) noexcept
    {
        if (c.count != 6)
            return false;
        for (int i = 1; i < 6; ++i)
            if (std::memcmp (&c.xPrev[i][0], &c.yPrev[i - 1][0], sizeof (double)) != 0)
                return false;
        return true;
    }

    void load (const AllpassChain& c) noexcept
    {
        for (int i = 0; i < 6; ++i)
        {
            a[i] = c.coef[i];
            y[i] = c.yPrev[i][0];
        }
        x0 = c.xPrev[0][0];
    }

    void store (AllpassChain& c) const noexcept
    {
        c.xPrev[0][0] = x0;
        for (int i = 0; i < 6; ++i)
        {
            c.yPrev[i][0] = y[i];
            if (i > 0)
                c.xPrev[i][0] = y[i - 1];
        }
    }

    double run (double x) noexcept
    {
        double xp = x0;
        x0 = x;
        for (int i = 0; i < 6; ++i)
        {
            const double out = (x - y[i]) * a[i] + xp;
            xp = y[i];
            y[i] = out;
            x = out;
        }
        return x;
    }
};
} // namespace

void IirHalfbandPair::upsample (const float* in, int n, float* out) noexcept
{
    if (MonoChain6::fits (upA) && MonoChain6::fits (upB) && (out + 2 * n <= in || in + n <= out))
    {
        MonoChain6 a, b;
        a.load (upA);
        b.load (upB);
        for (int i = 0; i < n; ++i)
        {
            const double x = in[i];
            out[2 * i] = (float) a.run (x);
            out[2 * i + 1] = (float) b.run (x);
        }
        a.store (upA);
        b.store (upB);
        return;
    }
    for (int i = 0; i < n; ++i)
        upSample (in[i], out[2 * i], out[2 * i + 1]);
}

void IirHalfbandPair::downsample (const float* in, int n, float* out) noexcept
{
    if (MonoChain6::fits (downA) && MonoChain6::fits (downB))
    {
        MonoChain6 a, b;
        a.load (downA);
        b.load (downB);
        float h = held;
        for (int i = 0; i < n; ++i)
        {
            const float e = in[2 * i], o = in[2 * i + 1];
            const double ya = a.run (e);
            const double yb = b.run (h);
            h = o;
            out[i] = (float) ((ya + yb) * 0.5);
        }
        a.store (downA);
        b.store (downB);
        held = h;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float e = in[2 * i], o = in[2 * i + 1];
        out[i] = downSample (e, o);
    }
}

//==============================================================================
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
constexpr int kBranchSections = 6;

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

// Branch A takes the even sample, branch B the odd sample of the previous pair.
BRAX_FMA inline __m256d downInput (const float* inL, const float* inR, int i, __m128& held) noexcept
{
    const __m128 e = loadFloatPair (inL + 2 * i, inR + 2 * i);
    const __m256d x = _mm256_cvtps_pd (_mm_movelh_ps (e, held));
    held = loadFloatPair (inL + 2 * i + 1, inR + 2 * i + 1);
    return x;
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

void PolyphaseIirBank::load (const std::array<double, 12>& coefs) noexcept
{
    loadBranches (upA, upB, coefs);
    loadBranches (downA, downB, coefs);
    held[0] = held[1] = 0.0f;
}

void PolyphaseIirBank::clear() noexcept
{
    upA.clear();
    upB.clear();
    downA.clear();
    downB.clear();
    held[0] = held[1] = 0.0f;
}

namespace
{
bool bankFastForm (const PolyphaseIirBank& b, const AllpassChain& a, const AllpassChain& c) noexcept
{
#if BRAX_HAVE_AVX_PATHS && defined(__SSE2__)
    return ! b.referenceForm && cpuHasAvx2Fma() && a.count == kSkewSections && c.count == kSkewSections;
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
        PairChain6 a, b;
        a.load (downA);
        b.load (downB);
        __m128d h = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (&held[0]), _mm_load_ss (&held[1])));
        const __m128d half = _mm_set1_pd (0.5);
        for (int i = 0; i < n; ++i)
        {
            const __m128d e = loadPair (inL + 2 * i, inR + 2 * i);
            const __m128d o = loadPair (inL + 2 * i + 1, inR + 2 * i + 1);
            const __m128d ya = a.run (e);
            const __m128d yb = b.run (h);
            h = o;
            storePair (_mm_mul_pd (_mm_add_pd (ya, yb), half), outL + i, outR + i);
        }
        a.store (downA);
        b.store (downB);
        // h holds two floats widened to double: narrowing gives them back exactly.
        storePair (h, &held[0], &held[1]);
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

void PolyphaseIirBank::roundTrip (float& l, float& r) noexcept
{
    const Pair x { l, r };
    const Pair e = processPair (upA, x);
    const Pair o = processPair (upB, x);
    const Pair a = processPair (downA, { (float) e.l, (float) e.r });
    const Pair b = processPair (downB, { held[0], held[1] });
    held[0] = (float) o.l;
    held[1] = (float) o.r;
    l = (float) ((a.l + b.l) * 0.5);
    r = (float) ((a.r + b.r) * 0.5);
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
        PairChain6 da, db;
        da.load (downA);
        db.load (downB);
        __m128d h = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (&held[0]), _mm_load_ss (&held[1])));
        const __m128d half = _mm_set1_pd (0.5);
        for (int i = 0; i < n; ++i)
        {
            const __m128d x = loadPair (l + i, r + i);
            // The even and odd samples pass through float, as in the wet path's buffers.
            const __m128d e = _mm_cvtps_pd (_mm_cvtpd_ps (ua.run (x)));
            const __m128d o = _mm_cvtps_pd (_mm_cvtpd_ps (ub.run (x)));
            const __m128d ya = da.run (e);
            const __m128d yb = db.run (h);
            h = o;
            storePair (_mm_mul_pd (_mm_add_pd (ya, yb), half), l + i, r + i);
        }
        ua.store (upA);
        ub.store (upB);
        da.store (downA);
        db.store (downB);
        storePair (h, &held[0], &held[1]);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        roundTrip (l[i], r[i]);
}

bool samePolyphaseIirBank (const PolyphaseIirBank& a, const PolyphaseIirBank& b) noexcept
{
    return sameAllpassChain (a.upA, b.upA) && sameAllpassChain (a.upB, b.upB)
        && sameAllpassChain (a.downA, b.downA) && sameAllpassChain (a.downB, b.downB)
        && a.held[0] == b.held[0] && a.held[1] == b.held[1];
}

//==============================================================================
void HalfbandInterpolator::setup (const std::vector<double>& design)
{
    taps2 = oddTaps (design, 2.0);
    line.assign (2 * taps2.size(), 0.0f);
    delay = ((int) design.size() - 1) / 4;
    pos = 0;
}

void HalfbandInterpolator::clear() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
    pos = 0;
}

void HalfbandInterpolator::process (float x, float& even, float& odd) noexcept
{
    const int c = (int) taps2.size();
    pos = pos == 0 ? c - 1 : pos - 1;
    line[(size_t) pos] = x;
    line[(size_t) (pos + c)] = x;
    const float* h = line.data() + pos;   // h[k] = x[n - k]
    double acc = 0.0;
    for (int k = 0; k < c; ++k)
        acc += taps2[(size_t) k] * (double) h[k];
    even = h[delay];
    odd = (float) acc;
}

void HalfbandDecimator::setup (const std::vector<double>& design)
{
    taps = oddTaps (design, 1.0);
    oddLine.assign (2 * taps.size(), 0.0f);
    evenLine.assign (2 * taps.size(), 0.0f);
    delay = ((int) design.size() - 1) / 4;
    oddPos = evenPos = 0;
}

void HalfbandDecimator::clear() noexcept
{
    std::fill (oddLine.begin(), oddLine.end(), 0.0f);
    std::fill (evenLine.begin(), evenLine.end(), 0.0f);
    oddPos = evenPos = 0;
}

float HalfbandDecimator::process (float even, float odd) noexcept
{
    const int c = (int) taps.size();
    evenPos = evenPos == 0 ? c - 1 : evenPos - 1;
    evenLine[(size_t) evenPos] = even;
    evenLine[(size_t) (evenPos + c)] = even;

    const float* o = oddLine.data() + oddPos;   // o[k] = odd[n - 1 - k]
    double acc = 0.5 * (double) evenLine[(size_t) (evenPos + delay)];
    for (int k = 0; k < c; ++k)
        acc += taps[(size_t) k] * (double) o[k];

    oddPos = oddPos == 0 ? c - 1 : oddPos - 1;
    oddLine[(size_t) oddPos] = odd;
    oddLine[(size_t) (oddPos + c)] = odd;
    return (float) acc;
}

//==============================================================================
namespace
{
// acc[i] += sum over k (in k order) of h[k] * x[i - k], for i = 0 .. n-1, where x points
// at the newest sample of output 0's window. Every output is one chain of double adds
// in k order, whatever the blocking, so the result does not depend on how the outputs
// are grouped. Outputs are taken eight (SSE2) or sixteen (AVX) at a time with their
// sums in registers.
void firAccumulateScalar (const double* h, int c, const float* x, int n, double* acc) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        double a = acc[i];
        for (int k = 0; k < c; ++k)
            a += h[k] * (double) x[i - k];
        acc[i] = a;
    }
}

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
    firAccumulateScalar (h, c, x + done, n - done, acc + done);
}

#if BRAX_HAVE_AVX_PATHS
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
#endif
} // namespace

//==============================================================================
FirCascade::FirCascade()
{
    for (int s = 0; s < 3; ++s)
    {
        const auto& d = firHalfbandDesigns (s);
        stage[s].taps2 = oddTaps (d, 2.0);
        stage[s].taps = oddTaps (d, 1.0);
        stage[s].c = (int) stage[s].taps.size();
        stage[s].delay = ((int) d.size() - 1) / 4;
    }
}

void FirCascade::prepare (int maxBlock)
{
    maxBlock = std::max (maxBlock, 1);
    for (int s = 0; s < 3; ++s)
    {
        Stage& st = stage[s];
        const size_t count = (size_t) maxBlock << s;   // low-rate samples at stage s
        st.upExt.assign ((size_t) (st.c - 1) + count, 0.0f);
        st.oddExt.assign ((size_t) st.c + count, 0.0f);
        st.evenExt.assign ((size_t) st.delay + count, 0.0f);
    }
    acc.assign ((size_t) (4 * maxBlock), 0.0);
    size_t widest = 0;
    for (int s = 0; s < 3; ++s)
        widest = std::max (widest, (size_t) stage[s].c + ((size_t) maxBlock << s));
    wide.assign (widest, 0.0);
    clear();
}

bool FirCascade::fastForm() const noexcept
{
#if BRAX_HAVE_AVX_PATHS
    return ! referenceForm && cpuHasAvx2Fma();
#else
    return false;
#endif
}

void FirCascade::clear() noexcept
{
    for (auto& st : stage)
    {
        std::fill (st.upExt.begin(), st.upExt.end(), 0.0f);
        std::fill (st.oddExt.begin(), st.oddExt.end(), 0.0f);
        std::fill (st.evenExt.begin(), st.evenExt.end(), 0.0f);
    }
}

void FirCascade::upStage (int s, const float* in, int n, float* out) noexcept
{
    Stage& st = stage[s];
    const int hist = st.c - 1;
    float* ext = st.upExt.data();
    std::memcpy (ext + hist, in, sizeof (float) * (size_t) n);
    // Even outputs: the centre tap, a plain delay of D input samples.
    const float* centre = ext + hist - st.delay;

#if BRAX_HAVE_AVX_PATHS
    if (fastForm())
    {
        widen (ext, hist + n, wide.data());
        firRunFma (st.taps2.data(), st.c, wide.data() + hist, n, UpEnds { centre, out });
        std::memmove (ext, ext + n, sizeof (float) * (size_t) hist);
        return;
    }
#endif
    // Odd outputs: sum over k of 2 h_k x[i - k], summed in k order for every output.
    double* a = acc.data();
    std::fill (a, a + n, 0.0);
    firAccumulate (st.taps2.data(), st.c, ext + hist, n, a);
    for (int i = 0; i < n; ++i)
    {
        out[2 * i] = centre[i];
        out[2 * i + 1] = (float) a[i];
    }
    std::memmove (ext, ext + n, sizeof (float) * (size_t) hist);
}

namespace
{
// even[i] = in[2i], odd[i] = in[2i + 1] for i < n; four at a time when `wide`.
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
} // namespace

void FirCascade::downStage (int s, const float* in, int n, float* out) noexcept
{
    Stage& st = stage[s];
    float* odd = st.oddExt.data();
    float* even = st.evenExt.data();
    deinterleave (in, n, even + st.delay, odd + st.c, fastForm());

#if BRAX_HAVE_AVX_PATHS
    if (fastForm())
    {
        widen (odd, st.c + n, wide.data());
        firRunFma (st.taps.data(), st.c, wide.data() + st.c - 1, n, DownEnds { even, out });   // odd[i - 1 - k]
    }
    else
#endif
    {
        double* a = acc.data();
        for (int i = 0; i < n; ++i)
            a[i] = 0.5 * (double) even[i];            // even[i - D]
        firAccumulate (st.taps.data(), st.c, odd + st.c - 1, n, a);   // odd[i - 1 - k]
        for (int i = 0; i < n; ++i)
            out[i] = (float) a[i];
    }
    std::memmove (even, even + n, sizeof (float) * (size_t) st.delay);
    std::memmove (odd, odd + n, sizeof (float) * (size_t) st.c);
}

//==============================================================================
Oversampler::Oversampler()
{
    iir.load (iirHalfbandDesign());
}

void Oversampler::prepare (int maxBlockSize)
{
    maxBlock = std::max (maxBlockSize, 1);
    workA.assign ((size_t) (8 * maxBlock), 0.0f);
    workB.assign ((size_t) (8 * maxBlock), 0.0f);
    fir.prepare (maxBlock);
    (void) oversamplingLatency (2);   // measure once, off the audio thread
    clear();
}

void Oversampler::setFactor (int f) noexcept
{
    factor = (f == 2 || f == 4 || f == 8) ? f : 1;
    clear();
}

bool Oversampler::iirFastForm() const noexcept
{
#if BRAX_HAVE_AVX_PATHS && defined(__SSE2__)
    return ! referenceForm && cpuHasAvx2Fma() && iir.upA.count == kSkewSections && iir.upB.count == kSkewSections
        && iir.downA.count == kSkewSections && iir.downB.count == kSkewSections;
#else
    return false;
#endif
}

void Oversampler::setReferenceForm (bool on) noexcept
{
    referenceForm = on;
    fir.setReferenceForm (on);
}

void Oversampler::clear() noexcept
{
    iir.clear();
    fir.clear();
}

float* Oversampler::upsample (const float* in, int n) noexcept
{
    float* A = workA.data();
    float* B = workB.data();
    switch (factor)
    {
        case 2:
#if BRAX_HAVE_AVX_PATHS && defined(__SSE2__)
            if (iirFastForm() && (in + n <= A || A + 2 * n <= in) && (in + n <= B || B + 2 * n <= in))
            {
                // The two-channel pipeline with this channel in both lanes; the second
                // lane's results go to buffer B and its memories to the chains' unused
                // second channel.
                upsampleSkewed (iir.upA, iir.upB, in, in, n, A, B);
                break;
            }
#endif
            iir.upsample (in, n, A);
            break;
        case 4: fir.upStage (0, in, n, B); fir.upStage (1, B, 2 * n, A); break;
        case 8: fir.upStage (0, in, n, A); fir.upStage (1, A, 2 * n, B); fir.upStage (2, B, 4 * n, A); break;
        default: if (A != in) std::memmove (A, in, sizeof (float) * (size_t) n); break;
    }
    return A;
}

bool Oversampler::upsamplePair (Oversampler& l, Oversampler& r, const float* inL, const float* inR, int n) noexcept
{
    if (l.factor != 2 || r.factor != 2)
        return false;
    AllpassChain* const chainsL[2] = { &l.iir.upA, &l.iir.upB };
    AllpassChain* const chainsR[2] = { &r.iir.upA, &r.iir.upB };
    for (int b = 0; b < 2; ++b)
    {
        if (chainsL[b]->count != chainsR[b]->count)
            return false;
        for (int i = 0; i < chainsL[b]->count; ++i)
            if (! (chainsL[b]->coef[i] == chainsR[b]->coef[i]))
                return false;
    }

    // The two channels' up branches as the two channels of a bank, and back.
    PolyphaseIirBank bank;
    bank.setReferenceForm (l.referenceForm);
    AllpassChain* const bankChains[2] = { &bank.upA, &bank.upB };
    for (int b = 0; b < 2; ++b)
    {
        AllpassChain& c = *bankChains[b];
        c.count = chainsL[b]->count;
        for (int i = 0; i < AllpassChain::maxSections; ++i)
        {
            c.coef[i] = chainsL[b]->coef[i];
            c.xPrev[i][0] = chainsL[b]->xPrev[i][0];
            c.yPrev[i][0] = chainsL[b]->yPrev[i][0];
            c.xPrev[i][1] = chainsR[b]->xPrev[i][0];
            c.yPrev[i][1] = chainsR[b]->yPrev[i][0];
        }
    }
    bank.upsample (inL, inR, n, l.workA.data(), r.workA.data());
    for (int b = 0; b < 2; ++b)
    {
        const AllpassChain& c = *bankChains[b];
        for (int i = 0; i < AllpassChain::maxSections; ++i)
        {
            chainsL[b]->xPrev[i][0] = c.xPrev[i][0];
            chainsL[b]->yPrev[i][0] = c.yPrev[i][0];
            chainsR[b]->xPrev[i][0] = c.xPrev[i][1];
            chainsR[b]->yPrev[i][0] = c.yPrev[i][1];
        }
    }
    return true;
}

void Oversampler::downsample (float* out, int n) noexcept
{
    float* A = workA.data();
    float* B = workB.data();
    switch (factor)
    {
        case 2:
#if BRAX_HAVE_AVX_PATHS && defined(__SSE2__)
            if (iirFastForm() && (out + n <= B || B + n <= out))
            {
                float held[2] = { iir.held, iir.held };
                downsampleSkewed (iir.downA, iir.downB, held, A, A, n, out, B);
                iir.held = held[0];
                break;
            }
#endif
            iir.downsample (A, n, out);
            break;
        case 4: fir.downStage (1, A, 2 * n, B); fir.downStage (0, B, n, out); break;
        case 8: fir.downStage (2, A, 4 * n, B); fir.downStage (1, B, 2 * n, A); fir.downStage (0, A, n, out); break;
        default: if (out != A) std::memmove (out, A, sizeof (float) * (size_t) n); break;
    }
}

//==============================================================================
StereoFirOversampler::StereoFirOversampler() = default;

void StereoFirOversampler::prepare (int maxBlockSize)
{
    maxBlock = std::max (maxBlockSize, 1);
    for (int ch = 0; ch < 2; ++ch)
    {
        fir[ch].prepare (maxBlock);
        for (int w = 0; w < 2; ++w)
            work[ch][w].assign ((size_t) (8 * maxBlock), 0.0f);
    }
    clear();
}

void StereoFirOversampler::setFactor (int f) noexcept
{
    factor = f == 8 ? 8 : 4;
    stages = f == 8 ? 3 : 2;
    clear();
}

void StereoFirOversampler::setReferenceForm (bool on) noexcept
{
    fir[0].setReferenceForm (on);
    fir[1].setReferenceForm (on);
}

void StereoFirOversampler::clear() noexcept
{
    fir[0].clear();
    fir[1].clear();
}

void StereoFirOversampler::upsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept
{
    const float* in[2] = { inL, inR };
    float* out[2] = { outL, outR };
    for (int ch = 0; ch < 2; ++ch)
    {
        FirCascade& f = fir[ch];
        float* w0 = work[ch][0].data();
        float* w1 = work[ch][1].data();
        f.upStage (0, in[ch], n, w0);
        if (stages == 3)
        {
            f.upStage (1, w0, 2 * n, w1);
            f.upStage (2, w1, 4 * n, out[ch]);
        }
        else
        {
            f.upStage (1, w0, 2 * n, out[ch]);
        }
    }
}

void StereoFirOversampler::downsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept
{
    const float* in[2] = { inL, inR };
    float* out[2] = { outL, outR };
    for (int ch = 0; ch < 2; ++ch)
    {
        FirCascade& f = fir[ch];
        float* w0 = work[ch][0].data();
        float* w1 = work[ch][1].data();
        if (stages == 3)
        {
            f.downStage (2, in[ch], 4 * n, w0);
            f.downStage (1, w0, 2 * n, w1);
            f.downStage (0, w1, n, out[ch]);
        }
        else
        {
            f.downStage (1, in[ch], 2 * n, w0);
            f.downStage (0, w0, n, out[ch]);
        }
    }
}

//==============================================================================
void DryAligner::prepare()
{
    iir.load (iirHalfbandDesign());
    (void) oversamplingLatency (2);
    clear();
}

void DryAligner::setFactor (int f) noexcept
{
    factor = f;
    delay = (f == 4 || f == 8) ? oversamplingLatency (f) : 0;
    clear();
}

void DryAligner::clear() noexcept
{
    iir.clear();
    ring.fill (0.0f);
    writeIndex = 0;
}

float DryAligner::process (float x) noexcept
{
    if (factor == 2)
    {
        float even, odd;
        iir.upSample (x, even, odd);
        return iir.downSample (even, odd);
    }
    if (delay > 0)
    {
        const int w = writeIndex;
        ring[(size_t) w] = x;
        writeIndex = (w + 1) & 255;
        return ring[(size_t) ((w - delay) & 255)];
    }
    return x;
}

void DryAligner::processRun (float* x, int n) noexcept
{
    if (factor == 2 || delay <= 0)
    {
        for (int i = 0; i < n; ++i)
            x[i] = process (x[i]);
        return;
    }
    constexpr int size = (int) std::tuple_size<decltype (ring)>::value;   // a power of two
    // Copies count floats between the ring, from slot `at` on (wrapping), and a run.
    const auto fromRing = [this] (int at, float* dst, int count) noexcept
    {
        const int first = std::min (count, size - at);
        std::memcpy (dst, ring.data() + at, sizeof (float) * (size_t) first);
        std::memcpy (dst + first, ring.data(), sizeof (float) * (size_t) (count - first));
    };
    const auto toRing = [this] (int at, const float* src, int count) noexcept
    {
        const int first = std::min (count, size - at);
        std::memcpy (ring.data() + at, src, sizeof (float) * (size_t) first);
        std::memcpy (ring.data(), src + first, sizeof (float) * (size_t) (count - first));
    };
    // Pieces of at most the ring's size: output i of a piece is the ring's slot
    // writeIndex - delay + i while i < delay (read before the piece is written), else the
    // piece's own input i - delay; the piece's inputs then fill the ring from writeIndex on.
    std::array<float, size> leaving;
    for (int pos = 0; pos < n;)
    {
        float* const p = x + pos;
        const int m = std::min (n - pos, size);
        const int fromOld = std::min (m, delay);
        fromRing ((writeIndex - delay) & (size - 1), leaving.data(), fromOld);
        toRing (writeIndex, p, m);
        if (m > delay)
            std::memmove (p + delay, p, sizeof (float) * (size_t) (m - delay));
        std::memcpy (p, leaving.data(), sizeof (float) * (size_t) fromOld);
        writeIndex = (writeIndex + m) & (size - 1);
        pos += m;
    }
}
