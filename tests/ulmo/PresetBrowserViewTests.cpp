// The preset browser as a component: keys, mouse, wheel, the row menu and its dialogs,
// geometry, and answers that arrive after the browser is gone.
#include "GuiFixture.h"
#include "tests/support/RealPointer.h"

#include "ulmo/ui/PresetBrowser.h"

using ulmo::PresetBrowser;
using Item = PresetBrowser::Item;
using ulmo::test::mouseAt;
using ulmo::test::pumpMessages;

namespace
{
std::vector<Item> numbered (int factoryCount, int userCount)
{
    std::vector<Item> items;
    for (int i = 0; i < factoryCount; ++i)
    {
        Item it;
        it.name = "Factory " + juce::String (i).paddedLeft ('0', 2);
        it.category = i == 0 ? "Init" : "Drums";
        it.description = "Description " + juce::String (i);
        it.index = i;
        items.push_back (it);
    }
    for (int j = 0; j < userCount; ++j)
    {
        Item it;
        it.user = true;
        it.name = "User " + juce::String (j);
        it.category = "User";
        it.index = j;
        items.push_back (it);
    }
    return items;
}

struct Rig
{
    Rig (int factoryCount = 30, int userCount = 3, int height = 612, bool withReveal = true, juce::String current = {})
    {
        itemsNow = numbered (factoryCount, userCount);
        PresetBrowser::Callbacks c;
        c.listItems = [this] { return itemsNow; };
        c.readFavourites = [this] { return favs; };
        c.writeFavourites = [this] (const juce::StringArray& k) { favs = k; };
        c.currentKey = [current] { return current; };
        c.loadItem = [this] (const Item& i) { loaded.add (i.key()); };
        c.close = [this] { ++closes; };
        c.keepOpen = [this] { return keepOpen; };
        c.setKeepOpen = [this] (bool on) { keepOpen = on; };
        c.renameItem = [this] (const Item& i, const juce::String& n) { renamed.add (i.key() + ">" + n); return renameAnswer; };
        c.deleteItem = [this] (const Item& i) { deleted.add (i.key()); return true; };
        c.setItemHidden = [this] (const Item& i, bool hide) { hidden.add (i.key() + (hide ? "+" : "-")); };
        if (withReveal)
            c.revealItem = [this] (const Item& i) { revealed.add (i.key()); };
        c.editItemMeta = [this] (const Item& i) { edited.add (i.key()); };
        browser = std::make_unique<PresetBrowser> (std::move (c));
        browser->setSize (1128, height);
    }

    // Centre of visible row n (counted from the first row drawn), right of the star column.
    juce::Point<float> rowPoint (int n) const { return browser->rowBounds (n).toFloat().getCentre(); }
    juce::Point<float> starPoint (int n) const
    {
        const auto r = browser->rowBounds (n).toFloat();
        return { r.getX() + 17.0f, r.getCentreY() };
    }

    bool key (int code, juce::ModifierKeys mods = {}) { return browser->keyPressed (juce::KeyPress (code, mods, 0)); }

    void click (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        browser->mouseDown (mouseAt (*browser, p, mods));
        browser->mouseUp (mouseAt (*browser, p, {}));
    }

    std::vector<Item> itemsNow;
    juce::StringArray favs, loaded, renamed, deleted, hidden, revealed, edited;
    juce::String renameAnswer;
    int closes = 0;
    bool keepOpen = false;
    std::unique_ptr<PresetBrowser> browser;
};

juce::StringArray menuTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        texts.add (item.isSeparator ? "-" : item.isSectionHeader ? "[" + item.text + "]" : item.text);
    }
    return texts;
}

// Runs the action of the menu row with this text.
bool runMenuRow (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().action)
        {
            auto action = it.getItem().action;
            action();
            return true;
        }
    return false;
}

