// The preset browser as a component: children, geometry, painting, mouse, wheel and keys,
// the row menu and the rename and delete dialogs.
#include "ulmo/ui/PresetBrowser.h"

#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/Helpers.h"
#include "ulmo/ui/Looks.h"
#include "ulmo/ui/Palette.h"

namespace ulmo
{
namespace
{
// True for the right button or the platform's popup-menu gesture. Such a click opens the row menu
// instead of loading.
bool isRightClick (const juce::MouseEvent& e)
{
    return e.mods.isRightButtonDown() || e.mods.isPopupMenu();
}

struct Columns
{
    float name, category, badge, settings;
};

// Column widths are fractions of the row's text width, and each set sums to 1. Without a badge
// title, the badge column gets no width.
Columns columnsFor (bool withBadge)
{
    return withBadge ? Columns { 0.34f, 0.18f, 0.14f, 0.34f } : Columns { 0.4f, 0.2f, 0.0f, 0.4f };
}

// A dialog of the browser closed: the browser's list takes the keys again.
void takeTheKeyboardBack (juce::Component* browser)
{
    // Acts only while the browser is on screen. A browser destroyed before the answer arrives is
    // null here.
    if (browser != nullptr && browser->isShowing())
        keyboard::holdFocus (*browser);
}

void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification j,
               const juce::Font& font, juce::Colour colour)
{
    // Empty text or a box squeezed to nothing draws nothing. The final true shortens text that is
    // too long with an ellipsis.
    if (box.getWidth() <= 0.0f || text.isEmpty())
        return;

    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, box, j, true);
}
} // namespace

//==============================================================================
PresetBrowser::PresetBrowser (Callbacks cb)
    : callbacks (std::move (cb))
{
    using namespace palette;

    styleGlassField (search, "Search presets, tags, descriptions...", true);
    // The font is set for text typed later and also applied to any text already in the field.
    search.setFont (fontFor (1, 17.0f, 0.02f));
    search.applyFontToAllText (fontFor (1, 17.0f, 0.02f));
    search.setTextToShowWhenEmpty ("Search presets, tags, descriptions...", silverWarm.withAlpha ((juce::uint8) 191));
    search.addListener (this);
    addAndMakeVisible (search);

    struct KeySpec
    {
        GlassButton& key;
        const char* tooltip;
    };
    const KeySpec keys[] {
        { factoryKey, "FACTORY \xc2\xb7 Show the factory presets." },
        { userKey, "USER \xc2\xb7 Show your own presets." },
        { deleteKey, "DELETE \xc2\xb7 Move the selected user preset to the Trash." },
        { saveAsKey, "SAVE AS \xc2\xb7 Save the current settings as a new user preset." },
        { loadKey, "LOAD \xc2\xb7 Load the selected preset and close the list." },
        { keepOpenKey, "KEEP OPEN \xc2\xb7 On: a click loads the preset and the list stays open, the arrow keys "
                       "load as you go. Off: a click loads it and closes the list." },
    };

    // No key takes keyboard focus, so the arrow keys and Return keep reaching the browser's
    // keyPressed.
    for (const auto& k : keys)
    {
        k.key.setTooltip (utf8 (k.tooltip));
        k.key.setWantsKeyboardFocus (false);
    }

    loadKey.accent = true;

    // With both filters on, FACTORY hides the factory presets and leaves only USER; pressed again,
    // it shows both. When only FACTORY is on, pressing it changes nothing, because setShowFactory
    // keeps one filter on.
    factoryKey.onClick = [this] { setShowFactory (! (showFactory && showUser)); };
    // Works like FACTORY: with both filters on, it leaves only the factory presets.
    userKey.onClick = [this] { setShowUser (! (showFactory && showUser)); };
    deleteKey.onClick = [this]
    {
        // Acts only on a selected user preset, the same condition under which updateButtons
        // enables the key.
        if (const auto item = selectedItem(); item.has_value() && item->user)
            remove (*item);
    };
    saveAsKey.onClick = [this]
    {
        if (callbacks.saveAs)
            callbacks.saveAs();
    };
    loadKey.onClick = [this]
    {
        // LOAD closes the browser whatever KEEP OPEN says, unlike a click on a row.
        loadSelected();
        closeBrowser();
    };
    keepOpenKey.onClick = [this]
    {
        if (callbacks.setKeepOpen)
            callbacks.setKeepOpen (! keepOpenAnswer());

        // The key is lit from what keepOpen reports after the change, not from the value that was
        // asked for.
        keepOpenKey.lit = keepOpenAnswer();
        keepOpenKey.repaint();
    };
    keepOpenKey.lit = keepOpenAnswer();

    for (auto* key : { &factoryKey, &userKey, &deleteKey, &saveAsKey, &loadKey })
        addAndMakeVisible (*key);

    // KEEP OPEN is added hidden and becomes visible only when the product supplies setKeepOpen.
    addChildComponent (keepOpenKey);
    keepOpenKey.setVisible (static_cast<bool> (callbacks.setKeepOpen));

    setWantsKeyboardFocus (true);
    keyboard::markTakesKeys (*this);

    // The selection is read before refresh, so updateButtons inside refresh already enables LOAD
    // (and DELETE for a user preset) for the current preset.
    selectedKey = callbacks.currentKey ? callbacks.currentKey() : juce::String();
    refresh();
}

