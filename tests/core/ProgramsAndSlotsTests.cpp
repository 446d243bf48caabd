#include "core/BraxProcessor.h"
#include "core/FactoryPresets.h"
#include "core/Presets.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <thread>

namespace
{
juce::RangedAudioParameter& param (BraxProcessor& p, const juce::String& id)
{
    auto* r = p.parameters.getParameter (id);
    EXPECT_NE (r, nullptr) << id;
    return *r;
}

float plainOf (BraxProcessor& p, const juce::String& id)
{
    auto& r = param (p, id);
    return r.convertFrom0to1 (r.getValue());
}

void setPlain (BraxProcessor& p, const juce::String& id, float plain)
{
    auto& r = param (p, id);
    r.beginChangeGesture();
    r.setValueNotifyingHost (r.convertTo0to1 (plain));
    r.endChangeGesture();
}

float snapped (BraxProcessor& p, const juce::String& id, float plain)
{
    auto& r = param (p, id);
    return r.convertFrom0to1 (r.convertTo0to1 (plain));
}

float defaultOf (BraxProcessor& p, const juce::String& id)
{
    auto& r = param (p, id);
    return r.convertFrom0to1 (r.getDefaultValue());
}

// Counts host notifications of parameter changes.
struct ChangeCounter : juce::AudioProcessorListener
{
    int changes = 0, gestures = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
};

juce::ValueTree snapshotOf (std::initializer_list<std::pair<const char*, juce::var>> values)
{
    juce::ValueTree t ("SLOT");
    for (const auto& [id, v] : values)
        t.setProperty (id, v, nullptr);
    return t;
}
} // namespace

TEST (ProgramsAndSlots, ProgramList)
{
    BraxProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 52);

    const struct { int program; const char* name; } cases[] = {
        { 0, "Default" },
        { 1, "Subtle - Start Here" },
        { 9, "Drums - Overhead Colour" },
        { 19, "Guitar / Bass - Bass Steady" },
        { 51, "Mix Bus - Mix Bus Gentle" },
        { 52, "" },
        { -1, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (p.getProgramName (c.program), c.name) << c.program;
}

TEST (ProgramsAndSlots, EveryFactoryPresetLoadsExactlyItsValues)
{
    BraxProcessor p;
    const auto& table = brax::presets::factoryPresets();
    setPlain (p, "oversampling", 3.0f);
    setPlain (p, "unit", 733.0f);

    for (int i = 0; i < (int) table.size(); ++i)
    {
        // Disturb every preset parameter first so that "back to default" is observable.
        for (auto* raw : p.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (raw); ! brax::presets::isNonPresetParameter (r->getParameterID()))
                r->setValueNotifyingHost (0.77f);

        p.setCurrentProgram (i + 1);
        EXPECT_EQ (p.getCurrentProgram(), i + 1);
        EXPECT_EQ (p.currentPresetIndex, i);
        EXPECT_EQ (p.getPresetName(), table[(size_t) i].name);

        for (auto* raw : p.getParameters())
        {
            auto* r = dynamic_cast<juce::RangedAudioParameter*> (raw);
            const auto id = r->getParameterID();
            if (brax::presets::isNonPresetParameter (id))
                continue;

            float expected = defaultOf (p, id);
            for (const auto& [named, value] : table[(size_t) i].values)
                if (id == named)
                    expected = snapped (p, id, value);

            EXPECT_NEAR (plainOf (p, id), expected, 1e-4f * std::max (1.0f, std::abs (expected)))
                << table[(size_t) i].name << " " << id;
        }
    }

    EXPECT_EQ (plainOf (p, "oversampling"), 3.0f) << "presets never touch it";
    EXPECT_EQ (plainOf (p, "unit"), 733.0f);
    p.setCurrentProgram (43); // "Vocal Bus Glue": automatic release
    EXPECT_EQ (plainOf (p, "release"), 4000.0f);
}

TEST (ProgramsAndSlots, ProgramRequests)
{
    BraxProcessor p;
    ulmo::settings::file()->removeValue (ulmo::settings::key::recentPresets);

    p.setCurrentProgram (52);
    p.setCurrentProgram (-1);
    EXPECT_EQ (p.requestedProgram.load(), -1) << "out of range is ignored";
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // Requests from another thread wait for the message thread; only the later one is applied.
    std::thread host ([&p] { p.setCurrentProgram (5); p.setCurrentProgram (9); });
    host.join();
    EXPECT_EQ (p.getCurrentProgram(), 9) << "the program asked for is current while it waits";
    EXPECT_EQ (p.getPresetName(), "Default");

    p.timerCallback();
    EXPECT_EQ (p.getCurrentProgram(), 9);
    EXPECT_EQ (p.getPresetName(), "Overhead Colour");
    p.timerCallback();
    EXPECT_EQ (brax::presets::recentPresets(), juce::StringArray ({ "F:Overhead Colour" })) << "applied once";

    // The current program again does nothing; 0 loads the default values.
    setPlain (p, "input", 5.0f);
    p.setCurrentProgram (9);
    EXPECT_EQ (plainOf (p, "input"), 5.0f);
    p.setCurrentProgram (0);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.currentPresetIndex, -1);
    EXPECT_EQ (p.getPresetName(), "Default");
    EXPECT_EQ (plainOf (p, "input"), 0.0f);
    EXPECT_EQ (plainOf (p, "ratio"), 4.0f);

    // With a user preset current the host sees program 0, and asking for 0 does nothing.
    p.setCurrentPreset (brax::presets::factoryPresetCount(), "Mine");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    setPlain (p, "input", 2.0f);
    p.setCurrentProgram (0);
    EXPECT_EQ (plainOf (p, "input"), 2.0f);
    EXPECT_EQ (p.getPresetName(), "Mine");
    ulmo::settings::file()->removeValue (ulmo::settings::key::recentPresets);
}

