/*
 * Draws the interface's glass look: translucent rounded keys, transparent text fields over a dark
 * plate, and a modal overlay whose card shows a frosted copy of what lay beneath. The image
 * helpers form one pipeline. makeFrostedBackdrop asks shrinkImage for a quarter-size picture;
 * shrinkImage halves by 2 x 2 averaging while the result stays at least the target, then stretches
 * the rest of the way. boxBlurInPlace then softens the picture three times. GlassOverlay snapshots
 * its parent when constructed, places its card in resized, and routes Escape, outside presses and
 * the close key to the owner's onClose.
 */
#include "ulmo/ui/Glass.h"

#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/Palette.h"

namespace ulmo
{
void drawGlassKey (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text,
                   bool highlighted, bool down, bool enabled, bool accent, bool lit, float fontSize)
{
    using namespace palette;
    // A disabled key scales the fill, hairline and text alpha by 0.4.
    const auto o = enabled ? 1.0f : 0.4f;
    // A half-pixel inset puts the 1-pixel stroke on whole pixels, inside bounds.
    const auto outline = juce::Rectangle<float> (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                                 bounds.getWidth() - 1.0f, bounds.getHeight() - 1.0f);
    juce::Colour textColour;

    if (accent)
    {
        const auto base = accentColour();
        auto channel = [&] (juce::uint8 c)
        {
            auto v = (int) c;
            // Hover moves a channel 1/1.12 of the way toward white, and a press divides it by
            // 1.15: a red of 100 becomes 116 when hovered, and 100 again when also pressed.
            if (highlighted) v = (int) (255.0 - (255.0 - v) / 1.12);
            if (down)        v = (int) (v / 1.15);
            return (juce::uint8) juce::jlimit (0, 255, v);
        };

        const auto fill = juce::Colour (channel (base.getRed()), channel (base.getGreen()), channel (base.getBlue()),
                                        base.getFloatAlpha() * o);
        g.setColour (fill);
        g.fillRoundedRectangle (bounds, 6.0f);
        g.setColour (paper.withAlpha (0.18f * o));
        g.drawRoundedRectangle (outline, 6.0f, 1.0f);
        textColour = accentTextColour();
    }
    else
    {
        // Fill alpha rises from 0.06 to 0.10 on hover and to 0.16 when lit; lit wins over hover.
        g.setColour (paper.withAlpha ((lit ? 0.16f : highlighted ? 0.10f : 0.06f) * o));
        g.fillRoundedRectangle (bounds, 6.0f);
        g.setColour (paper.withAlpha ((lit ? 0.32f : 0.18f) * o));
        g.drawRoundedRectangle (outline, 6.0f, 1.0f);
        textColour = lit ? chalkWarm : chalkWarm.withAlpha ((juce::uint8) 224);
    }

    // The disabled factor is applied after either branch picks the text colour: 224 at 0.4 gives
    // 90.
    textColour = textColour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (textColour.getAlpha() * o)));

    g.setColour (textColour);
    g.setFont (fontFor (2, fontSize, 0.08f));
    // A pressed key's text drops one pixel; it is drawn without an ellipsis even when too wide.
    g.drawText (text, down ? bounds.withY (bounds.getY() + 1.0f) : bounds, juce::Justification::centred, false);
}

void GlassButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The key is inset one pixel on each side; jmax stops a button under 2 pixels from getting a
    // negative size.
    const juce::Rectangle<float> bounds (1.0f, 1.0f, juce::jmax (0.0f, (float) getWidth() - 2.0f),
                                         juce::jmax (0.0f, (float) getHeight() - 2.0f));
    drawGlassKey (g, bounds, getButtonText(), highlighted, down, isEnabled(), accent, lit, 14.0f);
}

void styleGlassField (juce::TextEditor& editor, const juce::String& placeholder, bool hasIcon)
{
    using namespace palette;
    editor.setFont (fontFor (1, 15.0f, 0.02f));
    editor.setTextToShowWhenEmpty (placeholder, pewterWarm);

    // Background and outlines are transparent because the owner paints drawGlassField behind the
    // editor.
    const juce::Colour clear (0x00000000u);
    editor.setColour (juce::TextEditor::backgroundColourId, clear);
    editor.setColour (juce::TextEditor::outlineColourId, clear);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, clear);
    editor.setColour (juce::TextEditor::textColourId, chalkWarm);
    editor.setColour (juce::TextEditor::highlightColourId, paper.withAlpha ((juce::uint8) 51));
    editor.setColour (juce::TextEditor::highlightedTextColourId, chalkWarm);
    // The left indent is 32 pixels to leave room for the owner's icon, otherwise 10; the top
    // indent is 7.
    editor.setIndents (hasIcon ? 32 : 10, 7);
}

void drawGlassField (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    using namespace palette;
    g.setColour (inkWarm.withAlpha ((juce::uint8) 140));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (paper.withAlpha ((juce::uint8) 26));
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, bounds.getWidth() - 1.0f,
                            bounds.getHeight() - 1.0f, 6.0f, 1.0f);
}

