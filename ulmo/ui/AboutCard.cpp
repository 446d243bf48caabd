/*
 * Builds and paints an about card. On the left is a tinted column with the product's marks and
 * tagline; on the right are label-and-value rows, three keys and a footer of credit, legal and
 * trademark lines. AboutInfo supplies the text, marks and callbacks. refresh rebuilds the rows
 * from the update-state callback, the card's own checking flag and its message, then lays the card
 * out again and repaints. A click on the check key sets checking until the reply callback clears
 * it, and currentAboutUpdate turns the process-wide update checker into the small state code the
 * rows read.
 */
#include "ulmo/ui/AboutCard.h"

#include "ulmo/online/UpdateChecker.h"
#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/Glass.h"
#include "ulmo/ui/Palette.h"
#include "ulmo/ui/ProductMarks.h"
#include "ulmo/ui/SystemOpener.h"

#include <cmath>

namespace ulmo
{
namespace
{
const juce::String& dotSeparator()
{
    static const juce::String s (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    return s;
}

juce::Colour paperAt (int alpha)
{
    return palette::paper.withAlpha ((juce::uint8) alpha);
}

int labelWidth (const juce::String& label)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (fontFor (2, 14.0f, 0.08f), label, 0.0f, 0.0f);
    // The keys are sized from this width in the key font, so a longer label gives a wider key.
    return (int) glyphs.getBoundingBox (0, -1, true).getWidth();
}

constexpr int rowHeight = 36;
// The rows, the keys and the footer text all start here, to the right of the 340-pixel column
// painted on the left.
constexpr int textLeft = 380;
} // namespace

//==============================================================================
AboutCard::Key::Key (const juce::String& label, const juce::Colour* accentColour)
    : juce::Button (label), accent (accentColour)
{
}

AboutCard::Key::~Key() = default;

void AboutCard::Key::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();

    // A key without an accent is drawn as a plain glass key; only the check key passes an accent.
    if (accent == nullptr)
    {
        drawGlassKey (g, bounds.reduced (1.0f), getButtonText(), highlighted, down, isEnabled(), false, false, 14.0f);
        return;
    }

    // A disabled key keeps its look at 40% opacity, as it does while a check runs.
    const float k = isEnabled() ? 1.0f : 0.4f;
    auto fill = *accent;
    if (highlighted)
        fill = fill.brighter (0.12f);
    if (down)
        fill = fill.darker (0.15f);

    const auto inner = bounds.reduced (1.0f);
    g.setColour (fill.withMultipliedAlpha (k));
    g.fillRoundedRectangle (inner, 6.0f);

    g.setColour (palette::paper.withAlpha (0.18f * k));
    g.drawRoundedRectangle (bounds.reduced (1.5f), 6.0f, 1.0f);

    const auto r = accent->getFloatRed(), gr = accent->getFloatGreen(), b = accent->getFloatBlue();
    // Perceived brightness weights green most. Above 0.55 the label is drawn in warm ink,
    // otherwise in white: pure yellow gives about 0.97 and takes ink, while pure blue gives about
    // 0.26 and takes white.
    const auto brightness = std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b);
    const auto textColour = brightness > 0.55f ? palette::inkWarm : juce::Colours::white;

    g.setColour (textColour.withMultipliedAlpha (k));
    g.setFont (fontFor (2, 14.0f, 0.08f));
    // The label drops one pixel while the key is pressed.
    g.drawText (getButtonText(), inner.translated (0.0f, down ? 1.0f : 0.0f), juce::Justification::centred, false);
}

//==============================================================================
AboutCard::AboutCard (AboutInfo infoToShow)
    : info (std::move (infoToShow)),
      checkKey ("CHECK FOR UPDATES", &info.accentColour),
      manualKey ("MANUAL", nullptr),
      siteKey (makerWebDomain().toUpperCase(), nullptr)
{
    checkKey.setTooltip ("Look for a newer version now");
    manualKey.setTooltip ("Open the user manual");
    siteKey.setTooltip ("Open " + makerWebDomain() + " in your browser");

    checkKey.onClick = [this]
    {
        // Without a check callback the key does nothing, and a second click while a check runs is
        // ignored.
        if (! info.checkNow || checking)
            return;

        checking = true;
        message.clear();
        // Refreshing first makes the row show Checking... and disables the key before the request
        // goes out.
        refresh();

        // The reply may arrive after the card is gone. The safe pointer then returns null and the
        // reply is dropped.
        info.checkNow ([safe = juce::Component::SafePointer<AboutCard> (this)] (const juce::String& reply)
        {
            if (auto* card = safe.getComponent())
            {
                card->checking = false;
                card->message = reply;
                card->refresh();
            }
        });
    };

    manualKey.onClick = [this]
    {
        // A supplied open callback takes precedence over the manual address; with neither, the key
        // does nothing.
        if (info.openManual)
            info.openManual();
        else if (info.manualUrl.isNotEmpty())
            openWebAddress (info.manualUrl);
    };

    siteKey.onClick = [this] { openWebAddress (info.siteUrl); };

    addAndMakeVisible (checkKey);
    addAndMakeVisible (manualKey);
    addAndMakeVisible (siteKey);

    refresh();
}

