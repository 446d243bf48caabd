/*
 * Checks the app's look-and-feel classes, the tool key and two drawing helpers by painting into
 * images or recording drawn glyphs, then comparing pixels, colours, sizes and glyph positions.
 * UlmoLookAndFeel supplies the base colour scheme and component colours. MenuLook keeps those and
 * sizes and colours popup menus from the menu scale that ScopedMenuScale sets for a scope, so each
 * MenuLook here is built inside such a scope. The menu checks go from single rows drawn alone, to
 * a whole five-row surface, to a real menu shown on the desktop. drawInto returns an image painted
 * over a given background, and recordGlyphs returns each drawn glyph with its origin, colour and
 * font.
 */
#include "GuiFixture.h"

#include "ulmo/ui/Drawing.h"
#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/Looks.h"
#include "ulmo/ui/Palette.h"
#include "ulmo/ui/ToolKey.h"

#include <algorithm>

namespace
{
using namespace ulmo;
using namespace ulmo::test;

juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

//==============================================================================
TEST (UlmoLookAndFeel, ColourSchemeAndColourIds)
{
    // The scheme's UI colours are compared with the palette entries they must equal, and a
    // mismatch reports the UIColour as an int.
    UlmoLookAndFeel look;
    const auto scheme = look.getCurrentColourScheme();
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;

    const struct { UI id; juce::Colour colour; } schemeRows[] = {
        { UI::windowBackground, palette::navy }, { UI::widgetBackground, palette::indigo },
        { UI::menuBackground, palette::ink },    { UI::outline, palette::slate },
        { UI::defaultText, palette::chalk },     { UI::defaultFill, palette::slate },
        { UI::highlightedText, palette::ink },   { UI::highlightedFill, palette::amber },
        { UI::menuText, palette::chalk },
    };
    for (const auto& row : schemeRows)
        EXPECT_EQ (scheme.getUIColour (row.id), row.colour) << (int) row.id;

    // These are compared as raw ARGB so that alpha counts: the slider track is the thumb's colour
    // at alpha 0x99, and the tooltip outline is fully transparent.
    const struct { int id; juce::uint32 argb; } idRows[] = {
        { juce::Slider::thumbColourId, 0xffe4a43c },            { juce::Slider::trackColourId, 0x99e4a43c },
        { juce::Slider::rotarySliderFillColourId, 0xffe4a43c }, { juce::ToggleButton::tickColourId, 0xffe4a43c },
        { juce::TooltipWindow::backgroundColourId, 0xfff3ead3 }, { juce::TooltipWindow::textColourId, 0xff1d1a10 },
        { juce::TooltipWindow::outlineColourId, 0x00000000 },
    };
    for (const auto& row : idRows)
        EXPECT_EQ (look.findColour (row.id).getARGB(), row.argb) << row.id;

    // MenuLook overrides only the popup-menu colours; the last check shows that a base colour, the
    // slider thumb, is still inherited.
    MenuLook menu;
    EXPECT_EQ (menu.findColour (juce::PopupMenu::backgroundColourId), palette::indigoWarm.withAlpha ((juce::uint8) 230));
    EXPECT_EQ (menu.findColour (juce::PopupMenu::textColourId), palette::chalkWarm);
    EXPECT_EQ (menu.findColour (juce::PopupMenu::highlightedTextColourId), palette::honey);
    EXPECT_EQ (menu.findColour (juce::PopupMenu::highlightedBackgroundColourId), palette::paper.withAlpha ((juce::uint8) 26));
    EXPECT_EQ (menu.findColour (juce::Slider::thumbColourId), palette::amber); // the base colours stay
}

TEST (MenuLook, SizesFollowTheMenuScale)
{
    // Each row is one menu scale s with the sizes it must give: row height is 21·s rounded (0.9 →
    // 18.9 → 19, 1.8 → 37.8 → 38), text inset is 9·s, the font is 11.5·s points and the border is
    // 10·s rounded (0.9 → 9).
    const struct { float s; int rowHeight; float inset, fontSize; int border; } rows[] = {
        { 0.9f, 19, 8.1f, 10.35f, 9 },
        { 1.0f, 21, 9.0f, 11.5f, 10 },
        { 1.8f, 38, 16.2f, 20.7f, 18 },
    };

    for (const auto& row : rows)
    {
        ScopedMenuScale scale (row.s);
        MenuLook look;
        const juce::PopupMenu::Options options;

        const auto font = look.getPopupMenuFont();
        EXPECT_NEAR (font.getHeightInPoints(), row.fontSize, 1e-4);
        // Tracking is checked in pixels: kerning factor times height must equal 0.12 of the point
        // size, which is 1.38 px at scale 1.
        EXPECT_NEAR (font.getExtraKerningFactor() * font.getHeight(), 0.12f * row.fontSize, 1e-4);
        EXPECT_EQ (look.getPopupMenuBorderSizeWithOptions (options), row.border);

        int w = 0, h = 0;
        // The ideal width is the text width plus 90·s, rounded. The ideal height is the scaled row
        // height whatever standard height is passed, here 24.
        look.getIdealPopupMenuItemSizeWithOptions ("Preset browser", false, 24, w, h, options);
        EXPECT_EQ (h, row.rowHeight);
        EXPECT_EQ (w, juce::roundToInt (font.getStringWidthFloat ("Preset browser") + 90.0f * row.s));

        // Empty text with the separator flag set gives 50 by 9 at every scale.
        look.getIdealPopupMenuItemSizeWithOptions ({}, true, 24, w, h, options);
        EXPECT_EQ (w, 50);
        EXPECT_EQ (h, 9);

        // The row text starts at the inset, engraved: a dark copy one pixel higher first.
        const auto glyphs = recordGlyphs (300, row.rowHeight, [&] (juce::Graphics& g)
        {
            look.drawPopupMenuItemWithOptions (g, { 0, 0, 300, row.rowHeight }, false,
                                               makeMenuItem ("Tooltips", {}, {}, true, false), options);
        });
        // 'Tooltips' has eight glyphs and is drawn twice, so 16: indices 0–7 are the dark
        // engraving and 8–15 the visible text.
        ASSERT_EQ (glyphs.size(), 16u);
        EXPECT_NEAR (glyphs[0].origin.x, row.inset, 1e-3);
        EXPECT_NEAR (glyphs[8].origin.x, row.inset, 1e-3);
        EXPECT_NEAR (glyphs[0].origin.y, glyphs[8].origin.y - 1.0f, 1e-3);
        EXPECT_EQ (glyphs[0].colour, juce::Colours::black.withAlpha ((juce::uint8) 140));
        EXPECT_EQ (glyphs[8].colour, palette::chalkWarm);
        EXPECT_NEAR (glyphs[8].font.getHeightInPoints(), row.fontSize, 1e-4);
    }
}

TEST (MenuLook, ValueTextColourAndSubMenuArrow)
{
    ScopedMenuScale scale (1.0f);
    MenuLook look;
    const juce::PopupMenu::Options options;
    // This is the expected right-hand text of a sub-menu row with no value; a row with a value
    // shows the value, one space, then this.
    const auto arrow = juce::String::fromUTF8 ("\xe2\x96\xb8");
    // Every right-hand text except ON is drawn in this dimmed silver; ON gets honey.
    const auto dim = palette::silverWarm.withAlpha ((juce::uint8) 140);

    juce::PopupMenu sub;
    sub.addItem (makeMenuItem ("x", {}, {}, true, false));

    const struct { juce::PopupMenu::Item item; juce::String right; juce::Colour colour; } rows[] = {
        { makeMenuItem ("Tooltips", "ON", {}, true, false), "ON", palette::honey },
        { makeMenuItem ("Tooltips", "OFF", {}, true, false), "OFF", dim },
        { makeMenuItem ("Size", "125 %", {}, true, false), "125 %", dim },
        { makeSubMenuItem ("UI size", sub, {}), arrow, dim },
        { makeSubMenuItem ("UI size", sub, "100 %"), "100 % " + arrow, dim },
    };

    for (const auto& row : rows)
    {
        const auto glyphs = recordGlyphs (300, 21, [&] (juce::Graphics& g)
        {
            look.drawPopupMenuItemWithOptions (g, { 0, 0, 300, 21 }, false, row.item, options);
        });

        // Last drawn: the right-hand text, ending at the text area's right edge (300 - 9).
        const auto font = fontFor (2, 10.0f, 0.12f);
        // At scale 1 the right-hand text uses a 10-point font while the label uses 11.5, so its
        // width has to be measured with this font and not the label's.
        const auto arrangement = layout (row.right, font);
        const auto count = (size_t) arrangement.getNumGlyphs();
        std::vector<DrawnGlyph> right;
        // Picking glyphs by the row's expected colour separates the right-hand text from the
        // label, which is drawn in chalkWarm over a black engraving.
        for (const auto& glyph : glyphs)
            if (glyph.colour == row.colour)
                right.push_back (glyph);

        ASSERT_GE (right.size(), 1u) << row.right;
        ASSERT_LE (right.size(), count) << row.right; // whitespace draws nothing
        const auto width = font.getStringWidthFloat (row.right);
        // The first right-hand glyph must start one text width left of the right edge, to within
        // 0.6 px.
        EXPECT_NEAR (right.front().origin.x, 291.0f - width, 0.6f) << row.right;
        EXPECT_NEAR (right.front().font.getHeightInPoints(), 10.0f, 1e-4);
    }
}

TEST (MenuLook, TickedDisabledAndHoveredRows)
{
    ScopedMenuScale scale (1.0f);
    MenuLook look;
    const juce::PopupMenu::Options options;
    // An opaque background gives the washes below a known colour to be checked against as
    // overlays.
    const auto background = juce::Colour (0xff202020u);

    // Draws one 200×21 'Row' item with the given flags over that background and returns the image.
    auto draw = [&] (bool enabled, bool ticked, bool highlighted)
    {
        return drawInto (200, 21, [&] (juce::Graphics& g)
        {
            look.drawPopupMenuItemWithOptions (g, { 0, 0, 200, 21 }, highlighted,
                                               makeMenuItem ("Row", {}, {}, enabled, ticked), options);
        }, background);
    };

    // Ticked: amber bar at the left, darkened row, and no hover wash on top.
    const auto ticked = draw (true, true, false);
    // The tick bar covers at least columns 0 and 1 at mid-height, in opaque amber.
    EXPECT_EQ (pixel (ticked, 0, 10), palette::amber);
    EXPECT_EQ (pixel (ticked, 1, 10), palette::amber);
    // Away from the bar and the text, a ticked row is the background under black at alpha 56.
    EXPECT_CLOSE_COLOUR (pixel (ticked, 150, 10), background.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 56)));
    // A ticked row draws the same pixels whether it is highlighted or not.
    EXPECT_TRUE (samePixels (ticked, draw (true, true, true)));

    // Hover wash only on enabled rows.
    const auto hovered = draw (true, false, true);
    EXPECT_CLOSE_COLOUR (pixel (hovered, 150, 10), background.overlaidWith (palette::paper.withAlpha ((juce::uint8) 26)));
    // A disabled row stays exactly the background colour when highlighted.
    EXPECT_EQ (pixel (draw (false, false, true), 150, 10), background);

    // Text colours: ticked honey, disabled dimmed silver.
    auto textColour = [&] (bool enabled, bool isTicked)
    {
        const auto glyphs = recordGlyphs (200, 21, [&] (juce::Graphics& g)
        {
            look.drawPopupMenuItemWithOptions (g, { 0, 0, 200, 21 }, false,
                                               makeMenuItem ("Row", {}, {}, enabled, isTicked), options);
        });
        // The last glyph belongs to the visible copy, not to the engraving drawn first, so its
        // colour is the label colour.
        return glyphs.back().colour;
    };
    EXPECT_EQ (textColour (true, true), palette::honey);
    EXPECT_EQ (textColour (false, false), palette::silverWarm.withAlpha ((juce::uint8) 102));
    EXPECT_EQ (textColour (true, false), palette::chalkWarm);

    // Separator: two hairlines in the middle, whatever the flags.
    juce::PopupMenu::Item separator;
    // This is a default Item with only isSeparator set. It is drawn highlighted to show that the
    // flag changes nothing.
    separator.isSeparator = true;
    const auto sep = drawInto (60, 9, [&] (juce::Graphics& g)
    {
        look.drawPopupMenuItemWithOptions (g, { 0, 0, 60, 9 }, true, separator, options);
    }, background);
    // In the 9-pixel-high separator, row 4 holds the dark hairline and row 5 the light one just
    // below it.
    EXPECT_CLOSE_COLOUR (pixel (sep, 30, 4), background.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 135)));
    EXPECT_CLOSE_COLOUR (pixel (sep, 30, 5), background.overlaidWith (palette::paper.withAlpha ((juce::uint8) 18)));
    // Pixel (3,4) lies left of the hairlines and (30,2) lies above them; both stay untouched.
    EXPECT_EQ (pixel (sep, 3, 4), background);
    EXPECT_EQ (pixel (sep, 30, 2), background);
}

