#pragma once
// Small numeric building blocks shared by the whole engine: fast log/exp, a rational
// tanh, one-pole smoothing, the double-precision biquad, the allpass chain and the
// anti-aliased saturator. Curves, detector and saturator are defined in terms of
// these exact approximations, so their arithmetic order matters.

#include <cstdint>

// dB <-> linear: gain = exp2 (dB * kDbToLog2), dB = log2 (level) * kLog2ToDb.
constexpr float kDbToLog2 = 0.1660964f;
constexpr float kLog2ToDb = 6.0206f;

// log2 for positive normal x (mantissa folded to 0.707..1.414, atanh series).
float fastLog2 (float x) noexcept;

// 2^x with x clamped to -126..126 (polynomial on the fraction, exponent built directly).
float fastExp2 (float x) noexcept;

// 7/6 Pade approximation of tanh; x is clamped to +-4.97.
float padeTanh (float x) noexcept;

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
    float xPrev = 0.0f;
    float tPrev = 0.0f;

    // Sets drive and bias; recomputes tPrev from xPrev so the history stays consistent.
    void setup (float drive, float bias) noexcept;
    // Clears the history: previous input 0, previous tanh = tanh (bias).
    void clearHistory() noexcept;
    float residue (float x) noexcept;
};

// Both channels at once; results equal two scalar residue() calls.
void adaaResidueStereo (AdaaSaturator& l, AdaaSaturator& r, float xl, float xr,
                        float& outL, float& outR) noexcept;

bool sameAdaaSaturator (const AdaaSaturator& a, const AdaaSaturator& b) noexcept;
