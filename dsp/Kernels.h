#pragma once
// Small numeric building blocks shared by the whole engine: fast log/exp, a rational
// tanh, one-pole smoothing, the double-precision biquad, the allpass chain and the
// anti-aliased saturator. Curves, detector and saturator are defined in terms of
// these exact approximations, so their arithmetic order matters.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// dB <-> linear: gain = exp2 (dB * kDbToLog2), dB = log2 (level) * kLog2ToDb.
constexpr float kDbToLog2 = 0.1660964f;
constexpr float kLog2ToDb = 6.0206f;

// The three kernels below are inline: they sit in every per-sample loop of the engine.
// Their operations and order are fixed; with -ffp-contract=off every copy computes the
// same bits.

namespace kernel_detail
{
inline std::uint32_t floatBits (float x) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

inline float bitsFloat (std::uint32_t u) noexcept
{
    float x;
    std::memcpy (&x, &u, sizeof x);
    return x;
}
} // namespace kernel_detail

// log2 for positive normal x (mantissa folded to 0.707..1.414, atanh series).
inline float fastLog2 (float x) noexcept
{
    const std::uint32_t bits = kernel_detail::floatBits (x);
    int e = (int) ((bits >> 23) & 0xffu) - 127;
    float m = kernel_detail::bitsFloat ((bits & 0x007fffffu) | 0x3f800000u);
    if (m > 1.4142135f)
    {
        m = m / 2.0f;
        e = e + 1;
    }
    const float z = (m - 1.0f) / (m + 1.0f);
    const float z2 = z * z;
    const float p = z2 * (z2 * (z2 * 0.14285715f + 0.2f) + 0.33333334f) + 1.0f;
    return p * z * 2.88539f + (float) e;
}

// 2^x with x clamped to -126..126 (polynomial on the fraction, exponent built directly).
inline float fastExp2 (float x) noexcept
{
    x = std::min (std::max (x, -126.0f), 126.0f);
    const int n = x >= 0.0f ? (int) (x + 0.5f) : -(int) (0.5f - x);
    const float f = x - (float) n;
    const float p = ((((0.0013333558f * f + 0.009618129f) * f + 0.05550411f) * f + 0.2402265f) * f
                     + 0.6931472f) * f + 1.0f;
    return p * kernel_detail::bitsFloat ((std::uint32_t) (n + 127) << 23);
}

// 7/6 Pade approximation of tanh; x is clamped to +-4.97.
inline float padeTanh (float x) noexcept
{
    x = std::min (std::max (x, -4.97f), 4.97f);
    const float y = x * x;
    const float num = ((y + 378.0f) * y + 17325.0f) * y + 135135.0f;
    const float den = ((28.0f * y + 3150.0f) * y + 62370.0f) * y + 135135.0f;
    return x * num / den;
}

// 1 - exp (-1000 / (ms * rate)): a one-pole step coefficient for a time in ms.
float onePoleCoef (float ms, double rate) noexcept;

// The detector's version: ms floored at 0.001.
float timingCoef (float ms, double rate) noexcept;

// One smoothing step of current towards target. Returns false (and does nothing) when
// current already equals target; snaps to target when the step makes no progress or
// lands within 1e-5 of it.
bool smoothToward (float& current, float target, float coef) noexcept;

// Hermite step between a and b; a >= b gives a hard step at a.
float smoothstep (float a, float b, float x) noexcept;

// Modified Bessel function of the first kind, order 0 (power series).
double besselI0 (double x) noexcept;

// Exact comparisons used by the settle check: a NaN never compares equal.
inline bool sameFloat (float a, float b) noexcept { return a == b; }
inline bool sameDouble (double a, double b) noexcept { return a == b; }
inline bool sameFloatPair (const float* a, const float* b) noexcept { return a[0] == b[0] && a[1] == b[1]; }

//==============================================================================
// Transposed direct form II section in double precision over float samples.
// A first-order section has b2 = a2 = 0. Default: pass-through with zero state.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    float process (float x) noexcept
    {
        const double xd = x;
        const double y = b0 * xd + s1;
        s1 = b1 * xd - a1 * y + s2;
        s2 = b2 * xd - a2 * y;
        if (s1 < 1e-20 && s1 > -1e-20 && s2 < 1e-20 && s2 > -1e-20)
        {
            s1 = 0.0;
            s2 = 0.0;
        }
        return (float) y;
    }

    void clearState() noexcept { s1 = s2 = 0.0; }
    void reset() noexcept { *this = Biquad(); }
};

bool sameBiquad (const Biquad& a, const Biquad& b) noexcept;

#if defined(__SSE2__)
// Biquad::process's flush of a vanishing state, for two sections side by side: a lane
// whose s1 and s2 both lie strictly inside +-1e-20 has both set to +0. |s| < 1e-20 is the
// same test as -1e-20 < s < 1e-20 (zeros of either sign pass, NaNs fail), and the rare
// flush is a branch, so the test stays off the chain from one sample's state to the next.
inline void flushTinyStates (__m128d& s1, __m128d& s2) noexcept
{
    const __m128d sign = _mm_set1_pd (-0.0), tiny = _mm_set1_pd (1e-20);
    const __m128d flush = _mm_and_pd (_mm_cmplt_pd (_mm_andnot_pd (sign, s1), tiny),
                                      _mm_cmplt_pd (_mm_andnot_pd (sign, s2), tiny));
    if (_mm_movemask_pd (flush) != 0)
    {
        s1 = _mm_andnot_pd (flush, s1);
        s2 = _mm_andnot_pd (flush, s2);
    }
}
#endif

