// Menu rows with tooltips: drawn and sized exactly like plain rows of the look, chosen like
// them, and reporting their tooltip.
#include "GuiFixture.h"

#include "ulmo/ui/Looks.h"
#include "ulmo/ui/TipRow.h"

#include <algorithm>

namespace
{
using namespace ulmo;
using namespace ulmo::test;

// Lists every top-level window on the desktop. Callers keep the list taken before showing a menu
// and compare against it later.
std::vector<juce::Component*> desktopWindows()
{
    std::vector<juce::Component*> windows;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        windows.push_back (juce::Desktop::getInstance().getComponent (i));
    return windows;
}

// Returns the first window missing from the earlier list, which is the menu that just opened, or
// null when there is none.
juce::Component* newWindow (const std::vector<juce::Component*>& before)
{
    for (auto* c : desktopWindows())
        if (std::find (before.begin(), before.end(), c) == before.end())
            return c;
    return nullptr;
}

/** Shows a menu at a fixed place and returns its window (null when none appeared). */
juce::Component* showMenu (juce::PopupMenu& menu, const std::vector<juce::Component*>& before)
{
    // showMenuAsync returns at once and the window appears only after messages are processed. The
    // fixed target area puts every rendered menu in the same place.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 200, 200, 10, 10 }));
    juce::Component* window = nullptr;
    // The predicate stores the window it finds, so the wait and the lookup are done in one step.
    pumpUntil ([&] { return (window = newWindow (before)) != nullptr; });
    return window;
}

void closeMenus (const std::vector<juce::Component*>& before)
{
    juce::PopupMenu::dismissAllActiveMenus();
    // Waits until every window opened since the earlier list has gone, so the next menu's lookup
    // cannot pick up a stale window.
    pumpUntil ([&] { return newWindow (before) == nullptr; });
}

/** The rendered window of a shown menu. */
juce::Image renderShownMenu (MenuLook& look, juce::PopupMenu menu)
{
    // The menu is taken by value, so only this copy gets the look.
    menu.setLookAndFeel (&look);
    const auto before = desktopWindows();
    // A SafePointer is used because the window may be deleted before the snapshot; in that case an
    // invalid image is returned.
    const juce::Component::SafePointer<juce::Component> window (showMenu (menu, before));
    juce::Image image;
    if (window != nullptr)
        image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    closeMenus (before);
    return image;
}

template <typename Predicate>
juce::Component* findChild (juce::Component& parent, Predicate predicate)
{
    // Searches depth first: each child is tested before its own children, and the first match is
    // returned.
    for (auto* child : parent.getChildren())
    {
        if (predicate (*child))
            return child;
        if (auto* found = findChild (*child, predicate))
            return found;
    }
    return nullptr;
}

TEST (TipRow, ReportsItsTooltipAndKeepsItsOwnCopyOfTheItem)
{
    int calls = 0;
    juce::PopupMenu menu;
    {
        // The item lives only inside this block, so the check below shows the row keeps its own
        // copy.
        auto item = makeMenuItem ("Tooltips", "ON", [&] { ++calls; }, true, true);
        addTipRow (menu, item, juce::String::fromUTF8 ("TOOLTIPS \xc2\xb7 help balloons"));
    } // the caller's item is gone

    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    const auto& item = it.getItem();
    auto* row = dynamic_cast<TipRow*> (item.customComponent.get());
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getTooltip(), juce::String::fromUTF8 ("TOOLTIPS \xc2\xb7 help balloons"));
    EXPECT_TRUE (row->isTriggeredAutomatically());
    EXPECT_EQ (row->item.text, "Tooltips");
    EXPECT_EQ (row->item.shortcutKeyDescription, "ON");
    EXPECT_TRUE (row->item.isTicked);
    // The copy has no custom component; otherwise the row would hold a reference to itself.
    EXPECT_EQ (row->item.customComponent, nullptr) << "no cycle through the row's own copy";
    ASSERT_TRUE (item.action != nullptr);
    // Calling the menu item's action runs the original callback, so the copy did not lose it.
    item.action();
    EXPECT_EQ (calls, 1);
}

TEST (TipRow, SizedAndDrawnExactlyLikeAPlainRowInAShownMenu)
{
    // The rows cover empty, short and longer value text, the enabled and ticked states, and three
    // menu scales.
    const struct
    {
        const char* value;
        bool enabled, ticked;
        float scale;
    } rows[] = {
        { "", true, false, 1.0f },
        { "", true, true, 1.0f },
        { "", false, false, 1.0f },
        { "ON", true, false, 0.9f },
        { "#0412", true, true, 1.35f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.value) + (row.enabled ? " enabled" : " disabled") + (row.ticked ? " ticked" : "")
                      + " at " + juce::String (row.scale));
        ScopedMenuScale scale (row.scale);
        MenuLook look;

        // The same menu is built with the item added as a tip row or as a plain item. The header,
        // separator and second item around it show whether the row changes the layout of its
        // neighbours.
        auto build = [&] (bool tip) {
            juce::PopupMenu menu;
            menu.addSectionHeader (juce::String::fromUTF8 ("UNIT \xc2\xb7 TOLERANCE"));
            auto item = makeMenuItem (juce::String::fromUTF8 ("#0101 \xc2\xb7 MATCHED PAIR"), row.value, [] {}, row.enabled, row.ticked);
            if (tip)
                addTipRow (menu, item, "a tooltip");
            else
                menu.addItem (item);
            menu.addSeparator();
            menu.addItem (makeMenuItem ("RANDOM UNIT", {}, [] {}, true, false));
            return menu;
        };

        const auto plain = renderShownMenu (look, build (false));
        const auto tipped = renderShownMenu (look, build (true));
        ASSERT_TRUE (plain.isValid());
        ASSERT_TRUE (tipped.isValid());
        EXPECT_EQ (plain.getBounds(), tipped.getBounds());
        // Identical bounds and pixels mean the tip row takes the same room and draws the same as a
        // plain row.
        EXPECT_TRUE (samePixels (plain, tipped));
    }
}

