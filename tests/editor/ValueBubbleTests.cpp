#include "EditorTestSupport.h"

#include "editor/assets/AssetPack.h"
#include "editor/panel/HelpTexts.h"
#include "editor/panel/PanelControls.h"
#include "ulmo/ui/Fonts.h"

namespace
{
using brax::test::EditorRig;
using brax::ui::FilmKnob;

/** Opens the typing field over a knob, as a Ctrl-click does. */
juce::TextEditor& openField (EditorRig& rig, const juce::String& key)
{
    auto& knob = dynamic_cast<FilmKnob&> (rig.control (key));
    rig.editor->valueBubble.typeIn (knob, knob.bubbleArea(), knob.parameter());
    auto* field = rig.editor->valueBubble.typingField();
    EXPECT_NE (field, nullptr);
    return *field;
}

/** Keys as the field gets them: '\x01' is Ctrl+A (select all), '\b' Backspace, '\x7f' Delete,
    any other character (UTF-8) types itself. The field reports each change with a message,
    handled before the next key, as between keystrokes. */
void typeKeys (juce::TextEditor& field, const char* utf8)
{
    const auto keys = juce::String::fromUTF8 (utf8);
    for (int i = 0; i < keys.length(); ++i)
    {
        const auto k = keys[i];
        if (k == 0x01)
            field.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
        else if (k == '\b')
            field.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
        else if (k == 0x7f)
            field.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
        else
            field.keyPressed (juce::KeyPress ((int) k, {}, k));
        brax::test::handlePostedMessages();
    }
}

TEST (ValueBubble, TypedFieldShowsTheValueWithItsUnitTheNumberSelectedAndUneditedFocusLossChangesNothing)
{
    struct Case
    {
        const char* id;
        float plain;
        const char* shown;
        const char* selected;
    };
    const Case cases[] = {
        { "attack", 0.05f, "50 \xc2\xb5s", "50" },
        { "sceqfreq", 1200.0f, "1.20 kHz", "1.20" },
        { "sceqfreq", 18000.0f, "18.0 kHz", "18.0" },
        { "input", -12.0f, "-12 dB", "-12" },
        { "input", 3.5f, "+3.5 dB", "+3.5" },
        { "release", 1000.0f, "1000 ms", "1000" },
        { "attackshape", 100.0f, "Punch 100 %", "100" },
        // No number: the whole text.
        { "release", 4000.0f, "Auto", "Auto" },
        { "schpf", 0.0f, "Off", "Off" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.selected);
        EditorRig rig;
        auto& p = rig.param (c.id);
        rig.automate (c.id, c.plain);
        const auto before = p.getValue();
        const auto shown = juce::String::fromUTF8 (c.shown);
        ASSERT_EQ (p.getCurrentValueAsText(), shown);

        auto& field = openField (rig, c.id);
        EXPECT_EQ (field.getText(), shown);
        EXPECT_EQ (field.getHighlightedText(), c.selected);

        // The text shows whole: the field is wide enough for it inside its border and indent,
        // and the bubble is laid out around the field.
        auto& bubble = rig.editor->valueBubble;
        EXPECT_GE ((float) field.getWidth(),
                   brax::ui::ValueBubble::valueFont().getStringWidthFloat (shown) + (float) field.getLeftIndent() + 3.0f);
        EXPECT_GE (field.getWidth(), 64);
        EXPECT_GE ((float) (field.getHeight() - field.getBorder().getTopAndBottom() - field.getTopIndent()),
                   brax::ui::ValueBubble::valueFont().getHeight());
        EXPECT_LE (field.getRight(), bubble.getWidth() - 8);
        EXPECT_NEAR ((float) bubble.getWidth(),
                     brax::ui::ValueBubble::nameFont().getStringWidthFloat (bubble.label) + 6.0f + (float) field.getWidth() + 18.0f,
                     1.5f);
        rig.clearRecord();

        // Focus goes elsewhere without an edit: nothing is applied.
        field.onFocusLost();
        EXPECT_FALSE (rig.editor->valueBubble.isTyping());
        EXPECT_EQ (p.getValue(), before);
        EXPECT_TRUE (rig.changes.empty());
        EXPECT_EQ (rig.editor->valueBubble.text, juce::String::fromUTF8 (c.shown));

        // Return on an unedited field keeps the value too.
        auto& again = openField (rig, c.id);
        again.onReturnKey();
        EXPECT_EQ (p.getValue(), before);
        brax::test::pumpMessages();
    }
}

TEST (ValueBubble, EditedTextAppliesOnReturnAndOnFocusLossAndEscapeRestores)
{
    EditorRig rig;
    auto& p = rig.param ("attack");
    auto& bubble = rig.editor->valueBubble;

    auto& field = openField (rig, "attack");
    field.setText ("2.5 ms", true);
    rig.clearRecord();
    field.onReturnKey();
    EXPECT_FLOAT_EQ (rig.plain ("attack"), 2.5f);
    EXPECT_EQ (rig.begins[p.getParameterIndex()], 1);
    EXPECT_EQ (rig.ends[p.getParameterIndex()], 1);
    EXPECT_EQ (bubble.text, "2.50 ms");
    EXPECT_FALSE (bubble.isTyping());

    auto& second = openField (rig, "attack");
    second.setText ("300 us", true);
    second.onFocusLost();
    EXPECT_NEAR (rig.plain ("attack"), 0.3f, 1e-5f);

    auto& third = openField (rig, "attack");
    third.setText ("20", true);
    third.onEscapeKey();
    EXPECT_NEAR (rig.plain ("attack"), 0.3f, 1e-5f);
    EXPECT_EQ (bubble.text, juce::String::fromUTF8 ("300 \xc2\xb5s"));

    // Empty text leaves the value as it is.
    auto& fourth = openField (rig, "attack");
    fourth.setText ("   ", true);
    fourth.onReturnKey();
    EXPECT_NEAR (rig.plain ("attack"), 0.3f, 1e-5f);
    brax::test::pumpMessages();
}

TEST (ValueBubble, ABareNumberIsReadInTheUnitTheFieldShowedAndTextWithAUnitAsTyped)
{
    struct Case
    {
        const char* id;
        float plain;               // the value when the field opens
        const char* shown;         // its value text
        const char* keys;          // typed over the selected number (see typeKeys)
        float expected;
        const char* field = nullptr; // what the field shows when Return is pressed, where it has a unit
    };
    const Case cases[] = {
        // A bare number typed over the number takes the unit or word of the value shown.
        { "attack", 0.05f, "50 \xc2\xb5s", "60", 0.06f, "60 \xc2\xb5s" }, // "6" showed ms on the way
        { "attack", 0.05f, "50 \xc2\xb5s", "500", 0.5f, "500 \xc2\xb5s" },
        { "attack", 1.2f, "1.20 ms", "2.5", 2.5f, "2.5 ms" },
        { "attack", 1.2f, "1.20 ms", "0.5", 0.5f, "0.5 ms" },
        { "sceqfreq", 1200.0f, "1.20 kHz", "1.5", 1500.0f, "1.5 kHz" },
        { "sceqfreq", 1000.0f, "1.00 kHz", "15", 15000.0f, "15 kHz" },
        { "sceqfreq", 500.0f, "500 Hz", "750", 750.0f, "750 Hz" },
        { "release", 1200.0f, "1200 ms", "1500", 1500.0f, "1500 ms" },
        { "attackshape", -35.0f, "Soft 35 %", "20", -20.0f, "Soft 20 %" }, // 20 would be Punch 20 %: both fit, the shown word wins
        { "attackshape", 35.0f, "Punch 35 %", "20", 20.0f, "Punch 20 %" },
        { "input", -12.0f, "-12 dB", "3", 3.0f, "3 dB" },
        { "mix", 50.0f, "50 %", "75.5", 75.5f, "75.5 %" },
        { "mix", 50.0f, "50 %", "75.500000000000", 75.5f }, // longer than the field opened: it grows
        { "sceqq", 1.0f, "1.00", "2", 2.0f },
        // Outside the range in the shown unit, inside it in the parameter's own (Hz, ms): the
        // field shows the own unit.
        { "sceqfreq", 1000.0f, "1.00 kHz", "200", 200.0f, "200 Hz" },
        { "sceqfreq", 1000.0f, "1.00 kHz", "30", 30.0f, "30 Hz" },
        { "sceqfreq", 1000.0f, "1.00 kHz", "20", 20.0f, "20 Hz" },
        { "sceqfreq", 1000.0f, "1.00 kHz", "2000", 2000.0f, "2000 Hz" },
        { "sceqfreq", 1000.0f, "1.00 kHz", "200\b\b", 2000.0f, "2 kHz" }, // and back as the number shrinks
        { "attack", 0.05f, "50 \xc2\xb5s", "2", 2.0f, "2 ms" },
        { "attack", 0.05f, "50 \xc2\xb5s", ".5", 0.5f, ".5 ms" },
        { "attack", 0.05f, "50 \xc2\xb5s", "40", 40.0f, "40 ms" },
        // The unit deleted too: the same reading.
        { "sceqfreq", 1000.0f, "1.00 kHz", "\x01" "200", 200.0f },
        { "attack", 0.05f, "50 \xc2\xb5s", "2\x7f\x7f\x7f", 2.0f },
        { "sceqfreq", 1000.0f, "1.00 kHz", "\x01" "2.5", 2500.0f },
        // Inside neither: the reading nearer the range (by ratio), clamped; the ends do not flip.
        { "attack", 1.2f, "1.20 ms", "50", 40.0f, "50 ms" },
        { "attack", 0.05f, "50 \xc2\xb5s", "50000", 40.0f, "50000 \xc2\xb5s" },
        { "attack", 0.05f, "50 \xc2\xb5s", "41", 40.0f, "41 ms" },
        { "sceqfreq", 1000.0f, "1.00 kHz", "0.01", 20.0f, "0.01 kHz" },
        { "sceqfreq", 1000.0f, "1.00 kHz", "19", 20.0f, "19 Hz" },
        // A shown text without a number lends nothing.
        { "release", 4000.0f, "Auto", "500", 500.0f },
        { "schpf", 0.0f, "Off", "100", 100.0f },
        // The shown unit typed again as it was is the shown unit.
        { "sceqfreq", 1000.0f, "1.00 kHz", "\x01" "2.5 kHz", 2500.0f, "2.5 kHz" },
        { "attack", 0.05f, "50 \xc2\xb5s", "\x01" "300 \xc2\xb5s", 0.3f, "300 \xc2\xb5s" },
        { "sceqfreq", 1000.0f, "1.00 kHz", "200\x7f\x7f\x7f\x7f kHz", 200.0f, "200 Hz" },
        { "attack", 1.2f, "1.20 ms", "\b\b\b\b0.8", 0.8f, "0.8 ms" },
        // A unit edited in the field, or text that names its own unit, sign or word, keeps the
        // parameter's own reading.
        { "sceqfreq", 1000.0f, "1.00 kHz", "800\x7f\x7f\x7f\x7f Hz", 800.0f, "800 Hz" },
        { "attack", 0.05f, "50 \xc2\xb5s", "2\x7f\x7f\x7f ms", 2.0f, "2 ms" },
        { "release", 420.0f, "420 ms", "\x01" "2k", 2000.0f },
        { "release", 420.0f, "420 ms", "\x01" "2 s", 2000.0f, "2 s" },
        { "release", 420.0f, "420 ms", "\x01" "auto", 4000.0f },
        { "attack", 0.05f, "50 \xc2\xb5s", "\x01" "50us", 0.05f, "50us" },
        { "attack", 0.05f, "50 \xc2\xb5s", "\x01" "2.5 ms", 2.5f, "2.5 ms" },
        { "sceqfreq", 1200.0f, "1.20 kHz", "\x01" "2.5k", 2500.0f },
        { "sceqfreq", 1200.0f, "1.20 kHz", "\x01" "800 Hz", 800.0f, "800 Hz" },
        { "sceqfreq", 1200.0f, "1.20 kHz", "\x01" "2.5 Hz", 20.0f, "2.5 Hz" },
        { "input", -12.0f, "-12 dB", "\x01" "+3.5 dB", 3.5f, "+3.5 dB" },
        { "input", 3.5f, "+3.5 dB", "-2", -2.0f, "-2 dB" },
        { "attackshape", -35.0f, "Soft 35 %", "\x01" "soft 20", -20.0f },
        { "attackshape", -35.0f, "Soft 35 %", "\x01" "+20", 20.0f },
        { "attackshape", 35.0f, "Punch 35 %", "-20", -20.0f },
        { "schpf", 100.0f, "100 Hz", "\x01" "off", 0.0f },
        { "schpf", 100.0f, "100 Hz", "\x01" "0.1k", 100.0f },
    };

    EditorRig rig;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " '" + juce::String::fromUTF8 (c.keys) + "' over " + juce::String::fromUTF8 (c.shown));
        rig.automate (c.id, c.plain);
        ASSERT_EQ (rig.param (c.id).getCurrentValueAsText(), juce::String::fromUTF8 (c.shown));

