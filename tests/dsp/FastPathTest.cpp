// The fast forms (two channels side by side, states held in registers, SSE2, AVX and
// AVX2 loops) of the detector, the 2x IIR filters and the FIR stages against their plain
// sample-by-sample forms: every result and every state bit must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Detector.h"
#include "Kernels.h"
#include "DspTestSupport.h"
#include "Oversampling.h"

namespace
{
const GainCurveBank& curves()
{
    static const auto b = std::make_unique<GainCurveBank>();
    return *b;
}

// Program material for the detector: loud bursts, silence, quiet noise, sub-threshold
// hiss and a held level, with the two channels decorrelated.
struct Levels
{
    std::vector<float> l, r;

    Levels (int n, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> u (0.0f, 1.0f);
        l.resize ((size_t) n);
        r.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const int phase = (i / 900) % 6;
            const float amp = phase == 0 ? 2.0f : phase == 1 ? 0.0f : phase == 2 ? 0.03f
                            : phase == 3 ? 1e-6f : phase == 4 ? 0.5f : 8.0f;
            l[(size_t) i] = phase == 4 ? amp : amp * u (rng);
            r[(size_t) i] = (phase == 1 && (i & 64) != 0) ? 0.9f : amp * u (rng) * 0.6f;
        }
    }
};

struct Setting
{
    int ratio;
    bool allIn, softKnee, autoRelease;
    float attackMs, releaseMs, shape;
    double osRate;
};

DetectorSlot makeSlot (const Setting& s)
{
    DetectorSlot slot;
    slot.ratioIndex = s.ratio;
    slot.allIn = s.allIn;
    slot.softKnee = s.softKnee;
    slot.character = makeRatioCharacter (s.ratio, s.allIn);
    updateSlotTimings (slot, s.attackMs, s.releaseMs, s.autoRelease, s.osRate, s.shape, 1.04f, 0.95f);
    return slot;
}

std::vector<Setting> settings()
{
    std::vector<Setting> v;
    for (int ratio = 0; ratio < 8; ++ratio)
        for (int flags = 0; flags < 4; ++flags)
        {
            const bool allIn = (flags & 1) != 0, soft = (flags & 2) != 0;
            v.push_back ({ ratio, allIn, soft, false, 1.2f, 420.0f, 0.0f, 96000.0 });
            v.push_back ({ ratio, allIn, soft, true, 0.05f, 420.0f, 0.0f, 384000.0 });
            v.push_back ({ ratio, allIn, soft, false, 30.0f, 3501.0f, 0.0f, 1536000.0 });
            v.push_back ({ ratio, allIn, soft, false, 0.3f, 60.0f, ratio % 2 == 0 ? 0.6f : -0.7f, 192000.0 });
        }
    return v;
}

// Runs `steps` stereo steps of a slot three ways (two scalar steps, the side-by-side
// step, the block run in uneven blocks) from the same start states and checks every
// result and state bit. Returns the number of shortcut (both 0) results.
int expectSameRuns (const DetectorSlot& slot, const DetectorState start[2], const Levels& in, float position,
                    const char* what)
{
    const float onset = computeCurveOnsetGain (curves(), slot);
    DetectorState ref[2] = { start[0], start[1] }, fast[2] = { start[0], start[1] };
    DetectorState run[2][2] = { { start[0], start[1] }, { start[0], start[1] } };   // four-wide, wide form
    const int n = (int) in.l.size();
    std::vector<float> runL[2] = { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    std::vector<float> runR[2] = { runL[0], runL[1] };
    const int blocks[] = { 1, 16, 7, 64, 3, 128, 200 };
    for (int form = 0; form < 2; ++form)
        for (int pos = 0, b = 0; pos < n; ++b)
        {
            const int len = std::min (blocks[b % 7], n - pos);
            detectorRunStereo (run[form][0], run[form][1], in.l.data() + pos, in.r.data() + pos, len, slot, curves(),
                               position, onset, runL[form].data() + pos, runR[form].data() + pos, form == 1);
            pos += len;
        }

    int idle = 0;
    for (int i = 0; i < n; ++i)
    {
        float rL, rR, fL, fR;
        detectorStepStereoScalar (ref[0], ref[1], in.l[(size_t) i], in.r[(size_t) i], slot, curves(), position, onset,
                                  rL, rR);
        detectorStepStereo (fast[0], fast[1], in.l[(size_t) i], in.r[(size_t) i], slot, curves(), position, onset, fL,
                            fR);
        if (! (sameBitsAnyNaN (rL, fL) && sameBitsAnyNaN (rR, fR) && sameBitsAnyNaN (ref[0], fast[0]) && sameBitsAnyNaN (ref[1], fast[1])))
        {
            ADD_FAILURE() << what << ": step " << i << " differs (" << rL << " " << fL << ", " << rR << " " << fR << ")";
            return idle;
        }
        for (int form = 0; form < 2; ++form)
            if (! (sameBitsAnyNaN (rL, runL[form][(size_t) i]) && sameBitsAnyNaN (rR, runR[form][(size_t) i])))
            {
                ADD_FAILURE() << what << ": block run (" << (form == 0 ? "four-wide" : "wide form") << ") differs at " << i;
                return idle;
            }
        idle += (rL == 0.0f && rR == 0.0f);
    }
    for (int form = 0; form < 2; ++form)
        EXPECT_TRUE (sameBitsAnyNaN (ref[0], run[form][0]) && sameBitsAnyNaN (ref[1], run[form][1]))
            << what << ": block run end state (" << (form == 0 ? "four-wide" : "wide form") << ")";
    return idle;
}

std::string describe (const Setting& s)
{
    return "ratio " + std::to_string (s.ratio) + (s.allIn ? " all-in" : "") + (s.softKnee ? " soft" : "")
         + (s.autoRelease ? " auto" : "") + " attack " + std::to_string (s.attackMs) + " release "
         + std::to_string (s.releaseMs) + " shape " + std::to_string (s.shape) + " rate " + std::to_string (s.osRate);
}
} // namespace

