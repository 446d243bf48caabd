// Signal tests of the whole engine: latency, exact dry paths, static reduction,
// ballistics, the output stage and the equality of the mono and stereo paths.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "EngineTestRig.h"

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0 || a == b;
}

// Fills memory that an object is about to be built in (volatile stores: the compiler may
// not drop them as dead before the object's constructor).
void fillBytes (void* memory, std::size_t size, unsigned char value)
{
    auto* p = static_cast<volatile unsigned char*> (memory);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = value;
}

// True when building a T writes every byte of it: the same bytes over memory full of
// zeros and full of ones.
template <typename T>
bool buildWritesEveryByte()
{
    alignas (T) unsigned char a[sizeof (T)], b[sizeof (T)];
    fillBytes (a, sizeof (T), 0x00);
    fillBytes (b, sizeof (T), 0xff);
    new (a) T;
    new (b) T;
    return std::memcmp (a, b, sizeof (T)) == 0;
}
} // namespace

//==============================================================================
struct LatencyCase { int factor; float lookaheadMs; double rate; int expected; };

class EngineLatency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P (EngineLatency, ImpulseCentroidLandsOnReportedLatency)
{
    const auto c = GetParam();
    EngineParams p = referenceParams (c.factor);
    p.lookaheadMs = c.lookaheadMs;
    EngineRig rig (p, c.rate, 64);
    ASSERT_EQ (rig.latency(), c.expected);

    std::vector<float> x (2048, 0.0f);
    const int at = 100;
    x[at] = 0.001f;   // far below the threshold: the wet path is linear here
    rig.run (x);

    double sum = 0.0, moment = 0.0;
    for (int i = 0; i < (int) x.size(); ++i)
    {
        sum += x[(size_t) i];
        moment += (double) i * x[(size_t) i];
    }
    EXPECT_EQ ((int) std::lround (moment / sum) - at, c.expected);
}

INSTANTIATE_TEST_SUITE_P (Factors, EngineLatency, ::testing::Values (
    LatencyCase { 1, 0.0f, 48000.0, 0 },
    LatencyCase { 2, 0.0f, 48000.0, 5 },
    LatencyCase { 4, 0.0f, 48000.0, 74 },
    LatencyCase { 8, 0.0f, 48000.0, 76 },
    LatencyCase { 2, 1.0f, 48000.0, 5 + 48 },
    LatencyCase { 4, 2.0f, 48000.0, 74 + 96 },
    LatencyCase { 8, 5.0f, 48000.0, 76 + 240 },
    LatencyCase { 2, 5.0f, 44100.0, 5 + 221 }));

//==============================================================================
struct ExactCase { int factor; float lookaheadMs; bool bypass; };

class EngineExactDry : public ::testing::TestWithParam<ExactCase> {};

