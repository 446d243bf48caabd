#pragma once
// A picture of a window taken once its painting has settled. A window paints some time after
// it shows or changes, from its own event loop and possibly in more than one pass: a capture
// taken after a fixed wait may catch it half painted (or not painted at all) on a loaded
// machine. Here captures are taken with the event loop running in between, until two in a
// row agree and show more than one colour (a window that has not painted yet shows one).
#include <juce_graphics/juce_graphics.h>

#include "tests/support/SamePixels.h"
#include "tests/support/Waits.h"

#include <functional>

namespace brax::hosttest
{

struct SettledPicture
{
    juce::Image image; // the settled picture, or invalid when it never settled
    int captures = 0;  // how many captures it took
    juce::String why;  // why it never settled
};

// Two captures that both came back and show the same pixels.
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    return a.isValid() && b.isValid() && brax::testsupport::samePixels (a, b);
}

inline bool hasOneColour (const juce::Image& image)
{
    const auto first = image.getPixelAt (0, 0);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != first)
                return false;
    return true;
}

// Captures until two captures in a row agree (and show a drawn picture), running the event
// loop for pauseMs between them; gives up once the test's wait limit has passed, and says so
// in why.
inline SettledPicture settledPicture (const std::function<juce::Image()>& capture, const std::function<void (int)>& pump,
                                      int pauseMs = 100)
{
    SettledPicture result;
    auto previous = capture();
    result.captures = 1;
    const auto end = juce::Time::getMillisecondCounterHiRes() + brax::testsupport::waitLimitMs;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        pump (pauseMs);
        auto next = capture();
        ++result.captures;

        if (next.isValid() && ! hasOneColour (next) && samePixels (previous, next))
        {
            result.image = next;
            return result;
        }

        previous = next;
    }

    result.why = "no two captures in a row agreed on a drawn picture in " + juce::String (result.captures)
               + " captures " + juce::String (pauseMs) + " ms apart";
    return result;
}

} // namespace brax::hosttest
