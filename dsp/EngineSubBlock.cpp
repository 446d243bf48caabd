#include "CompressorEngine.h"

#include "EnginePacked.h"
#include "EngineSupport.h"
#include "SimdSupport.h"

// One sub-block at the base rate: input conditioning, M/S, up to the oversampled rate,
// the core, the colour meter, back down, then the output stage (auto gain, wet shelves,
// mix, delta, sidechain listen, ceiling, bypass crossfade and reconfiguration fade).

using namespace engine;

namespace
{
// Per-sample passes of the sub-block four samples at a time where packed forms are built
// in, each lane computing exactly what the scalar statement computes (the scalar loop
// finishes the tail and is the whole pass otherwise). `usePacked` off keeps the scalar form.

// dst[i] = src[i] when |src[i]| <= kInputLimit, else 0 (a NaN fails the test).
void sanitiseRun (const float* src, float* dst, int n, bool usePacked) noexcept
{
    int i = 0;
#if BRAX_ENGINE_PACKED
    if (usePacked)
    {
        const __m128 limit = _mm_set1_ps (kInputLimit);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 v = _mm_loadu_ps (src + i);
            _mm_storeu_ps (dst + i, _mm_and_ps (_mm_cmple_ps (packed::abs (v), limit), v));
        }
    }
#endif
    for (; i < n; ++i)
    {
        const float v = src[i];
        dst[i] = std::abs (v) <= kInputLimit ? v : 0.0f;
    }
}

// (a, b) -> ((a + b) scale, (a - b) scale), in place: M/S with scale 0.5, back with 1.
template <bool Halve>
void sumDifferenceRun (float* a, float* b, int n, bool usePacked) noexcept
{
    int i = 0;
#if BRAX_ENGINE_PACKED
    if (usePacked)
    {
        const __m128 half = _mm_set1_ps (0.5f);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 x = _mm_loadu_ps (a + i), y = _mm_loadu_ps (b + i);
            __m128 sum = _mm_add_ps (x, y), difference = _mm_sub_ps (x, y);
            if (Halve)
            {
                sum = _mm_mul_ps (sum, half);
                difference = _mm_mul_ps (difference, half);
            }
            _mm_storeu_ps (a + i, sum);
            _mm_storeu_ps (b + i, difference);
        }
    }
#endif
    for (; i < n; ++i)
    {
        const float x = a[i], y = b[i];
        a[i] = Halve ? (x + y) * 0.5f : x + y;
        b[i] = Halve ? (x - y) * 0.5f : x - y;
    }
}

// w[i] = clampf (w[i], -kOutputCeiling, kOutputCeiling); max (lo, x) and min (hi, x) in
// this operand order pass a NaN through as std::max and std::min do.
void ceilingRun (float* w, int n, bool usePacked) noexcept
{
    int i = 0;
#if BRAX_ENGINE_PACKED
    if (usePacked)
    {
        const __m128 lo = _mm_set1_ps (-kOutputCeiling), hi = _mm_set1_ps (kOutputCeiling);
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (w + i, _mm_min_ps (hi, _mm_max_ps (lo, _mm_loadu_ps (w + i))));
    }
#endif
    for (; i < n; ++i)
        w[i] = clampf (w[i], -kOutputCeiling, kOutputCeiling);
}

// The output of a channel while nothing glides, slides or fades, in one pass: the wet/dry
// sum y = gk w mix + dryShare d, the ceiling when `ceiling` is set, and the bypass share
// and fade, (wetShare y + bypassMix d) fade. out may be d.
struct MixOut
{
    float gk, mix, dryShare, wetShare, bypassMix, fade;
    bool ceiling;
};

#if BRAX_ENGINE_PACKED && defined(__x86_64__)
 #define BRAX_SUBBLOCK_WIDE 1
// Eight samples at a time where AVX2 is at hand (the same operations without fused
// multiply-add, so the same bits as the four-sample and scalar forms); each returns where
// it stopped.