// Every ratio, ALL-IN, knee, auto release, attack shape and rate, with and without the
// flush-to-zero mode the audio thread runs in.
TEST (FastPath, StereoDetectorIsBitIdenticalToTheScalarSteps)
{
    const Levels in (7000, 9);
    for (int ftz = 0; ftz < 2; ++ftz)
    {
        std::unique_ptr<ScopedFlushDenormals> mode;
        if (ftz != 0)
            mode = std::make_unique<ScopedFlushDenormals>();
        int idle = 0;
        for (const Setting& s : settings())
        {
            const DetectorState fresh[2];
            const std::string what = describe (s) + (ftz != 0 ? " ftz" : "");
            idle += expectSameRuns (makeSlot (s), fresh, in, 0.35f, what.c_str());
            if (HasFailure())
                return;
        }
        EXPECT_GT (idle, 0);   // the idle shortcut was taken
    }
}

// States the side-by-side step does not make itself: an attack-shape phase left over
// from an earlier shape setting, program-release envelopes loaded by a crossfade into
// a character without program release, a held peak, envelopes at the edge of the float
// range and just above the 1e-7 floor.
TEST (FastPath, StereoDetectorHandlesLeftOverStates)
{
    ScopedFlushDenormals ftz;
    const Levels in (2500, 3);
    struct Start
    {
        const char* name;
        void (*set) (DetectorState&);
    };
    const Start starts[] = {
        { "phase running", [] (DetectorState& s) { s.shapePhase = 0.4f; } },
        { "phase finished", [] (DetectorState& s) { s.shapePhase = -2.0f; } },
        { "program envelopes", [] (DetectorState& s) { s.progRaw = 3.0f; s.progFast = 2.0f; s.progSlow = 1.0f; s.progActivity = 0.2f; } },
        { "held peak", [] (DetectorState& s) { s.holdPeak = 6.0f; s.holdCount = 40; } },
        { "huge reduction", [] (DetectorState& s) { s.gr = 3.0e7f; s.memory = 1.0e30f; s.slamGr = 2.0e9f; s.lastGr = 1.0e6f; } },
        { "near the floor", [] (DetectorState& s) { s.gr = 1.5e-7f; s.memory = 1.2e-7f; s.allInTarget = 1.1e-7f; s.slamGr = 1.01e-7f; s.rmsPower = 1.3e-7f; } },
        { "infinite reduction", [] (DetectorState& s) { s.gr = INFINITY; s.lastGr = 5.0f; } },
        { "not a number", [] (DetectorState& s) { s.gr = NAN; s.memory = 2.0f; } },
        { "negative zeros", [] (DetectorState& s) { s.gr = -0.0f; s.memory = -0.0f; s.slamGr = -0.0f; s.lastGr = -0.0f; s.allInTarget = -0.0f; } },
    };
    const int ratios[] = { 0, 1, 4, 6, 7 };
    for (const Start& st : starts)
        for (int ratio : ratios)
            for (int allIn = 0; allIn < 2; ++allIn)
            {
                const Setting s { ratio, allIn != 0, false, false, 2.0f, 900.0f, 0.0f, 768000.0 };
                DetectorState start[2];
                st.set (start[0]);
                st.set (start[1]);
                start[1].gr *= 0.5f;
                const std::string what = std::string (st.name) + " " + describe (s);
                expectSameRuns (makeSlot (s), start, in, 0.6f, what.c_str());
                if (HasFailure())
                    return;
            }
}

