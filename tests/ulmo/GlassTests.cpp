/*
 * Tests for the glass overlay, the frosted backdrop image helpers, and the glass key and field
 * drawing of the interface kit. The overlay tests put a 1200 x 562 two-colour parent behind an
 * overlay whose card is 600 x 400, and count calls of the close callback; open replaces whatever
 * overlay was there before. The backdrop tests run makeFrostedBackdrop, shrinkImage and
 * boxBlurInPlace on small flat or hand-set images and check sizes and exact channel values. The
 * key and field tests paint with drawInto or recordGlyphs from the fixture and compare the pixels
 * or glyph colours with palette values.
 */
#include "GuiFixture.h"

#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/Glass.h"
#include "ulmo/ui/Palette.h"

namespace
{
using namespace ulmo;
using namespace ulmo::test;

/** A parent in two flat halves, so the frost can be checked for what lay under it. */
struct Backdrop : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkred);
        g.setColour (juce::Colours::darkblue);
        // The right half is darkblue. At width 1200 the seam sits at x = 600, which is the middle
        // of the card and of the quarter-size backdrop (x = 150).
        g.fillRect (getLocalBounds().removeFromRight (getWidth() / 2));
    }
};

// Each test starts with one overlay already open over the backdrop. The closes counter goes up
// once for each close request the overlay makes.
class GlassOverlayTest : public GuiTest
{
protected:
    Backdrop parent;
    int closes = 0;
    // The overlay is held with GlassOverlayDeleter, so every reset, here or in open, destroys it
    // through that deleter.
    std::unique_ptr<GlassOverlay, GlassOverlayDeleter> overlay;

    void SetUp() override
    {
        GuiTest::SetUp();
        parent.setSize (1200, 562);
        open ([this] { ++closes; });
    }

    void open (std::function<void()> onClose)
    {
        auto content = std::make_unique<juce::Component>();
        // The content takes no clicks, so clicks over the card are not caught by it.
        content->setInterceptsMouseClicks (false, false);
        // The card size comes before the callback. The overlay is then stretched over the whole
        // parent, so the card ends up centred in the parent's bounds.
        overlay.reset (new GlassOverlay (parent, std::move (content), { 600, 400 }, std::move (onClose)));
        parent.addAndMakeVisible (*overlay);
        overlay->setBounds (parent.getLocalBounds());
    }

    void press (juce::Point<float> at) { overlay->mouseDown (mouseAt (*overlay, at)); }
};

TEST_F (GlassOverlayTest, CardAndCloseKeySitInTheMiddle)
{
    // The card is centred: ((1200 - 600) / 2, (562 - 400) / 2) = (300, 81).
    EXPECT_EQ (overlay->getCardBounds(), juce::Rectangle<int> (300, 81, 600, 400));
    EXPECT_EQ (overlay->getContent()->getBounds(), overlay->getCardBounds());
    // The close key is 28 pixels square and sits 14 pixels in from the card's top right corner:
    // 900 - 14 - 28 = 858 and 81 + 14 = 95.
    EXPECT_EQ (overlay->getCloseButton().getBounds(), juce::Rectangle<int> (858, 95, 28, 28));
    EXPECT_EQ (overlay->getCloseButton().getName(), "close");
    EXPECT_EQ (overlay->getCloseButton().getTooltip(), "Close");
    EXPECT_TRUE (overlay->getWantsKeyboardFocus());

    // (901 - 600) / 2 = 150.5 becomes 150, and (501 - 400) / 2 = 50.5 becomes 50.
    overlay->setSize (901, 501); // odd sizes: halves truncate
    EXPECT_EQ (overlay->getCardBounds(), juce::Rectangle<int> (150, 50, 600, 400));
}