// wet[i] = src[i] x gin, src[i] taken as 0 where |src[i]| <= kInputLimit fails (a NaN
// fails it); `replaced` is set when any did.
[[gnu::target ("avx2,fma")]] int sanitiseGainWide (const float* src, float* wet, int n, float gin, bool& replaced) noexcept
{
    const __m256 limit = _mm256_set1_ps (kInputLimit), ginV = _mm256_set1_ps (gin);
    const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 allOk = _mm256_castsi256_ps (_mm256_set1_epi32 (-1));
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 v = _mm256_loadu_ps (src + i);
        const __m256 ok = _mm256_cmp_ps (_mm256_and_ps (v, absMask), limit, _CMP_LE_OQ);
        allOk = _mm256_and_ps (allOk, ok);
        _mm256_storeu_ps (wet + i, _mm256_mul_ps (_mm256_and_ps (ok, v), ginV));
    }
    replaced = replaced || _mm256_movemask_ps (allOk) != 0xff;
    return i;
}

[[gnu::target ("avx2,fma")]] int mixOutputWide (const float* w, const float* d, float* out, int n, const MixOut& m) noexcept
{
    const __m256 gv = _mm256_set1_ps (m.gk), mv = _mm256_set1_ps (m.mix), dv = _mm256_set1_ps (m.dryShare);
    const __m256 wetShare = _mm256_set1_ps (m.wetShare), bypassMix = _mm256_set1_ps (m.bypassMix);
    const __m256 fade = _mm256_set1_ps (m.fade);
    const __m256 lo = _mm256_set1_ps (-kOutputCeiling), hi = _mm256_set1_ps (kOutputCeiling);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 dry = _mm256_loadu_ps (d + i);
        __m256 y = _mm256_add_ps (_mm256_mul_ps (_mm256_mul_ps (gv, _mm256_loadu_ps (w + i)), mv), _mm256_mul_ps (dv, dry));
        if (m.ceiling)
            y = _mm256_min_ps (hi, _mm256_max_ps (lo, y));
        _mm256_storeu_ps (out + i, _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (wetShare, y), _mm256_mul_ps (bypassMix, dry)), fade));
    }
    return i;
}
#else
 #define BRAX_SUBBLOCK_WIDE 0
#endif

void mixOutputRun (const float* w, const float* d, float* out, int n, const MixOut& m, [[maybe_unused]] bool wide) noexcept
{
    int i = 0;
#if BRAX_SUBBLOCK_WIDE
    if (wide)
        i = mixOutputWide (w, d, out, n, m);
#endif
#if BRAX_ENGINE_PACKED
    {
        const __m128 gv = _mm_set1_ps (m.gk), mv = _mm_set1_ps (m.mix), dv = _mm_set1_ps (m.dryShare);
        const __m128 wetShare = _mm_set1_ps (m.wetShare), bypassMix = _mm_set1_ps (m.bypassMix);
        const __m128 fade = _mm_set1_ps (m.fade);
        const __m128 lo = _mm_set1_ps (-kOutputCeiling), hi = _mm_set1_ps (kOutputCeiling);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 dry = _mm_loadu_ps (d + i);
            __m128 y = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (gv, _mm_loadu_ps (w + i)), mv), _mm_mul_ps (dv, dry));
            if (m.ceiling)
                y = _mm_min_ps (hi, _mm_max_ps (lo, y));
            _mm_storeu_ps (out + i, _mm_mul_ps (_mm_add_ps (_mm_mul_ps (wetShare, y), _mm_mul_ps (bypassMix, dry)), fade));
        }
    }
#endif
    for (; i < n; ++i)
    {
        const float dry = d[i];
        float y = m.gk * w[i] * m.mix + m.dryShare * dry;
        if (m.ceiling)
            y = clampf (y, -kOutputCeiling, kOutputCeiling);
        out[i] = (m.wetShare * y + m.bypassMix * dry) * m.fade;
    }
}
} // namespace

