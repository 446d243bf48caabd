/*
 * Tests that the panel's film-strip knobs and cropped-photo controls drive their parameters with
 * exactly one begin and one end gesture per user action, and show host automation on the next
 * animation tick. An EditorRig builds the editor and records gesture begins, ends and value
 * changes per parameter index. Tests clear that record right before the action they measure.
 * Values go in either normalised, through setValue, or on the plain scale, through rig.automate,
 * and tickAnimation lets each control read them back. The knobKeys and cropRows tables drive the
 * per-control loops, and the first test proves that together they reach every control that has a
 * parameter.
 */
#include "EditorTestSupport.h"

#include "core/ApproximatelyEqual.h"

#include "editor/panel/HelpTexts.h"

#include <set>

namespace
{
using brax::test::click;
using brax::test::dragKnob;
using brax::test::EditorRig;
using brax::test::mouseEvent;
using brax::ui::CropControl;
using brax::ui::FilmKnob;

juce::ModifierKeys mods (int flags) { return juce::ModifierKeys (flags); }
// A bare left-button press, used for the double-click below.
const auto leftButton = mods (juce::ModifierKeys::leftButtonModifier);

/** A point inside a crop's photographed region, at a fraction of its width. */
juce::Point<float> inRegion (const CropControl& c, float fractionX)
{
    // The crop's region is in the parent's coordinates, so it is shifted into the control's own
    // before picking a point; e.g. a region at x 400 and 40 wide in a control at x 380 gives local
    // x 40 for fraction 0.5, at the region's vertical centre.
    const auto r = c.crop.region.translated ((float) -c.getX(), (float) -c.getY());
    return { r.getX() + fractionX * r.getWidth(), r.getCentreY() };
}

//==============================================================================
struct CropRow
{
    // Component ID of the control; several keys share one parameter, as r1 to rslam all drive
    // "ratio".
    const char* key;
    // Parameter ID that the click changes, read back on the plain scale.
    const char* id;
    float start;         // plain value before the click
    float clickAt;       // fraction of the region's width
    float expected;      // plain value after the click
    // The control's lastState after a tick, before and after the click; momentary keys (the k_
    // rows) are back at 0 after the click even though their value changed.
    int stateAtStart, stateAfter;
};

// For segmented rows clickAt picks the segment: 0.3 of seg_os, whose values run 0 to 3 as
// SegmentUnderThePointer shows, lands in the second segment and gives 1.
const CropRow cropRows[] = {
    { "k_allin", "allin", 0, 0.5f, 1, 0, 0 },
    { "allin", "allin", 0, 0.5f, 1, 0, 1 },
    { "r1", "ratio", 3, 0.5f, 0, 0, 1 },
    { "r2", "ratio", 0, 0.5f, 1, 0, 1 },
    { "r3", "ratio", 0, 0.5f, 2, 0, 1 },
    { "r4", "ratio", 0, 0.5f, 3, 0, 1 },
    { "r6", "ratio", 0, 0.5f, 4, 0, 1 },
    { "r10", "ratio", 0, 0.5f, 5, 0, 1 },
    { "r20", "ratio", 0, 0.5f, 6, 0, 1 },
    { "rslam", "ratio", 0, 0.5f, 7, 0, 1 },
    { "k_ratio", "ratio", 7, 0.5f, 0, 0, 0 },
    { "sc_band", "scband", 0, 0.5f, 1, 0, 1 },
    { "sc_link", "link", 1, 0.5f, 0, 1, 0 },
    { "k_sc", "scband", 0, 0.5f, 1, 0, 0 },
    { "col_clean", "colour", 1, 0.5f, 0, 0, 1 },
    { "col_h2", "colour", 0, 0.5f, 1, 0, 1 },
    { "col_h3", "colour", 0, 0.5f, 2, 0, 1 },
    { "k_col", "colour", 2, 0.5f, 0, 0, 0 },
    { "power", "bypass", 0, 0.5f, 1, 0, 1 },
    { "seg_source", "extsc", 0, 0.75f, 1, 0, 1 },
    { "seg_knee", "knee", 0, 0.75f, 1, 0, 1 },
    { "seg_lookahead", "lookahead", 0, 0.6f, 2, 0, 2 },
    { "seg_mode", "stereomode", 0, 0.9f, 2, 0, 2 },
    { "seg_link", "link", 2, 0.1f, 0, 2, 0 },
    { "seg_os", "oversampling", 2, 0.3f, 1, 2, 1 },
    { "lp_sclisten", "sclisten", 0, 0.5f, 1, 0, 1 },
    { "lp_hotlink", "hotlink", 0, 0.5f, 1, 0, 1 },
    { "lp_autogain", "autogain", 0, 0.5f, 1, 0, 1 },
    { "lp_lowcut", "hpf", 0, 0.5f, 1, 0, 1 },
    { "lp_softclip", "softclip", 0, 0.5f, 1, 0, 1 },
    { "lp_delta", "delta", 0, 0.5f, 1, 0, 1 },
};

// Every knob, in the order the knob tests walk them; the sceq and wet pairs share a help text.
const char* const knobKeys[] = { "input", "attack", "release", "output", "schpf", "mix", "sceqfreq", "sceqgain",
                                 "sceqq", "attackshape", "linkamt", "headroom", "satmix", "wetlow", "wethigh" };

TEST (PanelControls, EveryParameterControlIsCoveredByTheTables)
{
    EditorRig rig;
    // Fifteen knob keys plus the 31 crop keys make 46 distinct keys.
    std::set<juce::String> covered (std::begin (knobKeys), std::end (knobKeys));
    for (const auto& row : cropRows)
        covered.insert (row.key);

    int withParameter = 0;
    for (const auto& c : rig.panel().controls)
    {
        // Controls without a parameter, such as the display lamps, need no table entry.
        if (c->parameter() != nullptr)
        {
            ++withParameter;
            // Together with the total below this proves both ways that tables and controls match:
            // every control is listed once, and no key is listed without a control.
            EXPECT_EQ (covered.count (c->getComponentID()), 1u) << c->getComponentID();
        }
    }
    EXPECT_EQ (withParameter, (int) covered.size());
    // Sixty-one controls, 46 of them with a parameter, so fifteen have none.
    EXPECT_EQ (rig.panel().controls.size(), 15u + 46u);
    // The editor keeps its own list of the same controls, which must not drift from the panel's.
    EXPECT_EQ (rig.editor->panelControls.size(), rig.panel().controls.size());
}

TEST (PanelControls, EveryKnobDrivesItsParameterWithOneGestureAndFollowsAutomation)
{
    EditorRig rig;
    for (const auto* key : knobKeys)
    {
        SCOPED_TRACE (key);
        auto& knob = dynamic_cast<FilmKnob&> (rig.control (key));
        auto& p = rig.param (key);
        // Keys starting with sceq or wet take the shared help text of their group; the rest use
        // their own key.
        EXPECT_EQ (knob.getTooltip(), brax::ui::helpText (juce::String (key).startsWith ("sceq") ? "sceq"
                                                         : juce::String (key).startsWith ("wet") ? "wet" : key));
        // Normalised start value, so every knob begins from the same point whatever its plain
        // range.
        p.setValue (0.3f);
        rig.clearRecord();

        // Offsets are vertical positions from the press; 50 pixels up lifts the value from 0.3 to
        // 0.55, so the full range spans 200 pixels.
        dragKnob (knob, { -10.0f, -30.0f, -50.0f });
        EXPECT_NEAR (p.getValue(), 0.55f, 0.002f); // snapped to the parameter's step
        EXPECT_EQ (rig.begins[p.getParameterIndex()], 1);
        EXPECT_EQ (rig.ends[p.getParameterIndex()], 1);
        EXPECT_GE (rig.changes[p.getParameterIndex()], 1);
        // Only one parameter saw a gesture at all.
        EXPECT_EQ (rig.begins.size(), 1u);
        // The knob forgets its gesture after the release, so a later drag begins a new one.
        EXPECT_EQ (knob.gestureParameter, nullptr);

        // The knob reads the parameter only on a tick, which lastValue shows.
        rig.editor->tickAnimation (0.016);
        EXPECT_FLOAT_EQ (knob.lastValue, p.getValue());

        // The same goes for automation, which must reach the knob without any mouse action.
        p.setValue (0.8f); // host automation: the value, then the parameter's listeners, as both formats do it
        p.sendValueChangedMessageToListeners (0.8f);
        rig.editor->tickAnimation (0.016);
        EXPECT_FLOAT_EQ (knob.lastValue, p.getValue());
        // 128 frames map 0..1 onto frame 0..127 by rounding.
        EXPECT_EQ (knob.frameFor (p.getValue()), juce::roundToInt (127.0f * p.getValue()));
    }
}

TEST (PanelControls, EveryCropDrivesItsParameterWithOneGestureAndFollowsAutomation)
{
    EditorRig rig;
    for (const auto& row : cropRows)
    {
        SCOPED_TRACE (row.key);
        auto& c = dynamic_cast<CropControl&> (rig.control (row.key));
        const auto index = rig.indexOf (row.id);

        // Sets the plain start value the way a host would, with no gesture recorded.
        rig.automate (row.id, row.start);
        rig.editor->tickAnimation (0.016);
        EXPECT_EQ (c.lastState, row.stateAtStart);

        rig.clearRecord();
        click (c, inRegion (c, row.clickAt));
        EXPECT_FLOAT_EQ (rig.plain (row.id), row.expected);
        EXPECT_EQ (rig.begins[index], 1);
        EXPECT_EQ (rig.ends[index], 1);
        // A crop click makes exactly one change, unlike a knob drag that may make several.
        EXPECT_EQ (rig.changes[index], 1);
        EXPECT_EQ (c.gestureParameter, nullptr);

        rig.editor->tickAnimation (0.016);
        EXPECT_EQ (c.lastState, row.stateAfter);
        EXPECT_FALSE (c.pressed);

        // Host automation back to the start value is followed on the next tick.
        rig.automate (row.id, row.start);
        rig.editor->tickAnimation (0.016);
        EXPECT_EQ (c.lastState, row.stateAtStart);
        // Back to the default, so the next row on the same parameter (ratio, link, scband, colour)
        // starts where its table entry expects.
        rig.automate (row.id, rig.param (row.id).convertFrom0to1 (rig.param (row.id).getDefaultValue()));
    }
}

//==============================================================================
TEST (FilmKnobs, DragSteps)
{
    EditorRig rig;
    auto& knob = dynamic_cast<FilmKnob&> (rig.control ("mix")); // 0..100 %, step 0.1
    auto& p = rig.param ("mix");

    p.setValue (0.3f);
    dragKnob (knob, { -50.0f });
    // 50 pixels up adds 0.25, as in the gesture test.
    EXPECT_NEAR (p.getValue(), 0.55f, 1e-4f);

    p.setValue (0.3f);
    // Shift makes the drag five times finer: the same 50 pixels add only 0.05.
    dragKnob (knob, { -50.0f }, mods (juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR (p.getValue(), 0.35f, 1e-4f);

    // Past the end and back: the value clamps at each step.
    p.setValue (0.3f);
    rig.clearRecord();
    // -300 takes 0.3 up to the clamp at 1.0 (only 0.7 fits); moving back 20 pixels then takes 0.1
    // off the clamped value, giving 0.9 rather than the 1.0 an unclamped sum would give.
    dragKnob (knob, { -300.0f, -280.0f });
    EXPECT_NEAR (p.getValue(), 0.9f, 1e-4f);
    EXPECT_EQ (rig.begins[p.getParameterIndex()], 1);
    EXPECT_EQ (rig.ends[p.getParameterIndex()], 1);
}

TEST (FilmKnobs, WheelDoubleClickAltAndCtrl)
{
    EditorRig rig;
    auto& knob = dynamic_cast<FilmKnob&> (rig.control ("mix"));
    auto& p = rig.param ("mix");
    const auto centre = knob.getLocalBounds().getCentre().toFloat();

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.1f;
    p.setValue (0.98f);
    knob.mouseWheelMove (mouseEvent (knob, centre, {}), wheel);
    // A wheel step past the top clamps at 1.
    EXPECT_FLOAT_EQ (p.getValue(), 1.0f);

    wheel.deltaY = -0.1f;
    p.setValue (0.005f);
    knob.mouseWheelMove (mouseEvent (knob, centre, mods (juce::ModifierKeys::shiftModifier)), wheel);
    // A fine wheel step below zero clamps at 0.
    EXPECT_FLOAT_EQ (p.getValue(), 0.0f);

    wheel.deltaY = 0.0f;
    rig.clearRecord();
    knob.mouseWheelMove (mouseEvent (knob, centre, {}), wheel);
    // A zero wheel delta begins no gesture.
    EXPECT_TRUE (rig.begins.empty());

    p.setValue (0.2f);
    rig.clearRecord();
    knob.mouseDoubleClick (mouseEvent (knob, centre, leftButton, 2));
    // A double-click resets to the default inside one gesture.
    EXPECT_FLOAT_EQ (p.getValue(), p.getDefaultValue());
    EXPECT_EQ (rig.begins[p.getParameterIndex()], 1);
    EXPECT_EQ (rig.ends[p.getParameterIndex()], 1);

    p.setValue (0.2f);
    rig.clearRecord();
    knob.mouseDown (mouseEvent (knob, centre, mods (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)));
    knob.mouseUp (mouseEvent (knob, centre, mods (juce::ModifierKeys::altModifier)));
    EXPECT_FLOAT_EQ (p.getValue(), p.getDefaultValue());
    EXPECT_EQ (rig.begins[p.getParameterIndex()], 1);
    EXPECT_EQ (rig.ends[p.getParameterIndex()], 1);
    // Alt-click resets too and shows the value bubble.
    EXPECT_TRUE (rig.editor->valueBubble.isVisible());

    rig.clearRecord();
    knob.mouseDown (mouseEvent (knob, centre, mods (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)));
    knob.mouseUp (mouseEvent (knob, centre, mods (juce::ModifierKeys::ctrlModifier)));
    // Ctrl-click starts typing in the bubble and begins no gesture until a value is entered.
    EXPECT_TRUE (rig.editor->valueBubble.isTyping());
    EXPECT_TRUE (rig.begins.empty());
    rig.editor->valueBubble.finishTyping (false);
    // Lets queued messages run before the rig is torn down.
    brax::test::pumpMessages();
}

TEST (FilmKnobs, HitTestIsTheKnobsCircle)
{
    EditorRig rig;
    // The hit radius reaches 4 pixels past the 0.36 ring of the knob's width.
    auto& knob = dynamic_cast<FilmKnob&> (rig.control ("input")); // 116 x 116: radius 0.36 x 116 + 4 = 45.76
    const auto c = knob.getWidth() / 2;
    EXPECT_TRUE (knob.hitTest (c, c));
    EXPECT_TRUE (knob.hitTest (c + 45, c));
    // 51 is past 45.76.
    EXPECT_FALSE (knob.hitTest (c + 51, c));       // 5 pixels outside the circle
    EXPECT_FALSE (knob.hitTest (2, 2));             // a corner of the square
    const auto area = knob.bubbleArea();
    // The bubble area is the ring without the extra 4: 2 x 0.36 x 116 = 83.52, centred at 116 / 2
    // = 58.
    EXPECT_NEAR (area.getWidth(), 83.52f, 1e-3f);
    EXPECT_NEAR (area.getCentreX(), 58.0f, 1e-3f);
    EXPECT_NEAR (area.getCentreY(), 58.0f, 1e-3f);
}

TEST (FilmKnobs, FrameForValue)
{
    EditorRig rig;
    auto& knob = dynamic_cast<FilmKnob&> (rig.control ("attack"));
    ASSERT_EQ (knob.frameCount, 128);
    EXPECT_EQ (knob.frameFor (0.5f), 64); // 63.5 rounds to even
    EXPECT_EQ (knob.frameFor (0.0f), 0);
    EXPECT_EQ (knob.frameFor (1.0f), 127);
}

TEST (FilmKnobs, ClosingTheEditorMidDragEndsTheGesture)
{
    EditorRig rig;
    auto& knob = dynamic_cast<FilmKnob&> (rig.control ("output"));
    const auto index = rig.indexOf ("output");
    const auto centre = knob.getLocalBounds().getCentre().toFloat();

    rig.clearRecord();
    // Press and drag without a release, so the gesture stays open.
    knob.mouseDown (mouseEvent (knob, centre));
    knob.mouseDrag (mouseEvent (knob, centre.translated (0.0f, -20.0f)));
    ASSERT_EQ (rig.begins[index], 1);
    ASSERT_EQ (rig.ends[index], 0);

    // The gesture must end while the editor is destroyed, or the host would be left inside an
    // edit.
    rig.editor.reset(); // the host closes the window under the mouse
    EXPECT_EQ (rig.ends[index], 1);
}

//==============================================================================
TEST (CropControls, MomentaryKeyReleasedOutsideChangesNothing)
{
    EditorRig rig;
    auto& key = dynamic_cast<CropControl&> (rig.control ("k_ratio"));
    rig.automate ("ratio", 3);
    rig.clearRecord();

    // While held, a momentary key shows state 1 without changing its parameter.
    key.mouseDown (mouseEvent (key, inRegion (key, 0.5f)));
    EXPECT_TRUE (key.pressed);
    EXPECT_EQ (key.stateIndex(), 1);
    // Released 5 pixels past the right edge, which cancels the press.
    key.mouseUp (mouseEvent (key, { (float) key.getWidth() + 5.0f, 2.0f }, {}));
    EXPECT_FALSE (key.pressed);
    EXPECT_EQ (key.stateIndex(), 0);
    EXPECT_FLOAT_EQ (rig.plain ("ratio"), 3.0f);
    // A cancelled press sends no gesture at all.
    EXPECT_TRUE (rig.begins.empty());
}

TEST (CropControls, StepKeysWrapAndShiftStepsBack)
{
    EditorRig rig;
    auto& ratioKey = dynamic_cast<CropControl&> (rig.control ("k_ratio"));
    rig.automate ("ratio", 7);
    // Stepping past the last ratio, 7, wraps to 0.
    click (ratioKey, inRegion (ratioKey, 0.5f));
    EXPECT_FLOAT_EQ (rig.plain ("ratio"), 0.0f);
    // Shift steps back, wrapping from 0 to 7.
    click (ratioKey, inRegion (ratioKey, 0.5f), mods (juce::ModifierKeys::shiftModifier));
    EXPECT_FLOAT_EQ (rig.plain ("ratio"), 7.0f);

    auto& colourKey = dynamic_cast<CropControl&> (rig.control ("k_col"));
    rig.automate ("colour", 2);
    // Colour has values 0 to 2, so a step from 2 wraps to 0.
    click (colourKey, inRegion (colourKey, 0.5f));
    EXPECT_FLOAT_EQ (rig.plain ("colour"), 0.0f);
}

TEST (CropControls, LinkRemembersItsModeAndTheSidechainKeyCounts)
{
    EditorRig rig;
    auto& link = dynamic_cast<CropControl&> (rig.control ("sc_link"));

    // With no earlier switch-off in this editor LINK comes back as IMAGE.
    rig.automate ("link", 0);
    // From 0, with no mode remembered, the click gives 2.
    click (link, inRegion (link, 0.5f));
    EXPECT_FLOAT_EQ (rig.plain ("link"), 2.0f);

    rig.automate ("link", 1);
    // Switching off from mode 1 remembers 1, and the next click restores it.
    click (link, inRegion (link, 0.5f));
    EXPECT_FLOAT_EQ (rig.plain ("link"), 0.0f);
    click (link, inRegion (link, 0.5f));
    EXPECT_FLOAT_EQ (rig.plain ("link"), 1.0f);

    auto& scKey = dynamic_cast<CropControl&> (rig.control ("k_sc"));
    struct Step { float band, link, bandAfter, linkAfter; };
    const Step steps[] = {
        { 1, 0, 0, 1 }, // BAND on, LINK off: BAND off, LINK on (remembered mode 1)
        { 1, 2, 0, 0 }, // both on: both off
        { 0, 0, 1, 0 }, // BAND off: BAND on, LINK stays
        { 0, 2, 1, 2 },
    };
    for (const auto& s : steps)
    {
        rig.automate ("scband", s.band);
        rig.automate ("link", s.link);
        click (scKey, inRegion (scKey, 0.5f));
        EXPECT_FLOAT_EQ (rig.plain ("scband"), s.bandAfter) << s.band << " " << s.link;
        EXPECT_FLOAT_EQ (rig.plain ("link"), s.linkAfter) << s.band << " " << s.link;
    }
}

TEST (CropControls, SegmentUnderThePointer)
{
    EditorRig rig;
    auto& os = dynamic_cast<CropControl&> (rig.control ("seg_os"));
    // Fixed width and a region starting at the control's own x (no caption to the left) make the
    // pixel positions below map straight onto segments.
    ASSERT_EQ (os.getWidth(), 232);
    ASSERT_EQ (os.crop.region.getX(), (float) os.getX());
    click (os, { 100.0f, 10.0f });
    // x 100 of 232 across four values falls in the second segment, 1 of 0..3, which is 1/3
    // normalised.
    EXPECT_FLOAT_EQ (rig.param ("oversampling").getValue(), 1.0f / 3.0f);
    click (os, { 231.0f, 10.0f });
    // The last pixel picks the last segment, 3.
    EXPECT_FLOAT_EQ (rig.plain ("oversampling"), 3.0f);
    click (os, { 0.0f, 10.0f });
    // The first pixel picks the first segment, 0.
    EXPECT_FLOAT_EQ (rig.plain ("oversampling"), 0.0f);
}

TEST (CropControls, DisplayOnlyLampsTakeNoClicks)
{
    EditorRig rig;
    int menus = 0;
    for (const auto* key : { "gr1", "gr30", "clip", "col_hot" })
    {
        auto& lamp = dynamic_cast<CropControl&> (rig.control (key));
        EXPECT_EQ (lamp.parameter(), nullptr);
        // Counts right-clicks that reach the control-menu hook.
        lamp.onContextMenu = [&menus] (brax::ui::PanelControl&) { ++menus; };
        rig.clearRecord();
        click (lamp, inRegion (lamp, 0.5f));
        EXPECT_TRUE (rig.changes.empty()) << key;
        EXPECT_TRUE (rig.begins.empty()) << key;
        EXPECT_FALSE (rig.editor->valueBubble.isVisible()) << key;
        // Right-clicks reach the editor's control menu, which shows nothing for them.
        lamp.mouseDown (mouseEvent (lamp, inRegion (lamp, 0.5f), mods (juce::ModifierKeys::rightButtonModifier)));
    }
    // Each of the four lamps passed its right-click on once.
    EXPECT_EQ (menus, 4);
}

TEST (CropControls, PowerAndLightBlend)
{
    EditorRig rig;
    auto& power = dynamic_cast<CropControl&> (rig.control ("power"));
    rig.param ("bypass").setValue (0.5f);
    // A half-way normalised value already shows state 1.
    EXPECT_EQ (power.stateIndex(), 1);
    click (power, inRegion (power, 0.5f));
    EXPECT_EQ (rig.param ("bypass").getValue(), 0.0f);
}

TEST (PanelClickAreas, MixEndsSetTheValueInOneUndoStep)
{
    EditorRig rig;
    auto& p = rig.param ("mix");
    // The parameter tree takes values over on its own timer (every half second at the most),
    // each a step of the undo history.
    const auto treeTookTheValue = [&]
    {
        return brax::testsupport::pumpUntil ([&]
        {
            // The value stored in the processor's parameter tree under the child whose id is mix.
            const auto param = rig.processor->parameters.state.getChildWithProperty ("id", "mix");
            return param.isValid() && brax::approximatelyEqual ((float) param["value"], rig.plain ("mix"));
        });
    };
    rig.automate ("mix", 50.0f);
    ASSERT_TRUE (treeTookTheValue());
    // Clearing here makes the next undo reverse only the click below.
    rig.processor->undoManager.clearUndoHistory();

    ASSERT_EQ (rig.panel().clickAreas.size(), 2u);
    auto& wet = *rig.panel().clickAreas[1];
    // The second click area is the wet end of the mix scale.
    EXPECT_EQ (wet.getBounds(), juce::Rectangle<int> (640, 257, 31, 17));
    rig.clearRecord();
    click (wet, { 10.0f, 8.0f });
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 100.0f);
    EXPECT_EQ (rig.begins[p.getParameterIndex()], 1);

    ASSERT_TRUE (treeTookTheValue());
    // One undo brings back 50, so the click was a single undo step.
    EXPECT_TRUE (rig.processor->undoManager.undo());
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 50.0f);

    auto& dry = *rig.panel().clickAreas[0];
    // The first area, the dry end, sets 0.
    click (dry, { 10.0f, 8.0f });
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 0.0f);
}

