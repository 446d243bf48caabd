// The editor's preset overlay and dialogs: the browser in the glass overlay, "Save preset"
// and "Edit preset", the replace question, quick save, and answers after the editor closed.
#include "EditorTestSupport.h"
#include "ulmo/GuiFixture.h"
#include "tests/support/RealPointer.h"

#include "core/FactoryPresets.h"
#include "core/Presets.h"
#include "core/Settings.h"
#include "core/Trash.h"
#include "ulmo/ui/Glass.h"
#include "ulmo/ui/PresetBrowser.h"
#include "ulmo/ui/PresetMetaPlate.h"
#include "ulmo/ui/Helpers.h"

namespace presets = brax::presets;
using brax::test::EditorRig;
using ulmo::test::pumpMessages;
using ulmo::test::pumpUntil;

namespace
{
const int F = 51;

using ulmo::utf8;

ulmo::PresetMetaPlate* findPlate (BraxEditor& editor)
{
    for (auto* child : editor.content.getChildren())
        if (auto* plate = dynamic_cast<ulmo::PresetMetaPlate*> (child); plate != nullptr && ! plate->isClosing())
            return plate;
    return nullptr;
}

juce::AlertWindow* topAlert()
{
    auto* mcm = juce::ModalComponentManager::getInstance();
    return mcm->getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (mcm->getModalComponent (0)) : nullptr;
}

void pressReturn (juce::Component& c)
{
    c.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
}

class PresetDialogs : public ulmo::test::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        clean();
    }

    void TearDown() override
    {
        while (auto* alert = topAlert())
        {
            alert->exitModalState (0);
            pumpMessages (20);
        }
        clean();
        GuiTest::TearDown();
    }

    static void clean()
    {
        presets::presetsFolder().deleteRecursively();
        brax::userTrashFolder().deleteRecursively();
        ulmo::settings::file()->removeValue (ulmo::settings::key::presetKeepOpen);
        ulmo::settings::file()->removeValue (ulmo::settings::key::recentPresets);
    }

    static juce::File presetFile (const juce::String& stem)
    {
        return presets::presetsFolder().getChildFile (stem + ".brax8");
    }

    static juce::StringArray presetStems()
    {
        juce::StringArray stems;
        for (const auto& f : presets::findUserPresetFiles (presets::presetsFolder()))
            stems.add (f.getFileNameWithoutExtension());
        return stems;
    }
};

TEST_F (PresetDialogs, NameFieldTogglesTheBrowserInTheOverlaySizedToTheContent)
{
    for (const bool advanced : { false, true })
    {
        EditorRig rig (1.0f, advanced);
        auto& e = *rig.editor;

        ASSERT_TRUE (e.topBar.onPresetsClick);
        e.topBar.onPresetsClick();
        ASSERT_NE (e.presetBrowser, nullptr);
        auto* overlay = dynamic_cast<ulmo::GlassOverlay*> (e.overlay.get());
        ASSERT_NE (overlay, nullptr);
        EXPECT_EQ (overlay->getContent(), e.presetBrowser.getComponent());
        EXPECT_TRUE (e.presetBrowser->getCallbacks().compact);

        const auto cardWidth = advanced ? 1128 : 1445;
        const auto f = advanced ? 36.0f / 35.0f : 321.0f / 400.0f;
        EXPECT_EQ (overlay->getCardBounds().getWidth(), cardWidth);
        EXPECT_EQ (overlay->getCardBounds().getHeight(), 400);
        EXPECT_EQ (overlay->getWidth(), juce::roundToInt (1200.0f / f));
        EXPECT_EQ (overlay->getHeight(), juce::roundToInt ((float) e.content.getHeight() / f));
        EXPECT_NEAR (overlay->getTransform().mat00, f, 1e-6f);

        e.topBar.onPresetsClick(); // the name field is a toggle
        EXPECT_EQ (e.presetBrowser, nullptr);
        EXPECT_EQ (e.overlay, nullptr);
    }
}

