#include "editor/panel/ValueBubble.h"

#include "core/ApproximatelyEqual.h"
#include "core/BraxProcessor.h"
#include "core/Parameters.h"
#include "editor/BraxEditor.h"
#include "editor/assets/AssetPack.h"
#include "editor/panel/PanelControls.h"
#include "ulmo/ui/Drawing.h"
#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/TextField.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace brax::ui
{
namespace
{
constexpr int bubbleHeight = 27;
constexpr float typingValueWidth = 64.0f;
// The value font's line (15 px, descenders such as the one of "µ" included) inside the
// field's 1-pixel border, from 3 down to 20 in the 21-pixel body.
constexpr int typingFieldHeight = 17;
constexpr float fadeStep = 1.0f / 6.0f;

juce::Colour rgbAt (juce::uint32 rgb, int alpha)
{
    return juce::Colour (((juce::uint32) juce::jlimit (0, 255, alpha) << 24) | (rgb & 0xffffffu));
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

// Where the number of a value text lies, with its sign: "-12.0" of "-12.0 dB", "1.00" of
// "1.00 kHz", "35" of "Soft 35 %" (".5" counts, a lone "." does not). Empty for a text
// without one ("Auto", "Off").
juce::Range<int> numberIn (const juce::String& shown)
{
    int start = 0;
    while (start < shown.length()
           && ! (isDigit (shown[start]) || (shown[start] == '.' && isDigit (shown[start + 1]))))
        ++start;

    if (start == shown.length())
        return {};

    auto end = start;
    while (end < shown.length() && (isDigit (shown[end]) || shown[end] == '.'))
        ++end;

    if (start > 0 && (shown[start - 1] == '-' || shown[start - 1] == '+'))
        --start;

    return { start, end };
}

// Digits with at most one point, no sign and nothing else.
bool isBareNumber (const juce::String& t)
{
    return t.containsOnly ("0123456789.") && t.containsAnyOf ("0123456789")
           && t.indexOfChar ('.') == t.lastIndexOfChar ('.');
}

// The words round the number of a value text, spaces included: "" and " kHz" of "1.00 kHz",
// "Soft " and " %" of "Soft 35 %".
struct Words
{
    juce::String before, after;

    bool operator== (const Words& o) const { return before == o.before && after == o.after; }
    juce::String round (const juce::String& number) const { return before + number + after; }
};

// The words of a value text; nothing for a text without a number ("Auto", "Off").
std::optional<Words> wordsOf (const juce::String& shown)
{
    const auto number = numberIn (shown);
    if (number.isEmpty())
        return std::nullopt;
    return Words { shown.substring (0, number.getStart()), shown.substring (number.getEnd()) };
}

// The parameter's own unit as words after a number (" Hz", " ms"); the shown words for a
// parameter whose numbers always read in the unit shown.
Words ownWords (const Words& shown, const juce::RangedAudioParameter& parameter)
{
    const auto unit = brax::unitOfBareNumbers (brax::parameterIndex (parameter.getParameterID()));
    return unit.isEmpty() ? shown : Words { {}, " " + unit };
}

// The bare number in text that reads as the words with a number between them, spaces aside:
// "200" of "200 kHz" and of "200kHz" with the words of "1.00 kHz", "20" of "Soft 20 %". Empty
// when the text has other words, a sign, or no number there.
juce::String bareNumberBetween (const juce::String& typed, const Words& words)
{
    const auto t = typed.removeCharacters (" ");
    const auto before = words.before.removeCharacters (" ");
    const auto after = words.after.removeCharacters (" ");
    if (t.length() <= before.length() + after.length() || ! t.startsWith (before) || ! t.endsWith (after))
        return {};

    const auto middle = t.substring (before.length(), t.length() - after.length());
    return isBareNumber (middle) ? middle : juce::String();
}

// How far the value a text reads as lies outside the parameter's range: 0 inside (the ends
// with a hair of slack), else its ratio to the nearer end for a range of positive values (a
// decade off counts the same at either end), else its distance from that end.
double outsideBy (const juce::String& text, const juce::RangedAudioParameter& parameter)
{
    const auto v = brax::plainValueForText (brax::parameterIndex (parameter.getParameterID()), text);
    if (! v.has_value() || ! std::isfinite (*v))
        return std::numeric_limits<double>::infinity();

    const auto& range = parameter.getNormalisableRange();
    const auto start = (double) range.start, end = (double) range.end, x = (double) *v;
    const auto slack = 1.0e-6 * juce::jmax (std::abs (start), std::abs (end));
    if (x >= start - slack && x <= end + slack)
        return 0.0;

    if (start > 0.0)
        return x <= 0.0 ? std::numeric_limits<double>::infinity() : (x > end ? x / end : start / x);
    return x > end ? x - end : start - x;
}

// The words a bare number typed into a field that opened showing a value with `shown` words is
// read with: those words when the number read so lies inside the range ("60" over "50 µs" is
// 60 µs, "20" over "Soft 35 %" is Soft 20 %), else the parameter's own unit when that does ("2"
// over "50 µs" is 2 ms, "200" over "1.00 kHz" is 200 Hz), else whichever of the two readings lies
// nearer the range ("41" over "50 µs" is 41 ms, "19" over "1.00 kHz" is 19 Hz; the range then
// clamps them).
Words wordsToReadWith (const juce::String& bare, const Words& shown, const juce::RangedAudioParameter& parameter)
{
    const auto own = ownWords (shown, parameter);
    return outsideBy (own.round (bare), parameter) < outsideBy (shown.round (bare), parameter) ? own : shown;
}

// What the field shows for its text: a bare number between the words the field keeps (those of
// the shown value, or the parameter's own unit that it put there itself while `inOwnUnit`) gets
// the words it is read with, so "200 kHz" over "1.00 kHz" shows "200 Hz". Text with other words
// or a sign, and a number alone, stay as typed.
struct Followed
{
    juce::String text;
    bool inOwnUnit;
};

Followed followTheNumber (const juce::String& text, const juce::String& shown, bool inOwnUnit,
                          const juce::RangedAudioParameter& parameter)
{
    const auto shownWords = wordsOf (shown);
    if (! shownWords.has_value())
        return { text, false };

    auto bare = bareNumberBetween (text, *shownWords);
    if (bare.isEmpty() && inOwnUnit)
        bare = bareNumberBetween (text, ownWords (*shownWords, parameter));
    if (bare.isEmpty())
        return { text, false };

    const auto words = wordsToReadWith (bare, *shownWords, parameter);
    const auto readsSo = bareNumberBetween (text, words) == bare; // spaces aside
    return { readsSo ? text : words.round (bare), ! (words == *shownWords) };
}

// The text the parameter reads for what the field shows when typing ends: the text itself, or,
// for a number alone (its words deleted), the number in the words it is read with ("200" over
// "1.00 kHz" is 200 Hz, "2.5" is 2.5 kHz). Over a text without a number it is read as typed.
juce::String textToRead (const juce::String& text, const juce::String& shown, const juce::RangedAudioParameter& parameter)
{
    const auto t = text.removeCharacters (" ");
    const auto shownWords = wordsOf (shown);
    if (isBareNumber (t) && shownWords.has_value())
        return wordsToReadWith (t, *shownWords, parameter).round (t);
    return text;
}
} // namespace

//==============================================================================
ValueBubble::ValueBubble()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
    setAlwaysOnTop (true);
}

ValueBubble::~ValueBubble()
{
    // A field still open goes with the bubble; its parameter is left as it is.
    if (editor != nullptr)
        editor->setVisible (false);
    editor.reset();
}

juce::Font ValueBubble::nameFont()  { return ulmo::fontFor (1, 10.0f, 0.14f); }
juce::Font ValueBubble::valueFont() { return ulmo::fontFor (2, 12.5f, 0.06f); }

float ValueBubble::nameWidth() const
{
    return nameFont().getStringWidthFloat (label);
}

void ValueBubble::show (juce::Component& control, juce::Rectangle<float> anchor,
                        const juce::String& newLabel, const juce::String& newText)
{
    if (isTyping())
        return;

    label = newLabel;
    text = newText;
    placeNear (control, anchor);
    targetOpacity = 1.0f;
    hideAtMs = 0.0;
    setVisible (true);
    toFront (false);
    startTimer (16);
    repaint();
}

void ValueBubble::hideAfter (double milliseconds)
{
    if (isTyping())
        return;

    hideAtMs = nowMs() + milliseconds;
}

void ValueBubble::placeNear (juce::Component& control, juce::Rectangle<float> anchor)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    const auto a = parent->getLocalArea (&control, anchor);
    const auto valueWidth = isTyping() ? typingFieldWidth() : valueFont().getStringWidthFloat (text);
    const auto w = nameWidth() + 6.0f + valueWidth + 18.0f;

    auto x = a.getCentreX() - w / 2.0f;
    if (x < 2.0f)
        x = 2.0f;
    else
        x = juce::jmin (x, (float) parent->getWidth() - w - 2.0f);

    const auto y = juce::jmax (2.0f, a.getY() - 33.0f);
    setBounds (juce::Rectangle<float> (x, y, w, (float) bubbleHeight).getSmallestIntegerContainer());
}