// The framework's VST3 layer passes a host's program change on only when it differs from
// getCurrentProgram, on the host's thread. A change back to program 0 made while program 9
// loads on the message thread must not be dropped for "0 is current".
TEST (ProgramsAndSlots, AChangeBackWhileAProgramLoadsIsApplied)
{
    BraxProcessor p;
    ulmo::settings::file()->removeValue (ulmo::settings::key::recentPresets);
    const auto hostAsksFor = [&p] (int program)
    {
        std::thread host ([&p, program] { if (program != p.getCurrentProgram()) p.setCurrentProgram (program); });
        host.join();
    };

    struct MidLoad final : juce::AudioProcessorParameter::Listener
    {
        std::function<void()> onChange;
        void parameterValueChanged (int, float) override
        {
            if (auto f = std::exchange (onChange, nullptr))
                f();
        }
        void parameterGestureChanged (int, bool) override {}
    } midLoad;

    int seenWhileLoading = -1;
    midLoad.onChange = [&]
    {
        seenWhileLoading = p.getCurrentProgram();
        hostAsksFor (0);
    };
    param (p, "ratio").addListener (&midLoad);

    hostAsksFor (9);
    p.timerCallback(); // loads program 9; its ratio change asks for 0 on the way
    param (p, "ratio").removeListener (&midLoad);
    EXPECT_EQ (seenWhileLoading, 9);

    p.timerCallback();
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getPresetName(), "Default");
    EXPECT_EQ (plainOf (p, "ratio"), 4.0f);
    ulmo::settings::file()->removeValue (ulmo::settings::key::recentPresets);
}