// Full bypass and mix 0 give the input delayed by the latency, bit for bit, while the
// wet path is compressing hard.
TEST_P (EngineExactDry, OutputIsDelayedInput)
{
    const auto c = GetParam();
    EngineParams p = referenceParams (c.factor);
    p.lookaheadMs = c.lookaheadMs;
    p.inputDb = 18.0f;
    p.colour = 2;
    p.softClip = 1;
    if (! c.bypass)
        p.mix = 0.0f;
    EngineRig rig (p, 48000.0, 100);
    rig.bypassed = c.bypass;
    const int lat = rig.latency();

    const auto inL = noise (9600, -3.0, 7), inR = noise (9600, -9.0, 8);
    auto L = inL, R = inR;
    rig.run (L, &R);

    const int from = c.bypass ? 961 : 0;   // the bypass slide takes 20 ms
    int mismatches = 0;
    for (int i = from; i < (int) L.size(); ++i)
    {
        const float wantL = i >= lat ? inL[(size_t) (i - lat)] : 0.0f;
        const float wantR = i >= lat ? inR[(size_t) (i - lat)] : 0.0f;
        mismatches += sameBits (L[(size_t) i], wantL) ? 0 : 1;
        mismatches += sameBits (R[(size_t) i], wantR) ? 0 : 1;
    }
    EXPECT_EQ (mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P (Paths, EngineExactDry, ::testing::Values (
    ExactCase { 1, 0.0f, false }, ExactCase { 4, 0.0f, false }, ExactCase { 8, 0.0f, false },
    ExactCase { 1, 2.0f, false }, ExactCase { 8, 5.0f, false },
    ExactCase { 1, 0.0f, true }, ExactCase { 4, 1.0f, true }, ExactCase { 8, 0.0f, true }));

//==============================================================================
struct StaticCase { int ratio; double expectedDb; };

class EngineStatic : public ::testing::TestWithParam<StaticCase> {};

// A 1 kHz sine at -12 dBFS, 2x, attack 1.2 ms, release 420 ms.
TEST_P (EngineStatic, NetGainReductionOfSteadySine)
{
    const auto c = GetParam();
    EngineParams p = referenceParams (2);
    p.ratioIndex = c.ratio;
    EngineRig rig (p, 48000.0, 512);

    const auto in = sine (96000, 1000.0, -12.0);
    auto L = in, R = in;
    rig.run (L, &R);

    const double gr = -gainToDb (rms (L, 48000, 96000) / rms (in, 48000, 96000));
    EXPECT_NEAR (gr, c.expectedDb, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Ratios, EngineStatic, ::testing::Values (
    StaticCase { 4, 4.84 }, StaticCase { 2, 4.88 }, StaticCase { 3, 4.85 },
    StaticCase { 5, 4.82 }, StaticCase { 6, 4.77 }, StaticCase { 7, 6.50 }));

//==============================================================================
// Per-sample gain reduction of a DC level switched on and off (blocks of one sample).
static std::vector<float> grTrace (EngineParams p, int onSamples, int offSamples, float level)
{
    EngineRig rig (p, 48000.0, 1);
    std::vector<float> x ((size_t) (onSamples + offSamples), 0.0f);
    std::fill (x.begin(), x.begin() + onSamples, level);
    auto R = x;
    return rig.run (x, &R);
}

TEST (EngineDynamics, AttackReaches63PercentIn1_2ms)
{
    EngineParams p = referenceParams (2);
    const auto gr = grTrace (p, 4800, 0, 0.5f);
    const float target = gr.back();
    ASSERT_GT (target, 8.0f);
    int reached = 0;
    while (gr[(size_t) reached] < 0.632f * target)
        ++reached;
    EXPECT_NEAR (reached, 0.0012 * 48000.0, 3.0);
}

TEST (EngineDynamics, SixToOneReleasesTo1OverEIn420ms)
{
    EngineParams p = referenceParams (2);
    const int on = 96000;
    const auto gr = grTrace (p, on, 24000, 0.25f);
    const float start = gr[(size_t) on - 1];
    ASSERT_GT (start, 3.0f);
    EXPECT_NEAR (gr[(size_t) on + 20160 - 1] / start, std::exp (-1.0), 0.01);
}

TEST (EngineDynamics, SlamHoldsItsPeakFor13ms)
{
    EngineParams p = referenceParams (2);
    p.ratioIndex = 7;
    const int on = 96000;   // long enough for the onset's overshoot to have released
    const auto gr = grTrace (p, on, 4800, 0.5f);
    const float start = gr[(size_t) on - 1];
    EXPECT_NEAR (gr[(size_t) on + 600], start, 1e-3f);    // 12.5 ms after the drop
    EXPECT_LT (gr[(size_t) on + 960], start - 1.0f);       // 20 ms after
}

struct CrossfadeCase { int ratio; bool allIn; bool knee; };

class EngineCrossfade : public ::testing::TestWithParam<CrossfadeCase> {};

// A ratio, ALL-IN or knee change glides over 30 ms: no gap, no jump, no reconfiguration.
TEST_P (EngineCrossfade, SlotChangeIsContinuous)
{
    const auto c = GetParam();
    EngineParams p = referenceParams (2);
    EngineRig rig (p, 48000.0, 64);

    const int change = 24000, n = 48000;
    const auto in = sine (n, 1000.0, -6.0);
    std::vector<float> before (in.begin(), in.begin() + change), after (in.begin() + change, in.end());
    auto R1 = before;
    rig.run (before, &R1);
    rig.params.ratioIndex = c.ratio;
    rig.params.allIn = c.allIn;
    rig.params.softKnee = c.knee;
    auto R2 = after;
    rig.run (after, &R2);
    EXPECT_EQ (rig.engine->factor(), 2);
    EXPECT_EQ (rig.latency(), 5);

    const double pre = rms (before, change - 480, change);
    const double post = rms (after, n - change - 480, n - change);
    const double lo = std::min (pre, post), total = std::abs (post - pre);
    for (int w = 0; w < 40; ++w)   // 1 ms windows over the first 40 ms
        EXPECT_GT (rms (after, w * 48, w * 48 + 48), 0.5 * lo) << "window " << w;
    EXPECT_LT (std::abs (rms (after, 0, 48) - pre), 0.25 * total + 1e-3);
}

INSTANTIATE_TEST_SUITE_P (Changes, EngineCrossfade, ::testing::Values (
    CrossfadeCase { 6, false, false }, CrossfadeCase { 7, false, false },
    CrossfadeCase { 4, true, false }, CrossfadeCase { 1, false, true }));

//==============================================================================
struct SoftClipCase { float mix; bool delta; bool listen; float inputDb; };

class EngineSoftClip : public ::testing::TestWithParam<SoftClipCase> {};

TEST_P (EngineSoftClip, CeilingHolds)
{
    const auto c = GetParam();
    EngineParams p = referenceParams (2);
    p.softClip = 1;
    p.mix = c.mix;
    p.delta = c.delta;
    p.scListen = c.listen;
    p.inputDb = c.inputDb;
    p.outputDb = 18.0f;
    p.colour = 1;
    EngineRig rig (p, 48000.0, 128);
    auto L = noise (24000, 6.0, 3), R = noise (24000, 3.0, 4);
    rig.run (L, &R);
    EXPECT_LE (std::max (peak (L, 0, 24000), peak (R, 0, 24000)), 0.96605f);
    EXPECT_GT (peak (L, 0, 24000), 0.5f);
}

INSTANTIATE_TEST_SUITE_P (Modes, EngineSoftClip, ::testing::Values (
    SoftClipCase { 1.0f, false, false, 24.0f }, SoftClipCase { 0.5f, false, false, 12.0f },
    SoftClipCase { 0.0f, false, false, 0.0f }, SoftClipCase { 1.0f, true, false, 0.0f },
    SoftClipCase { 1.0f, false, true, 24.0f }));

class EngineBadInput : public ::testing::TestWithParam<float> {};

TEST_P (EngineBadInput, BecomesZeroAndOutputStaysFinite)
{
    const float bad = GetParam();
    // Dry path at 1x: the bad sample comes out as an exact 0 at its delayed position.
    {
        EngineParams p = referenceParams (1);
        p.mix = 0.0f;
        EngineRig rig (p, 48000.0, 64);
        auto L = noise (4800, -6.0), R = noise (4800, -6.0, 2);
        L[1000] = bad;
        rig.run (L, &R);
        EXPECT_EQ (L[1000], 0.0f);
    }
    // Wet path at 2x with the bad value in the main and the sidechain input.
    {
        EngineParams p = referenceParams (2);
        p.extSidechain = 1;
        p.colour = 2;
        p.scEqGainDb = 6.0f;
        EngineRig rig (p, 48000.0, 64), clean (p, 48000.0, 64);
        auto L = noise (9600, -6.0), R = noise (9600, -6.0, 2), S = noise (9600, -3.0, 5);
        auto cleanL = L, cleanR = R;
        clean.run (cleanL, &cleanR, &S);
        L[1000] = bad;
        R[3000] = bad;
        S[2000] = bad;
        rig.run (L, &R, &S);
        for (size_t i = 0; i < L.size(); ++i)
            ASSERT_TRUE (std::isfinite (L[i]) && std::isfinite (R[i])) << "sample " << i;
        // Once the disturbance has passed, the output is back to what it would have been.
        EXPECT_NEAR (gainToDb (rms (L, 8000, 9600) / rms (cleanL, 8000, 9600)), 0.0, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P (Values, EngineBadInput, ::testing::Values (
    std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(), 2.0e6f, -2.0e6f));

class EngineBypassSlide : public ::testing::TestWithParam<int> {};

TEST_P (EngineBypassSlide, TakesTwentyMsAndKeepsTheLatency)
{
    const int factor = GetParam();
    EngineParams p = referenceParams (factor);
    p.inputDb = 12.0f;
    EngineRig rig (p, 48000.0, 64);
    const int lat = rig.latency();

    const int change = 4800, n = 9600;
    const auto in = noise (n, -6.0);
    std::vector<float> a (in.begin(), in.begin() + change), b (in.begin() + change, in.end());
    rig.run (a);
    rig.bypassed = true;
    rig.run (b);
    EXPECT_EQ (rig.latency(), lat);

    int exactFrom = -1;
    for (int i = 0; i < n - change; ++i)
    {
        const bool exact = sameBits (b[(size_t) i], in[(size_t) (change + i - lat)]);
        if (exact && exactFrom < 0)
            exactFrom = i;
        if (! exact)
            exactFrom = -1;
    }
    EXPECT_GE (exactFrom, 955);
    EXPECT_LE (exactFrom, 961);
}

INSTANTIATE_TEST_SUITE_P (Factors, EngineBypassSlide, ::testing::Values (1, 4, 8));

//==============================================================================
// The two-channel path (packed oversamplers, stereo core, silence shortcut) gives the
// same samples and meters as the one-channel path fed with the same signal.
class EngineMonoStereo : public ::testing::TestWithParam<int> {};

TEST_P (EngineMonoStereo, IdenticalResults)
{
    const int factor = GetParam();
    EngineParams p = referenceParams (factor);
    p.inputDb = 12.0f;
    p.colour = 2;
    p.ratioIndex = 7;
    EngineRig mono (p, 48000.0, 256), stereo (p, 48000.0, 256);

    auto in = noise (24000, -6.0, 11);
    in.resize (72000, 0.0f);                       // a loud passage, then silence
    const auto tail = noise (4800, -6.0, 12);
    in.insert (in.end(), tail.begin(), tail.end()); // and loud again

    auto M = in, L = in, R = in;
    const auto grMono = mono.run (M);
    const auto grStereo = stereo.run (L, &R);
    ASSERT_EQ (grMono, grStereo);
    int differ = 0;
    for (size_t i = 0; i < in.size(); ++i)
        differ += (M[i] == L[i] && M[i] == R[i]) ? 0 : 1;
    EXPECT_EQ (differ, 0);
    EXPECT_EQ (mono.engine->colourPercent(), stereo.engine->colourPercent());
    EXPECT_GT (grMono.back(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Factors, EngineMonoStereo, ::testing::Values (1, 2, 4, 8));

// Long enough for the release memory to empty completely, so the silent advance reaches
// its fixed point; the stereo engine must still match the fully processed mono one.
TEST (EngineSilence, SettledShortcutMatchesFullProcessing)
{
    for (int factor : { 1, 2 })
    {
        EngineParams p = referenceParams (factor);
        p.inputDb = 12.0f;
        p.ratioIndex = 7;   // with its 13 ms hold
        EngineRig mono (p, 48000.0, 512), stereo (p, 48000.0, 512);

        auto in = noise (48000, -6.0, 31);
        in.resize (48000 * 41, 0.0f);
        const auto tail = noise (24000, -6.0, 32);
        in.insert (in.end(), tail.begin(), tail.end());

        auto M = in, L = in, R = in;
        const auto grMono = mono.run (M);
        const auto grStereo = stereo.run (L, &R);
        EXPECT_EQ (grMono, grStereo) << "factor " << factor;
        EXPECT_TRUE (M == L && M == R) << "factor " << factor;
        EXPECT_EQ (grMono[(size_t) 48000 * 41 / 512 - 1], 0.0f);   // fully released in the silence
    }
}

// The silence shortcut engages once a stereo engine has rendered its way into a fixed point
// on digital silence (every filter, guard, saturator, meter and smoothed value included),
// and leaves at once on a single non-zero sample or a parameter change.
TEST (EngineSilence, SettlesOnSilenceAndLeavesOnAnyChange)
{
    struct Case
    {
        const char* name;
        void (*setup) (EngineParams&);
    };
    const Case cases[] = {
        { "defaults", [] (EngineParams&) {} },
        { "1x", [] (EngineParams& p) { p.oversampling = 1; } },
        { "H3, low cut, shelves", [] (EngineParams& p) { p.colour = 2; p.lowCut = 1; p.wetLowDb = 3.0f; p.wetHighDb = -2.0f; } },
        { "sidechain filters, soft clip, link", [] (EngineParams& p)
          { p.scHpfHz = 80.0f; p.scBand = 1; p.scEqGainDb = 4.0f; p.softClip = 1; p.linkMode = 2; p.linkAmount = 0.5f; } },
        { "H2, auto gain, M/S", [] (EngineParams& p) { p.colour = 1; p.autoGain = 1; p.stereoMode = 2; } },
    };

    for (const auto& c : cases)
    {
        EngineParams p = referenceParams (2);
        p.inputDb = 12.0f;
        c.setup (p);
        EngineRig rig (p, 48000.0, 512);

        auto L = noise (24000, -6.0, 41), R = noise (24000, -6.0, 42);
        L.resize (48000 * 42, 0.0f);
        R.resize (L.size(), 0.0f);
        rig.run (L, &R);
        EXPECT_TRUE (rig.engine->isSettled()) << c.name;

        std::vector<float> l (512, 0.0f), r (512, 0.0f);
        l[100] = 1e-6f;
        rig.run (l, &r);
        EXPECT_FALSE (rig.engine->isSettled()) << c.name << ": one non-zero sample";

        std::vector<float> quiet (48000 * 4, 0.0f), quietR (quiet.size(), 0.0f);
        rig.run (quiet, &quietR);
        ASSERT_TRUE (rig.engine->isSettled()) << c.name << ": settles again";
        rig.params.mix = 0.5f;
        std::vector<float> l2 (512, 0.0f), r2 (512, 0.0f);
        rig.run (l2, &r2);
        EXPECT_FALSE (rig.engine->isSettled()) << c.name << ": a parameter change";
    }
}

// The silence test of a block looks at every sample of both channels: one non-zero sample
// anywhere (at the start or end of a group of sixteen, in the short part past the last
// whole group, a NaN or a value below the smallest normal among them) takes the engine off
// the shortcut; a negative zero keeps it on.
TEST (EngineSilence, EverySampleOfTheBlockIsLookedAt)
{
    struct Spot
    {
        int at, channel;
        float value;
        bool leaves;
    };
    constexpr int block = 509;   // 31 groups of sixteen and 13 samples
    const Spot spots[] = {
        { 0, 0, 1e-6f, true },     { 15, 1, -1e-6f, true }, { 16, 0, 1e-6f, true },
        { 250, 1, std::numeric_limits<float>::quiet_NaN(), true }, { 495, 0, 1e-6f, true },
        { 496, 1, 1e-6f, true },   { 508, 0, 1e-40f, true },  { 508, 1, 1e-6f, true },
        { 300, 0, -0.0f, false },  { 508, 1, -0.0f, false },
    };

    EngineParams p = referenceParams (2);
    p.inputDb = 12.0f;
    EngineRig rig (p, 48000.0, block);
    auto L = noise (24000, -6.0, 43), R = noise (24000, -6.0, 44);
    L.resize (48000 * 42, 0.0f);
    R.resize (L.size(), 0.0f);
    rig.run (L, &R);
    ASSERT_TRUE (rig.engine->isSettled());

    for (const auto& s : spots)
    {
        std::vector<float> x[2] = { std::vector<float> (block, 0.0f), std::vector<float> (block, 0.0f) };
        x[s.channel][(size_t) s.at] = s.value;
        rig.run (x[0], &x[1]);
        EXPECT_EQ (rig.engine->isSettled(), ! s.leaves) << "sample " << s.at << " of channel " << s.channel;
        std::vector<float> quiet (48000 * 4, 0.0f), quietR (quiet.size(), 0.0f);
        rig.run (quiet, &quietR);
        ASSERT_TRUE (rig.engine->isSettled()) << "settles again after sample " << s.at;
    }
}

// The records the silence shortcut compares whole, byte for byte, have no byte that their
// construction leaves as it found it (padding, or a member without a starting value).
TEST (EngineSilence, ComparedRecordsHaveNoUnwrittenBytes)
{
    EXPECT_TRUE (buildWritesEveryByte<CompressorEngine::ChainState>());
    EXPECT_TRUE (buildWritesEveryByte<CompressorEngine::Smoothed>());
}

// The silence shortcut starts when a fresh copy of the engine's state equals the copy
// taken before a silent sub-block. The processor makes its engine without zeroing the
// memory first, so what the comparison reads must be only what the engine wrote: engines
// built over memory left full of different byte patterns (all bits set reads as a NaN
// wherever a float is looked for) settle in the same sub-block and give the same samples,
// through a loud passage, a long silence, one click and silence again.
TEST (EngineSilence, SettlesTheSameWhateverTheMemoryHeldBefore)
{
    constexpr int block = 512;
    EngineParams p = referenceParams (2);
    p.inputDb = 12.0f;
    p.colour = 1;
    p.scHpfHz = 80.0f;
    auto inL = noise (24000, -6.0, 51), inR = noise (24000, -6.0, 52);
    inL.resize (48000 * 42, 0.0f);
    inR.resize (inL.size(), 0.0f);
    inL[48000 * 30] = 0.25f;

    struct Outcome
    {
        std::vector<float> l, r;
        std::vector<int> settledBlocks;   // the blocks after which the engine was settled
    };
    const auto runOver = [&] (unsigned char fill)
    {
        ScopedFlushDenormals ftz;
        constexpr std::align_val_t alignment { alignof (CompressorEngine) };
        void* memory = ::operator new (sizeof (CompressorEngine), alignment);
        fillBytes (memory, sizeof (CompressorEngine), fill);
        auto* engine = new (memory) CompressorEngine;   // as `new CompressorEngine` leaves it
        engine->prepare (48000.0, block);
        Outcome o { inL, inR, {} };
        for (int pos = 0, index = 0; pos < (int) o.l.size(); pos += block, ++index)
        {
            const int len = std::min (block, (int) o.l.size() - pos);
            float* ch[2] = { o.l.data() + pos, o.r.data() + pos };
            engine->setParams (p);
            engine->process (ch, 2, len, false, nullptr, 0);
            if (engine->isSettled())
                o.settledBlocks.push_back (index);
        }
        engine->~CompressorEngine();
        ::operator delete (memory, alignment);
        return o;
    };

    const Outcome zeroed = runOver (0x00);
    ASSERT_FALSE (zeroed.settledBlocks.empty());
    EXPECT_LT (zeroed.settledBlocks.front(), 48000 * 30 / block);   // settles before the click
    EXPECT_GT (zeroed.settledBlocks.back(), 48000 * 30 / block);    // and again after it
    const unsigned char fills[] = { 0xa5, 0x5a, 0xff };
    for (const auto fill : fills)
    {
        const Outcome o = runOver (fill);
        EXPECT_EQ (o.settledBlocks, zeroed.settledBlocks) << "memory filled with " << (int) fill;
        EXPECT_TRUE (o.l == zeroed.l && o.r == zeroed.r) << "memory filled with " << (int) fill;
    }
}

// A bad input sample is an exact 0 wherever it lies in the block: in the part the input pass
// takes eight or four samples at a time, in its single-sample end, in either channel, while
// the input gain stands or glides. The dry signal is read in the channel buffers, so the 0
// has to land there: with the dry half of the mix heard, the whole output equals, bit for
// bit, the run with a 0 in that place.
TEST (EngineBadInput, IsAnExactZeroWhereverItLies)
{
    struct Spot
    {
        const char* name;
        int at, channel;
        bool glide;
    };
    constexpr int block = 61;   // 56 samples eight at a time, 4 four at a time, then 1
    const Spot spots[] = {
        { "eight at a time", 3, 0, false },       { "four at a time", 57, 1, false },
        { "the last sample", 60, 0, false },      { "the first sample", 0, 1, false },
        { "input gain gliding", 20, 0, true },    { "gliding, the last sample", 60, 1, true },
    };
    const float bads[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), 2.0e6f };
    constexpr int blocksBefore = 40;

    for (int factor : { 1, 2, 4, 8 })
        for (const auto& s : spots)
            for (float bad : bads)
            {
                EngineParams p = referenceParams (factor);
                p.mix = 0.5f;
                p.colour = 1;
                // Runs blocksBefore blocks, then (gliding: with a new input gain) the rest.
                const auto render = [&] (float value)
                {
                    EngineRig rig (p, 48000.0, block);
                    std::vector<float> x[2] = { noise (block * 60, -6.0, 5), noise (block * 60, -6.0, 6) };
                    x[s.channel][(size_t) (blocksBefore * block + s.at)] = value;
                    std::vector<float> head[2], tail[2];
                    for (int k = 0; k < 2; ++k)
                    {
                        head[k].assign (x[k].begin(), x[k].begin() + blocksBefore * block);
                        tail[k].assign (x[k].begin() + blocksBefore * block, x[k].end());
                    }
                    rig.run (head[0], &head[1]);
                    if (s.glide)
                        rig.params.inputDb = 6.0f;
                    rig.run (tail[0], &tail[1]);
                    for (int k = 0; k < 2; ++k)
                        head[k].insert (head[k].end(), tail[k].begin(), tail[k].end());
                    return std::vector<std::vector<float>> { head[0], head[1] };
                };
                const auto clean = render (0.0f), got = render (bad);
                bool same = true;
                for (int k = 0; k < 2; ++k)
                    same = same && std::memcmp (clean[(size_t) k].data(), got[(size_t) k].data(),
                                                clean[(size_t) k].size() * sizeof (float)) == 0;
                EXPECT_TRUE (same) << factor << "x, " << s.name << ", " << bad;
            }
}
