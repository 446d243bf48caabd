#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace ulmo::parts
{
/** The top bar's small key: a glyph (from the embedded symbol typeface) or its button
    text. A toggle key is drawn lit while its toggle state is on. */
class ToolKey : public juce::Button
{
public:
    ToolKey (const juce::String& name, bool isToggle);

    /** UTF-8 glyph text; null draws the button text instead. */
    const char* glyph = nullptr;

    /** Pixel height of the glyph font. */
    float glyphSize = 15.0f;

    const bool isToggle;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
} // namespace ulmo::parts
