#pragma once
// Helpers for tests that build interface components: a fixture that pumps the message
// loop (the suite runs under a virtual display), synthetic mouse and key input, snapshots
// at any scale, and a graphics context that records every glyph drawn with its font,
// colour and position.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/SamePixels.h"
#include "tests/support/Waits.h"
#include "ulmo/ui/Looks.h"

#include <cstdlib>
#include <functional>
#include <vector>

namespace ulmo::test
{
/** Runs the message loop for a while, so posted calls, timers and repaints happen. */
inline void pumpMessages (int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

using brax::testsupport::pumpUntil;

/** True when two images have the same size and every pixel the same. */
using brax::testsupport::samePixels;

/** Sets the kit's menu scale for one test and puts the old value back. */
struct ScopedMenuScale
{
    explicit ScopedMenuScale (float s) : saved (ulmo::menuScale) { ulmo::menuScale = s; }
    ~ScopedMenuScale() { ulmo::menuScale = saved; }
    float saved;
};

/** A mouse event on a component at a local position. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 bool dragged = false)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, position, mods, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                             &c, &c, now, position, now, 1, dragged);
}

/** Draws a component (children included) into a new image at a physical pixel scale. */
inline juce::Image snapshot (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

/** True when two colours differ by at most `tolerance` in every channel (the renderer's
    blending rounds differently from juce::Colour::overlaidWith). */
inline bool closeColours (juce::Colour a, juce::Colour b, int tolerance = 1)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

inline bool colourMatches (juce::Colour a, juce::Colour b) { return closeColours (a, b, 1); }

#define EXPECT_CLOSE_COLOUR(a, b) EXPECT_PRED2 (::ulmo::test::colourMatches, a, b)

/** Draws with a routine into a cleared ARGB image of the size given. */
inline juce::Image drawInto (int width, int height, const std::function<void (juce::Graphics&)>& paint,
                             juce::Colour background = juce::Colour (0x00000000u))
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);
    paint (g);
    return image;
}

/** One glyph as drawn: glyph number, font, fill colour and the glyph origin in the
    coordinates of the image drawn into. */
struct DrawnGlyph
{
    int glyph;
    juce::Font font;
    juce::Colour colour;
    juce::Point<float> origin;
};

/** A software context that also keeps a list of the glyphs drawn through it. */
class RecordingContext : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit RecordingContext (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto full = stack->transform.getTransformWith (t);
        glyphs.push_back ({ glyphNumber, getFont(), stack->fillType.colour, { full.getTranslationX(), full.getTranslationY() } });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    std::vector<DrawnGlyph> glyphs;
};

/** Draws with a routine and returns the glyphs it drew. */
inline std::vector<DrawnGlyph> recordGlyphs (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    RecordingContext context (image);
    {
        juce::Graphics g (context);
        paint (g);
    }
    return context.glyphs;
}

/** The glyphs of one text as the font lays them out, for comparing with a recording. */
inline juce::GlyphArrangement layout (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, text, 0.0f, 0.0f);
    return arrangement;
}

/** Shows a component as its own window on the virtual display while it lives (so real
    repaints, focus and popups happen) and takes it off again. Waits until it is showing. */
class ShownOnDesktop
{
public:
    explicit ShownOnDesktop (juce::Component& c, juce::Rectangle<int> screenBounds = {}) : component (c)
    {
        if (! screenBounds.isEmpty())
            component.setBounds (screenBounds);
        component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        component.setVisible (true);
        pumpUntil ([this] { return component.isShowing(); });
    }

    ~ShownOnDesktop() { component.removeFromDesktop(); }

private:
    juce::Component& component;
    JUCE_DECLARE_NON_COPYABLE (ShownOnDesktop)
};

/** Base fixture for interface tests: every test starts and ends with an empty message queue. */
class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override { pumpMessages (5); }
    void TearDown() override { pumpMessages (5); }
};
} // namespace ulmo::test
