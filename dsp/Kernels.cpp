/*
 * Out-of-line numeric helpers: one-pole coefficients and stepwise smoothing, a Hermite step, a
 * Bessel series, cookbook biquad designs, allpass-chain setup, saturator setup with its
 * double-precision far branch, and exact-equality checks of filter and saturator state.
 */
#include "Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
} // namespace

float onePoleCoef (float ms, double rate) noexcept
{
    // At 10 ms and 48 kHz this is 1 - exp (-1000 / 480000), about 0.00208 per sample.
    return (float) (1.0 - std::exp (-1000.0 / ((double) ms * rate)));
}

float timingCoef (float ms, double rate) noexcept
{
    // The floor avoids dividing by zero; 0 ms at 48 kHz gives a coefficient of almost 1.
    return onePoleCoef (std::max (ms, 0.001f), rate);
}

bool smoothToward (float& current, float target, float coef) noexcept
{
    if (current == target)
        return false;
    float next = current + (target - current) * coef;
    // Snapping when float rounding stalls the step keeps repeated calls from returning true
    // forever.
    if (next == current || std::abs (target - next) < 1e-5f)
        next = target;
    current = next;
    return true;
}

float smoothstep (float a, float b, float x) noexcept
{
    if (a >= b)
        return x >= a ? 1.0f : 0.0f;
    const float t = std::min (std::max ((x - a) / (b - a), 0.0f), 1.0f);
    return (3.0f - 2.0f * t) * t * t;
}

double besselI0 (double x) noexcept
{
    // sum over k of ((x / 2)^k / k!)^2
    const double h = 0.25 * x * x;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 500; ++k)
    {
        // Each term is the previous one times (x^2/4) / k^2; x = 0 stops after the first term with
        // a sum of 1.
        term *= h / ((double) k * (double) k);
        sum += term;
        // Stops once a term no longer changes the sum, or after 499 terms.
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

//==============================================================================
bool sameBiquad (const Biquad& a, const Biquad& b) noexcept
{
    // States count too, so two sections match only if their next outputs would; NaN never matches.
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2
        && a.s1 == b.s1 && a.s2 == b.s2;
}

void designPeaking (Biquad& f, double freq, double q, double gainDb, double rate) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = kTwoPi * freq / rate;
    const double alpha = std::sin (w) / (2.0 * q);
    // Everything is divided through by a0, so the stored section has a0 = 1; in the peaking form
    // b1 and a1 are equal.
    const double a0 = 1.0 + alpha / A;
    f.b0 = (1.0 + alpha * A) / a0;
    f.b1 = -2.0 * std::cos (w) / a0;
    f.a1 = f.b1;
    f.b2 = (1.0 - alpha * A) / a0;
    f.a2 = (1.0 - alpha / A) / a0;
}

void designLowShelf (Biquad& f, double freq, double gainDb, double rate) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = kTwoPi * freq / rate;
    const double cw = std::cos (w);
    const double k = std::sin (w) * std::sqrt (2.0) * std::sqrt (A);   // 2 sqrt(A) alpha
    const double a0 = (A + 1.0) + (A - 1.0) * cw + k;
    f.b0 = A * ((A + 1.0) - (A - 1.0) * cw + k) / a0;
    f.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw) / a0;
    f.b2 = A * ((A + 1.0) - (A - 1.0) * cw - k) / a0;
    f.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw) / a0;
    f.a2 = ((A + 1.0) + (A - 1.0) * cw - k) / a0;
}

void designHighShelf (Biquad& f, double freq, double gainDb, double rate) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = kTwoPi * freq / rate;
    const double cw = std::cos (w);
    const double k = std::sin (w) * std::sqrt (2.0) * std::sqrt (A);
    const double a0 = (A + 1.0) - (A - 1.0) * cw + k;
    f.b0 = A * ((A + 1.0) + (A - 1.0) * cw + k) / a0;
    f.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw) / a0;
    f.b2 = A * ((A + 1.0) + (A - 1.0) * cw - k) / a0;
    f.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw) / a0;
    f.a2 = ((A + 1.0) - (A - 1.0) * cw - k) / a0;
}