AboutCard::~AboutCard() = default;

juce::String AboutCard::creditLine()
{
    return "Signal processing, modelling, panel and interface by Ulmo DSP" + dotSeparator()
         + juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 2026 Ulmo DSP"));
}

juce::String AboutCard::trademarksLine()
{
    return "All other trademarks are the property of their respective owners.";
}

void AboutCard::refresh()
{
    // Without an update-state callback, the card shows state 0, which reads as Not checked.
    update = info.updateState ? info.updateState() : AboutUpdate {};
    rows.clear();

    juce::String version (info.version);
    // A build number of 0 or less is left out of the version text.
    if (info.buildNumber > 0)
        version << " (build " << info.buildNumber << ")";
    version << dotSeparator() << "64-bit";
    rows.push_back ({ "Version", version, false });

    Row updates { "Updates", "Not checked", false };

    // Checking takes precedence over any stored state. The reply message shows only while the
    // state is 0, because states 1 to 3 have their own wording.
    if (checking)
        updates.value = "Checking...";
    else if (update.state == 2)
        updates = { "Updates", "Version " + update.latest + " available", true };
    else if (update.state == 1)
        updates.value = "Up to date";
    else if (update.state == 3)
        updates.value = "Could not check";
    else if (message.isNotEmpty())
        updates.value = message;

    rows.push_back (updates);

    checkKey.setEnabled (! checking);

    // The layout depends on the row count, so it is redone here as well as on size changes.
    resized();
    repaint();
}

int AboutCard::rowsTop() const
{
    const int n = (int) rows.size();
    // The rows and keys take 36 per row plus 218 in all, centred in the height. At height 400 with
    // two rows, t is 55 and the rows start at 107; a card too short for that keeps the rows at 52.
    const int t = (getHeight() - rowHeight * n - 218) / 2;
    return t >= 1 ? 52 + t : 52;
}

void AboutCard::resized()
{
    // The keys sit 28 below the last row. Each key is its label width plus 40 wide, with 10
    // between keys, and a hidden key takes no space.
    const int keysTop = rowsTop() + rowHeight * (int) rows.size() + 28;
    int x = textLeft;

    for (auto* key : { &checkKey, &manualKey, &siteKey })
    {
        if (! key->isVisible())
            continue;

        const int width = labelWidth (key->getButtonText()) + 40;
        key->setBounds (x, keysTop, width, 36);
        x += width + 10;
    }
}