// The row under the pointer is lit in a short sub-menu as in a long menu: over the whole
// surface as the framework draws it (background, then the rows), the hovered row is clearly
// brighter than every other row, the top row included, which the surface's gradient and sheen
// make the brightest. Five rows, as the "UI size" sub-menu, inside the editor (0.9) and in a
// window of its own at 200 % (1.8).
TEST (MenuLook, TheRowUnderThePointerIsLitInAShortSubMenu)
{
    for (const auto s : { 0.9f, 1.8f })
    {
        ScopedMenuScale scale (s);
        MenuLook look;
        const juce::PopupMenu::Options options;
        // At 0.9 the row is 19 px, the border 9, the width 117 and the height 5·19 + 2·9 = 113. At
        // 1.8 they are 38, 18, 234 and 226.
        const auto rowHeight = juce::roundToInt (21.0f * s), border = look.getPopupMenuBorderSizeWithOptions (options);
        const auto w = juce::roundToInt (130.0f * s), h = 5 * rowHeight + 2 * border;

        // Mean brightness (0..255) of each row's right half, where no text is.
        const auto rowBrightness = [&] (int hovered)
        {
            const auto image = drawInto (w, h, [&] (juce::Graphics& g)
            {
                look.drawPopupMenuBackgroundWithOptions (g, w, h, options);
                for (int i = 0; i < 5; ++i)
                    look.drawPopupMenuItemWithOptions (g, { 0, border + i * rowHeight, w, rowHeight }, i == hovered,
                                                       makeMenuItem (juce::String (i), {}, {}, true, false), options);
            }, juce::Colour (0xff141516u));

            std::vector<float> rows;
            for (int i = 0; i < 5; ++i)
            {
                float sum = 0.0f;
                int n = 0;
                // One pixel line is skipped at the top and bottom of each row. Sampling runs from
                // the middle column up to the inner edge of the right border.
                for (int y = border + i * rowHeight + 1; y < border + (i + 1) * rowHeight - 1; ++y)
                    for (int x = w / 2; x < w - border; ++x, ++n)
                        sum += image.getPixelAt (x, y).getPerceivedBrightness() * 255.0f;
                rows.push_back (sum / (float) n);
            }
            return rows;
        };

        for (int hovered = 0; hovered < 5; ++hovered)
        {
            SCOPED_TRACE ("scale " + juce::String (s) + ", row " + juce::String (hovered));
            const auto rows = rowBrightness (hovered);
            for (int i = 0; i < 5; ++i)
            {
                if (i == hovered)
                    continue;
                // The hovered row needs a margin of more than 8 brightness levels over each other
                // row, not just any increase.
                EXPECT_GT (rows[(size_t) hovered], rows[(size_t) i] + 8.0f) << "row " << i;
            }
        }
    }
}