/** Whether a text was drawn: its glyphs, white space aside, one after the other in one font. */
bool drawsText (const std::vector<ulmo::test::DrawnGlyph>& glyphs, const juce::String& text)
{
    std::vector<juce::Font> fonts;
    for (const auto& glyph : glyphs)
        if (std::find (fonts.begin(), fonts.end(), glyph.font) == fonts.end())
            fonts.push_back (glyph.font);

    for (const auto& font : fonts)
    {
        std::vector<int> wanted, drawn;
        juce::Array<int> numbers;
        juce::Array<float> offsets;
        font.getGlyphPositions (text, numbers, offsets); // one glyph per character
        for (int i = 0; i < juce::jmin (numbers.size(), text.length()); ++i)
            if (! juce::CharacterFunctions::isWhitespace (text[i]))
                wanted.push_back (numbers[i]);
        for (const auto& glyph : glyphs)
            if (glyph.font == font)
                drawn.push_back (glyph.glyph);
        if (! wanted.empty() && std::search (drawn.begin(), drawn.end(), wanted.begin(), wanted.end()) != drawn.end())
            return true;
    }
    return false;
}

class PresetBrowserView : public ulmo::test::GuiTest {};

TEST_F (PresetBrowserView, ArrowsMoveTheSelectionAndScrollOneRowAtATheEdge)
{
    Rig rig;
    auto& b = *rig.browser;
    ASSERT_EQ (b.visibleRowCount(), 10);
    const auto visible = b.visibleItems();

    // No selection: Down and Up both select the first row.
    EXPECT_TRUE (rig.key (juce::KeyPress::upKey));
    EXPECT_EQ (b.getSelectedKey(), visible[0].key());
    b.setSelectedKey ({});
    EXPECT_TRUE (rig.key (juce::KeyPress::downKey));
    EXPECT_EQ (b.getSelectedKey(), visible[0].key());
    EXPECT_TRUE (rig.loaded.isEmpty()); // KEEP OPEN off: arrows only select

    // From the tenth row of a longer list, Down selects the eleventh and scrolls by one.
    b.setSelectedKey (visible[9].key());
    EXPECT_TRUE (rig.key (juce::KeyPress::downKey));
    EXPECT_EQ (b.getSelectedKey(), visible[10].key());
    EXPECT_EQ (b.getFirstRow(), 1);

    // Up above the first drawn row scrolls back.
    b.setSelectedKey (visible[1].key());
    EXPECT_TRUE (rig.key (juce::KeyPress::upKey));
    EXPECT_EQ (b.getFirstRow(), 0);

    // The last row stays the last row, handled.
    b.setSelectedKey (visible.back().key());
    EXPECT_TRUE (rig.key (juce::KeyPress::downKey));
    EXPECT_EQ (b.getSelectedKey(), visible.back().key());

    // With a modifier the arrows are not the browser's.
    EXPECT_FALSE (rig.key (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier));

    // KEEP OPEN on: the arrows load as they go.
    rig.keepOpen = true;
    EXPECT_TRUE (rig.key (juce::KeyPress::upKey));
    EXPECT_EQ (rig.loaded, juce::StringArray ({ visible[visible.size() - 2].key() }));
    EXPECT_EQ (rig.closes, 0);
}

TEST_F (PresetBrowserView, ReturnLoadsAndClosesEscapeCloses)
{
    Rig rig;
    auto& b = *rig.browser;
    b.setSelectedKey ("F:Factory 04");
    rig.keepOpen = true; // Return closes whatever KEEP OPEN says
    EXPECT_TRUE (rig.key (juce::KeyPress::returnKey));
    EXPECT_EQ (rig.loaded, juce::StringArray ({ "F:Factory 04" }));
    EXPECT_EQ (rig.closes, 1);

    EXPECT_TRUE (rig.key (juce::KeyPress::escapeKey));
    EXPECT_EQ (rig.closes, 2);
    EXPECT_FALSE (rig.key (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier));

    // Escape in the search box closes too; typing there resets the scroll and filters rows.
    b.textEditorEscapeKeyPressed (b.getSearchBox());
    EXPECT_EQ (rig.closes, 3);

    b.getSearchBox().setText ("no such preset anywhere");
    EXPECT_TRUE (b.visibleItems().empty());
    EXPECT_FALSE (rig.key (juce::KeyPress::returnKey)); // empty list: not handled
    EXPECT_FALSE (rig.key (juce::KeyPress::downKey));
    EXPECT_EQ (rig.closes, 3);
}

