/*
 * Sets up, clears and re-rates the compressor engine. prepare stores the base rate, sizes every
 * buffer from maxBlockSize, loads the halfband designs and computes the base-rate coefficients. It
 * then calls setOversampling, which derives osRate and redesigns every coefficient that depends on
 * it, and then reset, which clears all filter, saturator, ring and fade state. initPending is set
 * in both prepare and reset, and setOversampling skips updateTimings while it is set. setLookahead
 * turns milliseconds into base-rate samples, scales them by the current factor and clears both
 * delay rings.
 */
#include "CompressorEngine.h"

#include "EngineSupport.h"

// The engine object's lifecycle: construction, prepare, reset, the oversampling factor and
// the lookahead, and the filter designs that follow the rate.

using namespace engine;

namespace
{
// Third-order Bessel high-pass at 62 Hz (-3 dB), as a first- and a second-order section.
void designLowCut (Biquad& first, Biquad& second, double osRate) noexcept
{
    // Bilinear transform: K = 2·osRate, and W is the corner pre-warped through tan so it lands at
    // the stated frequency after warping.
    const double K = 2.0 * osRate;
    const double W = K * std::tan (194.77874452256717 / osRate);
    const double w1 = W / 1.3226;
    // First-order high-pass: b1 = -b0 puts a zero at DC, and the zero a2 and b2 make the biquad a
    // one-pole section.
    first.b0 = K / (w1 + K);
    first.b1 = -first.b0;
    first.b2 = 0.0;
    first.a1 = (w1 - K) / (w1 + K);
    first.a2 = 0.0;

    // Second-order high-pass: b0, b1 and b2 are in the ratio 1 : -2 : 1, a double zero at DC, and
    // every term is normalised by t.
    const double o = K * K;
    const double r = W * (2.0948 / 2.0954474) * K;
    const double q = W * W / 2.0954474;
    const double t = o + r + q;
    second.b0 = o / t;
    second.b1 = -2.0 * o / t;
    second.b2 = o / t;
    second.a1 = (2.0 * q - 2.0 * o) / t;
    second.a2 = (o - r + q) / t;
}
} // namespace

//==============================================================================
CompressorEngine::CompressorEngine()
{
    // Attack and release are kept as logarithms, and updateTimings turns them back with exp.
    sm.logAttackNow = std::log (params.attackMs);
    sm.logReleaseNow = std::log (params.releaseMs);
    // Uses whatever osRate holds before prepare; setOversampling recomputes this step.
    slotFadeStep = (float) (1.0 / (osRate * kSlotFadeSeconds));
    for (auto& slotStates : states)
        for (auto& s : slotStates)
            s.clear();
}

CompressorEngine::~CompressorEngine() = default;

void CompressorEngine::prepare (double newSampleRate, int maxBlockSize)
{
    // A NaN, infinite, zero or negative rate falls back to 48000.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
    // Zero, negative or 1 all become a block size of 1.
    maxBlock = maxBlockSize < 2 ? 1 : maxBlockSize;

    // Longest lookahead in base-rate samples, rounded up, plus one slot; the oversampled ring is
    // eight times this, as is osBuf below.
    const size_t baseRingSize = (size_t) std::ceil (sampleRate * kMaxLookaheadSeconds) + 1;
    for (auto& c : chains)
    {
        c.mainOs.prepare (maxBlock);
        c.scOs.prepare (maxBlock);
        c.dry.prepare();
        c.wetBuf.assign ((size_t) maxBlock, 0.0f);
        c.scBuf.assign ((size_t) maxBlock, 0.0f);
        c.osRing.assign (baseRingSize * 8, 0.0f);
        c.baseRing.assign (baseRingSize, 0.0f);
        c.osRingIndex = c.baseRingIndex = 0;
    }
    for (auto& b : osBuf)
        b.assign ((size_t) maxBlock * 8, 0.0f);

    osBank.load (iirHalfbandDesign());
    dryBank.load (iirHalfbandDesign());
    firOs.prepare (maxBlock);
    passFormToOversamplers();

    coefBase30 = onePoleCoef (kSmooth30MsT, sampleRate);
    coefAutoGain = onePoleCoef (kAutoGainT, sampleRate);
    fadeStep = (float) (1.0 / (sampleRate * kReconfigFadeSeconds));
    bypassStep = (float) (1.0 / (sampleRate * kBypassFadeSeconds));

    // The lookahead restarts at zero, so it must be set again after prepare.
    lookaheadSamples_ = lookaheadSamplesOs = 0;
    lookaheadMsApplied = 0.0f;
    initPending = true;

    // Designs the filters and rate coefficients for the new rate before reset clears the states
    // that run through them.
    setOversampling (factor_);
    reset();
}