/** The popup window the framework opens for a menu, found among the desktop's windows. */
juce::Component* findMenuWindow (const std::vector<juce::Component*>& before)
{
    // Returns the first desktop component that was not in the snapshot, compared by pointer, or
    // nullptr while none has appeared.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); std::find (before.begin(), before.end(), c) == before.end())
            return c;
    return nullptr;
}

TEST (MenuLook, AShownMenuIsLaidOutByTheLookAtTheMenuScale)
{
    // At 0.9 the window must be 2·19 + 9 + 2·9 = 65 px high; at 1.0 it must be 2·21 + 9 + 2·10 =
    // 71.
    const struct { float s; int rowHeight, border; } rows[] = { { 0.9f, 19, 9 }, { 1.0f, 21, 10 } };

    for (const auto& row : rows)
    {
        ScopedMenuScale scale (row.s);
        MenuLook look;
        int chosen = 0;

        juce::PopupMenu menu;
        menu.setLookAndFeel (&look);
        menu.addItem (makeMenuItem ("Tooltips", "ON", [&] { chosen = 1; }, true, false));
        menu.addSeparator();
        menu.addItem (makeMenuItem ("Check for updates", "OFF", [&] { chosen = 2; }, true, false));

        // The desktop's components are recorded before the menu opens so that findMenuWindow can
        // pick out the new popup window.
        std::vector<juce::Component*> before;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            before.push_back (juce::Desktop::getInstance().getComponent (i));

        // showMenuAsync opens the window through the message loop, so the window is polled for
        // with pumpUntil instead of looked up at once.
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 100, 100, 10, 10 }));
        juce::Component* window = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (window = findMenuWindow (before)) != nullptr; }));

        std::vector<int> heights;
        for (auto* child : window->getChildren())
            if (child->isVisible())
                heights.push_back (child->getHeight());
        // Only visible children count. They must be the two item rows with the separator's fixed 9
        // px between them.
        EXPECT_EQ (heights, (std::vector<int> { row.rowHeight, 9, row.rowHeight })) << row.s;
        EXPECT_EQ (window->getHeight(), 2 * row.rowHeight + 9 + 2 * row.border) << row.s;

        // Dismissing closes the menu without choosing an item, so neither action runs and chosen
        // stays 0.
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (pumpUntil ([&] { return findMenuWindow (before) == nullptr; }));
        EXPECT_EQ (chosen, 0);
    }
}

