// Parameter application: deferred reconfiguration, crossfade-free changes, lifecycle and
// the handling of out-of-range records.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "EngineTestRig.h"

namespace
{
// Stereo test signal: two different tones at -20 dBFS (below the threshold).
void quietPair (int n, std::vector<float>& L, std::vector<float>& R)
{
    L = sine (n, 1000.0, -20.0);
    R = sine (n, 300.0, -20.0);
}

// True when v[from, to) holds only exact zeros. An empty range (from >= to) counts as all zero,
// and the indices are not checked against v's size.
bool allZero (const std::vector<float>& v, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (v[(size_t) i] != 0.0f)
            return false;
    return true;
}
} // namespace

//==============================================================================
struct ReconfigCase
{
    const char* name;
    std::function<void (EngineParams&)> change;
    // Factor the engine must report from block 4 on, where the change applies.
    int newFactor;
    int hold;          // silent samples after the change is applied
    bool levelKept;    // the output returns to the input level afterwards
};

class EngineReconfig : public ::testing::TestWithParam<ReconfigCase> {};

// Fade out 5 ms, apply at the start of the next sub-block, hold, fade in 5 ms.
TEST_P (EngineReconfig, FadesHoldsAndApplies)
{
    const auto& c = GetParam();
    EngineRig rig (referenceParams (2), 48000.0, 64);
    std::vector<float> L, R;
    // 12032 warm-up samples (188 blocks of 64), plus the 4096 examined after the change.
    quietPair (12032 + 4096, L, R);
    const auto inL = L;

    std::vector<float> preL (L.begin(), L.begin() + 12032), preR (R.begin(), R.begin() + 12032);
    rig.run (preL, &preR);
    // Reference level: the RMS of the last 4800 warm-up samples, 100 ms at 48 kHz.
    const double level = rms (preL, 12032 - 4800, 12032);

    // Edited on the rig's record; the following runs carry it to the engine.
    c.change (rig.params);
    std::vector<float> outL, outR;
    std::vector<int> factors;
    // 64 blocks of 64 samples, with the factor read after each, so factors[b] is the factor block
    // b ran at.
    for (int b = 0; b < 64; ++b)
    {
        std::vector<float> bl (L.begin() + 12032 + b * 64, L.begin() + 12032 + b * 64 + 64);
        std::vector<float> br (R.begin() + 12032 + b * 64, R.begin() + 12032 + b * 64 + 64);
        rig.run (bl, &br);
        outL.insert (outL.end(), bl.begin(), bl.end());
        outR.insert (outR.end(), br.begin(), br.end());
        factors.push_back (rig.engine->factor());
    }

    // The fade reaches 0 after 240 samples; the change applies with block 4 (sample 256).
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ (factors[(size_t) b], 2) << "block " << b;
    EXPECT_EQ (factors[4], c.newFactor);
    EXPECT_FALSE (allZero (outL, 0, 200));
    // First sample expected to sound again. For the oversampling case, hold 170 puts it at 426, so
    // samples 241 to 425 must be exact zeros and 426 to 433 must not all be.
    const int back = 256 + c.hold;
    EXPECT_TRUE (allZero (outL, 241, back) && allZero (outR, 241, back));
    EXPECT_FALSE (allZero (outL, back, back + 8));
    if (c.levelKept)
    {
        // After the 240-sample (5 ms) fade-in, the RMS of the next 960 samples must be within 0.5
        // dB of the warm-up level.
        EXPECT_NEAR (gainToDb (rms (outL, back + 240, back + 1200) / level), 0.0, 0.5);
    }
    (void) inL;
}

// delta and listen demand no silence past sample 256, because their hold is 0; delta skips the
// level check.
INSTANTIATE_TEST_SUITE_P (Changes, EngineReconfig, ::testing::Values (
    ReconfigCase { "oversampling", [] (EngineParams& p) { p.oversampling = 4; }, 4, 74 + 96, true },
    ReconfigCase { "oversampling8", [] (EngineParams& p) { p.oversampling = 8; }, 8, 76 + 96, true },
    ReconfigCase { "lookahead", [] (EngineParams& p) { p.lookaheadMs = 1.0f; }, 2, 48 + 5 + 96, true },
    ReconfigCase { "midSide", [] (EngineParams& p) { p.stereoMode = 2; }, 2, 5 + 96, true },
    ReconfigCase { "delta", [] (EngineParams& p) { p.delta = 1; }, 2, 0, false },
    ReconfigCase { "listen", [] (EngineParams& p) { p.scListen = 1; }, 2, 0, true }),
    [] (const auto& test) { return std::string (test.param.name); });

