/*
 * Tests the parameter set that BraxProcessor exposes: IDs, names, ranges, defaults, flags and
 * types in processor order; the text shown for values and the values typed text becomes; the
 * release and sidechain high-pass mappings with their "Auto" top and "Off" bottom; round trips
 * through skewed ranges; and the table's monitoring and preset roles. Fixture wraps one processor
 * and converts every value through the parameter's own range, so the checks pass through the same
 * snapping and skew a host would meet.
 */
#include <gtest/gtest.h>

#include "core/BraxProcessor.h"
#include "core/Parameters.h"
#include "ulmo/ui/Helpers.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    using ulmo::utf8;

    struct Fixture
    {
        BraxProcessor processor;

        juce::RangedAudioParameter& param (const char* id)
        {
            auto* p = processor.parameters.getParameter (id);
            // Throwing makes a mistyped ID show up as a reported error with its name rather than a
            // null dereference.
            if (p == nullptr)
                throw std::runtime_error (std::string ("no parameter ") + id);
            return *p;
        }

        // Host text of a plain value, through the parameter's own range.
        juce::String textOf (const char* id, float plain)
        {
            auto& p = param (id);
            // The plain value is converted to a normalised position before getText, which formats
            // a position, allowing up to 64 characters.
            return p.getText (p.convertTo0to1 (plain), 64);
        }

        // Plain value that typed text ends at, after the parameter snaps it.
        float typed (const char* id, const juce::String& text)
        {
            auto& p = param (id);
            // getValueForText returns a normalised position, so converting it back gives the
            // clamped and snapped plain value.
            return p.convertFrom0to1 (p.getValueForText (text));
        }
    };
}

TEST (Parameters, TableOfIdsNamesRangesDefaults)
{
    struct Row { const char* id; const char* name; float min, max, def; bool automatable; };
    // Rows follow the processor's parameter order; row i is checked against params[i],
    // parameterIds()[i] and parameterIndex.
    const Row rows[] = {
        { "input", "Input", -12, 36, 0, true },           { "output", "Output", -36, 18, 0, true },
        { "attack", "Attack", 0.05f, 40, 1.2f, true },    { "release", "Release", 50, 4000, 420, true },
        { "ratio", "Ratio", 0, 7, 4, true },              { "allin", "ALL-IN", 0, 1, 0, true },
        { "colour", "Colour", 0, 2, 0, true },            { "headroom", "Headroom", -12, 12, 0, true },
        { "schpf", "SC HPF", 0, 400, 0, true },           { "scband", "BAND", 0, 1, 0, true },
        { "sceqfreq", "SC EQ Freq", 20, 18000, 1000, true }, { "sceqgain", "SC EQ Gain", -18, 18, 0, true },
        { "sceqq", "SC EQ Q", 0.3f, 4, 1, true },         { "sclisten", "SC Listen", 0, 1, 0, false },
        { "extsc", "Ext SC", 0, 1, 0, true },             { "linkamt", "Link %", 0, 100, 100, true },
        { "link", "Link", 0, 2, 2, true },                { "hotlink", "HOT LINK", 0, 1, 0, true },
        { "stereomode", "Stereo Mode", 0, 2, 0, true },   { "hpf", "Low Cut 80 Hz", 0, 1, 0, true },
        { "autogain", "Auto Gain", 0, 1, 0, true },       { "satmix", "Colour Mix", 0, 100, 100, true },
        { "wetlow", "Wet Low", -6, 6, 0, true },          { "wethigh", "Wet High", -6, 6, 0, true },
        { "mix", "Mix", 0, 100, 100, true },              { "attackshape", "Attack Shape", -100, 100, 0, true },
        { "knee", "Knee", 0, 1, 0, true },                { "lookahead", "Lookahead", 0, 3, 0, true },
        { "softclip", "Soft Clip", 0, 1, 0, true },       { "unit", "Unit", 1, 9999, 412, true },
        { "oversampling", "Oversampling", 0, 3, 1, true }, { "delta", "Delta", 0, 1, 0, false },
        { "bypass", "Power / bypass", 0, 1, 0, true },
    };

    Fixture f;
    const auto& params = f.processor.getParameters();
    ASSERT_EQ (params.size(), 33);
    ASSERT_EQ ((int) std::size (rows), brax::numParameters);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (juce::String (brax::parameterIds()[(size_t) i]), row.id);
        EXPECT_EQ (brax::parameterIndex (row.id), i);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->isAutomatable(), row.automatable);
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.min);
        EXPECT_FLOAT_EQ (range.end, row.max);
        // The tolerance scales with the size of the default: 1e-4 × max(1, |def|), so it is 1e-4
        // for 0 and 0.042 for release's 420.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), row.def, 1.0e-4f * std::max (1.0f, std::abs (row.def)));
        // The raw value the tree stores at construction must also match the default, within 4e-6
        // of the same scale.
        EXPECT_NEAR (f.processor.parameters.getRawParameterValue (row.id)->load(), row.def, 1.0e-6f * std::max (1.0f, std::abs (row.def)) * 4);
    }
    EXPECT_EQ (brax::parameterIndex ("nope"), -1);
}

