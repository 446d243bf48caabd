// The kit's alert windows: the menus' surface, engraved text, an icon drawn whole
// inside the window, keys and text fields in the kit's style.
#include "ulmo/ui/Looks.h"

#include "core/ApproximatelyEqual.h"
#include "ulmo/ui/Drawing.h"
#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/Palette.h"

#include <cmath>

namespace ulmo
{
namespace
{
// The surface's clip radius; the two outlines are drawn at half a pixel more and half a pixel less
// to follow its outside and inside.
constexpr float cornerSize = 6.0f;

constexpr float fieldCorner = 5.0f;

// Only a button whose direct parent is an AlertWindow counts as an alert key; every other button
// keeps the LookAndFeel_V4 drawing.
bool isAlertKey (const juce::Button& button)
{
    return dynamic_cast<const juce::AlertWindow*> (button.getParentComponent()) != nullptr;
}

// A field counts only if it is a TextEditor directly inside an AlertWindow, as addAlertField's
// fields are; editors nested deeper keep the default drawing.
bool isAlertField (const juce::Component& component)
{
    return dynamic_cast<const juce::TextEditor*> (&component) != nullptr
        && dynamic_cast<const juce::AlertWindow*> (component.getParentComponent()) != nullptr;
}

// Set on the fields styleBox styles: their caret is the kit's.
const juce::Identifier kitFieldMark ("ulmoKitField");

// Decides which caret createCaretComponent makes: only editors carrying the property that styleBox
// sets get KitFieldCaret.
bool isKitField (const juce::Component& component)
{
    return dynamic_cast<const juce::TextEditor*> (&component) != nullptr
        && (bool) component.getProperties().getWithDefault (kitFieldMark, false);
}

// The caret of the kit's fields. The framework's caret covers the first pixels of the
// character it stands on, which cuts the stem off a first letter; this one stands in front
// of the character, and it hides while text is selected (typing replaces the selection).
class KitFieldCaret final : public juce::CaretComponent
{
public:
    explicit KitFieldCaret (juce::TextEditor& textEditor) : juce::CaretComponent (&textEditor), field (&textEditor) {}

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override
    {
        // The area is narrowed to 2 px and moved left by that width: a character at x = 30 gives a
        // caret spanning 28 to 30.
        juce::CaretComponent::setCaretPosition (characterArea.withWidth (width).translated (-width, 0));
    }

    void paint (juce::Graphics& g) override
    {
        // The SafePointer turns null once the editor is deleted, and then nothing is painted.
        if (field != nullptr && field->getHighlightedRegion().isEmpty())
            juce::CaretComponent::paint (g);
    }

private:
    static constexpr int width = 2;
    juce::Component::SafePointer<juce::TextEditor> field;
};
} // namespace

// The surface is built up in layers. First the corners are filled. Then, inside a clip inset by 1
// px, come a solid base, a vertical gradient, a scanline on every other row, a diagonal sheen and
// a top highlight. Last, two outlines are drawn outside that clip.
void UlmoLookAndFeel::drawPanelSurface (juce::Graphics& g, float w, float h, bool opaqueCorners)
{
    using namespace palette;
    const juce::Rectangle<float> area (0.0f, 0.0f, w, h);

    // Outside the rounded outline: clear, so what lies under the surface shows, unless the
    // surface is an opaque window of its own.
    g.fillAll (opaqueCorners ? inkWarm : juce::Colour (0x00000000u));

    {
        juce::Graphics::ScopedSaveState state (g);

        juce::Path clip;
        // jmax keeps the clip's size from going negative on surfaces under 2 px.
        clip.addRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), cornerSize);
        g.reduceClipRegion (clip);

        // The body is solid: its translucent gradient lies over the outline's colour, as in a
        // window of its own, whatever is under it (a menu inside the editor lies on the panel).
        g.setColour (inkWarm);
        // The gradient's alphas are 217 and 230, so without this solid base, whatever lies beneath
        // would show through.
        g.fillRect (area);

