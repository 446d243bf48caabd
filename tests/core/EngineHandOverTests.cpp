/*
 * Checks how BraxProcessor turns raw parameter values into an EngineParams record through
 * makeEngineParams. The raw pointer table must line up with brax::parameterIds, the defaults must
 * give a default-constructed record, and a table of single-parameter rows pins each conversion:
 * plain copies, the Auto release threshold, the sidechain high-pass cut-off, percent scaling,
 * index rounding and clamping, lookup tables and switch thresholds. Each row uses a fresh
 * processor, so only one raw value differs from the defaults.
 */
#include <gtest/gtest.h>

#include "core/BraxProcessor.h"
#include "core/Parameters.h"

#include <functional>

namespace
{
    // Writes a plain value straight into a raw parameter value, as the tree would hold it.
    void setRaw (BraxProcessor& p, const char* id, float plain)
    {
        // Storing into the raw atomic goes past the parameter object, so values outside a
        // parameter's range, such as ratio -3 or unit 12345, reach makeEngineParams as written.
        p.parameters.getRawParameterValue (id)->store (plain);
    }
}

TEST (EngineHandOver, RawValuePointersFollowLayoutOrder)
{
    BraxProcessor p;
    const auto& ids = brax::parameterIds();
    // rawValues must hold one pointer per parameter ID at the same position, so index-based reads
    // match the ID list.
    ASSERT_EQ (p.rawValues.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ (p.rawValues[i], p.parameters.getRawParameterValue (ids[i])) << ids[i];
    EXPECT_EQ (p.bypassValue, p.parameters.getRawParameterValue ("bypass"));
}

TEST (EngineHandOver, DefaultsGiveTheDefaultRecord)
{
    BraxProcessor p;
    const EngineParams e = p.makeEngineParams();
    const EngineParams d;
    EXPECT_FLOAT_EQ (e.inputDb, d.inputDb);
    EXPECT_FLOAT_EQ (e.outputDb, d.outputDb);
    EXPECT_NEAR (e.attackMs, d.attackMs, 1.0e-5f);
    EXPECT_FLOAT_EQ (e.releaseMs, d.releaseMs);
    EXPECT_EQ (e.autoRelease, d.autoRelease);
    EXPECT_EQ (e.ratioIndex, d.ratioIndex);
    EXPECT_EQ (e.allIn, d.allIn);
    EXPECT_EQ (e.linkMode, d.linkMode);
    EXPECT_FLOAT_EQ (e.linkAmount, d.linkAmount);
    EXPECT_FLOAT_EQ (e.mix, d.mix);
    EXPECT_EQ (e.colour, d.colour);
    EXPECT_FLOAT_EQ (e.headroomDb, d.headroomDb);
    EXPECT_FLOAT_EQ (e.colourMix, d.colourMix);
    EXPECT_EQ (e.oversampling, d.oversampling);
    EXPECT_FLOAT_EQ (e.scHpfHz, d.scHpfHz);
    EXPECT_EQ (e.scBand, d.scBand);
    EXPECT_NEAR (e.scEqFreq, d.scEqFreq, 1.0e-2f);
    EXPECT_FLOAT_EQ (e.scEqGainDb, d.scEqGainDb);
    EXPECT_NEAR (e.scEqQ, d.scEqQ, 1.0e-5f);
    EXPECT_EQ (e.extSidechain, d.extSidechain);
    EXPECT_EQ (e.scListen, d.scListen);
    EXPECT_EQ (e.hotLink, d.hotLink);
    EXPECT_EQ (e.stereoMode, d.stereoMode);
    EXPECT_FLOAT_EQ (e.attackShape, d.attackShape);
    EXPECT_EQ (e.softKnee, d.softKnee);
    EXPECT_FLOAT_EQ (e.lookaheadMs, d.lookaheadMs);
    EXPECT_EQ (e.autoGain, d.autoGain);
    EXPECT_EQ (e.lowCut, d.lowCut);
    EXPECT_EQ (e.softClip, d.softClip);
    EXPECT_FLOAT_EQ (e.wetLowDb, d.wetLowDb);
    EXPECT_FLOAT_EQ (e.wetHighDb, d.wetHighDb);
    EXPECT_EQ (e.delta, d.delta);
    EXPECT_EQ (e.unit, d.unit);
    // No parameter sets skipColour, and every record built here must leave it false.
    EXPECT_FALSE (e.skipColour);
}

// Pairs a field reader with the field's name for failure messages; the cast to double lets every
// row compare one type, and the capture-free lambda converts to the row's function pointer.
#define FIELD(name) [] (const EngineParams& e) { return (double) e.name; }, #name

TEST (EngineHandOver, Conversions)
{
    // Expected values such as 0.05f and 40.0f * 0.01f are written in float where the field is
    // float, so the double comparison sees the same rounding the conversion does.
    struct Row { const char* id; float plain; double (*field) (const EngineParams&); const char* fieldName; double expected; };
    // Release above 3501 reads as Auto with a 420 ms release, while 3501 itself stays manual.
    // Index fields round half to even (2.5 to 2, 3.5 to 4) and clamp, ratio to 0..7 and link to
    // 0..2. Oversampling maps indices to factors 1, 2, 4, 8 and lookahead to 0, 1, 2, 5 ms, with
    // index 7 clamped to factor 8. Knee 0.5 stays off, so it is not rounded like the index fields.
    const Row rows[] = {
        // copies
        { "input", 7.25f, FIELD (inputDb), 7.25 },
        { "output", -3.0f, FIELD (outputDb), -3.0 },
        { "attack", 0.05f, FIELD (attackMs), 0.05f },
        { "headroom", -12.0f, FIELD (headroomDb), -12.0 },
        { "sceqfreq", 18000.0f, FIELD (scEqFreq), 18000.0 },
        { "sceqgain", -18.0f, FIELD (scEqGainDb), -18.0 },
        { "sceqq", 0.3f, FIELD (scEqQ), 0.3f },
        { "wetlow", 6.0f, FIELD (wetLowDb), 6.0 },
        { "wethigh", -6.0f, FIELD (wetHighDb), -6.0 },
        // release: above 3501 is Auto
        { "release", 4000.0f, FIELD (releaseMs), 420.0 },
        { "release", 4000.0f, FIELD (autoRelease), 1.0 },
        { "release", 3500.0f, FIELD (releaseMs), 3500.0 },
        { "release", 3500.0f, FIELD (autoRelease), 0.0 },
        { "release", 3501.0f, FIELD (autoRelease), 0.0 },
        // sidechain high-pass: below 10 is off
        { "schpf", 0.0f, FIELD (scHpfHz), 0.0 },
        { "schpf", 9.99f, FIELD (scHpfHz), 0.0 },
        { "schpf", 10.0f, FIELD (scHpfHz), 10.0 },
        { "schpf", 20.0f, FIELD (scHpfHz), 20.0 },
        // percent
        { "mix", 100.0f, FIELD (mix), 1.0 },
        { "mix", 40.0f, FIELD (mix), 40.0f * 0.01f },
        { "linkamt", 0.0f, FIELD (linkAmount), 0.0 },
        { "satmix", 50.0f, FIELD (colourMix), 50.0f * 0.01f },
        { "attackshape", -100.0f, FIELD (attackShape), -1.0 },
        { "attackshape", 35.0f, FIELD (attackShape), 35.0f * 0.01f },
        // index rounding (halves to even) and clamping
        { "ratio", 2.5f, FIELD (ratioIndex), 2 },
        { "ratio", 3.5f, FIELD (ratioIndex), 4 },
        { "ratio", -3.0f, FIELD (ratioIndex), 0 },
        { "ratio", 9.0f, FIELD (ratioIndex), 7 },
        { "link", 0.5f, FIELD (linkMode), 0 },
        { "link", 1.5f, FIELD (linkMode), 2 },
        { "link", 5.0f, FIELD (linkMode), 2 },
        { "colour", 2.0f, FIELD (colour), 2 },
        { "stereomode", 1.0f, FIELD (stereoMode), 1 },
        { "stereomode", 2.6f, FIELD (stereoMode), 2 },
        // tables
        { "oversampling", 0.0f, FIELD (oversampling), 1 },
        { "oversampling", 1.0f, FIELD (oversampling), 2 },
        { "oversampling", 2.0f, FIELD (oversampling), 4 },
        { "oversampling", 3.0f, FIELD (oversampling), 8 },
        { "oversampling", 7.0f, FIELD (oversampling), 8 },
        { "lookahead", 0.0f, FIELD (lookaheadMs), 0 },
        { "lookahead", 1.0f, FIELD (lookaheadMs), 1 },
        { "lookahead", 2.0f, FIELD (lookaheadMs), 2 },
        { "lookahead", 3.0f, FIELD (lookaheadMs), 5 },
        // knee: exactly index 1
        { "knee", 0.0f, FIELD (softKnee), 0 },
        { "knee", 1.0f, FIELD (softKnee), 1 },
        { "knee", 0.5f, FIELD (softKnee), 0 },
        // switches: exactly 0.5 is off
        { "allin", 0.5f, FIELD (allIn), 0 },
        { "allin", 0.5001f, FIELD (allIn), 1 },
        { "scband", 1.0f, FIELD (scBand), 1 },
        { "extsc", 1.0f, FIELD (extSidechain), 1 },
        { "sclisten", 1.0f, FIELD (scListen), 1 },
        { "hotlink", 1.0f, FIELD (hotLink), 1 },
        { "autogain", 1.0f, FIELD (autoGain), 1 },
        { "hpf", 1.0f, FIELD (lowCut), 1 },
        { "softclip", 1.0f, FIELD (softClip), 1 },
        { "delta", 0.5f, FIELD (delta), 0 },
        { "delta", 1.0f, FIELD (delta), 1 },
        // unit: rounded, not clamped
        { "unit", 733.0f, FIELD (unit), 733 },
        { "unit", 12345.0f, FIELD (unit), 12345 },
    };

    for (const auto& row : rows)
    {
        // A fresh processor per row keeps one row's raw value out of the rows after it.
        BraxProcessor p;
        setRaw (p, row.id, row.plain);
        const EngineParams e = p.makeEngineParams();
        EXPECT_DOUBLE_EQ (row.field (e), row.expected) << row.id << " = " << row.plain << " -> " << row.fieldName;
        EXPECT_FALSE (e.skipColour);
    }
}

#undef FIELD