TEST_F (GlassOverlayTest, AsksToCloseOnEscapeOutsidePressAndCloseKeyOnly)
{
    // Presses: on the content, on the card's edge pixels, one pixel outside.
    const auto card = overlay->getCardBounds().toFloat();
    // getRight and getBottom lie one past the card, so the last row keeps the card's last pixel
    // inside and its neighbour outside. Any press inside the card, edges included, leaves the
    // overlay open.
    const struct { juce::Point<float> at; int closes; } presses[] = {
        { card.getCentre(), 0 },
        { card.getTopLeft(), 0 },
        { { card.getRight() - 1.0f, card.getBottom() - 1.0f }, 0 },
        { { card.getX() - 1.0f, card.getCentreY() }, 1 },
        { { card.getRight(), card.getCentreY() }, 1 },
        { { card.getCentreX(), card.getY() - 1.0f }, 1 },
        { { 5.0f, 5.0f }, 1 },
    };
    for (const auto& row : presses)
    {
        // The counter is reset for each row, so each row checks one press on its own.
        closes = 0;
        press (row.at);
        EXPECT_EQ (closes, row.closes) << row.at.toString();
    }

    // Keys: plain Escape only.
    const struct { juce::KeyPress key; bool used; } keys[] = {
        { juce::KeyPress (juce::KeyPress::escapeKey), true },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::returnKey), false },
        { juce::KeyPress ('q'), false },
    };
    for (const auto& row : keys)
    {
        closes = 0;
        // keyPressed reports a key as used only when it asked to close. Modified Escapes fall
        // through to other handlers.
        EXPECT_EQ (overlay->keyPressed (row.key), row.used) << row.key.getTextDescription();
        EXPECT_EQ (closes, row.used ? 1 : 0) << row.key.getTextDescription();
    }

    closes = 0;
    overlay->getCloseButton().triggerClick();
    // The button's click arrives through the message loop, so the test waits for it rather than
    // checking at once.
    EXPECT_TRUE (pumpUntil ([&] { return closes == 1; }));

    // Without a close callback nothing closes it.
    open ({});
    // An overlay with no callback does not use Escape, so the key stays free for something else.
    EXPECT_FALSE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    press ({ 5.0f, 5.0f });
    overlay->getCloseButton().triggerClick();
    pumpMessages (50);
    // closes still holds the 1 from the close key above. Pumping gives the button's queued click
    // time to arrive, so the value proves that no press, key or click of the new overlay counted.
    EXPECT_EQ (closes, 1);
}

TEST_F (GlassOverlayTest, OwnerMayDeleteItFromTheCloseCallback)
{
    bool contentGone = false;
    struct Watched : juce::Component
    {
        explicit Watched (bool& flag) : gone (flag) {}
        ~Watched() override { gone = true; }
        bool& gone;
    };

    // The callback posts the reset rather than doing it, so the overlay is deleted after its own
    // handler has returned.
    overlay.reset (new GlassOverlay (parent, std::make_unique<Watched> (contentGone), { 200, 100 },
                                     [this] { juce::MessageManager::callAsync ([this] { overlay.reset(); }); }));
    parent.addAndMakeVisible (*overlay);
    overlay->setBounds (parent.getLocalBounds());

    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Deleting the overlay also deletes the content it was given and takes the overlay off the
    // parent. That leaves the parent with no children, because the reset above had already
    // destroyed the fixture's first overlay.
    EXPECT_TRUE (pumpUntil ([&] { return overlay == nullptr; }));
    EXPECT_TRUE (contentGone);
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}

