// The serial plate drawn into the panel photo for the current unit, its cache, the click
// target and the unit menu with its tip rows.
#include "EditorTestSupport.h"
#include "ulmo/GuiFixture.h"
#include "ulmo/ui/Helpers.h"

#include "editor/panel/HelpTexts.h"
#include "editor/panel/SerialTag.h"
#include "ulmo/ui/TipRow.h"

#include <set>

namespace
{
using brax::test::EditorRig;
using brax::ui::AssetPack;
using brax::ui::SerialTag;

using ulmo::utf8;
using ulmo::test::samePixels;

// Returns the panel background at 1200 x 278 logical pixels times scale, so scale 2.0 gives a
// 2400-pixel-wide image and doubles every size the plate takes from it.
juce::Image panelPhoto (float scale)
{
    return AssetPack::instance().stateImage ("panel", 1200, 278, scale);
}

/** Pixels of an image close to the plate's print colour. */
int printedPixels (const juce::Image& image)
{
    // The red, green and blue channels must each lie within 11 of ink, because the test is a
    // strict < 12, and alpha is ignored. A count above 20 is then taken as proof that the number
    // was printed.
    const juce::Colour ink (0xff3b3a37);
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs (c.getRed() - ink.getRed()) < 12 && std::abs (c.getGreen() - ink.getGreen()) < 12
                && std::abs (c.getBlue() - ink.getBlue()) < 12)
                ++n;
        }
    return n;
}

// Passes the plain unit number as a float through the rig's automation of the "unit" parameter.
// Every test changes the unit this way, never through the tag.
void setUnit (EditorRig& rig, int unit) { rig.automate ("unit", (float) unit); }

// juce::Image's == compares the shared pixel data, not the pixels. An == match below therefore
// proves the cached plate was handed back, and a mismatch proves a fresh render.
TEST (SerialTag, PlateIsRenderedForANewUnitAndReusedAtTheSameUnitAndScale)
{
    EditorRig rig;
    auto& tag = rig.panel().serialTag;
    const auto photo1 = panelPhoto (1.0f);
    const auto photo2 = panelPhoto (2.0f);
    ASSERT_TRUE (photo1.isValid());
    ASSERT_EQ (photo1.getWidth(), 1200);
    ASSERT_EQ (photo2.getWidth(), 2400);

    // The default unit is the photo's own plate.
    ASSERT_EQ (tag.currentUnit(), 412);
    // 412 is the unit printed in the photo itself, so renderPlate has nothing to draw and returns
    // an invalid image.
    EXPECT_FALSE (tag.renderPlate (photo1, 1200.0f).isValid());

    setUnit (rig, 101);
    const auto plate101 = tag.renderPlate (photo1, 1200.0f);
    ASSERT_TRUE (plate101.isValid());
    // The plate is 12 x 66 pixels at scale 1 and 24 x 132 at scale 2, while the second argument
    // stays 1200. Its size follows the photo's pixel size, not that argument.
    EXPECT_EQ (plate101.getBounds(), juce::Rectangle<int> (0, 0, 12, 66));
    EXPECT_TRUE (tag.renderPlate (photo1, 1200.0f) == plate101) << "same unit, same scale: the cached plate";
    EXPECT_GT (printedPixels (plate101), 20) << "No. 008-0101 printed";

    // Blanked: the top row (above the text) is the gradient between the plate's
    // surroundings, left pixel (28) to right pixel (43).
    for (const auto row : { 0 })
    {
        // The span from photo x 28 to 43 is 15 pixels wide. Plate column 0 blends 2/15 of the way
        // and column 11 blends 13/15, so the plate sits at photo x 30..41 and starts at photo row
        // 98.
        EXPECT_EQ (plate101.getPixelAt (0, row).getARGB(),
                   photo1.getPixelAt (28, 98 + row).interpolatedWith (photo1.getPixelAt (43, 98 + row), 2.0f / 15.0f).getARGB());
        EXPECT_EQ (plate101.getPixelAt (11, row).getARGB(),
                   photo1.getPixelAt (28, 98 + row).interpolatedWith (photo1.getPixelAt (43, 98 + row), 13.0f / 15.0f).getARGB());
    }

    // A new scale re-renders from the new photo.
    const auto plate101x2 = tag.renderPlate (photo2, 1200.0f);
    ASSERT_TRUE (plate101x2.isValid());
    // A new photo scale yields a new image rather than the cached one, even though the unit is the
    // same.
    EXPECT_FALSE (plate101x2 == plate101);
    EXPECT_EQ (plate101x2.getBounds(), juce::Rectangle<int> (0, 0, 24, 132));
    EXPECT_TRUE (tag.renderPlate (photo2, 1200.0f) == plate101x2);

    // A new unit prints another number.
    setUnit (rig, 733);
    const auto plate733 = tag.renderPlate (photo2, 1200.0f);
    ASSERT_TRUE (plate733.isValid());
    EXPECT_FALSE (plate733 == plate101x2);
    // samePixels compares the actual pixels, so this checks that a different number was printed
    // and not just that a new image object was made.
    EXPECT_FALSE (samePixels (plate733, plate101x2));

    // Back to 412: the photo's own plate again.
    setUnit (rig, 412);
    // Plates for other units are still cached, yet 412 goes back to an invalid image, so the cache
    // never covers the photo's own plate.
    EXPECT_FALSE (tag.renderPlate (photo2, 1200.0f).isValid());
}