// l.process over xl[0..n) and r.process over xr[0..n), in place, the two sections side by
// side (each keeps its own coefficients and state; every operation is the scalar one,
// lane by lane).
inline void processBiquadPair (Biquad& l, Biquad& r, float* xl, float* xr, int n) noexcept
{
#if defined(__SSE2__)
    const __m128d b0 = _mm_setr_pd (l.b0, r.b0), b1 = _mm_setr_pd (l.b1, r.b1), b2 = _mm_setr_pd (l.b2, r.b2);
    const __m128d a1 = _mm_setr_pd (l.a1, r.a1), a2 = _mm_setr_pd (l.a2, r.a2);
    __m128d s1 = _mm_setr_pd (l.s1, r.s1), s2 = _mm_setr_pd (l.s2, r.s2);
    for (int i = 0; i < n; ++i)
    {
        const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_set_ss (xl[i]), _mm_set_ss (xr[i])));
        const __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), s1);
        s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, x), _mm_mul_pd (a1, y)), s2);
        s2 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, y));
        flushTinyStates (s1, s2);
        const __m128 yf = _mm_cvtpd_ps (y);
        xl[i] = _mm_cvtss_f32 (yf);
        xr[i] = _mm_cvtss_f32 (_mm_shuffle_ps (yf, yf, 1));
    }
    l.s1 = _mm_cvtsd_f64 (s1);
    r.s1 = _mm_cvtsd_f64 (_mm_unpackhi_pd (s1, s1));
    l.s2 = _mm_cvtsd_f64 (s2);
    r.s2 = _mm_cvtsd_f64 (_mm_unpackhi_pd (s2, s2));
#else
    for (int i = 0; i < n; ++i)
        xl[i] = l.process (xl[i]);
    for (int i = 0; i < n; ++i)
        xr[i] = r.process (xr[i]);
#endif
}

// N sections in series on two channels (l[k] and r[k] are section k), one sample through
// all sections before the next: the same operations as N processBiquadPair calls one after
// the other (each section's output rounded to float before the next), so the same bits,
// while the sections' recurrences overlap instead of running one after another.
//
// ShortChain: s1 as (b1 x + s2) - a1 y instead of (b1 x - a1 y) + s2, so that only one
// multiply and one subtraction lie between a sample's output and the next sample's state
// (the sum of the other two terms is ready before y is). Double-precision rounding of the
// state differs, so the float output can differ in its last bit; not the same bits as
// the sections one after the other.
template <std::size_t N, bool ShortChain = false>
inline void processBiquadCascadePair (Biquad* const (&l)[N], Biquad* const (&r)[N], float* xl, float* xr,
                                      int n) noexcept
{
#if defined(__SSE2__)
    __m128d b0[N], b1[N], b2[N], a1[N], a2[N], s1[N], s2[N];
    for (std::size_t k = 0; k < N; ++k)
    {
        b0[k] = _mm_setr_pd (l[k]->b0, r[k]->b0);
        b1[k] = _mm_setr_pd (l[k]->b1, r[k]->b1);
        b2[k] = _mm_setr_pd (l[k]->b2, r[k]->b2);
        a1[k] = _mm_setr_pd (l[k]->a1, r[k]->a1);
        a2[k] = _mm_setr_pd (l[k]->a2, r[k]->a2);
        s1[k] = _mm_setr_pd (l[k]->s1, r[k]->s1);
        s2[k] = _mm_setr_pd (l[k]->s2, r[k]->s2);
    }
    for (int i = 0; i < n; ++i)
    {
        __m128 yf = _mm_unpacklo_ps (_mm_set_ss (xl[i]), _mm_set_ss (xr[i]));
        for (std::size_t k = 0; k < N; ++k)
        {
            const __m128d x = _mm_cvtps_pd (yf);
            const __m128d y = _mm_add_pd (_mm_mul_pd (b0[k], x), s1[k]);
            if (ShortChain)
                s1[k] = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (b1[k], x), s2[k]), _mm_mul_pd (a1[k], y));
            else
                s1[k] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1[k], x), _mm_mul_pd (a1[k], y)), s2[k]);
            s2[k] = _mm_sub_pd (_mm_mul_pd (b2[k], x), _mm_mul_pd (a2[k], y));
            flushTinyStates (s1[k], s2[k]);
            yf = _mm_cvtpd_ps (y);
        }
        xl[i] = _mm_cvtss_f32 (yf);
        xr[i] = _mm_cvtss_f32 (_mm_shuffle_ps (yf, yf, 1));
    }
    for (std::size_t k = 0; k < N; ++k)
    {
        l[k]->s1 = _mm_cvtsd_f64 (s1[k]);
        r[k]->s1 = _mm_cvtsd_f64 (_mm_unpackhi_pd (s1[k], s1[k]));
        l[k]->s2 = _mm_cvtsd_f64 (s2[k]);
        r[k]->s2 = _mm_cvtsd_f64 (_mm_unpackhi_pd (s2[k], s2[k]));
    }