TEST (Parameters, KindsAndChoiceTexts)
{
    Fixture f;
    struct Row { const char* id; juce::StringArray choices; };
    // Choice texts are listed in index order; the default indices give the DefaultTexts results,
    // for example ratio 4 shows "6:1".
    const Row choices[] = {
        { "ratio", { "1:1", "2:1", "3:1", "4:1", "6:1", "10:1", "20:1", "SLAM" } },
        { "colour", { "Clean", "H2", "H3" } },
        { "link", { "Off", "Classic", "Image" } },
        { "stereomode", { "Stereo", "Dual", "M/S" } },
        { "knee", { "Hard", "Soft" } },
        { "lookahead", { "Off", "1 ms", "2 ms", "5 ms" } },
        { "oversampling", { "1x", "2x", "4x", "8x" } },
    };
    for (const auto& row : choices)
    {
        auto* c = dynamic_cast<juce::AudioParameterChoice*> (&f.param (row.id));
        ASSERT_NE (c, nullptr) << row.id;
        EXPECT_EQ (c->choices, row.choices) << row.id;
    }

    // These ten switches must be AudioParameterBool, "unit" an AudioParameterInt, and bypass the
    // exact parameter the processor reports as its bypass parameter.
    for (const char* id : { "allin", "scband", "sclisten", "extsc", "hotlink", "hpf", "autogain", "softclip", "delta", "bypass" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&f.param (id)), nullptr) << id;

    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&f.param ("unit")), nullptr);
    EXPECT_EQ (f.processor.getBypassParameter(), &f.param ("bypass"));
}

TEST (Parameters, DefaultTexts)
{
    Fixture f;
    struct Row { const char* id; juce::String text; };
    // "unit" 412 shows zero-padded to four digits as "#0412"; "link" default 2 shows "Image";
    // "schpf" at 0 shows "Off".
    const Row rows[] = {
        { "input", "0.0 dB" }, { "attack", "1.20 ms" }, { "release", "420 ms" }, { "schpf", "Off" },
        { "sceqfreq", "1.00 kHz" }, { "sceqq", "1.00" }, { "mix", "100 %" }, { "attackshape", "0" },
        { "unit", "#0412" }, { "ratio", "6:1" }, { "oversampling", "2x" }, { "link", "Image" },
    };
    for (const auto& row : rows)
    {
        auto& p = f.param (row.id);
        EXPECT_EQ (p.getText (p.getDefaultValue(), 64), row.text) << row.id;
        EXPECT_EQ (p.getCurrentValueAsText(), row.text) << row.id;
    }
}

