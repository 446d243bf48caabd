/*
 * Draws one small key of the top bar. A lit toggle gets a filled rounded plate and a hovered,
 * enabled key gets only an outline. Then the glyph, in the symbol font, or else the button text is
 * drawn on top, in a colour chosen by whether the key is lit and enabled.
 */
#include "ulmo/ui/ToolKey.h"

#include "ulmo/ui/Drawing.h"
#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/Palette.h"

namespace ulmo::parts
{
ToolKey::ToolKey (const juce::String& name, bool toggle)
    : juce::Button (name), isToggle (toggle)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // A click leaves the keyboard to the editor (the keys it does not use go to the host), not
    // to the key: Return would press it again.
    setWantsKeyboardFocus (false);
}

void ToolKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    using namespace ulmo::palette;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto enabled = isEnabled();
    const auto lit = isToggle && getToggleState();

    // Lit wins over hover, so a lit key never shows the hover outline.
    if (lit)
    {
        g.setColour (chalkWarm);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    }
    else if (highlighted && enabled)
    {
        g.setColour (slateWarm);
        // The half-pixel inset keeps the whole 1-pixel stroke inside the key's bounds.
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 3.0f, 1.0f);
    }

    auto colour = lit ? inkWarm : silverWarm;
    if (! enabled)
        colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * 0.35f)));

    // The pressed look is a 1-pixel downward nudge of the content, and only when enabled.
    const auto offset = down && enabled ? 1.0f : 0.0f;

    if (glyph != nullptr)
    {
        g.setColour (colour);
        g.setFont (symbolFont (glyphSize));
        g.drawText (juce::String::fromUTF8 (glyph), juce::Rectangle<float> (0.0f, offset, w, h),
                    juce::Justification::centred, false);
    }
    else
    {
        drawTextAt (g, getButtonText(), w / 2.0f, offset, h, 1, fontFor (1, 11.0f, 0.08f), colour);
    }
}
} // namespace ulmo::parts