        // Ctrl-click on the knob opens the field with its number selected; the keys replace it.
        auto& knob = dynamic_cast<FilmKnob&> (rig.control (c.id));
        brax::test::click (knob, knob.getLocalBounds().getCentre().toFloat(),
                           juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
        auto* field = rig.editor->valueBubble.typingField();
        ASSERT_NE (field, nullptr);
        typeKeys (*field, c.keys);
        brax::test::pumpMessages(); // the field reports its changes asynchronously
        // The bubble grows with the text.
        const auto holdsTheText = [&] { return (float) field->getWidth() >= brax::ui::ValueBubble::valueFont().getStringWidthFloat (field->getText())
                                                                           + (float) field->getLeftIndent() + 3.0f; };
        EXPECT_TRUE (brax::testsupport::pumpUntil (holdsTheText)) << field->getWidth() << " for " << field->getText();
        const auto shownAtReturn = field->getText();
        if (c.field != nullptr)
        {
            EXPECT_EQ (shownAtReturn, juce::String::fromUTF8 (c.field));
        }
        EXPECT_LE (rig.editor->valueBubble.getRight(), rig.editor->content.getWidth());
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (brax::testsupport::pumpUntil ([&] { return ! rig.editor->valueBubble.isTyping(); }));

        EXPECT_NEAR (rig.plain (c.id), c.expected, 1.0e-3f * std::max (1.0f, std::abs (c.expected)));
        EXPECT_EQ (rig.editor->valueBubble.text, rig.param (c.id).getCurrentValueAsText());

        // What the field showed, read as it stands, is what was applied.
        if (c.field != nullptr)
        {
            auto& p = rig.param (c.id);
            EXPECT_EQ (p.convertFrom0to1 (p.getValueForText (shownAtReturn)), rig.plain (c.id)) << shownAtReturn;
        }
    }
}

