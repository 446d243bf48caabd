/*
 * Lays out, paints and handles the mouse for the top bar. The constructor wires each ToolKey from
 * a table to an optional callback. The setters store text or state and repaint only what changed.
 * paint draws a cached background image, rebuilt when the pixel scale or width changes, then the
 * maker's mark, the logo or title, and the sunken name plate with its source label and status
 * badge. Mouse moves and clicks on the plate and badge become the hover look, tooltips and the
 * presets and status callbacks.
 */
#include "ulmo/ui/TopBar.h"

#include "core/ApproximatelyEqual.h"
#include "ulmo/ui/Drawing.h"
#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/Glass.h"
#include "ulmo/ui/Palette.h"
#include "ulmo/ui/ProductMarks.h"

#include <cmath>

namespace ulmo
{
namespace
{
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 "); // " · "

// Only the sentence is decoded as UTF-8; the title is taken as plain characters.
juce::String tip (const char* title, const char* sentence)
{
    return juce::String (title) + dot + juce::String::fromUTF8 (sentence);
}

// Shared by both arrow keys and the name plate, so all three show the same tooltip.
const char* const presetsSentence = "Click the name for the list; the arrows step through.";

// Scales each colour channel and keeps alpha, truncating: red 200 × 0.625 gives 125. Every factor
// used here is below 1, so the channels stay within 0–255.
juce::Colour scaledRgb (juce::Colour c, float factor)
{
    return juce::Colour ((juce::uint8) (c.getRed() * factor), (juce::uint8) (c.getGreen() * factor),
                         (juce::uint8) (c.getBlue() * factor), c.getAlpha());
}

// Dividing its input by 0.012 below turns it into a step with a soft edge about a hundredth of the
// width across.
float sigmoid (float z) { return 1.0f / (1.0f + std::exp (-z)); }
} // namespace

//==============================================================================
void applyTopBarSheen (juce::Image& image, int rows)
{
    if (! image.isValid())
        return;

    const auto width = image.getWidth();
    // A negative rows means the whole height; otherwise it is clamped, so rows 78 on an 80-pixel
    // image tints 78.
    const auto n = rows < 0 ? image.getHeight() : juce::jmin (rows, image.getHeight());

    if (n <= 0 || image.getFormat() == juce::Image::SingleChannel) // alpha only: nothing to tint
        return;

    juce::Image::BitmapData data (image, 0, 0, width, n, juce::Image::BitmapData::readWrite);

    // bands and slope depend only on x, so they are computed once per column.
    for (int i = 0; i < width; ++i)
    {
        const auto x = ((float) i + 0.5f) / (float) width;
        // Each band multiplies a rising and a falling step, giving about 0.2 between 66% and 80%
        // of the width and about 0.26 between 83.5% and 98.5%, and almost 0 elsewhere.
        const auto bands = 0.2f * sigmoid ((x - 0.66f) / 0.012f) * sigmoid ((0.8f - x) / 0.012f)
                         + 0.26f * sigmoid ((x - 0.835f) / 0.012f) * sigmoid ((0.985f - x) / 0.012f);
        const auto t = juce::jlimit (0.0f, 1.0f, (x - 0.3f) / 0.7f);
        // t stays 0 up to 30% of the width and then rises to 1. At x near 0 the slope is −0.06
        // (darken), at x near 1 it is +0.08 (lighten).
        const auto slope = 0.08f * std::pow (t, 1.5f) - 0.06f * (1.0f - x);

        for (int j = 0; j < n; ++j)
        {
            // The bands fade toward the bottom row: for n = 39, f is about 0.997 in row 0 and
            // about 0.753 in row 38.
            const auto f = 0.75f + 0.25f * (1.0f - ((float) j + 0.5f) / (float) n);
            const auto h = (f * bands + slope) * 0.42f;
            const auto c = data.getPixelColour (i, j);

            // Negligible strength or fully transparent pixels are left as they are.
            if (std::abs (h) < 0.0001f || c.getAlpha() == 0)
                continue;

            auto r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();

            // A positive h screens toward white, green and blue a little less than red. A negative
            // h darkens all channels alike: at the left edge h = −0.06 × 0.42 = −0.0252, so each
            // channel is multiplied by 0.9748.
            if (h > 0.0f)
            {
                r = 1.0f - (1.0f - r) * (1.0f - h);
                g = 1.0f - (1.0f - g) * (1.0f - 0.98f * h);
                b = 1.0f - (1.0f - b) * (1.0f - 0.94f * h);
            }
            else
            {
                r *= 1.0f + h;
                g *= 1.0f + h;
                b *= 1.0f + h;
            }

            // The pixel's own alpha is put back, so only its colour changes.
            data.setPixelColour (i, j, juce::Colour::fromFloatRGBA (r, g, b, 1.0f).withAlpha (c.getAlpha()));
        }
    }
}

//==============================================================================
TopBar::TopBar (juce::String titleText) : title (std::move (titleText))
{
    // Binds one key to its glyph, glyph size, tooltip and click action, so the table below sets up
    // all eleven keys the same way.
    struct KeySpec
    {
        parts::ToolKey& key;
        const char* glyph;
        float glyphSize;
        juce::String tooltip;
        std::function<void()> click;
    };

    // Each click action checks its std::function first, so an unset callback makes the key do
    // nothing. Keys with a null glyph draw their button text.
    const KeySpec specs[] = {
        { prevKey, "\xe2\x80\xb9", 17.0f, tip ("PRESETS", presetsSentence), [this] { if (onPrev) onPrev(); } },
        { nextKey, "\xe2\x80\xba", 17.0f, tip ("PRESETS", presetsSentence), [this] { if (onNext) onNext(); } },
        { defaultKey, "\xe2\x9f\xb2", 14.0f, tip ("LOAD DEFAULT", "Back to the default preset."),
          [this] { if (onLoadDefault) onLoadDefault(); } },
        { saveKey, nullptr, 15.0f, tip ("SAVE", "Save over your user preset, or as a new one."),
          [this] { if (onSave) onSave(); } },
        { saveAsKey, nullptr, 15.0f, tip ("SAVE AS", "Save the current settings as a new user preset."),
          [this] { if (onSaveAs) onSaveAs(); } },
        { undoKey, "\xe2\x86\xb6", 15.0f, tip ("UNDO", "Undo the last change (Ctrl/Cmd+Z)."),
          [this] { if (onUndo) onUndo(); } },
        { redoKey, "\xe2\x86\xb7", 15.0f, tip ("REDO", "Redo the last undone change (Ctrl/Cmd+Y)."),
          [this] { if (onRedo) onRedo(); } },
        { slotAKey, nullptr, 15.0f, tip ("A", "Settings slot A. Click to switch."), [this] { if (onSlot) onSlot (0); } },
        { slotBKey, nullptr, 15.0f, tip ("B", "Settings slot B. Click to switch."), [this] { if (onSlot) onSlot (1); } },
        { copyKey, nullptr, 15.0f, tip ("COPY", "Copy the current settings to the other slot."),
          [this] { if (onCopy) onCopy(); } },
        { menuKey, "\xe2\x98\xb0", 15.0f, tip ("MENU", "Window size, presets, MIDI learn, tooltips and more."),
          [this] { if (onMenu) onMenu(); } },
    };

    for (const auto& spec : specs)
    {
        spec.key.glyph = spec.glyph;
        spec.key.glyphSize = spec.glyphSize;
        spec.key.setTooltip (spec.tooltip);
        spec.key.onClick = spec.click;
        addAndMakeVisible (spec.key);
    }

    // Sets the slot toggles and the copy key's text before the first paint.
    setSlot (0, juce::String::fromUTF8 ("A \xe2\x86\x92 B"));
    setSize (1000, 40);
}

TopBar::~TopBar() = default;

//==============================================================================
void TopBar::setPreset (const juce::String& name, const juce::String& source)
{
    // Unchanged values cause no repaint.
    if (name == presetName && source == sourceLabel)
        return;

    presetName = name;
    sourceLabel = source;
    repaintNameField();
}

void TopBar::setStatus (const juce::String& text)
{
    if (text == statusText)
        return;

    statusText = text;
    repaintNameField();
}

void TopBar::setSlot (int newSlot, const juce::String& label)
{
    // A slot other than 0 or 1 leaves both slot keys unlit.
    slot = newSlot;
    slotAKey.setToggleState (slot == 0, juce::dontSendNotification);
    slotBKey.setToggleState (slot == 1, juce::dontSendNotification);
    copyLabel = label;

    // While "COPIED" shows, the new label is only stored; the reset scheduled by showCopied then
    // shows the latest label.
    if (copyKey.getButtonText() != "COPIED")
        copyKey.setButtonText (copyLabel);
}

void TopBar::setUndoRedoEnabled (bool canUndo, bool canRedo)
{
    undoKey.setEnabled (canUndo);
    redoKey.setEnabled (canRedo);
}

void TopBar::setMarks (std::unique_ptr<juce::Drawable> newMakerMark, std::unique_ptr<juce::Drawable> newProductLogo)
{
    makerMark = std::move (newMakerMark);
    productLogo = std::move (newProductLogo);
    // Cleared so drawLogoPicture builds a new reduced copy from the new logo.
    logoCache = {};
    repaint();
}

void TopBar::showCopied()
{
    copyKey.setButtonText ("COPIED");

    // The SafePointer turns the reset into a no-op if the bar is deleted within the 900 ms. Each
    // call schedules its own reset.
    juce::Timer::callAfterDelay (900, [safe = juce::Component::SafePointer<TopBar> (this)]
    {
        if (safe != nullptr)
            safe->copyKey.setButtonText (safe->copyLabel);
    });
}

juce::Rectangle<float> TopBar::statusBadgeBounds() const
{
    if (statusText.isEmpty())
        return {};

    // The text width plus 8 pixels on each side. The right edge stays at 412.9, so the badge grows
    // leftward: 60 pixels of text give w = 76 and x = 336.9. Empty text gives an empty rectangle,
    // which contains no point.
    const auto w = fontFor (2, 10.0f, 0.12f).getStringWidthFloat (statusText) + 16.0f;
    return { 412.9f - w, 11.5f, w, 16.0f };
}

juce::String TopBar::getTooltip()
{
    return tooltipAt (getMouseXYRelative().toFloat());
}

juce::String TopBar::tooltipAt (juce::Point<float> position) const
{
    // The badge sits over the name plate, so it is tested first.
    if (statusBadgeBounds().contains (position))
        return tip ("UPDATE", "A newer version is available: what is new, and the download link.");

    if (nameFieldBounds().contains (position))
        return tip ("PRESETS", presetsSentence);

    return {};
}

//==============================================================================
void TopBar::resized()
{
    // r is how much wider than 900 the bar is. The keys from slot A rightward shift by it and the
    // others stay put: at width 1000, slot A lands at roundToInt (839.4) = 839.
    const auto r = (float) getWidth() - 900.0f;
    auto at = [] (float x) { return juce::roundToInt (x); };

    prevKey.setBounds (114, 8, 22, 23);
    nextKey.setBounds (424, 8, 22, 23);
    defaultKey.setBounds (452, 8, 24, 23);
    saveKey.setBounds (482, 8, 40, 23);
    saveAsKey.setBounds (528, 8, 54, 23);
    undoKey.setBounds (588, 8, 28, 24);
    redoKey.setBounds (622, 8, 28, 24);
    slotAKey.setBounds (at (r + 739.4f), 8, 24, 23);
    slotBKey.setBounds (at (r + 769.3f), 8, 24, 23);
    copyKey.setBounds (at (r + 799.2f), 8, 52, 23);
    menuKey.setBounds (at (r + 859.2f), 7, 29, 25);
}

void TopBar::rebuildBackground (float s)
{
    using namespace palette;
    const auto w = (float) getWidth(), h = (float) getHeight();

    backgroundScale = s;
    ++backgroundBuilds;
    // Sized in physical pixels and at least 1×1. The scale transform below lets the drawing keep
    // logical coordinates.
    background = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (w * s)),
                              juce::jmax (1, juce::roundToInt (h * s)), true);
    {
        juce::Graphics g (background);
        g.addTransform (juce::AffineTransform::scale (s));
        g.setGradientFill (juce::ColourGradient (navyWarm, 0.0f, 0.0f, inkWarm, 0.0f, 39.0f, false));
        g.fillRect (0.0f, 0.0f, w, h);
        g.setColour (scaledRgb (inkWarm, 0.625f));
        // Below logical row 39 a flat, darker band replaces the gradient.
        g.fillRect (0.0f, 39.0f, w, h - 39.0f);
    }
    // The sheen covers only the gradient rows, 78 at scale 2.
    applyTopBarSheen (background, juce::roundToInt (39.0f * s));
}