TEST (MenuItemBuilders, CarryTextValueActionAndFlags)
{
    int calls = 0;
    // The arguments are text, right-hand value, action, enabled and ticked, in that order, as the
    // checks below confirm.
    auto item = makeMenuItem ("Show tooltips", "ON", [&] { ++calls; }, false, true);
    EXPECT_EQ (item.text, "Show tooltips");
    EXPECT_EQ (item.shortcutKeyDescription, "ON");
    EXPECT_FALSE (item.isEnabled);
    EXPECT_TRUE (item.isTicked);
    EXPECT_NE (item.itemID, 0); // an ID of 0 could never be chosen
    ASSERT_TRUE (item.action != nullptr);
    item.action();
    EXPECT_EQ (calls, 1);

    juce::PopupMenu sub;
    sub.addItem (makeMenuItem ("75 %", {}, {}, true, false));
    sub.addItem (makeMenuItem ("100 %", {}, {}, true, true));
    const auto subItem = makeSubMenuItem ("UI size", sub, "100 %");
    EXPECT_EQ (subItem.text, "UI size");
    EXPECT_EQ (subItem.shortcutKeyDescription, "100 %");
    ASSERT_NE (subItem.subMenu, nullptr);
    EXPECT_EQ (subItem.subMenu->getNumItems(), 2);
    sub.addItem (makeMenuItem ("200 %", {}, {}, true, false));
    EXPECT_EQ (subItem.subMenu->getNumItems(), 2); // a copy, not a reference
}