//==============================================================================
// What the stages of one sub-block share: its buffers and shape, and the gains its glides
// move.
struct CompressorEngine::SubBlock
{
    float* const* ch;      // the channel buffers: the dry signal in, the output out
    int c, n, F;           // channels, base-rate samples, oversampling factor
    bool stereo, msOn;
    float* dry[2];         // the channel buffers, read as the dry signal
    float* wet[2];         // the wet signal at the base rate
    float gin;             // input gain
    float g;               // output gain with the auto gain
    float bypassTarget;
    // The eight-wide forms of the fast form (the same bits as the four-wide ones); runs that
    // compute what the scalar statements compute, four samples at a time past the reference
    // form.
    bool wideRuns, packedRuns;
    // How the signal goes up to the oversampled rate and back.
    enum class Path { bank, fir, perChannel } path;
};

// Both wet shelves on both channels, in place. Past the reference form the two sections
// run as one cascade with the shorter state chain, so that their recurrences overlap
// instead of running one pass after the other.
void CompressorEngine::runWetShelvesPaired (SubBlock& sb, int count) noexcept
{
    float* const* wet = sb.wet;
    if (referenceForm)
    {
        processBiquadPair (chains[0].state.wetLow, chains[1].state.wetLow, wet[0], wet[1], count);
        processBiquadPair (chains[0].state.wetHigh, chains[1].state.wetHigh, wet[0], wet[1], count);
    }
    else
        processBiquadCascadePair<2, true> ({ &chains[0].state.wetLow, &chains[0].state.wetHigh },
                                     { &chains[1].state.wetLow, &chains[1].state.wetHigh }, wet[0], wet[1], count);
}

// Input gain and sanitising, into the wet buffers. The dry signal stays where it came in:
// the channel buffers are only written by the last step, which reads each dry sample
// before it writes that sample's output. A sample out of range is replaced there by 0.
void CompressorEngine::subBlockInput (SubBlock& sb) noexcept
{
    float* const* ch = sb.ch;
    float* const* wet = sb.wet;
    const int c = sb.c, n = sb.n;
    float gin = sb.gin;
    [[maybe_unused]] const bool wideRuns = sb.wideRuns;
    const float inDb = params.inputDb;
    int sanitised = 0;
    bool replaced = false;   // some sample of [0, sanitised) was out of range
#if BRAX_ENGINE_PACKED
    if (sm.inputDbNow == inDb)
    {
        // The input gain stands still: eight or four samples at a time.
 #if BRAX_SUBBLOCK_WIDE
        if (wideRuns)
            for (int k = 0; k < c; ++k)
                sanitised = sanitiseGainWide (ch[k], wet[k], n, gin, replaced);
 #endif
        const __m128 limit = _mm_set1_ps (kInputLimit), ginV = _mm_set1_ps (gin);
        __m128 allOk = _mm_castsi128_ps (_mm_set1_epi32 (-1));
        for (; sanitised + 4 <= n; sanitised += 4)
            for (int k = 0; k < c; ++k)
            {
                const __m128 v = _mm_loadu_ps (ch[k] + sanitised);
                const __m128 inRange = _mm_cmple_ps (packed::abs (v), limit);
                allOk = _mm_and_ps (allOk, inRange);
                _mm_storeu_ps (wet[k] + sanitised, _mm_mul_ps (_mm_and_ps (inRange, v), ginV));
            }
        replaced = replaced || _mm_movemask_ps (allOk) != 15;
    }
#endif
    if (replaced)
        for (int k = 0; k < c; ++k)
            for (int i = 0; i < sanitised; ++i)
                if (! (std::abs (ch[k][i]) <= kInputLimit))
                    ch[k][i] = 0.0f;
    for (int i = sanitised; i < n; ++i)
    {
        if (sm.inputDbNow != inDb && smoothToward (sm.inputDbNow, inDb, coefBase30))
            gin = dbToGain (sm.inputDbNow);
        for (int k = 0; k < c; ++k)
        {
            float v = ch[k][i];
            if (! (std::abs (v) <= kInputLimit))
                ch[k][i] = v = 0.0f;
            wet[k][i] = v * gin;
        }
    }
    sb.gin = gin;
}