PresetBrowser::~PresetBrowser()
{
    // A dialog still open goes with the browser; its answer then finds no browser.
    if (auto* dialog = openDialog.getComponent())
    {
        dialog->setLookAndFeel (nullptr);
        // 0 is the Cancel answer, so the dialog's callback skips its action in any case.
        dialog->exitModalState (0);
        dialog->setVisible (false);
    }

    // So does a row menu; its rows would find no browser anyway.
    dismissRowMenu();

    search.removeListener (this);
}

//==============================================================================
PresetBrowser::Geometry PresetBrowser::geometry() const
{
    const auto h = getHeight();

    // The values follow the Geometry field order: list top, footer, section column, grid columns,
    // cell width, pitch and height, head band, row pitch and height, search Y, footer key Y,
    // footer text height, and title box. The compact layout uses two section columns and puts the
    // search beside the title.
    if (callbacks.compact)
        return { 70, 62, 300, 2, 147, 30, 28, 30, 34, 32, 18, h - 46, 58, { 28, 18, 112, 34 } };

    return { 108, 72, 210, 1, 210, 31, 29, 32, 40, 38, 58, h - 50, 68, { 28, 22, 300, 22 } };
}

// In the normal layout the list starts at 210 + 52 = 262. A 900-wide browser gets a list 900 - 56
// - 210 - 24 = 610 wide, with rows 600 wide.
int PresetBrowser::listX() const { return geometry().sectionColumn + 52; }
int PresetBrowser::listWidth() const { return getWidth() - 56 - geometry().sectionColumn - 24; }
int PresetBrowser::rowWidth() const { return listWidth() - 10; }

int PresetBrowser::visibleRowCount() const
{
    const auto g = geometry();
    // The height left for rows after the list top, footer and column heads, counted in whole row
    // pitches. A 700-high normal browser gets (700 - 108 - 72 - 32) / 40 = 12 rows.
    return juce::jmax (1, (getHeight() - g.listTop - g.footer - g.headBand) / g.rowPitch);
}

juce::Rectangle<int> PresetBrowser::sectionBounds (int n) const
{
    const auto g = geometry();
    const auto count = sections.size();
    // Sections fill their columns top to bottom. One column holds every section; two columns each
    // hold half, rounded up. In the compact layout, 7 sections give 4 rows, so section 5 lands in
    // column 1, row 1, at x 28 + 153 = 181 and y 70 + 30 = 100.
    const auto rows = juce::jmax (1, g.gridColumns == 1 ? count : (count + 1) / 2);
    return { 28 + (n / rows) * (g.cellWidth + 6), g.listTop + (n % rows) * g.cellPitch, g.cellWidth, g.cellHeight };
}

juce::Rectangle<int> PresetBrowser::listBounds() const
{
    const auto g = geometry();
    return { listX(), g.listTop, listWidth(), getHeight() - g.listTop - g.footer };
}

juce::Rectangle<int> PresetBrowser::rowBounds (int n) const
{
    const auto g = geometry();
    // n counts on-screen rows from the top, not list indices. Each row is 2 pixels shorter than
    // the pitch, which leaves a gap between highlights.
    return { listX(), g.listTop + g.headBand + n * g.rowPitch, rowWidth(), g.rowPitch - 2 };
}

