// The block run of the stereo detector (levels and curve worked out ahead, four at a
// time) against the plain steps for levels at and beyond the ends of the curve tables:
// zero, negative, tiny, very loud, infinite and NaN inputs, in uneven blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Detector.h"
#include "DspTestSupport.h"

TEST (DetectorExtremeLevels, BlockRunMatchesThePlainStepsBeyondTheCurveEnds)
{
    ScopedFlushDenormals ftz;
    static const auto bank = std::make_unique<GainCurveBank>();
    const float specials[] = { 0.0f, -0.0f, -1.0f, 1e-30f, 1e-7f, 99.9f, 100.0f, 150.0f, 1e4f, 3e38f,
                               INFINITY, -INFINITY, NAN, -NAN, 0.5f, 2.0f };
    std::mt19937 rng (5);
    std::uniform_int_distribution<int> pick (0, (int) (sizeof specials / sizeof specials[0]) - 1);
    std::uniform_real_distribution<float> u (0.0f, 4.0f);
    const int n = 3000;
    std::vector<float> l ((size_t) n), r ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // Stretches of plain program between the odd values, so the envelopes move.
        const bool odd = (i / 100) % 3 == 1;
        l[(size_t) i] = odd ? specials[pick (rng)] : u (rng);
        r[(size_t) i] = odd && (i & 1) ? specials[pick (rng)] : u (rng) * 0.3f;
    }

    for (int ratio = 0; ratio < 8; ++ratio)
        for (int flags = 0; flags < 4; ++flags)
        {
            DetectorSlot slot;
            slot.ratioIndex = ratio;
            slot.allIn = (flags & 1) != 0;
            slot.softKnee = (flags & 2) != 0;
            slot.character = makeRatioCharacter (ratio, slot.allIn);
            updateSlotTimings (slot, 1.2f, 420.0f, false, 96000.0, 0.0f, 1.04f, 0.95f);
            const float onset = computeCurveOnsetGain (*bank, slot);

            DetectorState ref[2], run[2];
            std::vector<float> runL ((size_t) n), runR ((size_t) n);
            const int blocks[] = { 5, 64, 1, 130, 3 };
            for (int pos = 0, b = 0; pos < n; ++b)
            {
                const int len = std::min (blocks[b % 5], n - pos);
                detectorRunStereo (run[0], run[1], l.data() + pos, r.data() + pos, len, slot, *bank, 0.4f, onset,
                                   runL.data() + pos, runR.data() + pos);
                pos += len;
            }
            for (int i = 0; i < n; ++i)
            {
                float gL, gR;
                detectorStepStereoScalar (ref[0], ref[1], l[(size_t) i], r[(size_t) i], slot, *bank, 0.4f, onset, gL, gR);
                ASSERT_TRUE (sameBitsAnyNaN (gL, runL[(size_t) i]) && sameBitsAnyNaN (gR, runR[(size_t) i]))
                    << "ratio " << ratio << " flags " << flags << " step " << i;
            }
            EXPECT_TRUE (sameBitsAnyNaN (ref[0], run[0]) && sameBitsAnyNaN (ref[1], run[1])) << "ratio " << ratio << " flags " << flags;
        }
}
