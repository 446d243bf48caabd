// The editor's top bar: its callbacks, preset stepping with wrap-around, and what
// refreshTopBar shows (name and source, undo and redo, slot and copy label).
#include "EditorTestSupport.h"

#include "core/FactoryPresets.h"
#include "core/Presets.h"
#include "core/Settings.h"

#include <cmath>

namespace
{
using brax::test::EditorRig;

constexpr int F = 51;

juce::String wiringUtf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** A fresh presets folder for each test, with the user presets asked for. */
struct PresetFolder
{
    PresetFolder() { clear(); }
    ~PresetFolder() { clear(); }

    static void clear()
    {
        brax::presets::presetsFolder().deleteRecursively();
        ulmo::settings::file()->removeValue (ulmo::settings::key::recentPresets);
    }
};

/** A top bar key by its name ("undo", "redo", "A > B" is the copy key). */
juce::Button& topBarKey (ulmo::TopBar& bar, const juce::String& name)
{
    for (auto* child : bar.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getName() == name)
            return *button;
    ADD_FAILURE() << "no key " << name;
    static juce::TextButton none;
    return none;
}

void frames (BraxEditor& editor, int count)
{
    for (int i = 0; i < count; ++i)
        editor.tickAnimation (0.016);
}

/** Three user presets saved from the current values, then nothing current. */
void makeThreeUserPresets (BraxProcessor& p)
{
    for (auto name : { "Mine A", "Mine B", "Mine C" })
        ASSERT_TRUE (p.saveUserPreset (name, {}));
    p.loadDefaultPreset();
    ASSERT_EQ (p.userPresetFiles.size(), 3);
    ASSERT_EQ (p.currentPresetIndex, -1);
}

TEST (TopBarWiring, StepTableWithWrapAroundAndFilesRemovedBetweenSteps)
{
    PresetFolder folder;
    EditorRig rig;
    auto& p = *rig.processor;
    auto& bar = rig.editor->topBar;
    makeThreeUserPresets (p);
    ASSERT_EQ (brax::presets::factoryPresetCount(), F);

    struct Step
    {
        int start;        // -1: none current
        int removeFiles;  // user files removed outside the plug-in before the step
        int delta;
        int expected;
        const char* source;
    };

    // 51 factory and 3 user presets (indices 0..53), then fewer when files go.
    const Step rows[] = {
        { -1, 0, +1, 0, "FACTORY" },
        { -1, 0, -1, 53, "USER" },
        { 53, 0, +1, 0, "FACTORY" },
        { 0, 0, -1, 53, "USER" },
        { 50, 0, +1, 51, "USER" },
        { 51, 0, -1, 50, "FACTORY" },
        { 5, 0, +1, 6, "FACTORY" },
        // Mine C and Mine B removed while Mine C (53) is current: 52 presets are left.
        { 53, 2, +1, 2, "FACTORY" },
        { 53, 2, -1, 0, "FACTORY" },
        // Every user file removed: only the factory presets wrap.
        { 0, 3, -1, 50, "FACTORY" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("start " + juce::String (row.start) + ", removed " + juce::String (row.removeFiles)
                      + ", step " + juce::String (row.delta));

        PresetFolder::clear();
        makeThreeUserPresets (p);
        if (row.start >= 0)
            p.loadPreset (row.start);
        ASSERT_EQ (p.currentPresetIndex, row.start);

        for (int i = 0; i < row.removeFiles; ++i)
            ASSERT_TRUE (p.userPresetFiles[2 - i].deleteFile());

        (row.delta > 0 ? bar.onNext : bar.onPrev)();

        EXPECT_EQ (p.currentPresetIndex, row.expected);
        EXPECT_EQ (p.userPresetFiles.size(), 3 - row.removeFiles) << "rescanned before the step";

        const auto expectedName = row.expected < F ? juce::String (brax::presets::factoryPresets()[(size_t) row.expected].name)
                                                   : p.userPresetFiles[row.expected - F].getFileNameWithoutExtension();
        EXPECT_EQ (bar.getPresetName(), expectedName) << "shown at once";
        EXPECT_EQ (bar.getSourceLabel(), row.source);
    }

    // The ends of the list by name.
    PresetFolder::clear();
    makeThreeUserPresets (p);
    bar.onNext();
    EXPECT_EQ (bar.getPresetName(), "Start Here");
    bar.onPrev();
    EXPECT_EQ (bar.getPresetName(), "Mine C");
}

TEST (TopBarWiring, SourceLabelsAndTheDefaultKey)
{
    PresetFolder folder;
    EditorRig rig;
    auto& p = *rig.processor;
    auto& editor = *rig.editor;
    auto& bar = editor.topBar;
    makeThreeUserPresets (p);

    const auto elsewhere = juce::File::createTempFile ("presets");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (p.writePresetFile (elsewhere.getChildFile ("Drum Bus.brax8")));
    ASSERT_TRUE (p.writePresetFile (elsewhere.getChildFile ("Default.brax8")));

    struct Load
    {
        std::function<void()> load;
        const char* name;
        const char* source;
    };
    const Load rows[] = {
        { [&] { p.loadPreset (3); }, "Kick Leveller", "FACTORY" },
        { [&] { p.loadPreset (F + 1); }, "Mine B", "USER" },
        { [&] { p.readPresetFile (elsewhere.getChildFile ("Drum Bus.brax8")); }, "Drum Bus", "FILE" },
        { [&] { p.readPresetFile (elsewhere.getChildFile ("Default.brax8")); }, "Default", "FACTORY" },
        { [&] { p.readPresetFile (p.userPresetFiles[2]); }, "Mine C", "USER" },
        { [&] { bar.onLoadDefault(); }, "Default", "FACTORY" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        row.load();
        frames (editor, 4); // the fourth frame refreshes the bar
        EXPECT_EQ (bar.getPresetName(), row.name);
        EXPECT_EQ (bar.getSourceLabel(), row.source);
        EXPECT_EQ (editor.presetSourceLabel(), row.source);
    }

    elsewhere.deleteRecursively();
}

/** A click on a top bar key: the key acts when the message loop delivers the click. */
void press (juce::Button& key)
{
    EXPECT_TRUE (key.isEnabled()) << key.getName() << " is disabled";
    key.triggerClick();
    brax::test::handlePostedMessages();
}

/** What the host and the engine see of every parameter: normalised and plain values. */
std::vector<float> seenValues (BraxProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
    {
        values.push_back (parameter->getValue());
        values.push_back (p.parameters.getRawParameterValue (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID())->load());
    }
    return values;
}

/** An editor over a processor with no user presets, its top bar and the bar's UNDO and REDO keys. */
struct UndoKeysRig
{
    PresetFolder folder;
    EditorRig rig;
    BraxProcessor& p { *rig.processor };
    ulmo::TopBar& bar { rig.editor->topBar };
    juce::Button& undo { topBarKey (bar, "undo") };
    juce::Button& redo { topBarKey (bar, "redo") };

    /** UNDO then REDO with the keys, once the parameter tree's timer has recorded the step and
        the fourth frame has enabled UNDO: the state before the step, then the one after it. */
    void undoThenRedo (const std::vector<float>& before, const std::vector<float>& after)
    {
        p.parameters.copyState();
        rig.editor->refreshTopBar();
        press (undo);
        EXPECT_TRUE (seenValues (p) == before) << "after UNDO";
        press (redo);
        EXPECT_TRUE (seenValues (p) == after) << "after REDO";
    }
};

TEST (TopBarWiring, UndoAndRedoAfterALoadAndAfterUndo)
{
    UndoKeysRig keys;
    auto& [folder, rig, p, bar, undo, redo] = keys;

    p.undoManager.clearUndoHistory();
    rig.editor->refreshTopBar();
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    const auto ratioBefore = rig.plain ("ratio");
    const auto outputBefore = rig.plain ("output");
    bar.onNext(); // Start Here
    ASSERT_EQ (p.currentPresetIndex, 0);
    const auto outputLoaded = rig.plain ("output");
    ASSERT_NE (outputLoaded, outputBefore);
    EXPECT_TRUE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    // The whole load is one step.
    bar.onUndo();
    EXPECT_FLOAT_EQ (rig.plain ("output"), outputBefore);
    EXPECT_FLOAT_EQ (rig.plain ("ratio"), ratioBefore);
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_TRUE (redo.isEnabled());

    bar.onRedo();
    EXPECT_FLOAT_EQ (rig.plain ("output"), outputLoaded);
    EXPECT_TRUE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    // A change made just before the undo key is undone by it, even before the parameter
    // tree's own timer has recorded it.
    auto& output = rig.param ("output");
    p.undoManager.beginNewTransaction();
    output.setValueNotifyingHost (output.convertTo0to1 (-3.0f));
    bar.onUndo();
    EXPECT_FLOAT_EQ (rig.plain ("output"), outputLoaded);
}

// The skewed knobs dragged to 16 places, and the factory presets that lost their redo step,
// each step undone and redone with the keys: UNDO gives back the state before the step, REDO the
// state after it, exactly; then UNDO takes the steps back one by one.
TEST (TopBarWiring, UndoAndRedoKeysGiveBackEveryStepExactly)
{
    UndoKeysRig keys;
    auto& [folder, rig, p, bar, undo, redo] = keys;

    for (const auto* id : { "release", "attack", "sceqfreq", "schpf", "sceqq" })
    {
        SCOPED_TRACE (id);
        p.loadDefaultPreset();
        p.parameters.copyState();
        p.undoManager.clearUndoHistory();
        auto& knob = dynamic_cast<brax::ui::FilmKnob&> (rig.control (id));

        std::vector<std::vector<float>> states { seenValues (p) };
        for (int place = 0; place < 16; ++place)
        {
            SCOPED_TRACE (place);
            brax::test::dragKnob (knob, { place % 2 == 0 ? -7.0f - (float) place : 5.0f + 0.5f * (float) place });
            states.push_back (seenValues (p));
            keys.undoThenRedo (states[states.size() - 2], states.back());
        }

        for (auto k = states.size() - 1; k > 0; --k)
        {
            press (undo);
            ASSERT_TRUE (seenValues (p) == states[k - 1]) << "UNDO " << states.size() - k;
        }
    }

    for (const auto* name : { "Kick Front Door", "Room Size + Cymbal Tame" })
    {
        SCOPED_TRACE (name);
        int index = -1;
        for (int i = 0; i < F; ++i)
            if (juce::String (brax::presets::factoryPresets()[(size_t) i].name) == name)
                index = i;
        ASSERT_GT (index, 0);

        p.loadPreset (index - 1); // as when stepping through them one after the other
        const auto before = seenValues (p);
        press (topBarKey (bar, "next"));
        ASSERT_EQ (p.currentPresetIndex, index);
        keys.undoThenRedo (before, seenValues (p));
    }
}

TEST (TopBarWiring, SlotsCopyLabelAndCopiedState)
{
    PresetFolder folder;
    EditorRig rig;
    auto& p = *rig.processor;
    auto& bar = rig.editor->topBar;
    auto& copy = topBarKey (bar, "A > B");

    EXPECT_EQ (copy.getButtonText(), wiringUtf8 ("A \xe2\x86\x92 B"));
    EXPECT_EQ (bar.getSlot(), 0);

    bar.onSlot (1);
    EXPECT_EQ (p.activeSlot, 1);
    EXPECT_EQ (bar.getSlot(), 1);
    EXPECT_EQ (copy.getButtonText(), wiringUtf8 ("B \xe2\x86\x92 A"));

    // Copy: B's values into A, the key reads COPIED and a slot change keeps it.
    rig.automate ("mix", 40.0f);
    bar.onCopy();
    EXPECT_EQ (copy.getButtonText(), "COPIED");
    EXPECT_EQ (p.activeSlot, 1);
    bar.onSlot (0);
    EXPECT_EQ (p.activeSlot, 0);
    EXPECT_EQ (copy.getButtonText(), "COPIED");
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 40.0f) << "A holds the copy";

    EXPECT_TRUE (brax::testsupport::pumpUntil ([&] { return copy.getButtonText() != "COPIED"; }));
    EXPECT_EQ (copy.getButtonText(), wiringUtf8 ("A \xe2\x86\x92 B"));
}

TEST (TopBarWiring, HostProgramChangeShowsWithinFourFrames)
{
    PresetFolder folder;
    EditorRig rig;
    auto& p = *rig.processor;
    auto& bar = rig.editor->topBar;

    for (const auto program : { 9, 0, 51 })
    {
        SCOPED_TRACE (program);
        p.setCurrentProgram (program);
        const auto expected = program == 0 ? juce::String ("Default")
                                           : juce::String (brax::presets::factoryPresets()[(size_t) program - 1].name);
        ASSERT_EQ (p.getPresetName(), expected);
        frames (*rig.editor, 4);
        EXPECT_EQ (bar.getPresetName(), expected);
        EXPECT_EQ (bar.getSourceLabel(), "FACTORY");
    }
}

TEST (TopBarWiring, StatusBadgeStaysEmptyWithoutAnUpdate)
{
    EditorRig rig;
    rig.editor->refreshTopBar();
    EXPECT_TRUE (rig.editor->topBar.getStatusText().isEmpty());
}
} // namespace

// A knob moved to any place and undone by the UNDO key is redone by the REDO key. (A parameter
// set from the value the undo put back can read it a last bit differently through its range:
// recorded by the tree as a new step, that dropped the redo.)
TEST (TopBarWiring, RedoBringsBackAnyKnobPositionUndone)
{
    PresetFolder folder;
    EditorRig rig;
    auto& p = *rig.processor;
    auto& bar = rig.editor->topBar;

    int lost = 0, tried = 0;
    for (const auto* id : { "attack", "release", "input", "output", "mix", "sceqfreq", "schpf", "knee" })
    {
        auto& knob = rig.param (id);
        for (int step = 1; step < 40; ++step)
        {
            const auto before = knob.getValue();
            const auto moved = std::fmod (before + 0.1234f + (float) step * 0.0237f, 1.0f);

            p.undoManager.beginNewTransaction();
            knob.beginChangeGesture();
            knob.setValueNotifyingHost (moved);
            knob.endChangeGesture();
            const auto dragged = knob.getValue();

            bar.onUndo();
            p.parameters.copyState(); // what the tree's own timer does meanwhile
            bar.onRedo();

            ++tried;
            if (std::abs (knob.getValue() - dragged) > 1.0e-6f)
            {
                ++lost;
                ADD_FAILURE() << id << " at " << dragged << ": redo left " << knob.getValue();
            }
        }
    }
    EXPECT_EQ (lost, 0) << "of " << tried;
}