void ValueBubble::timerCallback()
{
    if (hideAtMs > 0.0 && nowMs() >= hideAtMs)
    {
        hideAtMs = 0.0;
        targetOpacity = 0.0f;
    }

    const auto old = opacity;
    if (opacity < targetOpacity)
        opacity = juce::jmin (targetOpacity, opacity + fadeStep);
    else if (opacity > targetOpacity)
        opacity = juce::jmax (targetOpacity, opacity - fadeStep);

    if (! brax::approximatelyEqual (opacity, old))
        repaint();

    if (opacity <= 0.0f && targetOpacity <= 0.0f)
    {
        setVisible (false);
        stopTimer();
    }
}

void ValueBubble::paint (juce::Graphics& g)
{
    const auto o = opacity;
    const auto W = (float) juce::jmax (getWidth() - 1, 0);
    const auto H = (float) juce::jmax (getHeight() - 6, 0);
    const auto cx = W / 2.0f + 0.5f;

    juce::Path body;
    body.addRoundedRectangle (0.5f, 0.5f, W, H, 4.0f);
    juce::Path pointer;
    pointer.addTriangle (cx - 4.5f, H, cx + 4.5f, H, cx, H + 5.0f);

    g.setColour (juce::Colours::black.withAlpha (0.35f * o));
    g.fillRoundedRectangle (0.5f, 2.5f, W, H, 4.0f);

    g.setGradientFill (juce::ColourGradient (rgbAt (0x46525c, juce::roundToInt (232.0f * o)), 0.0f, 0.5f,
                                             rgbAt (0x262e35, juce::roundToInt (238.0f * o)), 0.0f, H + 0.5f, false));
    g.fillPath (body);

    g.setColour (rgbAt (0x262e35, juce::roundToInt (255.0f * o)));
    g.fillPath (pointer);

    g.setColour (rgbAt (0x0b0d0f, juce::roundToInt (255.0f * o)));
    g.strokePath (body, juce::PathStrokeType (1.0f));

    g.setColour (juce::Colours::white.withAlpha (0.22f * o));
    g.fillRect (3.5f, 1.5f, W - 6.0f, 1.0f);

    const auto nf = nameFont();
    ulmo::drawTextAt (g, label, 9.0f, -0.5f, H, 0, nf, juce::Colours::black.withAlpha (0.6f * o));
    ulmo::drawTextAt (g, label, 9.0f, 0.5f, H, 0, nf, rgbAt (0xd9d3c2, juce::roundToInt (255.0f * o)));

    if (! isTyping())
    {
        const auto vf = valueFont();
        const auto x = nameWidth() + 15.0f;
        const auto glow = rgbAt (0xffb25a, juce::roundToInt (34.0f * o));
        ulmo::drawTextAt (g, text, x - 1.0f, 0.5f, H, 0, vf, glow);
        ulmo::drawTextAt (g, text, x + 1.0f, 0.5f, H, 0, vf, glow);
        ulmo::drawTextAt (g, text, x, -0.5f, H, 0, vf, glow);
        ulmo::drawTextAt (g, text, x, 1.5f, H, 0, vf, glow);
        ulmo::drawTextAt (g, text, x, 0.5f, H, 0, vf, rgbAt (0xffd9a0, juce::roundToInt (255.0f * o)));
    }
}