TEST (ValueBubble, WhileTypingShowAndHideAreIgnoredAndTheBubbleTakesClicks)
{
    EditorRig rig;
    auto& bubble = rig.editor->valueBubble;
    auto& knob = dynamic_cast<FilmKnob&> (rig.control ("mix"));

    openField (rig, "attack");
    bool self = false, children = false;
    bubble.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self && children);

    bubble.show (knob, knob.bubbleArea(), "Mix", "50.0 %");
    EXPECT_EQ (bubble.label, "Attack");
    bubble.hideAfter (10.0);
    EXPECT_EQ (bubble.hideAtMs, 0.0);
    EXPECT_NEAR ((float) bubble.getWidth(),
                 brax::ui::ValueBubble::nameFont().getStringWidthFloat ("Attack") + 6.0f
                     + (float) bubble.typingField()->getWidth() + 18.0f, 1.5f);

    bubble.finishTyping (false);
    bubble.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
    brax::test::pumpMessages();
}

TEST (ValueBubble, PlacementStaysInsideTheContent)
{
    EditorRig rig;
    auto& bubble = rig.editor->valueBubble;

    // Over the LINK % knob near the right edge: moved left to end 2 pixels inside.
    auto& linkamt = dynamic_cast<FilmKnob&> (rig.control ("linkamt"));
    auto& edgeControl = rig.control ("power");
    bubble.show (edgeControl, { 50.0f, 0.0f, 20.0f, 10.0f }, "Power / bypass", "Off");
    EXPECT_LE (bubble.getRight(), 1200 - 2 + 1);

    // Above the top of the content: never above y 2.
    auto& gr = rig.control ("gr1");
    bubble.show (gr, { 0.0f, -60.0f, 10.0f, 10.0f }, "x", "y");
    EXPECT_EQ (bubble.getY(), 2);

    // Normal case: the tip ends 6 pixels above the anchor.
    bubble.show (linkamt, linkamt.bubbleArea(), "Link %", "100.0 %");
    const auto anchor = rig.editor->content.getLocalArea (&linkamt, linkamt.bubbleArea());
    EXPECT_EQ (bubble.getY(), (int) std::floor (anchor.getY() - 33.0f));
    EXPECT_GE (bubble.getHeight(), 27); // 27 high, on a fractional anchor one more
    EXPECT_LE (bubble.getHeight(), 28);
}