TEST_F (PresetDialogs, BrowserLoadsThroughTheProcessorAndClosesLater)
{
    EditorRig rig;
    auto& e = *rig.editor;
    e.showPresetBrowser (true);
    auto* browser = e.presetBrowser.getComponent();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ ((int) browser->getItems().size(), F);
    e.showPresetBrowser (true); // already open: the same browser
    EXPECT_EQ (e.presetBrowser.getComponent(), browser);

    // A click on a row loads it; with KEEP OPEN off the overlay closes after the event.
    browser->setSection ("Vocal");
    const auto target = browser->visibleItems()[1];
    const auto row = browser->rowBounds (1).toFloat().getCentre();
    browser->mouseDown (ulmo::test::mouseAt (*browser, row));
    EXPECT_EQ (rig.processor->currentPresetIndex, target.index);
    EXPECT_EQ (rig.processor->getPresetName(), target.name);
    EXPECT_NE (e.presetBrowser, nullptr); // still there while the click is handled
    ASSERT_TRUE (pumpUntil ([&] { return e.presetBrowser == nullptr; }));
    EXPECT_EQ (e.overlay, nullptr);

    // KEEP OPEN is the stored setting.
    e.showPresetBrowser (true);
    browser = e.presetBrowser.getComponent();
    browser->getKeepOpenKey().triggerClick();
    EXPECT_TRUE (pumpUntil ([] { return ulmo::settings::getBool (ulmo::settings::key::presetKeepOpen, false); }));
    browser->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    ASSERT_TRUE (browser->selectedItem().has_value());
    EXPECT_NE (browser->selectedItem()->index, target.index);
    EXPECT_EQ (rig.processor->currentPresetIndex, browser->selectedItem()->index);
    pumpMessages (30);
    EXPECT_NE (e.presetBrowser, nullptr);

    // Escape asks to close; the overlay goes after the key was handled.
    EXPECT_TRUE (browser->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_NE (e.presetBrowser, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return e.overlay == nullptr; }));
}

TEST_F (PresetDialogs, SaveDialogSavesANewPresetWithItsMetadata)
{
    EditorRig rig;
    auto& e = *rig.editor;

    ASSERT_TRUE (e.topBar.onSaveAs);
    e.topBar.onSaveAs();
    auto* plate = findPlate (e);
    ASSERT_NE (plate, nullptr);
    EXPECT_EQ (plate->currentValues().name, "My preset"); // "Default" with no preset
    EXPECT_EQ (plate->currentValues().category, "User");
    EXPECT_EQ (plate->getOptions().categories,
               juce::StringArray ({ "User", "Drums", "Vocal", "Guitar / Bass", "Keys / Synth", "Mix Bus", "Hard", "Subtle", "Stereo", "Dual" }));
    EXPECT_EQ (plate->getOptions().knownTags, presets::factoryTagList());

    plate->getNameBox().setText ("Drum Room");
    plate->setCategoryIndex (1);
    plate->addTags ("Big; Wide");
    plate->getDescriptionBox().setText ("  Roomy  ");
    pressReturn (*plate);
    EXPECT_TRUE (pumpUntil ([&] { return findPlate (e) == nullptr; })) << "the plate stayed open";

    ASSERT_TRUE (presetFile ("Drum Room").existsAsFile());
    const auto meta = presets::readUserMeta (presetFile ("Drum Room"));
    EXPECT_EQ (meta.category, "Drums");
    EXPECT_EQ (meta.tags, juce::StringArray ({ "big", "wide" }));
    EXPECT_EQ (meta.description, "Roomy");
    EXPECT_EQ (rig.processor->currentPresetIndex, F);
    EXPECT_EQ (rig.processor->getPresetName(), "Drum Room");
    EXPECT_EQ (findPlate (e), nullptr);
    EXPECT_EQ (topAlert(), nullptr); // nothing asked
}