int PresetBrowser::rowAt (juce::Point<int> p) const
{
    const auto count = (int) visibleItems().size();
    const auto rows = visibleRowCount();

    // Returns a list index (firstRow + n), while rowBounds takes the screen position n. Screen
    // rows past the end of the list are never hit.
    for (int n = 0; n < rows && firstRow + n < count; ++n)
        if (rowBounds (n).contains (p))
            return firstRow + n;

    return -1;
}

void PresetBrowser::resized()
{
    const auto g = geometry();
    const auto w = getWidth();

    // Keys are placed right to left, each from the previous key's x, and the search field takes
    // whatever space is left before FACTORY.
    userKey.setBounds (callbacks.compact ? w - 178 : w - 120, g.searchY, 92, 34);
    factoryKey.setBounds (userKey.getX() - 100, g.searchY, 92, 34);

    const auto searchX = callbacks.compact ? 140 : 28;
    search.setBounds (searchX, g.searchY, factoryKey.getX() - 16 - searchX, 34);

    loadKey.setBounds (w - 138, g.footerKeyY, 110, 36);
    saveAsKey.setBounds (loadKey.getX() - 134, g.footerKeyY, 124, 36);
    deleteKey.setBounds (saveAsKey.getX() - 110, g.footerKeyY, 100, 36);
    keepOpenKey.setBounds (deleteKey.getX() - 134, g.footerKeyY, 124, 36);

    // Runs once, at the first layout that has a height, so the current preset opens in view. A
    // selection at list index 10 gives firstRow 8 (the third row from the top); index 0 gives -2,
    // which is clamped to 0 below.
    if (! scrolledToSelection && getHeight() > 0)
    {
        scrolledToSelection = true;
        const auto list = visibleItems();

        for (int i = 0; i < (int) list.size(); ++i)
            if (list[(size_t) i].key() == selectedKey)
                firstRow = i - 2;
    }

    clampFirstRow();
}

void PresetBrowser::updateButtons()
{
    factoryKey.lit = showFactory;
    userKey.lit = showUser;

    const auto item = selectedItem();
    deleteKey.setEnabled (item.has_value() && item->user);
    loadKey.setEnabled (item.has_value());

    factoryKey.repaint();
    userKey.repaint();
    repaint();
}

