/*
 * Draws the serial plate of the current "unit" parameter over the panel photo and opens the menu
 * that picks a unit. A click released inside the tag opens the menu from showMenu. The menu is
 * built from the current unit, and its items write the parameter through setParameterValue.
 * renderPlate reads the same parameter and returns a null image when the photo's own plate is
 * correct. Otherwise it repaints the plate area and caches the result by unit and image scale.
 */
#include "editor/panel/SerialTag.h"

#include "core/ApproximatelyEqual.h"
#include "core/BraxProcessor.h"
#include "editor/BraxEditor.h"
#include "editor/panel/HelpTexts.h"
#include "editor/panel/PanelView.h"
#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/Looks.h"
#include "ulmo/ui/TipRow.h"

#include <cmath>

namespace brax::ui
{
namespace
{
constexpr int photoUnit = 412; // the unit whose plate the panel photo shows

// A linear scan of the four named units.
bool isNamedUnit (int unit)
{
    for (const auto& info : namedUnits())
        if (info.number == unit)
            return true;
    return false;
}

juce::String unitNumber (int unit)
{
    // Pads to four digits: unit 7 reads "#0007", unit 1104 reads "#1104".
    return juce::String::formatted ("#%04d", unit);
}
} // namespace

const std::array<UnitInfo, 4>& namedUnits()
{
    static const std::array<UnitInfo, 4> table { {
        { "identical channels", "MATCHED PAIR", 101 },
        { "small left / right differences (default)", "LIGHT DRIFT", 412 },
        { "left side driven slightly hotter", "HOT LEFT", 733 },
        { "aged unit, softer, more colour", "TIRED VCA", 1104 },
    } };
    return table;
}

//==============================================================================
SerialTag::SerialTag (BraxEditor& owner)
    : editor (owner)
{
    setBounds (tagBounds());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (helpText ("unit"));
}

SerialTag::~SerialTag() = default;

int SerialTag::currentUnit() const
{
    // Read on every paint of the panel: the parameter is found without building its name.
    static const juce::String unitId ("unit");
    return parameterChoiceIndex (editor.processor, unitId);
}

void SerialTag::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().contains (e.getPosition()))
        showMenu();
}

// nextInt (9999) yields 0 to 9998, so units run from 1 to 9999. Only four of those values are
// named, so the loop almost always ends on its first draw.
int SerialTag::randomUnit()
{
    thread_local juce::Random random; // seeded randomly on this thread's first use

    for (;;)
    {
        const auto unit = 1 + random.nextInt (9999);
        if (! isNamedUnit (unit))
            return unit;
    }
}

juce::PopupMenu SerialTag::buildMenu()
{
    juce::PopupMenu menu;
    const auto unit = currentUnit();
    // The menu's callbacks may run after the editor is gone; the SafePointer then turns them into
    // no-ops.
    const juce::Component::SafePointer<BraxEditor> safeEditor (&editor);

    const auto setUnit = [safeEditor] (int number) {
        if (safeEditor != nullptr)
            setParameterValue (safeEditor->processor, "unit", (float) number);
    };

    menu.addSectionHeader ("UNIT" + dotSeparator() + "TOLERANCE");

    for (const auto& info : namedUnits())
    {
        const auto number = info.number;
        auto item = ulmo::makeMenuItem (unitNumber (number) + dotSeparator() + info.title, {},
                                        [setUnit, number] { setUnit (number); }, true, number == unit);
        ulmo::addTipRow (menu, std::move (item), unitNumber (number) + dotSeparator() + info.description);
    }

    menu.addSeparator();

    auto random = ulmo::makeMenuItem (juce::String::fromUTF8 ("RANDOM UNIT\xe2\x80\xa6"), {},
                                      [setUnit] { setUnit (randomUnit()); }, true, ! isNamedUnit (unit));
    ulmo::addTipRow (menu, std::move (random), "RANDOM UNIT" + dotSeparator() + "random small differences");

    return menu;
}