float ValueBubble::typingFieldWidth() const
{
    // The field's text with room for one more digit, inside its border (1 each side), its
    // left indent (3) and the caret: the value with its unit shows whole ("1.00 kHz",
    // "Punch 100 %"), never less than the usual 64.
    const auto shownText = editor != nullptr ? editor->getText() : juce::String();
    return juce::jmax (typingValueWidth, std::ceil (valueFont().getStringWidthFloat (shownText + "0")) + 8.0f);
}

void ValueBubble::resized()
{
    if (editor != nullptr)
        editor->setBounds (juce::roundToInt (nameWidth() + 15.0f), 3, juce::roundToInt (typingFieldWidth()), typingFieldHeight);
}

void ValueBubble::typeIn (juce::Component& control, juce::Rectangle<float> anchor, juce::RangedAudioParameter* parameter)
{
    finishTyping (false);

    if (parameter == nullptr)
        return;

    typedParameter = parameter;
    label = parameter->getName (40);
    text = {};
    typedEdited = false;
    typedInOwnUnit = false;

    editor = std::make_unique<ulmo::TextField>();
    auto& field = *editor;
    field.setFont (valueFont());
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1b2126));
    field.setColour (juce::TextEditor::textColourId, juce::Colour (0xffffd9a0));
    field.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x66ffb25a));
    field.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xffffd9a0));
    field.setColour (juce::TextEditor::outlineColourId, juce::Colours::black);
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::black);
    field.setJustification (juce::Justification::centredLeft);
    field.setIndents (3, 0);

    // The value with its unit, its number selected: typed digits replace the number and the
    // unit stays in sight. A choice's name, and a text without a number, is selected whole.
    shownValue = parameter->getCurrentValueAsText();
    typedControl = &control;
    typedAnchor = anchor;
    const auto number = numberIn (shownValue);
    const auto numeric = brax::plainValueForText (brax::parameterIndex (parameter->getParameterID()), shownValue).has_value();
    const auto selection = numeric && ! number.isEmpty() ? number : juce::Range<int> (0, shownValue.length());
    field.setSelectAllWhenFocused (false);
    field.setText (shownValue, false);

    field.onTextChange = [this]
    {
        typedEdited = true;
        followTypedNumber();
        if (typedControl != nullptr) // the field grows and shrinks with its text
            placeNear (*typedControl, typedAnchor);
    };
    field.onReturnKey = [this] { finishTyping (true); };
    field.onFocusLost = [this] { finishTyping (true); };
    field.onEscapeKey = [this] { finishTyping (false); };

    addAndMakeVisible (field);
    setInterceptsMouseClicks (true, true);

    placeNear (control, anchor);
    hideAtMs = 0.0;
    opacity = targetOpacity = 1.0f;
    setVisible (true);
    toFront (true);

    resized();
    field.grabKeyboardFocus();
    field.setHighlightedRegion (selection);
    startTimer (16);
    repaint();
}