//==============================================================================
void PresetBrowser::paint (juce::Graphics& g)
{
    using namespace palette;
    const auto geo = geometry();
    const auto w = (float) getWidth(), h = (float) getHeight();
    // T, F and K are the list top, the footer height and the head band of the current layout.
    const auto T = (float) geo.listTop, F = (float) geo.footer, K = (float) geo.headBand;

    // Panel behind sections and list.
    const juce::Rectangle<float> panelArea (18.0f, T - 10.0f, w - 36.0f, h - T - F + 12.0f);
    g.setColour (inkWarm.withAlpha ((juce::uint8) 194));
    g.fillRoundedRectangle (panelArea, 8.0f);
    g.setGradientFill (juce::ColourGradient (paper.withAlpha ((juce::uint8) 10), 0.0f, panelArea.getY(),
                                             paper.withAlpha ((juce::uint8) 0), 0.0f, panelArea.getY() + 120.0f, false));
    g.fillRoundedRectangle (panelArea, 8.0f);
    g.setColour (paper.withAlpha ((juce::uint8) 20));
    g.drawRoundedRectangle (panelArea.getX() + 0.5f, panelArea.getY() + 0.5f, juce::jmax (0.0f, panelArea.getWidth() - 1.0f),
                            juce::jmax (0.0f, panelArea.getHeight() - 1.0f), 8.0f, 1.0f);
    g.setColour (paper.withAlpha ((juce::uint8) 26));
    g.fillRect (juce::Rectangle<float> (26.0f, panelArea.getY() + 0.5f, panelArea.getWidth() - 16.0f, 1.0f));

    // Title.
    drawLine (g, "PRESETS", geo.title.toFloat(), juce::Justification::centredLeft, fontFor (2, 16.0f, 0.3f), silverWarm);

    // Search field and magnifier.
    const auto sb = search.getBounds().toFloat();
    drawGlassField (g, sb);
    {
        const auto cx = sb.getX() + 17.0f, cy = sb.getY() + sb.getHeight() / 2.0f - 1.0f;
        g.setColour (pewterWarm);
        g.drawEllipse (cx - 6.0f, cy - 6.0f, 12.0f, 12.0f, 1.6f);
        g.drawLine (cx + 4.3f, cy + 4.3f, cx + 8.5f, cy + 8.5f, 1.8f);
    }

    // Sections.
    for (int n = 0; n < sections.size(); ++n)
    {
        const auto cell = sectionBounds (n).toFloat();
        const auto current = sections[n] == section;

        // The current section gets the stronger fill and a hovered section the fainter one.
        if (current || n == hoverSection)
        {
            g.setColour (paper.withAlpha ((juce::uint8) (current ? 36 : 20)));
            g.fillRoundedRectangle (cell, 6.0f);
        }

        drawLine (g, sections[n], { cell.getX() + 12.0f, cell.getY(), juce::jmax (0.0f, cell.getWidth() - 12.0f), cell.getHeight() },
                  juce::Justification::centredLeft, fontFor (1, 18.0f, 0.03f),
                  current ? chalkWarm : chalkWarm.withAlpha ((juce::uint8) 235));
        // Each section's count is computed by countInSection on every paint.
        drawLine (g, juce::String (countInSection (sections[n])),
                  { cell.getX(), cell.getY(), juce::jmax (0.0f, cell.getWidth() - 12.0f), cell.getHeight() },
                  juce::Justification::centredRight, fontFor (1, 16.0f, 0.0f), silverWarm.withAlpha ((juce::uint8) 204));
    }

    // Divider.
    g.setColour (paper.withAlpha ((juce::uint8) 20));
    g.fillRect (juce::Rectangle<float> ((float) geo.sectionColumn + 40.0f, T, 1.0f, h - T - F));

    // Column heads.
    const auto L = (float) listX(), LW = (float) listWidth();
    // J equals the rows' rowJ (rowWidth - 34 = listWidth - 44), so the column heads and the row
    // cells start at the same x.
    const auto J = LW - 44.0f;
    const auto withBadge = callbacks.badgeTitle.isNotEmpty();
    const auto cols = columnsFor (withBadge);
    const auto colX = [&] (float start) { return L + 34.0f + start * J; };
    {
        const auto font = fontFor (2, 14.0f, 0.2f);
        const auto colour = silverWarm.withAlpha ((juce::uint8) 217);
        const auto top = T, height = K - 6.0f;
        drawLine (g, "NAME", { colX (0.0f) + 4.0f, top, juce::jmax (0.0f, cols.name * J - 4.0f), height },
                  juce::Justification::centredLeft, font, colour);
        drawLine (g, "CATEGORY", { colX (cols.name), top, juce::jmax (0.0f, cols.category * J), height },
                  juce::Justification::centredLeft, font, colour);
        if (withBadge)
            drawLine (g, callbacks.badgeTitle, { colX (cols.name + cols.category), top, juce::jmax (0.0f, cols.badge * J), height },
                      juce::Justification::centredLeft, font, colour);
        drawLine (g, "SETTINGS", { colX (cols.name + cols.category + cols.badge), top, juce::jmax (0.0f, cols.settings * J), height },
                  juce::Justification::centredLeft, font, colour);
        g.setColour (paper.withAlpha ((juce::uint8) 20));
        g.fillRect (juce::Rectangle<float> (L, T + K - 4.0f, LW - 10.0f, 1.0f));
    }

    // Rows.
    const auto list = visibleItems();
    const auto count = (int) list.size();
    const auto rows = visibleRowCount();
    const auto rowJ = (float) rowWidth() - 34.0f;

    for (int n = 0; n < rows && firstRow + n < count; ++n)
    {
        const auto& item = list[(size_t) (firstRow + n)];
        const auto r = rowBounds (n).toFloat();
        const auto key = item.key();
        const auto rx = [&] (float start) { return r.getX() + 34.0f + start * rowJ; };

        // Selection outranks hover: a selected row under the mouse keeps its accent.
        if (key == selectedKey)
        {
            g.setColour (accentColour().withAlpha ((juce::uint8) 76));
            g.fillRoundedRectangle (r, 6.0f);
            g.setColour (accentColour().withAlpha ((juce::uint8) 217));
            g.drawRoundedRectangle (r.reduced (0.5f), 6.0f, 1.0f);
        }
        else if (n == hoverRow)
        {
            g.setColour (paper.withAlpha ((juce::uint8) 23));
            g.fillRoundedRectangle (r, 6.0f);
        }

        const auto favourite = favourites.contains (key);
        // The first 34 pixels of a row hold the star, the same strip that mouseDown treats as the
        // favourite toggle.
        drawLine (g, utf8 (favourite ? "\xe2\x98\x85" : "\xe2\x98\x86"),
                  { r.getX(), r.getY(), juce::jmin (34.0f, r.getWidth()), r.getHeight() }, juce::Justification::centred,
                  fontFor (2, 19.0f, 0.0f), favourite ? amber : pewterWarm.withAlpha ((juce::uint8) 204));

        drawLine (g, item.name, { r.getX() + 38.0f, r.getY(), juce::jmax (0.0f, cols.name * rowJ - 4.0f), r.getHeight() },
                  juce::Justification::centredLeft, fontFor (1, 19.0f, 0.02f),
                  item.hidden ? chalkWarm.withAlpha ((juce::uint8) 128) : chalkWarm);
        drawLine (g, item.category, { rx (cols.name), r.getY(), juce::jmax (0.0f, cols.category * rowJ), r.getHeight() },
                  juce::Justification::centredLeft, fontFor (1, 17.0f, 0.03f), mistWarm);

        if (withBadge && item.badge.isNotEmpty())
        {
            auto fill = paper.withAlpha ((juce::uint8) 31);
            auto text = chalkWarm;

            // The product may give a fill and a text colour for each item; otherwise the pill is
            // faint paper with chalk text.
            if (callbacks.badgeColour)
                std::tie (fill, text) = callbacks.badgeColour (item);

            const auto font = fontFor (2, 12.5f, 0.12f);
            const auto columnWidth = cols.badge * rowJ;
            // The pill is the width of its text plus 14 pixels, but never wider than the badge
            // column minus 4.
            const juce::Rectangle<float> pill (rx (cols.name + cols.category), r.getY() + r.getHeight() / 2.0f - 10.0f,
                                               juce::jmax (0.0f, juce::jmin (columnWidth - 4.0f, font.getStringWidthFloat (item.badge) + 14.0f)),
                                               20.0f);
            g.setColour (fill);
            g.fillRoundedRectangle (pill, 4.0f);
            drawLine (g, item.badge, pill, juce::Justification::centred, font, text);
        }

        drawLine (g, item.summary,
                  { rx (cols.name + cols.category + cols.badge), r.getY(), juce::jmax (0.0f, cols.settings * rowJ - 8.0f), r.getHeight() },
                  juce::Justification::centredLeft, fontFor (1, 17.0f, 0.03f), mistWarm.withAlpha ((juce::uint8) 230));
    }

    const auto P = (float) geo.rowPitch;

    if (count == 0)
    {
        // The empty-list message depends on the section; any other section says that nothing
        // matches.
        const char* text = section == "Favourites" ? "Click a star to add favourites"
                         : section == "User"       ? "Save a preset to see it here"
                         : section == "Recent"     ? "Presets you load show up here"
                                                   : "No presets match";
        drawLine (g, text, { L, T + K, LW - 10.0f, 2.0f * P }, juce::Justification::centred, fontFor (1, 17.0f, 0.0f), silverWarm);
    }
    else if (count > rows)
    {
        // The scroll thumb's track is one page of rows. With 12 rows, a pitch of 40 and 48 items,
        // the track is 480 and the thumb 120. Each step of firstRow moves the thumb (480 - 120) /
        // 36 = 10 pixels, so the last page puts it at the bottom.
        const auto track = (float) rows * P;
        const auto thumb = juce::jmax (24.0f, track * (float) rows / (float) count);
        const auto y = T + K + (float) firstRow * (track - thumb) / (float) juce::jmax (1, count - rows);
        g.setColour (paper.withAlpha ((juce::uint8) 46));
        g.fillRoundedRectangle (L + LW - 4.0f, y, 3.0f, thumb, 1.5f);
    }

    // Footer.
    g.setColour (paper.withAlpha ((juce::uint8) 20));
    g.fillRect (juce::Rectangle<float> (28.0f, h - F + 4.0f, w - 56.0f, 1.0f));

    const auto y = h - F + 4.0f;
    // The footer text is at most 520 wide. While KEEP OPEN is visible, it also stops 44 pixels
    // before that key.
    const auto D = keepOpenKey.isVisible() ? juce::jmin (520.0f, (float) keepOpenKey.getX() - 44.0f) : 520.0f;
    const auto boxHeight = (float) geo.footerTextHeight;
    const auto selected = selectedItem();

    // A selection with a description or tags shows them on two half-height lines; the name stands
    // in when there are only tags. The tags are separated by two spaces.
    if (selected.has_value() && (selected->description.isNotEmpty() || ! selected->tags.isEmpty()))
    {
        const auto half = boxHeight / 2.0f;
        drawLine (g, selected->description.isNotEmpty() ? selected->description : selected->name,
                  { 28.0f, y + 2.0f, D, half }, juce::Justification::bottomLeft, fontFor (1, 16.0f, 0.03f),
                  chalkWarm.withAlpha ((juce::uint8) 217));
        drawLine (g, tagLine (*selected).replace (" #", "  #"), { 28.0f, y + half, D, boxHeight - half },
                  juce::Justification::topLeft, fontFor (1, 14.0f, 0.04f), silverWarm);
    }
    else
    {
        // Otherwise the footer shows totals over all items, ignoring the section, the search and
        // the filters.
        int factory = 0, user = 0;
        for (const auto& item : items)
            ++(item.user ? user : factory);

        drawLine (g, juce::String (factory) + utf8 (" factory \xc2\xb7 ") + juce::String (user)
                         + utf8 (" user \xc2\xb7 Click to load"),
                  { 28.0f, y, D, boxHeight }, juce::Justification::centredLeft, fontFor (1, 16.0f, 0.03f), silverWarm);
    }
}

