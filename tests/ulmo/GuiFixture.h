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

/** The caret component of a text editor (a child of one of its children), or null. */
inline juce::CaretComponent* caretOf (juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* caret = dynamic_cast<juce::CaretComponent*> (child))
            return caret;
        if (auto* inner = caretOf (*child))
            return inner;
    }
    return nullptr;
}

inline float luminance (juce::Colour c)
{
    return 0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue();
}

/** A text field's letters and caret as drawn at a pixel scale. */
struct FieldPicture
{
    int letterPixels = 0; // pixels its text changes (the text to show when empty among them)
    int covered = 0;      // letter pixels the caret changes
    int caretPixels = 0;  // pixels the caret changes
    juce::Colour lightest, darkest { 0xffffffffu }; // the lightest and darkest letter pixels
};

/** Reads a field from pictures of the component that draws it (the field, or a parent that
    draws its box under it) at a pixel scale, once `putInState` has put it in the state to read
    (its text selected, its caret somewhere): its letters are the pixels where the field differs
    from the field emptied, its caret the pixels where the caret shown differs from it hidden. */
inline FieldPicture readField (juce::Component& drawnBy, juce::TextEditor& field, float scale,
                               const std::function<void()>& putInState)
{
    const auto area = drawnBy.getLocalArea (&field, field.getLocalBounds());
    const auto shot = [&] (bool caretShown)
    {
        if (auto* caret = caretOf (field))
            caret->setVisible (caretShown);
        return drawnBy.createComponentSnapshot (area, true, scale).convertedToFormat (juce::Image::ARGB);
    };

    const auto text = field.getText();
    field.setText ({}, false);
    const auto empty = shot (false);
    field.setText (text, false);
    putInState();
    const auto shown = shot (false), withCaret = shot (true);

    FieldPicture read;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
        {
            const auto c = shown.getPixelAt (x, y);
            const auto caretHere = withCaret.getPixelAt (x, y) != c;
            if (caretHere)
                ++read.caretPixels;
            if (c == empty.getPixelAt (x, y))
                continue;
            ++read.letterPixels;
            if (caretHere)
                ++read.covered;
            if (luminance (c) > luminance (read.lightest))
                read.lightest = c;
            if (luminance (c) < luminance (read.darkest))
                read.darkest = c;
        }
    return read;
}

/** Reads a field with its text selected, then with the caret before its first letter, and
    expects its letters whole in both: the caret draws on none of them, and it shows when
    nothing is selected. Returns the two readings, in that order. */
inline std::vector<FieldPicture> expectCaretClearOfLetters (juce::Component& drawnBy, juce::TextEditor& field, float scale)
{
    std::vector<FieldPicture> readings;
    for (const bool selected : { true, false })
    {
        SCOPED_TRACE (selected ? "text selected" : "caret before the first letter");
        readings.push_back (readField (drawnBy, field, scale, [&]
        {
            if (selected)
                field.selectAll();
            else
                field.setCaretPosition (0);
        }));
        const auto& read = readings.back();
        EXPECT_NE (caretOf (field), nullptr);
        EXPECT_GT (read.letterPixels, 30);
        EXPECT_EQ (read.covered, 0) << "letter pixels under the caret";
        if (! selected)
        {
            EXPECT_GT (read.caretPixels, 0) << "no caret";
        }
    }
    return readings;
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
