/*
 * Applies a new EngineParams record to the engine. setParams stores the record and redesigns the
 * sidechain filters only when one of their settings changed. On the first call after preparation
 * (initPending), it applies oversampling, lookahead, modes and every smoothed value directly.
 * Later calls only raise reconfigPending for oversampling, lookahead, M/S, listen or delta
 * changes, and start a detector-slot crossfade for ratio, all-in or knee changes. Once
 * processSubBlock sees the fade reach zero, applyDeferred performs the waiting changes and sets a
 * hold before the fade back in.
 */
#include "CompressorEngine.h"

#include "EngineSupport.h"

// Applying a parameter record: what takes effect at once after preparation, what
// crossfades between the two detector slots, and the deferred reconfiguration behind a
// fade-out, hold and fade-in.

using namespace engine;

//==============================================================================
bool sameEngineParams (const EngineParams& a, const EngineParams& b) noexcept
{
    // Floats compare exactly, so a NaN in any float field makes two records unequal.
    return a.inputDb == b.inputDb && a.outputDb == b.outputDb && a.attackMs == b.attackMs
        && a.releaseMs == b.releaseMs && a.autoRelease == b.autoRelease && a.ratioIndex == b.ratioIndex
        && a.allIn == b.allIn && a.linkMode == b.linkMode && a.linkAmount == b.linkAmount
        && a.mix == b.mix && a.colour == b.colour && a.headroomDb == b.headroomDb
        && a.colourMix == b.colourMix && a.oversampling == b.oversampling && a.scHpfHz == b.scHpfHz
        && a.scBand == b.scBand && a.scEqFreq == b.scEqFreq && a.scEqGainDb == b.scEqGainDb
        && a.scEqQ == b.scEqQ && a.extSidechain == b.extSidechain && a.scListen == b.scListen
        && a.hotLink == b.hotLink && a.stereoMode == b.stereoMode && a.attackShape == b.attackShape
        && a.softKnee == b.softKnee && a.lookaheadMs == b.lookaheadMs && a.autoGain == b.autoGain
        && a.lowCut == b.lowCut && a.softClip == b.softClip && a.wetLowDb == b.wetLowDb
        && a.wetHighDb == b.wetHighDb && a.delta == b.delta && a.unit == b.unit
        && a.skipColour == b.skipColour;
}

float colourMeterToUnit (float percent) noexcept
{
    // Written as a negated comparison so that NaN, like anything at or below 0.25, gives 0.
    if (! (percent > 0.25f))
        return 0.0f;
    // Logarithmic map that reaches 1 at 3 percent: for example 1 percent gives log 4 / log 12 ≈
    // 0.56, and anything above 3 clamps to 1.
    return std::min (1.0f, std::log (4.0f * percent) / std::log (12.0f));
}

