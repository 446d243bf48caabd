// Bit-exactness guard of the whole engine: a broad table of settings, factors, block sizes
// and mid-stream changes, each run over the same music-like stereo noise; every output
// sample (and each block's gain reduction, the colour meter and the reported latency) goes
// into one 64-bit FNV-1a hash per case. Any change of the arithmetic shows up here.
//
// Each case at each factor is a test of its own (EveryCaseAtEveryFactor/EngineOutputHash.
// KeepsItsOutput/<case>_<factor>x), so a failure names its configuration.
//
// To print the current hashes (after a deliberate change of the sound):
//   BRAX_PRINT_ENGINE_HASHES=1 brax_dsp_tests --gtest_filter='EngineOutputHashTable.PrintOnRequest'

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "EngineHashCases.h"
#include "SimdSupport.h"

using namespace engine_cases;

namespace
{

// The hashes recorded from the engine as it sounds; one row per case, one column per factor 1/2/4/8.
// They pin the arithmetic as this compiler (g++ 12, x86_64, -ffp-contract=off) and this maths
// library (glibc's libm) compute it: another compiler, other optimisation flags or another libm
// may round a few operations differently and change every hash without any change of the sound.
// Without AVX2 and FMA the engine runs its reference form, whose hashes are pinned apart.
const std::uint64_t kFastForm[][4] = {
#include "EngineOutputHashes.inc"
};
const std::uint64_t kReferenceForm[][4] = {
#include "EngineReferenceHashes.inc"
};
const auto& kExpected = cpuHasAvx2Fma() ? kFastForm : kReferenceForm;
static_assert (sizeof (kFastForm) == sizeof (kReferenceForm), "one row per case in both tables");

class EngineOutputHash : public ::testing::TestWithParam<HashConfig> {};

TEST (EngineOutputHashTable, HasOneRowPerCase)
{
    ASSERT_EQ (sizeof (kExpected) / sizeof (kExpected[0]), hashCases().size());
}

// Prints the table for EngineOutputHashes.inc when BRAX_PRINT_ENGINE_HASHES is set.
TEST (EngineOutputHashTable, PrintOnRequest)
{
    if (! printRequested ("BRAX_PRINT_ENGINE_HASHES"))
        GTEST_SKIP() << "set BRAX_PRINT_ENGINE_HASHES=1 to print the table";
    printHashTable (false);
}

TEST_P (EngineOutputHash, KeepsItsOutput)
{
    const auto& config = GetParam();
    ASSERT_LT (config.caseIndex, sizeof (kExpected) / sizeof (kExpected[0]));
    EXPECT_EQ (runCase (hashCases()[config.caseIndex], kFactors[config.column]), kExpected[config.caseIndex][config.column]);
}

INSTANTIATE_TEST_SUITE_P (EveryCaseAtEveryFactor, EngineOutputHash, ::testing::ValuesIn (allHashConfigs()),
                          [] (const ::testing::TestParamInfo<HashConfig>& test) { return hashConfigName (test.param); });
} // namespace
