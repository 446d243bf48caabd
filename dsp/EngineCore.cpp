#include "CompressorEngine.h"

#include "EnginePacked.h"
#include "EngineSupport.h"
#include "SimdSupport.h"

#if defined(__x86_64__)
 #include <immintrin.h>
#endif

// The oversampled channel core: per timing group, the timing glide and the smoothing
// decision; then either sample by sample (while something glides) or stage by stage over
// longer stretches (input conditioning, detector, output stage).

using namespace engine;

#if BRAX_ENGINE_PACKED && defined(__x86_64__)
namespace
{
// The stage-by-stage loops of the core eight samples at a time (AVX2), each lane with the
// operations of the four-sample forms, so the results are the same bits.

[[gnu::target ("avx2,fma")]] inline __m256 pick (__m256 mask, __m256 a, __m256 b) noexcept
{
    return _mm256_blendv_ps (b, a, mask);   // mask ? a : b for all-ones / all-zeros lanes
}

// The input guard (packed::Guard4 eight samples wide) of eight samples v, with pv the
// eight inputs before them.
struct GuardWide
{
    __m256 T, twelveTT, threeTT, limit;

    [[gnu::target ("avx2,fma")]] explicit GuardWide (float t) noexcept
        : T (_mm256_set1_ps (t)), twelveTT (_mm256_set1_ps (12.0f * t * t)), threeTT (_mm256_set1_ps (3.0f * t * t)),
          limit (_mm256_set1_ps (2.0f * t / 3.0f)) {}

    [[gnu::target ("avx2,fma"), gnu::always_inline]] __m256 operator() (__m256 v, __m256 pv) const noexcept
    {
        const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        const __m256 av = _mm256_and_ps (v, absMask);
        const __m256 inside = _mm256_and_ps (_mm256_cmp_ps (av, T, _CMP_LE_OQ),
                                             _mm256_cmp_ps (_mm256_and_ps (pv, absMask), T, _CMP_LE_OQ));
        const __m256 smooth = _mm256_sub_ps (
            v, _mm256_div_ps (_mm256_mul_ps (_mm256_add_ps (v, pv), _mm256_add_ps (_mm256_mul_ps (v, v), _mm256_mul_ps (pv, pv))),
                              twelveTT));
        if (_mm256_movemask_ps (inside) == 0xff)
            return smooth;
        const __m256 clipped = _mm256_or_ps (_mm256_and_ps (v, _mm256_castsi256_ps (_mm256_set1_epi32 ((int) 0x80000000u))), limit);
        const __m256 cubic = _mm256_sub_ps (v, _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (v, v), v), threeTT));
        return pick (inside, smooth, pick (_mm256_cmp_ps (av, T, _CMP_GE_OQ), clipped, cubic));
    }
};

// The first count floats from p, the lanes past them 0 (their memory is never read).
[[gnu::target ("avx2,fma"), gnu::always_inline]] inline __m256 loadFirst (const float* p, int count) noexcept
{
    if (count >= 8)
        return _mm256_loadu_ps (p);
    return _mm256_maskload_ps (p, _mm256_cmpgt_epi32 (_mm256_set1_epi32 (count), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)));
}

// Where the guarded samples go: out, and d (unless null) scaled or not.
struct GuardedRows
{
    float* out;
    float* d;
    bool scaled;
    __m256 scale, gain;

    [[gnu::target ("avx2,fma"), gnu::always_inline]] void operator() (int j, __m256 v) const noexcept
    {
        _mm256_storeu_ps (out + j, v);
        if (d != nullptr)
            _mm256_storeu_ps (d + j, scaled ? _mm256_mul_ps (_mm256_mul_ps (v, scale), gain) : v);
    }
};

// The input guard over x[0..len), read in place: the input before x[0] is prev, inputs
// past len read as 0 (the rows are written up to the next multiple of 8, as from a
// zero-padded copy). Without the guard out receives x. When `scaled`, d receives
// out * detScale * detGain, else out (no d when null).
[[gnu::target ("avx2,fma")]] void guardRunWide (const float* x, float prev, int len, bool guardOn, float threshold,
                                              float* out, float* d, bool scaled, float detScale,
                                              float detGain) noexcept
{
    const GuardWide guard (threshold);
    const __m256 scaleV = _mm256_set1_ps (detScale), gainV = _mm256_set1_ps (detGain);
    const GuardedRows put { out, d, scaled, scaleV, gainV };
    // The first eight, with { prev, x[0] .. x[6] } before them; then whole eights; then the
    // last, shorter eight.
    const __m256 first = loadFirst (x, len);
    put (0, guardOn ? guard (first, _mm256_blend_ps (_mm256_permutevar8x32_ps (first, _mm256_setr_epi32 (0, 0, 1, 2, 3, 4, 5, 6)),
                                                     _mm256_set1_ps (prev), 1))
                    : first);
    int j = 8;
    for (; j + 8 <= len; j += 8)
    {
        const __m256 v = _mm256_loadu_ps (x + j);
        put (j, guardOn ? guard (v, _mm256_loadu_ps (x + j - 1)) : v);
    }
    if (j < len)
    {
        const __m256 v = loadFirst (x + j, len - j);
        put (j, guardOn ? guard (v, loadFirst (x + j - 1, len - j + 1)) : v);
    }
}