void CompressorEngine::reset()
{
    for (auto& slotStates : states)
        for (auto& s : slotStates)
            s.clear();

    for (auto& c : chains)
    {
        c.mainOs.clear();
        c.scOs.clear();
        c.dry.clear();
        c.state.scHpf.clearState();
        c.state.scBandEq.clearState();
        c.state.scEq.clearState();
        c.state.inGuardPrev = c.state.outGuardPrev = 0.0f;
        c.state.saturator.clearHistory();
        c.state.dcGainX = c.state.dcGainY = c.state.dcColourX = c.state.dcColourY = 0.0f;
        c.state.lowCut1.clearState();
        c.state.lowCut2.clearState();
        c.state.wetLow.clearState();
        c.state.wetHigh.clearState();
        c.lastGr = c.state.lfLevel = c.state.lfEnvelope = 0.0f;
        c.state.meterDist = c.state.meterSignal = c.state.meterCross = 0.0f;
        clearRing (c.osRing, c.osRingIndex);
        clearRing (c.baseRing, c.baseRingIndex);
    }

    osBank.clear();
    dryBank.clear();
    firOs.clear();

    // A slotFade of 1 means no slot crossfade is running, so updateTimings updates only the active
    // slot.
    sm.slotFade = 1.0f;
    reconfigPending = false;
    holdSamples = 0;
    sm.fadeGain = 1.0f;
    sm.colourPercent = 0.0f;
    initPending = true;
    settled = false;
}

void CompressorEngine::passFormToOversamplers() noexcept
{
    for (auto& c : chains)
    {
        c.mainOs.setReferenceForm (referenceForm);
        c.scOs.setReferenceForm (referenceForm);
    }
    osBank.setReferenceForm (referenceForm);
    dryBank.setReferenceForm (referenceForm);
    firOs.setReferenceForm (referenceForm);
}

void CompressorEngine::setOversampling (int f)
{
    f = normaliseFactor (f);
    factor_ = f;
    // For example, a factor of 4 at 48000 gives an osRate of 192000.
    osRate = f * sampleRate;

    for (auto& c : chains)
    {
        c.mainOs.setFactor (f);
        c.scOs.setFactor (f);
        c.dry.setFactor (f);
        // The DC blocker pole is r = 1 - 2π·fc/osRate; for example, a 10 Hz corner at 192000 gives
        // r ≈ 0.99967.
        c.state.dcGainR = (float) (1.0 - kGainDcHz * kTwoPi / osRate);
        c.state.dcColourR = (float) (1.0 - kColourDcHz * kTwoPi / osRate);
        // Cleared because these histories were built at the old rate.
        c.state.dcGainX = c.state.dcGainY = c.state.dcColourX = c.state.dcColourY = 0.0f;
        c.state.inGuardPrev = c.state.outGuardPrev = 0.0f;
        c.state.saturator.clearHistory();

        designLowCut (c.state.lowCut1, c.state.lowCut2, osRate);
        c.state.lowCut1.clearState();
        c.state.lowCut2.clearState();

        // The H3 emphasis corner is a frequency, so it follows the rate too.
        designH3 (c);

        // Only the oversampled ring changes length in samples, so the base ring keeps its
        // contents.
        clearRing (c.osRing, c.osRingIndex);
    }
    // For example, 240 base samples at factor 4 give 960 oversampled samples.
    lookaheadSamplesOs = lookaheadSamples_ * f;

    osBank.clear();
    dryBank.clear();
    // firOs takes only 4 or 8; every factor other than 8 sets it to 4.
    firOs.setFactor (f == 8 ? 8 : 4);

    coefOs30 = onePoleCoef (kSmooth30MsT, osRate);
    coefOs50 = onePoleCoef (kSmooth50MsT, osRate);
    coefOs20 = onePoleCoef (kSmooth20MsT, osRate);
    coefTiming = onePoleCoef (kTimingGlideT, osRate);
    coefLf150 = onePoleCoef (kLowFrequency150HzT, osRate);
    coefEnv20 = onePoleCoef (kColourEnvelopeT, osRate);
    coefMeter = onePoleCoef (kColourMeterT, osRate);
    slotFadeStep = (float) (1.0 / (osRate * kSlotFadeSeconds));

    updateSidechainFilters();
    // During prepare, timings wait until initPending is cleared elsewhere.
    if (! initPending)
        updateTimings();
}