//==============================================================================
void PresetBrowser::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    int newSection = -1;

    for (int n = 0; n < sections.size(); ++n)
        if (sectionBounds (n).contains (p))
            newSection = n;

    const auto row = rowAt (p);
    // hoverRow stores the screen row, matching the n that paint compares. getTooltip adds firstRow
    // back.
    const auto newRow = row < 0 ? -1 : juce::jmax (-1, row - firstRow);

    // Repaints only when the hovered section or row changes.
    if (newSection != hoverSection || newRow != hoverRow)
    {
        hoverSection = newSection;
        hoverRow = newRow;
        repaint();
    }
}

void PresetBrowser::mouseExit (const juce::MouseEvent&)
{
    hoverSection = -1;
    hoverRow = -1;
    repaint();
}

void PresetBrowser::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    for (int n = 0; n < sections.size(); ++n)
    {
        // A section click switches the section directly and resets the scroll; the search text
        // stays.
        if (sectionBounds (n).contains (p))
        {
            section = sections[n];
            firstRow = 0;
            repaint();
            return;
        }
    }

    const auto row = rowAt (p);

    if (row < 0)
        return;

    const auto list = visibleItems();
    const auto item = list[(size_t) row];

    if (isRightClick (e))
    {
        select (item);
        auto menu = rowMenu (item);
        // The menu and its rows take the browser's look and feel rather than the process default.
        ulmo::setMenuLook (menu, &getLookAndFeel());
        menu.showMenuAsync (juce::PopupMenu::Options().withDeletionCheck (*this));

        // The menu that just opened is the top modal component: kept so it closes with the browser.
        rowMenuWindow = ulmo::topMenuWindow();

        return;
    }

    // A click in the star strip toggles the favourite without selecting or loading.
    if (p.x < listX() + juce::jmin (34, rowWidth()))
    {
        toggleFavourite (item);
        return;
    }

    select (item);
    loadSelected();

    if (! keepOpenAnswer())
        closeBrowser();
}

