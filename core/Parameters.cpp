#include "core/Parameters.h"

#include <cmath>
#include <limits>

namespace brax
{

namespace
{
    // Single-precision breakpoints of the release mapping: 10 / 11, and one unit in the
    // last place above 21 / 22.
    constexpr float releaseKnee = 0.9090909f;
    constexpr float releaseAutoFrom = 0.9545455f;
    constexpr float releaseAutoValue = 4000.0f;
    constexpr float releaseAutoAbove = 3501.0f;

    const juce::String& microSign()
    {
        static const juce::String mu (juce::CharPointer_UTF8 ("\xc2\xb5"));
        return mu;
    }

    juce::String fixedOrDefault (float x, int decimals)
    {
        return decimals > 0 ? juce::String (x, decimals) : juce::String (x);
    }

    using Attributes = juce::AudioParameterFloatAttributes;
    using TextFn = juce::String (*) (float);
    using ParseFn = float (*) (const juce::String&);

    // The text-to-value function of each float parameter (null for the others): one table for
    // the parameters and for the editor's reading of typed values.
    ParseFn parserFor (int index) noexcept
    {
        switch (index)
        {
            case pInput: case pOutput: case pHeadroom: case pScEqGain: case pScEqQ: case pLinkAmount:
            case pColourMix: case pWetLow: case pWetHigh: case pMix:
                return parseNumber;
            case pAttack:      return parseTime;
            case pRelease:     return parseRelease;
            case pScHpf:       return parseOffOrHertz;
            case pScEqFreq:    return parseHertz;
            case pAttackShape: return parseShape;
            default:           return nullptr;
        }
    }

    std::unique_ptr<juce::RangedAudioParameter> makeFloat (ParameterIndex index, const char* name,
                                                           juce::NormalisableRange<float> range, float def,
                                                           TextFn text)
    {
        const auto parse = parserFor (index);
        jassert (parse != nullptr);
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { parameterTable[index].id, 1 }, name, std::move (range), def,
            Attributes().withStringFromValueFunction ([text] (float v, int) { return text (v); })
                        .withValueFromStringFunction ([parse] (const juce::String& t) { return parse (t); }));
    }

    juce::NormalisableRange<float> linearRange (float min, float max, float step)
    {
        return juce::NormalisableRange<float> (min, max, step, 1.0f);
    }

    std::unique_ptr<juce::RangedAudioParameter> makeChoice (ParameterIndex index, const char* name,
                                                            juce::StringArray choices, int def)
    {
        return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { parameterTable[index].id, 1 }, name,
                                                             std::move (choices), def);
    }

    std::unique_ptr<juce::RangedAudioParameter> makeBool (ParameterIndex index, const char* name, bool automatable = true)
    {
        return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { parameterTable[index].id, 1 }, name, false,
                                                           juce::AudioParameterBoolAttributes().withAutomatable (automatable));
    }
}

//==============================================================================
const std::array<const char*, numParameters>& parameterIds() noexcept
{
    static const auto ids = []
    {
        std::array<const char*, numParameters> a {};
        for (int i = 0; i < numParameters; ++i)
            a[(size_t) i] = parameterTable[i].id;
        return a;
    }();
    return ids;
}

int parameterIndex (const juce::String& id) noexcept
{
    for (const auto& row : parameterTable)
        if (id == row.id)
            return row.index;
    return -1;
}

bool isMonitoringParameter (const juce::String& id) noexcept
{
    const int index = parameterIndex (id);
    return index >= 0 && parameterTable[index].monitoring;
}

//==============================================================================
// The skewed mappings compute in double precision and round to float once, at the end, so the
// two directions are the correctly rounded values of one mapping and its inverse. A plain value
// that a position gives then converts to a position and back to itself: what the parameter
// holds is what the parameter tree stores, and what an undo or redo step puts back. (Rounded in
// single precision the directions part by a unit in the last place at many positions: the tree
// then reads back another value than it stored, and records that as an undo step of its own,
// which drops the redo step.)
namespace
{
    using Mapping = float (*) (float start, float end, float value);

