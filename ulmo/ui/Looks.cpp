/*
 * Gives the plug-in its colours and a separate look for pop-up menus. The menu look draws each
 * row's text engraved, as a dark copy one pixel higher under the coloured text, and sizes rows,
 * fonts and borders by the shared menuScale. The free functions around it serve menus built
 * elsewhere. One measures a menu laid out in a single column, using the same per-row rules as the
 * look. One applies a look to a menu, its sub-menus and their custom components. Others find or
 * close the menu window that is open, and build items whose action does the work.
 */
#include "ulmo/ui/Looks.h"

#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/Palette.h"

#include <cmath>
#include <vector>

namespace ulmo
{
// The factor applied to menu fonts, row heights, text insets and borders, read anew at each draw
// or measure. A menu measured before it changes keeps its old size. Separators stay 50 by 9 at any
// scale.
float menuScale = 1.0f;

namespace
{
// The wash over the row under the pointer: strong enough to read against the surface's own
// gradient, which in a short sub-menu changes as much from one row to the next as a fainter
// wash would.
constexpr juce::uint8 hoverWashAlpha = 26;
} // namespace

UlmoLookAndFeel::UlmoLookAndFeel()
{
    using namespace palette;
    // The nine colours fill LookAndFeel_V4's colour scheme by position: window background, widget
    // background, menu background, outline, default text, default fill, highlighted text,
    // highlighted fill, menu text.
    setColourScheme ({ navy, indigo, ink, slate, chalk, slate, ink, amber, chalk });

    setColour (juce::Slider::thumbColourId, amber);
    // 153 of 255 leaves the track at about 60 percent of the thumb's strength.
    setColour (juce::Slider::trackColourId, amber.withAlpha ((juce::uint8) 153));
    setColour (juce::Slider::rotarySliderFillColourId, amber);
    setColour (juce::ToggleButton::tickColourId, amber);
    setColour (juce::TooltipWindow::backgroundColourId, cream);
    setColour (juce::TooltipWindow::textColourId, soot);
    // A fully transparent outline, so tooltips show no border line.
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0x00000000u));
    setColour (juce::AlertWindow::backgroundColourId, navyWarm);
    setColour (juce::AlertWindow::textColourId, chalkWarm);
    setColour (juce::AlertWindow::outlineColourId, inkWarm);
}

//==============================================================================
MenuLook::MenuLook()
{
    using namespace palette;
    // 230 of 255: the menu background is about 90 percent opaque.
    setColour (juce::PopupMenu::backgroundColourId, indigoWarm.withAlpha ((juce::uint8) 230));
    setColour (juce::PopupMenu::textColourId, chalkWarm);
    setColour (juce::PopupMenu::highlightedTextColourId, honey);
    // The same wash the item drawing uses, so any highlight the framework draws itself matches the
    // rows drawn here.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, paper.withAlpha (hoverWashAlpha));
}

void drawEngravedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification, juce::Colour colour, float size)
{
    g.setFont (fontFor (2, size, 0.12f));

    // The shadow keeps 55 percent of the text's own alpha. Text at alpha 255 gets a shadow of 140,
    // and disabled text at 102 gets 56, so faint text does not get a heavy shadow.
    const auto shadowAlpha = juce::jlimit (0, 255, juce::roundToInt (colour.getAlpha() * 0.55f));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) shadowAlpha));
    // Drawn first and one pixel higher, so the text covers it except along its upper edge. The
    // last argument lets either copy end in an ellipsis when it does not fit.
    g.drawText (text, area.translated (0.0f, -1.0f), justification, true);

    g.setColour (colour);
    g.drawText (text, area, justification, true);
}

void MenuLook::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                   const juce::PopupMenu::Options& options)
{
    // A menu in a window of its own is opaque where the desktop shows no see-through windows
    // (no compositor): its corners get the outline's colour instead of the framework's white.
    drawPanelSurface (g, (float) width, (float) height,
                      options.getParentComponent() == nullptr && ! juce::Desktop::canUseSemiTransparentWindows());
}

