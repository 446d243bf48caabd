// The preset browser's model: sections, search, filters, favourites, selection and loading.
// The component side (children, painting, input, dialogs) is in PresetBrowserView.cpp.
#include "ulmo/ui/PresetBrowser.h"

#include <algorithm>

namespace ulmo
{
// Each term has to occur in at least one of the four fields, but different terms may match
// different fields. With the terms {"warm", "pad"}, a preset named "Warm Lead" in category "Pad"
// matches. The first term that is found nowhere ends the check with false.
bool PresetBrowser::Item::matches (const juce::StringArray& terms) const
{
    // The tags are joined once, before the loop, so a term can also match across two neighbouring
    // tags joined by a space.
    const auto tagText = tags.joinIntoString (" ");

    for (const auto& term : terms)
        if (! name.containsIgnoreCase (term) && ! category.containsIgnoreCase (term)
            && ! description.containsIgnoreCase (term) && ! tagText.containsIgnoreCase (term))
            return false;

    return true;
}

//==============================================================================
juce::StringArray PresetBrowser::sectionNames (const std::vector<Item>& items, const juce::StringArray& categories,
                                               bool quickStart)
{
    // The three fixed sections always come first, then the optional Quick Start, then the
    // product's categories, then the factory categories found in the items. For example,
    // categories {"Bass", "User"} and a factory item in "Pad" give All, Favourites, Recent, Bass,
    // Pad, User.
    juce::StringArray names { "All", "Favourites", "Recent" };

    if (quickStart)
        names.add ("Quick Start");

    for (const auto& c : categories)
        names.addIfNotAlreadyThere (c);

    // User items, empty categories and "Init" add no section. A category that is already listed is
    // not added twice, so the product's own order wins.
    for (const auto& item : items)
        if (! item.user && item.category.isNotEmpty() && item.category != "Init")
            names.addIfNotAlreadyThere (item.category);

    // Whether or not the product listed "User", it ends up exactly once and last.
    names.removeString ("User", false);
    names.add ("User");
    return names;
}

juce::StringArray PresetBrowser::searchTerms (const juce::String& text)
{
    // Tokens split on spaces only, with no quote characters. Consecutive spaces give empty tokens,
    // and the emptiness check below drops them.
    juce::StringArray pieces, terms;
    pieces.addTokens (text.trim(), " ", {});

    for (auto piece : pieces)
    {
        // Every leading '#' is stripped, so "#pad" and "##pad" both search for "pad". A token made
        // only of '#' becomes empty and is dropped.
        while (piece.startsWithChar ('#'))
            piece = piece.substring (1);

        piece = piece.trim();

        if (piece.isNotEmpty())
            terms.add (piece);
    }

    return terms;
}

std::vector<PresetBrowser::Item> PresetBrowser::itemsInSection (const std::vector<Item>& items, const juce::String& name,
                                                                const juce::String& searchText,
                                                                const juce::StringArray& favouriteKeys,
                                                                const juce::StringArray& recent)
{
    const auto terms = searchTerms (searchText);
    std::vector<Item> result;

    // Recent keeps the order of the recent list, not the order of the items. A key that matches no
    // item adds nothing.
    if (name == "Recent")
    {
        for (const auto& key : recent)
            for (const auto& item : items)
                if (item.key() == key && item.matches (terms))
                    result.push_back (item);

        return result;
    }

    for (const auto& item : items)
    {
        bool belongs = false;

        // Any name other than the four special ones is treated as a category and compared exactly.
        if (name == "All")
            belongs = true;
        else if (name == "Favourites")
            belongs = favouriteKeys.contains (item.key());
        else if (name == "Quick Start")
            belongs = item.order >= 0;
        else if (name == "User")
            belongs = item.user;
        else
            belongs = item.category == name;

        if (belongs && item.matches (terms))
            result.push_back (item);
    }

    // The sort is stable, so rows with the same order keep their place from the item list.
    if (name == "Quick Start")
        std::stable_sort (result.begin(), result.end(), [] (const Item& a, const Item& b) { return a.order < b.order; });

    return result;
}

// Tags are trimmed and lower-cased, and blank ones are skipped: {" Warm", "", "Pad"} gives "#warm
// #pad".
juce::String PresetBrowser::tagLine (const Item& item)
{
    juce::StringArray words;

    for (const auto& tag : item.tags)
        if (tag.trim().isNotEmpty())
            words.add ("#" + tag.trim().toLowerCase());

    return words.joinIntoString (" ");
}

//==============================================================================
std::vector<PresetBrowser::Item> PresetBrowser::visibleItems() const
{
    // Without a recentKeys callback, the Recent section is empty.
    const auto recent = callbacks.recentKeys ? callbacks.recentKeys() : juce::StringArray();
    auto list = itemsInSection (items, section, search.getText(), favourites, recent);

    // The USER / FACTORY filters apply after the section and the search.
    list.erase (std::remove_if (list.begin(), list.end(),
                                [this] (const Item& item) { return item.user ? ! showUser : ! showFactory; }),
                list.end());
    return list;
}

int PresetBrowser::countInSection (const juce::String& name) const
{
    const auto recent = callbacks.recentKeys ? callbacks.recentKeys() : juce::StringArray();
    // These counts ignore both the search text and the USER / FACTORY filters, so the numbers
    // beside the sections stay the same while the user types.
    return (int) itemsInSection (items, name, {}, favourites, recent).size();
}

void PresetBrowser::refresh()
{
    items = callbacks.listItems ? callbacks.listItems() : std::vector<Item>();
    favourites = callbacks.readFavourites ? callbacks.readFavourites() : juce::StringArray();
    sections = sectionNames (items, callbacks.categories, callbacks.quickStart);

    // If the current section no longer exists in the new list, the browser falls back to All.
    if (! sections.contains (section))
        section = "All";

    // Clamped after the items change, because fewer rows can leave firstRow past the end.
    clampFirstRow();
    updateButtons();
}

void PresetBrowser::clampFirstRow()
{
    // The largest first row still shows a full page. With 30 visible items and 10 rows, firstRow
    // may range from 0 to 20. With fewer items than rows, only 0 is allowed.
    const auto limit = juce::jmax (0, (int) visibleItems().size() - visibleRowCount());
    firstRow = juce::jlimit (0, limit, firstRow);
}

//==============================================================================
std::optional<PresetBrowser::Item> PresetBrowser::selectedItem() const
{
    // Searches all items, not just the visible ones, so a selection hidden by the section or a
    // filter still counts for LOAD and DELETE.
    for (const auto& item : items)
        if (item.key() == selectedKey)
            return item;

    return std::nullopt;
}

void PresetBrowser::select (const Item& item)
{
    selectedKey = item.key();
    updateButtons();
}

void PresetBrowser::setSelectedKey (const juce::String& key)
{
    selectedKey = key;
    updateButtons();
}

void PresetBrowser::loadSelected()
{
    // Nothing loads without a selection or a loadItem callback, but the repaint happens either
    // way.
    if (const auto item = selectedItem(); item.has_value() && callbacks.loadItem)
    {
        const Item copy = *item;
        callbacks.loadItem (copy);
    }

    repaint();
}

bool PresetBrowser::keepOpenAnswer() const
{
    // With no keepOpen callback the answer is false, so each load closes the browser.
    return callbacks.keepOpen && callbacks.keepOpen();
}

void PresetBrowser::closeBrowser()
{
    if (callbacks.close)
        callbacks.close();
}

void PresetBrowser::activate (const Item& item)
{
    select (item);
    loadSelected();

    if (! keepOpenAnswer())
        closeBrowser();
}

void PresetBrowser::toggleFavourite (const Item& item)
{
    const auto key = item.key();

    // After every toggle, the whole list is written back through writeFavourites.
    if (favourites.contains (key))
        favourites.removeString (key, false);
    else
        favourites.add (key);

    if (callbacks.writeFavourites)
        callbacks.writeFavourites (favourites);

    repaint();
}

void PresetBrowser::setShowUser (bool show)
{
    // At least one filter always stays on: turning USER off while FACTORY is off leaves USER on.
    showUser = show || ! showFactory;
    firstRow = 0;
    updateButtons();
}

void PresetBrowser::setShowFactory (bool show)
{
    showFactory = show || ! showUser;
    firstRow = 0;
    updateButtons();
}

// Names missing from the current section list are ignored, so section always names an existing
// section.
void PresetBrowser::setSection (const juce::String& name)
{
    if (! sections.contains (name))
        return;

    section = name;
    firstRow = 0;
    repaint();
}
} // namespace ulmo