//==============================================================================
void CompressorEngine::setParams (const EngineParams& p)
{
    params = p;

    // The negated equalities count a NaN setting as a change, so the filters are redesigned on
    // every such call.
    if (! (p.scHpfHz == scHpfHz) || p.scBand != scBand || ! (p.scEqFreq == scEqFreq)
        || ! (p.scEqGainDb == scEqGainDb) || ! (p.scEqQ == scEqQ))
    {
        scHpfHz = p.scHpfHz;
        scBand = p.scBand;
        scEqFreq = p.scEqFreq;
        scEqGainDb = p.scEqGainDb;
        scEqQ = p.scEqQ;
        updateSidechainFilters();
    }

    const int newFactor = normaliseFactor (p.oversampling);
    const float newLookahead = normaliseLookahead (p.lookaheadMs);
    const bool ms = p.stereoMode == 2;

    // Right after preparation there is no audio to protect, so changes apply at once with the fade
    // fully open and nothing pending.
    if (initPending)
    {
        if (newFactor != factor_)
            setOversampling (newFactor);
        if (newLookahead != lookaheadMsApplied)
            setLookahead (newLookahead);
        msActive = ms;
        listenActive = p.scListen != 0;
        deltaActive = p.delta != 0;
        sm.fadeGain = 1.0f;
        reconfigPending = false;
    }
    else
    {
        // After that, these changes only wait: stepBypassAndFade ramps fadeGain down while
        // reconfigPending is set, and processSubBlock calls applyDeferred once it reaches 0.
        reconfigPending = newFactor != factor_ || newLookahead != lookaheadMsApplied || ms != msActive
                       || (p.scListen != 0) != listenActive || (p.delta != 0) != deltaActive;
    }

    bool retime = false;
    // A new unit reloads its tolerance. Threshold offsets are negated into detector gains, so an
    // offset of 1 dB gives a detector gain of about 0.891.
    if (p.unit != unitApplied)
    {
        unitApplied = p.unit;
        tolerance = unitTolerance ((std::uint32_t) p.unit);
        outGainL = dbToGain (tolerance.outputOffsetL);
        outGainR = dbToGain (tolerance.outputOffsetR);
        detGainL = dbToGain (-tolerance.thresholdOffsetL);
        detGainR = dbToGain (-tolerance.thresholdOffsetR);
        retime = true;
    }
    if (! (p.attackShape == attackShapeApplied))
    {
        attackShapeApplied = p.attackShape;
        retime = true;
    }
    // Auto release swaps the release time for its own (and the memory settings), so the
    // flag alone must refresh the timings even when releaseMs stays at 420.
    if ((p.autoRelease != 0) != autoReleaseApplied)
    {
        autoReleaseApplied = p.autoRelease != 0;
        retime = true;
    }

    const std::int32_t ratio = clampRatio (p.ratioIndex);
    const bool allIn = p.allIn != 0;
    const bool knee = p.softKnee != 0;
    DetectorSlot& active = slots[activeSlot];

    // Every smoothed value is snapped to its target so the first block does not glide from
    // defaults.
    if (initPending)
    {
        sm.autoGainDbNow = 0.0f;
        sm.lowCutNow = p.lowCut ? 1.0f : 0.0f;
        sm.h3Now = p.colour == 2 ? 1.0f : 0.0f;
        sm.wetLowDbNow = p.wetLowDb;
        sm.wetHighDbNow = p.wetHighDb;
        updateWetShelves();

        active.softKnee = knee;
        active.ratioIndex = ratio;
        active.allIn = allIn;
        active.character = makeRatioCharacter (ratio, allIn);

        sm.inputDbNow = p.inputDb;
        sm.outputDbNow = p.outputDb;
        sm.mixNow = p.mix;

        // Dual mode (1) turns both links off. Otherwise only the selected link mode receives
        // linkAmount.
        if (p.stereoMode == 1)
        {
            sm.classicLinkNow = sm.imageLinkNow = 0.0f;
        }
        else
        {
            sm.classicLinkNow = p.linkMode == 1 ? p.linkAmount : 0.0f;
            sm.imageLinkNow = p.linkMode == 2 ? p.linkAmount : 0.0f;
        }

        sm.hotLinkNow = p.hotLink ? 1.0f : 0.0f;
        sm.softClipNow = p.softClip ? 1.0f : 0.0f;
        sm.outGainLNow = outGainL;
        sm.outGainRNow = outGainR;
        sm.detGainLNow = detGainL;
        sm.detGainRNow = detGainR;
        sm.driveL = tolerance.driveFactorL;
        sm.driveR = tolerance.driveFactorR;

        sm.logAttackNow = std::log (p.attackMs);
        sm.logReleaseNow = std::log (p.releaseMs);
        sm.headroomDbNow = p.headroomDb;
        sm.colourMixNow = p.colourMix;

        sm.driveNow = colourDrive (p.colour);
        sm.biasNow = colourBias (p.colour);
        for (auto& c : chains)
        {
            c.state.saturator.setup (sm.driveNow, sm.biasNow);
            designH3 (c);
        }

        // Equal make-up ends and slotFade at 1 mean no slot crossfade is under way.
        sm.makeupFrom = sm.makeupTo = curves.makeup[ratio];
        sm.slotFade = 1.0f;
        initPending = false;
    }
    else if (ratio != active.ratioIndex || allIn != active.allIn || knee != active.softKnee)
    {
        // After initialisation, a detector change crossfades into the other slot instead of
        // switching abruptly, then falls through to updateTimings.
        startSlotCrossfade (slots, states, activeSlot, sm.slotFade, sm.makeupFrom, sm.makeupTo,
                            curves.makeup, ratio, allIn, knee);
    }
    else if (! retime)
    {
        // Nothing that affects timings changed, so updateTimings is skipped.
        return;
    }

    updateTimings();
}

void CompressorEngine::applyDeferred()
{
    const int f = normaliseFactor (params.oversampling);
    const float la = normaliseLookahead (params.lookaheadMs);
    const bool ms = params.stereoMode == 2;
    bool hold = false;

    if (f != factor_)
    {
        setOversampling (f);
        hold = true;
    }
    if (la != lookaheadMsApplied)
    {
        setLookahead (la);
        hold = true;
    }
    // Switching M/S empties the oversamplers and the guard, saturator and DC histories, since they
    // hold samples from the other channel layout.
    if (ms != msActive)
    {
        for (auto& c : chains)
        {
            c.mainOs.clear();
            c.state.inGuardPrev = c.state.outGuardPrev = 0.0f;
            c.state.saturator.clearHistory();
            c.state.dcGainX = c.state.dcGainY = c.state.dcColourX = c.state.dcColourY = 0.0f;
        }
        osBank.clear();
        firOs.clear();
        hold = true;
    }

    // Listen and delta toggle without a hold; only oversampling, lookahead and M/S changes set
    // one.
    listenActive = params.scListen != 0;
    deltaActive = params.delta != 0;
    msActive = ms;
    reconfigPending = false;
    // The fade stays at zero for the lookahead plus the oversampling latency plus an extra margin,
    // so the fade back in starts only after those delays have passed.
    holdSamples = hold ? lookaheadSamples_ + oversamplingLatency (factor_) + kReconfigExtraHold : 0;
}

