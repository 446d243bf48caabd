// The preset meta plate: tag typing and completion, keys, the chip row, values handed to the
// save function, and its own lifetime over a parent.
#include "GuiFixture.h"

#include "ulmo/ui/PresetMetaPlate.h"

using ulmo::PresetMetaPlate;
using ulmo::test::pumpMessages;

namespace
{
struct MetaPlateRig
{
    explicit MetaPlateRig (bool isNew = true, PresetMetaPlate::Values initial = { "Start", "Drums", { "kick" }, "Old" },
                  juce::StringArray categories = { "User", "Drums", "Vocal" })
    {
        parent = std::make_unique<juce::Component>();
        parent->setSize (1200, 562);
        PresetMetaPlate::Options options;
        options.categories = categories;
        options.knownTags = { "punch", "punchy", "room", "kick" };
        plate = PresetMetaPlate::show (*parent, "Save preset", isNew, initial, options,
                                       [this] (const PresetMetaPlate::Values& v) { saved.push_back (v); }, 1.0f);
    }

    ~MetaPlateRig()
    {
        parent.reset(); // deletes a plate still open
        pumpMessages (20);
    }

    void type (juce::TextEditor& box, const juce::String& text)
    {
        box.insertTextAtCaret (text);
        pumpMessages (20); // change messages arrive later
    }

    bool key (int code) { return safe->keyPressed (juce::KeyPress (code)); }

