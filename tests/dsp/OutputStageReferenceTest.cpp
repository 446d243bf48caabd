// The block forms of the output stage and the base-rate path against their plain
// per-sample forms: the lookahead delay as block copies must give the same samples and
// leave the same ring behind; the saturator residue over a run must equal it sample by
// sample; the colour meters summed over a stretch (AVX2) must stay with the per-sample
// recurrence, the followers' runs must equal theirs, and the whole engine its reference form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EngineTestRig.h"
#include "SimdSupport.h"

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
    for (bool wideForm : { false, true })
        for (const Setting& st : settings)
            for (int n : { 1, 3, 4, 7, 9, 16, 256, 300 })
            {
                if (wideForm && ! cpuHasAvx2Fma())
                    continue;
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
                    engine::packed::saturatorResidueRun (run, x.data(), got.data(), n, wideForm);
                    for (int i = 0; i < n; ++i)
                        mismatches += sameBitsAnyNaN (expected[(size_t) i], got[(size_t) i]) ? 0 : 1;
                    mismatches += sameBitsAnyNaN (plain.xPrev, run.xPrev) && sameBitsAnyNaN (plain.tPrev, run.tPrev) ? 0 : 1;
                }
                EXPECT_EQ (mismatches, 0) << "drive " << st.drive << " (enabled " << plain.enabled << "), runs of " << n
                                          << (wideForm ? ", eight-wide" : ", four-wide");
            }
}
} // namespace
#endif