TEST (SerialTag, ThePanelDrawsThePlateAndTheTickRepaintsItOnAUnitChange)
{
    EditorRig rig;
    auto& panel = rig.panel();
    // plateArea is static and in panel coordinates; it is rounded here because snapshots take
    // integer rectangles.
    const auto plateArea = SerialTag::plateArea().toNearestInt();

    const auto before = panel.createComponentSnapshot (plateArea, false, 1.0f);
    setUnit (rig, 1104);
    // A single tick is enough for the panel to pick up the new unit in lastUnit and repaint the
    // plate area.
    rig.editor->tickAnimation (0.016);
    EXPECT_EQ (panel.lastUnit, 1104);

    const auto after = panel.createComponentSnapshot (plateArea, false, 1.0f);
    EXPECT_FALSE (samePixels (before, after));
    // The panel's snapshot at scale 1 matches renderPlate's output pixel for pixel, so the panel
    // draws the plate image unchanged at plateArea.
    EXPECT_TRUE (samePixels (after, panel.serialTag.renderPlate (panelPhoto (1.0f), 1200.0f)));
}

// A flat copy of a popup menu item, so tests can index rows. tooltip stays empty unless the item
// carries a TipRow.
struct MenuRow
{
    juce::String text, tooltip;
    bool ticked = false, separator = false, header = false;
    std::function<void()> action;
};

std::vector<MenuRow> unitMenuRowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuRow row { item.text, {}, item.isTicked, item.isSeparator, item.isSectionHeader, item.action };
        // The TipRow holds its own copy of the item, so these checks make sure its text and tick
        // state match the menu's own.
        if (auto* tip = dynamic_cast<ulmo::TipRow*> (item.customComponent.get()))
        {
            row.tooltip = tip->getTooltip();
            EXPECT_EQ (tip->item.text, item.text);
            EXPECT_EQ (tip->item.isTicked, item.isTicked);
        }
        rows.push_back (row);
    }
    return rows;
}

TEST (SerialTag, UnitMenuRowsTicksAndTooltips)
{
    EditorRig rig;
    auto& tag = rig.panel().serialTag;

    // The expected layout is one header, four named units, a separator and the random row: seven
    // rows in all.
    const auto rows = unitMenuRowsOf (tag.buildMenu());
    ASSERT_EQ (rows.size(), 7u);
    EXPECT_TRUE (rows[0].header);
    EXPECT_EQ (rows[0].text, utf8 ("UNIT \xc2\xb7 TOLERANCE"));

    const std::pair<const char*, const char*> named[] = {
        { "#0101 \xc2\xb7 MATCHED PAIR", "#0101 \xc2\xb7 identical channels" },
        { "#0412 \xc2\xb7 LIGHT DRIFT", "#0412 \xc2\xb7 small left / right differences (default)" },
        { "#0733 \xc2\xb7 HOT LEFT", "#0733 \xc2\xb7 left side driven slightly hotter" },
        { "#1104 \xc2\xb7 TIRED VCA", "#1104 \xc2\xb7 aged unit, softer, more colour" },
    };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (rows[1 + i].text, utf8 (named[i].first));
        EXPECT_EQ (rows[1 + i].tooltip, utf8 (named[i].second));
    }
    EXPECT_TRUE (rows[5].separator);
    EXPECT_EQ (rows[6].text, utf8 ("RANDOM UNIT\xe2\x80\xa6"));
    EXPECT_EQ (rows[6].tooltip, utf8 ("RANDOM UNIT \xc2\xb7 random small differences"));

    // Ticks: exactly the current unit's row, or RANDOM UNIT for an unnamed unit.
    const std::pair<int, int> ticks[] = { { 412, 2 }, { 101, 1 }, { 733, 3 }, { 1104, 4 }, { 5000, 6 }, { 1, 6 }, { 9999, 6 } };
    for (const auto& [unit, tickedRow] : ticks)
    {
        setUnit (rig, unit);
        const auto now = unitMenuRowsOf (tag.buildMenu());
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_EQ (now[i].ticked, (int) i == tickedRow) << "unit " << unit << ", row " << i;
    }

    EXPECT_EQ (tag.getTooltip(), brax::ui::helpText ("unit"));
    // The click target has fixed bounds within the panel, and a hover shows the shared help text
    // for "unit".
    EXPECT_EQ (tag.getBounds(), juce::Rectangle<int> (12, 76, 33, 131));
}