    std::unique_ptr<juce::Component> parent;
    PresetMetaPlate* plate = nullptr;
    juce::Component::SafePointer<PresetMetaPlate> safe { nullptr };
    std::vector<PresetMetaPlate::Values> saved;
};

class PresetMetaPlateTest : public ulmo::test::GuiTest {};

TEST_F (PresetMetaPlateTest, TypingCommasCommitsLowerCaseChipsOnce)
{
    MetaPlateRig rig;
    rig.safe = rig.plate;
    auto& input = rig.plate->getTagInput();

    rig.type (input, "Big,");
    rig.type (input, "#Room ,");
    EXPECT_EQ (rig.plate->getChips(), juce::StringArray ({ "kick", "big", "room" }));
    EXPECT_TRUE (input.getText().isEmpty());
    rig.type (input, "BIG,");
    EXPECT_EQ (rig.plate->getChips().size(), 3);

    EXPECT_EQ (PresetMetaPlate::defaultSplitTags (" #A, ,b,## c ,a"), juce::StringArray ({ "a", "b", "c" }));
}

TEST_F (PresetMetaPlateTest, ReturnEscapeTabAndFocusLossInTheTagInput)
{
    MetaPlateRig rig;
    rig.safe = rig.plate;
    auto& p = *rig.plate;
    auto& input = p.getTagInput();

    // Return with text commits and keeps the input; Return when empty saves.
    input.setText ("wide");
    p.textEditorReturnKeyPressed (input);
    EXPECT_TRUE (p.getChips().contains ("wide"));
    EXPECT_TRUE (rig.saved.empty());

    // Escape with text only clears it.
    input.setText ("zzz");
    p.textEditorEscapeKeyPressed (input);
    EXPECT_TRUE (input.getText().isEmpty());
    EXPECT_FALSE (p.isClosing());

    // Tab completes the first known tag that is not a chip yet; without a match it only
    // reports the key handled.
    input.setText ("pun");
    EXPECT_EQ (p.tagSuggestion(), "punch");
    p.mouseDown (ulmo::test::mouseAt (p, p.chipBounds().rects.back().getCentre())); // opens the input
    EXPECT_TRUE (p.isTagInputOpen());
    EXPECT_TRUE (rig.key (juce::KeyPress::tabKey));
    EXPECT_TRUE (p.getChips().contains ("punch"));
    input.setText ("pun");
    EXPECT_EQ (p.tagSuggestion(), "punchy");
    input.setText ("xyz");
    EXPECT_TRUE (rig.key (juce::KeyPress::tabKey));
    EXPECT_FALSE (p.getChips().contains ("xyz"));

    // Leaving the input commits its text and hides it.
    p.textEditorFocusLost (input);
    EXPECT_TRUE (p.getChips().contains ("xyz"));
    EXPECT_FALSE (p.isTagInputOpen());

    // Return in the empty input saves.
    p.textEditorReturnKeyPressed (input);
    ASSERT_EQ (rig.saved.size(), 1u);
    EXPECT_TRUE (p.isClosing());
    EXPECT_FALSE (p.isVisible());
    EXPECT_TRUE (ulmo::test::pumpUntil ([&] { return rig.safe == nullptr; })) << "deleted later by itself";
}

TEST_F (PresetMetaPlateTest, SavedValuesIncludePendingTagTextAndRequireANameWhenNew)
{
    MetaPlateRig rig (true, { "  ", "Nowhere", {}, "" }, {});
    rig.safe = rig.plate;
    auto& p = *rig.plate;
    EXPECT_EQ (p.getOptions().categories, juce::StringArray ({ "User" }));
    EXPECT_EQ (p.currentValues().category, "User");

    // No name: nothing saved, the plate stays.
    EXPECT_TRUE (rig.key (juce::KeyPress::returnKey));
    EXPECT_TRUE (rig.saved.empty());
    EXPECT_FALSE (p.isClosing());

    p.getNameBox().setText ("  Mine  ");
    p.getDescriptionBox().setText ("  one line  ");
    p.getTagInput().setText ("Pending, more");
    EXPECT_TRUE (rig.key (juce::KeyPress::returnKey));
    ASSERT_EQ (rig.saved.size(), 1u);
    EXPECT_EQ (rig.saved[0].name, "Mine");
    EXPECT_EQ (rig.saved[0].description, "one line");
    EXPECT_EQ (rig.saved[0].tags, juce::StringArray ({ "pending", "more" }));

    // A second save or close does nothing.
    EXPECT_TRUE (rig.key (juce::KeyPress::returnKey));
    EXPECT_EQ (rig.saved.size(), 1u);
}

TEST_F (PresetMetaPlateTest, EditModeKeepsTheNameAndEscapeClosesWithoutSaving)
{
    MetaPlateRig rig (false);
    rig.safe = rig.plate;
    auto& p = *rig.plate;
    EXPECT_TRUE (p.getNameBox().isReadOnly());
    EXPECT_EQ (p.getCategoryIndex(), 1);
    p.setCategoryIndex (99);
    EXPECT_EQ (p.getCategoryIndex(), 2);

    EXPECT_TRUE (rig.key (juce::KeyPress::escapeKey));
    EXPECT_TRUE (p.isClosing());
    EXPECT_TRUE (ulmo::test::pumpUntil ([&] { return rig.safe == nullptr; })) << "deleted later by itself";
    EXPECT_TRUE (rig.saved.empty());
}

TEST_F (PresetMetaPlateTest, ChipRowShowsWhatFitsThenTheOverflowThenTheSlot)
{
    MetaPlateRig rig;
    rig.safe = rig.plate;
    auto& p = *rig.plate;
    for (int i = 0; i < 12; ++i)
        p.addTags ("tag number " + juce::String (i));

    const auto layout = p.chipBounds();
    ASSERT_GT (layout.shown, 0);
    ASSERT_LT (layout.shown, p.getChips().size());
    ASSERT_EQ ((int) layout.rects.size(), layout.shown + 2);
    const auto overflow = layout.rects[(size_t) layout.shown];
    const auto slot = layout.rects.back();
    EXPECT_EQ (overflow.getWidth(), 34.0f);
    EXPECT_EQ (slot.getX(), overflow.getX() + 40.0f);
    EXPECT_LE (slot.getRight(), p.tagsBounds().getRight());

    // A click on a chip removes it.
    p.mouseDown (ulmo::test::mouseAt (p, layout.rects[0].getCentre()));
    EXPECT_EQ (p.getChips().size(), 12); // 13 - 1
    EXPECT_FALSE (p.getChips().contains ("kick"));
}

// The plate's text boxes under the kit's look (the editor's): the caret stands in front of the
// first letter and never covers it, with the text selected (as the name is when the plate
// opens) or the caret before the first letter, at the plate's sizes on the screen at 100 % and
// 200 %. (The framework's caret stood on the first letter's stem.)
TEST_F (PresetMetaPlateTest, CaretNeverCoversTheFirstLetterOfABox)
{
    ulmo::MenuLook look;
    MetaPlateRig rig (true, { "Drum Bus Tight", "Drums", { "kick" }, "Bright room" });
    rig.parent->setLookAndFeel (&look);
    auto& p = *rig.plate;
    p.mouseDown (ulmo::test::mouseAt (p, p.chipBounds().rects.back().getCentre())); // the slot opens the tag input
    ASSERT_TRUE (p.isTagInputOpen());
    p.getTagInput().setText ("hard", false);

    const std::pair<const char*, PresetMetaPlate::Box*> boxes[] = { { "name", &p.getNameBox() },
                                                                    { "description", &p.getDescriptionBox() },
                                                                    { "tag input", &p.getTagInput() } };
    for (const auto& [what, box] : boxes)
        for (const auto scale : { 4.0f / 3.0f, 8.0f / 3.0f })
        {
            SCOPED_TRACE (juce::String (what) + " at " + juce::String (scale));
            ulmo::test::expectCaretClearOfLetters (p, *box, scale);
        }

    rig.parent->setLookAndFeel (nullptr);
}

TEST_F (PresetMetaPlateTest, DeletingTheParentDeletesThePlateWithoutSaving)
{
    MetaPlateRig rig;
    rig.safe = rig.plate;
    rig.plate->getNameBox().setText ("Unsaved");
    rig.parent.reset();
    EXPECT_EQ (rig.safe, nullptr);
    pumpMessages (50);
    EXPECT_TRUE (rig.saved.empty());
}
} // namespace