TEST (EngineReconfig, ChangeUndoneBeforeTheFadeEndsAppliesNothing)
{
    // Oversampling goes to 4 for just two blocks (samples 4800 to 4927) and back to 2 before the
    // 240-sample fade ends, so nothing must be applied. The factor stays 2, no 64-sample window of
    // the rest is silent, and its level stays within 0.2 dB of before.
    EngineRig rig (referenceParams (2), 48000.0, 64);
    std::vector<float> L, R;
    quietPair (9600, L, R);
    std::vector<float> a (L.begin(), L.begin() + 4800), ar (R.begin(), R.begin() + 4800);
    rig.run (a, &ar);
    rig.params.oversampling = 4;
    std::vector<float> b (L.begin() + 4800, L.begin() + 4928), br (R.begin() + 4800, R.begin() + 4928);
    rig.run (b, &br);
    rig.params.oversampling = 2;
    std::vector<float> c (L.begin() + 4928, L.end()), cr (R.begin() + 4928, R.end());
    rig.run (c, &cr);
    EXPECT_EQ (rig.engine->factor(), 2);
    for (int w = 0; w + 64 <= (int) c.size(); w += 64)
        ASSERT_FALSE (allZero (c, w, w + 64)) << "window " << w;
    EXPECT_NEAR (gainToDb (rms (c, 1000, 4000) / rms (a, 1000, 4000)), 0.0, 0.2);
}

//==============================================================================
// A record with an oversampling value outside 1/2/4/8 means 2x: nothing is deferred, the
// output is the same as with 2 and never muted.
class EngineOddFactor : public ::testing::TestWithParam<int> {};

TEST_P (EngineOddFactor, ActsAsTwoTimes)
{
    // Three rigs: one at 2 throughout, one started with the odd value and one switched to it at
    // sample 4800. Both odd rigs must report 2 and match the first bit for bit; for the switched
    // one this also rules out a muted gap.
    const int odd = GetParam();
    EngineParams p = referenceParams (2);
    p.inputDb = 12.0f;
    EngineParams q = p;
    q.oversampling = odd;
    EngineRig reference (p, 48000.0, 64), fromStart (q, 48000.0, 64), midStream (p, 48000.0, 64);

    auto in = noise (9600, -6.0);
    auto refL = in, refR = in, aL = in, aR = in;
    reference.run (refL, &refR);
    fromStart.run (aL, &aR);
    std::vector<float> b1 (in.begin(), in.begin() + 4800), b1r = b1, b2 (in.begin() + 4800, in.end()), b2r = b2;
    midStream.run (b1, &b1r);
    midStream.params.oversampling = odd;
    midStream.run (b2, &b2r);
    b1.insert (b1.end(), b2.begin(), b2.end());

    EXPECT_EQ (fromStart.engine->factor(), 2);
    EXPECT_EQ (midStream.engine->factor(), 2);
    EXPECT_EQ (aL, refL);
    EXPECT_EQ (b1, refL);
}

// Values between, below and above the accepted ones, negative included.
INSTANTIATE_TEST_SUITE_P (Values, EngineOddFactor, ::testing::Values (3, 0, 16, -4));

//==============================================================================
// Switching between a manual 420 ms release and Auto (whose record also carries 420)
// gives the same release as an engine that had the new setting all along.
class EngineAutoReleaseSwitch : public ::testing::TestWithParam<bool> {};