// Both plates are drawn at 4/3 where the content has room for that (the drawer open), smaller
// where it has not, and always whole: frame, title, fields and keys.
TEST_F (PresetDialogs, SaveAndEditPlatesShowWholeAtEverySizeAndDrawerState)
{
    ASSERT_TRUE (BraxProcessor().saveUserPreset ("Keeper", {}));

    for (const auto uiSize : { 0.75f, 1.0f, 1.25f, 2.0f })
        for (const bool advanced : { false, true })
        {
            EditorRig rig (uiSize, advanced);
            auto& e = *rig.editor;

            for (const bool edit : { false, true })
            {
                SCOPED_TRACE (juce::String (uiSize) + (advanced ? ", drawer open, " : ", drawer closed, ")
                              + (edit ? "Edit preset" : "Save preset"));
                if (edit)
                    e.showEditMeta (0);
                else
                    e.showSavePanel();

                auto* plate = findPlate (e);
                ASSERT_NE (plate, nullptr);
                const auto scale = plate->getTransform().mat00;
                EXPECT_LE (scale, 4.0f / 3.0f + 1e-6f);
                if (advanced)
                {
                    EXPECT_NEAR (scale, 4.0f / 3.0f, 1e-6f);
                }

                const auto shown = e.content.getLocalArea (plate, plate->plateBounds());
                EXPECT_TRUE (e.content.getLocalBounds().toFloat().contains (shown))
                    << shown.toString() << " in " << e.content.getLocalBounds().toString();
                // Its backdrop covers the whole content all the same (to a rounded pixel).
                EXPECT_TRUE (e.content.getLocalArea (plate, plate->getLocalBounds().toFloat()).expanded (1.0f)
                                 .contains (e.content.getLocalBounds().toFloat()));

                plate->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
                EXPECT_TRUE (pumpUntil ([&] { return findPlate (e) == nullptr; })) << "the plate stayed open";
            }
        }
}

TEST_F (PresetDialogs, ReplaceQuestionNamesTheFileThatIsWritten)
{
    EditorRig rig;
    auto& e = *rig.editor;

    // Names that the framework's file-name rule and the store's rule clean differently.
    const juce::StringArray names { "Drums/Big..", "..Leading", "Trailing dots...", utf8 ("Caf\xc3\xa9 \xe2\x86\x92 Bus"),
                                    "Tab\there", "  spaced  " };

    for (const auto& name : names)
    {
        const auto stem = presets::legalPresetName (name);
        ASSERT_TRUE (stem.isNotEmpty()) << name;

        brax::presets::UserMeta first;
        first.description = "first";
        e.saveAsWith (name, first, false);
        ASSERT_TRUE (presetFile (stem).existsAsFile()) << name;
        EXPECT_EQ (topAlert(), nullptr) << name;

        brax::presets::UserMeta second;
        second.description = "second";

        // CANCEL keeps the file.
        e.saveAsWith (name, second, false);
        auto* question = topAlert();
        ASSERT_NE (question, nullptr) << name;
        EXPECT_EQ (question->getName(), "Save preset");
        EXPECT_TRUE (question->getDescription().contains ("\"" + stem + "\"")) << question->getDescription();
        question->exitModalState (0);
        pumpMessages (50);
        EXPECT_EQ (presets::readUserMeta (presetFile (stem)).description, "first");

        // REPLACE overwrites exactly that file and makes no other.
        e.saveAsWith (name, second, false);
        question = topAlert();
        ASSERT_NE (question, nullptr);
        question->exitModalState (1);
        EXPECT_TRUE (pumpUntil ([&] { return presets::readUserMeta (presetFile (stem)).description == "second"; })) << name;
        EXPECT_EQ (presetStems(), juce::StringArray ({ stem })) << name;
        EXPECT_EQ (rig.processor->getPresetName(), stem);

        presets::presetsFolder().deleteRecursively();
    }

    // A name that cleans to nothing saves and asks nothing.
    e.saveAsWith (" ..//.. ", {}, false);
    EXPECT_FALSE (presets::presetsFolder().exists());
    EXPECT_EQ (topAlert(), nullptr);
}

