/*
 * Turns the raw parameter values into the engine's parameter record. Each field is a relaxed load
 * from the atomics cached in rawValues. Small helpers turn choices into limited indices, switches
 * into booleans and percentages into fractions. It allocates nothing, so the block worker can call
 * it on the audio thread.
 */
#include "core/BraxProcessor.h"

namespace
{
    // Nearest integer (halves to even), limited to 0..k.
    inline std::int32_t indexOf (float v, int k) noexcept
    {
        // The limit keeps table lookups in range: with k = 3, 2.6 gives 3 and 5.0 also gives 3.
        return (std::int32_t) juce::jlimit (0, k, juce::roundToInt (v));
    }

    inline bool switchOf (float v) noexcept   { return v > 0.5f; }
    inline float percentOf (float v) noexcept { return v * 0.01f; }

    constexpr std::int32_t oversamplingFactors[] = { 1, 2, 4, 8 };
    constexpr float lookaheadTimesMs[] = { 0.0f, 1.0f, 2.0f, 5.0f };
}

EngineParams BraxProcessor::makeEngineParams() const noexcept
{
    using namespace brax;
    const auto read = [this] (ParameterIndex i) noexcept { return rawValues[(size_t) i]->load (std::memory_order_relaxed); };

    EngineParams p;
    p.inputDb = read (pInput);
    p.outputDb = read (pOutput);
    p.attackMs = read (pAttack);
    const float releaseValue = read (pRelease);
    // A release above 3501 ms means auto release, and the engine then gets a fixed 420 ms. For
    // example, 4000 gives autoRelease true with releaseMs 420.
    p.releaseMs = releaseValue > 3501.0f ? 420.0f : releaseValue;
    p.autoRelease = releaseValue > 3501.0f;
    p.ratioIndex = indexOf (read (pRatio), 7);
    p.allIn = switchOf (read (pAllIn));
    p.linkMode = indexOf (read (pLink), 2);
    p.linkAmount = percentOf (read (pLinkAmount));
    p.mix = percentOf (read (pMix));
    p.colour = indexOf (read (pColour), 2);
    p.headroomDb = read (pHeadroom);
    p.colourMix = percentOf (read (pColourMix));
    // The choice index picks the factor: 2.0 gives 4.
    p.oversampling = oversamplingFactors[indexOf (read (pOversampling), 3)];
    const float hpfValue = read (pScHpf);
    // Below 10 Hz the sidechain high-pass is off (0 Hz), so 9.5 gives 0.
    p.scHpfHz = hpfValue < 10.0f ? 0.0f : hpfValue;
    p.scBand = switchOf (read (pScBand));
    p.scEqFreq = read (pScEqFreq);
    p.scEqGainDb = read (pScEqGain);
    p.scEqQ = read (pScEqQ);
    p.extSidechain = switchOf (read (pExtSc));
    p.scListen = switchOf (read (pScListen));
    p.hotLink = switchOf (read (pHotLink));
    p.stereoMode = indexOf (read (pStereoMode), 2);
    p.attackShape = percentOf (read (pAttackShape));
    // The knee is soft only when the value rounds to exactly 1.
    p.softKnee = juce::roundToInt (read (pKnee)) == 1;
    p.lookaheadMs = lookaheadTimesMs[indexOf (read (pLookahead), 3)];
    p.autoGain = switchOf (read (pAutoGain));
    p.lowCut = switchOf (read (pLowCut));
    p.softClip = switchOf (read (pSoftClip));
    p.wetLowDb = read (pWetLow);
    p.wetHighDb = read (pWetHigh);
    p.delta = switchOf (read (pDelta));
    p.unit = juce::roundToInt (read (pUnit));
    p.skipColour = false;
    return p;
}