// The silent advance (with the image link) runs on the side-by-side step as well.
TEST (FastPath, SilentAdvanceEqualsScalarStepsWithTheImageLink)
{
    for (int ratio : { 2, 4, 6 })
    {
        const DetectorSlot slot = makeSlot ({ ratio, false, false, false, 1.0f, 150.0f, 0.0f, 96000.0 });
        const float onset = computeCurveOnsetGain (curves(), slot);
        DetectorState a[2];
        float gL = 0.0f, gR = 0.0f;
        for (int i = 0; i < 400; ++i)
            detectorStepStereoScalar (a[0], a[1], 1.5f, 0.2f, slot, curves(), 0.4f, onset, gL, gR);
        DetectorState b[2] = { a[0], a[1] };

        float lastL = 0.0f, lastR = 0.0f;
        const float maxGr = advanceSilentSteps (a, slot, curves(), 0.4f, onset, 0.7f, 20000, lastL, lastR);
        float expectMax = 0.0f;
        for (int i = 0; i < 20000; ++i)
        {
            detectorStepStereoScalar (b[0], b[1], 0.0f, 0.0f, slot, curves(), 0.4f, onset, gL, gR);
            const float m = std::max (gL, gR);
            gL += (m - gL) * 0.7f;
            gR += (m - gR) * 0.7f;
            expectMax = std::max (expectMax, std::max (gL, gR));
        }
        EXPECT_TRUE (sameBitsAnyNaN (maxGr, expectMax) && sameBitsAnyNaN (lastL, gL) && sameBitsAnyNaN (lastR, gR)) << ratio;
        EXPECT_TRUE (sameBitsAnyNaN (a[0], b[0]) && sameBitsAnyNaN (a[1], b[1])) << ratio;
    }
}

//==============================================================================
namespace
{
// Runs the filter loops in their SSE2 form for its lifetime (where the CPU has AVX the
// AVX form is the default).
struct ScopedSse2Only
{
    ScopedSse2Only() { allowAvxPaths (false); }
    ~ScopedSse2Only() { allowAvxPaths (true); }
};

std::vector<float> noise (int n, unsigned seed, float scale)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-scale, scale);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = d (rng);
    return v;
}
} // namespace

// The block round trip keeps the four chains in registers; it must equal the per-pair
// call, including the states left behind, for any block split. A bank whose section
// memories were set by hand (not only by running) takes the generic path and still
// matches.
TEST (FastPath, IirRoundTripBlockEqualsThePerPairCall)
{
    const auto inL = noise (3000, 11, 1.0f), inR = noise (3000, 12, 0.3f);
    const int blocks[] = { 0, 1, 5, 64, 333, 17, 1024 };
    for (int form = 0; form < 4; ++form)
    {
        const int tamper = form & 1;
        std::unique_ptr<ScopedSse2Only> sse2;
        if (form >= 2)
            sse2 = std::make_unique<ScopedSse2Only>();
        PolyphaseIirBank fast, ref;
        fast.load (iirHalfbandDesign());
        if (tamper != 0)
        {
            fast.upB.xPrev[3][1] = 0.25;
            fast.downA.yPrev[0][0] = -0.5;
        }
        ref = fast;
        std::vector<float> l = inL, r = inR;
        size_t pos = 0;
        for (int b = 0; pos < l.size(); ++b)
        {
            const int n = (int) std::min<size_t> ((size_t) blocks[b % 7], l.size() - pos);
            fast.roundTrip (l.data() + pos, r.data() + pos, n);
            pos += (size_t) n;
        }
        for (size_t i = 0; i < l.size(); ++i)
        {
            float a = inL[i], c = inR[i];
            ref.roundTrip (a, c);
            ASSERT_TRUE (sameBitsAnyNaN (a, l[i]) && sameBitsAnyNaN (c, r[i])) << form << " " << i;
        }
        EXPECT_TRUE (samePolyphaseIirBank (fast, ref)) << form;
    }
}