// M/S, then up to the oversampled rate: the core's main rows, and its sidechain rows when
// the external sidechain is in use.
void CompressorEngine::subBlockUp (SubBlock& sb, CoreArgs& a, const float* const* sc, int numSc) noexcept
{
    float* const* wet = sb.wet;
    const int c = sb.c, n = sb.n, F = sb.F;
    const bool msOn = sb.msOn, packedRuns = sb.packedRuns;
    const SubBlock::Path path = sb.path;
    if (msOn)
        sumDifferenceRun<true> (wet[0], wet[1], n, packedRuns);

    // Up to the oversampled rate.
    switch (path)
    {
        case SubBlock::Path::bank:
            osBank.upsample (wet[0], wet[1], n, osBuf[0].data(), osBuf[1].data());
            a.main[0] = osBuf[0].data();
            a.main[1] = osBuf[1].data();
            break;
        case SubBlock::Path::fir:
            firOs.upsample (wet[0], wet[1], n, osBuf[0].data(), osBuf[1].data());
            a.main[0] = osBuf[0].data();
            a.main[1] = osBuf[1].data();
            break;
        case SubBlock::Path::perChannel:
            // At 1x the core works on the wet buffers themselves.
            for (int k = 0; k < c; ++k)
                a.main[k] = F == 1 ? wet[k] : chains[k].mainOs.upsample (wet[k], n);
            break;
    }

    if (a.useSidechain)
    {
        for (int k = 0; k < c; ++k)
        {
            sanitiseRun (sc[std::min (k, numSc - 1)], chains[k].scBuf.data(), n, packedRuns);
        }
        if (msOn)
            sumDifferenceRun<true> (chains[0].scBuf.data(), chains[1].scBuf.data(), n, packedRuns);
        if (F == 1)
        {
            for (int k = 0; k < c; ++k)
                a.sc[k] = chains[k].scBuf.data();
        }
        else if (c == 2 && Oversampler::upsamplePair (chains[0].scOs, chains[1].scOs, chains[0].scBuf.data(),
                                                 chains[1].scBuf.data(), n))
        {
            a.sc[0] = chains[0].scOs.bufferA();
            a.sc[1] = chains[1].scOs.bufferA();
        }
        else
            for (int k = 0; k < c; ++k)
                a.sc[k] = chains[k].scOs.upsample (chains[k].scBuf.data(), n);
    }
}

// Colour activity: the part of the colour residue not correlated with the signal.
void CompressorEngine::updateColourMeter (int c, bool colourOn) noexcept
{
    if (colourOn)
    {
        float best = 0.0f;
        for (int k = 0; k < c; ++k)
        {
            const ChannelChain& chain = chains[k];
            if (chain.state.meterSignal > kMeterSignalFloor)
            {
                const float un = std::max (chain.state.meterDist - chain.state.meterCross * chain.state.meterCross / chain.state.meterSignal, 0.0f);
                best = std::max (best, 100.0f * std::sqrt (un / chain.state.meterSignal));
            }
        }
        sm.colourPercent = best;
    }
    else
    {
        sm.colourPercent = 0.0f;
    }
}

