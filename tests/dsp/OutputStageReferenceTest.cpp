// The block forms of the output stage and the base-rate path against their plain
// per-sample forms: the lookahead delay as block copies must give the same samples and
// leave the same ring behind; the saturator residue over a run must equal it sample by
// sample.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EnginePacked.h"
#include "EngineSupport.h"

namespace
{
struct RingCase
{
    int length;                 // delay in samples
    std::vector<int> runs;      // lengths of consecutive runs
};

TEST (LookaheadBlockDelay, EqualsThePerSampleRingOverAnyRunLengths)
{
    const RingCase cases[] = {
        { 1, { 1, 2, 3, 64, 1 } },
        { 5, { 3, 5, 6, 300, 7, 1 } },
        { 240, { 512, 32, 240, 241, 17, 1000 } },      // 5 ms at 48 kHz, runs shorter and longer than it
        { 255, { 256, 255, 257, 1 } },                  // around the block copy's piece size
        { 1920, { 256, 256, 4096, 32, 1919, 1921 } },   // 5 ms at 8x
    };
    for (const RingCase& c : cases)
    {
        const size_t ringSize = (size_t) c.length + 1 + 3;   // rings may be longer than needed
        std::vector<float> ringA (ringSize, 0.0f), ringB (ringSize, 0.0f);
        int indexA = 0, indexB = 0;
        float next = 1.0f;
        for (int n : c.runs)
        {
            std::vector<float> a ((size_t) n), b;
            for (float& v : a)
                v = next++;
            b = a;
            for (float& v : a)
                v = engine::ringDelay (ringA.data(), indexA, c.length, v);
            engine::ringDelayRun (ringB.data(), indexB, c.length, b.data(), n);
            ASSERT_EQ (a, b) << "delay " << c.length << ", run of " << n;
            ASSERT_EQ (indexA, indexB) << "delay " << c.length << ", run of " << n;
            ASSERT_EQ (ringA, ringB) << "delay " << c.length << ", run of " << n;
        }
    }
}
} // namespace

#if BRAX_ENGINE_PACKED
namespace
{
bool sameBits (float a, float b) { return (a != a && b != b) || std::memcmp (&a, &b, sizeof a) == 0; }

// Inputs that walk every branch of the anti-aliased residue: held values (tiny steps),
// slow glides (Taylor series), jumps (log form) and excursions past the far arguments.
std::vector<float> residueInputs (int n, unsigned seed)
{
    std::vector<float> x ((size_t) n);
    unsigned s = seed;
    float v = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        s = s * 1664525u + 1013904223u;
        const float u = (float) (s >> 8) / 16777216.0f * 2.0f - 1.0f;
        switch ((i / 37) % 4)
        {
            case 0: break;                     // held
            case 1: v += u * 0.01f; break;     // glide
            case 2: v = u * 2.0f; break;       // jumps
            default: v = u * 40.0f; break;     // far out
        }
        x[(size_t) i] = v;
    }
    return x;
}

TEST (SaturatorResidueRun, EqualsThePerSampleResidueBitForBit)
{
    struct Setting { float drive, bias; };
    const Setting settings[] = { { 0.03f, 0.01f }, { 0.1f, 0.2f }, { 0.3f, 0.06f }, { 2.4f, 0.06f }, { 9.0f, 0.2f } };
    for (const Setting& st : settings)
        for (int n : { 1, 3, 4, 7, 256, 300 })
        {
            AdaaSaturator plain, run;
            plain.setup (st.drive, st.bias);
            run.setup (st.drive, st.bias);
            int mismatches = 0;
            for (int pass = 0; pass < 3; ++pass)
            {
                const std::vector<float> x = residueInputs (n, 7u + (unsigned) pass);
                std::vector<float> expected ((size_t) n), got ((size_t) n);
                for (int i = 0; i < n; ++i)
                    expected[(size_t) i] = engine::saturatorResidue (plain, x[(size_t) i]);
                engine::packed::saturatorResidueRun (run, x.data(), got.data(), n);
                for (int i = 0; i < n; ++i)
                    mismatches += sameBits (expected[(size_t) i], got[(size_t) i]) ? 0 : 1;
                mismatches += sameBits (plain.xPrev, run.xPrev) && sameBits (plain.tPrev, run.tPrev) ? 0 : 1;
            }
            EXPECT_EQ (mismatches, 0) << "drive " << st.drive << " (enabled " << plain.enabled << "), runs of " << n;
        }
}
} // namespace
#endif