//==============================================================================
struct OpenToolKey : parts::ToolKey
{
    using parts::ToolKey::ToolKey;
    using parts::ToolKey::paintButton;
};

// Paints the key at its current size over navyWarm, so any pixel the key leaves unpainted reads as
// navyWarm.
juce::Image paintKey (OpenToolKey& key, bool highlighted, bool down)
{
    return drawInto (key.getWidth(), key.getHeight(), [&] (juce::Graphics& g) { key.paintButton (g, highlighted, down); },
                     palette::navyWarm);
}

TEST (ToolKey, StatesOfTextGlyphAndToggleKeys)
{
    // The second argument is false for a plain key; the lit toggle key below passes true.
    OpenToolKey key ("SAVE", false);
    key.setSize (40, 23);
    EXPECT_EQ (key.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    const auto plain = paintKey (key, false, false);
    const auto hover = paintKey (key, true, false);
    // Pixel (20,0) is on the key's top edge: it shows the background when idle and slateWarm when
    // the pointer is over the key.
    EXPECT_EQ (pixel (plain, 20, 0), palette::navyWarm);
    EXPECT_EQ (pixel (hover, 20, 0), palette::slateWarm) << "hover outline";
    EXPECT_FALSE (samePixels (plain, paintKey (key, false, true))) << "pressed text moves down";

    // Disabled: no hover outline, no pressed offset, dimmed text.
    key.setEnabled (false);
    const auto disabled = paintKey (key, false, false);
    EXPECT_TRUE (samePixels (disabled, paintKey (key, true, true)));
    const auto glyphs = recordGlyphs (40, 23, [&] (juce::Graphics& g) { key.paintButton (g, false, false); });
    ASSERT_FALSE (glyphs.empty());
    EXPECT_EQ (glyphs.front().colour, palette::silverWarm.withAlpha ((juce::uint8) 89));

    // Text keys: centred, fontFor(1, 11, 0.08).
    key.setEnabled (true);
    const auto text = recordGlyphs (40, 23, [&] (juce::Graphics& g) { key.paintButton (g, false, false); });
    const auto font = fontFor (1, 11.0f, 0.08f);
    // Centred on a 40 px key, the text starts at 20 minus half its width, and it must use
    // fontFor's typeface.
    EXPECT_NEAR (text.front().origin.x, 20.0f - font.getStringWidthFloat ("SAVE") / 2.0f, 1e-3);
    EXPECT_EQ (text.front().colour, palette::silverWarm);
    EXPECT_EQ (text.front().font.getTypefacePtr(), font.getTypefacePtr());

    // Glyph keys draw their glyph from the symbol typeface at glyphSize pixels.
    OpenToolKey undo ("undo", false);
    // Setting glyph makes the key draw that string in place of its name 'undo', and it must come
    // out as exactly one glyph.
    undo.glyph = "\xe2\x86\xb6";
    undo.setSize (28, 24);
    const auto glyph = recordGlyphs (28, 24, [&] (juce::Graphics& g) { undo.paintButton (g, false, false); });
    ASSERT_EQ (glyph.size(), 1u);
    EXPECT_EQ (glyph.front().font.getTypefacePtr(), symbolTypeface());
    // At this 28×24 size the glyph is drawn 15 px high.
    EXPECT_FLOAT_EQ (glyph.front().font.getHeight(), 15.0f);

    // A lit toggle key: chalk plate with ink text.
    OpenToolKey slot ("A", true);
    slot.setSize (24, 23);
    slot.setToggleState (true, juce::dontSendNotification);
    const auto lit = paintKey (slot, false, false);
    // Pixel (12,1) is inside the lit plate near its top and must be chalkWarm.
    EXPECT_EQ (pixel (lit, 12, 1), palette::chalkWarm);
    const auto litText = recordGlyphs (24, 23, [&] (juce::Graphics& g) { slot.paintButton (g, false, false); });
    EXPECT_EQ (litText.front().colour, palette::inkWarm);
}

//==============================================================================
TEST (Drawing, DrawTextAtAlignsOnTheGivenX)
{
    const auto font = fontFor (2, 12.5f, 0.06f);
    const auto width = font.getStringWidthFloat ("PRESET");

    // Alignment 0 starts the text at x, 1 centres it on x and 2 ends it at x. With x = 50 the
    // first glyph sits at 50, 50 − w/2 or 50 − w.
    const struct { int alignment; float firstX; } rows[] = { { 0, 50.0f }, { 1, 50.0f - width / 2.0f }, { 2, 50.0f - width } };
    for (const auto& row : rows)
    {
        const auto glyphs = recordGlyphs (120, 30, [&] (juce::Graphics& g)
        {
            drawTextAt (g, "PRESET", 50.0f, 2.0f, 26.0f, row.alignment, font, palette::honey);
        });
        ASSERT_EQ (glyphs.size(), 6u);
        EXPECT_NEAR (glyphs.front().origin.x, row.firstX, 1e-3) << row.alignment;
        EXPECT_EQ (glyphs.front().colour, palette::honey);
    }

    // Never shortened, even when the text runs past the image.
    EXPECT_EQ (recordGlyphs (20, 30, [&] (juce::Graphics& g)
    {
        // A 20 px image is narrower than 'PRESET' at this size, yet all six glyphs are still
        // drawn.
        drawTextAt (g, "PRESET", 0.0f, 0.0f, 26.0f, 0, font, palette::honey);
    }).size(), 6u);
}

TEST (Drawing, ShadowsAreHardUpToHalfAPixelOfBlur)
{
    juce::Path box;
    // The box covers 10..29 on both axes, so its shadow moved by (2, 3) covers x 12..31 and y
    // 13..32.
    box.addRectangle (10.0f, 10.0f, 20.0f, 20.0f);
    const auto colour = juce::Colours::black;
    const auto background = juce::Colours::white;

    auto outer = [&] (float blur)
    {
        return drawInto (50, 50, [&] (juce::Graphics& g) { drawPathShadow (g, box, colour, 2.0f, 3.0f, blur); }, background);
    };
    // A blur of 0.5 or less must give a hard shadow: full colour right up to each edge, and
    // untouched background one pixel outside.
    const auto hard = outer (0.5f);
    EXPECT_EQ (pixel (hard, 12, 13), colour);   // moved path's first pixel
    EXPECT_EQ (pixel (hard, 31, 32), colour);   // and its last
    EXPECT_EQ (pixel (hard, 11, 13), background);
    EXPECT_EQ (pixel (hard, 32, 20), background);
    // At 0.6 the blur takes effect: pixels on both sides of the edge blend.
    const auto soft = outer (0.6f);
    EXPECT_NE (pixel (soft, 12, 20), colour);   // a radius-1 drop shadow softens the edge
    EXPECT_NE (pixel (soft, 11, 20), background);

    // Inner shadow cast by the edge moved down: a band along the inside of the top edge.
    auto inner = [&] (float blur)
    {
        // With offset (0, 3) the inner shadow is the part of the box not covered by the box moved
        // 3 px down, which is a band along the inside of the top edge.
        return drawInto (50, 50, [&] (juce::Graphics& g) { drawInnerShadow (g, box, colour, 0.0f, 3.0f, blur); }, background);
    };
    const auto innerHard = inner (0.5f);
    // The hard band covers rows 10..12, three rows for the 3 px offset, and row 13 below it stays
    // clear.
    EXPECT_EQ (pixel (innerHard, 20, 10), colour);
    EXPECT_EQ (pixel (innerHard, 20, 12), colour);
    EXPECT_EQ (pixel (innerHard, 20, 13), background);
    EXPECT_EQ (pixel (innerHard, 20, 29), background);
    EXPECT_EQ (pixel (innerHard, 20, 9), background); // outside the path: clipped
    const auto innerSoft = inner (0.6f);
    EXPECT_NE (pixel (innerSoft, 20, 12), colour);
    EXPECT_NE (pixel (innerSoft, 20, 13), background);
    EXPECT_EQ (pixel (innerSoft, 20, 9), background);
}
} // namespace