// Classic link (when link > 0), rectification and the make-up row over n samples of two
// channels, n a multiple of 8.
[[gnu::target ("avx2,fma")]] void linkRectifyWide (float* d0, float* d1, int n, float link, float makeup,
                                                 float* r0, float* r1, float* m) noexcept
{
    const __m256 zero = _mm256_setzero_ps(), rect = _mm256_set1_ps (-kNegativeHalfWeight);
    const __m256 linkV = _mm256_set1_ps (link), two = _mm256_set1_ps (2.0f), mv = _mm256_set1_ps (makeup);
    for (int j = 0; j < n; j += 8)
    {
        __m256 a = _mm256_loadu_ps (d0 + j), b = _mm256_loadu_ps (d1 + j);
        if (link > 0.0f)
        {
            const __m256 mean = _mm256_div_ps (_mm256_add_ps (a, b), two);
            a = _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (mean, a), linkV));
            b = _mm256_add_ps (b, _mm256_mul_ps (_mm256_sub_ps (mean, b), linkV));
            _mm256_storeu_ps (d0 + j, a);
            _mm256_storeu_ps (d1 + j, b);
        }
        _mm256_storeu_ps (r0 + j, pick (_mm256_cmp_ps (a, zero, _CMP_GE_OQ), a, _mm256_mul_ps (rect, a)));
        _mm256_storeu_ps (r1 + j, pick (_mm256_cmp_ps (b, zero, _CMP_GE_OQ), b, _mm256_mul_ps (rect, b)));
        _mm256_storeu_ps (m + j, mv);
    }
}

// The image link over the first n8 (a multiple of 8) gain reductions of two channels.
[[gnu::target ("avx2,fma")]] void imageLinkWide (float* g0, float* g1, int n8, float image) noexcept
{
    const __m256 imageV = _mm256_set1_ps (image);
    for (int j = 0; j < n8; j += 8)
    {
        const __m256 a = _mm256_loadu_ps (g0 + j), b = _mm256_loadu_ps (g1 + j);
        const __m256 mx = _mm256_max_ps (b, a);   // std::max (a, b)
        _mm256_storeu_ps (g0 + j, _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (mx, a), imageV)));
        _mm256_storeu_ps (g1 + j, _mm256_add_ps (b, _mm256_mul_ps (_mm256_sub_ps (mx, b), imageV)));
    }
}
} // namespace
 #define BRAX_CORE_WIDE 1
#else
 #define BRAX_CORE_WIDE 0
#endif

//==============================================================================
// The values the core's stages read and its glides move, for one call of the core.
struct CompressorEngine::CoreState
{
    CoreState (CompressorEngine& e, const CoreArgs& args) noexcept
        : a (args),
          detScale (1.0f - 0.5f * e.sm.hotLinkNow), driveScale (1.0f + e.sm.hotLinkNow),
          headroomGain (dbToGain (e.sm.headroomDbNow)), timingPos (e.timingPosition()),
          relBoost (1.0f + 0.25f * e.releasePosition()),
          attackTarget (e.timeLogs.attack), releaseTarget (e.timeLogs.release),
          h3Target (e.params.colour == 2 ? 1.0f : 0.0f), colourMixTarget (e.params.colourMix),
          headroomTarget (e.params.headroomDb),
          detGainTarget { e.detGainL, e.detGainR }, driveTarget { e.tolerance.driveFactorL, e.tolerance.driveFactorR },
          detGainNow { &e.sm.detGainLNow, &e.sm.detGainRNow }, driveNow { &e.sm.driveL, &e.sm.driveR },
          listen (e.listenActive),
          inGuard { Guard (e.chains[0].state.inGuardThreshold), Guard (e.chains[1].state.inGuardThreshold) },
          outGuard { Guard (e.chains[0].state.outGuardThreshold), Guard (e.chains[1].state.outGuardThreshold) }
    {
    }

    const CoreArgs& a;
    // Derived from the smoothed state, worked out again when what they follow moves: HOT
    // LINK halves the detector signal and doubles the colour drive; the release position
    // adds up to a quarter to the colour drive.
    float detScale, driveScale, headroomGain, timingPos, relBoost;
    float grDrive = kGrDrive;        // colour drive per dB of gain reduction
    float onset[2] { 0.0f, 0.0f };   // each detector slot's curve onset gain
    // What the glides head for.
    const float attackTarget, releaseTarget, h3Target, colourMixTarget, headroomTarget;
    const float detGainTarget[2], driveTarget[2];
    float* const detGainNow[2];
    float* const driveNow[2];
    const bool listen;
    const Guard inGuard[2], outGuard[2];
};


//==============================================================================
void CompressorEngine::processStereoCore (const CoreArgs& a) { runCore<2> (a); }
void CompressorEngine::processScalarCore (const CoreArgs& a) { runCore<1> (a); }