    // The value a mapped one settles on when it is converted to a position and back until it
    // stays put. With the mappings below that is the mapped value itself, except at a position
    // in a billion where rounding at a power of two parts the directions; one step settles it.
    float settled (float v, float start, float end, Mapping from, Mapping to, Mapping snap)
    {
        for (int step = 0; step < 4; ++step)
        {
            const auto back = snap (start, end, from (start, end, to (start, end, v)));
            if (back == v)
                break;
            v = back;
        }
        return v;
    }

    // A range over the three mappings whose positions give only values that survive the round
    // trip.
    juce::NormalisableRange<float> settledRange (float start, float end, Mapping from, Mapping to, Mapping snap)
    {
        return juce::NormalisableRange<float> (
            start, end,
            [from, to, snap] (float s, float e, float n) { return settled (snap (s, e, from (s, e, n)), s, e, from, to, snap); },
            [to] (float s, float e, float v) { return to (s, e, v); },
            [snap] (float s, float e, float v) { return snap (s, e, v); });
    }

    float logFrom (float start, float end, float n)
    {
        return (float) ((double) start * std::pow ((double) end / (double) start, (double) n));
    }

    float logTo (float start, float end, float v)
    {
        // Values at or below the start (typed 0 or negatives) sit at the bottom
        // instead of producing a NaN or a negative position.
        if (! (v > start))
            return 0.0f;
        return (float) juce::jmin (1.0, std::log ((double) v / (double) start) / std::log ((double) end / (double) start));
    }

    float unsnapped (float, float, float v) { return v; }

    float releaseFrom (float, float, float n)
    {
        if (n >= releaseAutoFrom)
            return releaseAutoValue;
        const double m = juce::jmin (n, releaseKnee);
        return (float) (50.0 * std::pow (70.0, m / (double) releaseKnee));
    }

    float releaseTo (float, float, float v)
    {
        if (v > releaseAutoAbove)
            return 1.0f;
        if (! (v > 50.0f))
            return 0.0f;
        return (float) juce::jlimit (0.0, (double) releaseKnee, std::log ((double) v / 50.0) / std::log (70.0) * (double) releaseKnee);
    }

    float releaseSnap (float, float, float v)
    {
        if (v > releaseAutoAbove)
            return releaseAutoValue;
        return juce::jlimit (50.0f, 3500.0f, v);
    }

    // Positions below 0.03 are "Off"; the rest of the travel (0.97) spans 20 to 400 Hz.
    constexpr float hpfOffBelow = 0.03f;
    constexpr double hpfSpan = 1.0 - (double) hpfOffBelow;

    float hpfFrom (float, float, float n)
    {
        if (n < hpfOffBelow)
            return 0.0f;
        return (float) (20.0 * std::pow (20.0, ((double) n - (double) hpfOffBelow) / hpfSpan));
    }

    float hpfTo (float, float, float v)
    {
        if (! (v >= 20.0f))
            return 0.0f;
        return (float) juce::jmin (1.0, (double) hpfOffBelow + hpfSpan * std::log ((double) v / 20.0) / std::log (20.0));
    }

    float hpfSnap (float, float, float v)
    {
        if (! (v >= 10.0f))
            return 0.0f;
        return juce::jlimit (20.0f, 400.0f, v);
    }
} // namespace

juce::NormalisableRange<float> logRange (float min, float max)
{
    return settledRange (min, max, logFrom, logTo, unsnapped);
}

juce::NormalisableRange<float> releaseRange()
{
    return settledRange (50.0f, 4000.0f, releaseFrom, releaseTo, releaseSnap);
}

juce::NormalisableRange<float> sidechainHighPassRange()
{
    return settledRange (0.0f, 400.0f, hpfFrom, hpfTo, hpfSnap);
}

//==============================================================================
juce::String decibelText (float x)
{
    return juce::String (x > 0.0f ? "+" : "") + fixedOrDefault (x, std::abs (x) < 10.0f ? 1 : 0) + " dB";
}