TEST (PanelView, CropBoundsIncludeTheirCaptions)
{
    EditorRig rig;
    // up 18 over "gr1" at (74, 35, 21, 20)
    EXPECT_EQ (rig.control ("gr1").getBounds(), juce::Rectangle<int> (74, 17, 21, 38));
    // left 46 over "sc_band" at (414, 41, 22, 22)
    EXPECT_EQ (rig.control ("sc_band").getBounds(), juce::Rectangle<int> (368, 41, 68, 22));
    // right 34 over "allin" at (285, 89, 23, 23)
    EXPECT_EQ (rig.control ("allin").getBounds(), juce::Rectangle<int> (285, 89, 57, 23));
    // up 17 over "r1"
    EXPECT_EQ (rig.control ("r1").getBounds(), juce::Rectangle<int> (70, 137, 28, 45));
    // Knobs have no caption, so their bounds are the knob's square.
    EXPECT_EQ (rig.control ("input").getBounds(), juce::Rectangle<int> (565, 55, 116, 116));
    // Some controls take a help text under a name other than their parameter ID.
    EXPECT_EQ (rig.control ("seg_link").getTooltip(), brax::ui::helpText ("linkdrawer"));
    EXPECT_EQ (rig.control ("k_ratio").getTooltip(), brax::ui::helpText ("ratiokey"));
}
} // namespace