TEST (ValueBubble, FadesInStaysAndFadesOut)
{
    EditorRig rig;
    auto& bubble = rig.editor->valueBubble;
    auto& knob = dynamic_cast<FilmKnob&> (rig.control ("mix"));
    bubble.stopTimer();

    bubble.show (knob, knob.bubbleArea(), "Mix", "50.0 %");
    bubble.stopTimer(); // drive the ticks by hand
    for (int i = 0; i < 6; ++i)
        bubble.timerCallback();
    EXPECT_FLOAT_EQ (bubble.opacity, 1.0f);

    bubble.hideAfter (0.0);
    for (int i = 0; i < 5; ++i)
        bubble.timerCallback();
    EXPECT_GT (bubble.opacity, 0.0f);
    EXPECT_TRUE (bubble.isVisible());
    bubble.timerCallback();
    bubble.timerCallback();
    EXPECT_EQ (bubble.opacity, 0.0f);
    EXPECT_FALSE (bubble.isVisible());
}

//==============================================================================
TEST (MidiOverlay, RepaintsWhileArmedAndOnceMoreWhenLearningEnds)
{
    EditorRig rig;
    auto& overlay = *rig.editor->midiOverlay;
    EXPECT_FALSE (overlay.wasLearning);

    rig.processor->armMidiLearn ("ratio");
    rig.editor->tickAnimation (0.016);
    EXPECT_TRUE (overlay.wasLearning);

    // Every control of the armed parameter is found and marked.
    int ratioControls = 0;
    for (auto& safe : rig.editor->panelControls)
        if (auto* c = dynamic_cast<brax::ui::PanelControl*> (safe.getComponent()))
            if (auto* p = c->parameter(); p != nullptr && p->getParameterID() == "ratio")
                ++ratioControls;
    EXPECT_EQ (ratioControls, 9);

    // Painting with an armed target and a mapping draws without trouble.
    auto image = overlay.createComponentSnapshot (overlay.getLocalBounds(), false, 1.0f);
    EXPECT_TRUE (image.isValid());

    rig.processor->cancelMidiLearn();
    rig.editor->tickAnimation (0.016);
    EXPECT_FALSE (overlay.wasLearning);
}