TEST_F (PresetBrowserView, ClickLoadsAndClosesUnlessKeepOpenThenDoubleClickCloses)
{
    Rig rig;
    auto& b = *rig.browser;

    rig.click (rig.rowPoint (2));
    EXPECT_EQ (rig.loaded, juce::StringArray ({ b.visibleItems()[2].key() }));
    EXPECT_EQ (b.getSelectedKey(), b.visibleItems()[2].key());
    EXPECT_EQ (rig.closes, 1);

    rig.keepOpen = true;
    rig.click (rig.rowPoint (3));
    EXPECT_EQ (rig.loaded.size(), 2);
    EXPECT_EQ (rig.closes, 1);
    b.mouseDoubleClick (mouseAt (b, rig.rowPoint (3)));
    EXPECT_EQ (rig.closes, 2);

    // Double-click on the star or outside the rows does nothing.
    b.mouseDoubleClick (mouseAt (b, rig.starPoint (3)));
    b.mouseDoubleClick (mouseAt (b, { 5.0f, 5.0f }));
    EXPECT_EQ (rig.closes, 2);

    // KEEP OPEN key: flips the stored setting and lights from it.
    ASSERT_TRUE (b.getKeepOpenKey().isVisible());
    b.getKeepOpenKey().triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return ! rig.keepOpen; }));
    EXPECT_FALSE (b.getKeepOpenKey().lit);
}

// With no preset picked, the footer counts the presets and says what a click on a row does.
TEST_F (PresetBrowserView, FooterSaysAClickLoads)
{
    Rig rig (5, 2);
    auto& b = *rig.browser;
    const auto glyphs = ulmo::test::recordGlyphs (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) { b.paint (g); });
    EXPECT_TRUE (drawsText (glyphs, juce::String::fromUTF8 ("5 factory \xc2\xb7 2 user \xc2\xb7 Click to load")));
    EXPECT_FALSE (drawsText (glyphs, "Double-click"));
}

TEST_F (PresetBrowserView, StarColumnTogglesOnlyTheFavourite)
{
    Rig rig;
    auto& b = *rig.browser;
    const auto key = b.visibleItems()[1].key();

    rig.click (rig.starPoint (1));
    EXPECT_EQ (rig.favs, juce::StringArray ({ key }));
    EXPECT_TRUE (b.getSelectedKey().isEmpty());
    EXPECT_TRUE (rig.loaded.isEmpty());
    EXPECT_EQ (rig.closes, 0);

    rig.click (rig.starPoint (1));
    EXPECT_TRUE (rig.favs.isEmpty());
}

TEST_F (PresetBrowserView, WheelScrollsOneRowPerEvent)
{
    Rig rig;
    auto& b = *rig.browser;
    const auto wheel = [&] (float dx, float dy)
    {
        b.mouseWheelMove (mouseAt (b, rig.rowPoint (0)), juce::MouseWheelDetails { dx, dy, false, false, false });
    };

    wheel (0.0f, -5.0f);
    wheel (0.0f, -0.01f);
    EXPECT_EQ (b.getFirstRow(), 2);
    wheel (0.3f, 0.0f); // horizontal only: one row up
    EXPECT_EQ (b.getFirstRow(), 1);
    for (int i = 0; i < 100; ++i)
        wheel (0.0f, -1.0f);
    EXPECT_EQ (b.getFirstRow(), 33 - 10);
    for (int i = 0; i < 100; ++i)
        wheel (0.0f, 1.0f);
    EXPECT_EQ (b.getFirstRow(), 0);
}

TEST_F (PresetBrowserView, SectionClicksHoverAndTooltip)
{
    Rig rig;
    auto& b = *rig.browser;
    const auto userCell = b.sectionBounds (b.getSections().indexOf ("User")).toFloat().getCentre();
    rig.click (userCell);
    EXPECT_EQ (b.getSection(), "User");
    EXPECT_EQ ((int) b.visibleItems().size(), 3);
    EXPECT_TRUE (rig.loaded.isEmpty());

    rig.click (b.sectionBounds (0).toFloat().getCentre());
    b.mouseMove (mouseAt (b, rig.rowPoint (4)));
    EXPECT_EQ (b.getTooltip(), "Description 4");
    b.mouseExit (mouseAt (b, { 0.0f, 0.0f }));
    EXPECT_TRUE (b.getTooltip().isEmpty());
}

