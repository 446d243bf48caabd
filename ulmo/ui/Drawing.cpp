/*
 * Draws single lines of text placed by a point, and shadows cast by paths. drawTextAt measures the
 * string and moves x back by half or all of its width for alignments 1 and 2. The two shadow
 * functions differ only in the shape they fill: drawPathShadow fills the path moved by the offset.
 * drawInnerShadow fills a frame around the moved path, clipped to the original path. Both go
 * through fillOrBlur, which fills hard-edged at a blur of 0.5 or less and uses a drop shadow above
 * that.
 */
#include "ulmo/ui/Drawing.h"

#include <cmath>

namespace ulmo
{
void drawTextAt (juce::Graphics& g, const juce::String& text, float x, float y, float height,
                 int alignment, const juce::Font& font, juce::Colour colour)
{
    const auto width = font.getStringWidthFloat (text);

    if (alignment == 1)
        x -= width / 2.0f;
    else if (alignment == 2)
        x -= width;

    g.setFont (font);
    g.setColour (colour);
    // The box is 4 px wider than the measured text, so rounding in the measurement does not clip
    // the last glyph.
    g.drawText (text, juce::Rectangle<float> (x, y, width + 4.0f, height),
                juce::Justification::centredLeft, false);
}

namespace
{
void fillOrBlur (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float blur)
{
    if (blur <= 0.5f)
    {
        // An empty clip or an empty path is skipped outright.
        if (! g.getClipBounds().isEmpty() && ! path.isEmpty())
        {
            g.setColour (colour);
            g.fillPath (path);
        }
        return;
    }

    // The offset is zero because the callers have already moved the path; the radius is the blur
    // rounded, so 2.6 gives 3.
    juce::DropShadow (colour, juce::roundToInt (blur), {}).drawForPath (g, path);
}
} // namespace

void drawPathShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                     float dx, float dy, float blur)
{
    auto moved = path;
    moved.applyTransform (juce::AffineTransform::translation (dx, dy));
    fillOrBlur (g, moved, colour, blur);
}

void drawInnerShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                      float dx, float dy, float blur)
{
    // The margin keeps the outer rectangle outside the clip after the move and the blur spread.
    // For example, dx 0, dy 1 and blur 3 give 1 + 6 + 4 = 11 px.
    const auto margin = std::abs (dx) + 2.0f * blur + std::abs (dy) + 4.0f;

    juce::Path holed;
    // Even-odd filling makes the added path a hole in the rectangle, whichever way the path winds.
    holed.setUsingNonZeroWinding (false);
    holed.addRectangle (path.getBounds().expanded (margin));
    holed.addPath (path);
    holed.applyTransform (juce::AffineTransform::translation (dx, dy));

    juce::Graphics::ScopedSaveState state (g);
    // Clipping to the unmoved path leaves only the part of the moved frame that reaches inside the
    // edge.
    g.reduceClipRegion (path);
    fillOrBlur (g, holed, colour, blur);
}
} // namespace ulmo
