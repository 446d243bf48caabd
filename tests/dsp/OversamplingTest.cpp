/*
 * Checks the oversampling filters against fixed designs and against each other. Coefficient and
 * latency tests pin the halfband designs; round trips through an Oversampler (up, an optional
 * change to the high-rate buffer, then down, block by block) check impulses, sines and
 * independence from block size, and the stereo, stage-wise and run forms must give the same bits
 * as their per-channel or per-sample counterparts. The last part drives every way through runWay
 * in the reference form and the AVX2/FMA fast form and asks for agreement within rounding and an
 * unchanged latency and frequency response. Each test builds its own filters, so no filter state
 * carries from one test to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DspTestSupport.h"
#include "Oversampling.h"
#include "SimdSupport.h"

namespace
{
// Uniform noise in [-1, 1) from a seeded mt19937, so each seed gives the same full-scale signal on
// every run.
std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

// Up then straight down through one channel's Oversampler, in blocks of `block`.
std::vector<float> roundTrip (int factor, const std::vector<float>& in, int block)
{
    Oversampler os;
    // prepare takes the block size as the largest run passed later; the last run may be shorter.
    os.prepare (block);
    os.setFactor (factor);
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); i += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, in.size() - i);
        os.upsample (in.data() + i, n);
        // downsample reads the high-rate samples upsample just produced, unchanged, so this is a
        // plain round trip.
        os.downsample (out.data() + i, n);
    }
    return out;
}
} // namespace

TEST (Oversampling, IirHalfbandCoefficients)
{
    // Reference values to seven decimals for the twelve coefficients, checked to 1e-7.
    const double expected[12] = { 0.0174998, 0.0677158, 0.1444386, 0.2391647, 0.3430472, 0.4484991,
                                  0.5501022, 0.6448325, 0.7318292, 0.8119810, 0.8875408, 0.9619006 };
    const auto& c = iirHalfbandDesign();
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR (c[(size_t) i], expected[i], 1e-7) << i;
}

TEST (Oversampling, FirHalfbandDesigns)
{
    const int sizes[3] = { 137, 25, 17 };
    for (int s = 0; s < 3; ++s)
    {
        const auto& h = firHalfbandDesigns (s);
        ASSERT_EQ ((int) h.size(), sizes[s]);
        // M is the centre tap: 68 for 137 taps, 12 for 25, 8 for 17.
        const int M = (sizes[s] - 1) / 2;
        EXPECT_EQ (h[(size_t) M], 0.5);
        double oddSum = 0.0;
        for (int j = 0; j < sizes[s]; ++j)
        {
            EXPECT_EQ (h[(size_t) j], h[(size_t) (sizes[s] - 1 - j)]);
            // Taps at an even, non-zero distance from the centre must be exactly zero; the rest
            // sum to 0.5, so with the 0.5 centre tap the DC gain is 1.
            if (((j - M) & 1) == 0 && j != M)
                EXPECT_EQ (h[(size_t) j], 0.0);
            else if (j != M)
                oddSum += h[(size_t) j];
        }
        EXPECT_NEAR (oddSum, 0.5, 1e-15);
    }
}

TEST (Oversampling, Latencies)
{
    struct Case { int factor, latency; };
    // Factors 3, 0 and 16 report zero latency, as factor 1 does.
    const Case cases[] = { { 1, 0 }, { 2, 5 }, { 4, 74 }, { 8, 76 }, { 3, 0 }, { 0, 0 }, { 16, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (oversamplingLatency (c.factor), c.latency) << c.factor;
    EXPECT_EQ (measureIirLatency(), 5);

    // The 2x value is the rounded centroid (about 5.414) of the round-trip impulse response.
    IirHalfbandPair p;
    p.load (iirHalfbandDesign());
    double sIy = 0.0, sY = 0.0;
    for (int i = 0; i < 4096; ++i)
    {
        float e, o;
        // upSample gives two high-rate samples per input and downSample takes such a pair back to
        // one; the impulse is fed at i = 0 and zeros after it.
        p.upSample (i == 0 ? 1.0f : 0.0f, e, o);
        const float y = p.downSample (e, o);
        sIy += i * (double) y;
        sY += y;
    }
    // Sum of i times y over the sum of y is the response's centre of mass in samples.
    EXPECT_NEAR (sIy / sY, 5.414, 0.001);
}

TEST (Oversampling, FirImpulsePeaksAtTheLatencySymmetricAndSumsToOne)
{
    for (int factor : { 4, 8 })
    {
        std::vector<float> in (400, 0.0f);
        in[10] = 1.0f;
        const auto out = roundTrip (factor, in, 64);
        const int latency = oversamplingLatency (factor);
        int peak = 0;
        double sum = 0.0;
        for (int i = 0; i < (int) out.size(); ++i)
        {
            sum += out[(size_t) i];
            if (std::abs (out[(size_t) i]) > std::abs (out[(size_t) peak]))
                peak = i;
        }
        // The peak sits exactly the reported latency after the impulse, the response sums to 1,
        // and the 79 samples on either side of the peak mirror each other, as a linear-phase
        // response must.
        EXPECT_EQ (peak - 10, latency) << factor;
        EXPECT_NEAR (sum, 1.0, 1e-5) << factor;
        for (int k = 1; k < 80; ++k)
            EXPECT_NEAR (out[(size_t) (peak + k)], out[(size_t) (peak - k)], 1e-6f) << factor << " " << k;
    }
}

TEST (Oversampling, SineSurvivesEveryFactorWithinThePassbandRipple)
{
    const int n = 9600;
    std::vector<float> in ((size_t) n);
    // A 1 kHz sine at half scale and a 48 kHz rate, 9600 samples long.
    for (int i = 0; i < n; ++i)
        in[(size_t) i] = 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 1000.0 * i / 48000.0);
    for (int factor : { 1, 2, 4, 8 })
    {
        const auto out = roundTrip (factor, in, 100);
        const int lat = oversamplingLatency (factor);
        double ein = 0.0, eout = 0.0, err = 0.0;
        // Windows start 1600 samples in, and the output index adds the latency so both cover the
        // same stretch; at 8x, input 1600 to 9199 meets output 1676 to 9275, inside the 9600
        // samples.
        for (int i = 2000; i < n; ++i)
        {
            ein += (double) in[(size_t) (i - 400)] * in[(size_t) (i - 400)];
            eout += (double) out[(size_t) (i - 400 + lat)] * out[(size_t) (i - 400 + lat)];
            if (factor != 2)   // linear phase: a pure delay
                err = std::max (err, (double) std::abs (out[(size_t) (i - 400 + lat)] - in[(size_t) (i - 400)]));
        }
        // The energy ratio must be within 0.001 dB of unity; for factor 2 err stays 0, so only
        // this check applies.
        EXPECT_NEAR (10.0 * std::log10 (eout / ein), 0.0, 0.001) << factor;
        EXPECT_LT (err, 1e-4) << factor;
    }
}

TEST (Oversampling, BlockSizeDoesNotChangeTheResult)
{
    const auto in = noise (1000, 7);
    // Single-sample blocks and 173-sample blocks must give identical bits for each factor.
    for (int factor : { 2, 4, 8 })
        EXPECT_EQ (roundTrip (factor, in, 1), roundTrip (factor, in, 173)) << factor;
}

TEST (Oversampling, StereoPathsEqualTheSingleChannelPaths)
{
    const auto inL = noise (2000, 1), inR = noise (2000, 2);
    // Block sizes cycle through this list, mixing single samples with full 128-sample blocks.
    const int blocks[] = { 1, 37, 128, 5, 128, 64 };

    for (int factor : { 2, 4, 8 })
    {
        Oversampler l, r;
        l.prepare (128);
        r.prepare (128);
        l.setFactor (factor);
        r.setFactor (factor);
        StereoFirOversampler fir;
        fir.prepare (128);
        fir.setFactor (factor);
        PolyphaseIirBank bank;
        bank.load (iirHalfbandDesign());

        // Sized for the largest factor: 8 times the 128-sample maximum block.
        std::vector<float> upL ((size_t) (8 * 128)), upR ((size_t) (8 * 128));
        std::vector<float> outL (128), outR (128);
        size_t pos = 0;
        // The loop stops once fewer than 128 samples remain, so no block exceeds the prepared
        // size, whichever entry comes next.
        for (int bi = 0; pos + 128 <= inL.size(); ++bi)
        {
            const int n = blocks[bi % 6];
            const float* a = l.upsample (inL.data() + pos, n);
            const float* b = r.upsample (inR.data() + pos, n);
            // Factor 2 goes through the polyphase IIR bank, 4 and 8 through the stereo FIR
            // oversampler.
            if (factor == 2)
                bank.upsample (inL.data() + pos, inR.data() + pos, n, upL.data(), upR.data());
            else
                fir.upsample (inL.data() + pos, inR.data() + pos, n, upL.data(), upR.data());
            for (int i = 0; i < n * factor; ++i)
            {
                ASSERT_EQ (upL[(size_t) i], a[i]);
                ASSERT_EQ (upR[(size_t) i], b[i]);
            }
            // Modify the oversampled signal so the down path sees something new.
            for (int i = 0; i < n * factor; ++i)
            {
                // bufferA holds what upsample returned; scaling it there changes what the
                // per-channel downsample reads, matching the scaling of the stereo buffers.
                l.bufferA()[i] *= 0.75f;
                r.bufferA()[i] *= 0.75f;
                upL[(size_t) i] *= 0.75f;
                upR[(size_t) i] *= 0.75f;
            }
            std::vector<float> dl ((size_t) n), dr ((size_t) n);
            l.downsample (dl.data(), n);
            r.downsample (dr.data(), n);
            // The output overwrites the first n samples of the high-rate buffers, which are then
            // compared.
            if (factor == 2)   // in place
                bank.downsample (upL.data(), upR.data(), n, upL.data(), upR.data());
            else
                fir.downsample (upL.data(), upR.data(), n, upL.data(), upR.data());
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (upL[(size_t) i], dl[(size_t) i]);
                ASSERT_EQ (upR[(size_t) i], dr[(size_t) i]);
            }
            pos += (size_t) n;
        }
    }
}

TEST (Oversampling, BlockStagesEqualTheSampleBySampleStages)
{
    const auto in = noise (700, 4);
    for (int factor : { 4, 8 })
    {
        // Each stage doubles the rate: two stages for 4x, three for 8x, and stage s uses design s.
        const int stages = factor == 8 ? 3 : 2;
        HalfbandInterpolator up[3];
        HalfbandDecimator down[3];
        for (int s = 0; s < 3; ++s)
        {
            up[s].setup (firHalfbandDesigns (s));
            down[s].setup (firHalfbandDesigns (s));
        }
        Oversampler os;
        os.prepare (64);
        os.setFactor (factor);

        size_t pos = 0;
        // The runs add up to 317 of the 700 input samples, full 64-sample blocks mixed with odd
        // lengths.
        for (int n : { 64, 1, 17, 64, 3, 64, 64, 40 })
        {
            std::vector<float> cur (in.begin() + (long) pos, in.begin() + (long) pos + n), next;
            for (int s = 0; s < stages; ++s)
            {
                next.assign (cur.size() * 2, 0.0f);
                for (size_t i = 0; i < cur.size(); ++i)
                    up[s].process (cur[i], next[2 * i], next[2 * i + 1]);
                cur.swap (next);
            }
            const float* a = os.upsample (in.data() + pos, n);
            for (int i = 0; i < n * factor; ++i)
                ASSERT_EQ (a[i], cur[(size_t) i]) << factor << " " << i;

            // The bend is written to both the stage-by-stage copy and the oversampler's buffer, so
            // both down paths start from the same samples.
            for (int i = 0; i < n * factor; ++i)   // something new for the way down
                cur[(size_t) i] = os.bufferA()[i] = std::tanh (3.0f * cur[(size_t) i]);
            // Decimators run from the last stage back to the first, mirroring the way up.
            for (int s = stages - 1; s >= 0; --s)
            {
                next.assign (cur.size() / 2, 0.0f);
                for (size_t i = 0; i < next.size(); ++i)
                    next[i] = down[s].process (cur[2 * i], cur[2 * i + 1]);
                cur.swap (next);
            }
            std::vector<float> out ((size_t) n);
            os.downsample (out.data(), n);
            EXPECT_EQ (out, cur) << factor;
            pos += (size_t) n;
        }
    }
}

TEST (Oversampling, DryAlignerMatchesTheWetPathDelay)
{
    const auto in = noise (600, 3);
    for (int factor : { 1, 2, 4, 8 })
    {
        DryAligner dry;
        dry.prepare();
        dry.setFactor (factor);
        std::vector<float> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = dry.process (in[i]);

        // At 2x the dry delay is the IIR round trip itself, not a plain sample delay.
        if (factor == 2)
        {
            // Identical to an untouched trip through the wet path's IIR pair.
            EXPECT_EQ (out, roundTrip (2, in, 50));

            PolyphaseIirBank bank;
            bank.load (iirHalfbandDesign());
            for (size_t i = 0; i < in.size(); ++i)
            {
                // The right channel carries the negated input, so it must come back as the exact
                // negation of the left.
                float l = in[i], r = -in[i];
                bank.roundTrip (l, r);
                ASSERT_EQ (l, out[i]);
                ASSERT_EQ (r, -out[i]);
            }
        }
        else
        {
            const int d = oversamplingLatency (factor);
            // For factors 1, 4 and 8 the aligner is a pure delay by the reported latency, zero at
            // factor 1, with zeros out until it fills.
            EXPECT_EQ (dry.delay, factor == 1 ? 0 : d);
            for (size_t i = 0; i < in.size(); ++i)
                ASSERT_EQ (out[i], (int) i >= d ? in[i - (size_t) d] : 0.0f);
        }
    }
}

// The aligner's run form against one sample at a time: the same outputs, and a ring left
// as the per-sample calls leave it, over runs that fit one piece of the ring copies, end
// right at a piece's edge or span several pieces, and over runs that follow each other.
TEST (Oversampling, DryAlignerRunsEqualSampleBySample)
{
    const auto in = noise (3000, 4);
    const std::vector<int> runLengths[] = {
        { 1, 7, 64 }, { 179, 180, 181 }, { 255, 256, 257 }, { 512, 1000 }, { 3, 250, 1, 333 },
    };
    for (int factor : { 1, 2, 4, 8 })
        for (const auto& lengths : runLengths)
        {
            DryAligner bySample, byRun;
            bySample.prepare();
            byRun.prepare();
            bySample.setFactor (factor);
            byRun.setFactor (factor);
            std::vector<float> expected (in.size()), got (in);
            for (size_t i = 0; i < in.size(); ++i)
                expected[i] = bySample.process (in[i]);
            // Run lengths cycle through the set, the last run cut to what is left of the input.
            for (size_t pos = 0, r = 0; pos < in.size(); ++r)
            {
                const int n = (int) std::min<size_t> ((size_t) lengths[r % lengths.size()], in.size() - pos);
                byRun.processRun (got.data() + pos, n);
                pos += (size_t) n;
            }
            ASSERT_EQ (got, expected) << "factor " << factor << ", first run " << lengths[0];
            // Beyond equal outputs, the write position and ring must match, so a later call of
            // either form continues alike.
            EXPECT_EQ (byRun.writeIndex, bySample.writeIndex);
            EXPECT_TRUE (byRun.ring == bySample.ring);
        }
}

TEST (Oversampling, FactorChangesClearAndUnknownFactorsPassThrough)
{
    Oversampler os;
    os.prepare (16);
    os.setFactor (3);
    // An unknown factor falls back to 1, and the input passes through unchanged.
    EXPECT_EQ (os.getFactor(), 1);
    const float x[4] = { 1, 2, 3, 4 };
    const float* up = os.upsample (x, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (up[i], x[i]);

    StereoFirOversampler fir;
    fir.prepare (16);
    fir.setFactor (2);
    // The stereo FIR form takes 2 as 4, with two stages; 8 uses three.
    EXPECT_EQ (fir.getFactor(), 4);
    EXPECT_EQ (fir.getStages(), 2);
    fir.setFactor (8);
    EXPECT_EQ (fir.getStages(), 3);

    // After clear() a fresh impulse gives the same response as a fresh object.
    const auto in = noise (64, 9);
    os.setFactor (8);
    std::vector<float> first (64), second (64);
    os.upsample (in.data(), 16);
    os.downsample (first.data(), 16);
    os.clear();
    os.upsample (in.data(), 16);
    os.downsample (second.data(), 16);
    // first was taken right after the change to factor 8, so equality also shows that the change
    // left the filters as clear() does.
    EXPECT_EQ (first, second);
}

//==============================================================================
// The fast form (AVX2/FMA) against the reference form of each oversampling object.
namespace
{
// Each way names one object and path under test; the same list drives both fast-form tests.
enum class Way { iirBank, iirRoundTrip, firStereo4, firStereo8, perChannel2, perChannel4, perChannel8, sidechainPair2 };

struct WayCase
{
    Way way;
    const char* name;
};

const WayCase kWays[] = { { Way::iirBank, "2x bank up/down" },         { Way::iirRoundTrip, "2x dry round trip" },
                          { Way::firStereo4, "4x stereo FIR" },         { Way::firStereo8, "8x stereo FIR" },
                          { Way::perChannel2, "2x per channel" },       { Way::perChannel4, "4x per channel" },
                          { Way::perChannel8, "8x per channel" },
                          { Way::sidechainPair2, "2x sidechain pair" } };

struct Stereo
{
    std::vector<float> l, r;
};

// Runs one way over the input in blocks taken in turn from `blocks`. With `shape` the
// oversampled signal is bent (as the engine's core does) before it goes down. With
// `alternate` the form flips after every block, starting from `reference`.
Stereo runWay (Way way, bool reference, const Stereo& in, const std::vector<int>& blocks, bool shape,
               bool alternate = false)
{
    // The largest block size prepares the objects and sizes the high-rate buffers; the floor of 1
    // covers a list of zeros.
    const int maxBlock = std::max (1, *std::max_element (blocks.begin(), blocks.end()));
    const size_t total = in.l.size();
    Stereo out { std::vector<float> (total), std::vector<float> (total) };
    std::vector<float> upL ((size_t) (8 * maxBlock)), upR ((size_t) (8 * maxBlock));

    PolyphaseIirBank bank;
    bank.load (iirHalfbandDesign());
    StereoFirOversampler fir;
    fir.prepare (maxBlock);
    fir.setFactor (way == Way::firStereo8 ? 8 : 4);
    // All objects are built on every call, though only those of the chosen way are used.
    Oversampler os[2];
    for (auto& o : os)
    {
        o.prepare (maxBlock);
        // perChannel8 and perChannel4 get 8 and 4; every other way, the 2x sidechain pair
        // included, gets 2.
        o.setFactor (way == Way::perChannel8 ? 8 : (way == Way::perChannel4 ? 4 : 2));
    }
    // Switches every object at once, so whichever the way uses follows the requested form.
    const auto setForm = [&] (bool ref) {
        bank.setReferenceForm (ref);
        fir.setReferenceForm (ref);
        os[0].setReferenceForm (ref);
        os[1].setReferenceForm (ref);
    };
    // tanh(1.5x) - 0.01 is nonlinear and offset, so the down path sees a signal the up path did
    // not produce.
    const auto bend = [shape] (float* x, int count) {
        if (shape)
            for (int i = 0; i < count; ++i)
                x[i] = std::tanh (1.5f * x[i]) - 0.01f;
    };

    bool form = reference;
    size_t pos = 0;
    for (size_t b = 0; pos < total; ++b)
    {
        // The form is set before each block and flipped after it, so with alternate and a
        // reference start the blocks run reference, fast, reference and so on.
        setForm (form);
        if (alternate)
            form = ! form;
        // A zero entry makes an empty block: pos stays put, the next entry follows, and every
        // object is still called with no samples.
        const int n = (int) std::min<size_t> ((size_t) blocks[b % blocks.size()], total - pos);
        const float* inL = in.l.data() + pos;
        const float* inR = in.r.data() + pos;
        float* outL = out.l.data() + pos;
        float* outR = out.r.data() + pos;
        switch (way)
        {
            case Way::iirBank:
            case Way::firStereo4:
            case Way::firStereo8:
            {
                // Samples per channel at the high rate are f times n, the count bend needs.
                const int f = way == Way::iirBank ? 2 : fir.getFactor();
                if (way == Way::iirBank)
                    bank.upsample (inL, inR, n, upL.data(), upR.data());
                else
                    fir.upsample (inL, inR, n, upL.data(), upR.data());
                bend (upL.data(), f * n);
                bend (upR.data(), f * n);
                if (way == Way::iirBank)
                    bank.downsample (upL.data(), upR.data(), n, outL, outR);
                else
                    fir.downsample (upL.data(), upR.data(), n, outL, outR);
                break;
            }
            case Way::iirRoundTrip:
                std::copy (inL, inL + n, outL);
                std::copy (inR, inR + n, outR);
                // The round trip runs in place on a copy of the input.
                bank.roundTrip (outL, outR, n);
                break;
            case Way::perChannel2:
            case Way::perChannel4:
            case Way::perChannel8:
            case Way::sidechainPair2:
            {
                float* up[2] = { nullptr, nullptr };
                if (way == Way::sidechainPair2)
                {
                    // upsamplePair fills both channels' high-rate buffers in one call and must
                    // report true; the buffers are then read through bufferA.
                    EXPECT_TRUE (Oversampler::upsamplePair (os[0], os[1], inL, inR, n));
                    up[0] = os[0].bufferA();
                    up[1] = os[1].bufferA();
                }
                else
                {
                    up[0] = os[0].upsample (inL, n);
                    up[1] = os[1].upsample (inR, n);
                }
                bend (up[0], os[0].getFactor() * n);
                bend (up[1], os[1].getFactor() * n);
                os[0].downsample (outL, n);
                os[1].downsample (outR, n);
                break;
            }
        }
        pos += (size_t) n;
    }
    return out;
}

float largestDifference (const Stereo& a, const Stereo& b)
{
    float d = 0.0f;
    // Largest absolute difference over both channels; both inputs must have the same length.
    for (size_t i = 0; i < a.l.size(); ++i)
        d = std::max ({ d, std::abs (a.l[i] - b.l[i]), std::abs (a.r[i] - b.r[i]) });
    return d;
}

bool sameBitsEverywhere (const Stereo& a, const Stereo& b)
{
    // memcmp compares bits, so it tells -0 from +0 and one NaN from another, which == would not.
    return std::memcmp (a.l.data(), b.l.data(), a.l.size() * sizeof (float)) == 0
        && std::memcmp (a.r.data(), b.r.data(), a.r.size() * sizeof (float)) == 0;
}

// The engine's rule for its fast forms: within 1e-6 of full scale.
constexpr float kFastFormTolerance = 1e-6f;
} // namespace

// Full-scale noise, bent at the high rate, through every way: the fast form stays within
// rounding of the reference form, also when the form changes between blocks (both forms
// keep the same filter state). Block splits that start and end the fast form's skewed
// pipeline at every point give the fast form's own result bit for bit.
TEST (Oversampling, FastFormStaysWithinRoundingOfTheReferenceForm)
{
    if (! cpuHasAvx2Fma())
        GTEST_SKIP() << "no AVX2/FMA on this processor: only the reference form runs";
    const Stereo in { noise (4000, 51), noise (4000, 52) };
    // Splits of 1, 5 to 7 and 11 to 13 move where blocks start and end against the fast form's
    // pipeline; the 0 adds an empty block.
    const std::vector<int> splits = { 1, 5, 6, 7, 11, 12, 13, 0, 64, 3, 200 };
    for (const auto& c : kWays)
    {
        // Both forms run over the same 256-sample blocks with the bend applied.
        const Stereo reference = runWay (c.way, true, in, { 256 }, true);
        const Stereo fast = runWay (c.way, false, in, { 256 }, true);
        const float diff = largestDifference (fast, reference);
        EXPECT_LE (diff, kFastFormTolerance) << c.name;
        char text[32];
        std::snprintf (text, sizeof text, "%.3g", (double) diff);
        // RecordProperty puts the measured difference into the test report as a named property.
        RecordProperty (std::string ("maxDiff ") + c.name, text);
        EXPECT_LE (largestDifference (runWay (c.way, false, in, splits, true, true), reference), kFastFormTolerance)
            << c.name << " (form flipping between blocks)";
        // The fast form over the irregular splits must match its own 256-block run bit for bit.
        EXPECT_TRUE (sameBitsEverywhere (runWay (c.way, false, in, splits, true), fast)) << c.name;
    }
}

// The fast form keeps each way's impulse response: the same latency (peak and centroid)
// and the same frequency response, in the passband and in the stopband.
TEST (Oversampling, FastFormKeepsLatencyAndFrequencyResponse)
{
    if (! cpuHasAvx2Fma())
        GTEST_SKIP() << "no AVX2/FMA on this processor: only the reference form runs";
    constexpr int length = 512, at = 20;
    Stereo impulse { std::vector<float> (length, 0.0f), std::vector<float> (length, 0.0f) };
    impulse.l[at] = 1.0f;
    // Left and right get different amplitudes, though only the left response is examined below.
    impulse.r[at] = -0.5f;
    for (const auto& c : kWays)
    {
        const Stereo reference = runWay (c.way, true, impulse, { 100 }, false);
        const Stereo fast = runWay (c.way, false, impulse, { 100 }, false);
        const auto centroid = [] (const std::vector<float>& h) {
            double sIy = 0.0, sY = 0.0;
            for (size_t i = 0; i < h.size(); ++i)
            {
                sIy += (double) i * h[i];
                sY += h[i];
            }
            // Taken relative to the impulse position at, so the result is the delay in samples.
            return sIy / sY - at;
        };
        const auto peak = [] (const std::vector<float>& h) {
            return std::max_element (h.begin(), h.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - h.begin();
        };
        EXPECT_EQ (peak (fast.l), peak (reference.l)) << c.name;
        EXPECT_NEAR (centroid (fast.l), centroid (reference.l), 1e-5) << c.name;
        // The FIR ways must peak exactly at the reported latency; the IIR ways are not a pure
        // delay, so their delay is judged by the 5.414-sample centroid.
        const bool fir = c.way != Way::iirBank && c.way != Way::iirRoundTrip && c.way != Way::sidechainPair2
                      && c.way != Way::perChannel2;
        if (fir)
            EXPECT_EQ (peak (fast.l) - at, oversamplingLatency (c.way == Way::firStereo8 || c.way == Way::perChannel8 ? 8 : 4))
                << c.name;
        else
            EXPECT_NEAR (centroid (fast.l), 5.414, 0.001) << c.name;

        // Frequency response from the impulse response, 0 .. 24 kHz in 250 Hz steps.
        for (double hz = 0.0; hz <= 24000.0; hz += 250.0)
        {
            std::complex<double> hf, hr;
            for (int i = 0; i < length; ++i)
            {
                // e^(-j 2π hz i / 48000): one term of the discrete-time Fourier transform at hz.
                const std::complex<double> w = std::polar (1.0, -2.0 * 3.141592653589793 * hz * i / 48000.0);
                hf += (double) fast.l[(size_t) i] * w;
                hr += (double) reference.l[(size_t) i] * w;
            }
            // The complex difference bounds both the gain and the phase deviation at each of the
            // 97 frequencies.
            EXPECT_LT (std::abs (hf - hr), 1e-6) << c.name << " at " << hz << " Hz";
        }
    }
}