// Back to the base rate, and out of M/S.
void CompressorEngine::subBlockDown (SubBlock& sb, const CoreArgs& a) noexcept
{
    float* const* wet = sb.wet;
    const int c = sb.c, n = sb.n, F = sb.F;
    const bool msOn = sb.msOn, packedRuns = sb.packedRuns;
    const SubBlock::Path path = sb.path;
    switch (path)
    {
        case SubBlock::Path::bank: osBank.downsample (a.main[0], a.main[1], n, wet[0], wet[1]); break;
        case SubBlock::Path::fir: firOs.downsample (a.main[0], a.main[1], n, wet[0], wet[1]); break;
        case SubBlock::Path::perChannel:
            if (F != 1)
                for (int k = 0; k < c; ++k)
                    chains[k].mainOs.downsample (wet[k], n);
            break;
    }

    if (msOn)
        sumDifferenceRun<false> (wet[0], wet[1], n, packedRuns);
}

// The auto gain the output glides toward (dB, within -30..30): the net gain reduction the
// curve gives a level of the input gain less 18 dB (less its make-up), less the input gain.
float CompressorEngine::autoGainTargetDb() const noexcept
{
    float autoGainTarget = 0.0f;
    if (params.autoGain)
    {
        const DetectorSlot& slot = slots[activeSlot];
        const float x = curves.gainReduction (slot.ratioIndex, slot.allIn, timingPosition(),
                                              params.inputDb - 18.0f, slot.softKnee);
        const float w = std::min (std::max (x, 0.0f) / 3.0f, 1.0f);
        const float v = x - (2.0f - w) * w * sm.makeupTo - params.inputDb;
        autoGainTarget = clampf (v, -30.0f, 30.0f);
    }
    return autoGainTarget;
}

// One base-rate sample of the bypass slide (linear, bypassStep a sample, clamped to 0..1)
// and of the reconfiguration fade (down while a change waits, then the hold, then back up
// to 1).
BRAX_INLINE inline void CompressorEngine::stepBypassAndFade (float bypassTarget) noexcept
{
    if (sm.bypassMix < bypassTarget)
        sm.bypassMix = std::min (sm.bypassMix + bypassStep, 1.0f);
    else if (sm.bypassMix > bypassTarget)
        sm.bypassMix = std::max (sm.bypassMix - bypassStep, 0.0f);

    if (reconfigPending)
        sm.fadeGain = std::max (sm.fadeGain - fadeStep, 0.0f);
    else if (holdSamples >= 1)
        --holdSamples;
    else
        sm.fadeGain = std::min (sm.fadeGain + fadeStep, 1.0f);
}

// The dry signal aligned with the wet one: the oversampling's delay, as its own pass over
// the block (its filter states belong to it alone), then the lookahead delay as block
// copies.
void CompressorEngine::alignDry (SubBlock& sb) noexcept
{
    float* const* dry = sb.dry;
    const int c = sb.c, n = sb.n, F = sb.F;
    const bool stereo = sb.stereo;
    const int L = lookaheadSamples_;
    if (stereo && F == 2)
    {
        dryBank.roundTrip (dry[0], dry[1], n);
    }
    else if (F != 1)
    {
        for (int k = 0; k < c; ++k)
            chains[k].dry.processRun (dry[k], n);
    }

    // The lookahead delay of the dry signal, as block copies.
    if (L > 0)
        for (int k = 0; k < c; ++k)
            ringDelayRun (chains[k].baseRing.data(), chains[k].baseRingIndex, L, dry[k], n);
}

