// Every field of the parameter record acts on the sound: changing it (in a setting where
// it matters) changes the engine's output.

#include <gtest/gtest.h>

#include <functional>

#include "EngineTestRig.h"

namespace
{
// One field's test. setup runs on both records to reach a setting where the field can act, for
// example colour 1 before headroomDb changes. change alters only the second record, and name
// becomes the test's suffix, as in Fields/EngineAudible.ChangeAltersTheOutput/headroomDb.
struct AudibleCase
{
    const char* name;
    std::function<void (EngineParams&)> setup;    // applied to both runs
    std::function<void (EngineParams&)> change;   // applied to the second run only
};

// No-op setup for fields that already act from the shared base record.
void none (EngineParams&) {}

// Compressing stereo material with a sidechain connected, at 2x.
std::vector<float> render (const EngineParams& p, std::vector<float>& right)
{
    // Each call builds a fresh rig from the same signals, so two renders differ only by the record
    // passed in. The left channel is returned, the right comes back through right, and the one
    // sidechain buffer feeds both sidechain inputs.
    EngineRig rig (p, 48000.0, 256);
    auto left = noise (24000, -6.0, 51);
    right = noise (24000, -9.0, 52);
    const auto sc = noise (24000, -3.0, 53);
    rig.run (left, &right, &sc, &sc);
    return left;
}

class EngineAudible : public ::testing::TestWithParam<AudibleCase> {};

// The base is the reference at 2x with linkMode 2, input raised 6 dB and unit 412. The case's
// setup is applied before the copy, so both runs share it.
TEST_P (EngineAudible, ChangeAltersTheOutput)
{
    const auto& c = GetParam();
    EngineParams base = referenceParams (2);
    base.linkMode = 2;
    base.inputDb = 6.0f;
    base.unit = 412;
    c.setup (base);
    EngineParams changed = base;
    c.change (changed);

    std::vector<float> r1, r2;
    const auto l1 = render (base, r1);
    const auto l2 = render (changed, r2);
    // Energy of the left and right differences against the base run's energy, taken over the
    // second half only (samples 12000 to 23999).
    double diff = 0.0, sig = 0.0;
    for (size_t i = 12000; i < l1.size(); ++i)   // after the changed run's fades and glides
    {
        diff += (double) (l1[i] - l2[i]) * (l1[i] - l2[i]) + (double) (r1[i] - r2[i]) * (r1[i] - r2[i]);
        sig += (double) l1[i] * l1[i] + (double) r1[i] * r1[i];
    }
    // Passes when the difference lies above -60 dB of the signal, that is diff > sig * 1e-6; a
    // ratio of 1e-5 gives -50 dB and passes. The 1e-30 keeps log10 finite when both outputs match
    // exactly, which gives -300 dB and fails.
    EXPECT_GT (10.0 * std::log10 (diff / sig + 1e-30), -60.0);
}

// Each AudibleCase becomes one test, named by its name field through the closing lambda.
INSTANTIATE_TEST_SUITE_P (Fields, EngineAudible, ::testing::Values (
    AudibleCase { "inputDb", none, [] (EngineParams& p) { p.inputDb = 12.0f; } },
    AudibleCase { "outputDb", none, [] (EngineParams& p) { p.outputDb = -6.0f; } },
    AudibleCase { "attackMs", none, [] (EngineParams& p) { p.attackMs = 20.0f; } },
    AudibleCase { "releaseMs", none, [] (EngineParams& p) { p.releaseMs = 60.0f; } },
    AudibleCase { "autoRelease", none, [] (EngineParams& p) { p.autoRelease = 1; } },
    AudibleCase { "ratioIndex", none, [] (EngineParams& p) { p.ratioIndex = 7; } },
    AudibleCase { "allIn", none, [] (EngineParams& p) { p.allIn = 1; } },
    AudibleCase { "linkMode", none, [] (EngineParams& p) { p.linkMode = 1; } },
    AudibleCase { "linkAmount", none, [] (EngineParams& p) { p.linkAmount = 0.2f; } },
    AudibleCase { "mix", none, [] (EngineParams& p) { p.mix = 0.5f; } },
    AudibleCase { "colour", none, [] (EngineParams& p) { p.colour = 1; } },
    AudibleCase { "headroomDb", [] (EngineParams& p) { p.colour = 1; }, [] (EngineParams& p) { p.headroomDb = 9.0f; } },
    AudibleCase { "colourMix", [] (EngineParams& p) { p.colour = 2; }, [] (EngineParams& p) { p.colourMix = 0.0f; } },
    AudibleCase { "oversampling", none, [] (EngineParams& p) { p.oversampling = 4; } },
    AudibleCase { "scHpfHz", none, [] (EngineParams& p) { p.scHpfHz = 300.0f; } },
    AudibleCase { "scBand", none, [] (EngineParams& p) { p.scBand = 1; } },
    AudibleCase { "scEqFreq", [] (EngineParams& p) { p.scEqGainDb = 12.0f; }, [] (EngineParams& p) { p.scEqFreq = 200.0f; } },
    AudibleCase { "scEqGainDb", none, [] (EngineParams& p) { p.scEqGainDb = 12.0f; } },
    AudibleCase { "scEqQ", [] (EngineParams& p) { p.scEqGainDb = 12.0f; }, [] (EngineParams& p) { p.scEqQ = 4.0f; } },
    AudibleCase { "extSidechain", none, [] (EngineParams& p) { p.extSidechain = 1; } },
    AudibleCase { "scListen", none, [] (EngineParams& p) { p.scListen = 1; } },
    AudibleCase { "hotLink", none, [] (EngineParams& p) { p.hotLink = 1; } },
    AudibleCase { "stereoModeDual", none, [] (EngineParams& p) { p.stereoMode = 1; } },
    AudibleCase { "stereoModeMidSide", none, [] (EngineParams& p) { p.stereoMode = 2; } },
    AudibleCase { "attackShape", [] (EngineParams& p) { p.attackMs = 10.0f; }, [] (EngineParams& p) { p.attackShape = 1.0f; } },
    AudibleCase { "softKnee", [] (EngineParams& p) { p.ratioIndex = 5; p.inputDb = -8.0f; }, [] (EngineParams& p) { p.softKnee = 1; } },
    AudibleCase { "lookaheadMs", none, [] (EngineParams& p) { p.lookaheadMs = 2.0f; } },
    AudibleCase { "autoGain", none, [] (EngineParams& p) { p.autoGain = 1; } },
    AudibleCase { "lowCut", none, [] (EngineParams& p) { p.lowCut = 1; } },
    AudibleCase { "softClip", [] (EngineParams& p) { p.outputDb = 12.0f; }, [] (EngineParams& p) { p.softClip = 1; } },
    AudibleCase { "wetLowDb", none, [] (EngineParams& p) { p.wetLowDb = 4.0f; } },
    AudibleCase { "wetHighDb", none, [] (EngineParams& p) { p.wetHighDb = 4.0f; } },
    AudibleCase { "delta", none, [] (EngineParams& p) { p.delta = 1; } },
    AudibleCase { "unit", none, [] (EngineParams& p) { p.unit = 733; } },
    AudibleCase { "skipColour", [] (EngineParams& p) { p.colour = 2; }, [] (EngineParams& p) { p.skipColour = 1; } }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace
