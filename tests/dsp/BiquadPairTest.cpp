// The two-channel biquad run against two single sections run sample by sample: every
// output and both states bit for bit, through the tiny-state flush and odd inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "DspTestSupport.h"
#include "Kernels.h"

TEST (BiquadPair, MatchesTwoSingleSectionsBitForBit)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    Biquad l, r;
    designPeaking (l, 1200.0, 2.0, 9.0, 96000.0);
    designLowShelf (r, 150.0, -4.0, 96000.0);
    Biquad refL = l, refR = r;

    const int n = 4000;
    std::vector<float> xl ((size_t) n), xr ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // Program, then silence long enough for the states to flush, then odd values.
        const int part = i / 1000;
        xl[(size_t) i] = part == 0 ? u (rng) : part == 1 ? 0.0f : part == 2 ? u (rng) * 1e-30f : u (rng) * 1e6f;
        xr[(size_t) i] = part == 1 ? 1e-25f : u (rng) * 0.5f;
    }
    xl[3500] = NAN;
    xr[3600] = INFINITY;
    std::vector<float> expectL (xl), expectR (xr);
    for (int i = 0; i < n; ++i)
    {
        expectL[(size_t) i] = refL.process (expectL[(size_t) i]);
        expectR[(size_t) i] = refR.process (expectR[(size_t) i]);
    }
    for (int pos = 0, len = 1; pos < n; pos += len, len = len % 97 + 13)
        processBiquadPair (l, r, xl.data() + pos, xr.data() + pos, std::min (len, n - pos));
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE (sameBitsAnyNaN (xl[(size_t) i], expectL[(size_t) i]) && sameBitsAnyNaN (xr[(size_t) i], expectR[(size_t) i]))
            << "sample " << i;
    EXPECT_TRUE (sameBitsAnyNaN (l.s1, refL.s1) && sameBitsAnyNaN (l.s2, refL.s2) && sameBitsAnyNaN (r.s1, refR.s1)
                 && sameBitsAnyNaN (r.s2, refR.s2));
}
