#include "CompressorEngine.h"

#include "EnginePacked.h"
#include "EngineSupport.h"
#include "SimdSupport.h"

// The oversampled core's output stage in SSE passes (see coreSampleOut in EngineCore.cpp
// for the per-sample form it must equal).

#if BRAX_ENGINE_PACKED
using namespace engine;
using namespace packed;

//==============================================================================
// The output stage of all channels over one stretch: coreSampleOut split into passes.
// The passes without a state run four samples at a time per channel; the recurrences (DC
// blockers, level follower, meters) run sample by sample with the channels interleaved;
// the H3 filters and the anti-aliased saturator, which carry states of their own, run
// sample by sample per channel. Each value is worked out by the same operations in the
// same order as in coreSampleOut, so the results are bit-identical to it.
//
// The passes share the rows of the stretch and the recurrences' states, held here; the
// channel states are read when the stretch starts and written back when it ends.
template <int C>
struct CompressorEngine::OutputPasses
{
    CompressorEngine& e;
    const CoreArgs& a;
    const int at, len, nv;
    float (*const X)[kCoreChunk];
    float* const M;
    const float (*const Dd)[kCoreChunk];
    const float grDrive, relBoost, headroomGain, driveScale;
    const bool listen;

    // E and Q hold their previous value (the DC blockers' input history) at index 0.
    alignas (16) float E[C][kCoreChunk + 4], S[C][kCoreChunk], LE[C][kCoreChunk], Q[C][kCoreChunk + 4];
    alignas (16) float OUT[C][kCoreChunk];
    alignas (16) float V[C][kCoreChunk + 4], SX[C][kCoreChunk], T[C][kCoreChunk];
    alignas (16) float Dv[C][kCoreChunk];
    // Gp[k][j] is the gain reduction before sample j: the detector's row, read in place.
    float* Gp[C];
    bool h3On, serialColour;

    // The states of the recurrences, carried from pass to pass (the channels of a
    // recurrence run interleaved).
    float gx[C], gy[C], lf[C], le[C], cx[C], cy[C], md[C], ms[C], mc[C];
    float gainR[C], colourR[C];

    // The passes without a state run eight samples at a time where AVX2 is at hand (the
    // same operations, so the same bits); the four-wide loops take the rest. The reference
    // form keeps the four-wide loops alone.
    bool wideForms;

    // The largest gain reduction: taken where the gain pass reads the gain reductions in the
    // fast form, else in the write-back (the rows are padded with zeros, which leave it as
    // it is).
    __m128 grMax;
    float grMaxWide;

    // The gain followers' coefficients, and both channels' rows side by side for the
    // followers where AVX2 is at hand (a single channel takes both lanes, so mono and stereo
    // round alike).
    float cl, ce;
    const float* ek[2];
    const float* xk[2];
    float* sk[2];
    float* lek[2];

    // The colour stage's drive and saturator constants per channel.
    __m128 Kv[C], satA[C], satB[C], satNorm[C], satT0[C], gv[C];
    wide::ColourDrive colourDrive[C];
    // The colour blocker and mix, its rows side by side as the followers'.
    float mix;
    const float* qk[2];
    float* vk[2];
    float rk[2];

    // The colour meters only show a level: where AVX2 is at hand they are one weighted sum
    // per stretch instead of a recurrence per sample.
    bool wideMeters;
    // Without soft clip and listen the output guard's samples are the output: in the fast
    // form the guard writes whole eights inside the stretch straight into the channel (the
    // meters read them there), the rest goes through OUT and the write-back.
    bool direct;

