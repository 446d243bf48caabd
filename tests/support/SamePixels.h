#pragma once
// Pixel-exact comparison of two pictures, for tests that check what was drawn.
#include <juce_graphics/juce_graphics.h>

namespace brax::testsupport
{

// True when two images have the same size and every pixel the same.
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

} // namespace brax::testsupport
