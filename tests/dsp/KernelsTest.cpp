/*
 * Checks the engine's numeric kernels against library functions or closed forms: approximations
 * within stated tolerances, filter designs through their evaluated response, smoothing and biquad
 * state that must settle exactly, and the saturator's residue against a numerically averaged
 * reference. Each test builds its own objects, so nothing carries over between them.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "DspTestSupport.h"
#include "Kernels.h"

TEST (Kernels, FastLog2AndExp2StayCloseToTheLibrary)
{
    EXPECT_EQ (fastExp2 (0.0f), 1.0f);
    // Arguments are clamped: far below gives 2^-126, the smallest normal float, and 126 and 300
    // give one value.
    EXPECT_EQ (fastExp2 (-200.0f), std::ldexp (1.0f, -126));
    EXPECT_EQ (fastExp2 (126.0f), fastExp2 (300.0f));
    EXPECT_EQ (fastLog2 (1.0f), 0.0f);
    EXPECT_NEAR (fastLog2 (8.0f), 3.0f, 1e-5f);

    // Across the engine's level range the series error stays far below 0.001 dB.
    for (float x = 1e-7f; x < 1e4f; x *= 1.37f)
        EXPECT_NEAR (fastLog2 (x), std::log2 (x), 2e-5f) << x;
    // The log2 bound of 2e-5 in the loop above is about 1.2e-4 dB, at 6.02 dB per unit of log2;
    // exp2 is held to a relative error of 5e-6.
    for (float e = -40.0f; e < 40.0f; e += 0.173f)
        EXPECT_NEAR (fastExp2 (e) / std::exp2 (e), 1.0f, 5e-6f) << e;
}

TEST (Kernels, PadeTanhClampsAndTracksTanh)
{
    // Beyond 4.97 the output is held at its value there, 0.9999994, not at 1.
    EXPECT_EQ (padeTanh (10.0f), padeTanh (4.97f));
    EXPECT_NEAR (padeTanh (4.97f), 0.9999994f, 2e-7f);
    EXPECT_EQ (padeTanh (0.0f), 0.0f);
    for (float x = -4.9f; x < 4.9f; x += 0.07f)
    {
        EXPECT_NEAR (padeTanh (x), std::tanh (x), 2e-4f) << x;
        EXPECT_EQ (padeTanh (-x), -padeTanh (x));
    }
}

TEST (Kernels, OnePoleCoefficient)
{
    // 1.2 ms at 96 kHz is 115.2 samples, and the value matches 1 - exp(-1/115.2), about 0.008643.
    EXPECT_NEAR (onePoleCoef (1.2f, 96000.0), 0.0086430f, 1e-7f);
    EXPECT_EQ (timingCoef (0.0f, 48000.0), onePoleCoef (0.001f, 48000.0));
    // 30 ms to 99 %: the engine's T = 30 / ln 100.
    const float c = onePoleCoef (6.521739482879639f, 48000.0);
    // 30 ms at 48 kHz is 1440 samples; after them (1 - c)^1440 of the starting gap remains, which
    // must be 1 %.
    EXPECT_NEAR (std::pow (1.0 - c, 0.030 * 48000.0), 0.01, 1e-4);
}

TEST (Kernels, SmoothTowardReachesItsTargetExactly)
{
    struct Case { float from, to, coef; };
    // Large values with tiny coefficients make each step fall below one rounding unit of the value
    // before the gap closes; the value must still land exactly on the target.
    const Case cases[] = { { 0.0f, 1.0f, 0.01f }, { 3501.0f, 50.0f, 1e-6f }, { -36.0f, 18.0f, 0.3f },
                           { 1.0f, 1.0f + 1e-6f, 1e-3f }, { 1e6f, -1e6f, 1e-7f } };
    for (const auto& c : cases)
    {
        float v = c.from;
        long steps = 0;
        // The step cap turns a value that never arrives into a failure instead of a hang.
        while (smoothToward (v, c.to, c.coef))
            ASSERT_LT (++steps, 100000000L);
        EXPECT_EQ (v, c.to);
        EXPECT_FALSE (smoothToward (v, c.to, c.coef));
    }
}

TEST (Kernels, Smoothstep)
{
    EXPECT_EQ (smoothstep (0.0f, 1.0f, -1.0f), 0.0f);
    EXPECT_EQ (smoothstep (0.0f, 1.0f, 0.5f), 0.5f);
    EXPECT_EQ (smoothstep (0.0f, 1.0f, 2.0f), 1.0f);
    // With equal edges the step is sharp: at or past the edge gives 1, below it 0.
    EXPECT_EQ (smoothstep (3.0f, 3.0f, 3.0f), 1.0f);
    EXPECT_EQ (smoothstep (3.0f, 3.0f, 2.9f), 0.0f);
}

TEST (Kernels, BesselI0PowerSeries)
{
    EXPECT_EQ (besselI0 (0.0), 1.0);
    EXPECT_NEAR (besselI0 (1.0), 1.2660658777520084, 1e-14);
    // Compared as a ratio, since the value is large at this argument.
    EXPECT_NEAR (besselI0 (10.06126) / std::cyl_bessel_i (0.0, 10.06126), 1.0, 1e-13);
}

TEST (Kernels, BiquadFlushesItsStateToExactZero)
{
    Biquad f;
    designPeaking (f, 1000.0, 0.9, 6.0, 96000.0);
    f.process (1.0f);
    int steps = 0;
    // Zero input only lets the state decay; the loop ends once both state words are exactly zero,
    // and the cap keeps a filter that never flushes from hanging the test.
    while ((f.s1 != 0.0 || f.s2 != 0.0) && steps < 1000000)
    {
        f.process (0.0f);
        ++steps;
    }
    EXPECT_EQ (f.s1, 0.0);
    EXPECT_EQ (f.s2, 0.0);
    EXPECT_LT (steps, 1000000);
}

TEST (Kernels, FilterDesignsHaveTheirGainsAtDcNyquistAndCentre)
{
    // Evaluates the magnitude response in dB at w radians per sample straight from the
    // coefficients, taking the leading denominator coefficient as 1.
    const auto response = [] (const Biquad& f, double w)
    {
        const double c1 = std::cos (w), s1 = std::sin (w), c2 = std::cos (2 * w), s2 = std::sin (2 * w);
        const double nr = f.b0 + f.b1 * c1 + f.b2 * c2, ni = -(f.b1 * s1 + f.b2 * s2);
        const double dr = 1.0 + f.a1 * c1 + f.a2 * c2, di = -(f.a1 * s1 + f.a2 * s2);
        return 10.0 * std::log10 ((nr * nr + ni * ni) / (dr * dr + di * di));
    };
    const double pi = 3.141592653589793;
    Biquad f;
    designPeaking (f, 1000.0, 1.0, 6.0, 48000.0);
    EXPECT_NEAR (response (f, 2 * pi * 1000.0 / 48000.0), 6.0, 1e-9);
    EXPECT_NEAR (response (f, 0.0), 0.0, 1e-9);
    designLowShelf (f, 120.0, -4.5, 48000.0);
    EXPECT_NEAR (response (f, 0.0), -4.5, 1e-9);
    EXPECT_NEAR (response (f, pi), 0.0, 1e-6);
    designHighShelf (f, 8000.0, 3.0, 48000.0);
    EXPECT_NEAR (response (f, 0.0), 0.0, 1e-9);
    EXPECT_NEAR (response (f, pi), 3.0, 1e-9);
}

TEST (Kernels, SaturatorResidueIsZeroAtZeroInEveryBranch)
{
    struct Case { float drive, bias; };
    const Case cases[] = { { 0.03f, 0.01f }, { 0.1f, 0.2f }, { 3.0f, 0.06f }, { 8.0f, 0.2f }, { 0.01f, 0.0f } };
    for (const auto& c : cases)
    {
        AdaaSaturator s;
        s.setup (c.drive, c.bias);
        s.clearHistory();
        EXPECT_EQ (s.residue (0.0f), 0.0f);   // step below 1e-5
        // A large step away and back lands every branch on a zero input once.
        const float xs[] = { 0.0001f, 0.0f, 0.02f, 0.0f, 3.0f, 0.0f, 0.0f };
        // Only finiteness is asked on the way; exact zero is asked again once two zero inputs have
        // settled the history.
        for (float x : xs)
        {
            const float r = s.residue (x);
            EXPECT_TRUE (std::isfinite (r));
        }
        EXPECT_EQ (s.residue (0.0f), 0.0f);
    }
}

TEST (Kernels, SaturatorResidueIsEvenOrderForSmallSignals)
{
    // r(x) ~ -t0 a x^2 for small x: an asymmetric (even-order) residue when biased.
    const float a = 2.0f, b = 0.2f;
    const float t0 = std::tanh (b);
    for (float x : { 1e-3f, -1e-3f, 3e-3f, -3e-3f })
    {
        AdaaSaturator s;
        s.setup (a, b);
        s.xPrev = x;
        s.setup (a, b);                      // tPrev consistent with the history
        const float r = s.residue (x);       // no step: the plain curve
        // At x = 3e-3, a = 2 and t0 = tanh 0.2, about 0.197, the expected residue is about
        // -3.5e-6.
        EXPECT_NEAR (r, -t0 * a * x * x, 1e-6f + 0.05f * t0 * a * x * x) << x;
    }
}

TEST (Kernels, SaturatorBranchesAgreeWithTheExactAverage)
{
    // Every anti-aliased branch returns the mean of the residue over the step.
    const float a = 1.5f, b = 0.06f;
    AdaaSaturator s;
    s.setup (a, b);
    const auto residue = [&] (double x) { return (std::tanh (a * x + b) - std::tanh (b)) * s.norm - x; };
    // Steps range from 5e-7 (0.302 to 0.3020005) to jumps of several units; each starts from the
    // previous input, as the saturator's own history does.
    const float steps[] = { 0.1f, 0.3f, 0.302f, 0.3020005f, -0.5f, 2.0f, 2.6f, -3.0f, 0.4f };
    float prev = 0.0f;
    for (float x : steps)
    {
        double mean = 0.0;
        const int n = 20000;
        // Midpoint rule over 20000 points of the straight line from prev to x.
        for (int i = 0; i < n; ++i)
            mean += residue (prev + (x - prev) * (i + 0.5) / n);
        mean /= n;
        EXPECT_NEAR (s.residue (x), mean, 2e-4) << prev << " -> " << x;
        prev = x;
    }
}

TEST (Kernels, ExactComparisonsTreatNaNAsUnequal)
{
    // Comparisons follow ==: NaN never matches, not even in an object compared with itself, while
    // +0 and -0 match.
    EXPECT_FALSE (sameFloat (NAN, NAN));
    EXPECT_TRUE (sameFloat (0.0f, -0.0f));
    Biquad a, b;
    EXPECT_TRUE (sameBiquad (a, b));
    b.s1 = NAN;
    EXPECT_FALSE (sameBiquad (b, b));
    AllpassChain c, d;
    const double k[2] = { 0.1, 0.2 };
    c.setCoefficients (k, 2);
    d.setCoefficients (k, 2);
    EXPECT_TRUE (sameAllpassChain (c, d));
    c.process (1.0, 1);
    EXPECT_FALSE (sameAllpassChain (c, d));
}