    OutputPasses (CompressorEngine& engine, const CoreArgs& args, const CoreFrame& frame, int start, int count,
                  float (*x)[kCoreChunk], float* const* GRs, float* m, const float (*dd)[kCoreChunk]) noexcept
        : e (engine), a (args), at (start), len (count), nv ((count + 3) & ~3), X (x), M (m), Dd (dd),
          grDrive (frame.grDrive), relBoost (frame.relBoost), headroomGain (frame.headroomGain),
          driveScale (frame.driveScale), listen (engine.listenActive)
    {
        float* const driveNow[2] = { &e.sm.driveL, &e.sm.driveR };
        for (int k = 0; k < C; ++k)
            Gp[k] = GRs[k] - 1;
        h3On = e.sm.h3Now > 0.0f;
        serialColour = h3On;
        for (int k = 0; k < C; ++k)
            serialColour = serialColour || e.chains[k].state.saturator.enabled;
        for (int k = 0; k < C; ++k)
        {
            Gp[k][0] = e.chains[k].lastGr;
            V[k][0] = e.chains[k].state.outGuardPrev;
            for (int j = len; j < nv; ++j)
            {
                X[k][j] = 0.0f;
                Gp[k][j + 1] = 0.0f;
            }
        }
        for (int j = len; j < nv; ++j)
            M[j] = 0.0f;
        for (int k = 0; k < C; ++k)
            for (int j = len; j < nv; ++j)
                S[k][j] = LE[k][j] = V[k][j + 1] = Q[k][j + 1] = 0.0f;
        for (int k = 0; k < C; ++k)
        {
            E[k][0] = e.chains[k].state.dcGainX;
            Q[k][0] = e.chains[k].state.dcColourX;
        }
        for (int k = 0; k < C; ++k)
        {
            const ChannelChain& ck = e.chains[k];
            gx[k] = ck.state.dcGainX; gy[k] = ck.state.dcGainY; lf[k] = ck.state.lfLevel; le[k] = ck.state.lfEnvelope;
            cx[k] = ck.state.dcColourX; cy[k] = ck.state.dcColourY;
            md[k] = ck.state.meterDist; ms[k] = ck.state.meterSignal; mc[k] = ck.state.meterCross;
            gainR[k] = ck.state.dcGainR; colourR[k] = ck.state.dcColourR;
        }
        wideForms = ! e.referenceForm && cpuHasAvx2Fma();
        grMax = _mm_set1_ps (e.gainReductionMax);
        grMaxWide = e.gainReductionMax;
        cl = e.coefLf150;
        ce = e.coefEnv20;
        ek[0] = E[0]; ek[1] = E[C - 1];
        xk[0] = X[0]; xk[1] = X[C - 1];
        sk[0] = S[0]; sk[1] = S[C - 1];
        lek[0] = LE[0]; lek[1] = LE[C - 1];
        for (int k = 0; k < C; ++k)
        {
            const AdaaSaturator& sat = e.chains[k].state.saturator;
            const float K = headroomGain * driveScale * *driveNow[k] * kColourDriveScale;
            colourDrive[k] = { K, grDrive, relBoost, kLowFrequencyShare, sat.a, sat.b, sat.norm, sat.t0 };
            Kv[k] = _mm_set1_ps (K);
            satA[k] = _mm_set1_ps (sat.a);
            satB[k] = _mm_set1_ps (sat.b);
            satNorm[k] = _mm_set1_ps (sat.norm);
            satT0[k] = _mm_set1_ps (sat.t0);
            gv[k] = _mm_set1_ps (a.g[k]);
        }
        mix = e.sm.colourMixNow;
        qk[0] = Q[0]; qk[1] = Q[C - 1];
        vk[0] = V[0]; vk[1] = V[C - 1];
        rk[0] = colourR[0]; rk[1] = colourR[C - 1];
        wideMeters = wideForms;
        direct = wideForms && ! listen && ! a.softClipOn;
    }