TEST_F (PresetBrowserView, RowMenusByKind)
{
    Rig rig;
    auto& b = *rig.browser;
    const auto items = b.getItems();

    EXPECT_EQ (menuTexts (b.rowMenu (items[0])), juce::StringArray ({ "[Factory 00]", "Load", "Add to favourites" })); // "Init": no Hide
    EXPECT_EQ (menuTexts (b.rowMenu (items[1])),
               juce::StringArray ({ "[Factory 01]", "Load", "Add to favourites", "-", "Hide" }));
    auto hiddenItem = items[2];
    hiddenItem.hidden = true;
    EXPECT_EQ (menuTexts (b.rowMenu (hiddenItem)).joinIntoString ("|"), "[Factory 02]|Load|Add to favourites|-|Unhide");
    EXPECT_EQ (menuTexts (b.rowMenu (items[30])),
               juce::StringArray ({ "[User 0]", "Load", "Add to favourites", "-", "Edit category / tags...", "Rename...",
                                    "Delete...", "Show in folder" }));

    Rig noReveal (5, 1, 612, false);
    EXPECT_FALSE (menuTexts (noReveal.browser->rowMenu (noReveal.browser->getItems()[5])).contains ("Show in folder"));

    // Actions: load without selecting or closing, favourites, hide with a refresh, edit, reveal.
    ASSERT_TRUE (runMenuRow (b.rowMenu (items[1]), "Load"));
    EXPECT_EQ (rig.loaded, juce::StringArray ({ "F:Factory 01" }));
    EXPECT_TRUE (b.getSelectedKey().isEmpty());
    EXPECT_EQ (rig.closes, 0);
    ASSERT_TRUE (runMenuRow (b.rowMenu (items[1]), "Add to favourites"));
    EXPECT_EQ (rig.favs, juce::StringArray ({ "F:Factory 01" }));
    EXPECT_EQ (menuTexts (b.rowMenu (items[1]))[2], "Remove from favourites");
    ASSERT_TRUE (runMenuRow (b.rowMenu (items[1]), "Hide"));
    EXPECT_EQ (rig.hidden, juce::StringArray ({ "F:Factory 01+" }));
    ASSERT_TRUE (runMenuRow (b.rowMenu (items[30]), "Edit category / tags..."));
    ASSERT_TRUE (runMenuRow (b.rowMenu (items[30]), "Show in folder"));
    EXPECT_EQ (rig.edited, juce::StringArray ({ "U:User 0" }));
    EXPECT_EQ (rig.revealed, juce::StringArray ({ "U:User 0" }));

    // A right click selects the row without loading and shows the menu, which stays open.
    ASSERT_TRUE (brax::testsupport::asAfterARealClickAt ({ 200, 200 }));
    rig.click (rig.rowPoint (3), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (b.getSelectedKey(), b.visibleItems()[3].key());
    EXPECT_TRUE (rig.loaded.size() == 1);
    pumpMessages (50);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages (50);
}

TEST_F (PresetBrowserView, RenameDialogAsksAndMovesTheSelection)
{
    Rig rig (5, 2);
    auto& b = *rig.browser;
    const auto user0 = b.getItems()[5];
    b.setSelectedKey (user0.key());

    const auto answerRename = [&] (const juce::String& text, int result)
    {
        EXPECT_TRUE (runMenuRow (b.rowMenu (user0), "Rename..."));
        auto* dialog = b.getOpenDialog();
        EXPECT_NE (dialog, nullptr);
        if (dialog == nullptr)
            return;
        EXPECT_EQ (dialog->getName(), "Rename preset");
        EXPECT_EQ (dialog->getTextEditorContents ("name"), user0.name);
        dialog->getTextEditor ("name")->setText (text);
        dialog->exitModalState (result);
        pumpMessages (50);
    };

    // Cancel, the same name and a blank name call nothing.
    answerRename ("Fresh", 0);
    answerRename ("User 0", 1);
    answerRename ("   ", 1);
    EXPECT_TRUE (rig.renamed.isEmpty());

    rig.renameAnswer = "Fresh Name";
    answerRename ("  Fresh Name  ", 1);
    EXPECT_EQ (rig.renamed, juce::StringArray ({ "U:User 0>Fresh Name" }));
    EXPECT_EQ (b.getSelectedKey(), "U:Fresh Name");

    // Renaming a preset that is not selected leaves the selection alone; a failed rename too.
    b.setSelectedKey ("F:Factory 02");
    answerRename ("Other", 1);
    EXPECT_EQ (b.getSelectedKey(), "F:Factory 02");
    b.setSelectedKey (user0.key());
    rig.renameAnswer = {};
    answerRename ("Failing", 1);
    EXPECT_EQ (b.getSelectedKey(), user0.key());
}

// The rename dialog's name field in the kit's look (the editor's look is the kit's menu look):
// the name, selected as the dialog opens, reads light on the selection, and the caret, shown
// or not, never covers a letter, with the name selected or the caret in front of its first
// letter. (The framework's field drew the selected name dark on dark blue, and its caret sat
// on the first letter's stem.)
TEST_F (PresetBrowserView, RenameFieldShowsTheSelectedNameReadableAndWhole)
{
    ulmo::MenuLook look;
    Rig rig (5, 2);
    auto& b = *rig.browser;
    b.setLookAndFeel (&look);
    ASSERT_TRUE (runMenuRow (b.rowMenu (b.getItems()[5]), "Rename..."));
    auto* dialog = b.getOpenDialog();
    ASSERT_NE (dialog, nullptr);
    auto* field = dialog->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    ASSERT_EQ (field->getText(), "User 0");

    // The name is selected as the dialog opens.
    for (const auto& read : ulmo::test::expectCaretClearOfLetters (*dialog, *field, 2.0f))
    {
        // Light letters on a dark field (under the selection too): the letters' cores are far
        // lighter than the darkest pixels they change.
        using ulmo::test::luminance;
        EXPECT_GT (read.letterPixels, 50);
        EXPECT_GT (luminance (read.lightest), 0.7f) << read.lightest.toDisplayString (true);
        EXPECT_GT (luminance (read.lightest) - luminance (read.darkest), 0.5f) << read.darkest.toDisplayString (true);
    }

    dialog->exitModalState (0);
    pumpMessages (50);
    b.setLookAndFeel (nullptr);
}

// The rename dialog is a window of its own: its name field holds the keyboard once the window
// is on the screen (the window system's input focus included), so typing goes straight into it.
TEST_F (PresetBrowserView, RenameDialogFieldHasTheKeyboardOnceShown)
{
    Rig rig (5, 2);
    auto& b = *rig.browser;
    ASSERT_TRUE (runMenuRow (b.rowMenu (b.getItems()[5]), "Rename..."));
    auto* dialog = b.getOpenDialog();
    ASSERT_NE (dialog, nullptr);
    auto* field = dialog->getTextEditor ("name");
    ASSERT_NE (field, nullptr);

    const auto typing = [&]
    {
        auto* peer = field->getPeer();
        return field->hasKeyboardFocus (false) && peer != nullptr && peer->isFocused();
    };
    EXPECT_TRUE (pumpUntil (typing)) << "the name field does not have the keyboard";

    dialog->exitModalState (0);
    pumpMessages (50);
}

TEST_F (PresetBrowserView, DeleteDialogConfirmsBeforeDeleting)
{
    Rig rig (5, 2);
    auto& b = *rig.browser;
    b.setSelectedKey ("U:User 1");
    ASSERT_TRUE (b.getDeleteKey().isEnabled());
    EXPECT_EQ (b.getDeleteKey().getTooltip(), juce::String::fromUTF8 ("DELETE \xc2\xb7 Move the selected user preset to the Trash."));

    b.getDeleteKey().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return b.getOpenDialog() != nullptr; })) << "no dialog opened";
    auto* dialog = b.getOpenDialog();
    EXPECT_EQ (dialog->getName(), "Delete preset");
    const auto question = ulmo::test::recordGlyphs (dialog->getWidth(), dialog->getHeight(),
                                                    [&] (juce::Graphics& g) { dialog->paintEntireComponent (g, false); });
    EXPECT_TRUE (drawsText (question, "Move \"User 1\" to the Trash?"));
    dialog->exitModalState (0);
    pumpMessages (50);
    EXPECT_TRUE (rig.deleted.isEmpty());

    ASSERT_TRUE (runMenuRow (b.rowMenu (b.getItems()[5]), "Delete..."));
    dialog = b.getOpenDialog();
    ASSERT_NE (dialog, nullptr);
    rig.itemsNow.erase (rig.itemsNow.begin() + 5);
    dialog->exitModalState (1);
    EXPECT_TRUE (pumpUntil ([&] { return ! rig.deleted.isEmpty(); })) << "nothing was deleted";
    EXPECT_EQ (rig.deleted, juce::StringArray ({ "U:User 0" }));
    EXPECT_EQ ((int) b.getItems().size(), 6); // refreshed

    // DELETE is off for a factory selection.
    b.setSelectedKey ("F:Factory 01");
    EXPECT_FALSE (b.getDeleteKey().isEnabled());
}