TEST_P (EngineAutoReleaseSwitch, TimingsFollowTheFlag)
{
    // Both directions are run: to Auto, and back to the manual 420 ms.
    const bool toAuto = GetParam();
    EngineParams target = referenceParams (2);
    target.autoRelease = toAuto;
    EngineParams start = target;
    start.autoRelease = ! toAuto;

    // switched changes its flag at sample 12032, while the tone still plays. reference has the
    // target flag from the start; other keeps the starting flag as a control.
    EngineRig switched (start, 48000.0, 64), reference (target, 48000.0, 64), other (start, 48000.0, 64);
    auto in = sine (72000, 1000.0, -6.0);
    // 72000 samples (1.5 s) of tone, then 24000 of silence to release into.
    in.resize (96000, 0.0f);

    std::vector<float> head (in.begin(), in.begin() + 12032), tail (in.begin() + 12032, in.end());
    auto headR = head, tailR = tail;
    auto grSwitched = switched.run (head, &headR);
    switched.params.autoRelease = toAuto;
    const auto grTail = switched.run (tail, &tailR);
    grSwitched.insert (grSwitched.end(), grTail.begin(), grTail.end());

    auto r1 = in, r1r = in, r2 = in, r2r = in;
    const auto grReference = reference.run (r1, &r1r);
    const auto grOther = other.run (r2, &r2r);

    ASSERT_EQ (grSwitched.size(), grReference.size());
    // Block index where the tone stops: 72000 / 64 = 1125. The 375 blocks after it cover 24000
    // samples.
    const size_t drop = 72000 / 64;
    double worst = 0.0, apart = 0.0;
    for (size_t b = drop; b < drop + 375; ++b)   // the 500 ms after the signal stops
    {
        worst = std::max (worst, (double) std::abs (grSwitched[b] - grReference[b]));
        apart = std::max (apart, (double) std::abs (grOther[b] - grReference[b]));
    }
    // The switched engine must stay within 0.05 of the reference's per-block gain reduction. The
    // control must differ by more than 1 somewhere, so the comparison can tell the two settings
    // apart.
    EXPECT_LT (worst, 0.05);
    EXPECT_GT (apart, 1.0);   // the two release settings do sound different
}

INSTANTIATE_TEST_SUITE_P (Directions, EngineAutoReleaseSwitch, ::testing::Values (true, false));

//==============================================================================
// The H3 emphasis corner stays at 150 Hz whatever factor the engine started at.
TEST (EngineH3, EmphasisFollowsTheOversamplingFactor)
{
    EngineParams p = referenceParams (2);
    p.colour = 2;
    p.inputDb = 12.0f;
    p.ratioIndex = 0;
    EngineParams p4 = p;
    p4.oversampling = 4;
    EngineRig reference (p, 48000.0, 64), switched (p4, 48000.0, 64);

    const auto in = sine (96000, 80.0, -6.0);
    auto a = in, ar = in;
    reference.run (a, &ar);
    std::vector<float> b1 (in.begin(), in.begin() + 4800), b2 (in.begin() + 4800, in.end());
    auto b1r = b1, b2r = b2;
    switched.run (b1, &b1r);
    switched.params.oversampling = 2;
    switched.run (b2, &b2r);
    ASSERT_EQ (switched.engine->factor(), 2);

    // A rig started at 4x and dropped to 2x at sample 4800 must end up producing what a 2x rig
    // produces from the start. b2[i] is input sample i + 4800, so this compares the last 4800
    // samples (inputs 91200 to 95999) and wants the difference below -80 dB.
    double diff = 0.0, sig = 0.0;
    for (size_t i = 96000 - 4800 - 4800; i < 96000 - 4800; ++i)
    {
        const double d = (double) b2[i] - a[i + 4800];
        diff += d * d;
        sig += (double) a[i + 4800] * a[i + 4800];
    }
    EXPECT_LT (10.0 * std::log10 (diff / sig), -80.0);
}

//==============================================================================
struct ClampCase { int given; int same; };

class EngineRatioRange : public ::testing::TestWithParam<ClampCase> {};

TEST_P (EngineRatioRange, OutOfRangeIndexActsAsNearestRatio)
{
    // given holds the out-of-range index and same the one it must act as: below 0 acts as 0, above
    // 7 as 7. Output and per-block gain reduction are compared bit for bit.
    const auto c = GetParam();
    EngineParams p = referenceParams (2);
    p.inputDb = 12.0f;
    EngineParams q = p;
    p.ratioIndex = c.given;
    q.ratioIndex = c.same;
    EngineRig given (p, 48000.0, 64), same (q, 48000.0, 64);
    auto in = noise (9600, -6.0);
    auto a = in, ar = in, b = in, br = in;
    const auto grA = given.run (a, &ar);
    const auto grB = same.run (b, &br);
    EXPECT_EQ (a, b);
    EXPECT_EQ (grA, grB);
}

INSTANTIATE_TEST_SUITE_P (Indices, EngineRatioRange, ::testing::Values (
    ClampCase { -1, 0 }, ClampCase { -100000, 0 }, ClampCase { 8, 7 }, ClampCase { 1000, 7 }));