#else
    for (std::size_t k = 0; k < N; ++k)
        processBiquadPair (*l[k], *r[k], xl, xr, n);
#endif
}

// Cookbook peaking EQ (coefficients only; the states are left alone).
void designPeaking (Biquad& f, double freq, double q, double gainDb, double rate) noexcept;
// Cookbook shelves with shelf slope 1 (coefficients only).
void designLowShelf (Biquad& f, double freq, double gainDb, double rate) noexcept;
void designHighShelf (Biquad& f, double freq, double gainDb, double rate) noexcept;

//==============================================================================
// Chain of first-order allpass sections (a + z^-1) / (1 + a z^-1), up to 8 sections,
// with separate state for up to two channels. Double precision throughout.
struct AllpassChain
{
    static constexpr int maxSections = 8;
    double coef[maxSections] {};
    double xPrev[maxSections][2] {};
    double yPrev[maxSections][2] {};
    int count = 0;

    double process (double x, int ch) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const double y = (x - yPrev[i][ch]) * coef[i] + xPrev[i][ch];
            xPrev[i][ch] = x;
            yPrev[i][ch] = y;
            x = y;
        }
        return x;
    }

    void setCoefficients (const double* c, int n) noexcept;   // also clears
    void clear() noexcept;
};

bool sameAllpassChain (const AllpassChain& a, const AllpassChain& b) noexcept;

//==============================================================================
// tanh saturator with first-order antiderivative anti-aliasing. residue (x) returns
// the part the saturation adds to x: norm * (tanh (a x + b) - tanh b) - x.
struct AdaaSaturator
{
    float a = 1.0f;        // drive, at least 1e-4
    float b = 0.0f;        // bias
    float t0 = 0.0f;       // tanh (b)
    float norm = 1.0f;     // 1 / ((1 - t0^2) a)
    bool enabled = true;   // the drive given was above 0.05
    std::uint8_t spare[3] {};   // no padding: every byte of a saturator is written (see ChainState)
    float xPrev = 0.0f;
    float tPrev = 0.0f;

    // Sets drive and bias; recomputes tPrev from xPrev so the history stays consistent.
    void setup (float drive, float bias) noexcept;
    // Clears the history: previous input 0, previous tanh = tanh (bias).
    void clearHistory() noexcept;

    // Inline: it runs for every oversampled sample of every channel. The rare branch far
    // out on the curve (exact antiderivative in double) stays out of line.
    [[gnu::always_inline]] float residue (float x) noexcept
    {
        const float arg = a * x + b;
        const float t = padeTanh (arg);
        float result;

        if (! enabled)
        {
            result = norm * (t - t0) - x;
        }
        else
        {
            const float argPrev = a * xPrev + b;
            if (std::abs (arg) > 3.5f || std::abs (argPrev) > 3.5f)
            {
                result = farResidue (x);
            }
            else
            {
                const float g = (x - xPrev) * a;
                const float m = (x + xPrev) / 2.0f;
                const float ag = std::abs (g);
                if (ag < 1e-5f)
                {
                    result = norm * (padeTanh (a * m + b) - t0) - m;
                }
                else if (ag < 0.05f)
                {
                    // Taylor series of the mean of tanh over the step.
                    // Evaluated left to right as written: 3 r r is (3 r) r, r r is r^2.
                    const float r = tPrev;
                    const float rr = r * r;
                    const float r3r = 3.0f * r * r;
                    const float o = (((((2.0f - r3r) * (1.0f - rr) * r / 15.0f) * g
                                       - (1.0f - r3r) * (1.0f - rr) / 12.0f) * g
                                      - (1.0f - rr) * r / 3.0f) * g
                                     + (1.0f - rr) / 2.0f) * g
                                  + r;
                    result = norm * (o - t0) - m;
                }
                else
                {
                    // ln (cosh g + r sinh g) / g
                    const float r = tPrev;
                    const float E = fastExp2 (g * 1.442695f);
                    const float iE = 1.0f / E;
                    const float o = fastLog2 ((E - iE) * r / 2.0f + (iE + E) / 2.0f) * 0.6931472f / g;
                    result = norm * (o - t0) - m;
                }
            }
        }

        xPrev = x;
        tPrev = t;
        return result;
    }

    // The branch for arguments beyond +-3.5: the exact antiderivative in double.
    // Reads xPrev; changes nothing.
    float farResidue (float x) const noexcept;
};

// Both channels at once; results equal two scalar residue() calls.
void adaaResidueStereo (AdaaSaturator& l, AdaaSaturator& r, float xl, float xr,
                        float& outL, float& outR) noexcept;

bool sameAdaaSaturator (const AdaaSaturator& a, const AdaaSaturator& b) noexcept;