void PresetBrowser::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    // With KEEP OPEN on, the first click has already loaded the preset and kept the list open, and
    // the double-click then closes it. With KEEP OPEN off, the first click has already closed the
    // browser.
    if (isRightClick (e) || rowAt (p) < 0 || p.x < listX() + juce::jmin (34, rowWidth()))
        return;

    if (keepOpenAnswer())
        closeBrowser();
}

void PresetBrowser::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Moves one row per wheel event, whatever its size; a negative deltaY scrolls down.
    firstRow += wheel.deltaY < 0.0f ? 1 : -1;
    clampFirstRow();
    repaint();
}

bool PresetBrowser::keyPressed (const juce::KeyPress& key)
{
    const auto plain = isPlain (key.getModifiers());
    const auto code = key.getKeyCode();

    // Escape is consumed only when a close callback exists; otherwise the key falls through.
    if (code == juce::KeyPress::escapeKey && plain && callbacks.close)
    {
        callbacks.close();
        return true;
    }

    const auto list = visibleItems();
    const auto count = (int) list.size();

    // With an empty list, the arrow keys and Return are left to other handlers.
    if (count == 0)
        return false;

    // i stays equal to count when the selection is not in the visible list.
    int i = count;
    for (int k = 0; k < count; ++k)
    {
        if (list[(size_t) k].key() == selectedKey)
        {
            i = k;
            break;
        }
    }

    if ((code == juce::KeyPress::upKey || code == juce::KeyPress::downKey) && plain)
    {
        // From a visible selection, the arrows move one row and stop at the ends, so Down on index
        // 9 of 10 stays on 9. Without a visible selection, either arrow picks the first row.
        const auto target = i < count ? juce::jlimit (0, count - 1, i + (code == juce::KeyPress::upKey ? -1 : 1)) : 0;
        select (list[(size_t) target]);

        // With KEEP OPEN on, the arrows load each preset as they move.
        if (keepOpenAnswer())
            loadSelected();

        // Scrolls just enough to keep the target in view. With 12 rows and target 15, m is 4, so a
        // firstRow below 4 becomes 4 and the target is the last visible row. A target above
        // firstRow becomes the first visible row.
        const auto m = juce::jmax (0, target - visibleRowCount() + 1);
        if (firstRow < m)
            firstRow = m;
        else if (target < firstRow)
            firstRow = target;

        repaint();
        return true;
    }

    if (code == juce::KeyPress::returnKey && plain)
    {
        // Return loads and closes whatever KEEP OPEN says; with no selection it only closes.
        loadSelected();
        closeBrowser();
        return true;
    }

    return false;
}