TEST (EngineLookahead, NotANumberMeansNone)
{
    // A NaN lookahead must give 0 samples and output identical to the reference, whether set at
    // the start or at sample 4800. A fade or hold started by the later change would show as a
    // difference.
    EngineParams p = referenceParams (2);
    EngineParams q = p;
    q.lookaheadMs = std::numeric_limits<float>::quiet_NaN();
    EngineRig reference (p, 48000.0, 64), nanStart (q, 48000.0, 64), nanLater (p, 48000.0, 64);
    EXPECT_EQ (nanStart.engine->lookaheadSamples(), 0);

    auto in = noise (9600, 0.0);
    auto a = in, ar = in, b = in, br = in;
    reference.run (a, &ar);
    nanStart.run (b, &br);
    std::vector<float> c1 (in.begin(), in.begin() + 4800), c2 (in.begin() + 4800, in.end());
    auto c1r = c1, c2r = c2;
    nanLater.run (c1, &c1r);
    nanLater.params.lookaheadMs = std::numeric_limits<float>::quiet_NaN();
    nanLater.run (c2, &c2r);
    c1.insert (c1.end(), c2.begin(), c2.end());

    EXPECT_EQ (b, a);
    EXPECT_EQ (c1, a);   // not muted by a reconfiguration that never settles
}

TEST (EngineLookahead, FiveMsIsRoundedHalfAwayFromZero)
{
    // 5 ms at 44100 Hz is 220.5 samples, rounded up to 221. 9 ms is clamped to 5 ms, which at
    // 48000 Hz is exactly 240.
    EngineParams p = referenceParams (2);
    p.lookaheadMs = 5.0f;
    EngineRig rig (p, 44100.0, 64);
    EXPECT_EQ (rig.engine->lookaheadSamples(), 221);
    p.lookaheadMs = 9.0f;   // clamped to 5 ms
    EngineRig big (p, 48000.0, 64);
    EXPECT_EQ (big.engine->lookaheadSamples(), 240);
}

class EngineBadRate : public ::testing::TestWithParam<double> {};

TEST_P (EngineBadRate, FallsBackTo48k)
{
    // Rates 0, -44100, NaN and infinity must all act as 48 kHz: a 5 ms lookahead comes out as 240
    // samples. Every output sample must also be finite, and the second half not silent (RMS above
    // 0.01).
    EngineParams p = referenceParams (2);
    p.lookaheadMs = 5.0f;
    EngineRig rig (p, GetParam(), 64);
    EXPECT_EQ (rig.engine->lookaheadSamples(), 240);
    auto L = noise (4800, 0.0), R = L;
    rig.run (L, &R);
    for (float v : L)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_GT (rms (L, 2400, 4800), 0.01);
}

INSTANTIATE_TEST_SUITE_P (Rates, EngineBadRate, ::testing::Values (
    0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()));

//==============================================================================
TEST (EngineLifecycle, FreshEngineIsQuietWithDefaults)
{
    ScopedFlushDenormals ftz;
    auto engine = std::make_unique<CompressorEngine>();

    // Before prepare(), process() must report 0 and leave the buffer as given, 0.25 in every
    // sample.
    std::vector<float> untouched (16, 0.25f);
    float* one[1] = { untouched.data() };
    EXPECT_EQ (engine->process (one, 1, 16, false, nullptr, 0), 0.0f);   // not prepared yet
    EXPECT_EQ (untouched, std::vector<float> (16, 0.25f));

    // A default record on a prepared engine: 2x, no lookahead, colour meter at 0.
    engine->prepare (48000.0, 512);
    engine->setParams (EngineParams());
    EXPECT_EQ (engine->factor(), 2);
    EXPECT_EQ (engine->lookaheadSamples(), 0);
    EXPECT_EQ (engine->colourPercent(), 0.0f);

    // Silence in must give silence out and 0 gain reduction, even with 2048-sample calls on a
    // 512-sample preparation.
    std::vector<float> L (2048, 0.0f), R (2048, 0.0f);
    float* ch[2] = { L.data(), R.data() };
    EXPECT_EQ (engine->process (ch, 2, 2048, false, nullptr, 0), 0.0f);
    EXPECT_TRUE (allZero (L, 0, 2048) && allZero (R, 0, 2048));
}

TEST (EngineLifecycle, RepreparingResizesAndResets)
{
    // rig first runs with one-sample sub-blocks and is then prepared again at 512. Matching fresh
    // exactly shows that the second prepare() leaves nothing of the earlier run, and blockSize is
    // set to match the new size.
    EngineParams p = referenceParams (4);
    p.inputDb = 12.0f;
    EngineRig rig (p, 48000.0, 1), fresh (p, 48000.0, 512);
    auto in = noise (4096, -6.0);
    auto x = in, xr = in;
    rig.run (x, &xr);   // one-sample sub-blocks

    rig.engine->prepare (48000.0, 512);
    rig.engine->setParams (p);
    rig.blockSize = 512;
    auto a = in, ar = in, b = in, br = in;
    rig.run (a, &ar);
    fresh.run (b, &br);
    EXPECT_EQ (a, b);
}