// Where "MOVE A CONTROLLER" lands: the pixels in its colour (the ring and the CC tags have
// other colours), drawn without the overlay's own clipping.
juce::Rectangle<int> learnLabelPixels (brax::ui::MidiOverlay& overlay)
{
    juce::Image image (juce::Image::ARGB, 1200, 700, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        overlay.paint (g);
    }
    juce::Rectangle<int> found;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 100 && c.getGreen() > 195 && c.getBlue() > 120)
                found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({ x, y, 1, 1 });
    return found;
}

// The label of an armed control stays inside the part of the panel that shows the control (the
// photo, or the open drawer) and off the drawer's printed section headings (their letters are
// on the content's rows 339 to 345 and 455 to 461).
TEST (MidiOverlay, LearnLabelStaysInsideItsPartOfThePanelAndOffTheHeadings)
{
    const juce::Rectangle<int> photo (0, 51, 1200, 278), drawer (0, 329, 1200, 233);
    const juce::Rectangle<int> headings[] = { { 0, 339, 1200, 7 }, { 0, 455, 1200, 7 } };

    for (const bool advanced : { false, true })
    {
        EditorRig rig (1.0f, advanced);
        auto& overlay = *rig.editor->midiOverlay;

        for (const auto* id : { "mix", "schpf", "input", "ratio", "bypass", "knee", "lookahead", "attackshape", "sceqq",
                                "headroom", "wetlow", "oversampling", "delta" })
        {
            const auto inDrawer = juce::StringArray ({ "knee", "lookahead", "attackshape", "sceqq", "headroom", "wetlow",
                                                       "oversampling", "delta" }).contains (id);
            if (inDrawer && ! advanced)
                continue;
            SCOPED_TRACE (juce::String (id) + (advanced ? ", drawer open" : ", drawer closed"));

            rig.processor->armMidiLearn (id);
            const auto label = learnLabelPixels (overlay);
            ASSERT_FALSE (label.isEmpty());
            const auto part = inDrawer ? drawer : photo;
            EXPECT_TRUE (part.contains (label)) << label.toString();
            EXPECT_TRUE (overlay.getLocalBounds().contains (label)) << label.toString();
            for (const auto& heading : headings)
                EXPECT_FALSE (heading.intersects (label)) << label.toString();
        }
        rig.processor->cancelMidiLearn();
    }
}

// The controls of the panel that drive a parameter, with its ID and their bounds in the
// content (the MIDI overlay's coordinates).
struct LearnableControl
{
    juce::String id;
    juce::Rectangle<float> bounds;
};

std::vector<LearnableControl> learnableControls (BraxEditor& editor)
{
    std::vector<LearnableControl> controls;
    for (const auto& safe : editor.panelControls)
        if (auto* control = dynamic_cast<brax::ui::PanelControl*> (safe.getComponent()))
            if (auto* parameter = control->getParameter ? control->getParameter() : nullptr)
                controls.push_back ({ parameter->getParameterID(),
                                      editor.midiOverlay->getLocalArea (control, control->getLocalBounds().toFloat()) });
    return controls;
}