//==============================================================================
juce::Image halveWhileLarger (const juce::Image& picture, int width, int height)
{
    auto current = picture;

    // Stops once another halving would go below the target, so the result is never smaller than
    // width x height. For example, 1000 x 600 toward 200 x 150 becomes 500 x 300, then 250 x 150,
    // then stops because 250 < 400.
    while (width >= 1 && height >= 1 && current.isValid()
           && current.getWidth() >= 2 * width && current.getHeight() >= 2 * height)
    {
        // Each round works in ARGB so the loop can read four bytes per pixel; integer halving
        // drops an odd last row or column.
        const auto source = current.convertedToFormat (juce::Image::ARGB);
        const auto w = source.getWidth() / 2, h = source.getHeight() / 2;
        juce::Image half (juce::Image::ARGB, w, h, false);
        {
            const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData dst (half, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < h; ++y)
            {
                const auto* row0 = src.getLinePointer (2 * y);
                const auto* row1 = src.getLinePointer (2 * y + 1);
                auto* out = dst.getLinePointer (y);

                for (int x = 0; x < w; ++x)
                {
                    const auto* a = row0 + 2 * x * src.pixelStride;
                    const auto* b = a + src.pixelStride;
                    const auto* c = row1 + 2 * x * src.pixelStride;
                    const auto* d = c + src.pixelStride;
                    auto* o = out + x * dst.pixelStride;

                    // The +2 rounds to nearest: 1, 2, 2, 2 averages to 2 rather than 1.
                    for (int k = 0; k < 4; ++k)
                        o[k] = (juce::uint8) ((a[k] + b[k] + c[k] + d[k] + 2) / 4);
                }
            }
        }
        current = half;
    }

    return current;
}

juce::Image stretchedTo (const juce::Image& picture, int width, int height)
{
    // The picture is stretched over the whole target, with width and height scaled independently.
    juce::Image target (juce::Image::ARGB, width, height, true);
    juce::Graphics g (target);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (picture, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height));
    return target;
}

juce::Image shrinkImage (const juce::Image& picture, int tw, int th)
{
    // Halving never gets below an empty target: there is nothing to make.
    if (tw < 1 || th < 1)
        return {};

    // If the picture is already ARGB, this returns the same shared image.
    const auto argb = picture.convertedToFormat (juce::Image::ARGB);
    const auto current = halveWhileLarger (argb, tw, th);

    // With no halving and no conversion, the result is still the caller's image. The copy keeps
    // later in-place work, such as the blur, off the caller's pixels.
    if (current.getWidth() == tw && current.getHeight() == th)
        return current == picture ? current.createCopy() : current;

    // Halving left the picture between one and two times the target; resampling covers the rest,
    // so 250 x 150 becomes 200 x 150.
    return stretchedTo (current, tw, th);
}

void boxBlurInPlace (juce::Image& image)
{
    // The passes assume four bytes per pixel, so other formats are left alone.
    if (! image.isValid() || image.getFormat() != juce::Image::ARGB)
        return;

    const auto width = image.getWidth(), height = image.getHeight();
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    // Holds one row or column of results, so each pass reads only unblurred neighbours while it
    // writes.
    std::vector<juce::uint8> scratch ((size_t) juce::jmax (width, height) * 4);

    // One pass over n pixels starting at p, `step` bytes apart.
    auto pass = [&scratch] (juce::uint8* p, int n, int step)
    {
        // Indices past either end clamp to the edge pixel, so borders repeat rather than fade.
        auto at = [&] (int i) { return p + (size_t) juce::jlimit (0, n - 1, i) * (size_t) step; };

        for (int k = 0; k < 4; ++k)
        {
            int sum = 0;
            for (int i = -4; i <= 4; ++i)
                sum += at (i)[k];

            for (int i = 0; i < n; ++i)
            {
                scratch[(size_t) i * 4 + (size_t) k] = (juce::uint8) (sum / 9);
                // Slides the 9-tap window: adds the tap entering at i+5 and drops the one leaving
                // at i-4, two reads per step instead of nine.
                sum += at (i + 5)[k] - at (i - 4)[k];
            }
        }

        // Results are written back only after all four channels are summed, so no read in this
        // pass sees a blurred value.
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 4; ++k)
                at (i)[k] = scratch[(size_t) i * 4 + (size_t) k];
    };

    for (int y = 0; y < height; ++y)
        pass (data.getLinePointer (y), width, data.pixelStride);

    // Columns step by lineStride from the first row; rows and columns together make a 9 x 9 box.
    for (int x = 0; x < width; ++x)
        pass (data.getPixelPointer (x, 0), height, data.lineStride);
}

juce::Image makeFrostedBackdrop (const juce::Image& picture)
{
    if (! picture.isValid())
        return {};

    // Each side is quartered but kept at least one pixel: 800 x 600 halves twice to exactly 200 x
    // 150, with no stretch.
    auto frosted = shrinkImage (picture, juce::jmax (1, picture.getWidth() / 4), juce::jmax (1, picture.getHeight() / 4));

    for (int i = 0; i < 3; ++i)
        boxBlurInPlace (frosted);

    return frosted;
}