void ValueBubble::followTypedNumber()
{
    if (editor == nullptr || typedParameter == nullptr)
        return;

    const auto typed = editor->getText();
    const auto followed = followTheNumber (typed, shownValue, typedInOwnUnit, *typedParameter);
    typedInOwnUnit = followed.inOwnUnit;
    if (followed.text == typed)
        return;

    // The caret keeps its place in the number, or at the end; the text is replaced as an edit of
    // the field, so the field's own undo takes it back.
    const auto number = numberIn (typed), newNumber = numberIn (followed.text);
    const auto caret = editor->getCaretPosition();
    const auto newCaret = caret <= number.getStart() ? juce::jmin (caret, newNumber.getStart())
                        : caret <= number.getEnd()   ? newNumber.getStart() + caret - number.getStart()
                                                     : juce::jmax (newNumber.getEnd(), followed.text.length() - (typed.length() - caret));
    editor->setHighlightedRegion ({ 0, typed.length() });
    editor->insertTextAtCaret (followed.text);
    editor->setCaretPosition (newCaret);
}

void ValueBubble::finishTyping (bool apply)
{
    if (editor == nullptr)
        return;

    // What the field shows, its unit following the number (its change may still be on its way).
    const auto typed = (typedParameter != nullptr
                            ? followTheNumber (editor->getText(), shownValue, typedInOwnUnit, *typedParameter).text
                            : editor->getText()).trim();
    const auto edited = typedEdited || editor->getText() != shownValue;

    // The call may come from the field's own key or focus handler: it must not delete
    // itself there, so it goes on the message queue.
    std::shared_ptr<juce::TextEditor> detached (editor.release());
    detached->onTextChange = nullptr;
    detached->onReturnKey = nullptr;
    detached->onFocusLost = nullptr;
    detached->onEscapeKey = nullptr;
    detached->setVisible (false);
    removeChildComponent (detached.get());
    juce::MessageManager::callAsync ([detached] {});

    auto* parameter = typedParameter;
    typedParameter = nullptr;
    typedControl = nullptr;
    typedEdited = false;
    typedInOwnUnit = false;
    setInterceptsMouseClicks (false, false);

    if (parameter != nullptr)
    {
        if (apply && edited && typed.isNotEmpty())
        {
            parameter->beginChangeGesture();
            const auto value = parameter->getValueForText (textToRead (typed, shownValue, *parameter));
            parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
            parameter->endChangeGesture();
        }

        text = parameter->getCurrentValueAsText();
    }

    repaint();
    hideAfter (900.0);
    startTimer (16);
}

