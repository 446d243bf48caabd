// The preset browser's model: sections, search, filters, favourites, the recent section,
// selection and loading, driven through its callbacks without a product behind them.
#include "GuiFixture.h"

#include "ulmo/ui/PresetBrowser.h"

using ulmo::PresetBrowser;
using Item = PresetBrowser::Item;

namespace
{
// Builds a factory item. The default order of -1 keeps an item out of Quick Start, as the section
// cases show.
Item factory (const juce::String& name, const juce::String& category, const juce::String& description = {},
              juce::StringArray tags = {}, int order = -1)
{
    Item i;
    i.user = false;
    i.name = name;
    i.category = category;
    i.description = description;
    i.tags = tags;
    i.order = order;
    return i;
}

// Builds an item like factory but marked as user, with the category defaulting to "User".
Item user (const juce::String& name, const juce::String& category = "User", const juce::String& description = {},
           juce::StringArray tags = {})
{
    auto i = factory (name, category, description, tags);
    i.user = true;
    return i;
}

// Seven items: five factory items (two with order 0, one with order 2) and two user items, one of
// them in Drums.
std::vector<Item> sampleItems()
{
    return { factory ("Init", "Init", "Flat start"),
             factory ("Kick Leveller", "Drums", "Evens the kick", { "kick", "punch" }, 2),
             factory ("Vocal Glide", "Vocal", "Smooth levelling", { "vocal", "opto" }, 0),
             factory ("Bus Glue", "Mix Bus", "Holds the mix", { "glue" }),
             factory ("Extra Thing", "Lab", "Lab only", {}, 0),
             user ("My Kick", "Drums", "Mine", { "kick" }),
             user ("Scratch") };
}

// Returns the item names in order, so lists can be compared as StringArrays.
juce::StringArray names (const std::vector<Item>& items)
{
    juce::StringArray n;
    for (const auto& i : items)
        n.add (i.name);
    return n;
}

// Backs every callback with a member, so a check can change what the browser reads next by
// assigning to it, and can count reads, writes and closes. The lambdas capture this, so a Rig must
// stay where it was built.
struct Rig
{
    explicit Rig (std::vector<Item> list = sampleItems())
    {
        itemsNow = std::move (list);
        PresetBrowser::Callbacks c;
        c.listItems = [this] { return itemsNow; };
        c.categories = { "Drums", "Vocal", "User", "Mix Bus" };
        c.readFavourites = [this] { ++favouriteReads; return storedFavourites; };
        c.writeFavourites = [this] (const juce::StringArray& k) { storedFavourites = k; ++favouriteWrites; };
        c.recentKeys = [this] { return recent; };
        c.currentKey = [this] { return current; };
        // The recorded keys come from Item::key(); the expectations show "F:" for factory items
        // and "U:" for user items, followed by the name.
        c.loadItem = [this] (const Item& i) { loaded.add (i.key()); };
        c.close = [this] { ++closes; };
        browser = std::make_unique<PresetBrowser> (std::move (c));
        browser->setSize (1128, 400);
    }