//==============================================================================
void AllpassChain::setCoefficients (const double* c, int n) noexcept
{
    // n is clamped to 0..8, and unused slots are zeroed so that sameAllpassChain, which compares
    // all eight, sees no leftovers.
    count = std::min (std::max (n, 0), maxSections);
    for (int i = 0; i < maxSections; ++i)
        coef[i] = i < count ? c[i] : 0.0;
    clear();
}

void AllpassChain::clear() noexcept
{
    for (int i = 0; i < maxSections; ++i)
        for (int ch = 0; ch < 2; ++ch)
            xPrev[i][ch] = yPrev[i][ch] = 0.0;
}

bool sameAllpassChain (const AllpassChain& a, const AllpassChain& b) noexcept
{
    if (a.count != b.count)
        return false;
    for (int i = 0; i < AllpassChain::maxSections; ++i)
    {
        if (! (a.coef[i] == b.coef[i]))
            return false;
        for (int ch = 0; ch < 2; ++ch)
            if (! (a.xPrev[i][ch] == b.xPrev[i][ch] && a.yPrev[i][ch] == b.yPrev[i][ch]))
                return false;
    }
    return true;
}

//==============================================================================
void AdaaSaturator::setup (float drive, float bias) noexcept
{
    // The floor keeps norm finite; enabled tests the drive as given, so drives up to 0.05 use the
    // plain residue without anti-aliasing.
    a = std::max (drive, 1e-4f);
    b = bias;
    t0 = padeTanh (b);
    // norm makes norm * (tanh (a x + b) - t0) rise with a slope of about 1 at x = 0.
    norm = 1.0f / ((1.0f - t0 * t0) * a);
    enabled = drive > 0.05f;
    // Keeps tPrev, which the Taylor and log branches of residue read, matched to the new curve.
    tPrev = padeTanh (a * xPrev + b);
}

void AdaaSaturator::clearHistory() noexcept
{
    xPrev = 0.0f;
    tPrev = padeTanh (b);
}

float AdaaSaturator::farResidue (float x) const noexcept
{
    // Far out on the curve the polynomial forms lose accuracy.
    const double ad = a, bd = b, t0d = t0, nd = norm;
    // F is the antiderivative of the residue; it uses ln cosh u = |u| + ln (1 + e^-2|u|) - ln 2 so
    // that cosh never overflows.
    const auto F = [&] (double v)
    {
        const double u = std::abs (ad * v + bd);
        return ((std::log (1.0 + std::exp (-2.0 * u)) + u - 0.6931471805599453) / ad - t0d * v) * nd
             - v * v / 2.0;
    };
    const double xd = x, pd = xPrev;
    // The divided difference of F over the step is the residue's mean over that step.
    if (std::abs (x - xPrev) > 1e-7f)
        return (float) ((F (xd) - F (pd)) / (xd - pd));
    // When the inputs are too close for a stable difference, the exact integrand is taken at the
    // midpoint, with std::tanh in place of padeTanh.
    const double m = (xd + pd) / 2.0;
    return (float) ((std::tanh (ad * m + bd) - t0d) * nd - m);
}

void adaaResidueStereo (AdaaSaturator& l, AdaaSaturator& r, float xl, float xr,
                        float& outL, float& outR) noexcept
{
    outL = l.residue (xl);
    outR = r.residue (xr);
}

bool sameAdaaSaturator (const AdaaSaturator& x, const AdaaSaturator& y) noexcept
{
    // The spare bytes are not compared, and NaN fields never match.
    return x.a == y.a && x.b == y.b && x.t0 == y.t0 && x.norm == y.norm && x.enabled == y.enabled
        && x.xPrev == y.xPrev && x.tPrev == y.tPrev;
}