#if BRAX_ENGINE_PACKED
namespace
{
// The colour meter's one-pole per sample, as the reference form runs it, against the
// weighted sums over a stretch followed by one decay step.
TEST (ColourMeterSums, FollowThePerSampleMeterOverStretchesOfAnyLength)
{
    if (! cpuHasAvx2Fma())
        GTEST_SKIP() << "no AVX2/FMA on this processor";
    constexpr int kChunk = 256;
    const float coef = onePoleCoef (50.0f, 96000.0);
    std::vector<float> weight (kChunk), decay (kChunk + 1);
    for (int j = 0; j <= kChunk; ++j)
    {
        decay[(size_t) j] = (float) std::pow (1.0 - (double) coef, j);
        if (j < kChunk)
            weight[(size_t) (kChunk - 1 - j)] = (float) ((double) coef * std::pow (1.0 - (double) coef, j));
    }
    const std::vector<float> signal = noise (40000, -12.0, 3u), shaped = noise (40000, -30.0, 4u);
    float plain[3] = { 0.0f, 0.0f, 0.0f }, summed[3] = { 0.0f, 0.0f, 0.0f };
    double worst = 0.0;
    size_t pos = 0;
    for (int len : { 1, 7, 8, 9, 16, 100, 255, 256 })
        for (int rep = 0; rep < 12 && pos + (size_t) len <= signal.size(); ++rep, pos += (size_t) len)
        {
            const float* s = signal.data() + pos;
            std::vector<float> out ((size_t) len);
            for (int i = 0; i < len; ++i)
                out[(size_t) i] = s[i] + shaped[pos + (size_t) i];
            for (int i = 0; i < len; ++i)
            {
                const float e = out[(size_t) i] - s[i];
                const float x[3] = { e * e, s[i] * s[i], e * s[i] };
                for (int m = 0; m < 3; ++m)
                    plain[m] = engine::flushBelow (plain[m] + (x[m] - plain[m]) * coef, 1e-24f);
            }
            float sums[3];
            engine::wide::meterSums (s, out.data(), weight.data() + (kChunk - len), len, sums);
            for (int m = 0; m < 3; ++m)
                summed[m] = engine::flushBelow (decay[(size_t) len] * summed[m] + sums[m], 1e-24f);
            // Each state against its own size; the cross term (near 0 for unrelated
            // signals) against the geometric mean of the two energies.
            const double scale[3] = { plain[0], plain[1], std::sqrt ((double) plain[0] * plain[1]) };
            for (int m = 0; m < 3; ++m)
                worst = std::max (worst, std::abs ((double) summed[m] - plain[m]) / std::max (scale[m], 1e-12));
        }
    EXPECT_LT (worst, 1e-4) << "largest relative difference of the meter states";
    EXPECT_GT (plain[1], 1e-4f) << "the signal meter must have risen";
}

// The gain and colour followers of both channels, run over stretches of every length
// (whole groups of four and the tails), against the per-sample recurrences of the four-wide
// form. Away from the small-value floors the two must agree bit for bit, channel by channel.
TEST (OutputFollowerRuns, EqualThePerSampleRecurrencesOverStretchesOfAnyLength)
{
    if (! cpuHasAvx2Fma())
        GTEST_SKIP() << "no AVX2/FMA on this processor";
    constexpr int kChunk = 256;
    // Pole of a 1 Hz and a 10 Hz DC blocker, a 150 Hz follower and a 20 ms envelope, all at 96 kHz.
    const float rGain = 0.999935f, rColour = 0.99935f, cl = 0.0097f, ce = 0.00052f;
    const float mix = 0.7f;
    const std::vector<float> xs[2] = { noise (4000, -9.0, 21u), noise (4000, -14.0, 22u) };
    const std::vector<float> gains[2] = { noise (4000, -30.0, 23u), noise (4000, -26.0, 24u) };
    const std::vector<float> residues[2] = { noise (4000, -40.0, 25u), noise (4000, -36.0, 26u) };

    // Plain states (per sample), and the run's states.
    float gx[2] = {}, gy[2] = {}, lf[2] = {}, le[2] = {}, cx[2] = {}, cy[2] = {};
    engine::wide::GainFollowers f { { rGain, rGain * 0.999f }, cl, ce, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f } };
    const float rc[2] = { rColour, rColour * 0.999f };
    float cz[2] = { 0.0f, 0.0f };
    float prevE[2] = {}, prevQ[2] = {};
    size_t pos = 0;
    int mismatches = 0;
    for (int len : { 1, 3, 4, 5, 64, 7, 256, 2, 63, 100 })
    {
        alignas (16) float E[2][kChunk + 8] = {}, X[2][kChunk + 8] = {}, Q[2][kChunk + 8] = {};
        alignas (16) float S[2][kChunk + 8] = {}, LE[2][kChunk + 8] = {}, V[2][kChunk + 8] = {};
        for (int k = 0; k < 2; ++k)
        {
            E[k][0] = prevE[k];
            Q[k][0] = prevQ[k];
            for (int j = 0; j < len; ++j)
            {
                X[k][j] = xs[k][pos + (size_t) j];
                E[k][j + 1] = gains[k][pos + (size_t) j];
                Q[k][j + 1] = residues[k][pos + (size_t) j];
            }
            prevE[k] = E[k][len];
            prevQ[k] = Q[k][len];
        }
        const float* const ek[2] = { E[0], E[1] };
        const float* const xk[2] = { X[0], X[1] };
        float* const sk[2] = { S[0], S[1] };
        float* const lek[2] = { LE[0], LE[1] };
        engine::wide::gainFollowersPair (f, ek, xk, sk, lek, 0, len);
        const float* const qk[2] = { Q[0], Q[1] };
        const float* const sc[2] = { S[0], S[1] };
        float* const vk[2] = { V[0], V[1] };
        engine::wide::colourBlockerPair (rc, mix, cz, qk, sc, vk, 0, len);

        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < len; ++j)
            {
                const float r = f.r[k];
                const float e = E[k][j + 1];
                gy[k] = engine::flushBelow (e - gx[k] + r * gy[k], 1e-12f);
                gx[k] = e;
                const float sv = X[k][j] + gy[k];
                lf[k] = engine::flushBelow (lf[k] + (sv - lf[k]) * cl, 1e-15f);
                le[k] = engine::flushBelow (le[k] + (std::abs (lf[k]) - le[k]) * ce, 1e-15f);
                const float q = Q[k][j + 1];
                cy[k] = engine::flushBelow (q - cx[k] + rc[k] * cy[k], 1e-12f);
                cx[k] = q;
                const float v = sv + mix * cy[k];
                if (S[k][j] != sv || LE[k][j] != le[k] || V[k][j + 1] != v)
                    ++mismatches;
            }
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_EQ (f.z[k], gy[k]) << "gain blocker state, channel " << k << ", after " << len;
            EXPECT_EQ (f.level[k], lf[k]) << "level state, channel " << k << ", after " << len;
            EXPECT_EQ (f.env[k], le[k]) << "envelope state, channel " << k << ", after " << len;
            EXPECT_EQ (cz[k], cy[k]) << "colour blocker state, channel " << k << ", after " << len;
        }
        pos += (size_t) len;
    }
    EXPECT_EQ (mismatches, 0) << "samples of the runs that differ from the per-sample forms";
    EXPECT_GT (le[0], 1e-4f) << "the envelope must have risen";
}