// Arms, drawer open, every parameter that a control of the panel drives, one at a time, and
// paints the MIDI overlay alone at 100 % and 200 % for each: `check` reads each picture (the
// content's pixels times the scale).
void forEachLearnPicture (EditorRig& rig, const std::function<void (const juce::String& id, const juce::Image&, float scale)>& check)
{
    juce::StringArray ids;
    for (const auto& c : learnableControls (*rig.editor))
        ids.addIfNotAlreadyThere (c.id);
    ASSERT_GT (ids.size(), 20);

    for (const auto scale : { 1.0f, 2.0f })
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (1200 * scale), juce::roundToInt (562 * scale), true,
                           juce::SoftwareImageType());

        for (const auto& id : ids)
        {
            SCOPED_TRACE (id + " at " + juce::String (scale));
            rig.processor->armMidiLearn (id);
            image.clear (image.getBounds());
            {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                rig.editor->midiOverlay->paint (g);
            }
            check (id, image, scale);
        }
    }
    rig.processor->cancelMidiLearn();
}

// The printed legend (its ink box, in the panel's pixels) that a pixel of a picture of the
// content at a scale lies on, or an empty rectangle.
juce::Rectangle<float> legendUnder (int x, int y, float scale)
{
    const juce::Rectangle<float> pixel ((float) x / scale, (float) y / scale - (float) BraxEditor::topBarHeight,
                                        1.0f / scale, 1.0f / scale);
    for (const auto& box : brax::ui::AssetPack::instance().printedText())
        if (box.intersects (pixel))
            return box;
    return {};
}

// The learn ring never runs through the panel's printed text (a heading right above a knob,
// a caption beside a key): for every control that can learn, with the drawer open, at 100 %
// and 200 %, no pixel of the ring's colour lies inside the ink box of a printed legend.
TEST (MidiOverlay, LearnRingKeepsOffThePrintedText)
{
    ASSERT_GT (brax::ui::AssetPack::instance().printedText().size(), 50u);
    EditorRig rig (1.0f, true);

    forEachLearnPicture (rig, [] (const juce::String&, const juce::Image& image, float scale)
    {
        // The ring's own colour (the label and the tags are paler or dark), at any pulse.
        const auto isRing = [] (juce::Colour c)
        { return c.getAlpha() > 0 && c.getRed() > 200 && c.getGreen() > 140 && c.getGreen() < 195 && c.getBlue() < 130; };

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        int ringPixels = 0, onText = 0;
        juce::Rectangle<float> where;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (isRing (pixels.getPixelColour (x, y)))
                {
                    ++ringPixels;
                    if (const auto legend = legendUnder (x, y, scale); ! legend.isEmpty())
                    {
                        ++onText;
                        where = legend;
                    }
                }

        EXPECT_GT (ringPixels, 0);
        EXPECT_EQ (onText, 0) << "legend at " << where.toString() << " (panel pixels)";
    });
}

// "MOVE A CONTROLLER" keeps clear of the panel's printed text (it was written over the
// captions under the small drawer knobs, EQ GAIN and COLOUR MIX) and of the controls (the
// words on a key), for every parameter that can learn, drawer open, at 100 % and 200 %. It is
// written once, near them (within 50 pixels), in each part of the panel that shows the parameter's controls (the
// nine ratio controls wrote it nine times over each other).
TEST (MidiOverlay, LearnLabelKeepsOffPrintedTextAndControlsOncePerPartOfThePanel)
{
    EditorRig rig (1.0f, true);
    const auto controls = learnableControls (*rig.editor);
    const auto textWidth = ulmo::fontFor (2, 11.0f, 0.1f).getStringWidthFloat ("MOVE A CONTROLLER");
    constexpr float seam = (float) (BraxEditor::topBarHeight + BraxEditor::photoHeight);

    forEachLearnPicture (rig, [&] (const juce::String& id, const juce::Image& image, float scale)
    {
        // The label's colour (the ring is deeper), where the letters are solid enough to read it.
        const auto isLabel = [] (juce::Colour c) { return c.getAlpha() > 60 && c.getGreen() > 195; };

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        juce::Rectangle<float> label[2], where; // in the photo, in the drawer
        int onText = 0, onControl = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (isLabel (pixels.getPixelColour (x, y)))
                {
                    const juce::Rectangle<float> pixel ((float) x / scale, (float) y / scale, 1.0f / scale, 1.0f / scale);
                    auto& part = label[pixel.getY() < seam ? 0 : 1];
                    part = part.isEmpty() ? pixel : part.getUnion (pixel);
                    if (const auto legend = legendUnder (x, y, scale); ! legend.isEmpty())
                    {
                        ++onText;
                        where = legend;
                    }
                    for (const auto& c : controls)
                        if (c.bounds.intersects (pixel))
                            ++onControl;
                }

        EXPECT_EQ (onText, 0) << "legend at " << where.toString() << " (panel pixels)";
        EXPECT_EQ (onControl, 0);

        for (const int part : { 0, 1 })
        {
            juce::Rectangle<float> armed;
            for (const auto& c : controls)
                if (c.id == id && (c.bounds.getCentreY() < seam) == (part == 0))
                    armed = armed.isEmpty() ? c.bounds : armed.getUnion (c.bounds);

            SCOPED_TRACE (part == 0 ? "photo" : "drawer");
            EXPECT_EQ (label[part].isEmpty(), armed.isEmpty()) << label[part].toString();
            if (armed.isEmpty())
                continue;
            EXPECT_LE (label[part].getWidth(), textWidth + 2.0f) << label[part].toString();
            EXPECT_TRUE (armed.expanded (50.0f).intersects (label[part])) << label[part].toString() << " for " << armed.toString();
        }
    });
}