TEST (Parameters, ValueTexts)
{
    Fixture f;
    struct Row { const char* id; float plain; juce::String text; };
    // Attack below 1 ms shows in microseconds (0.05 ms shows as 50). sceqfreq 999.6 still shows in
    // hertz as "1000 Hz". attackshape shows "Soft" below zero, "Punch" above, and "0" near zero,
    // for example at 0.4.
    const Row rows[] = {
        { "input", 3.5f, "+3.5 dB" },        { "input", -3.5f, "-3.5 dB" },
        { "input", 12.34f, "+12.34 dB" },    { "input", 9.99f, "+10.0 dB" },
        { "output", 18.0f, "+18 dB" },       { "output", -20.0f, "-20 dB" },
        { "attack", 0.05f, utf8 ("50 \xc2\xb5s") }, { "attack", 0.5f, utf8 ("500 \xc2\xb5s") },
        { "attack", 12.34f, "12.3 ms" },     { "attack", 40.0f, "40.0 ms" },
        { "release", 4000.0f, "Auto" },      { "release", 3500.0f, "3500 ms" },
        { "release", 50.0f, "50.0 ms" },
        { "schpf", 100.0f, "100 Hz" },
        { "sceqfreq", 18000.0f, "18.0 kHz" }, { "sceqfreq", 2500.0f, "2.50 kHz" },
        { "sceqfreq", 999.6f, "1000 Hz" },   { "sceqfreq", 20.0f, "20 Hz" },
        { "sceqq", 0.3f, "0.30" },
        { "linkamt", 49.6f, "50 %" },
        { "attackshape", -35.0f, "Soft 35 %" }, { "attackshape", 35.0f, "Punch 35 %" },
        { "attackshape", 0.4f, "0" },
        { "unit", 7.0f, "#0007" },          { "unit", 9999.0f, "#9999" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (f.textOf (row.id, row.plain), row.text) << row.id << " " << row.plain;

    // The top of the release range is Auto; a sidechain position below 0.03 is off.
    EXPECT_EQ (f.param ("release").getText (1.0f, 64), "Auto");
    // The bottom of the schpf range is split at position 0.03: 0.029 is Off and 0.03 is already 20
    // Hz.
    EXPECT_EQ (f.param ("schpf").getText (0.029f, 64), "Off");
    EXPECT_EQ (f.param ("schpf").getText (0.03f, 64), "20 Hz");
}

TEST (Parameters, TypedTexts)
{
    Fixture f;
    struct Row { const char* id; juce::String text; float plain; };
    // Text without a number gives 0 dB, and "99" clamps to 36. Release text that is not a number
    // gives Auto (4000). "2 s" is read as 2000 ms, while "5s" gives 5000 and lands on Auto. "3501"
    // snaps down to 3500 but "3600" rounds up to Auto, and "k" multiplies by 1000. schpf "15"
    // rises to 20 Hz, while "5" falls to Off. "unit" clamps to 1..9999, even for a number too long
    // for any integer type.
    const Row rows[] = {
        { "input", "+3.5 dB", 3.5f },         { "input", "no number", 0.0f },   { "input", "99", 36.0f },
        { "attack", "50us", 0.05f },          { "attack", utf8 ("50 \xc2\xb5s"), 0.05f },
        { "attack", "0.05", 0.05f },          { "attack", "12 ms", 12.0f },
        { "attack", "0", 0.05f },             { "attack", "-5", 0.05f },        { "attack", "1000", 40.0f },
        { "release", "auto", 4000.0f },       { "release", "  Anything", 4000.0f },
        { "release", "2 s", 2000.0f },        { "release", "5s", 4000.0f },      { "release", "30", 50.0f },
        { "release", "250 ms", 250.0f },      { "release", "3600", 4000.0f },    { "release", "3501", 3500.0f },
        { "release", "2k", 2000.0f },         { "release", "1.5K", 1500.0f },    { "release", "0.5k ms", 500.0f },
        { "schpf", "off", 0.0f },             { "schpf", "15", 20.0f },          { "schpf", "5", 0.0f },
        { "schpf", "0.1k", 100.0f },          { "schpf", "1000", 400.0f },
        { "sceqfreq", "2.5k", 2500.0f },      { "sceqfreq", "0", 20.0f },
        { "sceqq", "-1", 0.3f },              { "sceqq", "2", 2.0f },
        { "attackshape", "soft 20", -20.0f }, { "attackshape", "20", 20.0f },    { "attackshape", "-20", -20.0f },
        { "attackshape", "Soft -20", -20.0f },
        { "unit", "#0733", 733.0f },          { "unit", "none", 1.0f },          { "unit", "123456", 9999.0f },
        { "unit", "99999999999999999999999", 9999.0f },
        { "mix", "55.55 %", 55.6f },
    };
    for (const auto& row : rows)
    {
        const float v = f.typed (row.id, row.text);
        // Garbage text must never produce NaN, which the tolerance check below would not catch on
        // its own.
        EXPECT_FALSE (std::isnan (v)) << row.id << " '" << row.text << "'";
        EXPECT_NEAR (v, row.plain, 1.0e-3f * std::max (1.0f, std::abs (row.plain))) << row.id << " '" << row.text << "'";
    }
}

TEST (Parameters, ReleaseAndSidechainMappings)
{
    const auto release = brax::releaseRange();
    struct Row { float n, plain; };
    // Positions 0 to 0.9090909 span 50 to 3500 ms, positions up to 0.9545454 stay at 3500, and
    // positions from 0.9545455 upward give 4000, shown as Auto.
    const Row releaseRows[] = { { 0.0f, 50.0f }, { 0.9090909f, 3500.0f }, { 0.93f, 3500.0f },
                                { 0.9545454f, 3500.0f }, { 0.9545455f, 4000.0f }, { 1.0f, 4000.0f } };
    for (const auto& row : releaseRows)
        EXPECT_NEAR (release.convertFrom0to1 (row.n), row.plain, 0.01f) << row.n;

    EXPECT_FLOAT_EQ (release.convertTo0to1 (4000.0f), 1.0f);
    EXPECT_NEAR (release.convertTo0to1 (3500.0f), 0.9090909f, 1.0e-6f);
    // Half of the span's position lands on 50 × √70, the geometric mean of 50 and 3500 (3500 / 50
    // = 70), so the span is logarithmic.
    EXPECT_NEAR (release.convertTo0to1 (50.0f * std::sqrt (70.0f)), 0.5f * 0.9090909f, 1.0e-6f);
    EXPECT_FLOAT_EQ (release.snapToLegalValue (3501.5f), 4000.0f);
    // 3501.0 snaps down to 3500, while 3501.5 already goes to Auto; anything below 50 rises to 50.
    EXPECT_FLOAT_EQ (release.snapToLegalValue (3501.0f), 3500.0f);
    EXPECT_FLOAT_EQ (release.snapToLegalValue (10.0f), 50.0f);

    const auto hpf = brax::sidechainHighPassRange();
    // Positions below 0.03 give 0 (Off), 0.03 gives 20 Hz and 1 gives 400 Hz. Plain values below
    // 10 snap to Off, 10 snaps up to 20, and 500 clamps to 400.
    EXPECT_FLOAT_EQ (hpf.convertFrom0to1 (0.0299f), 0.0f);
    EXPECT_NEAR (hpf.convertFrom0to1 (0.03f), 20.0f, 1.0e-4f);
    EXPECT_NEAR (hpf.convertFrom0to1 (1.0f), 400.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (hpf.convertTo0to1 (19.9f), 0.0f);
    EXPECT_NEAR (hpf.convertTo0to1 (400.0f), 1.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (hpf.snapToLegalValue (9.99f), 0.0f);
    EXPECT_FLOAT_EQ (hpf.snapToLegalValue (10.0f), 20.0f);
    EXPECT_FLOAT_EQ (hpf.snapToLegalValue (500.0f), 400.0f);

    const auto attack = brax::logRange (0.05f, 40.0f);
    // The range spans a ratio of 800 (40 / 0.05), so position 0.5 is 0.05 × √800. For 1.2 ms, 1.2
    // / 0.05 = 24, so its position is log 24 / log 800.
    EXPECT_NEAR (attack.convertFrom0to1 (0.5f), 0.05f * std::sqrt (800.0f), 1.0e-4f);
    EXPECT_NEAR (attack.convertTo0to1 (1.2f), std::log (24.0f) / std::log (800.0f), 1.0e-6f);
    // snapToLegalValue leaves 123 unclamped, and values at or below zero convert to position 0
    // rather than NaN from the logarithm.
    EXPECT_FLOAT_EQ (attack.snapToLegalValue (123.0f), 123.0f);
    EXPECT_FLOAT_EQ (attack.convertTo0to1 (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (attack.convertTo0to1 (-1.0f), 0.0f);
}

// The value of any position converts to a position and back to itself, as the parameter tree
// converts it when it stores the value and when an undo step puts it back; the default's
// position too. Every 997th float position between 0 and 1, and the positions that rounding at
// a power of two used to part (SC HPF's 64 Hz).
TEST (Parameters, SkewedValuesSurviveTheRoundTrip)
{
    Fixture f;
    // The five parameters with skewed ranges.
    for (const auto* id : { "attack", "release", "schpf", "sceqfreq", "sceqq" })
    {
        auto& p = f.param (id);
        int parted = 0;
        const auto check = [&] (float n)
        {
            const auto v = p.convertFrom0to1 (n);
            // Every position that fails is counted, but only the first three are reported, to keep
            // the output short.
            if (p.convertFrom0to1 (p.convertTo0to1 (v)) != v && ++parted <= 3)
                ADD_FAILURE() << id << ": position " << n << " gives " << v << ", which comes back as "
                              << p.convertFrom0to1 (p.convertTo0to1 (v));
        };

        // Positive float bit patterns increase with their values, so stepping the integer by 997
        // walks from 0 up to 1.0f, sampling small positions as densely as large ones.
        for (std::uint32_t bits = 0; bits <= 0x3f800000u; bits += 997)
        {
            float n;
            std::memcpy (&n, &bits, sizeof n);
            check (n);
        }
        for (const auto n : { 0.0f, 0.406621218f, 0.4554f, 0.9090909f, 0.9545455f, 1.0f })
            check (n);
        EXPECT_EQ (parted, 0) << id;

        const auto atDefault = p.getDefaultValue();
        // The default must survive converting to a plain value and back exactly, or a stored
        // default would drift.
        EXPECT_EQ (p.convertTo0to1 (p.convertFrom0to1 (atDefault)), atDefault) << id;
    }
}

// The roles in the parameter table: the two listening modes, and what preset files leave out.
TEST (Parameters, TableRoles)
{
    juce::StringArray monitoring, notInPresets;
    // The lists follow table order, so the expected arrays check order as well as membership.
    for (const auto& row : brax::parameterTable)
    {
        if (row.monitoring)
            monitoring.add (row.id);
        if (! row.inPresets)
            notInPresets.add (row.id);
    }
    EXPECT_EQ (monitoring, juce::StringArray ({ "sclisten", "delta" }));
    EXPECT_EQ (notInPresets, juce::StringArray ({ "sclisten", "extsc", "unit", "oversampling", "delta", "bypass" }));

    EXPECT_TRUE (brax::isMonitoringParameter ("delta"));
    EXPECT_FALSE (brax::isMonitoringParameter ("Delta"));   // exact, case-sensitive
    EXPECT_FALSE (brax::isMonitoringParameter ("bypass"));
    EXPECT_FALSE (brax::isMonitoringParameter ("nosuchid"));
    // pBypass must equal the index found by ID, so code using either way reaches the same
    // parameter.
    EXPECT_EQ (brax::parameterIndex ("bypass"), brax::pBypass);
    EXPECT_EQ (brax::parameterIndex ("nosuchid"), -1);
}
