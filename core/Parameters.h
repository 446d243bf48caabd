#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <optional>

namespace brax
{

// Parameter positions in layout order: the index of a parameter in the processor's
// parameter list (MIDI learn stores these indices; the processor's raw value pointers
// follow it too).
enum ParameterIndex : int
{
    pInput, pOutput, pAttack, pRelease, pRatio, pAllIn, pColour, pHeadroom,
    pScHpf, pScBand, pScEqFreq, pScEqGain, pScEqQ, pScListen, pExtSc, pLinkAmount,
    pLink, pHotLink, pStereoMode, pLowCut, pAutoGain, pColourMix, pWetLow, pWetHigh,
    pMix, pAttackShape, pKnee, pLookahead, pSoftClip, pUnit, pOversampling, pDelta,
    pBypass,
    numParameters
};

// The one table of parameters: each one's ID and how the product treats it, in layout
// order (row i describes index i; checked at compile time).
struct ParameterInfo
{
    ParameterIndex index;
    const char* id;
    bool monitoring;   // a listening mode: never restored on from a state, off after a snapshot
    bool inPresets;    // stored in and loaded from preset files
};

inline constexpr ParameterInfo parameterTable[numParameters] {
    { pInput, "input", false, true },           { pOutput, "output", false, true },
    { pAttack, "attack", false, true },         { pRelease, "release", false, true },
    { pRatio, "ratio", false, true },           { pAllIn, "allin", false, true },
    { pColour, "colour", false, true },         { pHeadroom, "headroom", false, true },
    { pScHpf, "schpf", false, true },           { pScBand, "scband", false, true },
    { pScEqFreq, "sceqfreq", false, true },     { pScEqGain, "sceqgain", false, true },
    { pScEqQ, "sceqq", false, true },           { pScListen, "sclisten", true, false },
    { pExtSc, "extsc", false, false },          { pLinkAmount, "linkamt", false, true },
    { pLink, "link", false, true },             { pHotLink, "hotlink", false, true },
    { pStereoMode, "stereomode", false, true }, { pLowCut, "hpf", false, true },
    { pAutoGain, "autogain", false, true },     { pColourMix, "satmix", false, true },
    { pWetLow, "wetlow", false, true },         { pWetHigh, "wethigh", false, true },
    { pMix, "mix", false, true },               { pAttackShape, "attackshape", false, true },
    { pKnee, "knee", false, true },             { pLookahead, "lookahead", false, true },
    { pSoftClip, "softclip", false, true },     { pUnit, "unit", false, false },
    { pOversampling, "oversampling", false, false }, { pDelta, "delta", true, false },
    { pBypass, "bypass", false, false },
};

constexpr bool parameterTableInLayoutOrder() noexcept
{
    for (int i = 0; i < numParameters; ++i)
        if (parameterTable[i].index != i)
            return false;
    return true;
}
static_assert (parameterTableInLayoutOrder(), "parameterTable rows must follow ParameterIndex");

// The parameter IDs in layout order (from parameterTable).
const std::array<const char*, numParameters>& parameterIds() noexcept;

// Position of an ID in the layout, or -1.
int parameterIndex (const juce::String& id) noexcept;

// True for "sclisten" and "delta" (exact, case-sensitive).
bool isMonitoringParameter (const juce::String& id) noexcept;

// The parameter layout of the product.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Logarithmic range from min to max (no step): v = min * (max / min)^n.
juce::NormalisableRange<float> logRange (float min, float max);

// Release range 50 .. 4000 ms, the top of the range meaning Auto.
juce::NormalisableRange<float> releaseRange();

// Sidechain high-pass range 0 .. 400 Hz; 0 means off.
juce::NormalisableRange<float> sidechainHighPassRange();

// Plain value to text.
juce::String decibelText (float x);
juce::String percentText (float x);
juce::String timeText (float ms);
juce::String releaseText (float ms);
juce::String hertzText (float hz);
juce::String offOrHertzText (float hz);
juce::String twoDecimalsText (float x);
juce::String shapeText (float x);
juce::String unitText (int unit);

// Typed text to plain value (the parameter's range snaps and clamps afterwards).
float parseNumber (const juce::String& text);
float parseTime (const juce::String& text);
float parseRelease (const juce::String& text);
float parseHertz (const juce::String& text);
float parseOffOrHertz (const juce::String& text);
float parseShape (const juce::String& text);
int parseDigits (const juce::String& text);

// The plain value the parameter at this layout index reads from typed text, before its range
// snaps and clamps it; nothing for a choice or a switch, whose texts are names.
std::optional<float> plainValueForText (int index, const juce::String& text);

// The unit a number typed without one is read in, for the parameters whose value texts name a
// unit of time or frequency: "ms" (attack texts show µs below 1 ms) and "Hz" (SC EQ texts show
// kHz from 1000 Hz). Empty for every other parameter.
juce::String unitOfBareNumbers (int index);

} // namespace brax
