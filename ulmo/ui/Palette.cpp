#include "ulmo/ui/Palette.h"

#include <cmath>

namespace ulmo
{
juce::Colour& accentColour()
{
    // From the word itself rather than this file's palette copy, so a caller running
    // during another file's static initialisation still gets amber.
    static juce::Colour accent { 0xffe4a43cu }; // palette::amber
    return accent;
}

void setAccentColour (juce::Colour newAccent)
{
    accentColour() = newAccent;
}

juce::Colour accentTextColour()
{
    const auto accent = accentColour();
    const auto r = accent.getRed() / 255.0;
    const auto g = accent.getGreen() / 255.0;
    const auto b = accent.getBlue() / 255.0;
    const auto brightness = std::sqrt (0.241 * r * r + 0.691 * g * g + 0.068 * b * b);
    return brightness > 0.55 ? palette::inkWarm : juce::Colour (0xffffffffu);
}
} // namespace ulmo