// Input conditioning of one sample of channel k: guard, detector signal, low cut and
// lookahead. Returns the main sample; d receives the detector sample.
BRAX_INLINE inline float CompressorEngine::coreSampleIn (CoreState& cs, int k, float xs, float& d) noexcept
{
    ChannelChain& chain = chains[k];
    if (cs.a.colourOn)
        xs = cs.inGuard[k] (xs, chain.state.inGuardPrev);

    float ds = cs.a.useSidechain ? d : xs;
    if (cs.a.scFiltersOn)
    {
        if (chain.state.scHpfOn) ds = chain.state.scHpf.process (ds);
        if (chain.state.scBandOn) ds = chain.state.scBandEq.process (ds);
        if (chain.state.scEqOn) ds = chain.state.scEq.process (ds);
    }
    d = ds * cs.detScale * *cs.detGainNow[k];

    if (sm.lowCutNow > 0.0f)
    {
        const float y = chain.state.lowCut2.process (chain.state.lowCut1.process (xs));
        xs = xs + (y - xs) * sm.lowCutNow;
    }
    if (lookaheadSamplesOs > 0)
        xs = ringDelay (chain.osRing.data(), chain.osRingIndex, lookaheadSamplesOs, xs);
    return xs;
}

// Link, rectify and the gain computer of one sample for all channels; advances the
// slot crossfade and returns the make-up heard at this sample.
template <int C>
BRAX_INLINE inline float CompressorEngine::coreSampleDetect (CoreState& cs, float* d, float* gr) noexcept
{
    const float m = (sm.makeupTo - sm.makeupFrom) * sm.slotFade + sm.makeupFrom;

    if constexpr (C == 2)
    {
        if (sm.classicLinkNow > 0.0f)
        {
            const float mean = (d[0] + d[1]) / 2.0f;
            d[0] = d[0] + (mean - d[0]) * sm.classicLinkNow;
            d[1] = d[1] + (mean - d[1]) * sm.classicLinkNow;
        }
    }

    float r[C];
    for (int k = 0; k < C; ++k)
        r[k] = d[k] >= 0.0f ? d[k] : -kNegativeHalfWeight * d[k];

    const int G = activeSlot;
    const int N = 1 - G;
    const bool fading = sm.slotFade < 1.0f;
    if constexpr (C == 2)
    {
        detectorStepStereo (states[G][0], states[G][1], r[0], r[1], slots[G], curves, cs.timingPos,
                            cs.onset[G], gr[0], gr[1]);
        if (fading)
        {
            float o0, o1;
            detectorStepStereo (states[N][0], states[N][1], r[0], r[1], slots[N], curves, cs.timingPos,
                                cs.onset[N], o0, o1);
            gr[0] = (gr[0] - o0) * sm.slotFade + o0;
            gr[1] = (gr[1] - o1) * sm.slotFade + o1;
        }
        if (sm.imageLinkNow > 0.0f)
        {
            const float mx = std::max (gr[0], gr[1]);
            gr[0] = gr[0] + (mx - gr[0]) * sm.imageLinkNow;
            gr[1] = gr[1] + (mx - gr[1]) * sm.imageLinkNow;
        }
    }
    else
    {
        const DetectorSlot& sg = slots[G];
        gr[0] = detectorStep (states[G][0], r[0], sg.character, sg.timing[0], curves, sg.ratioIndex,
                              sg.allIn, cs.timingPos, sg.softKnee);
        if (fading)
        {
            const DetectorSlot& sn = slots[N];
            const float o = detectorStep (states[N][0], r[0], sn.character, sn.timing[0], curves,
                                          sn.ratioIndex, sn.allIn, cs.timingPos, sn.softKnee);
            gr[0] = (gr[0] - o) * sm.slotFade + o;
        }
    }

    if (fading)
        sm.slotFade = std::min (sm.slotFade + slotFadeStep, 1.0f);
    return m;
}