//==============================================================================
MidiOverlay::MidiOverlay (BraxEditor& owner)
    : editor (owner)
{
    setInterceptsMouseClicks (false, false);
    editor.processor.midiMapChanged.addChangeListener (this);
}

MidiOverlay::~MidiOverlay()
{
    editor.processor.midiMapChanged.removeChangeListener (this);
}

void MidiOverlay::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

namespace
{
// Visible, and every parent up to the layer that holds the overlay is too. Unlike
// isShowing this does not ask for a window on the screen, so the overlay also draws into
// an off-screen rendering of the editor's content.
bool visibleWithin (const juce::Component& c, const juce::Component* layer)
{
    for (auto* p = &c; p != nullptr && p != layer; p = p->getParentComponent())
        if (! p->isVisible())
            return false;
    return true;
}
} // namespace

juce::Rectangle<float> MidiOverlay::learnLabelArea (juce::Rectangle<float> controls, float textWidth, juce::Rectangle<float> ink,
                                                    bool drawerOpen, const std::vector<juce::Rectangle<float>>& printedText,
                                                    const std::vector<juce::Rectangle<float>>& keepClear)
{
    constexpr float width = (float) BraxEditor::layoutWidth, top = (float) BraxEditor::topBarHeight;
    constexpr float seam = top + (float) BraxEditor::photoHeight;
    constexpr float textHeight = 16.0f, farthest = 40.0f;

    // The rows of the section headings printed across the drawer (DETECTOR, ENVELOPE, STEREO;
    // then COLOUR, OUTPUT, WET TONE, QUALITY) with the rules beside them, a pixel to spare.
    const juce::Rectangle<float> headings[] = { { 30.0f, seam + 9.0f, 1135.0f, 9.0f },
                                                { 30.0f, seam + 125.0f, 1030.0f, 9.0f } };

    const auto part = controls.getCentreY() < seam ? juce::Rectangle<float> (0.0f, top, width, seam - top)
                                                   : juce::Rectangle<float> (0.0f, seam, width,
                                                                             (float) BraxEditor::contentHeightFor (drawerOpen) - seam);

    const auto w = textWidth + 4.0f;
    const auto centred = juce::jlimit (part.getX() + 2.0f, part.getRight() - w - 2.0f, controls.getCentreX() - textWidth / 2.0f);
    const auto middle = controls.getCentreY() - textHeight / 2.0f;

    // The letters lie inside the part, a pixel off every control and ring, and off printed
    // text by two pixels above and below and a word's gap beside it, so they never read as
    // one line with a legend.
    const auto clearAt = [&] (juce::Point<float> at)
    {
        const auto letters = ink + at;
        const auto padded = letters.expanded (1.0f);
        const auto printedNear = letters.expanded (6.0f, 2.0f).translated (0.0f, -top);
        const auto hits = [] (const juce::Rectangle<float>& area)
        { return [area] (const juce::Rectangle<float>& r) { return r.intersects (area); }; };
        return part.contains (padded) && std::none_of (std::begin (headings), std::end (headings), hits (padded))
            && std::none_of (keepClear.begin(), keepClear.end(), hits (padded))
            && std::none_of (printedText.begin(), printedText.end(), hits (printedNear));
    };

    // Under the controls; above them, over the row of their CC tags; beside them, right and
    // left. Each spot as it is first, then each moved on away from the controls a pixel at a
    // time (below a printed caption, past a neighbour).
    struct Way { juce::Point<float> spot, away; };
    const Way ways[] = { { { centred, controls.getBottom() + 4.0f }, { 0.0f, 1.0f } },
                         { { centred, controls.getY() - 14.0f - 2.0f - textHeight }, { 0.0f, -1.0f } },
                         { { controls.getRight() + 6.0f, middle }, { 1.0f, 0.0f } },
                         { { controls.getX() - 6.0f - w, middle }, { -1.0f, 0.0f } } };

    for (float moved = 0.0f; moved <= farthest; moved += 1.0f)
        for (const auto& way : ways)
            if (const auto at = way.spot + way.away * moved; clearAt (at))
                return { at.x, at.y, w, textHeight };

    return juce::Rectangle<float> (centred, controls.getBottom() + 4.0f, w, textHeight).constrainedWithin (part);
}

