#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class BraxEditor;

namespace brax::ui
{
/** The small dark label shown above a control while its value changes: the parameter's
    name on the left, its value text on the right. It also carries the typing field in
    which a value can be entered. Takes no mouse clicks except while the field is open. */
class ValueBubble : public juce::Component,
                    public juce::Timer
{
public:
    ValueBubble();
    ~ValueBubble() override;

    /** Shows (fading in) the label and value text above an anchor rectangle given in the
        control's coordinates. Ignored while typing. */
    void show (juce::Component& control, juce::Rectangle<float> anchor,
               const juce::String& newLabel, const juce::String& newText);

    /** Fades out this many milliseconds from now. Ignored while typing. */
    void hideAfter (double milliseconds);

    /** Places the bubble above the anchor (control coordinates), inside its parent. */
    void placeNear (juce::Component& control, juce::Rectangle<float> anchor);

    /** Opens the typing field over a control for a parameter. */
    void typeIn (juce::Component& control, juce::Rectangle<float> anchor, juce::RangedAudioParameter* parameter);

    /** Closes the typing field. With apply, edited text is converted by the parameter and
        set in a change gesture; text that was never edited is not applied. The field opens
        with the value text, its number selected. A bare number (the unit deleted, or the
        number typed over the selected one with the unit left as it was) is read in the
        unit and words shown when that lies inside the range, else in the parameter's own
        unit when that does, else in whichever of the two lies nearer the range (by ratio),
        clamped. While a bare number stands next to the kept unit, the field shows the unit it
        will be read in: what it shows when typing ends is what is applied. */
    void finishTyping (bool apply);

    bool isTyping() const noexcept { return editor != nullptr; }
    juce::TextEditor* typingField() const noexcept { return editor.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    static juce::Font nameFont();
    static juce::Font valueFont();

    juce::String label;
    juce::String text;
    float opacity = 0.0f;
    float targetOpacity = 0.0f;
    double hideAtMs = 0.0;
    std::unique_ptr<juce::TextEditor> editor;
    juce::RangedAudioParameter* typedParameter = nullptr;
    bool typedEdited = false; // the field's text was changed since it opened
    bool typedInOwnUnit = false; // the field shows the parameter's own unit in place of the shown one
    juce::String shownValue;  // the parameter's value text when the field opened, the field's first text
    juce::Component::SafePointer<juce::Component> typedControl; // what the field opened over
    juce::Rectangle<float> typedAnchor;                          // in that control's coordinates

    /** The typing field's width for its text: the text whole with room for a digit, at least 64. */
    float typingFieldWidth() const;

private:
    float nameWidth() const;
    void followTypedNumber(); // the field's unit follows the unit its number will be read in

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueBubble)
};

/** Marks, while a parameter is armed for MIDI learn, its controls with a pulsing ring and
    "MOVE A CONTROLLER", and every control with a learned controller with "CC n". */
class MidiOverlay : public juce::Component,
                    public juce::ChangeListener
{
public:
    explicit MidiOverlay (BraxEditor& owner);
    ~MidiOverlay() override;

    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Where the words "MOVE A CONTROLLER" (textWidth wide) go, once, for a group of armed
        controls in one part of the panel (the photo, or the open drawer), given the union of
        their bounds in the content: a band 16 high that holds the text left-aligned, whose
        letters cover `ink` of a band at (0, 0). Under the controls if the letters fit there;
        else above them over the row of their CC tags; else beside them, right, then left;
        else the first of these spots that fits once moved up to 40 pixels further from the
        controls (below a printed caption, past a neighbour). The letters fit inside the part,
        off the drawer's printed section headings, a pixel off every rectangle of keepClear
        (controls and rings, in the content's coordinates) and off the panel's printed text
        (in the panel's coordinates) by two pixels above and below and six beside. Where none
        fits: under the controls, inside the part. */
    static juce::Rectangle<float> learnLabelArea (juce::Rectangle<float> controls, float textWidth, juce::Rectangle<float> ink,
                                                  bool drawerOpen, const std::vector<juce::Rectangle<float>>& printedText,
                                                  const std::vector<juce::Rectangle<float>>& keepClear);

    /** What the letters of a text cover when it is drawn in a font left-aligned and vertically
        centred in the band (0, 0, width, 16). */
    static juce::Rectangle<float> learnTextInk (const juce::Font& font, const juce::String& text, float width);

    /** The learn ring's outline (the middle of its stroke) round a control's bounds: 4 pixels
        out; a side whose stroke would come within a pixel of the panel's printed text
        (rectangles in the same coordinates) drawn in as far as it takes to clear it (at most to
        half a pixel from the control), else out past it (at most 16 pixels from the control),
        else left where it is. The ring is drawn whole. */
    static juce::Rectangle<float> learnRingArea (juce::Rectangle<float> control,
                                                 const std::vector<juce::Rectangle<float>>& printedText);

    static constexpr float ringThickness = 2.5f;

    /** The learn ring's opacity at a time on the millisecond clock: 0.1 to 1.0, about once a
        second. */
    static float pulseAt (double milliseconds);

    BraxEditor& editor;
    bool wasLearning = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiOverlay)
};

} // namespace brax::ui