TEST (TipRow, CoversItsWholeRowSoTheTooltipShowsEverywhereOnIt)
{
    ScopedMenuScale scale (0.9f);
    MenuLook look;
    juce::PopupMenu menu;
    menu.setLookAndFeel (&look);
    addTipRow (menu, makeMenuItem ("Check for updates", "OFF", [] {}, true, false), juce::String::fromUTF8 ("UPDATES \xc2\xb7 once a day"));

    const auto before = desktopWindows();
    auto* window = showMenu (menu, before);
    ASSERT_NE (window, nullptr);

    // Finds the tip row among the window's descendants; its parent is the holder the menu puts it
    // in.
    auto* row = dynamic_cast<TipRow*> (findChild (*window, [] (juce::Component& c) { return dynamic_cast<TipRow*> (&c) != nullptr; }));
    ASSERT_NE (row, nullptr);
    auto* holder = row->getParentComponent();
    ASSERT_NE (holder, nullptr);
    // The row fills its holder, so no part of the holder lies outside the row.
    EXPECT_EQ (row->getBounds(), holder->getLocalBounds());

    // Probes at the left edge, the middle and the right edge at mid-height. getComponentAt returns
    // the row at each point, so tooltip lookups there land on the row.
    for (const auto x : { 1, holder->getWidth() / 2, holder->getWidth() - 2 })
    {
        const auto at = window->getLocalPoint (holder, juce::Point<int> (x, holder->getHeight() / 2));
        EXPECT_EQ (window->getComponentAt (at), row) << x;
    }

    closeMenus (before);
}

TEST (TipRow, HighlightedLikeAPlainRowOnlyWhenEnabled)
{
    ScopedMenuScale scale (1.0f);
    MenuLook look;
    const juce::PopupMenu::Options options;

    for (const auto enabled : { true, false })
    {
        // Each pass is checked once enabled and once disabled, always with the row highlighted.
        const auto item = makeMenuItem ("Row", "ON", {}, enabled, false);
        TipRow row (item, "tip");
        row.setLookAndFeel (&look);
        row.setSize (220, 21);
        row.setHighlighted (true);

        const auto drawn = drawInto (220, 21, [&] (juce::Graphics& g) { row.paint (g); }, juce::Colour (0xff202020));
        const auto expected = drawInto (220, 21, [&] (juce::Graphics& g) {
            // The third argument is the highlight flag. Passing enabled there means a disabled row
            // must draw unhighlighted even though setHighlighted(true) was called.
            look.drawPopupMenuItemWithOptions (g, { 0, 0, 220, 21 }, enabled, item, options);
        }, juce::Colour (0xff202020));
        EXPECT_TRUE (samePixels (drawn, expected)) << enabled;

        int w = 0, h = 0, pw = 0, ph = 0;
        row.getIdealSize (w, h);
        // The plain row's ideal size is measured for the text and the value joined by three
        // spaces.
        look.getIdealPopupMenuItemSizeWithOptions ("Row   ON", false, -1, pw, ph, options);
        EXPECT_EQ (w, pw);
        EXPECT_EQ (h, ph);
        row.setLookAndFeel (nullptr);
    }
}

TEST (TipRow, ChosenLikeAPlainRowAndNeverWhenDisabled)
{
    ScopedMenuScale scale (1.0f);
    MenuLook look;

    struct Case
    {
        bool firstEnabled;
        // expected is 1 when the tip row's action runs and 2 when the plain row's action runs.
        int expected;
    };
    for (const auto& c : { Case { true, 1 }, Case { false, 2 } })
    {
        int chosen = 0;
        juce::PopupMenu menu;
        menu.setLookAndFeel (&look);
        // When the tip row is disabled, the down key skips it, so the plain row is chosen instead.
        addTipRow (menu, makeMenuItem ("Tip row", {}, [&] { chosen = 1; }, c.firstEnabled, false), "tip");
        menu.addItem (makeMenuItem ("Plain row", {}, [&] { chosen = 2; }, true, false));

        const auto before = desktopWindows();
        auto* window = showMenu (menu, before);
        ASSERT_NE (window, nullptr);

        // The first key down highlights the first row that can be chosen.
        window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        window->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // The chosen action runs after the menu handles Return, so the test waits until it has
        // run.
        EXPECT_TRUE (pumpUntil ([&] { return chosen != 0; })) << c.firstEnabled;
        EXPECT_EQ (chosen, c.expected);
        closeMenus (before);
    }
}
} // namespace