        g.setGradientFill (juce::ColourGradient (indigoWarm.withAlpha ((juce::uint8) 217), 0.0f, 0.0f,
                                                 navyWarm.withAlpha ((juce::uint8) 230), 0.0f, h, false));
        g.fillRect (area);

        g.setColour (paper.withAlpha ((juce::uint8) 6));
        // Faint 1 px lines on rows 1, 3, 5 and so on, at alpha 6.
        for (float y = 1.0f; y < h; y += 2.0f)
            g.fillRect (0.0f, y, w, 1.0f);

        // Both end coordinates scale with the width only, so the sheen's angle stays the same
        // whatever the height. It fades from alpha 20 to 5 at 0.55 of the way, then to 0.
        juce::ColourGradient sheen (paper.withAlpha ((juce::uint8) 20), 0.0f, 0.0f,
                                    paper.withAlpha ((juce::uint8) 0), 0.4f * w, 0.28f * w, false);
        sheen.addColour (0.55, paper.withAlpha ((juce::uint8) 5));
        g.setGradientFill (sheen);
        g.fillRect (area);

        g.setColour (paper.withAlpha ((juce::uint8) 84));
        // The highlight is inset 4 px at each end, on the first row inside the clip.
        g.fillRect (4.0f, 1.0f, w - 8.0f, 1.0f);
    }

    // Half-pixel positions give crisp 1 px strokes: a dark rim just outside the clip, then a faint
    // light line one pixel further in.
    g.setColour (inkWarm);
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, cornerSize + 0.5f, 1.0f);
    g.setColour (paper.withAlpha ((juce::uint8) 33));
    g.drawRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, cornerSize - 0.5f, 1.0f);
}

// The return codes depend on the count. One button returns 0 and answers both escape and return.
// Two buttons return 1 (return key) and 0 (escape). Three buttons return 1, 2 and 0, and only the
// third has a named key.
juce::AlertWindow* UlmoLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                       const juce::String& button1, const juce::String& button2,
                                                       const juce::String& button3, juce::MessageBoxIconType iconType,
                                                       int numButtons, juce::Component* associatedComponent)
{
    // The window takes this look before its keys are made, so they are sized by it too.
    auto* alert = new ScaledAlertWindow (title, message, iconType, associatedComponent);
    // Setting the look also calls ScaledAlertWindow::lookAndFeelChanged, so the look's alertScale
    // applies from the start.
    alert->setLookAndFeel (this);

    if (numButtons == 1)
    {
        alert->addButton (button1, 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
        return alert;
    }

    // Each key also answers its label's lower-cased first character. When both labels share it, as
    // in "Save" and "Skip", only button1 keeps that shortcut.
    const juce::KeyPress shortcut1 ((int) juce::CharacterFunctions::toLowerCase (button1[0]), 0, 0);
    juce::KeyPress shortcut2 ((int) juce::CharacterFunctions::toLowerCase (button2[0]), 0, 0);
    if (shortcut1 == shortcut2)
        shortcut2 = juce::KeyPress();

    if (numButtons == 2)
    {
        alert->addButton (button1, 1, juce::KeyPress (juce::KeyPress::returnKey), shortcut1);
        alert->addButton (button2, 0, juce::KeyPress (juce::KeyPress::escapeKey), shortcut2);
    }
    else
    {
        alert->addButton (button1, 1, shortcut1);
        alert->addButton (button2, 2, shortcut2);
        alert->addButton (button3, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    }

    return alert;
}

// Draws the surface, then the icon in alertIconArea for any type but NoIcon, then the window's own
// text layout. The text is moved 80 px right when there is an icon.
void UlmoLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                    const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    using namespace palette;
    const auto w = (float) alert.getWidth(), h = (float) alert.getHeight();

    // An alert is an opaque window of its own: its corners take the outline's colour.
    drawPanelSurface (g, w, h, alert.isOpaque() || ! juce::Desktop::canUseSemiTransparentWindows());

    auto iconSpace = 0;
    const auto type = alert.getAlertType();

    if (type != juce::MessageBoxIconType::NoIcon)
    {
        const auto icon = alertIconArea();
        juce::Path shape;
        juce::String glyph;

        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            // The triangle's apex sits at the top centre and its base 2 px above the icon's
            // bottom, with corners rounded to radius 4.
            shape.addTriangle (icon.getCentreX(), icon.getY(), icon.getRight(), icon.getBottom() - 2.0f,
                               icon.getX(), icon.getBottom() - 2.0f);
            shape = shape.createPathWithRoundedCorners (4.0f);
            glyph = "!";
        }
        else
        {
            shape.addEllipse (icon);
            // Every type other than warning and info gets "?".
            glyph = type == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
        }

        // The icon is layered as a dark copy 1.5 px lower, the amber fill, a faint 1 px rim, and
        // then the glyph.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 90));
        g.fillPath (shape, juce::AffineTransform::translation (0.0f, 1.5f));
        g.setColour (amber);
        g.fillPath (shape);
        g.setColour (paper.withAlpha ((juce::uint8) 60));
        g.strokePath (shape, juce::PathStrokeType (1.0f));

        g.setColour (inkWarm);
        g.setFont (fontFor (2, 28.0f, 0.0f));
        // The warning glyph's area loses 10 px at the top, which lowers the "!" into the
        // triangle's wider part.
        const auto glyphArea = type == juce::MessageBoxIconType::WarningIcon ? icon.withTrimmedTop (10.0f) : icon;
        g.drawText (glyph, glyphArea, juce::Justification::centred, false);

        iconSpace = 80;
    }

    // The title and the message as the window laid them out, beside the icon.
    const juce::Rectangle<float> textBounds ((float) (textArea.getX() + iconSpace), 24.0f,
                                             juce::jmax (0.0f, (float) (textArea.getWidth() - iconSpace)),
                                             juce::jmax (0.0f, h - (float) getAlertWindowButtonHeight() - 34.0f));
    textLayout.draw (g, textBounds);
}

