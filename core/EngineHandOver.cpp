#include "core/BraxProcessor.h"

namespace
{
    // Nearest integer (halves to even), limited to 0..k.
    inline std::int32_t indexOf (float v, int k) noexcept
    {
        return (std::int32_t) juce::jlimit (0, k, juce::roundToInt (v));
    }

    inline bool switchOf (float v) noexcept   { return v > 0.5f; }
    inline float percentOf (float v) noexcept { return v * 0.01f; }

    constexpr std::int32_t oversamplingFactors[] = { 1, 2, 4, 8 };
    constexpr float lookaheadTimesMs[] = { 0.0f, 1.0f, 2.0f, 5.0f };
}

EngineParams BraxProcessor::makeEngineParams() const noexcept
{
    // Positions in rawValues (engine order).
    enum : size_t
    {
        input, output, attack, release, ratio, allin, link, linkamt,
        mix, colour, headroom, satmix, oversampling, schpf, scband, sceqfreq,
        sceqgain, sceqq, sclisten, extsc, hotlink, stereomode, attackshape, knee,
        lookahead, autogain, hpf, softclip, wetlow, wethigh, delta, unit
    };

    const auto read = [this] (size_t i) noexcept { return rawValues[i]->load (std::memory_order_relaxed); };

    EngineParams p;
    p.inputDb = read (input);
    p.outputDb = read (output);
    p.attackMs = read (attack);
    const float releaseValue = read (release);
    p.releaseMs = releaseValue > 3501.0f ? 420.0f : releaseValue;
    p.autoRelease = releaseValue > 3501.0f;
    p.ratioIndex = indexOf (read (ratio), 7);
    p.allIn = switchOf (read (allin));
    p.linkMode = indexOf (read (link), 2);
    p.linkAmount = percentOf (read (linkamt));
    p.mix = percentOf (read (mix));
    p.colour = indexOf (read (colour), 2);
    p.headroomDb = read (headroom);
    p.colourMix = percentOf (read (satmix));
    p.oversampling = oversamplingFactors[indexOf (read (oversampling), 3)];
    const float hpfValue = read (schpf);
    p.scHpfHz = hpfValue < 10.0f ? 0.0f : hpfValue;
    p.scBand = switchOf (read (scband));
    p.scEqFreq = read (sceqfreq);
    p.scEqGainDb = read (sceqgain);
    p.scEqQ = read (sceqq);
    p.extSidechain = switchOf (read (extsc));
    p.scListen = switchOf (read (sclisten));
    p.hotLink = switchOf (read (hotlink));
    p.stereoMode = indexOf (read (stereomode), 2);
    p.attackShape = percentOf (read (attackshape));
    p.softKnee = juce::roundToInt (read (knee)) == 1;
    p.lookaheadMs = lookaheadTimesMs[indexOf (read (lookahead), 3)];
    p.autoGain = switchOf (read (autogain));
    p.lowCut = switchOf (read (hpf));
    p.softClip = switchOf (read (softclip));
    p.wetLowDb = read (wetlow);
    p.wetHighDb = read (wethigh);
    p.delta = switchOf (read (delta));
    p.unit = juce::roundToInt (read (unit));
    p.skipColour = false;
    return p;
}