// The output while nothing glides: the shelves and the wet/dry sum run as passes of their
// own (each state belongs to one pass and one channel); only the bypass slide and the fade
// stay per sample.
void CompressorEngine::subBlockOutputSteady (SubBlock& sb, bool bypassAndFadeAtRest) noexcept
{
    float* const* ch = sb.ch;
    float* const* dry = sb.dry;
    float* const* wet = sb.wet;
    const int c = sb.c, n = sb.n;
    const float g = sb.g, gin = sb.gin;
    const bool wideRuns = sb.wideRuns, packedRuns = sb.packedRuns;
    const float bypassTarget = sb.bypassTarget;
    const bool shelves = sm.wetLowDbNow != 0.0f || sm.wetHighDbNow != 0.0f;
    const float mixNow = sm.mixNow, dryShare = 1.0f - sm.mixNow;
    const float outGainNow[2] = { sm.outGainLNow, sm.outGainRNow };
    const bool clip = sm.softClipNow > 0.0f;
    // Heard shelves of two channels: each shelf on both channels at once.
    const bool shelvesPaired = shelves && c == 2 && ! listenActive && ! deltaActive;
    if (shelvesPaired)
        runWetShelvesPaired (sb, n);
    if (! listenActive && ! deltaActive && bypassAndFadeAtRest)
    {
        // No slide and no fade under way either: the wet/dry sum and the output in one
        // pass per channel.
        for (int k = 0; k < c; ++k)
        {
            if (shelves && ! shelvesPaired)
                for (int i = 0; i < n; ++i)
                    wet[k][i] = chains[k].state.wetHigh.process (chains[k].state.wetLow.process (wet[k][i]));
            mixOutputRun (wet[k], dry[k], ch[k], n,
                          { g * outGainNow[k], mixNow, dryShare, 1.0f - sm.bypassMix, sm.bypassMix, sm.fadeGain, clip },
                          wideRuns);
        }
        return;
    }
    for (int k = 0; k < c; ++k)
    {
        ChannelChain& chain = chains[k];
        float* d = dry[k];
        float* w = wet[k];

        // The shelves run (and keep their states moving) even where their output is not
        // heard.
        if (shelves && (listenActive || deltaActive))
            for (int i = 0; i < n; ++i)
                (void) chain.state.wetHigh.process (chain.state.wetLow.process (w[i]));

        if (listenActive)
        {
            // y = W
        }
        else if (deltaActive)
        {
            for (int i = 0; i < n; ++i)
                w[i] = d[i] - w[i] / gin;
        }
        else
        {
            if (shelves && ! shelvesPaired)
                for (int i = 0; i < n; ++i)
                    w[i] = chain.state.wetHigh.process (chain.state.wetLow.process (w[i]));
            const float gk = g * outGainNow[k];
            int i = 0;
#if BRAX_ENGINE_PACKED
            const __m128 gv = _mm_set1_ps (gk), mv = _mm_set1_ps (mixNow), dv = _mm_set1_ps (dryShare);
            for (; i + 4 <= n; i += 4)
                _mm_storeu_ps (w + i, _mm_add_ps (_mm_mul_ps (_mm_mul_ps (gv, _mm_loadu_ps (w + i)), mv),
                                                  _mm_mul_ps (dv, _mm_loadu_ps (d + i))));
#endif
            for (; i < n; ++i)
                w[i] = gk * w[i] * mixNow + dryShare * d[i];
        }

        if (clip)
            ceilingRun (w, n, packedRuns);
    }

    int i = 0;
#if BRAX_ENGINE_PACKED
    if (bypassAndFadeAtRest)
    {
        // No slide and no fade under way: four samples at a time.
        const __m128 wetShare = _mm_set1_ps (1.0f - sm.bypassMix), bypassMix = _mm_set1_ps (sm.bypassMix);
        const __m128 fade = _mm_set1_ps (sm.fadeGain);
        for (; i + 4 <= n; i += 4)
            for (int k = 0; k < c; ++k)
                _mm_storeu_ps (ch[k] + i, _mm_mul_ps (_mm_add_ps (_mm_mul_ps (wetShare, _mm_loadu_ps (wet[k] + i)),
                                                                  _mm_mul_ps (bypassMix, _mm_loadu_ps (dry[k] + i))),
                                                      fade));
    }
#endif
    for (; i < n; ++i)
    {
        stepBypassAndFade (bypassTarget);

        const float wetShare = 1.0f - sm.bypassMix, bypassMix = sm.bypassMix, fade = sm.fadeGain;
        for (int k = 0; k < c; ++k)
            ch[k][i] = (wetShare * wet[k][i] + bypassMix * dry[k][i]) * fade;
    }
    return;
}