juce::String PresetBrowser::getTooltip()
{
    if (hoverRow < 0)
        return {};

    const auto list = visibleItems();
    const auto at = firstRow + hoverRow;
    // Hovering past the end of a list that became shorter gives no tooltip.
    return at < (int) list.size() ? list[(size_t) at].description : juce::String();
}

void PresetBrowser::textEditorTextChanged (juce::TextEditor&)
{
    // New search text starts the list again from its top.
    firstRow = 0;
    repaint();
}

void PresetBrowser::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    closeBrowser();
}

//==============================================================================
void PresetBrowser::dismissRowMenu()
{
    // Off the screen now, with its sub-menus: the framework deletes the window later.
    if (auto* menuWindow = rowMenuWindow.getComponent())
        ulmo::dismissMenuWindow (*menuWindow);

    // Cleared even when the window was already gone.
    rowMenuWindow = nullptr;
}

juce::PopupMenu PresetBrowser::rowMenu (const Item& item)
{
    using Safe = juce::Component::SafePointer<PresetBrowser>;
    const Safe safe (this);
    // action wraps each row's work so that it runs only while the browser still exists, on its own
    // copy of the item taken when the menu was built.
    const auto action = [safe, item] (std::function<void (PresetBrowser&, const Item&)> f)
    {
        return [safe, item, f]
        {
            if (auto* browser = safe.getComponent())
                f (*browser, item);
        };
    };
    const auto add = [] (juce::PopupMenu& m, const juce::String& text, std::function<void()> f)
    {
        m.addItem (makeMenuItem (text, {}, std::move (f), true, false));
    };

    juce::PopupMenu menu;
    menu.addSectionHeader (item.name);

    // This Load row loads without closing the browser, unlike a click on a row or the LOAD key.
    add (menu, "Load", action ([] (PresetBrowser& b, const Item& it)
    {
        if (b.callbacks.loadItem)
            b.callbacks.loadItem (it);
        b.repaint();
    }));

    // The label reflects the favourite state at the moment the menu is built.
    add (menu, favourites.contains (item.key()) ? "Remove from favourites" : "Add to favourites",
         action ([] (PresetBrowser& b, const Item& it) { b.toggleFavourite (it); }));

    // User presets get edit, rename, delete and reveal, with edit and reveal present only when
    // their callbacks are. Factory presets get only hide / unhide, and not those in the Init
    // category.
    if (item.user)
    {
        menu.addSeparator();

        if (callbacks.editItemMeta)
            add (menu, "Edit category / tags...", action ([] (PresetBrowser& b, const Item& it)
            {
                if (b.callbacks.editItemMeta)
                    b.callbacks.editItemMeta (it);
            }));

        add (menu, "Rename...", action ([] (PresetBrowser& b, const Item& it) { b.rename (it); }));
        add (menu, "Delete...", action ([] (PresetBrowser& b, const Item& it) { b.remove (it); }));

        if (callbacks.revealItem)
            add (menu, "Show in folder", action ([] (PresetBrowser& b, const Item& it)
            {
                if (b.callbacks.revealItem)
                    b.callbacks.revealItem (it);
            }));
    }
    else if (callbacks.setItemHidden && item.category != "Init")
    {
        menu.addSeparator();
        add (menu, item.hidden ? "Unhide" : "Hide", action ([] (PresetBrowser& b, const Item& it)
        {
            if (b.callbacks.setItemHidden)
                b.callbacks.setItemHidden (it, ! it.hidden);
            // refresh reloads the items so the changed hidden flag shows.
            b.refresh();
        }));
    }

    return menu;
}

