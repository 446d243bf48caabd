// The right-click menu of panel controls: value rows by parameter kind with the current one
// ticked, one undo step and one host gesture per choice, reset, typed value and MIDI learn.
#include "EditorTestSupport.h"
#include "ulmo/ui/Helpers.h"

#include <vector>

namespace
{
using brax::test::EditorRig;

// A flattened copy of one menu item, including its action, so a test can compare rows and invoke
// choices without keeping the menu.
struct Row
{
    juce::String text;
    bool ticked = false, enabled = false, separator = false, header = false;
    std::function<void()> action;
};

// Collects the items in menu order, keeping only the flags the tests assert on.
std::vector<Row> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<Row> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.push_back ({ item.text, item.isTicked, item.isEnabled, item.isSeparator, item.isSectionHeader, item.action });
    }
    return rows;
}

// Separators become "---" so that an expected list can show where they fall.
std::vector<juce::String> textsOf (const std::vector<Row>& rows)
{
    std::vector<juce::String> texts;
    for (const auto& r : rows)
        texts.push_back (r.separator ? juce::String ("---") : r.text);
    return texts;
}

std::vector<juce::String> tickedOf (const std::vector<Row>& rows)
{
    std::vector<juce::String> ticked;
    for (const auto& r : rows)
        if (r.ticked)
            ticked.push_back (r.text);
    return ticked;
}

// On a missing row it records a failure and returns an empty static Row. That row's action is
// empty, so calling it throws std::bad_function_call and ends the test.
const Row& rowNamed (const std::vector<Row>& rows, const juce::String& text)
{
    for (const auto& r : rows)
        if (r.text == text)
            return r;
    ADD_FAILURE() << "no row " << text;
    static const Row none;
    return none;
}

using ulmo::utf8;

// Sends one controller message on channel 1 at sample 0, then calls flushMidiLearnValues, because
// the test reads the learned controller straight afterwards.
void sendCc (BraxProcessor& p, int controller, int value)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
    p.handleMidiCc (midi);
    p.flushMidiLearnValues();
}

// Ratio choices map to plain values by position: "1:1" is 0, "2:1" is 1, and so on up to "SLAM" at
// 7. The default "6:1" is therefore 4.
TEST (ControlMenu, ChoiceRowsTickTheCurrentOneAndEachChoiceIsOneStepAndOneGesture)
{
    EditorRig rig;
    auto& p = *rig.processor;
    const auto ratio = rig.indexOf ("ratio");

    auto rows = rowsOf (rig.editor->buildControlMenu (rig.control ("r3")));
    EXPECT_EQ (textsOf (rows), (std::vector<juce::String> { "Ratio", "1:1", "2:1", "3:1", "4:1", "6:1", "10:1", "20:1",
                                                            "SLAM", "---", "MIDI learn" }));
    EXPECT_TRUE (rows[0].header);
    EXPECT_EQ (tickedOf (rows), (std::vector<juce::String> { "6:1" }));
    for (const auto& r : rows)
    {
        if (! r.separator && ! r.header)
        {
            EXPECT_TRUE (r.enabled) << r.text;
        }
    }

    // The ratio key and every ratio button drive the same parameter: the same menu.
    EXPECT_EQ (textsOf (rowsOf (rig.editor->buildControlMenu (rig.control ("k_ratio")))), textsOf (rows));

    // With the history cleared here, the final canUndo check proves that the two choices made
    // exactly two undo steps.
    p.undoManager.clearUndoHistory();
    rig.clearRecord();
    // A single choice must produce exactly one begin, one end and one value change for the host.
    rowNamed (rows, "2:1").action();
    EXPECT_FLOAT_EQ (rig.plain ("ratio"), 1.0f);
    EXPECT_EQ (rig.begins[ratio], 1);
    EXPECT_EQ (rig.ends[ratio], 1);
    EXPECT_EQ (rig.changes[ratio], 1);

    // The menu is rebuilt because its ticks reflect the value at the time it was built.
    rows = rowsOf (rig.editor->buildControlMenu (rig.control ("r3")));
    EXPECT_EQ (tickedOf (rows), (std::vector<juce::String> { "2:1" }));
    rowNamed (rows, "SLAM").action();
    EXPECT_FLOAT_EQ (rig.plain ("ratio"), 7.0f);
    EXPECT_EQ (rig.begins[ratio], 2);
    EXPECT_EQ (rig.ends[ratio], 2);

    // Each choice is its own undo step.
    p.undoManager.undo();
    EXPECT_FLOAT_EQ (rig.plain ("ratio"), 1.0f);
    p.undoManager.undo();
    EXPECT_FLOAT_EQ (rig.plain ("ratio"), 4.0f);
    // Two undos lead back to 4, the "6:1" that was ticked at the start, and nothing else remains
    // to undo.
    EXPECT_FALSE (p.undoManager.canUndo());
}