// Up and down through the two-channel bank equal two single-channel pairs run sample
// by sample, states included, also in place and with hand-set memories.
TEST (FastPath, IirBankUpDownEqualsTheSingleChannelPairs)
{
    const auto inL = noise (2000, 21, 1.0f), inR = noise (2000, 22, 2.0f);
    for (int form = 0; form < 4; ++form)
    {
        const int tamper = form & 1;
        std::unique_ptr<ScopedSse2Only> sse2;
        if (form >= 2)
            sse2 = std::make_unique<ScopedSse2Only>();
        PolyphaseIirBank bank;
        bank.load (iirHalfbandDesign());
        IirHalfbandPair pl, pr;
        pl.load (iirHalfbandDesign());
        pr.load (iirHalfbandDesign());
        if (tamper != 0)
        {
            bank.upA.xPrev[2][0] = pl.upA.xPrev[2][0] = 0.125;
            bank.downB.xPrev[4][1] = pr.downB.xPrev[4][0] = -0.75;
        }
        std::vector<float> upL (256), upR (256);
        for (size_t pos = 0; pos + 100 <= inL.size(); pos += 100)
        {
            const int n = 37 + (int) (pos % 64);
            bank.upsample (inL.data() + pos, inR.data() + pos, n, upL.data(), upR.data());
            for (int i = 0; i < n; ++i)
            {
                float e, o;
                pl.upSample (inL[pos + (size_t) i], e, o);
                ASSERT_TRUE (sameBitsAnyNaN (upL[(size_t) (2 * i)], e) && sameBitsAnyNaN (upL[(size_t) (2 * i + 1)], o));
                pr.upSample (inR[pos + (size_t) i], e, o);
                ASSERT_TRUE (sameBitsAnyNaN (upR[(size_t) (2 * i)], e) && sameBitsAnyNaN (upR[(size_t) (2 * i + 1)], o));
            }
            for (int i = 0; i < 2 * n; ++i)
            {
                upL[(size_t) i] = upL[(size_t) i] * 0.5f + 0.01f * (float) (i % 5);
                upR[(size_t) i] = -upR[(size_t) i];
            }
            std::vector<float> expectL ((size_t) n), expectR ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                expectL[(size_t) i] = pl.downSample (upL[(size_t) (2 * i)], upL[(size_t) (2 * i + 1)]);
                expectR[(size_t) i] = pr.downSample (upR[(size_t) (2 * i)], upR[(size_t) (2 * i + 1)]);
            }
            bank.downsample (upL.data(), upR.data(), n, upL.data(), upR.data());   // in place
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (sameBitsAnyNaN (upL[(size_t) i], expectL[(size_t) i]) && sameBitsAnyNaN (upR[(size_t) i], expectR[(size_t) i]))
                    << form << " " << pos << " " << i;
        }
        EXPECT_TRUE (sameBitsAnyNaN (bank.held[0], pl.held) && sameBitsAnyNaN (bank.held[1], pr.held));
    }
}