juce::Rectangle<float> MidiOverlay::learnRingArea (juce::Rectangle<float> control,
                                                   const std::vector<juce::Rectangle<float>>& printedText)
{
    constexpr float margin = 4.0f, closest = 0.5f, farthest = margin + 12.0f, step = 0.5f;
    constexpr float reach = ringThickness / 2.0f + 1.0f; // half the stroke, its smoothed edge and a pixel to spare

    enum { topSide, leftSide, bottomSide, rightSide };
    float m[4] = { margin, margin, margin, margin };

    const auto ring = [&]
    {
        return juce::Rectangle<float> (control.getX() - m[leftSide], control.getY() - m[topSide],
                                       juce::jmax (0.0f, control.getWidth() + m[leftSide] + m[rightSide]),
                                       juce::jmax (0.0f, control.getHeight() + m[topSide] + m[bottomSide]));
    };

    // The strip one side of the ring paints.
    const auto strip = [&] (int side)
    {
        const auto r = ring().expanded (reach);
        const auto across = 2.0f * reach;
        switch (side)
        {
            case topSide:    return r.withHeight (across);
            case bottomSide: return r.withTrimmedTop (r.getHeight() - across);
            case leftSide:   return r.withWidth (across);
            default:         return r.withTrimmedLeft (r.getWidth() - across);
        }
    };

    const auto crossesText = [&] (int side)
    {
        const auto area = strip (side);
        return std::any_of (printedText.begin(), printedText.end(), [area] (const auto& t) { return t.intersects (area); });
    };

    // A side that would run through a printed legend (a unit right above a knob, a caption
    // beside a key) moves in towards the control as far as it takes to clear it; one that
    // cannot (a scale mark that reaches into the control's box) moves out past the legend
    // instead, so the ring is drawn whole and never over printed text. Moving a side out
    // lengthens the sides beside it, so every side is looked at again until none moves.
    for (int pass = 0; pass < 4; ++pass)
    {
        bool moved = false;

        for (const int side : { topSide, bottomSide, leftSide, rightSide })
        {
            if (! crossesText (side))
                continue;

            const auto start = m[side];
            bool cleared = false;

            for (auto candidate = juce::jmin (start, margin) - step; candidate >= closest && ! cleared; candidate -= step)
            {
                m[side] = candidate;
                cleared = ! crossesText (side);
            }

            for (auto candidate = juce::jmax (start, margin) + step; candidate <= farthest && ! cleared; candidate += step)
            {
                m[side] = candidate;
                cleared = ! crossesText (side);
            }

            if (cleared)
                moved = true;
            else
                m[side] = start;
        }

        if (! moved)
            break;
    }

    return ring();
}

float MidiOverlay::pulseAt (double milliseconds)
{
    // The phase is reduced to one period in double precision before the sine, so it moves as
    // finely after weeks of uptime as after a second.
    constexpr double radiansPerMs = 0.006;
    const auto period = juce::MathConstants<double>::twoPi / radiansPerMs;
    return (float) (0.55 + 0.45 * std::sin (radiansPerMs * std::fmod (milliseconds, period)));
}