// The output while something glides, sample by sample: output and auto gain, mix, soft clip
// ceiling, balance and shelves glide; shelves, wet/dry sum (or listen or delta), ceiling,
// bypass slide and fade.
void CompressorEngine::subBlockOutputGliding (SubBlock& sb, float autoGainTarget, float softClipTarget) noexcept
{
    float* const* ch = sb.ch;
    float* const* dry = sb.dry;
    float* const* wet = sb.wet;
    const int c = sb.c, n = sb.n;
    const float gin = sb.gin, bypassTarget = sb.bypassTarget;
    float g = sb.g;
    const float shelfCoef = std::min ((float) kShelfGlideEvery * coefBase30, 1.0f);
    // Shelves that stand still over the block (so never redesigned in it) and whose input
    // is heard only through them run as a pass of their own, in place.
    const bool preShelved = sm.wetLowDbNow == params.wetLowDb && sm.wetHighDbNow == params.wetHighDb
                         && (sm.wetLowDbNow != 0.0f || sm.wetHighDbNow != 0.0f) && ! listenActive && ! deltaActive;
    if (preShelved)
    {
        if (c == 2)
            runWetShelvesPaired (sb, n);
        else
            for (int k = 0; k < c; ++k)
                for (int i = 0; i < n; ++i)
                    wet[k][i] = chains[k].state.wetHigh.process (chains[k].state.wetLow.process (wet[k][i]));
    }

    // smoothToward does nothing for a value at its target: most values usually are, so the
    // call is skipped for them.
    const auto glide = [] (float& current, float target, float coef) noexcept BRAX_INLINE
    {
        return current != target && smoothToward (current, target, coef);
    };
    for (int i = 0; i < n; ++i)
    {
        const bool movedOut = glide (sm.outputDbNow, params.outputDb, coefBase30);
        const bool movedAuto = glide (sm.autoGainDbNow, autoGainTarget, coefAutoGain);
        if (movedOut || movedAuto)
            g = dbToGain (sm.autoGainDbNow + sm.outputDbNow);
        glide (sm.mixNow, params.mix, coefBase30);
        glide (sm.softClipNow, softClipTarget, coefBase30);
        glide (sm.outGainLNow, outGainL, coefBase30);
        glide (sm.outGainRNow, outGainR, coefBase30);
        if (i % kShelfGlideEvery == 0)
        {
            const bool lo = glide (sm.wetLowDbNow, params.wetLowDb, shelfCoef);
            const bool hi = glide (sm.wetHighDbNow, params.wetHighDb, shelfCoef);
            if (lo || hi)
                updateWetShelves();
        }
        const bool shelves = sm.wetLowDbNow != 0.0f || sm.wetHighDbNow != 0.0f;

        stepBypassAndFade (bypassTarget);

        const float D[2] = { dry[0][i], c > 1 ? dry[1][i] : 0.0f };

        const float outGainNow[2] = { sm.outGainLNow, sm.outGainRNow };
        for (int k = 0; k < c; ++k)
        {
            ChannelChain& chain = chains[k];
            const float d = D[k];

            const float W = wet[k][i];
            const float Ws = (shelves && ! preShelved) ? chain.state.wetHigh.process (chain.state.wetLow.process (W)) : W;

            float y;
            if (listenActive)
                y = W;
            else if (deltaActive)
                y = d - W / gin;
            else
                y = g * outGainNow[k] * Ws * sm.mixNow + (1.0f - sm.mixNow) * d;

            if (sm.softClipNow > 0.0f)
                y = clampf (y, -kOutputCeiling, kOutputCeiling);

            ch[k][i] = ((1.0f - sm.bypassMix) * y + sm.bypassMix * d) * sm.fadeGain;
        }
    }
}