// Every form the engine picks for this processor against its reference form over the
// colour modes, factors, channel counts and block sizes: every output sample within 1e-6
// of full scale, every block's gain reduction within 1e-4 dB and the colour meter within
// 1e-4 of its value (or 1e-4 percent).
struct FormCase
{
    const char* name;
    int colour;
    int factor;
    int channels;
    int block;
    bool extras;   // lookahead, soft clip, M/S, shelves and the sidechain filters
};

struct FormRun
{
    std::vector<float> left, right, gr, colour;
};

FormRun runForm (const FormCase& c, bool reference)
{
    EngineParams p = referenceParams (c.factor);
    p.colour = c.colour;
    p.inputDb = 9.0f;
    p.ratioIndex = c.extras ? 7 : 4;
    if (c.extras)
    {
        p.allIn = true;
        p.softKnee = true;
        p.lookaheadMs = 5.0f;
        p.softClip = true;
        p.stereoMode = 2;
        p.wetLowDb = 2.0f;
        p.wetHighDb = -1.5f;
        p.scHpfHz = 80.0f;
        p.scBand = true;
        p.scEqGainDb = 4.0f;
        p.extSidechain = true;
    }
    EngineRig rig (p, 48000.0, c.block);
    rig.engine->setReferenceForm (reference);
    FormRun r;
    r.left = noise (24000, -9.0, 11u);
    r.right = noise (24000, -14.0, 12u);
    const std::vector<float> sc = noise (24000, -6.0, 13u);
    const int n = (int) r.left.size();
    for (int pos = 0; pos < n; pos += c.block)
    {
        const int len = std::min (c.block, n - pos);
        float* ch[2] = { r.left.data() + pos, r.right.data() + pos };
        const float* side[2] = { sc.data() + pos, sc.data() + pos };
        rig.engine->setParams (p);
        r.gr.push_back (rig.engine->process (ch, c.channels, len, false, c.extras ? side : nullptr, c.extras ? 2 : 0));
        r.colour.push_back (rig.engine->colourPercent());
    }
    return r;
}

TEST (OutputStageForms, StayWithTheReferenceFormAcrossSettings)
{
    const FormCase cases[] = {
        { "clean2x", 0, 2, 2, 512, false },  { "clean1x", 0, 1, 2, 64, false },
        { "h2at8x", 1, 8, 2, 32, false },    { "h3mono4x", 2, 4, 1, 441, false },
        { "heavy2x", 2, 2, 2, 512, true },   { "heavy8x32", 2, 8, 2, 32, true },
        { "heavyMono1x", 1, 1, 1, 100, true },
    };
    for (const FormCase& c : cases)
    {
        const FormRun fast = runForm (c, false), ref = runForm (c, true);
        double sample = 0.0, gr = 0.0, colour = 0.0;
        for (size_t i = 0; i < ref.left.size(); ++i)
            sample = std::max ({ sample, (double) std::abs (fast.left[i] - ref.left[i]),
                                 c.channels > 1 ? (double) std::abs (fast.right[i] - ref.right[i]) : 0.0 });
        for (size_t b = 0; b < ref.gr.size(); ++b)
        {
            gr = std::max (gr, (double) std::abs (fast.gr[b] - ref.gr[b]));
            colour = std::max (colour, std::abs ((double) fast.colour[b] - ref.colour[b])
                                           / std::max ((double) std::abs (ref.colour[b]), 1.0));
        }
        EXPECT_LE (sample, 1e-6) << c.name;
        EXPECT_LE (gr, 1e-4) << c.name;
        EXPECT_LE (colour, 1e-4) << c.name;
        EXPECT_GT (*std::max_element (ref.colour.begin(), ref.colour.end()), 0.0f) << c.name << ": the meter must move";
    }
}
} // namespace
#endif