// The learn ring is drawn whole round every control that can learn, at 100 % and 200 %: each
// pixel that a ring of its outline drawn alone covers solidly, the overlay paints too (a ring
// cut where it met a legend, the "dB" over INPUT at 200 %, read as a broken ring).
TEST (MidiOverlay, LearnRingIsDrawnWhole)
{
    const auto& printed = brax::ui::AssetPack::instance().printedText();
    EditorRig rig (1.0f, true);
    auto& editor = *rig.editor;
    auto& overlay = *editor.midiOverlay;

    std::vector<std::pair<juce::String, juce::Rectangle<float>>> controls;
    for (const auto& safe : editor.panelControls)
        if (auto* control = dynamic_cast<brax::ui::PanelControl*> (safe.getComponent()))
            if (auto* parameter = control->getParameter ? control->getParameter() : nullptr)
                controls.emplace_back (parameter->getParameterID(),
                                       overlay.getLocalArea (control, control->getLocalBounds().toFloat()));
    ASSERT_GT (controls.size(), 40u);

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto w = juce::roundToInt (1200 * scale), h = juce::roundToInt (562 * scale);
        juce::Image painted (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Image alone (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());

        for (const auto& [id, bounds] : controls)
        {
            SCOPED_TRACE (id + " at " + juce::String (bounds.toString()) + ", scale " + juce::String (scale));
            rig.processor->armMidiLearn (id);
            painted.clear (painted.getBounds());
            alone.clear (alone.getBounds());
            {
                juce::Graphics g (painted);
                g.addTransform (juce::AffineTransform::scale (scale));
                overlay.paint (g);
            }
            const auto top = (float) BraxEditor::topBarHeight;
            const auto ring = brax::ui::MidiOverlay::learnRingArea (bounds.translated (0.0f, -top), printed).translated (0.0f, top);
            {
                juce::Graphics g (alone);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.setColour (juce::Colours::white);
                g.drawRoundedRectangle (ring, 8.0f, brax::ui::MidiOverlay::ringThickness);
            }

            // Only the ring's own pixels: other controls of the same parameter have rings of
            // their own elsewhere, and the label lies under the ring.
            const auto area = (ring.expanded (brax::ui::MidiOverlay::ringThickness) * scale).getSmallestIntegerContainer()
                                  .getIntersection (painted.getBounds());
            const juce::Image::BitmapData a (alone, juce::Image::BitmapData::readOnly), p (painted, juce::Image::BitmapData::readOnly);
            int solid = 0, missing = 0;
            juce::Point<int> firstMissing;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (a.getPixelColour (x, y).getAlpha() >= 200)
                    {
                        ++solid;
                        if (p.getPixelColour (x, y).getAlpha() == 0)
                        {
                            if (missing++ == 0)
                                firstMissing = { x, y };
                        }
                    }

            EXPECT_GT (solid, 100);
            EXPECT_EQ (missing, 0) << "first at " << firstMissing.toString() << " (image pixels)";
        }
    }
    rig.processor->cancelMidiLearn();
}