// Gain, DC blocking, colour, soft clip and meters of one sample of channel k.
// Returns the sample the buffer receives.
BRAX_INLINE inline float CompressorEngine::coreSampleOut (CoreState& cs, int k, float xs, float GR, float m, float d) noexcept
{
    ChannelChain& chain = chains[k];

    float net = 0.0f;
    if (GR > 0.0f)
    {
        const float nn = std::min (GR / 3.0f, 1.0f);
        net = GR - (2.0f - nn) * nn * m;
    }
    const float y = net != 0.0f ? xs * fastExp2 (-kDbToLog2 * net) : xs;

    // Only the gain change above about 1 Hz reaches the signal.
    const float e = y - xs;
    const float z = flushBelow (e - chain.state.dcGainX + chain.state.dcGainR * chain.state.dcGainY, 1e-12f);
    chain.state.dcGainX = e;
    chain.state.dcGainY = z;
    const float s = xs + z;

    float out = s;
    if (cs.a.colourOn)
    {
        chain.state.lfLevel = flushBelow (chain.state.lfLevel + (s - chain.state.lfLevel) * coefLf150, 1e-15f);
        chain.state.lfEnvelope = flushBelow (chain.state.lfEnvelope + (std::abs (chain.state.lfLevel) - chain.state.lfEnvelope) * coefEnv20, 1e-15f);

        const float K = cs.headroomGain * cs.driveScale * *cs.driveNow[k] * kColourDriveScale;
        const float D = (cs.grDrive * chain.lastGr + cs.relBoost + kLowFrequencyShare * std::min (chain.state.lfEnvelope * K, 1.0f)) * K;

        const bool h3 = sm.h3Now > 0.0f;
        const float u = h3 ? chain.state.h3Pre.process (s) : s;
        float q = saturatorResidue (chain.state.saturator, D * u) / D;
        if (h3)
            q = chain.state.h3De.process (q);

        const float z2 = flushBelow (q - chain.state.dcColourX + chain.state.dcColourR * chain.state.dcColourY, 1e-12f);
        chain.state.dcColourX = q;
        chain.state.dcColourY = z2;

        float v = s + sm.colourMixNow * z2;
        if (h3)
        {
            const float w = D * v;
            const float aw = std::abs (w);
            if (aw > kH3Limit)
                v = v + (std::copysign (1.0f, w) * (kH3Limit + padeTanh (aw - kH3Limit)) - w) * sm.colourMixNow * sm.h3Now / D;
        }

        out = cs.outGuard[k] (v, chain.state.outGuardPrev);

        const float ee = out - s;
        chain.state.meterDist = flushBelow (chain.state.meterDist + (ee * ee - chain.state.meterDist) * coefMeter, 1e-24f);
        chain.state.meterSignal = flushBelow (chain.state.meterSignal + (s * s - chain.state.meterSignal) * coefMeter, 1e-24f);
        chain.state.meterCross = flushBelow (chain.state.meterCross + (ee * s - chain.state.meterCross) * coefMeter, 1e-24f);
    }

    if (cs.a.softClipOn)
    {
        float cl = cs.a.g[k] * out;
        const float ac = std::abs (cl);
        if (ac > kSoftClipKnee)
            cl = std::copysign (kSoftClipKnee + kSoftClipSpan * padeTanh ((ac - kSoftClipKnee) / kSoftClipSpan), cl);
        out = out + (cl / cs.a.g[k] - out) * sm.softClipNow;
    }

    chain.lastGr = GR;
    gainReductionMax = std::max (gainReductionMax, GR);
    return cs.listen ? d : out;
}
// One sample of the glides: the smoothed values step toward their targets, and what is
// derived from them follows.
BRAX_INLINE inline void CompressorEngine::coreSampleGlide (CoreState& cs) noexcept
{
    smoothToward (sm.classicLinkNow, cs.a.classicTarget, coefOs30);
    smoothToward (sm.imageLinkNow, cs.a.imageTarget, coefOs30);
    if (smoothToward (sm.hotLinkNow, cs.a.hotLinkTarget, coefOs30))
    {
        cs.detScale = 1.0f - 0.5f * sm.hotLinkNow;
        cs.driveScale = 1.0f + sm.hotLinkNow;
    }
    for (int k = 0; k < 2; ++k)
    {
        smoothToward (*cs.detGainNow[k], cs.detGainTarget[k], coefOs30);
        smoothToward (*cs.driveNow[k], cs.driveTarget[k], coefOs30);
    }
    smoothToward (sm.colourMixNow, cs.colourMixTarget, coefOs30);
    smoothToward (sm.lowCutNow, cs.a.lowCutTarget, coefOs30);
    if (smoothToward (sm.headroomDbNow, cs.headroomTarget, coefOs50))
        cs.headroomGain = dbToGain (sm.headroomDbNow);

    const bool movedDrive = smoothToward (sm.driveNow, cs.a.driveTarget, coefOs20);
    const bool movedBias = smoothToward (sm.biasNow, cs.a.biasTarget, coefOs20);
    if (movedDrive || movedBias)
        for (auto& chain : chains)
            chain.state.saturator.setup (sm.driveNow, sm.biasNow);

    if (sm.h3Now == 0.0f && cs.h3Target > 0.0f)
        for (auto& chain : chains)
        {
            chain.state.h3Pre.clearState();
            chain.state.h3De.clearState();
        }
    if (smoothToward (sm.h3Now, cs.h3Target, coefOs20))
        for (auto& chain : chains)
            designH3 (chain);
}