TEST (ControlMenu, SwitchRowsAreOffAndOn)
{
    EditorRig rig;
    const auto autogain = rig.indexOf ("autogain");

    auto rows = rowsOf (rig.editor->buildControlMenu (rig.control ("lp_autogain")));
    EXPECT_EQ (textsOf (rows), (std::vector<juce::String> { "Auto Gain", "Off", "On", "---", "MIDI learn" }));
    EXPECT_EQ (tickedOf (rows), (std::vector<juce::String> { "Off" }));

    rig.clearRecord();
    rowNamed (rows, "On").action();
    // The switch parameter is checked in its normalised range, where values above 0.5 mean On.
    EXPECT_GT (rig.param ("autogain").getValue(), 0.5f);
    EXPECT_EQ (rig.begins[autogain], 1);
    EXPECT_EQ (rig.ends[autogain], 1);

    rows = rowsOf (rig.editor->buildControlMenu (rig.control ("lp_autogain")));
    EXPECT_EQ (tickedOf (rows), (std::vector<juce::String> { "On" }));
    rowNamed (rows, "Off").action();
    EXPECT_LT (rig.param ("autogain").getValue(), 0.5f);
    // Undo brings back On, which shows that the Off choice was recorded as a step too.
    rig.processor->undoManager.undo();
    EXPECT_GT (rig.param ("autogain").getValue(), 0.5f);
}

TEST (ControlMenu, KnobRowsResetAndTypeAValue)
{
    EditorRig rig;
    auto& p = *rig.processor;
    auto& attack = rig.param ("attack");
    const auto index = rig.indexOf ("attack");
    auto& knob = rig.control ("attack");

    const auto rows = rowsOf (rig.editor->buildControlMenu (knob));
    // The reset row shows the default value as the parameter formats it, allowing up to 20
    // characters.
    const auto reset = "Reset (" + attack.getText (attack.getDefaultValue(), 20) + ")";
    EXPECT_EQ (textsOf (rows), (std::vector<juce::String> { "Attack", reset, utf8 ("Type a value\xe2\x80\xa6"), "---",
                                                            "MIDI learn" }));
    EXPECT_EQ (reset, "Reset (1.20 ms)");
    EXPECT_TRUE (tickedOf (rows).empty());

    // Moving attack off its default first makes the reset an actual change, so undo has 25 ms to
    // return to.
    rig.automate ("attack", 25.0f);
    p.undoManager.clearUndoHistory();
    rig.clearRecord();
    rowNamed (rows, reset).action();
    EXPECT_FLOAT_EQ (attack.getValue(), attack.getDefaultValue());
    EXPECT_EQ (rig.begins[index], 1);
    EXPECT_EQ (rig.ends[index], 1);
    p.undoManager.undo();
    EXPECT_NEAR (rig.plain ("attack"), 25.0f, 0.01f);

    // "Type a value..." opens the typing field over the knob.
    rowNamed (rows, utf8 ("Type a value\xe2\x80\xa6")).action();
    EXPECT_TRUE (rig.editor->valueBubble.isTyping());
    EXPECT_EQ (rig.editor->valueBubble.typedParameter, &attack);
    rig.editor->valueBubble.finishTyping (false);
}

TEST (ControlMenu, TypeAValueAfterTheControlWentDoesNothing)
{
    EditorRig rig;
    const auto rows = rowsOf (rig.editor->buildControlMenu (rig.control ("release")));
    // The rows were built while the control existed. Removing the panel and its control list
    // afterwards leaves the stored action with nothing to type into.
    rig.editor->panel.reset(); // the window's panel is gone while the menu was open
    rig.editor->panelControls.clear();
    rowNamed (rows, utf8 ("Type a value\xe2\x80\xa6")).action();
    EXPECT_FALSE (rig.editor->valueBubble.isTyping());
}

TEST (ControlMenu, HeaderIsTheParameterNameCutTo40Characters)
{
    EditorRig rig;
    juce::AudioParameterFloat longNamed (juce::ParameterID { "longnamed", 1 },
                                         "A parameter whose name runs well past forty characters", 0.0f, 1.0f, 0.5f);
    // The long-named parameter is not one of the processor's parameters. The control reaches it
    // only through the getter lambda.
    brax::ui::PanelControl control ([&longNamed] { return &longNamed; }, &rig.processor->undoManager);

    const auto rows = rowsOf (rig.editor->buildControlMenu (control));
    ASSERT_FALSE (rows.empty());
    EXPECT_TRUE (rows[0].header);
    // The cut keeps the first 40 characters, with no ellipsis added.
    EXPECT_EQ (rows[0].text, "A parameter whose name runs well past fo");
    EXPECT_EQ (rows[0].text.length(), 40);
}