TEST (ProgramsAndSlots, CompareSlotsRoundTrip)
{
    BraxProcessor p;
    EXPECT_EQ (p.activeSlot, 0);
    setPlain (p, "input", 5.0f);

    p.selectSlot (7); // B; the first visit copies A
    EXPECT_EQ (p.activeSlot, 1);
    EXPECT_EQ (plainOf (p, "input"), 5.0f);

    setPlain (p, "input", -3.0f);
    setPlain (p, "ratio", 7.0f);
    p.selectSlot (-3); // A
    EXPECT_EQ (p.activeSlot, 0);
    EXPECT_EQ (plainOf (p, "input"), 5.0f);
    EXPECT_EQ (plainOf (p, "ratio"), 4.0f);

    p.selectSlot (0); // the active slot: nothing
    EXPECT_EQ (plainOf (p, "input"), 5.0f);

    p.selectSlot (1);
    EXPECT_EQ (plainOf (p, "input"), -3.0f);
    EXPECT_EQ (plainOf (p, "ratio"), 7.0f);

    p.copySlotToOther(); // B -> A; later edits change neither slot
    EXPECT_EQ (p.activeSlot, 1);
    setPlain (p, "input", 9.0f);
    p.selectSlot (0);
    EXPECT_EQ (plainOf (p, "input"), -3.0f);
    EXPECT_EQ (plainOf (p, "ratio"), 7.0f);
    p.selectSlot (1);
    EXPECT_EQ (plainOf (p, "input"), 9.0f);

    // Snapshots hold all 33 parameters; default snapshots only what presets carry.
    EXPECT_EQ (p.captureSnapshot().getNumProperties(), 33);
    EXPECT_TRUE (p.captureSnapshot().hasType ("SLOT"));
    const auto defaults = p.captureDefaultSnapshot();
    EXPECT_EQ (defaults.getNumProperties(), 27);
    EXPECT_FALSE (defaults.hasProperty ("oversampling"));
    EXPECT_NEAR ((double) defaults["release"], 420.0, 1e-3);
}

TEST (ProgramsAndSlots, SnapshotIsOneUndoStep)
{
    BraxProcessor p;

    // An edit the way a panel makes it: a new transaction, then a gesture. The parameter
    // tree has not copied it into its state yet.
    p.undoManager.beginNewTransaction();
    setPlain (p, "output", 4.0f);

    p.applySnapshot (snapshotOf ({ { "input", 6.0 }, { "ratio", 1.0 }, { "mix", 50.0 }, { "sclisten", 1.0 } }));
    EXPECT_EQ (plainOf (p, "input"), 6.0f);
    EXPECT_EQ (plainOf (p, "sclisten"), 0.0f) << "monitoring is switched off again";

    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_EQ (plainOf (p, "input"), 0.0f);
    EXPECT_EQ (plainOf (p, "ratio"), 4.0f);
    EXPECT_EQ (plainOf (p, "mix"), 100.0f);
    EXPECT_EQ (plainOf (p, "output"), 4.0f) << "the earlier edit is a step of its own";

    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_EQ (plainOf (p, "output"), 0.0f);

    ASSERT_TRUE (p.undoManager.redo());
    ASSERT_TRUE (p.undoManager.redo());
    EXPECT_EQ (plainOf (p, "input"), 6.0f);
    EXPECT_EQ (plainOf (p, "mix"), 50.0f);
}

TEST (ProgramsAndSlots, SnapshotApplicationRules)
{
    BraxProcessor p;
    ChangeCounter counter;
    p.addListener (&counter);

    // Values already equal (within float tolerance) send nothing.
    p.applySnapshot (snapshotOf ({ { "input", 1.0e-9 }, { "ratio", 4.0 }, { "mix", 100.0 }, { "knee", 0.0 }, { "unit", 412.0 } }));
    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (counter.gestures, 0);

    // Monitoring modes end up off whether or not the snapshot names them.
    setPlain (p, "delta", 1.0f);
    counter.changes = counter.gestures = 0;
    p.applySnapshot (snapshotOf ({ { "input", 1.0 } }));
    EXPECT_EQ (plainOf (p, "delta"), 0.0f);
    EXPECT_EQ (counter.gestures, 1) << "only the named change runs in a gesture";

    // Unusable values count as absent; out-of-range values end at the range's edge.
    p.applySnapshot (snapshotOf ({ { "input", std::nan ("") }, { "output", "inf" }, { "attack", 1000.0 }, { "schpf", 5.0 } }));
    EXPECT_EQ (plainOf (p, "input"), 1.0f);
    EXPECT_EQ (plainOf (p, "output"), 0.0f);
    EXPECT_NEAR (plainOf (p, "attack"), 40.0f, 1e-3f);
    EXPECT_EQ (plainOf (p, "schpf"), 0.0f);

    for (auto* raw : p.getParameters())
        EXPECT_TRUE (std::isfinite (raw->getValue()));

    p.removeListener (&counter);
}