void MidiOverlay::paint (juce::Graphics& g)
{
    const auto target = editor.processor.getMidiLearnTargetName();
    if (target.isEmpty())
        return;

    const auto mappings = editor.processor.getMidiMappings();
    const auto p = pulseAt (juce::Time::getMillisecondCounterHiRes());
    const auto font = ulmo::fontFor (2, 11.0f, 0.1f);

    // The panel's printed legends are in the panel's coordinates; this overlay has the
    // content's, where the panel starts under the top bar.
    const auto& printedText = AssetPack::instance().printedText();
    const auto toPanel = -(float) BraxEditor::topBarHeight;

    struct Shown { juce::Rectangle<float> bounds; juce::String id; };
    std::vector<Shown> shown;
    for (const auto& safe : editor.panelControls)
    {
        auto* control = dynamic_cast<PanelControl*> (safe.getComponent());
        if (control == nullptr || ! visibleWithin (*control, getParentComponent()))
            continue;

        if (auto* parameter = control->getParameter ? control->getParameter() : nullptr)
            shown.push_back ({ getLocalArea (control, control->getLocalBounds().toFloat()), parameter->getParameterID() });
    }

    // Besides the printed legends, the words keep clear of every control (what is printed on a
    // key or beside a lamp) and of the rings.
    std::vector<juce::Rectangle<float>> keepClear;
    keepClear.reserve (2 * shown.size());
    for (const auto& c : shown)
        keepClear.push_back (c.bounds);

    // The armed controls in the photo and in the drawer: the words go once by each group (the
    // nine ratio controls would write them over each other).
    juce::Rectangle<float> armed[2];
    const auto seam = (float) (BraxEditor::topBarHeight + BraxEditor::photoHeight);

    for (const auto& c : shown)
    {
        const auto r = c.bounds;
        const auto cx = r.getX() + r.getWidth() / 2.0f;

        if (c.id == target)
        {
            // The ring is placed off the printed legends and drawn whole.
            const auto ring = learnRingArea (r.translated (0.0f, toPanel), printedText).translated (0.0f, -toPanel);
            g.setColour (juce::Colour (0xffffb25a).withAlpha (p));
            g.drawRoundedRectangle (ring, 8.0f, ringThickness);
            keepClear.push_back (ring.expanded (ringThickness / 2.0f));

            auto& group = armed[r.getCentreY() < seam ? 0 : 1];
            group = group.isEmpty() ? r : group.getUnion (r);
        }

        for (const auto& m : mappings)
        {
            if (m.parameterId != c.id)
                continue;

            g.setColour (juce::Colour (0xd91b1d20));
            g.fillRoundedRectangle (cx - 23.0f, r.getY() - 14.0f, 46.0f, 16.0f, 3.0f);
            const auto tag = "CC " + juce::String (m.cc);
            const auto lw = font.getStringWidthFloat (tag);
            g.setFont (font);
            g.setColour (juce::Colour (0xffffd9a0));
            g.drawText (tag, juce::Rectangle<float> (cx - lw / 2.0f, r.getY() - 14.0f, lw + 4.0f, 16.0f),
                        juce::Justification::centredLeft, false);
        }
    }

    const juce::String words ("MOVE A CONTROLLER");
    const auto tw = font.getStringWidthFloat (words);
    const auto ink = learnTextInk (font, words, tw + 4.0f);
    g.setFont (font);
    g.setColour (juce::Colour (0xffffd9a0));
    for (const auto& group : armed)
        if (! group.isEmpty())
            g.drawText (words, learnLabelArea (group, tw, ink, editor.processor.advancedOpen, printedText, keepClear),
                        juce::Justification::centredLeft, false);
}

juce::Rectangle<float> MidiOverlay::learnTextInk (const juce::Font& font, const juce::String& text, float width)
{
    // As the graphics context lays out a line of text left-aligned and vertically centred.
    juce::GlyphArrangement line;
    line.addCurtailedLineOfText (font, text, 0.0f, 0.0f, width, false);
    line.justifyGlyphs (0, line.getNumGlyphs(), 0.0f, 0.0f, width, 16.0f, juce::Justification::centredLeft);
    juce::Path outline;
    line.createPath (outline);
    return outline.getBounds();
}
} // namespace brax::ui