//==============================================================================
GlassOverlay::CloseButton::CloseButton() : juce::Button ("close")
{
    setTooltip ("Close");
}

void GlassOverlay::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    using namespace palette;
    const auto w = juce::jmax ((float) getWidth() - 1.0f, 0.0f);
    const auto h = juce::jmax ((float) getHeight() - 1.0f, 0.0f);
    const juce::Rectangle<float> circle (0.5f, 0.5f, w, h);

    g.setColour (paper.withAlpha (highlighted ? 0.16f : 0.10f));
    g.fillEllipse (circle);
    g.setColour (paper.withAlpha (0.2f));
    g.drawEllipse (circle, 1.0f);

    const auto t = down ? 10.5f : 10.0f;
    // The cross runs from 10 to 9 short of the far edge. At 28 x 28, w is 27 and dx is 8, so the
    // lines span (10, 10) to (18, 18). A press lowers it half a pixel.
    const auto dx = juce::jmax (w - 19.0f, 0.0f), dy = juce::jmax (h - 19.0f, 0.0f);
    g.setColour (chalkWarm);
    g.drawLine (10.0f, t, 10.0f + dx, t + dy, 1.6f);
    g.drawLine (10.0f + dx, t, 10.0f, t + dy, 1.6f);
}

// The backdrop is captured in the initialiser list, before the overlay joins the parent, so the
// overlay is not in its own snapshot.
GlassOverlay::GlassOverlay (juce::Component& parent, std::unique_ptr<juce::Component> contentToShow,
                            juce::Point<int> size, std::function<void()> closeRequest)
    : backdrop (makeFrostedBackdrop (parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f))),
      content (std::move (contentToShow)),
      cardSize (size),
      onClose (std::move (closeRequest))
{
    setWantsKeyboardFocus (true);

    if (content != nullptr)
        addAndMakeVisible (*content);

    addAndMakeVisible (closeButton);
    closeButton.onClick = [this] { requestClose(); };
}

GlassOverlay::~GlassOverlay() = default;

void GlassOverlay::requestClose()
{
    // Without a callback, close requests do nothing; the overlay never removes itself.
    if (onClose)
        onClose();
}

void GlassOverlay::resized()
{
    // Integer halving centres the card; with a width of 801 and a card of 400, x is 200 and the
    // odd pixel goes to the right.
    card = { getWidth() / 2 - cardSize.x / 2, getHeight() / 2 - cardSize.y / 2, cardSize.x, cardSize.y };

    if (content != nullptr)
        content->setBounds (card);

    // The 28 x 28 close key sits 14 pixels inside the card's right edge and 14 below its top.
    closeButton.setBounds (card.getRight() - 42, card.getY() + 14, 28, 28);
}

void GlassOverlay::paint (juce::Graphics& g)
{
    using namespace palette;
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 89));

    const auto cardArea = card.toFloat();
    juce::Path cardPath;
    cardPath.addRoundedRectangle (cardArea, 16.0f);

    // The shadow is drawn before the card fills, which then cover its inner part.
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 115), 30, { 0, 8 }).drawForPath (g, cardPath);

    if (backdrop.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The quarter-size backdrop is scaled to the overlay's size, so the card shows the part of
        // the parent beneath it when the overlay covers the parent's bounds.
        g.setFillType (juce::FillType (backdrop, juce::AffineTransform::scale ((float) getWidth() / (float) backdrop.getWidth(),
                                                                               (float) getHeight() / (float) backdrop.getHeight())));
        g.fillPath (cardPath);
    }

    // Tints the frosted picture heavily, at 219 of 255.
    g.setColour (navyWarm.withAlpha ((juce::uint8) 219));
    g.fillPath (cardPath);

    g.setGradientFill (juce::ColourGradient (paper.withAlpha ((juce::uint8) 15), 0.0f, cardArea.getY(),
                                             paper.withAlpha ((juce::uint8) 0), 0.0f, cardArea.getBottom(), false));
    g.fillPath (cardPath);

    g.setColour (paper.withAlpha ((juce::uint8) 36));
    g.drawRoundedRectangle (cardArea.getX() + 0.5f, cardArea.getY() + 0.5f, cardArea.getWidth() - 1.0f,
                            cardArea.getHeight() - 1.0f, 16.0f, 1.0f);
}

void GlassOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Only presses that reach the overlay itself arrive here; presses on the content or the close
    // key go to those children.
    if (! card.toFloat().contains (e.position))
        requestClose();
}

bool GlassOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Only plain Escape with a callback closes; other keys return false so they pass on.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
        && ! mods.isAltDown() && onClose)
    {
        onClose();
        return true;
    }

    return false;
}

// Takes ownership of an overlay made with new; null is accepted, since deleting null does nothing.
void deleteGlassOverlay (GlassOverlay* overlay) noexcept
{
    delete overlay;
}
} // namespace ulmo