TEST_F (GlassOverlayTest, BackdropIsAFrostedQuarterOfWhatLayUnderIt)
{
    const auto& backdrop = overlay->getBackdrop();
    ASSERT_TRUE (backdrop.isValid());
    // A quarter of the parent in each direction: 1200 / 4 = 300 and 562 / 4 = 140.5, truncated to
    // 140.
    EXPECT_EQ (backdrop.getWidth(), 300);
    EXPECT_EQ (backdrop.getHeight(), 140);
    EXPECT_EQ (backdrop.getPixelAt (10, 70), juce::Colours::darkred);   // far from the seam: flat
    EXPECT_EQ (backdrop.getPixelAt (290, 70), juce::Colours::darkblue);
    // The blur mixes the two halves only near the seam at x = 150. A pixel there gets both red and
    // blue, while pixels far to either side keep the flat colour.
    const auto seam = backdrop.getPixelAt (149, 70);                       // near it: blended
    EXPECT_GT (seam.getRed(), 0);
    EXPECT_GT (seam.getBlue(), 0);

    // The overlay draws the frost inside the card only, darkened around it.
    const auto picture = snapshot (parent);
    const auto outside = picture.getPixelAt (20, 20);
    // Outside the card the parent is dimmed by black at alpha 89. Inside the card the frost is
    // drawn instead, so the pixel there must differ.
    EXPECT_CLOSE_COLOUR (outside, juce::Colours::darkred.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 89)));
    const auto inCard = picture.getPixelAt (400, 300);
    EXPECT_NE (inCard, outside);
}

TEST (FrostedBackdrop, SizesAndEdgeCases)
{
    // Halvings land on the target for all but 3 x 100 (1 x 50, then stretched to 1 x 25).
    const struct { int w, h, tw, th; bool halvedOnly; } rows[] = {
        { 1200, 562, 300, 140, true }, { 7, 7, 1, 1, true }, { 3, 100, 1, 25, false },
        { 1, 1, 1, 1, true }, { 101, 37, 25, 9, true },
    };
    for (const auto& row : rows)
    {
        juce::Image picture (juce::Image::ARGB, row.w, row.h, true);
        picture.clear (picture.getBounds(), juce::Colour (0xff336699u));
        // The picture is all one opaque colour, so wherever halving alone reached the target size,
        // averaging leaves every pixel exactly equal to it.
        const auto frosted = makeFrostedBackdrop (picture);
        EXPECT_EQ (frosted.getWidth(), row.tw) << row.w << "x" << row.h;
        EXPECT_EQ (frosted.getHeight(), row.th) << row.w << "x" << row.h;
        EXPECT_EQ (frosted.getFormat(), juce::Image::ARGB);
        const auto middle = frosted.getPixelAt (frosted.getWidth() / 2, frosted.getHeight() / 2);
        // For 3 x 100 the result goes through one step beyond halving, so only closeness is
        // checked, with alpha forced opaque.
        if (row.halvedOnly)
            EXPECT_EQ (middle, juce::Colour (0xff336699u)) << row.w << "x" << row.h;
        else
            EXPECT_CLOSE_COLOUR (middle.withAlpha ((juce::uint8) 255), juce::Colour (0xff336699u));
        EXPECT_EQ (picture.getPixelAt (0, 0), juce::Colour (0xff336699u)); // the argument is left alone
    }
    // A null image gives back a null image instead of a zero-size one.
    EXPECT_FALSE (makeFrostedBackdrop ({}).isValid());

    // Halving averages four pixels per channel, rounding (sum + 2) / 4.
    juce::Image checker (juce::Image::ARGB, 2, 2, true);
    checker.setPixelAt (0, 0, juce::Colour (0xff000000u));
    checker.setPixelAt (1, 0, juce::Colour (0xff010101u));
    checker.setPixelAt (0, 1, juce::Colour (0xff010101u));
    checker.setPixelAt (1, 1, juce::Colour (0xff000000u));
    // Red: (0 + 1 + 1 + 0 + 2) / 4 = 1, and green and blue the same. Alpha: (4 * 255 + 2) / 4 =
    // 255. Without the + 2 the channels would come out 0.
    EXPECT_EQ (shrinkImage (checker, 1, 1).getPixelAt (0, 0), juce::Colour (0xff010101u));
}