//==============================================================================
void CompressorEngine::processSubBlock (float* const* ch, int numChannels, int n, bool bypassed,
                                        const float* const* sc, int numSc)
{
    if (reconfigPending && sm.fadeGain <= 0.0f)
        applyDeferred();

    const int c = numChannels;
    const int F = factor_;
    const bool stereo = c == 2;
    const bool msOn = stereo && msActive;
    const bool linkAllowed = stereo && params.stereoMode != 1;

    CoreArgs a;
    a.n = n * F;
    a.classicTarget = (linkAllowed && params.linkMode == 1) ? params.linkAmount : 0.0f;
    a.imageTarget = (linkAllowed && params.linkMode == 2) ? params.linkAmount : 0.0f;
    a.useSidechain = params.extSidechain && numSc > 0;
    a.scFiltersOn = chains[0].state.scHpfOn || chains[0].state.scBandOn || chains[0].state.scEqOn
                 || chains[1].state.scHpfOn || chains[1].state.scBandOn || chains[1].state.scEqOn;
    a.hotLinkTarget = params.hotLink ? 1.0f : 0.0f;
    if (params.lowCut)
    {
        if (sm.lowCutNow == 0.0f)
            for (auto& chain : chains)
            {
                chain.state.lowCut1.clearState();
                chain.state.lowCut2.clearState();
            }
        a.lowCutTarget = 1.0f;
    }
    a.driveTarget = colourDrive (params.colour);
    a.biasTarget = colourBias (params.colour);
    a.linkAllowed = linkAllowed;

    SubBlock sb;
    sb.ch = ch;
    sb.c = c;
    sb.n = n;
    sb.F = F;
    sb.stereo = stereo;
    sb.msOn = msOn;
    sb.dry[0] = ch[0];
    sb.dry[1] = c > 1 ? ch[1] : nullptr;
    sb.wet[0] = chains[0].wetBuf.data();
    sb.wet[1] = chains[1].wetBuf.data();
    sb.gin = dbToGain (sm.inputDbNow);
    sb.bypassTarget = bypassed ? 1.0f : 0.0f;
    sb.wideRuns = BRAX_SUBBLOCK_WIDE && ! referenceForm && cpuHasAvx2Fma();
    sb.packedRuns = ! referenceForm;
    sb.path = (stereo && F == 2) ? SubBlock::Path::bank : ((stereo && F >= 4) ? SubBlock::Path::fir : SubBlock::Path::perChannel);

    subBlockInput (sb);
    subBlockUp (sb, a, sc, numSc);

    // The output gain with the auto gain, as the core's soft clip and the output read it.
    sb.g = dbToGain (sm.autoGainDbNow + sm.outputDbNow);
    a.g[0] = sb.g * sm.outGainLNow;
    a.g[1] = sb.g * sm.outGainRNow;
    a.colourOn = ! params.skipColour;
    a.softClipOn = sm.softClipNow > 0.0f && ! listenActive;

    if (c == 1)
        processScalarCore (a);
    else
        processStereoCore (a);

    updateColourMeter (c, a.colourOn);
    subBlockDown (sb, a);

    const float autoGainTarget = autoGainTargetDb();
    const float softClipTarget = params.softClip ? 1.0f : 0.0f;
    const bool smoothing = sm.outputDbNow != params.outputDb || sm.autoGainDbNow != autoGainTarget
                        || sm.mixNow != params.mix || sm.wetLowDbNow != params.wetLowDb
                        || sm.wetHighDbNow != params.wetHighDb || sm.softClipNow != softClipTarget
                        || sm.outGainLNow != outGainL || sm.outGainRNow != outGainR;
    const float bypassTarget = sb.bypassTarget;
    // No slide and no fade under way: every such step would leave them as they are.
    const bool bypassAndFadeAtRest = ! reconfigPending && holdSamples == 0 && sm.fadeGain == 1.0f
                                  && sm.bypassMix == bypassTarget;

    alignDry (sb);
    if (! smoothing)
        subBlockOutputSteady (sb, bypassAndFadeAtRest);
    else
        subBlockOutputGliding (sb, autoGainTarget, softClipTarget);
}