juce::String percentText (float x)
{
    return juce::String (juce::roundToInt (x)) + " %";
}

juce::String timeText (float ms)
{
    if (ms < 1.0f)
        return juce::String (juce::roundToInt (ms * 1000.0f)) + " " + microSign() + "s";

    const int decimals = ms < 10.0f ? 2 : (ms < 100.0f ? 1 : 0);
    return fixedOrDefault (ms, decimals) + " ms";
}

juce::String releaseText (float ms)
{
    return ms > releaseAutoAbove ? juce::String ("Auto") : timeText (ms);
}

juce::String hertzText (float hz)
{
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, hz < 10000.0f ? 2 : 1) + " kHz";
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::String offOrHertzText (float hz)
{
    return hz < 1.0f ? juce::String ("Off") : hertzText (hz);
}

juce::String twoDecimalsText (float x)
{
    return juce::String (x, 2);
}

juce::String shapeText (float x)
{
    const int r = juce::roundToInt (std::abs (x));
    if (r == 0)
        return "0";
    return juce::String (x < 0.0f ? "Soft " : "Punch ") + juce::String (r) + " %";
}

juce::String unitText (int unit)
{
    return juce::String::formatted ("#%04d", unit);
}

//==============================================================================
float parseNumber (const juce::String& text)
{
    return text.retainCharacters ("0123456789.-+").getFloatValue();
}

float parseTime (const juce::String& text)
{
    const float v = parseNumber (text);
    if (text.contains (microSign()) || text.containsIgnoreCase ("us"))
        return v / 1000.0f;
    return v;
}

float parseRelease (const juce::String& text)
{
    if (text.trim().startsWithIgnoreCase ("a"))
        return releaseAutoValue;

    // Seconds, or thousands as the panel's scale prints them ("2k"), as "k" reads for hertz.
    const float v = parseNumber (text);
    if (text.containsIgnoreCase ("k") || (text.containsIgnoreCase ("s") && ! text.containsIgnoreCase ("ms")))
        return v * 1000.0f;
    return v;
}

float parseHertz (const juce::String& text)
{
    const float v = parseNumber (text);
    return text.containsIgnoreCase ("k") ? v * 1000.0f : v;
}

float parseOffOrHertz (const juce::String& text)
{
    return text.containsIgnoreCase ("off") ? 0.0f : parseHertz (text);
}

float parseShape (const juce::String& text)
{
    const float v = parseNumber (text);
    return text.containsIgnoreCase ("soft") ? -std::abs (v) : v;
}

int parseDigits (const juce::String& text)
{
    // Accumulate wide and saturate, so a long run of digits clamps instead of wrapping.
    constexpr std::int64_t cap = std::numeric_limits<int>::max();
    std::int64_t value = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c >= '0' && c <= '9')
            value = juce::jmin (cap, value * 10 + (std::int64_t) (c - '0'));
    }
    return (int) value;
}

std::optional<float> plainValueForText (int index, const juce::String& text)
{
    if (index == pUnit)
        return (float) parseDigits (text);
    if (const auto parse = parserFor (index))
        return parse (text);
    return std::nullopt;
}