TEST (FrostedBackdrop, ShrinkingToATargetWithoutPixelsGivesANullImage)
{
    juce::Image picture (juce::Image::ARGB, 8, 6, true);
    // Any width or height of zero or below gives a null image, even when the other side is
    // positive.
    const std::pair<int, int> targets[] = { { 0, 0 }, { 0, 3 }, { 4, 0 }, { -2, 3 }, { 4, -1 } };
    for (const auto& [w, h] : targets)
        EXPECT_FALSE (shrinkImage (picture, w, h).isValid()) << w << " x " << h;
    EXPECT_FALSE (shrinkImage ({}, 0, 0).isValid());
}

TEST (FrostedBackdrop, BoxBlurKeepsUniformImagesAndSpreadsAPointEvenly)
{
    juce::Image uniform (juce::Image::ARGB, 13, 5, true);
    uniform.clear (uniform.getBounds(), juce::Colour (0x80402010u));
    const auto before = uniform.createCopy();
    // Averaging equal neighbours gives the same value back, edges included, so nothing may change.
    boxBlurInPlace (uniform);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ (uniform.getPixelAt (x, y), before.getPixelAt (x, y));

    // One white pixel in the middle of black: a 9 x 9 square of (255 / 9) / 9 = 3.
    juce::Image point (juce::Image::ARGB, 21, 21, true);
    point.clear (point.getBounds(), juce::Colours::black);
    point.setPixelAt (10, 10, juce::Colours::white);
    // The blur is 9 wide in each direction, applied one direction after the other. The first pass
    // gives 255 / 9 = 28, the second 28 / 9 = 3, over every pixel within 4 of (10, 10) in both
    // directions.
    boxBlurInPlace (point);
    EXPECT_EQ (point.getPixelAt (10, 10).getRed(), 3);
    // (6, 14) is 4 away in x and in y, so it is inside the square. (5, 10) and (10, 15) are 5
    // away, so they stay black.
    EXPECT_EQ (point.getPixelAt (6, 14).getRed(), 3);
    EXPECT_EQ (point.getPixelAt (5, 10).getRed(), 0);
    EXPECT_EQ (point.getPixelAt (10, 15).getRed(), 0);
}

//==============================================================================
TEST (GlassKey, AccentLitAndDisabledKeys)
{
    // The accent colour is global state. It is saved here and put back at the end so that other
    // tests see the old value.
    const auto saved = accentColour();
    setAccentColour (juce::Colour (0xffffb25au));
    const auto background = juce::Colour (0xff000000u);

    auto draw = [&] (bool highlighted, bool down, bool enabled, bool accent, bool lit)
    {
        return drawInto (80, 30, [&] (juce::Graphics& g)
        {
            drawGlassKey (g, { 1.0f, 1.0f, 78.0f, 28.0f }, {}, highlighted, down, enabled, accent, lit, 14.0f);
        }, background);
    };

    // Accent fill: the accent, lightened when highlighted, darkened when down, 40 % when disabled.
    EXPECT_EQ (draw (false, false, true, true, false).getPixelAt (40, 15), juce::Colour (0xffffb25au));
    // Highlighting lightens each channel by 1.12 toward white. Green 0xb2 = 178 becomes 255 - 77 /
    // 1.12 = 186.25, which is stored as 186.
    EXPECT_EQ (draw (true, false, true, true, false).getPixelAt (40, 15),
               juce::Colour ((juce::uint8) 255, (juce::uint8) (255 - (255 - 0xb2) / 1.12), (juce::uint8) (255 - (255 - 0x5a) / 1.12)));
    // Pressing divides each channel by 1.15. Red 255 becomes 221.7, which is stored as 221.
    EXPECT_EQ (draw (false, true, true, true, false).getPixelAt (40, 15),
               juce::Colour ((juce::uint8) (255 / 1.15), (juce::uint8) (0xb2 / 1.15), (juce::uint8) (0x5a / 1.15)));
    EXPECT_CLOSE_COLOUR (draw (false, false, false, true, false).getPixelAt (40, 15),
               background.overlaidWith (juce::Colour (0xffffb25au).withAlpha (0.4f)));

    // Glass fill by state.
    const struct { bool highlighted, lit; float alpha; } fills[] = { { false, false, 0.06f }, { true, false, 0.10f }, { false, true, 0.16f }, { true, true, 0.16f } };
    // Lit wins over highlighted: both lit rows expect the same 0.16 alpha.
    for (const auto& row : fills)
        EXPECT_CLOSE_COLOUR (draw (row.highlighted, false, true, false, row.lit).getPixelAt (40, 15),
                   background.overlaidWith (palette::paper.withAlpha (row.alpha)));

    // Text colours.
    auto textColour = [&] (bool enabled, bool accent, bool lit)
    {
        const auto glyphs = recordGlyphs (80, 30, [&] (juce::Graphics& g)
        {
            drawGlassKey (g, { 1.0f, 1.0f, 78.0f, 28.0f }, "OK", false, false, enabled, accent, lit, 14.0f);
        });
        // A draw with no glyphs gives back transparent black, so each colour check below fails
        // instead of reading an empty list.
        return glyphs.empty() ? juce::Colour() : glyphs.front().colour;
    };
    EXPECT_EQ (textColour (true, true, false), palette::inkWarm);
    // A disabled key draws its text at alpha 102 and an unlit plain key at 224. A lit key draws
    // its text fully opaque.
    EXPECT_EQ (textColour (false, true, false), palette::inkWarm.withAlpha ((juce::uint8) 102));
    EXPECT_EQ (textColour (true, false, false), palette::chalkWarm.withAlpha ((juce::uint8) 224));
    EXPECT_EQ (textColour (true, false, true), palette::chalkWarm);
    EXPECT_EQ (textColour (false, false, false), palette::chalkWarm.withAlpha ((juce::uint8) 90));

    setAccentColour (saved);
}