// The same height is subtracted when drawAlertBox bounds the text.
int UlmoLookAndFeel::getAlertWindowButtonHeight()
{
    return 30;
}

juce::Font UlmoLookAndFeel::getAlertWindowTitleFont()
{
    return fontFor (2, 17.0f, 0.08f);
}

juce::Font UlmoLookAndFeel::getAlertWindowMessageFont()
{
    return fontFor (1, 15.0f, 0.02f);
}

juce::Font UlmoLookAndFeel::getAlertWindowFont()
{
    return fontFor (1, 14.0f, 0.02f);
}

juce::Font UlmoLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The height is half the button, capped at 13: a 30 px key gives 13, a 20 px key gives 10.
    return fontFor (2, juce::jmin (13.0f, (float) buttonHeight * 0.5f), 0.14f);
}

void UlmoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                            bool isMouseOverButton, bool isButtonDown)
{
    if (! isAlertKey (button))
    {
        LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, isMouseOverButton, isButtonDown);
        return;
    }

    using namespace palette;
    const auto r = button.getLocalBounds().toFloat().reduced (0.5f);
    // A toggled key is drawn pressed as well.
    const auto down = isButtonDown || button.getToggleState();

    // A dark copy 1 px lower, then the body: slate to darkened indigo when up, ink to indigo when
    // down.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 110));
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f), 4.0f);

    g.setGradientFill (juce::ColourGradient (down ? inkWarm : slateWarm, 0.0f, r.getY(),
                                             down ? indigoWarm : indigoWarm.darker (0.3f), 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, 4.0f);

    // The hover tint is skipped while the key is down, so a pressed key does not lighten.
    if (isMouseOverButton && ! down)
    {
        g.setColour (paper.withAlpha ((juce::uint8) 16));
        g.fillRoundedRectangle (r, 4.0f);
    }

    // The top edge is a light line when up and an ink line when down, which reads as pressed in.
    g.setColour (down ? inkWarm : paper.withAlpha ((juce::uint8) 50));
    g.fillRect (r.getX() + 4.0f, r.getY() + 1.0f, r.getWidth() - 8.0f, 1.0f);
    // A key with keyboard focus gets an amber rim.
    g.setColour (button.hasKeyboardFocus (false) ? amber.withAlpha ((juce::uint8) 200) : inkWarm);
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
}

void UlmoLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton, bool isButtonDown)
{
    if (! isAlertKey (button))
    {
        LookAndFeel_V4::drawButtonText (g, button, isMouseOverButton, isButtonDown);
        return;
    }

    using namespace palette;
    // Disabled is tested first, so hovering never lights a disabled key.
    const auto colour = ! button.isEnabled() ? silverWarm.withAlpha ((juce::uint8) 102)
                      : isMouseOverButton    ? honey
                                             : chalkWarm;
    // The label drops 1 px while pressed.
    const auto area = button.getLocalBounds().toFloat().translated (0.0f, isButtonDown ? 1.0f : 0.0f);
    drawEngravedText (g, button.getButtonText(), area, juce::Justification::centred, colour,
                      getTextButtonFont (button, button.getHeight()).getHeight());
}

//==============================================================================
ScaledAlertWindow::ScaledAlertWindow (const juce::String& title, const juce::String& message,
                                      juce::MessageBoxIconType iconType, juce::Component* belongsTo)
    : juce::AlertWindow (title, message, iconType, belongsTo),
      associated (belongsTo),
      belongsToComponent (belongsTo != nullptr)
{
    // The framework laid the window out while it was being built, before this class could give
    // it its scale.
    lookAndFeelChanged();
}

// Returns the smaller of wanted and the scale at which size fits the area less 12 px on each side.
// For example, wanted 1.5 with a 600 px wide window in an 800 px area gives (800 − 24) / 600 ≈
// 1.29. A zero dimension places no limit.
float ScaledAlertWindow::fittingScale (float wanted, juce::Point<int> size, juce::Rectangle<int> area)
{
    constexpr int spare = 12; // the framework keeps a window it centres this far inside its display
    auto result = wanted;

    if (size.x > 0)
        result = juce::jmin (result, (float) (area.getWidth() - 2 * spare) / (float) size.x);
    if (size.y > 0)
        result = juce::jmin (result, (float) (area.getHeight() - 2 * spare) / (float) size.y);

    return result;
}

bool ScaledAlertWindow::updateScale()
{
    const auto global = juce::Desktop::getInstance().getGlobalScaleFactor();
    // The base factor is divided by the global one because getDesktopScaleFactor multiplies it
    // back in; scale holds only the window's own part.
    auto wanted = juce::AlertWindow::getDesktopScaleFactor() / global;

    if (auto* kit = dynamic_cast<UlmoLookAndFeel*> (&getLookAndFeel()); kit != nullptr && kit->alertScale)
        wanted = kit->alertScale();

    // Written as !(wanted > 0), the test also turns NaN into 1, as it does zero, negative and
    // infinite values.
    if (! (wanted > 0.0f) || ! std::isfinite (wanted))
        wanted = 1.0f;

    // The display of the component it belongs to, else the one it is on.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = associated != nullptr ? displays.getDisplayForRect (associated->getScreenBounds())
                                                : displays.getDisplayForRect (getScreenBounds());
    if (display != nullptr)
        wanted = fittingScale (wanted, { getWidth(), getHeight() }, display->userArea / global);

    // approximatelyEqual keeps float noise from counting as a change, which would recentre the
    // window needlessly.
    const auto changed = ! brax::approximatelyEqual (wanted, scale);
    scale = wanted;
    return changed;
}

float ScaledAlertWindow::getDesktopScaleFactor() const
{
    return scale * juce::Desktop::getInstance().getGlobalScaleFactor();
}

void ScaledAlertWindow::lookAndFeelChanged()
{
    // When the window was made for a component that has since been deleted, neither the scale nor
    // the base class's update runs.
    if (belongsToComponent && associated == nullptr)
        return;

    updateScale();
    juce::AlertWindow::lookAndFeelChanged();
}

void ScaledAlertWindow::visibilityChanged()
{
    // Keys and fields added since the look was taken may have made it larger than its display
    // holds at that scale.
    if (isVisible() && ! (belongsToComponent && associated == nullptr) && updateScale())
        centreAroundComponent (associated.getComponent(), getWidth(), getHeight());

    juce::AlertWindow::visibilityChanged();
}