void CompressorEngine::setLookahead (float ms)
{
    ms = normaliseLookahead (ms);
    lookaheadMsApplied = ms;
    // For example, 5 ms at 48000 rounds to 240 samples.
    lookaheadSamples_ = (int) std::round ((double) ms * 0.001 * sampleRate);
    lookaheadSamplesOs = lookaheadSamples_ * factor_;
    for (auto& c : chains)
    {
        // Both rings are cleared so no sample written at the old delay is read at the new one.
        clearRing (c.osRing, c.osRingIndex);
        clearRing (c.baseRing, c.baseRingIndex);
    }
}

void CompressorEngine::updateSidechainFilters()
{
    for (auto& c : chains)
    {
        // The high-pass is off below kScHpfMinHz; when on, it is a first-order bilinear design
        // with k = tan(π·f/osRate) and a zero at DC.
        c.state.scHpfOn = scHpfHz >= kScHpfMinHz;
        if (c.state.scHpfOn)
        {
            const double k = std::tan (3.14159265358979 * (double) scHpfHz / osRate);
            c.state.scHpf.b0 = 1.0 / (1.0 + k);
            c.state.scHpf.b1 = -c.state.scHpf.b0;
            c.state.scHpf.b2 = 0.0;
            c.state.scHpf.a1 = (k - 1.0) / (k + 1.0);
            c.state.scHpf.a2 = 0.0;
        }
        c.state.scBandOn = scBand != 0;
        if (c.state.scBandOn)
            designPeaking (c.state.scBandEq, std::min (kMaxPeakShare * osRate, kScBandHz), kScBandQ, kScBandDb, osRate);
        // The EQ is on when its gain reaches kScEqMinDb in either direction, cut or boost.
        c.state.scEqOn = std::abs (scEqGainDb) >= kScEqMinDb;
        if (c.state.scEqOn)
            designPeaking (c.state.scEq, std::min (kMaxPeakShare * osRate, (double) scEqFreq), scEqQ, scEqGainDb, osRate);
    }
}

void CompressorEngine::designH3 (ChannelChain& c) const
{
    // The pre and de shelves get equal and opposite gains, both scaled by sm.h3Now.
    designLowShelf (c.state.h3Pre, kH3ShelfHz, kH3ShelfDb * (double) sm.h3Now, osRate);
    designLowShelf (c.state.h3De, kH3ShelfHz, -kH3ShelfDb * (double) sm.h3Now, osRate);
}

void CompressorEngine::updateWetShelves()
{
    for (auto& c : chains)
    {
        // Unlike the other filters, the wet shelves are designed at the base sampleRate.
        designLowShelf (c.state.wetLow, kWetLowShelfHz, sm.wetLowDbNow, sampleRate);
        designHighShelf (c.state.wetHigh, kWetHighShelfHz, sm.wetHighDbNow, sampleRate);
    }
}

void CompressorEngine::updateTimings()
{
    const float a = std::exp (sm.logAttackNow);
    const float r = std::exp (sm.logReleaseNow);
    // While a slot crossfade is running, both slots get the new timings.
    const bool both = sm.slotFade < 1.0f;
    for (int s = 0; s < 2; ++s)
        if (s == activeSlot || both)
            updateSlotTimings (slots[s], a, r, params.autoRelease != 0, osRate, attackShapeApplied,
                               tolerance.timingFactorL, tolerance.timingFactorR);
}

float CompressorEngine::timingPosition() const noexcept
{
    // Works from the log-domain attack and release, not from their exponentiated values.
    return computeTimingPosition (sm.logAttackNow, sm.logReleaseNow, params.autoRelease != 0);
}

float CompressorEngine::releasePosition() const noexcept
{
    return computeReleasePosition (sm.logReleaseNow, params.autoRelease != 0);
}