// "Save preset" under a name that exists: CANCEL on the question brings the plate back with
// everything typed (name selected, to type another), and leaves the file alone; REPLACE on
// the question asked again saves what was typed.
TEST_F (PresetDialogs, CancelOnTheReplaceQuestionBringsBackThePlateWithWhatWasTyped)
{
    EditorRig rig;
    auto& e = *rig.editor;
    brax::presets::UserMeta first;
    first.description = "first";
    ASSERT_TRUE (rig.processor->saveUserPreset ("Drum Room", first));

    e.topBar.onSaveAs();
    auto* plate = findPlate (e);
    ASSERT_NE (plate, nullptr);
    plate->getNameBox().setText ("Drum Room");
    plate->setCategoryIndex (2);
    plate->addTags ("Big; Wide");
    plate->getTagInput().setText ("airy"); // typed, not yet a chip
    plate->getDescriptionBox().setText ("Roomy");
    pressReturn (*plate);

    auto* question = topAlert();
    ASSERT_NE (question, nullptr);
    question->exitModalState (0); // CANCEL
    ASSERT_TRUE (pumpUntil ([&] { return findPlate (e) != nullptr; })) << "the plate did not come back";

    plate = findPlate (e);
    const auto shown = plate->currentValues();
    EXPECT_EQ (shown.name, "Drum Room");
    EXPECT_EQ (shown.category, "Vocal");
    EXPECT_EQ (shown.tags, juce::StringArray ({ "big", "wide", "airy" }));
    EXPECT_EQ (shown.description, "Roomy");
    EXPECT_EQ (plate->getNameBox().getHighlightedRegion(), juce::Range<int> (0, 9));
    EXPECT_EQ (presets::readUserMeta (presetFile ("Drum Room")).description, "first");
    EXPECT_EQ (presetStems(), juce::StringArray ({ "Drum Room" }));

    // Asked again, REPLACE saves what was typed, and nothing comes back.
    pressReturn (*plate);
    question = topAlert();
    ASSERT_NE (question, nullptr);
    question->exitModalState (1);
    ASSERT_TRUE (pumpUntil ([&] { return presets::readUserMeta (presetFile ("Drum Room")).description == "Roomy"; }));
    const auto meta = presets::readUserMeta (presetFile ("Drum Room"));
    EXPECT_EQ (meta.category, "Vocal");
    EXPECT_EQ (meta.tags, juce::StringArray ({ "big", "wide", "airy" }));
    pumpMessages (50);
    EXPECT_EQ (findPlate (e), nullptr);
    EXPECT_EQ (topAlert(), nullptr);
}

namespace
{
// Largest difference of any colour channel between two images over an area.
int channelDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int worst = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
            worst = juce::jmax (worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()));
        }
    return worst;
}

// An alert drawn in the kit's look shows the menus' surface round its icon, and the icon
// lies whole inside the window: nothing of it reaches the top or left edge.
void expectKitAlert (juce::AlertWindow& alert, const juce::String& what)
{
    const auto w = alert.getWidth(), h = alert.getHeight();
    ASSERT_GT (w, 100) << what;
    ASSERT_GT (h, 100) << what;

    const auto shot = alert.createComponentSnapshot (alert.getLocalBounds(), true, 1.0f)
                          .convertedToFormat (juce::Image::ARGB);

    juce::Image surface (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (surface);
        ulmo::MenuLook menus;
        menus.drawPopupMenuBackgroundWithOptions (g, w, h, juce::PopupMenu::Options());
    }

    EXPECT_NE (dynamic_cast<ulmo::UlmoLookAndFeel*> (&alert.getLookAndFeel()), nullptr) << what;
    EXPECT_LE (channelDifference (shot, surface, { 6, 4, 80, 14 }), 4) << what << ": along the top edge";
    EXPECT_LE (channelDifference (shot, surface, { 4, 18, 12, 50 }), 4) << what << ": along the left edge";
    EXPECT_LE (channelDifference (shot, surface, { 6, h / 2, 10, 10 }), 4) << what << ": the body";

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        EXPECT_GT (channelDifference (shot, surface, ulmo::UlmoLookAndFeel::alertIconArea().toNearestInt().reduced (14)), 60)
            << what << ": the icon";
    }
}