TEST (EngineLifecycle, LongBufferIsSplitIntoSubBlocks)
{
    // 1000-sample calls on an engine prepared for 100 must give the same output, bit for bit, as
    // 100-sample calls.
    EngineParams p = referenceParams (2);
    p.inputDb = 12.0f;
    EngineRig small (p, 48000.0, 100), whole (p, 48000.0, 100);
    whole.blockSize = 1000;   // ten times the prepared size per call
    auto in = noise (4000, -6.0);
    auto a = in, ar = in, b = in, br = in;
    small.run (a, &ar);
    whole.run (b, &br);
    EXPECT_EQ (a, b);
}

TEST (EngineMeters, ColourActivityAndLamp)
{
    // Colour 1 with 12 dB headroom on a -3 dB, 200 Hz tone must leave the meter above 0.25.
    EngineParams p = referenceParams (2);
    p.colour = 1;
    p.headroomDb = 12.0f;
    EngineRig rig (p, 48000.0, 256);
    auto L = sine (24000, 200.0, -3.0), R = L;
    rig.run (L, &R);
    EXPECT_GT (rig.engine->colourPercent(), 0.25f);

    // The one mapping from activity to the lamp, which the processor publishes; a NaN
    // activity leaves the lamp dark.
    struct { float percent, unit; } table[] = {
        { -1.0f, 0.0f }, { 0.0f, 0.0f }, { 0.25f, 0.0f }, { 0.5f, (float) (std::log (2.0) / std::log (12.0)) },
        { 1.0f, (float) (std::log (4.0) / std::log (12.0)) }, { 3.0f, 1.0f }, { 50.0f, 1.0f },
        { std::numeric_limits<float>::infinity(), 1.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f } };
    // The table's points fit log(percent / 0.25) / log(12), clamped to 0..1: 0.5 gives log 2 / log
    // 12, 3.0 gives exactly 1, and 0.25 or less gives 0.
    for (const auto& t : table)
        EXPECT_NEAR (colourMeterToUnit (t.percent), t.unit, 1e-6f) << t.percent;
}

//==============================================================================
// One sidechain channel feeds both detectors: the same as two identical channels.
TEST (EngineSidechain, MonoSidechainDrivesBothChannels)
{
    // Mid/side mode with the external sidechain on. The one rig gets S once and the other gets S
    // on both inputs; gain reduction and both outputs must match exactly.
    EngineParams p = referenceParams (2);
    p.extSidechain = 1;
    p.scHpfHz = 100.0f;
    p.stereoMode = 2;
    EngineRig one (p, 48000.0, 128), two (p, 48000.0, 128);
    const auto S = noise (9600, 0.0, 41);
    auto L1 = noise (9600, -12.0, 42), R1 = noise (9600, -12.0, 43);
    auto L2 = L1, R2 = R1;
    const auto grOne = one.run (L1, &R1, &S);
    const auto grTwo = two.run (L2, &R2, &S, &S);
    EXPECT_EQ (grOne, grTwo);
    EXPECT_EQ (L1, L2);
    EXPECT_EQ (R1, R2);
    EXPECT_GT (grOne.back(), 3.0f);   // the loud sidechain compresses the quiet main signal
}

// A unit change needs no fade: its gains glide, nothing is muted or delayed.
TEST (EngineUnit, ChangeTakesEffectWithoutAFade)
{
    // The unit moves to 1104 at sample 4800, after which the rig must report latency 5. Every
    // 48-sample window of the second half must keep more than half the RMS of the last 480 samples
    // before the change, which a mute or deep dip would fail.
    EngineParams p = referenceParams (2);
    p.inputDb = 12.0f;
    EngineRig rig (p, 48000.0, 64);
    auto in = sine (9600, 1000.0, -6.0);
    std::vector<float> a (in.begin(), in.begin() + 4800), b (in.begin() + 4800, in.end());
    auto ar = a, br = b;
    rig.run (a, &ar);
    rig.params.unit = 1104;
    rig.run (b, &br);
    EXPECT_EQ (rig.latency(), 5);
    for (int w = 0; w + 48 <= (int) b.size(); w += 48)
        ASSERT_GT (rms (b, w, w + 48), 0.5 * rms (a, 4800 - 480, 4800)) << "window " << w;
}
