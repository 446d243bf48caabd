// The block forms of the output stage and the base-rate path against their plain
// per-sample forms: the lookahead delay as block copies must give the same samples and
// leave the same ring behind.
#include <gtest/gtest.h>

#include <vector>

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
