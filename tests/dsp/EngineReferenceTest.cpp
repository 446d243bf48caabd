// The engine's fast form against its reference form (every stage sample by sample as
// written) over every configuration of the output-hash table: the fast form may round
// differently, but no output sample may move by more than 1e-6 of full scale and no
// block's gain reduction by more than 1e-4 dB. The reference form itself stays pinned
// bit for bit.
//
// The largest differences of each configuration are recorded as test properties
// (maxSampleDiff, maxGrDiffDb) in the XML output (--gtest_output=xml).
//
// To print the reference form's hashes (after a deliberate change of the sound):
//   BRAX_PRINT_REFERENCE_HASHES=1 brax_dsp_tests --gtest_filter='EngineReferenceTable.PrintOnRequest'

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "EngineHashCases.h"

using namespace engine_cases;

namespace
{
constexpr float kMaxSampleDiff = 1e-6f;   // of full scale
constexpr float kMaxGrDiffDb = 1e-4f;

const std::uint64_t kReferenceHashes[][4] = {
#include "EngineReferenceHashes.inc"
};

// |a - b|, 0 for the same bits (two equal NaNs or infinities included), infinite when
// only one side is finite or the two differ otherwise outside the finite range.
double difference (float a, float b)
{
    if (std::memcmp (&a, &b, sizeof a) == 0 || a == b)
        return 0.0;
    if (std::isnan (a) && std::isnan (b))
        return 0.0;
    if (! std::isfinite (a) || ! std::isfinite (b))
        return std::numeric_limits<double>::infinity();
    return std::abs ((double) a - (double) b);
}

struct Worst
{
    double diff = 0.0;
    size_t at = 0;
};

Worst largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    Worst w;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
    {
        const double d = difference (a[i], b[i]);
        if (d > w.diff)
            w = { d, i };
    }
    return w;
}

class FastAgainstReference : public ::testing::TestWithParam<HashConfig> {};
} // namespace

TEST (EngineReferenceTable, HasOneRowPerCase)
{
    ASSERT_EQ (sizeof (kReferenceHashes) / sizeof (kReferenceHashes[0]), hashCases().size());
}

// Prints the table for EngineReferenceHashes.inc when BRAX_PRINT_REFERENCE_HASHES is set.
TEST (EngineReferenceTable, PrintOnRequest)
{
    if (! printRequested ("BRAX_PRINT_REFERENCE_HASHES"))
        GTEST_SKIP() << "set BRAX_PRINT_REFERENCE_HASHES=1 to print the table";
    printHashTable (true);
}

TEST_P (FastAgainstReference, StaysWithinTolerance)
{
    const auto& config = GetParam();
    ASSERT_LT (config.caseIndex, sizeof (kReferenceHashes) / sizeof (kReferenceHashes[0]));
    const HashCase& c = hashCases()[config.caseIndex];
    const int factor = kFactors[config.column];

    const CaseRun reference = runCaseFull (c, factor, true);
    EXPECT_EQ (reference.hash, kReferenceHashes[config.caseIndex][config.column])
        << "the reference form changed its output";

    const CaseRun fast = runCaseFull (c, factor, false);
    ASSERT_EQ (fast.gr.size(), reference.gr.size());

    double worstSample = 0.0;
    for (int k = 0; k < c.channels; ++k)
    {
        ASSERT_EQ (fast.out[k].size(), reference.out[k].size());
        const Worst w = largestDifference (fast.out[k], reference.out[k]);
        EXPECT_LE (w.diff, kMaxSampleDiff) << "channel " << k << ", sample " << w.at << ": "
                                            << fast.out[k][w.at] << " against " << reference.out[k][w.at];
        worstSample = std::max (worstSample, w.diff);
    }
    const Worst g = largestDifference (fast.gr, reference.gr);
    EXPECT_LE (g.diff, kMaxGrDiffDb) << "block " << g.at << ": " << fast.gr[g.at] << " dB against "
                                      << reference.gr[g.at] << " dB";

    char text[32];
    std::snprintf (text, sizeof text, "%.3g", worstSample);
    RecordProperty ("maxSampleDiff", text);
    std::snprintf (text, sizeof text, "%.3g", g.diff);
    RecordProperty ("maxGrDiffDb", text);
}

INSTANTIATE_TEST_SUITE_P (EveryCaseAtEveryFactor, FastAgainstReference, ::testing::ValuesIn (allHashConfigs()),
                          [] (const ::testing::TestParamInfo<HashConfig>& test) { return hashConfigName (test.param); });