// The input stage over a stretch: guard, detector signal (the sidechain filters and the
// detector gain), low cut and lookahead. X receives the main samples, Dd the detector's.
template <int C>
void CompressorEngine::coreStretchInput (CoreState& cs, int at, int len, float (*X)[kCoreChunk],
                                         float (*Dd)[kCoreChunk], [[maybe_unused]] bool wide) noexcept
{
#if BRAX_ENGINE_PACKED
    // Guard and detector signal four samples at a time per channel (the guard's
    // history is the previous unguarded input); the sidechain filters, the low cut
    // and the lookahead follow per channel, each filter over the whole stretch
    // (every one has its own state and takes one signal).
    const int nv = (len + 3) & ~3;
    const __m128 detScaleV = _mm_set1_ps (cs.detScale);
    for (int k = 0; k < C; ++k)
    {
        const float* const in = cs.a.main[k] + at;
        const float* scIn = cs.a.useSidechain ? cs.a.sc[k] + at : nullptr;
        const bool filtered = cs.a.scFiltersOn;
#if BRAX_CORE_WIDE
        if (wide)
            guardRunWide (in, chains[k].state.inGuardPrev, len, cs.a.colourOn, chains[k].state.inGuardThreshold,
                          X[k], scIn == nullptr ? Dd[k] : nullptr, ! filtered, cs.detScale, *cs.detGainNow[k]);
#endif
        if (! wide)
        {
            // The inputs behind the one before them, zero-padded to a multiple of 4.
            alignas (32) float P[kCoreChunk + 8];
            P[0] = chains[k].state.inGuardPrev;
            std::memcpy (P + 1, in, sizeof (float) * (size_t) len);
            for (int j = len; j < nv; ++j)
                P[j + 1] = 0.0f;
            const packed::Guard4 guard (chains[k].state.inGuardThreshold);
            const __m128 detGain = _mm_set1_ps (*cs.detGainNow[k]);
            for (int j = 0; j < nv; j += 4)
            {
                __m128 xs = _mm_loadu_ps (P + j + 1);
                if (cs.a.colourOn)
                    xs = guard (xs, _mm_loadu_ps (P + j));
                _mm_store_ps (&X[k][j], xs);
                if (scIn == nullptr)
                    _mm_store_ps (&Dd[k][j], filtered ? xs : _mm_mul_ps (_mm_mul_ps (xs, detScaleV), detGain));
            }
        }
        if (filtered && scIn != nullptr)
            std::memcpy (Dd[k], scIn, sizeof (float) * (size_t) len);
        else if (scIn != nullptr)
            for (int j = 0; j < len; ++j)
                Dd[k][j] = scIn[j] * cs.detScale * *cs.detGainNow[k];
        if (cs.a.colourOn)
            chains[k].state.inGuardPrev = in[len - 1];
    }
    if (cs.a.scFiltersOn)
        coreStretchSidechainFilters<C> (cs, len, Dd);
    coreStretchLowCut<C> (len, X);
#else
        for (int k = 0; k < C; ++k)
            for (int j = 0; j < len; ++j)
            {
                Dd[k][j] = cs.a.useSidechain ? cs.a.sc[k][at + j] : 0.0f;
                X[k][j] = coreSampleIn (cs, k, cs.a.main[k][at + j], Dd[k][j]);
            }
#endif
}

#if BRAX_ENGINE_PACKED
// The sidechain filters over a stretch of detector samples, then the detector scale and
// gain.
template <int C>
void CompressorEngine::coreStretchSidechainFilters (CoreState& cs, int len, float (*Dd)[kCoreChunk]) noexcept
{
    const __m128 detScaleV = _mm_set1_ps (cs.detScale);
    // Each filter over the stretch; a filter both channels use runs on both
    // at once.
    const auto filterStage = [&] (Biquad ChainState::*f, bool ChainState::*on) noexcept
    {
        if (C == 2 && chains[0].state.*on && chains[1].state.*on)
        {
            processBiquadPair (chains[0].state.*f, chains[1].state.*f, Dd[0], Dd[C - 1], len);
            return;
        }
        for (int k = 0; k < C; ++k)
            if (chains[k].state.*on)
                for (int j = 0; j < len; ++j)
                    Dd[k][j] = (chains[k].state.*f).process (Dd[k][j]);
    };
    // The fast form runs the filters both channels use as one cascade with the
    // shorter state chain (the filters' recurrences overlapping; last-bit
    // differences from the sections run one after the other).
    bool cascaded = false;
    if (C == 2 && ! referenceForm)
    {
        Biquad ChainState::* const filters[3] = { &ChainState::scHpf, &ChainState::scBandEq, &ChainState::scEq };
        bool ChainState::* const flags[3] = { &ChainState::scHpfOn, &ChainState::scBandOn, &ChainState::scEqOn };
        Biquad* l[3] {};
        Biquad* r[3] {};
        int count = 0;
        bool paired = true;
        for (int f = 0; f < 3; ++f)
        {
            const bool onL = chains[0].state.*flags[f], onR = chains[C - 1].state.*flags[f];
            paired = paired && onL == onR;
            if (onL && onR)
            {
                l[count] = &(chains[0].state.*filters[f]);
                r[count] = &(chains[C - 1].state.*filters[f]);
                ++count;
            }
        }
        if (paired && count >= 2)
        {
            if (count == 3)
                processBiquadCascadePair<3, true> ({ l[0], l[1], l[2] }, { r[0], r[1], r[2] }, Dd[0], Dd[C - 1], len);
            else
                processBiquadCascadePair<2, true> ({ l[0], l[1] }, { r[0], r[1] }, Dd[0], Dd[C - 1], len);
            cascaded = true;
        }
    }
    if (! cascaded)
    {
        filterStage (&ChainState::scHpf, &ChainState::scHpfOn);
        filterStage (&ChainState::scBandEq, &ChainState::scBandOn);
        filterStage (&ChainState::scEq, &ChainState::scEqOn);
    }
    for (int k = 0; k < C; ++k)
    {
        const float gain = *cs.detGainNow[k];
        int j = 0;
        if (! referenceForm)
        {
            // Four at a time, (x cs.detScale) gain as below.
            const __m128 gainV = _mm_set1_ps (gain);
            for (; j + 4 <= len; j += 4)
                _mm_store_ps (&Dd[k][j], _mm_mul_ps (_mm_mul_ps (_mm_load_ps (&Dd[k][j]), detScaleV),
                                                     gainV));
        }
        for (; j < len; ++j)
            Dd[k][j] = Dd[k][j] * cs.detScale * gain;
    }
}