TEST (GlassField, StyleAndPlate)
{
    juce::TextEditor field;
    // The true flag widens the left indent from 10 to 32, as the plain field below shows.
    styleGlassField (field, "Search presets", true);
    EXPECT_EQ (field.getTextToShowWhenEmpty(), "Search presets");
    EXPECT_EQ (field.getLeftIndent(), 32);
    EXPECT_EQ (field.getTopIndent(), 7);
    EXPECT_EQ (field.findColour (juce::TextEditor::textColourId), palette::chalkWarm);
    // The field's own box and outlines are fully transparent, because drawGlassField paints the
    // plate under it separately.
    EXPECT_EQ (field.findColour (juce::TextEditor::backgroundColourId).getAlpha(), 0);
    EXPECT_EQ (field.findColour (juce::TextEditor::outlineColourId).getAlpha(), 0);
    EXPECT_EQ (field.findColour (juce::TextEditor::focusedOutlineColourId).getAlpha(), 0);
    EXPECT_EQ (field.findColour (juce::TextEditor::highlightColourId), palette::paper.withAlpha ((juce::uint8) 51));
    EXPECT_NEAR (field.getFont().getHeightInPoints(), 15.0f, 1e-4);

    juce::TextEditor plain;
    styleGlassField (plain, {}, false);
    EXPECT_EQ (plain.getLeftIndent(), 10);

    const auto background = juce::Colour (0xff000000u);
    const auto plate = drawInto (100, 30, [] (juce::Graphics& g) { drawGlassField (g, { 0.0f, 0.0f, 100.0f, 30.0f }); }, background);
    EXPECT_CLOSE_COLOUR (plate.getPixelAt (50, 15), background.overlaidWith (palette::inkWarm.withAlpha ((juce::uint8) 140)));
    // The plate's top row carries an extra paper line at alpha 26 over the dark fill that the
    // middle shows.
    EXPECT_CLOSE_COLOUR (plate.getPixelAt (50, 0),
               background.overlaidWith (palette::inkWarm.withAlpha ((juce::uint8) 140)).overlaidWith (palette::paper.withAlpha ((juce::uint8) 26)));
}
} // namespace