// Opens, one after the other, every alert the editor shows, hands it to a check and closes it:
// the questions before a preset and a preset file named "Bass" are replaced (the preset is
// saved first), a message, and the preset browser's delete and rename dialogs of that preset.
void forEveryAlert (BraxEditor& e, const std::function<void (const juce::String& what, juce::AlertWindow&)>& check)
{
    e.saveAsWith ("Bass", {}, false);
    ASSERT_TRUE (presets::presetsFolder().getChildFile ("Bass.brax8").existsAsFile());

    const auto browserRow = [&e] (const juce::String& row)
    {
        e.showPresetBrowser (true);
        pumpMessages (50);
        auto* browser = e.presetBrowser.getComponent();
        ASSERT_NE (browser, nullptr);
        for (const auto& item : browser->getItems())
            if (item.name == "Bass")
            {
                const auto menu = browser->rowMenu (item);
                for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                    if (it.getItem().text == row && it.getItem().action)
                        return it.getItem().action();
            }
        ADD_FAILURE() << row;
    };

    const std::pair<const char*, std::function<void()>> cases[] = {
        { "replace question", [&e] { e.saveAsWith ("Bass", {}, false); } },
        { "file replace question", [&e] { e.saveChosenFile (presets::presetsFolder().getChildFile ("Bass")); } },
        { "message", [&e] { e.showMessage ("The preset file could not be written."); } },
        { "browser delete", [&] { browserRow ("Delete..."); } },
        { "browser rename", [&] { browserRow ("Rename..."); } },
    };

    for (const auto& [what, open] : cases)
    {
        SCOPED_TRACE (what);
        open();
        ASSERT_TRUE (pumpUntil ([] { return topAlert() != nullptr; })) << what;
        auto* alert = topAlert();
        ASSERT_NE (alert, nullptr);
        check (what, *alert);
        alert->exitModalState (0);
        pumpMessages (50);
        e.closeOverlay();
    }
}
} // namespace

TEST_F (PresetDialogs, EveryAlertIsDrawnInTheKitsLookWithItsIconWhole)
{
    EditorRig rig;
    forEveryAlert (*rig.editor, [] (const juce::String& what, juce::AlertWindow& alert) { expectKitAlert (alert, what); });
}

namespace
{
// Where an image shows light pixels (the alert's text, its keys' labels, its icon): their
// bounding box.
juce::Rectangle<int> lightPixels (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    juce::Rectangle<int> box;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour (x, y).getPerceivedBrightness() > 0.6f)
                box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
    return box;
}
} // namespace

// Every alert over the editor is drawn at the editor's scale: at 200 % its title, message,
// keys and icon take twice the room on the screen that they take at 100 %, whatever the
// alert belongs to (the editor, or the preset browser drawn smaller inside its overlay), and
// the alert lies whole on its display.
TEST_F (PresetDialogs, EveryAlertIsDrawnAtTheEditorsScale)
{
    for (const auto uiSize : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (juce::String (uiSize));
        EditorRig rig (uiSize);
        brax::test::HostWindow host (*rig.editor);
        pumpMessages (50);

        forEveryAlert (*rig.editor, [uiSize] (const juce::String&, juce::AlertWindow& alert)
        {
            ASSERT_TRUE (pumpUntil ([&alert] { return alert.isShowing(); }));

            // Its window shows it at the editor's scale...
            const auto shown = brax::test::paintedByPeer (alert);
            ASSERT_TRUE (shown.isValid());
            EXPECT_NEAR ((float) shown.getWidth() / (float) alert.getWidth(), uiSize, 0.01f);

            // ... so what it draws takes the scale's room: its light pixels span uiSize times
            // what they span drawn at 100 %.
            const auto drawn = lightPixels (alert.createComponentSnapshot (alert.getLocalBounds(), true, 1.0f)
                                                .convertedToFormat (juce::Image::ARGB));
            const auto seen = lightPixels (shown);
            ASSERT_FALSE (drawn.isEmpty());
            EXPECT_NEAR ((float) seen.getWidth(), (float) drawn.getWidth() * uiSize, 2.0f * uiSize) << seen.toString();
            EXPECT_NEAR ((float) seen.getHeight(), (float) drawn.getHeight() * uiSize, 2.0f * uiSize) << seen.toString();
            EXPECT_NEAR ((float) seen.getX(), (float) drawn.getX() * uiSize, 2.0f * uiSize) << seen.toString();

            // Whole on its display.
            const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (alert.getScreenBounds());
            ASSERT_NE (display, nullptr);
            EXPECT_TRUE (display->totalArea.contains (alert.getPeer()->getBounds())) << alert.getPeer()->getBounds().toString();
        });
        presets::presetsFolder().deleteRecursively();
    }
}