// The low cut (while heard) and the lookahead delay over a stretch of main samples.
template <int C>
void CompressorEngine::coreStretchLowCut (int len, float (*X)[kCoreChunk]) noexcept
{
    const bool lowCutPaired = C == 2 && sm.lowCutNow > 0.0f;
    if (lowCutPaired)
    {
        // Both channels' low cut sections side by side, each over the stretch.
        alignas (16) float Y[2][kCoreChunk];
        for (int k = 0; k < C; ++k)
            std::memcpy (Y[k], X[k], sizeof (float) * (size_t) len);
        if (referenceForm)
        {
            processBiquadPair (chains[0].state.lowCut1, chains[C - 1].state.lowCut1, Y[0], Y[1], len);
            processBiquadPair (chains[0].state.lowCut2, chains[C - 1].state.lowCut2, Y[0], Y[1], len);
        }
        else
            processBiquadCascadePair<2> ({ &chains[0].state.lowCut1, &chains[0].state.lowCut2 },
                                         { &chains[C - 1].state.lowCut1, &chains[C - 1].state.lowCut2 },
                                         Y[0], Y[1], len);
        const float share = sm.lowCutNow;
        for (int k = 0; k < C; ++k)
        {
            int j = 0;
            if (! referenceForm)
            {
                // Four at a time, xs + (y - xs) share as below.
                const __m128 shareV = _mm_set1_ps (share);
                for (; j + 4 <= len; j += 4)
                {
                    const __m128 xs = _mm_load_ps (&X[k][j]);
                    _mm_store_ps (&X[k][j], _mm_add_ps (xs, _mm_mul_ps (_mm_sub_ps (_mm_load_ps (&Y[k][j]), xs),
                                                                       shareV)));
                }
            }
            for (; j < len; ++j)
            {
                const float xs = X[k][j];
                X[k][j] = xs + (Y[k][j] - xs) * share;
            }
        }
    }
    for (int k = 0; k < C; ++k)
    {
        ChannelChain& chain = chains[k];
        if (sm.lowCutNow > 0.0f && ! lowCutPaired)
            for (int j = 0; j < len; ++j)
            {
                const float xs = X[k][j];
                const float y = chain.state.lowCut2.process (chain.state.lowCut1.process (xs));
                X[k][j] = xs + (y - xs) * sm.lowCutNow;
            }
        if (lookaheadSamplesOs > 0)
            ringDelayRun (chain.osRing.data(), chain.osRingIndex, lookaheadSamplesOs, X[k], len);
    }
}
#endif