// The FIR stages sum each output in tap order whatever the grouping of outputs (AVX,
// SSE2 or one at a time): the two-channel 4x / 8x path equals the sample-by-sample
// stages bit for bit, for block sizes that leave every kind of remainder.
TEST (FastPath, FirStagesEqualTheSampleBySampleStagesInEveryForm)
{
    const auto inL = noise (1500, 31, 1.0f), inR = noise (1500, 32, 0.25f);
    const int blocks[] = { 1, 15, 16, 17, 64, 3, 100 };
    for (int form = 0; form < 2; ++form)
    {
        std::unique_ptr<ScopedSse2Only> sse2;
        if (form == 1)
            sse2 = std::make_unique<ScopedSse2Only>();
        for (int factor : { 4, 8 })
        {
            const int stages = factor == 8 ? 3 : 2;
            HalfbandInterpolator up[2][3];
            HalfbandDecimator down[2][3];
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 3; ++s)
                {
                    up[ch][s].setup (firHalfbandDesigns (s));
                    down[ch][s].setup (firHalfbandDesigns (s));
                }
            StereoFirOversampler fir;
            fir.prepare (100);
            fir.setFactor (factor);
            std::vector<float> osL (800), osR (800), outL (100), outR (100);

            size_t pos = 0;
            for (int b = 0; pos + 100 <= inL.size(); ++b)
            {
                const int n = blocks[b % 7];
                fir.upsample (inL.data() + pos, inR.data() + pos, n, osL.data(), osR.data());
                const std::vector<float>* src[2] = { &inL, &inR };
                float* os[2] = { osL.data(), osR.data() };
                float* out[2] = { outL.data(), outR.data() };
                for (int ch = 0; ch < 2; ++ch)
                {
                    std::vector<float> cur (src[ch]->begin() + (long) pos, src[ch]->begin() + (long) pos + n), next;
                    for (int s = 0; s < stages; ++s)
                    {
                        next.assign (cur.size() * 2, 0.0f);
                        for (size_t i = 0; i < cur.size(); ++i)
                            up[ch][s].process (cur[i], next[2 * i], next[2 * i + 1]);
                        cur.swap (next);
                    }
                    for (int i = 0; i < n * factor; ++i)
                        ASSERT_TRUE (sameBitsAnyNaN (os[ch][i], cur[(size_t) i])) << form << " " << factor << " " << ch << " " << i;
                    for (int i = 0; i < n * factor; ++i)   // something new for the way down
                        cur[(size_t) i] = os[ch][i] = std::tanh (2.0f * cur[(size_t) i]) - 0.001f;
                    for (int s = stages - 1; s >= 0; --s)
                    {
                        next.assign (cur.size() / 2, 0.0f);
                        for (size_t i = 0; i < next.size(); ++i)
                            next[i] = down[ch][s].process (cur[2 * i], cur[2 * i + 1]);
                        cur.swap (next);
                    }
                    std::copy (cur.begin(), cur.end(), out[ch]);
                }
                std::vector<float> gotL ((size_t) n), gotR ((size_t) n);
                fir.downsample (osL.data(), osR.data(), n, gotL.data(), gotR.data());
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBitsAnyNaN (gotL[(size_t) i], outL[(size_t) i]) && sameBitsAnyNaN (gotR[(size_t) i], outR[(size_t) i]))
                        << form << " " << factor << " " << i;
                pos += (size_t) n;
            }
        }
    }
}

// One channel's pair: the block calls keep the chains in locals; they equal the
// per-sample calls, states included, also in place and with hand-set memories.
TEST (FastPath, IirPairBlockCallsEqualThePerSampleCalls)
{
    const auto in = noise (1200, 41, 1.5f);
    for (int tamper = 0; tamper < 2; ++tamper)
    {
        IirHalfbandPair fast, ref;
        fast.load (iirHalfbandDesign());
        if (tamper != 0)
        {
            fast.upB.xPrev[5][0] = 0.3;
            fast.downA.xPrev[1][0] = -0.2;
        }
        ref = fast;
        std::vector<float> buf (200);
        for (size_t pos = 0; pos + 100 <= in.size(); pos += 100)
        {
            const int n = 1 + (int) (pos % 97);
            fast.upsample (in.data() + pos, n, buf.data());
            for (int i = 0; i < n; ++i)
            {
                float e, o;
                ref.upSample (in[pos + (size_t) i], e, o);
                ASSERT_TRUE (sameBitsAnyNaN (buf[(size_t) (2 * i)], e) && sameBitsAnyNaN (buf[(size_t) (2 * i + 1)], o)) << tamper << " " << i;
            }
            for (int i = 0; i < 2 * n; ++i)
                buf[(size_t) i] = buf[(size_t) i] * -0.8f + 0.002f * (float) (i % 3);
            std::vector<float> expect ((size_t) n);
            for (int i = 0; i < n; ++i)
                expect[(size_t) i] = ref.downSample (buf[(size_t) (2 * i)], buf[(size_t) (2 * i + 1)]);
            fast.downsample (buf.data(), n, buf.data());   // in place
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (sameBitsAnyNaN (buf[(size_t) i], expect[(size_t) i])) << tamper << " " << pos << " " << i;
        }
        EXPECT_TRUE (sameAllpassChain (fast.upA, ref.upA) && sameAllpassChain (fast.upB, ref.upB)
                     && sameAllpassChain (fast.downA, ref.downA) && sameAllpassChain (fast.downB, ref.downB)
                     && sameBitsAnyNaN (fast.held, ref.held)) << tamper;
    }
}