//==============================================================================
void styleBox (juce::TextEditor& field, const juce::Font& font, juce::Colour text)
{
    using namespace palette;
    // The framework's background, outlines and shadow are made transparent. For alert fields, the
    // look's own fillTextEditorBackground and drawTextEditorOutline show in their place.
    const juce::Colour clear (0x00000000u);
    field.setFont (font);
    // setFont affects only text typed later; applyFontToAllText restyles what is already there.
    // applyColourToAllText below does the same for colour.
    field.applyFontToAllText (font);
    field.setJustification (juce::Justification::centredLeft);
    // The text is indented 10 px at the left only and centred vertically.
    field.setIndents (10, 0);
    field.setBorder ({});
    field.setColour (juce::TextEditor::textColourId, text);
    field.setColour (juce::TextEditor::backgroundColourId, clear);
    field.setColour (juce::TextEditor::outlineColourId, clear);
    field.setColour (juce::TextEditor::focusedOutlineColourId, clear);
    field.setColour (juce::TextEditor::shadowColourId, clear);
    field.setColour (juce::TextEditor::highlightColourId, amber.withAlpha ((juce::uint8) 76));
    // Selected text keeps its colour over the translucent amber selection.
    field.setColour (juce::TextEditor::highlightedTextColourId, text);
    field.setColour (juce::CaretComponent::caretColourId, honey);
    field.applyColourToAllText (text);

    // The caret is made by the look; a caret made before the mark was set is made again.
    field.getProperties().set (kitFieldMark, true);
    field.sendLookAndFeelChange();
}

// Adds a plain (not password) editor to the alert, styles it, and returns the one the alert owns.
juce::TextEditor& addAlertField (juce::AlertWindow& alert, const juce::String& name, const juce::String& text)
{
    // Its sunken field is the look's (fillTextEditorBackground, drawTextEditorOutline).
    alert.addTextEditor (name, text, {}, false);
    // Dereferencing is only reached after the field of that name has been added on the line above.
    auto& field = *alert.getTextEditor (name);
    styleBox (field, fontFor (2, 15.0f, 0.02f), palette::chalkWarm);
    return field;
}

// Alert fields get a translucent ink fill with an inner shadow offset 1 px down with blur 3, which
// darkens the inside of the top edge.
void UlmoLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! isAlertField (editor))
    {
        LookAndFeel_V4::fillTextEditorBackground (g, width, height, editor);
        return;
    }

    // Sunken into the alert's surface, as the kit's dialog fields are.
    juce::Path field;
    field.addRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, fieldCorner);
    g.setColour (palette::inkWarm.withAlpha ((juce::uint8) 140));
    g.fillPath (field);
    drawInnerShadow (g, field, juce::Colours::black.withAlpha ((juce::uint8) 115), 0.0f, 1.0f, 3.0f);
}

void UlmoLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! isAlertField (editor))
    {
        LookAndFeel_V4::drawTextEditorOutline (g, width, height, editor);
        return;
    }

    using namespace palette;
    // Focus on the field or on any of its children counts, giving an amber rim; otherwise the rim
    // is faint paper.
    g.setColour (editor.hasKeyboardFocus (true) ? amber.withAlpha ((juce::uint8) 140) : paper.withAlpha ((juce::uint8) 23));
    // The outline is inset half a pixel and uses the fill's corner radius, so the two line up.
    g.drawRoundedRectangle (juce::Rectangle<float> ((float) width, (float) height).reduced (0.5f), fieldCorner, 1.0f);
}

juce::CaretComponent* UlmoLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The static_cast is sound because isKitField has already checked that the owner is a
    // TextEditor.
    if (keyFocusOwner != nullptr && isKitField (*keyFocusOwner))
        return new KitFieldCaret (*static_cast<juce::TextEditor*> (keyFocusOwner));

    return LookAndFeel_V4::createCaretComponent (keyFocusOwner);
}
} // namespace ulmo