juce::String unitOfBareNumbers (int index)
{
    switch (index)
    {
        case pAttack: case pRelease:  return "ms";
        case pScHpf: case pScEqFreq:  return "Hz";
        default:                      return {};
    }
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> p;
    p.reserve ((size_t) numParameters);

    p.push_back (makeFloat (pInput, "Input", linearRange (-12.0f, 36.0f, 0.01f), 0.0f, decibelText));
    p.push_back (makeFloat (pOutput, "Output", linearRange (-36.0f, 18.0f, 0.01f), 0.0f, decibelText));
    p.push_back (makeFloat (pAttack, "Attack", logRange (0.05f, 40.0f), 1.2f, timeText));
    p.push_back (makeFloat (pRelease, "Release", releaseRange(), 420.0f, releaseText));
    p.push_back (makeChoice (pRatio, "Ratio", { "1:1", "2:1", "3:1", "4:1", "6:1", "10:1", "20:1", "SLAM" }, 4));
    p.push_back (makeBool (pAllIn, "ALL-IN"));
    p.push_back (makeChoice (pColour, "Colour", { "Clean", "H2", "H3" }, 0));
    p.push_back (makeFloat (pHeadroom, "Headroom", linearRange (-12.0f, 12.0f, 0.01f), 0.0f, decibelText));
    p.push_back (makeFloat (pScHpf, "SC HPF", sidechainHighPassRange(), 0.0f, offOrHertzText));
    p.push_back (makeBool (pScBand, "BAND"));
    p.push_back (makeFloat (pScEqFreq, "SC EQ Freq", logRange (20.0f, 18000.0f), 1000.0f, hertzText));
    p.push_back (makeFloat (pScEqGain, "SC EQ Gain", linearRange (-18.0f, 18.0f, 0.01f), 0.0f, decibelText));
    p.push_back (makeFloat (pScEqQ, "SC EQ Q", logRange (0.3f, 4.0f), 1.0f, twoDecimalsText));
    p.push_back (makeBool (pScListen, "SC Listen", false));
    p.push_back (makeBool (pExtSc, "Ext SC"));
    p.push_back (makeFloat (pLinkAmount, "Link %", linearRange (0.0f, 100.0f, 0.1f), 100.0f, percentText));
    p.push_back (makeChoice (pLink, "Link", { "Off", "Classic", "Image" }, 2));
    p.push_back (makeBool (pHotLink, "HOT LINK"));
    p.push_back (makeChoice (pStereoMode, "Stereo Mode", { "Stereo", "Dual", "M/S" }, 0));
    p.push_back (makeBool (pLowCut, "Low Cut 80 Hz"));
    p.push_back (makeBool (pAutoGain, "Auto Gain"));
    p.push_back (makeFloat (pColourMix, "Colour Mix", linearRange (0.0f, 100.0f, 0.1f), 100.0f, percentText));
    p.push_back (makeFloat (pWetLow, "Wet Low", linearRange (-6.0f, 6.0f, 0.01f), 0.0f, decibelText));
    p.push_back (makeFloat (pWetHigh, "Wet High", linearRange (-6.0f, 6.0f, 0.01f), 0.0f, decibelText));
    p.push_back (makeFloat (pMix, "Mix", linearRange (0.0f, 100.0f, 0.1f), 100.0f, percentText));
    p.push_back (makeFloat (pAttackShape, "Attack Shape", linearRange (-100.0f, 100.0f, 0.1f), 0.0f, shapeText));
    p.push_back (makeChoice (pKnee, "Knee", { "Hard", "Soft" }, 0));
    p.push_back (makeChoice (pLookahead, "Lookahead", { "Off", "1 ms", "2 ms", "5 ms" }, 0));
    p.push_back (makeBool (pSoftClip, "Soft Clip"));
    p.push_back (std::make_unique<juce::AudioParameterInt> (
        juce::ParameterID { parameterTable[pUnit].id, 1 }, "Unit", 1, 9999, 412,
        juce::AudioParameterIntAttributes().withStringFromValueFunction ([] (int v, int) { return unitText (v); })
                                           .withValueFromStringFunction ([] (const juce::String& t) { return parseDigits (t); })));
    p.push_back (makeChoice (pOversampling, "Oversampling", { "1x", "2x", "4x", "8x" }, 1));
    p.push_back (makeBool (pDelta, "Delta", false));
    p.push_back (makeBool (pBypass, "Power / bypass"));

    // The list is built in layout order: row for row the IDs of parameterTable.
    jassert ((int) p.size() == numParameters);
    for (int i = 0; i < (int) p.size(); ++i)
        jassert (p[(size_t) i]->getParameterID() == parameterTable[i].id);
    return { p.begin(), p.end() };
}

} // namespace brax