// An alert too large for its display at the scale wanted is drawn smaller, with 12 pixels to
// spare round it; one that fits keeps the scale.
TEST (ScaledAlertWindow, ScaleFitsTheDisplay)
{
    const juce::Rectangle<int> display (0, 0, 1920, 1040);
    EXPECT_FLOAT_EQ (ulmo::ScaledAlertWindow::fittingScale (2.0f, { 420, 160 }, display), 2.0f);
    EXPECT_FLOAT_EQ (ulmo::ScaledAlertWindow::fittingScale (2.0f, { 1200, 160 }, display), (1920.0f - 24.0f) / 1200.0f);
    EXPECT_FLOAT_EQ (ulmo::ScaledAlertWindow::fittingScale (2.0f, { 420, 700 }, display), (1040.0f - 24.0f) / 700.0f);
    EXPECT_FLOAT_EQ (ulmo::ScaledAlertWindow::fittingScale (1.0f, { 420, 160 }, display), 1.0f);
    EXPECT_FLOAT_EQ (ulmo::ScaledAlertWindow::fittingScale (2.0f, {}, display), 2.0f);
}

TEST_F (PresetDialogs, QuickSaveOverwritesAUserPresetButOnlyOffersTheDialogForAFactoryOne)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& p = *rig.processor;

    // Factory preset: the dialog, with its name, browser category and tags; no file.
    p.loadPreset (8);
    const auto& record = presets::factoryPresets()[8];
    ASSERT_TRUE (e.topBar.onSave);
    e.topBar.onSave();
    auto* plate = findPlate (e);
    ASSERT_NE (plate, nullptr);
    EXPECT_EQ (plate->currentValues().name, record.name);
    EXPECT_EQ (plate->currentValues().tags, presets::splitTags (record.searchWords.joinIntoString (",")));
    EXPECT_FALSE (presets::presetsFolder().exists());
    plate->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpUntil ([&] { return findPlate (e) == nullptr; })) << "the plate stayed open";
    EXPECT_FALSE (presets::presetsFolder().exists());

    // User preset: overwritten at once, metadata kept, nothing asked.
    brax::presets::UserMeta meta;
    meta.category = "Vocal";
    meta.tags = { "airy" };
    ASSERT_TRUE (p.saveUserPreset ("Mine", meta));
    rig.param ("ratio").setValueNotifyingHost (1.0f);
    e.topBar.onSave();
    pumpMessages (30);
    EXPECT_EQ (findPlate (e), nullptr);
    EXPECT_EQ (topAlert(), nullptr);
    const auto xml = presets::readPresetElement (presetFile ("Mine"));
    ASSERT_NE (xml, nullptr);
    EXPECT_NEAR (xml->getDoubleAttribute ("ratio"), rig.plain ("ratio"), 1e-4);
    EXPECT_EQ (presets::readUserMeta (presetFile ("Mine")).tags, juce::StringArray ({ "airy" }));
}

