#pragma once
#include <juce_graphics/juce_graphics.h>

namespace ulmo
{
/** Draws one line of text at a point: alignment 0 starts the text at x, 1 centres it on x,
    2 ends it at x. The line is vertically centred in (y, y + height) and never shortened. */
void drawTextAt (juce::Graphics& g, const juce::String& text, float x, float y, float height,
                 int alignment, const juce::Font& font, juce::Colour colour);

/** The path moved by (dx, dy) and filled in the colour: hard-edged for a blur of 0.5 or
    less, else as a drop shadow of radius round(blur). */
void drawPathShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                     float dx, float dy, float blur);

/** A shadow inside the path, cast by its edge moved by (dx, dy): it lies along the inside
    of the edge that faces away from the offset. Hard-edged for a blur of 0.5 or less. */
void drawInnerShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                      float dx, float dy, float blur);
} // namespace ulmo