void MenuLook::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& itemArea,
                                             bool isHighlighted, const juce::PopupMenu::Item& item,
                                             const juce::PopupMenu::Options&)
{
    using namespace palette;
    const auto s = menuScale;
    const auto area = itemArea.toFloat();
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (item.isSeparator)
    {
        // Rounding down puts both one-pixel lines on whole pixel rows, a dark line with a faint
        // light one under it, inset 6 pixels from each side.
        const auto cy = std::floor (y + h / 2.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 135));
        g.fillRect (x + 6.0f, cy, w - 12.0f, 1.0f);
        g.setColour (paper.withAlpha ((juce::uint8) 18));
        g.fillRect (x + 6.0f, cy + 1.0f, w - 12.0f, 1.0f);
        return;
    }

    // A ticked row shows its dark fill and amber left bar even under the pointer. Only unticked,
    // enabled rows get the hover wash.
    if (item.isTicked)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 56));
        g.fillRect (area);
        g.setColour (amber);
        g.fillRect (x, y, 2.0f, h);
    }
    else if (isHighlighted && item.isEnabled)
    {
        g.setColour (paper.withAlpha (hoverWashAlpha));
        g.fillRect (area);
    }

    // A disabled row is dimmed even when ticked.
    const auto textColour = ! item.isEnabled ? silverWarm.withAlpha ((juce::uint8) 102)
                          : item.isTicked    ? honey
                                             : chalkWarm;

    // The text keeps 9 pixels times the scale clear of each side, 13.5 at a scale of 1.5. The
    // width never goes below zero in a narrow row.
    const juce::Rectangle<float> textArea (x + 9.0f * s, y, juce::jmax (0.0f, w - 18.0f * s), h);
    drawEngravedText (g, item.text, textArea, juce::Justification::centredLeft, textColour, 11.5f * s);

    // The value text rides in the item's shortcut description; makeMenuItem puts it there.
    auto valueText = item.shortcutKeyDescription;

    if (item.subMenu != nullptr)
    {
        const auto arrow = juce::String::fromUTF8 ("\xe2\x96\xb8"); // U+25B8
        // A value and a sub-menu give for example "Low" followed by a space and the arrow; a
        // sub-menu with no value shows the arrow alone.
        valueText = valueText.isNotEmpty() ? valueText + " " + arrow : arrow;
    }

    if (valueText.isNotEmpty())
    {
        // Only a value of exactly "ON" is lit; every other value stays dim.
        const auto valueColour = valueText == "ON" ? honey : silverWarm.withAlpha ((juce::uint8) 140);
        drawEngravedText (g, valueText, textArea, juce::Justification::centredRight, valueColour, 10.0f * s);
    }
}

void MenuLook::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      const juce::String& sectionName,
                                                      const juce::PopupMenu::Options&)
{
    const auto s = menuScale;
    const auto a = area.toFloat();
    // Headers share the rows' insets but use a smaller font.
    drawEngravedText (g, sectionName,
                      { a.getX() + 9.0f * s, a.getY(), juce::jmax (0.0f, a.getWidth() - 18.0f * s), a.getHeight() },
                      juce::Justification::centredLeft, palette::silverWarm, 9.0f * s);
}

juce::Font MenuLook::getPopupMenuFont()
{
    return fontFor (2, 11.5f * menuScale, 0.12f);
}

void MenuLook::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                     int /*standardMenuItemHeight*/, int& idealWidth,
                                                     int& idealHeight, const juce::PopupMenu::Options&)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 9;
        return;
    }

    const auto s = menuScale;
    // At a scale of 1 a row is 21 high and its text width plus 90 wide. At 2 it is 42 high, and
    // the 180 added goes with a font twice the size.
    idealHeight = juce::roundToInt (21.0f * s);
    idealWidth = juce::roundToInt (getPopupMenuFont().getStringWidthFloat (text) + 90.0f * s);
}

int MenuLook::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    // The border is the same on every side, 10 pixels at a scale of 1 and 15 at 1.5.
    return juce::roundToInt (10.0f * menuScale);
}

void MenuLook::preparePopupMenuWindow (juce::Component& window)
{
    LookAndFeel_V4::preparePopupMenuWindow (window);

    // A menu inside a component shows that component round its rounded corners. The framework
    // makes every menu window opaque where the desktop has no see-through windows, and an
    // opaque menu is filled white before its surface is drawn: inside a component it need not
    // be, the component is drawn under it.
    if (! window.isOnDesktop())
        window.setOpaque (false);
}