void TopBar::paint (juce::Graphics& g)
{
    using namespace palette;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();

    // The cached image is reused across paints and rebuilt only when it is missing, or when the
    // scale or the pixel width has changed.
    if (! background.isValid() || ! brax::approximatelyEqual (s, backgroundScale)
        || background.getWidth() != juce::roundToInt (w * s))
        rebuildBackground (s);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The image was built at this scale, so drawing it into the logical bounds maps it pixel
        // for pixel.
        g.drawImage (background, { 0.0f, 0.0f, w, h });
    }

    // Maker's mark.
    if (makerMark != nullptr)
    {
        makerMark->drawWithin (g, { 12.0f, 7.5f, 24.0f, 24.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    else
    {
        g.setColour (chalkWarm);
        g.fillPath (makerMonogramPath(), juce::AffineTransform::scale (0.078125f).translated (14.0f, 9.5f));
    }

    // Product logo, or the title while there is none.
    const auto logoWidth = (float) prevKey.getX() - 50.0f;
    if (productLogo != nullptr)
    {
        drawLogoPicture (g, { 44.0f, 11.0f, juce::jmax (logoWidth, 0.0f), 17.0f }, s);
    }
    else
    {
        g.setColour (chalkWarm);
        g.setFont (fontFor (2, 16.0f, 0.08f));
        // One line, squeezed horizontally to as little as 0.7 before it is truncated.
        g.drawFittedText (title, 44, 8, juce::roundToInt (logoWidth), 23, juce::Justification::centredLeft, 1, 0.7f);
    }

    // Name field: a sunken plate.
    juce::Path field;
    field.addRoundedRectangle (nameFieldBounds(), 3.0f);
    g.setColour (scaledRgb (inkWarm, 2.0f / 3.0f));
    g.fillPath (field);
    drawInnerShadow (g, field, juce::Colours::black, 0.0f, 1.0f, 3.0f);
    g.setColour (nameHover ? slateWarm : indigoWarm);
    g.drawRoundedRectangle (142.4f, 7.0f, 275.0f, 25.0f, 3.0f, 1.0f);

    const auto badge = statusBadgeBounds();
    // The right end of the name text: 407.9 without a badge, otherwise 8 pixels left of it.
    const auto right = badge.isEmpty() ? 407.9f : badge.getX() - 8.0f;

    const auto labelFont = fontFor (1, 10.0f, 0.12f);
    // An empty source label takes no space; otherwise its width plus 8 pixels.
    const auto labelWidth = sourceLabel.isEmpty() ? 0.0f : labelFont.getStringWidthFloat (sourceLabel) + 8.0f;
    if (labelWidth > 0.0f)
    {
        g.setColour (steelWarm);
        g.setFont (labelFont);
        g.drawText (sourceLabel, juce::Rectangle<float> (right - labelWidth, 6.5f, labelWidth, 26.0f),
                    juce::Justification::centredRight, false);
    }

    g.setColour (chalkWarm);
    g.setFont (fontFor (1, 12.5f, 0.06f));
    // Clamped to zero width and ends in an ellipsis when too long. With no badge or label it is
    // 407.9 − 158.9 = 249 pixels wide.
    g.drawText (presetName, juce::Rectangle<float> (154.9f, 6.5f, juce::jmax (0.0f, right - labelWidth - 158.9f), 26.0f),
                juce::Justification::centredLeft, true);

    if (! badge.isEmpty())
    {
        g.setColour (amber.withAlpha ((juce::uint8) 41));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setColour (amber.withAlpha ((juce::uint8) 153));
        g.drawRoundedRectangle (badge.getX() + 0.5f, badge.getY() + 0.5f, badge.getWidth() - 1.0f,
                                badge.getHeight() - 1.0f, 4.0f, 1.0f);

        const auto badgeFont = fontFor (2, 10.0f, 0.12f);
        const auto tw = badgeFont.getStringWidthFloat (statusText);
        g.setColour (honey);
        g.setFont (badgeFont);
        // Centred by hand from the measured width, with 4 pixels of slack so the last glyph is not
        // clipped.
        g.drawText (statusText, juce::Rectangle<float> (badge.getCentreX() - tw / 2.0f, badge.getY(), tw + 4.0f, badge.getHeight()),
                    juce::Justification::centredLeft, false);
    }
}

void TopBar::drawLogoPicture (juce::Graphics& g, juce::Rectangle<float> area, float s)
{
    const juce::RectanglePlacement placement (juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);
    const auto* picture = dynamic_cast<juce::DrawableImage*> (productLogo.get());

    // A logo that is not a valid bitmap is drawn directly, without a cache.
    if (picture == nullptr || ! picture->getImage().isValid())
    {
        productLogo->drawWithin (g, area, placement, 1.0f);
        return;
    }

    // A large picture drawn much smaller aliases; reduce it once per scale by averaging
    // (halvings, then one high-quality step) and draw that instead.
    const auto& image = picture->getImage();
    // The picture fitted into the area with its aspect ratio kept, placed left and vertically
    // centred.
    const auto target = placement.appliedTo (image.getBounds().toFloat(), area);
    const auto exactW = juce::roundToInt (target.getWidth() * s);
    const auto exactH = juce::roundToInt (target.getHeight() * s);

    if (exactW <= 0 || exactH <= 0)
        return;

    // Rebuilt when there is no cache, when the scale changed, or when reducing and the cached size
    // differs. When no reduction is needed, the cache is the image itself.
    if (! logoCache.isValid() || ! brax::approximatelyEqual (logoCacheScale, s)
        || (exactW < image.getWidth() && (logoCache.getWidth() != exactW || logoCache.getHeight() != exactH)))
    {
        logoCache = exactW < image.getWidth() ? shrinkImage (image, exactW, exactH) : image;
        logoCacheScale = s;
    }

    juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The cache holds the physical size, so this draws it about 1:1.
    g.drawImage (logoCache, target);
}

//==============================================================================
void TopBar::repaintNameField()
{
    repaint (nameFieldBounds().getSmallestIntegerContainer());
}

void TopBar::setNameHover (bool hover)
{
    // The cursor is set on every call; the plate is repainted only when the hover state flips.
    setMouseCursor (hover ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

    if (hover != nameHover)
    {
        nameHover = hover;
        repaintNameField();
    }
}

void TopBar::mouseMove (const juce::MouseEvent& e)
{
    setNameHover (nameFieldBounds().contains (e.position));
}

void TopBar::mouseExit (const juce::MouseEvent&)
{
    setNameHover (false);
}

void TopBar::mouseUp (const juce::MouseEvent& e)
{
    // Right-clicks and drags do nothing. The badge is tested before the plate it sits on.
    if (e.mods.isRightButtonDown() || e.mouseWasDraggedSinceMouseDown())
        return;

    if (statusBadgeBounds().contains (e.position))
    {
        if (onStatusClick)
            onStatusClick();
    }
    else if (nameFieldBounds().contains (e.position))
    {
        if (onPresetsClick)
            onPresetsClick();
    }
}
} // namespace ulmo