TEST_F (PresetBrowserView, AnswersAfterTheBrowserIsGoneDoNothing)
{
    Rig rig (5, 2);
    const auto user = rig.browser->getItems()[5];

    // A dialog open when the browser goes is dismissed with it, and its answer does nothing.
    ASSERT_TRUE (runMenuRow (rig.browser->rowMenu (user), "Delete..."));
    juce::Component::SafePointer<juce::AlertWindow> dialog (rig.browser->getOpenDialog());
    ASSERT_NE (dialog, nullptr);
    rig.browser.reset();
    EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; })) << "the dialog stayed open";
    EXPECT_TRUE (rig.deleted.isEmpty());

    // Row menu actions built by a browser that is gone do nothing.
    Rig again (5, 2);
    const auto menu = again.browser->rowMenu (again.browser->getItems()[5]);
    again.browser.reset();
    for (const auto* row : { "Load", "Add to favourites", "Edit category / tags...", "Rename...", "Delete...", "Show in folder" })
        EXPECT_TRUE (runMenuRow (menu, row)) << row;
    pumpMessages (50);
    EXPECT_TRUE (again.loaded.isEmpty() && again.favs.isEmpty() && again.edited.isEmpty() && again.revealed.isEmpty());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (PresetBrowserView, GeometryOfTheNormalAndCompactLayouts)
{
    // The first layout shows the selection as the third row, or as near as the list allows.
    struct Case { const char* current; int firstRow; };
    for (const auto& c : { Case { "F:Factory 12", 10 }, Case { "F:Factory 01", 0 }, Case { "U:User 2", 23 } })
    {
        Rig rig (30, 3, 612, true, c.current);
        EXPECT_EQ (rig.browser->getFirstRow(), c.firstRow) << c.current;
    }

    // Compact: two columns of section cells, 6 rows then 5 for 11 sections.
    PresetBrowser::Callbacks c;
    c.compact = true;
    c.categories = { "A", "B", "C", "D", "E", "F", "G" };
    PresetBrowser b (std::move (c));
    b.setSize (1445, 400);
    ASSERT_EQ (b.getSections().size(), 11);
    EXPECT_EQ (b.sectionBounds (0), juce::Rectangle<int> (28, 70, 147, 28));
    EXPECT_EQ (b.sectionBounds (5), juce::Rectangle<int> (28, 70 + 5 * 30, 147, 28));
    EXPECT_EQ (b.sectionBounds (6), juce::Rectangle<int> (28 + 153, 70, 147, 28));
    EXPECT_EQ (b.rowBounds (0), juce::Rectangle<int> (352, 100, 1445 - 390, 32));
    EXPECT_EQ (b.visibleRowCount(), (400 - 70 - 62 - 30) / 34);
    EXPECT_EQ (b.getSearchBox().getBounds(), juce::Rectangle<int> (140, 18, 1445 - 178 - 100 - 16 - 140, 34));
    EXPECT_EQ (b.getLoadKey().getBounds(), juce::Rectangle<int> (1445 - 138, 400 - 46, 110, 36));
}
} // namespace