TEST_F (PresetDialogs, EditDialogChangesTheMetadataNeverTheName)
{
    EditorRig rig;
    auto& e = *rig.editor;
    ASSERT_TRUE (rig.processor->saveUserPreset ("Keeper", {}));

    e.showEditMeta (5); // out of range: nothing
    EXPECT_EQ (findPlate (e), nullptr);

    e.showPresetBrowser (true);
    e.showEditMeta (0);
    auto* plate = findPlate (e);
    ASSERT_NE (plate, nullptr);
    EXPECT_TRUE (plate->getNameBox().isReadOnly());
    plate->getNameBox().setText ("Another");
    plate->setCategoryIndex (2);
    plate->getDescriptionBox().setText ("Edited");
    pressReturn (*plate);
    EXPECT_TRUE (pumpUntil ([&] { return findPlate (e) == nullptr; })) << "the plate stayed open";

    EXPECT_EQ (presetStems(), juce::StringArray ({ "Keeper" }));
    const auto meta = presets::readUserMeta (presetFile ("Keeper"));
    EXPECT_EQ (meta.category, "Vocal");
    EXPECT_EQ (meta.description, "Edited");
    ASSERT_NE (e.presetBrowser, nullptr);
    EXPECT_EQ (e.presetBrowser->getItems().back().description, "Edited"); // the open browser refreshed
}

// Closing the editor while the browser's delete or rename dialog is open: the dialog goes with
// the browser, asks nothing and is not laid out again for the browser that is gone (it looked
// for it when the closing editor handed the process's default look on).
TEST_F (PresetDialogs, ClosingTheEditorWithABrowserDialogOpenClosesTheDialog)
{
    for (const juce::String row : { "Delete...", "Rename..." })
    {
        SCOPED_TRACE (row);
        auto rig = std::make_unique<EditorRig>();
        ASSERT_TRUE (rig->processor->saveUserPreset ("Victim", {}));
        rig->editor->showPresetBrowser (true);
        auto* browser = rig->editor->presetBrowser.getComponent();
        ASSERT_NE (browser, nullptr);

        bool ran = false;
        for (const auto& item : browser->getItems())
            if (item.name == "Victim")
            {
                const auto menu = browser->rowMenu (item);
                for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                    if (it.getItem().text == row && it.getItem().action)
                    {
                        it.getItem().action();
                        ran = true;
                    }
            }
        ASSERT_TRUE (ran);
        pumpMessages (50);
        const juce::Component::SafePointer<juce::Component> dialog (topAlert());
        ASSERT_NE (dialog, nullptr);

        rig->editor.reset();
        pumpMessages (100);
        EXPECT_EQ (dialog, nullptr);
        EXPECT_TRUE (presetFile ("Victim").existsAsFile());
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        rig.reset();
    }
}

TEST_F (PresetDialogs, AnswersAfterTheEditorClosedDoNothing)
{
    auto rig = std::make_unique<EditorRig>();
    auto& p = *rig->processor;
    ASSERT_TRUE (p.saveUserPreset ("Victim", {}));
    rig->editor->showPresetBrowser (true);
    auto* browser = rig->editor->presetBrowser.getComponent();
    ASSERT_NE (browser, nullptr);

    // A real row menu open (right click), plus its rows kept to answer later.
    browser->setSection ("User");
    const auto row = browser->rowBounds (0).toFloat().getCentre();
    ASSERT_TRUE (brax::testsupport::asAfterARealClickAt ({ 200, 200 }));
    browser->mouseDown (ulmo::test::mouseAt (*browser, row, juce::ModifierKeys::rightButtonModifier));
    const auto menu = browser->rowMenu (browser->visibleItems()[0]);
    pumpMessages (50);

    // An open replace question too.
    rig->editor->saveAsWith ("Victim", {}, false);
    ASSERT_NE (topAlert(), nullptr);
    juce::Component::SafePointer<juce::Component> question (topAlert());
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 2); // menu and question

    // And a "Save preset" plate over the panel.
    rig->editor->showSavePanel();
    juce::Component::SafePointer<ulmo::PresetMetaPlate> plate (findPlate (*rig->editor));
    ASSERT_NE (plate, nullptr);

    rig->editor.reset();
    EXPECT_EQ (plate, nullptr); // went with its parent
    EXPECT_TRUE (pumpUntil ([&] { return question == nullptr; })) << "the question stayed open after the editor closed";

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (auto action = it.getItem().action)
            action();
    pumpMessages (100);

    EXPECT_TRUE (presetFile ("Victim").existsAsFile());
    EXPECT_EQ (p.userPresetFiles.size(), 1);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (50);
    rig.reset();
}
} // namespace