void AboutCard::paint (juce::Graphics& g)
{
    using namespace palette;
    const auto w = (float) getWidth(), h = (float) getHeight();

    {
        // The saved state keeps the rounded clip to the column's painting, so the rest of the card
        // is drawn without it.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path outline;
        outline.addRoundedRectangle (0.0f, 0.0f, w, h, 16.0f);
        g.reduceClipRegion (outline);

        const juce::Rectangle<float> column (0.0f, 0.0f, 340.0f, h);
        g.setGradientFill (juce::ColourGradient (indigoWarm.withAlpha ((juce::uint8) 235), 0.0f, 0.0f,
                                                 inkWarm.withAlpha ((juce::uint8) 140), 340.0f, h, false));
        g.fillRect (column);
        // A second paper gradient, fading out by half height, lightens the top of the column, and
        // a one-pixel line at x 339 marks the column's edge.
        g.setGradientFill (juce::ColourGradient (paperAt (15), 0.0f, 0.0f, paperAt (0), 0.0f, h / 2.0f, false));
        g.fillRect (column);
        g.setColour (paperAt (26));
        g.fillRect (339.0f, 0.0f, 1.0f, h);
    }

    // Marks.
    const float c = juce::jmax (0.0f, h / 2.0f);
    // The wordmark sits just above the middle when there is no product mark, and below the middle
    // when there is one.
    float y = c - 38.0f;

    if (info.productMark != nullptr)
    {
        info.productMark->drawWithin (g, { 36.0f, c - 115.0f, 268.0f, 128.0f }, juce::RectanglePlacement::centred, 1.0f);
        y = c + 39.0f;
    }

    if (info.wordmark != nullptr)
    {
        info.wordmark->drawWithin (g, { 36.0f, y, 268.0f, 40.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    else
    {
        // Without a wordmark, the product name is written in its place.
        g.setColour (chalkWarm);
        g.setFont (fontFor (3, 40.0f, 0.06f));
        g.drawText (info.productName, juce::Rectangle<float> (36.0f, y, 268.0f, 40.0f), juce::Justification::centred, false);
    }

    y += 56.0f;
    g.setColour (silverWarm);
    g.setFont (fontFor (1, 15.0f, 0.16f));
    g.drawText (info.tagline, juce::Rectangle<float> (12.0f, y, 316.0f, 20.0f), juce::Justification::centred, false);

    // Rows.
    const float textWidth = juce::jmax (0.0f, w - 416.0f);
    // Text runs from x 380 to 36 short of the right edge. Labels take 34% of that width and values
    // the rest: at width 900 the text is 484 wide and the labels about 165.
    const float labelW = 0.34f * textWidth;
    float rowY = (float) rowsTop();

    for (const auto& row : rows)
    {
        g.setColour (pewterWarm);
        g.setFont (fontFor (1, 15.0f, 0.04f));
        g.drawText (row.label, juce::Rectangle<float> ((float) textLeft, rowY, labelW, 36.0f),
                    juce::Justification::centredLeft, false);

        g.setColour (row.highlight ? honey : chalkWarm);
        g.setFont (fontFor (1, 16.0f, 0.03f));
        // A value is squeezed to as little as 90% width on a single line before it is shortened.
        g.drawFittedText (row.value,
                          juce::roundToInt ((float) textLeft + labelW), juce::roundToInt (rowY),
                          juce::roundToInt (juce::jmax (0.0f, textWidth - labelW)), 36,
                          juce::Justification::centredLeft, 1, 0.9f);

        g.setColour (paperAt (23));
        // Each row ends with a faint one-pixel rule on its last pixel line.
        g.fillRect ((float) textLeft, rowY + 35.0f, textWidth, 1.0f);
        rowY += 36.0f;
    }

    // Foot.
    const float b = h - 84.0f;
    g.setColour (paperAt (26));
    g.fillRect ((float) textLeft, b - 12.0f, textWidth, 1.0f);

    float markWidth = 0.0f;

    if (info.makerMark != nullptr)
    {
        const auto markBounds = info.makerMark->getDrawableBounds();
        // The maker mark is scaled to 22 high with its own aspect ratio, so bounds of 100 by 50
        // give a width of 44. A mark with no height gets no width.
        markWidth = markBounds.getHeight() > 0.0f ? markBounds.getWidth() * 22.0f / markBounds.getHeight() : 0.0f;
        info.makerMark->drawWithin (g, { (float) textLeft + textWidth - markWidth, b + 16.0f, markWidth, 22.0f },
                                    juce::RectanglePlacement::centred, 0.85f);
    }

    const juce::String lines[] = { creditLine(), info.legalLine, trademarksLine() };
    g.setFont (fontFor (1, 13.0f, 0.03f));

    for (int i = 0; i < 3; ++i)
    {
        g.setColour (i == 0 ? silverWarm : pewterWarm);
        // The footer lines stop 20 short of the maker mark, so a long legal line is cut before it
        // reaches the mark.
        g.drawText (lines[i], juce::Rectangle<float> ((float) textLeft, b + 18.0f * (float) i,
                                                      juce::jmax (0.0f, textWidth - markWidth - 20.0f), 18.0f),
                    juce::Justification::centredLeft, true);
    }
}

//==============================================================================
AboutUpdate currentAboutUpdate()
{
    auto& checker = online::UpdateChecker::instance();
    AboutUpdate result;

    // An available update is reported from the flag, together with its version; the state codes
    // below are read only when there is none.
    if (checker.isUpdateAvailable())
    {
        result.state = 2;
        result.latest = checker.latestInfo().latest;
        return result;
    }

    // The checker's states map onto the card's codes: up to date gives 1, failed 3 and not checked
    // 0. The update-available state reaches this switch only when the flag is false, and it also
    // shows as 1.
    switch (checker.getState())
    {
        case online::UpdateChecker::upToDate:
        case online::UpdateChecker::updateAvailable: result.state = 1; break;
        case online::UpdateChecker::failed:          result.state = 3; break;
        case online::UpdateChecker::notChecked:      result.state = 0; break;
    }

    return result;
}
} // namespace ulmo