// The ring pulses smoothly however long the machine has been up: fresh, after an hour, after
// ten and forty days, and past the 32-bit millisecond counter's wrap (49.7 days).
TEST (MidiOverlay, PulseStaysSmoothAtAnyUptime)
{
    constexpr double day = 86400000.0;
    for (const auto start : { 0.0, 3600000.0, 10.0 * day, 40.0 * day, 60.0 * day })
    {
        SCOPED_TRACE (start / day);
        auto previous = brax::ui::MidiOverlay::pulseAt (start);
        for (int ms = 0; ms <= 2000; ++ms)
        {
            const auto t = start + ms;
            const auto p = brax::ui::MidiOverlay::pulseAt (t);
            ASSERT_NEAR (p, 0.55 + 0.45 * std::sin (0.006 * t), 1.0e-4) << ms;
            ASSERT_LE (std::abs (p - previous), 0.003f) << ms; // at most 0.45 x 0.006 per millisecond
            previous = p;
        }
    }
}

//==============================================================================
TEST (HelpTexts, TableEntriesAndLookups)
{
    EXPECT_EQ (brax::ui::helpTextCount(), 48);
    EXPECT_EQ (brax::ui::helpText ("gr"),
               juce::String ("GAIN REDUCTION") + juce::String::fromUTF8 (" \xc2\xb7 ")
                   + "how much the compressor is turning the level down, in dB");
    EXPECT_TRUE (brax::ui::helpText ("GR").isEmpty());
    EXPECT_TRUE (brax::ui::helpText ("").isEmpty());
    EXPECT_TRUE (brax::ui::helpText ("nosuchkey").isEmpty());

    for (const auto* k : { "sceqfreq", "sceqgain", "sceqq" })
        EXPECT_EQ (brax::ui::helpText (k), brax::ui::helpText ("sceq"));
    for (const auto* k : { "wetlow", "wethigh" })
        EXPECT_EQ (brax::ui::helpText (k), brax::ui::helpText ("wet"));
    EXPECT_EQ (brax::ui::helpText ("link"), brax::ui::helpText ("linkdrawer"));
    EXPECT_TRUE (brax::ui::helpText ("presets").startsWith ("PRESETS"));
    EXPECT_EQ (brax::ui::joinHelp ("A", "b"), juce::String::fromUTF8 ("A \xc2\xb7 b"));
}

TEST (HelpTexts, EveryPanelControlHasATooltip)
{
    EditorRig rig;
    for (const auto& c : rig.panel().controls)
        EXPECT_TRUE (c->getTooltip().isNotEmpty()) << c->getComponentID();
    for (const auto& area : rig.panel().clickAreas)
        EXPECT_EQ (dynamic_cast<brax::ui::ClickArea&> (*area).getTooltip(), brax::ui::helpText ("mix"));
}
} // namespace

namespace
{
TEST (ValueBubble, KnobsHideAfter700msCropsAfter900msAndANewValueKeepsItUp)
{
    EditorRig rig;
    auto& bubble = rig.editor->valueBubble;
    auto& knob = dynamic_cast<FilmKnob&> (rig.control ("mix"));
    const auto centre = knob.getLocalBounds().getCentre().toFloat();

    knob.mouseDown (brax::test::mouseEvent (knob, centre));
    EXPECT_TRUE (bubble.isVisible());
    EXPECT_EQ (bubble.targetOpacity, 1.0f);
    EXPECT_EQ (bubble.hideAtMs, 0.0);
    EXPECT_EQ (bubble.label, "Mix");

    const auto before = juce::Time::getMillisecondCounterHiRes();
    knob.mouseUp (brax::test::mouseEvent (knob, centre, {}));
    const auto after = juce::Time::getMillisecondCounterHiRes();
    EXPECT_GE (bubble.hideAtMs, before + 700.0);
    EXPECT_LE (bubble.hideAtMs, after + 700.0);

    // A further value change before the fade clears the hide time.
    knob.mouseDown (brax::test::mouseEvent (knob, centre));
    EXPECT_EQ (bubble.hideAtMs, 0.0);
    knob.mouseUp (brax::test::mouseEvent (knob, centre, {}));

    auto& lamp = dynamic_cast<brax::ui::CropControl&> (rig.control ("lp_autogain"));
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    brax::test::click (lamp, lamp.getLocalBounds().getCentre().toFloat());
    const auto t1 = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (bubble.label, "Auto Gain");
    EXPECT_EQ (bubble.text, rig.param ("autogain").getCurrentValueAsText());
    EXPECT_GE (bubble.hideAtMs, t0 + 900.0);
    EXPECT_LE (bubble.hideAtMs, t1 + 900.0);
}
} // namespace