    // Gain (no state), the first part of the gain pass.
    BRAX_INLINE void gainChange (int lo, int hi) noexcept
    {
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f);
        const __m128 three = _mm_set1_ps (3.0f), toLog2 = _mm_set1_ps (-kDbToLog2);
        for (int k = 0; k < C; ++k)
            for (int j = wideForms ? wide::gainChangeRun (X[k], &Gp[k][1], M, &E[k][1], lo, hi, grMaxWide) : lo; j < hi; j += 4)
            {
                const __m128 xs = _mm_load_ps (&X[k][j]);
                const __m128 GR = _mm_loadu_ps (&Gp[k][j + 1]);
                if (wideForms)
                    grMax = _mm_max_ps (GR, grMax);
                const __m128 m = _mm_load_ps (M + j);
                const __m128 nn = minOf (_mm_div_ps (GR, three), one);
                const __m128 net = _mm_and_ps (_mm_cmpgt_ps (GR, zero),
                                               _mm_sub_ps (GR, _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (two, nn), nn), m)));
                const __m128 y = select (_mm_cmpneq_ps (net, zero), _mm_mul_ps (xs, fastExp2 (_mm_mul_ps (toLog2, net))), xs);
                _mm_storeu_ps (&E[k][j + 1], _mm_sub_ps (y, xs));
            }
    }

    // The gain followers' states as the paired run takes them.
    BRAX_INLINE wide::GainFollowers followers() const noexcept
    {
        return { { gainR[0], gainR[C - 1] }, cl, ce, { gy[0], gy[C - 1] }, { lf[0], lf[C - 1] }, { le[0], le[C - 1] } };
    }

    BRAX_INLINE void takeFollowers (const wide::GainFollowers& f, int end) noexcept
    {
        for (int k = 0; k < C; ++k)
        {
            gy[k] = f.z[k]; lf[k] = f.level[k]; le[k] = f.env[k];
            gx[k] = E[k][end];
        }
    }

    // Gain, then the gain DC blocker and the low-frequency level follower.
    BRAX_INLINE void gainPass (int lo, int hi) noexcept
    {
        const __m128 zero = _mm_setzero_ps();
        gainChange (lo, hi);
        if (wideForms)
        {
            wide::GainFollowers f { { gainR[0], gainR[C - 1] }, cl, ce, { gy[0], gy[C - 1] }, { lf[0], lf[C - 1] },
                                    { le[0], le[C - 1] } };
            const int end = std::min (hi, len);
            wide::gainFollowersPair (f, ek, xk, sk, lek, lo, end);
            takeFollowers (f, end);
            return;
        }
        if constexpr (C == 2)
        {
            // Both channels side by side; the input step e - e' of a sample is worked out
            // four samples at a time and turned into one row per sample with the main
            // samples: { e - e' L, R, x L, R }.
            const __m128 r = _mm_setr_ps (gainR[0], gainR[1], 0.0f, 0.0f);
            const __m128 clv = _mm_set1_ps (cl), cev = _mm_set1_ps (ce);
            const __m128 floor12 = _mm_set1_ps (1e-12f), floor15 = _mm_set1_ps (1e-15f);
            __m128 z = _mm_setr_ps (gy[0], gy[1], 0.0f, 0.0f);
            __m128 level = _mm_setr_ps (lf[0], lf[1], 0.0f, 0.0f);
            __m128 env = _mm_setr_ps (le[0], le[1], 0.0f, 0.0f);
            for (int j = lo; j < hi && j < len; j += 4)
            {
                __m128 t0 = _mm_sub_ps (_mm_loadu_ps (&E[0][j + 1]), _mm_loadu_ps (&E[0][j]));
                __m128 t1 = _mm_sub_ps (_mm_loadu_ps (&E[1][j + 1]), _mm_loadu_ps (&E[1][j]));
                __m128 t2 = _mm_load_ps (&X[0][j]), t3 = _mm_load_ps (&X[1][j]);
                _MM_TRANSPOSE4_PS (t0, t1, t2, t3);
                const __m128 rows[4] = { t0, t1, t2, t3 };
                __m128 sRow[4] = { zero, zero, zero, zero }, eRow[4] = { zero, zero, zero, zero };
                const auto row = [&] (int i) noexcept BRAX_INLINE
                {
                    z = flushBelow (_mm_add_ps (rows[i], _mm_mul_ps (r, z)), floor12);
                    const __m128 sv = _mm_add_ps (_mm_movehl_ps (rows[i], rows[i]), z);
                    level = flushBelow (_mm_add_ps (level, _mm_mul_ps (_mm_sub_ps (sv, level), clv)), floor15);
                    env = flushBelow (_mm_add_ps (env, _mm_mul_ps (_mm_sub_ps (abs (level), env), cev)), floor15);
                    sRow[i] = sv;
                    eRow[i] = env;
                };
                if (j + 4 <= len)
                {
                    // A whole group: unrolled, so the rows stay in registers.
                    row (0); row (1); row (2); row (3);
                }
                else
                    for (int i = 0; j + i < len; ++i)
                        row (i);
                _MM_TRANSPOSE4_PS (sRow[0], sRow[1], sRow[2], sRow[3]);
                _MM_TRANSPOSE4_PS (eRow[0], eRow[1], eRow[2], eRow[3]);
                _mm_store_ps (&S[0][j], sRow[0]);
                _mm_store_ps (&S[1][j], sRow[1]);
                _mm_store_ps (&LE[0][j], eRow[0]);
                _mm_store_ps (&LE[1][j], eRow[1]);
            }
            wide::GainFollowers f {};
            f.store (z, level, env);
            takeFollowers (f, std::min (hi, len));
            return;
        }

        // Local copies, so the states stay in registers next to the array stores.
        float x1[C], y1[C], l1[C], v1[C], r1[C];
        for (int k = 0; k < C; ++k)
        {
            x1[k] = gx[k]; y1[k] = gy[k]; l1[k] = lf[k]; v1[k] = le[k]; r1[k] = gainR[k];
        }
        for (int j = lo, end = std::min (hi, len); j < end; ++j)
            for (int k = 0; k < C; ++k)
            {
                const float ej = E[k][j + 1];
                const float z = flushBelow (ej - x1[k] + r1[k] * y1[k], 1e-12f);
                x1[k] = ej;
                y1[k] = z;
                const float sj = X[k][j] + z;
                S[k][j] = sj;
                l1[k] = flushBelow (l1[k] + (sj - l1[k]) * cl, 1e-15f);
                v1[k] = flushBelow (v1[k] + (std::abs (l1[k]) - v1[k]) * ce, 1e-15f);
                LE[k][j] = v1[k];
            }
        for (int k = 0; k < C; ++k)
        {
            gx[k] = x1[k]; gy[k] = y1[k]; lf[k] = l1[k]; le[k] = v1[k];
        }
    }

    // The H3 emphasis of the colour stage (no state), on the mixed samples.
    BRAX_INLINE void emphasis (int lo, int hi) noexcept
    {
        const __m128 one = _mm_set1_ps (1.0f), three = _mm_set1_ps (3.0f);
        const __m128 h3Mix = _mm_set1_ps (e.sm.colourMixNow), h3Amount = _mm_set1_ps (e.sm.h3Now);
        for (int k = 0; k < C; ++k)
            for (int j = lo; j < hi; j += 4)
            {
                const __m128 v = _mm_loadu_ps (&V[k][j + 1]);
                const __m128 D = _mm_load_ps (&Dv[k][j]);
                const __m128 w = _mm_mul_ps (D, v);
                const __m128 aw = abs (w);
                const __m128 sign = _mm_or_ps (_mm_and_ps (w, signMask()), one);
                const __m128 shaped = _mm_mul_ps (sign, _mm_add_ps (three, padeTanh (_mm_sub_ps (aw, three))));
                const __m128 step = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (_mm_sub_ps (shaped, w), h3Mix), h3Amount), D);
                _mm_storeu_ps (&V[k][j + 1], select (_mm_cmpgt_ps (aw, three), _mm_add_ps (v, step), v));
            }
    }

    // Saturator residue (no state besides the history it leaves behind), the first part of
    // the colour pass.
    BRAX_INLINE void colourResidue (int lo, int hi) noexcept
    {
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 grDriveV = _mm_set1_ps (grDrive), relBoostV = _mm_set1_ps (relBoost);
        const __m128 lfShare = _mm_set1_ps (kLowFrequencyShare);
        const auto driveAt = [&] (int k, int j) noexcept BRAX_INLINE
        {
            const __m128 K = Kv[k];
            const __m128 lastGr = _mm_loadu_ps (&Gp[k][j]);
            return _mm_mul_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (grDriveV, lastGr), relBoostV),
                                           _mm_mul_ps (lfShare, minOf (_mm_mul_ps (_mm_load_ps (&LE[k][j]), K), one))),
                               K);
        };
        if (serialColour)
            for (int k = 0; k < C; ++k)
                for (int j = wideForms ? wide::colourRun (colourDrive[k], Gp[k], LE[k], S[k], Dv[k], nullptr, nullptr, nullptr,
                                                          false, lo, hi)
                                       : lo;
                     j < hi; j += 4)
                    _mm_store_ps (&Dv[k][j], driveAt (k, j));
        else
        {
            for (int k = 0; k < C; ++k)
                for (int j = wideForms ? wide::colourRun (colourDrive[k], Gp[k], LE[k], S[k], nullptr, SX[k], T[k], &Q[k][1],
                                                          true, lo, hi)
                                       : lo;
                     j < hi; j += 4)
                {
                    const __m128 D = driveAt (k, j);
                    const __m128 sx = _mm_mul_ps (D, _mm_load_ps (&S[k][j]));
                    const __m128 t = padeTanh (_mm_add_ps (_mm_mul_ps (satA[k], sx), satB[k]));
                    _mm_store_ps (&SX[k][j], sx);
                    _mm_store_ps (&T[k][j], t);
                    _mm_storeu_ps (&Q[k][j + 1], _mm_div_ps (_mm_sub_ps (_mm_mul_ps (satNorm[k], _mm_sub_ps (t, satT0[k])), sx), D));
                }
        }

        if (serialColour)
        {
            // The H3 filters carry states of their own: each runs over the stretch (both
            // channels side by side). The saturator's history is only its previous input and
            // that input's tanh, so its residue runs over the stretch too, four at a time.
            const int count = std::min (hi, len) - lo;
            if (count > 0)
            {
                alignas (16) float U[C][kCoreChunk], R[kCoreChunk];
                for (int k = 0; k < C; ++k)
                    std::memcpy (U[k], &S[k][lo], sizeof (float) * (size_t) count);
                if (h3On)
                {
                    if constexpr (C == 2)
                        processBiquadPair (e.chains[0].state.h3Pre, e.chains[1].state.h3Pre, U[0], U[1], count);
                    else
                        for (int j = 0; j < count; ++j)
                            U[0][j] = e.chains[0].state.h3Pre.process (U[0][j]);
                }
                for (int k = 0; k < C; ++k)
                {
                    for (int j = 0; j < count; ++j)
                        U[k][j] = Dv[k][lo + j] * U[k][j];   // the saturator's input
                    saturatorResidueRun (e.chains[k].state.saturator, U[k], R, count, wideForms);
                    for (int j = 0; j < count; ++j)
                        Q[k][lo + j + 1] = R[j] / Dv[k][lo + j];
                }
                if (h3On)
                {
                    if constexpr (C == 2)
                        processBiquadPair (e.chains[0].state.h3De, e.chains[1].state.h3De, &Q[0][lo + 1], &Q[1][lo + 1], count);
                    else
                        for (int j = 0; j < count; ++j)
                            Q[0][lo + j + 1] = e.chains[0].state.h3De.process (Q[0][lo + j + 1]);
                }
            }
        }

    }

    BRAX_INLINE void takeBlocker (const float (&z2)[2], int end) noexcept
    {
        for (int k = 0; k < C; ++k)
        {
            cy[k] = z2[k];
            cx[k] = Q[k][end];
        }
    }

    // Saturator residue, then the colour DC blocker and the colour mix.
    BRAX_INLINE void colourPass (int lo, int hi) noexcept
    {
        const __m128 zero = _mm_setzero_ps();
        colourResidue (lo, hi);
        if (wideForms)
        {
            float z2[2] = { cy[0], cy[C - 1] };
            const int end = std::min (hi, len);
            wide::colourBlockerPair (rk, mix, z2, qk, sk, vk, lo, end);
            takeBlocker (z2, end);
            if (h3On)
                emphasis (lo, hi);
            return;
        }
        if constexpr (C == 2)
        {
            // Both channels side by side, as in the gain pass: rows { q - q' L, R }.
            const __m128 r = _mm_setr_ps (colourR[0], colourR[1], 0.0f, 0.0f);
            const __m128 floor12 = _mm_set1_ps (1e-12f), mixV = _mm_set1_ps (mix);
            __m128 z = _mm_setr_ps (cy[0], cy[1], 0.0f, 0.0f);
            for (int j = lo; j < hi && j < len; j += 4)
            {
                __m128 t0 = _mm_sub_ps (_mm_loadu_ps (&Q[0][j + 1]), _mm_loadu_ps (&Q[0][j]));
                __m128 t1 = _mm_sub_ps (_mm_loadu_ps (&Q[1][j + 1]), _mm_loadu_ps (&Q[1][j]));
                __m128 t2 = zero, t3 = zero;
                _MM_TRANSPOSE4_PS (t0, t1, t2, t3);
                const __m128 rows[4] = { t0, t1, t2, t3 };
                __m128 zRow[4] = { zero, zero, zero, zero };
                const auto row = [&] (int i) noexcept BRAX_INLINE
                {
                    z = flushBelow (_mm_add_ps (rows[i], _mm_mul_ps (r, z)), floor12);
                    zRow[i] = z;
                };
                if (j + 4 <= len)
                {
                    row (0); row (1); row (2); row (3);
                }
                else
                    for (int i = 0; j + i < len; ++i)
                        row (i);
                _MM_TRANSPOSE4_PS (zRow[0], zRow[1], zRow[2], zRow[3]);
                _mm_storeu_ps (&V[0][j + 1], _mm_add_ps (_mm_load_ps (&S[0][j]), _mm_mul_ps (mixV, zRow[0])));
                _mm_storeu_ps (&V[1][j + 1], _mm_add_ps (_mm_load_ps (&S[1][j]), _mm_mul_ps (mixV, zRow[1])));
            }
            alignas (16) float zs[4];
            _mm_store_ps (zs, z);
            for (int k = 0; k < 2; ++k)
            {
                cy[k] = zs[k];
                cx[k] = Q[k][std::min (hi, len)];
            }
            if (h3On)
                emphasis (lo, hi);
            return;
        }

        float x1[C], y1[C], r1[C];
        for (int k = 0; k < C; ++k)
        {
            x1[k] = cx[k]; y1[k] = cy[k]; r1[k] = colourR[k];
        }
        for (int j = lo, end = std::min (hi, len); j < end; ++j)
            for (int k = 0; k < C; ++k)
            {
                const float q = Q[k][j + 1];
                const float z = flushBelow (q - x1[k] + r1[k] * y1[k], 1e-12f);
                x1[k] = q;
                y1[k] = z;
                V[k][j + 1] = S[k][j] + mix * z;
            }
        for (int k = 0; k < C; ++k)
        {
            cx[k] = x1[k]; cy[k] = y1[k];
        }
        if (h3On)
            emphasis (lo, hi);
    }

    // Output guard (its history is the previous unguarded sample) into OUT, or straight into
    // the channel where the output is the guard's (fast form); written[k] is where that
    // stopped.
    BRAX_INLINE void outputGuardPass (int lo, int hi, int (&written)[C]) noexcept
    {
        for (int k = 0; k < C; ++k)
        {
            const Guard4 guard (e.chains[k].state.outGuardThreshold);
            int j = lo;
            if (direct)
                j = wide::guardRun (e.chains[k].state.outGuardThreshold, V[k], a.main[k] + at, lo, std::min (hi, len));
            written[k] = j;
            if (wideForms)
                j = wide::guardRun (e.chains[k].state.outGuardThreshold, V[k], OUT[k], j, hi);
            for (; j < hi; j += 4)
                _mm_store_ps (&OUT[k][j], guard (_mm_loadu_ps (&V[k][j + 1]), _mm_loadu_ps (&V[k][j])));
        }
    }

    // The colour meters' recurrences over [lo, hi) (the fast form sums them per stretch).
    BRAX_INLINE void meterPass (int lo, int hi) noexcept
    {
        const float cm = e.coefMeter;
        if (wideMeters)
        {
            // Summed over the whole stretch after the last pass.
        }
        else if constexpr (C == 2)
        {
            // The six meter recurrences of a sample in two registers: { distortion L, R,
            // signal L, R } and { cross L, R }; their inputs worked out four samples at a
            // time and turned into one row per sample.
            const __m128 cmv = _mm_set1_ps (cm), floor24 = _mm_set1_ps (1e-24f);
            __m128 A = _mm_setr_ps (md[0], md[1], ms[0], ms[1]);
            __m128 B = _mm_setr_ps (mc[0], mc[1], 0.0f, 0.0f);
            for (int j = lo; j < hi && j < len; j += 4)
            {
                const __m128 s0 = _mm_load_ps (&S[0][j]), s1 = _mm_load_ps (&S[1][j]);
                const __m128 e0 = _mm_sub_ps (_mm_load_ps (&OUT[0][j]), s0);
                const __m128 e1 = _mm_sub_ps (_mm_load_ps (&OUT[1][j]), s1);
                __m128 r0 = _mm_mul_ps (e0, e0), r1 = _mm_mul_ps (e1, e1), r2 = _mm_mul_ps (s0, s0), r3 = _mm_mul_ps (s1, s1);
                __m128 q0 = _mm_mul_ps (e0, s0), q1 = _mm_mul_ps (e1, s1), q2 = _mm_setzero_ps(), q3 = _mm_setzero_ps();
                _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
                _MM_TRANSPOSE4_PS (q0, q1, q2, q3);
                const __m128 rows[4] = { r0, r1, r2, r3 };
                const __m128 cross[4] = { q0, q1, q2, q3 };
                const auto row = [&] (int i) noexcept BRAX_INLINE
                {
                    A = flushBelow (_mm_add_ps (A, _mm_mul_ps (_mm_sub_ps (rows[i], A), cmv)), floor24);
                    B = flushBelow (_mm_add_ps (B, _mm_mul_ps (_mm_sub_ps (cross[i], B), cmv)), floor24);
                };
                if (j + 4 <= len)
                {
                    row (0); row (1); row (2); row (3);
                }
                else
                    for (int i = 0; j + i < len; ++i)
                        row (i);
            }
            alignas (16) float a4[4], b4[4];
            _mm_store_ps (a4, A);
            _mm_store_ps (b4, B);
            md[0] = a4[0]; md[1] = a4[1]; ms[0] = a4[2]; ms[1] = a4[3];
            mc[0] = b4[0]; mc[1] = b4[1];
        }
        else
        {
            float d1[C], s1[C], c1[C];
            for (int k = 0; k < C; ++k)
            {
                d1[k] = md[k]; s1[k] = ms[k]; c1[k] = mc[k];
            }
            for (int j = lo, end = std::min (hi, len); j < end; ++j)
                for (int k = 0; k < C; ++k)
                {
                    const float sj = S[k][j];
                    const float ee = OUT[k][j] - sj;
                    d1[k] = flushBelow (d1[k] + (ee * ee - d1[k]) * cm, 1e-24f);
                    s1[k] = flushBelow (s1[k] + (sj * sj - s1[k]) * cm, 1e-24f);
                    c1[k] = flushBelow (c1[k] + (ee * sj - c1[k]) * cm, 1e-24f);
                }
            for (int k = 0; k < C; ++k)
            {
                md[k] = d1[k]; ms[k] = s1[k]; mc[k] = c1[k];
            }
        }
    }

    // Soft clip, listen and the write-back (no state) from where the guard stopped.
    BRAX_INLINE void writeOutPass (int hi, const int (&written)[C]) noexcept
    {
        const __m128 knee = _mm_set1_ps (kSoftClipKnee), span = _mm_set1_ps (kSoftClipSpan);
        const __m128 softClipNow = _mm_set1_ps (e.sm.softClipNow);
        for (int k = 0; k < C; ++k)
        {
            float* dst = a.main[k] + at;
            const bool clip = a.softClipOn && ! listen;
            int from = written[k];
            if (wideForms)
                from = wide::outputRun (listen ? Dd[k] : OUT[k], dst, clip,
                                        { kSoftClipKnee, kSoftClipSpan, a.g[k], e.sm.softClipNow }, from, std::min (hi, len));
            for (int j = from; j < hi; j += 4)
            {
                if (! wideForms)
                    grMax = _mm_max_ps (_mm_loadu_ps (&Gp[k][j + 1]), grMax);
                __m128 out = listen ? _mm_load_ps (&Dd[k][j]) : _mm_load_ps (&OUT[k][j]);
                if (clip)
                {
                    __m128 cv = _mm_mul_ps (gv[k], out);
                    const __m128 ac = abs (cv);
                    const __m128 shaped = _mm_or_ps (_mm_and_ps (cv, signMask()),
                                                     _mm_add_ps (knee, _mm_mul_ps (span, padeTanh (_mm_div_ps (_mm_sub_ps (ac, knee), span)))));
                    cv = select (_mm_cmpgt_ps (ac, knee), shaped, cv);
                    out = _mm_add_ps (out, _mm_mul_ps (_mm_sub_ps (_mm_div_ps (cv, gv[k]), out), softClipNow));
                }
                if (j + 4 <= len)
                    _mm_storeu_ps (dst + j, out);
                else
                {
                    alignas (16) float tail[4];
                    _mm_store_ps (tail, out);
                    for (int i = 0; j + i < len; ++i)
                        dst[j + i] = tail[i];
                }
            }
        }
    }

    // Output guard, then the colour meters; soft clip, listen and the write-back.
    BRAX_INLINE void finalPass (int lo, int hi) noexcept
    {
        int written[C];
        outputGuardPass (lo, hi, written);
        meterPass (lo, hi);
        writeOutPass (hi, written);
    }

    // The gain pass of one stretch and the colour pass of the stretch before, the colour
    // blocker in the two spare lanes of the gain followers' register, so that its chain
    // overlaps theirs (fast form).
    BRAX_INLINE void gainAndColourPair (int gainLo, int gainHi, int colourLo, int colourHi) noexcept
    {
        gainChange (gainLo, gainHi);
        colourResidue (colourLo, colourHi);
        wide::GainFollowers f = followers();
        float z2[2] = { cy[0], cy[C - 1] };
        const int gainEnd = std::min (gainHi, len), colourEnd = std::min (colourHi, len);
        wide::gainFollowersWithBlockerPair (f, ek, xk, sk, lek, gainLo, gainEnd, { rk, mix, z2, qk, sk, vk },
                                            colourLo, colourEnd);
        takeFollowers (f, gainEnd);
        takeBlocker (z2, colourEnd);
        if (h3On)
            emphasis (colourLo, colourHi);
    }

    // Every pass over the stretch.
    void run() noexcept
    {
        // The three recurrences of a stretch are serial chains; running the passes a
        // stretch apart lets the chains of neighbouring stretches overlap. 64 samples keep
        // each pass's calls and loop set-up rare while its rows still sit in the first-level
        // cache for the next pass.
        constexpr int step = 64;
        for (int lo = 0; lo < nv + 2 * step; lo += step)
        {
            const bool gainHere = lo < nv, colourHere = lo >= step && lo - step < nv;
            if (wideForms && gainHere && colourHere)
                gainAndColourPair (lo, std::min (lo + step, nv), lo - step, std::min (lo, nv));
            else
            {
                if (gainHere)
                    gainPass (lo, std::min (lo + step, nv));
                if (colourHere)
                    colourPass (lo - step, std::min (lo, nv));
            }
            if (lo >= 2 * step && lo - 2 * step < nv)
                finalPass (lo - 2 * step, std::min (lo - step, nv));
        }
        if (wideMeters && len > 0)
            sumMeters();
    }

    // The colour meters over the whole stretch as weighted sums (fast form).
    void sumMeters() noexcept
    {
        if (e.meterWeights.coef != e.coefMeter)
        {
            const double keep = 1.0 - (double) e.coefMeter;
            double power = 1.0;
            for (int j = 0; j <= kCoreChunk; ++j)
            {
                e.meterWeights.decay[j] = (float) power;
                if (j < kCoreChunk)
                    e.meterWeights.weight[kCoreChunk - 1 - j] = (float) ((double) e.coefMeter * power);
                power *= keep;
            }
            e.meterWeights.coef = e.coefMeter;
        }
        const float* w = e.meterWeights.weight + (kCoreChunk - len);
        const float decay = e.meterWeights.decay[len];
        for (int k = 0; k < C; ++k)
        {
            float sums[3];
            wide::meterSums (S[k], direct ? a.main[k] + at : OUT[k], w, len, sums);
            md[k] = flushBelow (decay * md[k] + sums[0], 1e-24f);
            ms[k] = flushBelow (decay * ms[k] + sums[1], 1e-24f);
            mc[k] = flushBelow (decay * mc[k] + sums[2], 1e-24f);
        }
    }

    // The recurrences' states, the saturator's and the output guard's histories, the last
    // gain reduction and the largest one back into the engine.
    void writeBack() noexcept
    {
        for (int k = 0; k < C; ++k)
        {
            ChannelChain& ck = e.chains[k];
            ck.state.dcGainX = gx[k]; ck.state.dcGainY = gy[k]; ck.state.lfLevel = lf[k]; ck.state.lfEnvelope = le[k];
            ck.state.dcColourX = cx[k]; ck.state.dcColourY = cy[k];
            ck.state.meterDist = md[k]; ck.state.meterSignal = ms[k]; ck.state.meterCross = mc[k];
            if (! serialColour)
            {
                e.chains[k].state.saturator.xPrev = SX[k][len - 1];
                e.chains[k].state.saturator.tPrev = T[k][len - 1];
            }
            e.chains[k].state.outGuardPrev = V[k][len];
            e.chains[k].lastGr = Gp[k][len];
        }
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, grMax);
        for (float v : lanes)
            e.gainReductionMax = std::max (e.gainReductionMax, v);
        e.gainReductionMax = std::max (e.gainReductionMax, grMaxWide);
    }
};

//==============================================================================
template <int C>
void CompressorEngine::outputStagePacked (const CoreArgs& a, const CoreFrame& frame, int at, int len,
                                          float (*X)[kCoreChunk], float* const* GRs,
                                          float* M, const float (*Dd)[kCoreChunk]) noexcept
{
    OutputPasses<C> passes (*this, a, frame, at, len, X, GRs, M, Dd);
    passes.run();
    passes.writeBack();
}

template void CompressorEngine::outputStagePacked<1> (const CoreArgs&, const CoreFrame&, int, int, float (*)[kCoreChunk],
                                                      float* const*, float*, const float (*)[kCoreChunk]) noexcept;
template void CompressorEngine::outputStagePacked<2> (const CoreArgs&, const CoreFrame&, int, int, float (*)[kCoreChunk],
                                                      float* const*, float*, const float (*)[kCoreChunk]) noexcept;
#endif