void SerialTag::showMenu()
{
    auto menu = buildMenu();
    editor.menuScaleFor (true);

    // The menu lives in the editor, beside its tooltip window: inside a host's wrapper
    // component (the top level) it would cover the tooltips its own rows show.
    editor.showMenu (std::move (menu), juce::PopupMenu::Options()
                                           .withParentComponent (&editor)
                                           .withTargetComponent (this));
}

//==============================================================================
juce::Image SerialTag::renderPlate (const juce::Image& panelImage, float logicalWidth)
{
    const auto unit = currentUnit();

    // A null image tells the caller to leave the photo's plate as it is.
    if (unit == photoUnit || ! panelImage.isValid() || logicalWidth <= 0.0f)
        return {};

    // Image pixels per logical pixel: a 2400-wide image standing for 1200 logical pixels gives s =
    // 2.
    const auto s = (float) panelImage.getWidth() / logicalWidth;

    if (cachedPlate.isValid() && unit == cachedUnit && brax::approximatelyEqual (s, cachedScale))
        return cachedPlate;

    cachedUnit = unit;
    cachedScale = s;
    // Cleared before the bounds check, so a plate that cannot be rendered returns null rather than
    // an older unit's plate.
    cachedPlate = {};

    const auto area = plateArea();
    // At s = 2 the plate area (30, 98, 12, 66) becomes x 60, y 196, w 24, h 132.
    const auto x = juce::roundToInt (area.getX() * s), y = juce::roundToInt (area.getY() * s);
    const auto w = juce::roundToInt (area.getWidth() * s), h = juce::roundToInt (area.getHeight() * s);
    const auto imageWidth = panelImage.getWidth(), imageHeight = panelImage.getHeight();

    if (w <= 0 || h <= 0 || x + w > imageWidth || y + h > imageHeight)
        return {};

    juce::Image plate (panelImage.getFormat() == juce::Image::RGB ? juce::Image::RGB : juce::Image::ARGB, w, h, false);

    // Blank the printed number: each row becomes the gradient between the colours just
    // left and right of the plate.
    {
        // The samples come from 1.5 logical pixels left of the plate and 1 pixel right of it. At s
        // = 2 with a wide image, xl = 57, xr = 86 and d = 29. The jmin keeps xr inside the image.
        auto xl = x - juce::roundToInt (1.5f * s);
        if (xl < 1)
            xl = 0;
        const auto xr = juce::jmin (x + w + juce::roundToInt (s), imageWidth - 1);
        auto d = xr - xl;
        // Keeps the divisor at least 1.
        if (d < 2)
            d = 1;

        const juce::Image::BitmapData source (panelImage, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData target (plate, juce::Image::BitmapData::writeOnly);

        for (int r = 0; r < h; ++r)
        {
            const auto left = source.getPixelColour (xl, y + r);
            const auto right = source.getPixelColour (xr, y + r);

            for (int c = 0; c < w; ++c)
                target.setPixelColour (c, r, left.interpolatedWith (right, (float) (c + x - xl) / (float) d));
        }
    }

    // Print the number, up the plate from its bottom, squeezed only when longer than 64.
    {
        juce::Graphics g (plate);
        // Drawing from here on uses logical units.
        g.addTransform (juce::AffineTransform::scale (s));

        const auto text = juce::String::formatted ("No. 008-%04d", unit);
        const auto font = ulmo::fontFor (2, 12.0f, 0.06f);
        const auto textWidth = font.getStringWidthFloat (text);
        // The text runs along the plate's 66-unit height, leaving 2 units spare. A wider string is
        // squeezed horizontally by k, and a narrower one keeps k = 1.
        const auto k = textWidth > 0.0f ? juce::jmin ((66.0f - 2.0f) / textWidth, 1.0f) : 1.0f;

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);

        g.setColour (juce::Colour (0xff3b3a37));
        // The -90 degree rotation makes the baseline run upward. The translation then puts the
        // start of the text near the plate's bottom-left, at (10.4, 65).
        glyphs.draw (g, juce::AffineTransform::scale (k, 1.0f)
                            .rotated (-juce::MathConstants<float>::halfPi)
                            .translated (12.0f - 1.6f, 66.0f - 1.0f));
    }

    cachedPlate = plate;
    return cachedPlate;
}
} // namespace brax::ui