// Link, rectify and the gain computer of both channels over a stretch, while no slot
// crossfade runs.
void CompressorEngine::coreStretchDetectStereo (CoreState& cs, int len, float (*Dd)[kCoreChunk], float* const* GRs,
                                                float* M, [[maybe_unused]] bool wide) noexcept
{
    const float m = (sm.makeupTo - sm.makeupFrom) * sm.slotFade + sm.makeupFrom;
    alignas (16) float R[2][kCoreChunk];
    const float link = sm.classicLinkNow;
    int j0 = 0;
#if BRAX_CORE_WIDE
    if (wide)
    {
        j0 = len & ~7;
        linkRectifyWide (Dd[0], Dd[1], j0, link, m, R[0], R[1], M);
    }
#endif
#if BRAX_ENGINE_PACKED
    {
        const __m128 zero = _mm_setzero_ps(), rect = _mm_set1_ps (-kNegativeHalfWeight);
        const __m128 linkV = _mm_set1_ps (link), two = _mm_set1_ps (2.0f), mv = _mm_set1_ps (m);
        for (; j0 + 4 <= len; j0 += 4)
        {
            __m128 d0 = _mm_load_ps (&Dd[0][j0]), d1 = _mm_load_ps (&Dd[1][j0]);
            if (link > 0.0f)
            {
                const __m128 mean = _mm_div_ps (_mm_add_ps (d0, d1), two);
                d0 = _mm_add_ps (d0, _mm_mul_ps (_mm_sub_ps (mean, d0), linkV));
                d1 = _mm_add_ps (d1, _mm_mul_ps (_mm_sub_ps (mean, d1), linkV));
                _mm_store_ps (&Dd[0][j0], d0);
                _mm_store_ps (&Dd[1][j0], d1);
            }
            _mm_store_ps (&R[0][j0], packed::select (_mm_cmpge_ps (d0, zero), d0, _mm_mul_ps (rect, d0)));
            _mm_store_ps (&R[1][j0], packed::select (_mm_cmpge_ps (d1, zero), d1, _mm_mul_ps (rect, d1)));
            _mm_store_ps (M + j0, mv);
        }
    }
#endif
    for (int j = j0; j < len; ++j)
    {
        float d0 = Dd[0][j], d1 = Dd[1][j];
        if (link > 0.0f)
        {
            const float mean = (d0 + d1) / 2.0f;
            d0 = d0 + (mean - d0) * link;
            d1 = d1 + (mean - d1) * link;
            Dd[0][j] = d0;
            Dd[1][j] = d1;
        }
        R[0][j] = d0 >= 0.0f ? d0 : -kNegativeHalfWeight * d0;
        R[1][j] = d1 >= 0.0f ? d1 : -kNegativeHalfWeight * d1;
        M[j] = m;
    }
    const int G = activeSlot;
    detectorRunStereo (states[G][0], states[G][1], R[0], R[1], len, slots[G], curves, cs.timingPos,
                       cs.onset[G], GRs[0], GRs[1], ! referenceForm);
    const float image = sm.imageLinkNow;
    if (image > 0.0f)
    {
        int j = 0;
#if BRAX_CORE_WIDE
        if (wide)
        {
            j = len & ~7;
            imageLinkWide (GRs[0], GRs[1], j, image);
        }
#endif
#if BRAX_ENGINE_PACKED
        const __m128 imageV = _mm_set1_ps (image);
        for (; j + 4 <= len; j += 4)
        {
            const __m128 g0 = _mm_load_ps (&GRs[0][j]), g1 = _mm_load_ps (&GRs[1][j]);
            const __m128 mx = packed::maxOf (g0, g1);
            _mm_store_ps (&GRs[0][j], _mm_add_ps (g0, _mm_mul_ps (_mm_sub_ps (mx, g0), imageV)));
            _mm_store_ps (&GRs[1][j], _mm_add_ps (g1, _mm_mul_ps (_mm_sub_ps (mx, g1), imageV)));
        }
#endif
        for (; j < len; ++j)
        {
            const float g0 = GRs[0][j], g1 = GRs[1][j];
            const float mx = std::max (g0, g1);
            GRs[0][j] = g0 + (mx - g0) * image;
            GRs[1][j] = g1 + (mx - g1) * image;
        }
    }
}

// One channel's detector over a stretch where the side-by-side run can take it: false
// (and nothing done) where it cannot.
bool CompressorEngine::coreStretchDetectMono (CoreState& cs, int len, const float (*Dd)[kCoreChunk], float* const* GRs,
                                              float* M) noexcept
{
    // One channel in the side-by-side run, the other lane a scratch copy fed the same
    // levels: every lane computes its own channel alone, so the results are those of
    // the single step (the copy keeps the second lane's work like the first's).
    const DetectorSlot& slot = slots[activeSlot];
    if (! referenceForm && ! (sm.slotFade < 1.0f) && ! slot.character.programRelease && ! slot.pair.anyShape)
    {
        alignas (16) float R[kCoreChunk], unused[kCoreChunk];
        const float m = (sm.makeupTo - sm.makeupFrom) * sm.slotFade + sm.makeupFrom;
        for (int j = 0; j < len; ++j)
        {
            const float d = Dd[0][j];
            R[j] = d >= 0.0f ? d : -kNegativeHalfWeight * d;
            M[j] = m;
        }
        DetectorState scratch = states[activeSlot][0];
        detectorRunStereo (states[activeSlot][0], scratch, R, R, len, slot, curves, cs.timingPos,
                           cs.onset[activeSlot], GRs[0], unused, true);
        return true;
    }
    return false;
}

// The detector over a stretch: the stretch forms where they apply, else sample by sample.
// Dd receives the linked detector samples, GRs the gain reductions, M the make-up.
template <int C>
void CompressorEngine::coreStretchDetect (CoreState& cs, int len, float (*Dd)[kCoreChunk], float* const* GRs, float* M,
                                          bool wide) noexcept
{
    bool detectDone = false;
    if constexpr (C == 2)
    {
        if (! (sm.slotFade < 1.0f))
        {
            coreStretchDetectStereo (cs, len, Dd, GRs, M, wide);
            detectDone = true;
        }
    }
    if constexpr (C == 1)
        detectDone = coreStretchDetectMono (cs, len, Dd, GRs, M);
    if (! detectDone)
        for (int j = 0; j < len; ++j)
        {
            float d[C], gr[C];
            for (int k = 0; k < C; ++k)
                d[k] = Dd[k][j];
            M[j] = coreSampleDetect<C> (cs, d, gr);
            for (int k = 0; k < C; ++k)
            {
                Dd[k][j] = d[k];
                GRs[k][j] = gr[k];
            }
        }
}