// Two and three sections in series on two channels, one sample through all sections at a
// time, against the sections run one after the other over each block: every output and
// every state bit, through program, silence long enough for the states to flush, tiny
// and huge values, a NaN and an infinity. The form with the shorter state chain stays
// within rounding of them.
TEST (FastPath, BiquadCascadeEqualsTheSectionsOneAfterTheOther)
{
    std::mt19937 rng (23);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    const int n = 5000;
    std::vector<float> inL ((size_t) n), inR ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const int part = i / 1000;
        inL[(size_t) i] = part == 0 ? u (rng) : part == 1 ? 0.0f : part == 2 ? u (rng) * 1e-30f : u (rng) * 1e6f;
        inR[(size_t) i] = part == 1 ? 1e-25f : u (rng) * 0.5f;
    }
    inL[3500] = NAN;
    inR[4600] = INFINITY;

    Biquad design[2][3];
    designHighShelf (design[0][0], 80.0, -12.0, 96000.0);
    designPeaking (design[0][1], 1000.0, 1.0, 0.0, 96000.0);
    designPeaking (design[0][2], 3000.0, 2.0, 9.0, 96000.0);
    designLowShelf (design[1][0], 40.0, -18.0, 192000.0);
    designPeaking (design[1][1], 200.0, 0.3, -12.0, 192000.0);
    designHighShelf (design[1][2], 9000.0, 4.0, 192000.0);

    for (int sections = 2; sections <= 3; ++sections)
    {
        Biquad ref[2][3], fast[2][3], shortChain[2][3];
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 3; ++k)
                ref[ch][k] = fast[ch][k] = shortChain[ch][k] = design[ch][k];
        std::vector<float> refL (inL), refR (inR), fastL (inL), fastR (inR), shortL (inL), shortR (inR);
        for (int pos = 0, len = 1; pos < n; pos += len, len = len % 97 + 13)
        {
            const int m = std::min (len, n - pos);
            for (int k = 0; k < sections; ++k)
                processBiquadPair (ref[0][k], ref[1][k], refL.data() + pos, refR.data() + pos, m);
            if (sections == 2)
                processBiquadCascadePair<2> ({ &fast[0][0], &fast[0][1] }, { &fast[1][0], &fast[1][1] },
                                             fastL.data() + pos, fastR.data() + pos, m);
            else
                processBiquadCascadePair<3> ({ &fast[0][0], &fast[0][1], &fast[0][2] },
                                             { &fast[1][0], &fast[1][1], &fast[1][2] },
                                             fastL.data() + pos, fastR.data() + pos, m);
            if (sections == 2)
                processBiquadCascadePair<2, true> ({ &shortChain[0][0], &shortChain[0][1] },
                                                   { &shortChain[1][0], &shortChain[1][1] },
                                                   shortL.data() + pos, shortR.data() + pos, m);
            else
                processBiquadCascadePair<3, true> ({ &shortChain[0][0], &shortChain[0][1], &shortChain[0][2] },
                                                   { &shortChain[1][0], &shortChain[1][1], &shortChain[1][2] },
                                                   shortL.data() + pos, shortR.data() + pos, m);
        }
        // The shorter state chain rounds the double-precision states differently: the
        // outputs stay within a millionth of their size (of 1 below that), NaN where NaN.
        const auto close = [] (float a, float b)
        {
            if (std::isnan (a) || std::isnan (b) || std::isinf (a) || std::isinf (b))
                return sameBitsAnyNaN (a, b);
            return std::abs (a - b) <= 1e-6f * std::max (1.0f, std::abs (a));
        };
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (close (refL[(size_t) i], shortL[(size_t) i]) && close (refR[(size_t) i], shortR[(size_t) i]))
                << sections << " sections, shorter chain, sample " << i << ": " << refL[(size_t) i] << " / "
                << shortL[(size_t) i] << ", " << refR[(size_t) i] << " / " << shortR[(size_t) i];
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (sameBitsAnyNaN (refL[(size_t) i], fastL[(size_t) i]) && sameBitsAnyNaN (refR[(size_t) i], fastR[(size_t) i]))
                << sections << " sections, sample " << i;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < sections; ++k)
                EXPECT_TRUE (std::memcmp (&ref[ch][k].s1, &fast[ch][k].s1, sizeof (double)) == 0
                             && std::memcmp (&ref[ch][k].s2, &fast[ch][k].s2, sizeof (double)) == 0)
                    << sections << " sections, channel " << ch << ", section " << k;
    }
}