void MenuLook::drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&)
{
    // The framework frames a menu inside a component with a square border; the menu's surface
    // has its own rounded outline, and the square one showed outside its corners.
}

//==============================================================================
juce::Point<int> menuSizeInOneColumn (const juce::PopupMenu& menu, juce::LookAndFeel& look, int minimumWidth)
{
    // Options built by default, as for a menu that has no parent component.
    const juce::PopupMenu::Options options;
    std::vector<const juce::PopupMenu::Item*> rows;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        rows.push_back (&it.getItem());

    if (! rows.empty() && rows.back()->isSeparator) // the framework leaves a last separator out
        rows.pop_back();

    int width = 0, height = 0;

    for (const auto* item : rows)
    {
        int w = 80, h = 16;

        if (item->customComponent != nullptr)
        {
            item->customComponent->getIdealSize (w, h);
        }
        else
        {
            // A row with a value is measured with three spaces between its text and the value, so
            // the width leaves room for both.
            const auto text = item->shortcutKeyDescription.isNotEmpty() ? item->text + "   " + item->shortcutKeyDescription
                                                                        : item->text;
            look.getIdealPopupMenuItemSizeWithOptions (text, item->isSeparator, -1, w, h, options);

            if (item->isSectionHeader)
            {
                // Headers grow by half their height and a quarter of their width, with whole
                // numbers rounded down. A 21-high, 120-wide header becomes 31 by 150.
                h += h / 2;
                w += w / 4;
            }
        }

        width = juce::jmax (width, w);
        // Each row adds between 1 and 600 pixels to the height, whatever its look answers.
        height += juce::jlimit (1, 600, h);
    }

    const auto border = look.getPopupMenuBorderSizeWithOptions (options);
    // The border counts on both sides. Rows 150 wide with a border of 10 give 170, raised to the
    // minimum width when that is larger.
    return { juce::jmax (minimumWidth, width + 2 * border), height + 2 * border };
}

void setMenuLook (juce::PopupMenu& menu, juce::LookAndFeel* look)
{
    // The look is applied recursively, to custom components and to sub-menus at any depth. Passing
    // null clears it throughout.
    menu.setLookAndFeel (look);

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();

        if (item.customComponent != nullptr)
            item.customComponent->setLookAndFeel (look);

        if (item.subMenu != nullptr)
            setMenuLook (*item.subMenu, look);
    }
}

bool isOpenMenuWindow (const juce::Component& component)
{
    // The framework's menu windows are named "menu" and are modal while they are open.
    return component.getName() == "menu" && component.isCurrentlyModal (false) && component.isVisible();
}

juce::Component* topMenuWindow()
{
    auto* top = juce::Component::getCurrentlyModalComponent (0);
    // Only the topmost modal component counts. A dialog over an open menu gives null.
    return top != nullptr && isOpenMenuWindow (*top) ? top : nullptr;
}

void dismissMenuWindow (juce::Component& window)
{
    // Sends Escape only to a window that passes the test, as a user's Escape would close the menu;
    // any other window gets no stray key.
    if (isOpenMenuWindow (window))
        window.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
}

juce::PopupMenu::Item makeMenuItem (juce::String text, juce::String valueText,
                                    std::function<void()> action, bool enabled, bool ticked)
{
    juce::PopupMenu::Item item (std::move (text));
    item.itemID = -1; // triggerable; the action does the work
    item.shortcutKeyDescription = std::move (valueText);
    item.action = std::move (action);
    item.isEnabled = enabled;
    item.isTicked = ticked;
    return item;
}

juce::PopupMenu::Item makeSubMenuItem (juce::String text, const juce::PopupMenu& subMenu,
                                       juce::String valueText)
{
    juce::PopupMenu::Item item (std::move (text));
    // The sub-menu is copied into the item, so later changes to the caller's menu do not reach it.
    item.subMenu = std::make_unique<juce::PopupMenu> (subMenu);
    item.shortcutKeyDescription = std::move (valueText);
    return item;
}
} // namespace ulmo