// A stretch of samples over which nothing glides, run stage by stage: every state
// belongs to one stage and one channel, so the results are those of the
// sample-by-sample order, while independent samples overlap (four at a time in an SSE
// register where a stage has no state of its own).
template <int C>
void CompressorEngine::coreStretch (CoreState& cs, int at, int len) noexcept
{
    alignas (32) float X[C][kCoreChunk], Dd[C][kCoreChunk], M[kCoreChunk];
    // The gain reductions of the stretch, each channel's row led by room for the one
    // before the stretch, which the output stage reads in place.
    alignas (32) float grRows[C][kGainRowLead + kCoreChunk + 8];
    float* GRs[C];
    for (int k = 0; k < C; ++k)
        GRs[k] = grRows[k] + kGainRowLead;

    // The eight-wide loops of the fast form.
    const bool wide = BRAX_CORE_WIDE && ! referenceForm && cpuHasAvx2Fma();
    (void) wide;

    coreStretchInput<C> (cs, at, len, X, Dd, wide);
    coreStretchDetect<C> (cs, len, Dd, GRs, M, wide);

    // Output stage.
#if BRAX_ENGINE_PACKED
    {
        for (int k = 0; k < C; ++k)   // the four-sample passes read up to the next multiple of 4
            for (int j = len; j < ((len + 3) & ~3); ++j)
                Dd[k][j] = 0.0f;
        if (cs.a.colourOn)
        {
            CoreFrame frame;
            frame.driveScale = cs.driveScale;
            frame.headroomGain = cs.headroomGain;
            frame.relBoost = cs.relBoost;
            frame.grDrive = cs.grDrive;
            outputStagePacked<C> (cs.a, frame, at, len, X, GRs, M, Dd);
            return;
        }
    }
#endif
    for (int k = 0; k < C; ++k)
        for (int j = 0; j < len; ++j)
            cs.a.main[k][at + j] = coreSampleOut (cs, k, X[k][j], GRs[k][j], M[j], Dd[k][j]);
}

//==============================================================================
template <int C>
void CompressorEngine::runCore (const CoreArgs& a)
{
    if (! (timeLogs.attackMs == params.attackMs) || ! (timeLogs.releaseMs == params.releaseMs))
    {
        timeLogs.attackMs = params.attackMs;
        timeLogs.releaseMs = params.releaseMs;
        timeLogs.attack = std::log (params.attackMs);
        timeLogs.release = std::log (params.releaseMs);
    }
    CoreState cs (*this, a);

    // Timing groups: the attack and release glide once per group, the slot onsets and the
    // colour drive per dB of gain reduction are refreshed, and the group runs either
    // sample by sample (something glides) or stage by stage (nothing does).
    constexpr int group = kTimingGroup;
    for (int start = 0, end = 0; start < a.n; start = end)
    {
        end = std::min (start + group, a.n);

        const bool movedA = smoothToward (sm.logAttackNow, cs.attackTarget, coefTiming);
        const bool movedR = smoothToward (sm.logReleaseNow, cs.releaseTarget, coefTiming);
        if (movedA || movedR || sm.slotFade < 1.0f)
            updateTimings();
        if (movedA || movedR)
        {
            cs.timingPos = timingPosition();
            cs.relBoost = 1.0f + 0.25f * releasePosition();
        }

        cs.grDrive = slots[activeSlot].allIn ? kGrDriveAllIn : kGrDrive;
        cs.onset[0] = computeCurveOnsetGain (curves, slots[0]);
        cs.onset[1] = computeCurveOnsetGain (curves, slots[1]);

        const bool smoothing = sm.classicLinkNow != a.classicTarget || sm.imageLinkNow != a.imageTarget
                            || sm.hotLinkNow != a.hotLinkTarget || sm.headroomDbNow != cs.headroomTarget
                            || sm.colourMixNow != cs.colourMixTarget || sm.lowCutNow != a.lowCutTarget
                            || sm.driveNow != a.driveTarget || sm.biasNow != a.biasTarget
                            || sm.h3Now != cs.h3Target
                            || sm.detGainLNow != detGainL || sm.detGainRNow != detGainR
                            || sm.driveL != tolerance.driveFactorL || sm.driveR != tolerance.driveFactorR;

        if (! smoothing)
        {
            // Nothing glides in this group. With the timings at rest and no slot crossfade,
            // nothing the groups recompute can change in the rest of the sub-block either
            // (the same timings, onsets and drive would come out), so the stretch runs on
            // to its end.
            if (! movedA && ! movedR && ! (sm.slotFade < 1.0f))
                end = a.n;
            for (int at = start; at < end; at += kCoreChunk)
                coreStretch<C> (cs, at, std::min (kCoreChunk, end - at));
            continue;
        }

        for (int i = start; i < end; ++i)
        {
            coreSampleGlide (cs);

            float x[C], d[C], gr[C];
            for (int k = 0; k < C; ++k)
            {
                d[k] = a.useSidechain ? a.sc[k][i] : 0.0f;
                x[k] = coreSampleIn (cs, k, a.main[k][i], d[k]);
            }
            const float m = coreSampleDetect<C> (cs, d, gr);
            for (int k = 0; k < C; ++k)
                a.main[k][i] = coreSampleOut (cs, k, x[k], gr[k], m, d[k]);
        }
    }
}