TEST (ControlMenu, DisplayOnlyControlsHaveNoMenu)
{
    EditorRig rig;
    // A display-only control gets a completely empty menu, with not even a header or a MIDI learn
    // row.
    for (const auto* key : { "gr1", "gr30", "clip", "col_hot", "adv" })
        EXPECT_EQ (rig.editor->buildControlMenu (rig.control (key)).getNumItems(), 0) << key;
}

TEST (ControlMenu, MidiLearnAndForgetRows)
{
    EditorRig rig;
    auto& p = *rig.processor;
    auto& knob = rig.control ("mix");
    // Keeps only the rows after the first separator, which form the MIDI section. The separator
    // itself is left out, because the flag is set only after the check.
    const auto midiRows = [&] {
        auto rows = rowsOf (rig.editor->buildControlMenu (knob));
        std::vector<Row> tail;
        bool after = false;
        for (auto& r : rows)
        {
            if (after)
                tail.push_back (r);
            after = after || r.separator;
        }
        return tail;
    };

    // Not learned: one learn row that arms this parameter.
    auto rows = midiRows();
    ASSERT_EQ (textsOf (rows), (std::vector<juce::String> { "MIDI learn" }));
    rows[0].action();
    // The learn target is reported by parameter ID.
    EXPECT_EQ (p.getMidiLearnTargetName(), "mix");

    // Armed: cancel instead.
    rows = midiRows();
    ASSERT_EQ (textsOf (rows), (std::vector<juce::String> { "Cancel MIDI learn" }));

    // Controller 7 completes the learn.
    sendCc (p, 7, 64);
    EXPECT_EQ (p.findMidiCcForParameter ("mix"), 7);
    rows = midiRows();
    // Once learned, the section shows the assigned controller and adds a row that clears it.
    ASSERT_EQ (textsOf (rows), (std::vector<juce::String> { "MIDI learn (now CC 7)", "Clear MIDI (CC 7)" }));

    // Another parameter armed: the learn row moves the learn here.
    p.armMidiLearn ("attack");
    rows = midiRows();
    ASSERT_EQ (textsOf (rows), (std::vector<juce::String> { "MIDI learn (now CC 7)", "Clear MIDI (CC 7)" }));
    rows[0].action();
    EXPECT_EQ (p.getMidiLearnTargetName(), "mix");
    ASSERT_EQ (textsOf (midiRows()), (std::vector<juce::String> { "Cancel MIDI learn", "Clear MIDI (CC 7)" }));
    // Cancelling clears only the armed target, and the CC 7 mapping stays.
    midiRows()[0].action();
    EXPECT_TRUE (p.getMidiLearnTargetName().isEmpty());

    // Forget.
    midiRows()[1].action();
    // After the clear row, no controller maps to mix any more, and the section shrinks back to the
    // single learn row.
    EXPECT_EQ (p.findMidiCcForParameter ("mix"), -1);
    EXPECT_EQ (textsOf (midiRows()), (std::vector<juce::String> { "MIDI learn" }));
}

TEST (ControlMenu, RightClickOpensTheMenuOnlyWhereThereIsAParameter)
{
    EditorRig rig (1.5f);

    // A right press on a knob opens its menu, at 0.9 inside the scaled content.
    ulmo::menuScale = 1.0f;
    auto& knob = rig.control ("input");
    knob.mouseDown (brax::test::mouseEvent (knob, knob.getLocalBounds().getCentre().toFloat(),
                                            juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_FLOAT_EQ (ulmo::menuScale, 0.9f);
    juce::PopupMenu::dismissAllActiveMenus();
    // Pumping messages lets the dismissal finish before the next press.
    brax::test::pumpMessages (30);

    // A display-only lamp opens none.
    ulmo::menuScale = 1.0f;
    auto& lamp = rig.control ("gr1");
    lamp.mouseDown (brax::test::mouseEvent (lamp, lamp.getLocalBounds().getCentre().toFloat(),
                                            juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    // The unchanged scale shows that no menu was opened for the lamp.
    EXPECT_FLOAT_EQ (ulmo::menuScale, 1.0f);
    juce::PopupMenu::dismissAllActiveMenus();
    brax::test::pumpMessages (30);
}
} // namespace