    std::vector<Item> itemsNow;
    juce::StringArray storedFavourites, recent, loaded;
    juce::String current;
    int favouriteReads = 0, favouriteWrites = 0, closes = 0;
    std::unique_ptr<PresetBrowser> browser;
};

class PresetBrowserModel : public ulmo::test::GuiTest {};

TEST_F (PresetBrowserModel, SectionsPutTheProductsCategoriesFirstAndUserLast)
{
    const auto items = sampleItems();
    // Product categories follow the three fixed sections in the given order, with "User" skipped
    // there. Other factory categories come next in item order ("Lab"), and "User" is always last.
    EXPECT_EQ (PresetBrowser::sectionNames (items, { "Drums", "Vocal", "User", "Mix Bus" }, false),
               juce::StringArray ({ "All", "Favourites", "Recent", "Drums", "Vocal", "Mix Bus", "Lab", "User" }));
    // With the flag set, "Quick Start" follows "Recent". An empty category list leaves the
    // categories in item order.
    EXPECT_EQ (PresetBrowser::sectionNames (items, {}, true),
               juce::StringArray ({ "All", "Favourites", "Recent", "Quick Start", "Drums", "Vocal", "Mix Bus", "Lab", "User" }));

    // A user-only category gets no section of its own; "Init" never does.
    std::vector<Item> onlyUser { user ("A", "Keys / Synth"), factory ("I", "Init") };
    EXPECT_EQ (PresetBrowser::sectionNames (onlyUser, {}, false), juce::StringArray ({ "All", "Favourites", "Recent", "User" }));
}

TEST_F (PresetBrowserModel, ItemsOfEachSectionAndTheirCounts)
{
    const auto items = sampleItems();
    // "F:Missing" names no item, and the recent list holds an unknown key and a repeat, so that
    // what gets dropped and what gets kept is checked.
    const juce::StringArray favs { "F:Bus Glue", "U:Scratch", "F:Missing" };
    const juce::StringArray recent { "U:My Kick", "F:Nothing", "F:Init", "U:My Kick" };

    struct Case { const char* section; juce::StringArray expected; };
    const Case cases[] {
        { "All", { "Init", "Kick Leveller", "Vocal Glide", "Bus Glue", "Extra Thing", "My Kick", "Scratch" } },
        { "Favourites", { "Bus Glue", "Scratch" } },            // item order, not favourites order
        { "Recent", { "My Kick", "Init", "My Kick" } },         // recent order, repeats kept, unknown keys skipped
        { "Quick Start", { "Vocal Glide", "Extra Thing", "Kick Leveller" } }, // by order, stable
        { "User", { "My Kick", "Scratch" } },
        { "Drums", { "Kick Leveller", "My Kick" } },             // user presets under their category too
        { "Init", { "Init" } },
        { "Nowhere", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (names (PresetBrowser::itemsInSection (items, c.section, {}, favs, recent)), c.expected) << c.section;

    Rig rig;
    rig.storedFavourites = favs;
    rig.recent = recent;
    // refresh makes the browser read the favourites and recent keys that were just assigned.
    rig.browser->refresh();
    EXPECT_EQ (rig.browser->countInSection ("All"), 7);
    // The count is three, not two: the repeat of My Kick counts and the unknown key does not.
    EXPECT_EQ (rig.browser->countInSection ("Recent"), 3);
    EXPECT_EQ (rig.browser->countInSection ("Favourites"), 2);

    // Counts ignore the search text and the filters.
    rig.browser->getSearchBox().setText ("kick");
    rig.browser->setShowUser (false);
    EXPECT_EQ (rig.browser->countInSection ("All"), 7);
    EXPECT_EQ (rig.browser->countInSection ("User"), 2);
}

TEST_F (PresetBrowserModel, SearchMatchesEveryTermAcrossNameCategoryDescriptionAndTags)
{
    // Terms are split on spaces and lose any leading #, and an empty result means no filtering.
    // Case is kept in the terms, while matching ignores it.
    EXPECT_EQ (PresetBrowser::searchTerms ("  #kick  PUNCH ##  "), juce::StringArray ({ "kick", "PUNCH" }));
    EXPECT_TRUE (PresetBrowser::searchTerms ("   ").isEmpty());
    EXPECT_TRUE (PresetBrowser::searchTerms ("## #").isEmpty());

    const auto items = sampleItems();
    struct Case { const char* search; juce::StringArray expected; };
    const Case cases[] {
        { "leveller", { "Kick Leveller" } },                     // name, any case
        { "MIX bus", { "Bus Glue" } },                           // category
        { "smooth", { "Vocal Glide" } },                         // description
        { "#opto", { "Vocal Glide" } },                          // tag with a leading #
        { "#kick  drums", { "Kick Leveller", "My Kick" } },      // two terms, both needed
        { "kick vocal", {} },
        { "  ", { "Init", "Kick Leveller", "Vocal Glide", "Bus Glue", "Extra Thing", "My Kick", "Scratch" } },
        { "opto glue", {} },
        { "vocal opto", { "Vocal Glide" } },                     // tags joined with spaces
    };

    // Search runs in the All section with no favourites and no recent keys.
    for (const auto& c : cases)
        EXPECT_EQ (names (PresetBrowser::itemsInSection (items, "All", c.search, {}, {})), c.expected) << c.search;
}

TEST_F (PresetBrowserModel, FiltersNeverHideBothKindsAndResetTheScroll)
{
    Rig rig;
    auto& b = *rig.browser;

    // Hiding factory presets leaves just the two user items.
    b.setShowFactory (false);
    EXPECT_EQ (names (b.visibleItems()), juce::StringArray ({ "My Kick", "Scratch" }));
    b.setShowUser (false); // would leave nothing: USER stays on
    EXPECT_TRUE (b.isShowingUser());
    EXPECT_FALSE (b.isShowingFactory());

    b.setShowFactory (true);
    b.setShowUser (false);
    EXPECT_EQ (names (b.visibleItems()), juce::StringArray ({ "Init", "Kick Leveller", "Vocal Glide", "Bus Glue", "Extra Thing" }));
    b.setShowFactory (false);
    EXPECT_TRUE (b.isShowingFactory());

    // The keys: FACTORY turns off only while both are on, else back on.
    b.setShowUser (true);
    // Key clicks are handled through the message loop, so the state is polled with pumpUntil.
    b.getFactoryKey().triggerClick();
    EXPECT_TRUE (ulmo::test::pumpUntil ([&] { return ! b.isShowingFactory(); }));
    EXPECT_FALSE (b.getFactoryKey().lit);
    b.getUserKey().triggerClick(); // FACTORY is off: USER click turns nothing off
    // Messages are pumped so that the click has run before the check that nothing changed.
    ulmo::test::pumpMessages (20);
    EXPECT_TRUE (b.isShowingUser());
    b.getFactoryKey().triggerClick();
    EXPECT_TRUE (ulmo::test::pumpUntil ([&] { return b.isShowingFactory(); }));
    EXPECT_TRUE (b.getFactoryKey().lit && b.getUserKey().lit);
}

TEST_F (PresetBrowserModel, FavouritesToggleAndAreWrittenWhole)
{
    Rig rig;
    rig.storedFavourites = { "F:Bus Glue" };
    rig.browser->refresh();
    auto& b = *rig.browser;

    const auto kick = sampleItems()[1];
    // A favourite that is not yet stored is appended, and the whole list is written each time.
    b.toggleFavourite (kick);
    EXPECT_EQ (rig.storedFavourites, juce::StringArray ({ "F:Bus Glue", "F:Kick Leveller" }));
    b.toggleFavourite (sampleItems()[3]);
    // Toggling an existing favourite removes it, which leaves one entry after two writes.
    EXPECT_EQ (rig.storedFavourites, juce::StringArray ({ "F:Kick Leveller" }));
    EXPECT_EQ (rig.favouriteWrites, 2);

    // The product's store is the truth: a refresh reads it again.
    rig.storedFavourites = { "U:Scratch" };
    // refresh replaces the in-memory favourites with what the store now holds.
    b.refresh();
    EXPECT_EQ (b.getFavourites(), juce::StringArray ({ "U:Scratch" }));
}

TEST_F (PresetBrowserModel, SelectionStartsAtTheCurrentKeyAndLoadsThroughTheProduct)
{
    {
        Rig fresh; // no current key: nothing selected
        EXPECT_TRUE (fresh.browser->getSelectedKey().isEmpty());
        EXPECT_FALSE (fresh.browser->getLoadKey().isEnabled());
        EXPECT_FALSE (fresh.browser->getDeleteKey().isEnabled());
    }

    PresetBrowser::Callbacks c;
    c.listItems = [] { return sampleItems(); };
    c.currentKey = [] { return juce::String ("U:My Kick"); };
    juce::StringArray loaded;
    int closes = 0;
    bool keep = false;
    c.loadItem = [&] (const Item& i) { loaded.add (i.key()); };
    c.close = [&] { ++closes; };
    // keepOpen is read at each activation; while it returns false, activate closes the browser.
    c.keepOpen = [&] { return keep; };
    PresetBrowser b (std::move (c));

    // The first selection comes from currentKey, and it enables LOAD and DELETE.
    EXPECT_EQ (b.getSelectedKey(), "U:My Kick");
    EXPECT_TRUE (b.getLoadKey().isEnabled());
    EXPECT_TRUE (b.getDeleteKey().isEnabled());

    // The selection may lie outside the visible list: LOAD still loads it.
    b.setSection ("Vocal");
    // The "Vocal" section does not show My Kick, yet loadSelected loads it.
    b.loadSelected();
    EXPECT_EQ (loaded, juce::StringArray ({ "U:My Kick" }));

    // activate loads the given item whatever is selected, then closes.
    b.activate (sampleItems()[2]);
    EXPECT_EQ (loaded[1], "F:Vocal Glide");
    EXPECT_EQ (closes, 1);
    // With keep set to true, the next activation loads but no close follows.
    keep = true;
    b.activate (sampleItems()[3]);
    EXPECT_EQ (closes, 1);

    // A key of no item selects nothing.
    b.setSelectedKey ("F:Gone");
    EXPECT_FALSE (b.selectedItem().has_value());
    EXPECT_FALSE (b.getLoadKey().isEnabled());
    b.loadSelected();
    // There are still three loads: My Kick, Vocal Glide and Bus Glue. Loading with no item
    // selected does nothing.
    EXPECT_EQ (loaded.size(), 3);
}

TEST_F (PresetBrowserModel, RefreshFallsBackToAllAndClampsTheScroll)
{
    std::vector<Item> many;
    // Forty presets in Drums, except the last, which is alone in "Lonely".
    for (int i = 0; i < 40; ++i)
        many.push_back (factory ("Preset " + juce::String (i), i == 39 ? "Lonely" : "Drums"));

    Rig rig (many);
    auto& b = *rig.browser;
    b.setSection ("Lonely");
    EXPECT_EQ (b.getSection(), "Lonely");
    // An unknown section name leaves the current section unchanged.
    b.setSection ("No such section");
    EXPECT_EQ (b.getSection(), "Lonely");

    rig.itemsNow.pop_back(); // the last "Lonely" item goes
    b.refresh();
    // The section has gone, so refresh falls back to All.
    EXPECT_EQ (b.getSection(), "All");

    // Scrolled to the end, then the list shrinks: the last page stays full.
    const auto rows = b.visibleRowCount();
    ASSERT_GT (rows, 1);
    // A hundred wheel steps down over the list scroll past the end, which must be clamped.
    for (int i = 0; i < 100; ++i)
        b.mouseWheelMove (ulmo::test::mouseAt (b, { 600.0f, 200.0f }), juce::MouseWheelDetails { 0.0f, -1.0f, false, false, false });
    // With 39 items the first row is 39 − rows, which keeps the last page full.
    EXPECT_EQ (b.getFirstRow(), 39 - rows);

    rig.itemsNow.resize (20);
    b.refresh();
    // After the list shrinks to 20 items, refresh moves the first row back to 20 − rows.
    EXPECT_EQ (b.getFirstRow(), 20 - rows);

    rig.itemsNow.resize (3);
    b.refresh();
    // Three items fit on one page, so the first row is 0.
    EXPECT_EQ (b.getFirstRow(), 0);
}

TEST_F (PresetBrowserModel, TagLineAndAbsentCallbacks)
{
    Item i = factory ("X", "Drums", {}, { " Kick", "", "  ", "PUNCH " });
    // tagLine trims and lowercases each tag, drops empty ones, and joins the rest as #tag
    // separated by single spaces.
    EXPECT_EQ (PresetBrowser::tagLine (i), "#kick #punch");

    // A browser with no callbacks at all has no items, and only the fixed sections and User.
    PresetBrowser empty ({});
    empty.setSize (1128, 400);
    EXPECT_TRUE (empty.getItems().empty());
    EXPECT_EQ (empty.getSections(), juce::StringArray ({ "All", "Favourites", "Recent", "User" }));
    // With no keepOpen callback, the keep-open key is hidden.
    EXPECT_FALSE (empty.getKeepOpenKey().isVisible());
    empty.toggleFavourite (i); // no writer: lasts until the next refresh
    EXPECT_EQ (empty.getFavourites(), juce::StringArray ({ "F:X" }));
    empty.refresh();
    EXPECT_TRUE (empty.getFavourites().isEmpty());
    // SAVE AS and LOAD are clicked and their messages pumped with no callbacks behind them.
    empty.getSaveAsKey().triggerClick();
    empty.getLoadKey().triggerClick();
    ulmo::test::pumpMessages (20);
    EXPECT_FALSE (empty.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); // no close: not handled
}
} // namespace