void PresetBrowser::remove (const Item& item)
{
    // Allocated here; enterModalState below is told to delete the dialog when it is dismissed.
    auto* dialog = new ScaledAlertWindow ("Delete preset", "Move \"" + item.name + "\" to the Trash?",
                                          juce::MessageBoxIconType::NoIcon, this);

    // The dialog is drawn by the browser's look and feel.
    if (&dialog->getLookAndFeel() != &getLookAndFeel())
        dialog->setLookAndFeel (&getLookAndFeel());

    // Delete answers 1; Cancel answers 0 and is also pressed by Escape.
    dialog->addButton ("Delete", 1);
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // Kept so the destructor can close the dialog and getOpenDialog can report it.
    openDialog = dialog;

    const juce::Component::SafePointer<PresetBrowser> safe (this);
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe, item] (int result)
    {
        auto* browser = safe.getComponent();
        // The keyboard goes back to the browser on either answer.
        takeTheKeyboardBack (browser);

        if (browser == nullptr || result != 1)
            return;

        if (browser->callbacks.deleteItem)
            browser->callbacks.deleteItem (item);

        // Refreshes even without deleteItem. If the product removed the preset, its key matches no
        // item any more, so LOAD and DELETE become disabled.
        browser->refresh();
    }), true);

    // The dialog is a window of its own: it takes the keyboard (Escape) once the window is shown.
    keyboard::focusWhenShown (*dialog);
}

void PresetBrowser::rename (const Item& item)
{
    auto* dialog = new ScaledAlertWindow ("Rename preset", "New name:", juce::MessageBoxIconType::NoIcon, this);

    if (&dialog->getLookAndFeel() != &getLookAndFeel())
        dialog->setLookAndFeel (&getLookAndFeel());

    // The field starts out holding the current name.
    addAlertField (*dialog, "name", item.name);
    dialog->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    openDialog = dialog;

    const juce::Component::SafePointer<PresetBrowser> safe (this);
    // The window is checked as well, because the callback reads its field's text.
    const juce::Component::SafePointer<juce::AlertWindow> window (dialog);
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe, window, item] (int result)
    {
        auto* browser = safe.getComponent();
        takeTheKeyboardBack (browser);

        if (browser == nullptr || window == nullptr || result != 1)
            return;

        // The name is trimmed, so "  Pad 2 " becomes "Pad 2". An empty name, an unchanged name or
        // a missing renameItem callback ends here.
        const auto newName = window->getTextEditorContents ("name").trim();

        if (newName.isEmpty() || newName == item.name || ! browser->callbacks.renameItem)
            return;

        const auto answer = browser->callbacks.renameItem (item, newName);

        // The callback's answer is used as the preset's new name. When the renamed item was
        // selected, the selection follows it to "U:" + answer; an empty answer leaves the
        // selection as it was.
        if (answer.isNotEmpty() && browser->selectedKey == item.key())
            browser->selectedKey = "U:" + answer;

        browser->refresh();
    }), true);

    // The dialog is a window of its own: its field takes the keyboard once the window is shown.
    if (auto* field = dialog->getTextEditor ("name"))
        keyboard::focusWhenShown (*field);
}
} // namespace ulmo
