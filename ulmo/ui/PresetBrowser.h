#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "ulmo/ui/Glass.h"
#include "ulmo/ui/TextField.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ulmo
{
/** The kit's preset list: every preset of a product in sections, with search, USER and
    FACTORY filters, favourites, a recent list, selection and loading, and a row menu that
    renames, deletes and hides presets. It knows nothing of the product: everything it
    shows and does goes through one Callbacks value, and a callback that is absent hides
    the optional key or menu row it serves.

    Item key: "U:" + name for a user item, "F:" + name for a factory item. Keys are the
    browser's only identity; every comparison of them is exact. Message thread only. */
class PresetBrowser : public juce::Component,
                      public juce::TooltipClient,
                      public juce::TextEditor::Listener
{
public:
    /** One preset row. */
    struct Item
    {
        bool user = false;
        int index = 0;            // within its own group; read only by the product
        juce::String name;
        juce::String category;
        juce::String description;
        juce::StringArray tags;
        bool hidden = false;      // a factory preset the user hid
        int order = -1;           // Quick Start position, -1 = not in Quick Start
        juce::String summary;     // the SETTINGS column
        juce::String badge;       // the optional badge column; empty = no pill

        juce::String key() const { return (user ? "U:" : "F:") + name; }

        /** True when every term occurs, ignoring case, in the name, the category, the
            description or the tags joined with spaces. No terms: true. */
        bool matches (const juce::StringArray& terms) const;
    };

    /** What the browser asks of its product. Every function may be empty. */
    struct Callbacks
    {
        std::function<std::vector<Item>()> listItems;
        juce::StringArray categories;
        bool quickStart = false;
        juce::String badgeTitle;
        std::function<std::pair<juce::Colour, juce::Colour> (const Item&)> badgeColour;
        std::function<juce::StringArray()> readFavourites;
        std::function<void (const juce::StringArray&)> writeFavourites;
        std::function<juce::String (const Item&, const juce::String&)> renameItem;
        std::function<bool (const Item&)> deleteItem;
        std::function<void (const Item&)> revealItem;
        std::function<juce::String()> currentKey;
        std::function<void (const Item&)> loadItem;
        std::function<void (const Item&)> editItemMeta;
        std::function<void (const Item&, bool)> setItemHidden;
        std::function<juce::StringArray()> recentKeys;
        std::function<void()> saveAs;
        std::function<void()> close;
        std::function<bool()> keepOpen;
        std::function<void (bool)> setKeepOpen;
        bool compact = false;
    };

    explicit PresetBrowser (Callbacks callbacks);
    ~PresetBrowser() override;

    //==============================================================================
    // Model

    /** Reloads items, favourites and sections and keeps the scroll position in range. */
    void refresh();

    /** The row menu of an item: load, favourite, and (by kind) edit, rename, delete,
        show in folder, or hide / unhide. Each row reaches this browser through a safe
        pointer, so a menu answered after the browser is gone does nothing. */
    juce::PopupMenu rowMenu (const Item& item);

    /** Closes the row menu at once when it is open (its rows then do nothing). */
    void dismissRowMenu();

    /** Selects and loads an item, then closes unless KEEP OPEN is on. */
    void activate (const Item& item);

    void setSelectedKey (const juce::String& key);
    void setShowUser (bool show);
    void setShowFactory (bool show);
    void setSection (const juce::String& name);
    int countInSection (const juce::String& name) const;

    static juce::StringArray sectionNames (const std::vector<Item>& items, const juce::StringArray& categories,
                                           bool quickStart);
    static std::vector<Item> itemsInSection (const std::vector<Item>& items, const juce::String& section,
                                             const juce::String& search, const juce::StringArray& favourites,
                                             const juce::StringArray& recent);
    static juce::StringArray searchTerms (const juce::String& text);
    static juce::String tagLine (const Item& item);

    /** The current section with the search text, then the USER / FACTORY filters. */
    std::vector<Item> visibleItems() const;

    std::optional<Item> selectedItem() const;
    void select (const Item& item);
    void loadSelected();
    void toggleFavourite (const Item& item);

    //==============================================================================
    // View

    /** Lights FACTORY and USER from the filters, enables DELETE and LOAD, repaints. */
    void updateButtons();

    /** Rows that fit the list, at least 1. */
    int visibleRowCount() const;

    juce::Rectangle<int> sectionBounds (int n) const;
    juce::Rectangle<int> listBounds() const;
    juce::Rectangle<int> rowBounds (int n) const;
    /** Index into the visible list of the row under a point, or -1. */
    int rowAt (juce::Point<int> position) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    juce::String getTooltip() override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    //==============================================================================
    // State, readable by the product's tests.
    const Callbacks& getCallbacks() const noexcept { return callbacks; }
    const std::vector<Item>& getItems() const noexcept { return items; }
    const juce::StringArray& getSections() const noexcept { return sections; }
    const juce::StringArray& getFavourites() const noexcept { return favourites; }
    const juce::String& getSection() const noexcept { return section; }
    const juce::String& getSelectedKey() const noexcept { return selectedKey; }
    bool isShowingFactory() const noexcept { return showFactory; }
    bool isShowingUser() const noexcept { return showUser; }
    int getFirstRow() const noexcept { return firstRow; }

    juce::TextEditor& getSearchBox() noexcept { return search; }
    GlassButton& getFactoryKey() noexcept { return factoryKey; }
    GlassButton& getUserKey() noexcept { return userKey; }
    GlassButton& getDeleteKey() noexcept { return deleteKey; }
    GlassButton& getSaveAsKey() noexcept { return saveAsKey; }
    GlassButton& getLoadKey() noexcept { return loadKey; }
    GlassButton& getKeepOpenKey() noexcept { return keepOpenKey; }

    /** The rename and delete dialogs last opened by this browser (null when none or closed). */
    juce::AlertWindow* getOpenDialog() const noexcept { return openDialog.getComponent(); }

private:
    Callbacks callbacks;

    std::vector<Item> items;
    juce::StringArray sections;
    juce::StringArray favourites;
    juce::String section { "All" };
    juce::String selectedKey;
    bool showFactory = true, showUser = true;
    bool scrolledToSelection = false;
    int firstRow = 0;
    int hoverSection = -1, hoverRow = -1;

    TextField search;
    GlassButton factoryKey { "FACTORY" }, userKey { "USER" }, deleteKey { "DELETE" },
                saveAsKey { "SAVE AS..." }, loadKey { "LOAD" }, keepOpenKey { "KEEP OPEN" };
    juce::Component::SafePointer<juce::AlertWindow> openDialog;
    juce::Component::SafePointer<juce::Component> rowMenuWindow; // the row menu while it is open

    // Geometry of the current layout (normal or compact).
    struct Geometry
    {
        int listTop, footer, sectionColumn, gridColumns, cellWidth, cellPitch, cellHeight, headBand,
            rowPitch, rowHeight, searchY, footerKeyY, footerTextHeight;
        juce::Rectangle<int> title;
    };
    Geometry geometry() const;
    int listX() const;
    int listWidth() const;
    int rowWidth() const;
    bool keepOpenAnswer() const;
    void clampFirstRow();
    void closeBrowser();
    void remove (const Item& item);
    void rename (const Item& item);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
} // namespace ulmo