TEST (SerialTag, NamedUnitsSetTheParameterInOneStepAndRandomAvoidsThem)
{
    EditorRig rig;
    auto& p = *rig.processor;
    auto& tag = rig.panel().serialTag;
    const auto unitIndex = rig.indexOf ("unit");

    for (const auto& [row, unit] : { std::pair<int, int> { 1, 101 }, { 3, 733 }, { 4, 1104 }, { 2, 412 } })
    {
        rig.clearRecord();
        p.parameters.copyState(); // the parameter tree's own timer would have recorded the last change
        p.undoManager.clearUndoHistory();
        const auto before = tag.currentUnit();
        // Calling a row's action does what a click on that row would do.
        unitMenuRowsOf (tag.buildMenu())[(size_t) row].action();
        EXPECT_EQ (tag.currentUnit(), unit);
        // One begin and one end for the unit parameter means the menu sets it in a single gesture,
        // so one undo restores the previous unit.
        EXPECT_EQ (rig.begins[unitIndex], 1);
        EXPECT_EQ (rig.ends[unitIndex], 1);
        p.parameters.copyState();
        p.undoManager.undo();
        EXPECT_EQ (tag.currentUnit(), before);
        // The unit is set again after the undo, so the next pair starts from this row's unit.
        unitMenuRowsOf (tag.buildMenu())[(size_t) row].action();
    }

    std::set<int> seen;
    for (int i = 0; i < 300; ++i)
    {
        unitMenuRowsOf (tag.buildMenu())[6].action();
        const auto unit = tag.currentUnit();
        EXPECT_GE (unit, 1);
        EXPECT_LE (unit, 9999);
        seen.insert (unit);
    }
    // More than 250 distinct values out of 300 draws shows the random row does not cluster.
    EXPECT_GT (seen.size(), 250u) << "spread over the range";

    for (int i = 0; i < 200000; ++i)
    {
        // Over 200000 draws, randomUnit stays within 1..9999 and never returns one of the four
        // named units.
        const auto unit = SerialTag::randomUnit();
        ASSERT_TRUE (unit >= 1 && unit <= 9999) << unit;
        ASSERT_TRUE (unit != 101 && unit != 412 && unit != 733 && unit != 1104) << unit;
    }
}

TEST (SerialTag, AClickWithAnyButtonOpensTheUnitMenuAtTheWindowScale)
{
    EditorRig rig (1.5f);
    auto& tag = rig.panel().serialTag;

    // Opening the menu sets the kit's menu scale to 0.9 x the window scale first.
    for (const auto mods : { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier })
    {
        ulmo::menuScale = 1.0f;
        tag.mouseUp (brax::test::mouseEvent (tag, { 10.0f, 50.0f }, juce::ModifierKeys (mods)));
        // With a window scale of 1.5, the expected menu scale is 0.9 x 1.5 = 1.35.
        EXPECT_FLOAT_EQ (ulmo::menuScale, 0.9f * 1.5f) << mods;
        // Dismissing the menu and pumping messages lets the next iteration open a fresh menu.
        juce::PopupMenu::dismissAllActiveMenus();
        brax::test::pumpMessages (30);
    }

    // Released outside the tag (a press that was dragged off): no menu.
    ulmo::menuScale = 1.0f;
    tag.mouseUp (brax::test::mouseEvent (tag, { 60.0f, 50.0f }));
    // menuScale staying at 1.0 is the sign that no menu was opened.
    EXPECT_FLOAT_EQ (ulmo::menuScale, 1.0f);
    juce::PopupMenu::dismissAllActiveMenus();
    brax::test::pumpMessages (30);
}
} // namespace
