// The preset store's side of the browser: items, favourites file, summary line, rename,
// delete, reveal and the recent list, over a real processor with Documents in a temporary HOME.
#include "ulmo/GuiFixture.h"

#include "core/BraxProcessor.h"
#include "core/FactoryPresets.h"
#include "core/Presets.h"
#include "core/SafeXml.h"
#include "core/Settings.h"
#include "core/Trash.h"
#include "editor/PresetCallbacks.h"
#include "ulmo/ui/SystemOpener.h"

namespace presets = brax::presets;
namespace bui = brax::ui;
using BrowserItem = ulmo::PresetBrowser::Item;

namespace
{
// Number of factory presets. User presets are loaded by index after them, so loadPreset
// (factoryCount) loads the first user file.
const int factoryCount = 51;

// Reads the bytes as UTF-8 so escaped non-ASCII literals become the intended characters.
juce::String callbacksUtf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Collects the id/value pairs of every factory record with that name. An unknown name gives an
// empty list.
std::vector<std::pair<juce::String, float>> factoryValues (const juce::String& name)
{
    std::vector<std::pair<juce::String, float>> values;
    for (const auto& r : presets::factoryPresets())
        if (r.name == name)
            for (const auto& [id, v] : r.values)
                values.emplace_back (id, v);
    return values;
}

// Linear search by browser key ("F:" or "U:" plus the name). The pointer refers into the vector
// passed in and is invalid once that vector is reassigned.
const BrowserItem* findItem (const std::vector<BrowserItem>& items, const juce::String& key)
{
    for (const auto& i : items)
        if (i.key() == key)
            return &i;
    return nullptr;
}

class PresetCallbacks : public ulmo::test::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Clean on both sides, so each test starts with no presets folder, no trash and no stored
        // recent, hidden or show-hidden settings, and leaves none behind.
        clean();
    }

    void TearDown() override
    {
        clean();
        GuiTest::TearDown();
    }

    static void clean()
    {
        presets::presetsFolder().deleteRecursively();
        brax::userTrashFolder().deleteRecursively();
        for (const auto* k : { ulmo::settings::key::recentPresets, ulmo::settings::key::hiddenPresets,
                               ulmo::settings::key::showHiddenPresets })
            ulmo::settings::file()->removeValue (k);
    }

    static juce::File writePreset (const juce::String& name, const juce::String& attributes)
    {
        // The folder is created first because clean deletes it.
        presets::presetsFolder().createDirectory();
        const auto f = presets::presetsFolder().getChildFile (name + ".brax8");
        // Writes a minimal document with a BRAXPRESET root carrying the given attribute text,
        // using CRLF line ends.
        f.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BRAXPRESET " + attributes + "/>\r\n");
        return f;
    }
};

TEST_F (PresetCallbacks, FactoryItemsFollowTheTableAndHiddenOnesShowOnlyWhenAsked)
{
    BraxProcessor p;
    // Hiding stores the preset's bare name. The key form "F:Room Crush" is only what the browser
    // lists.
    presets::setPresetHidden ("Room Crush", true);

    auto items = bui::listPresetItems (p);
    EXPECT_EQ ((int) items.size(), factoryCount - 1);
    EXPECT_EQ (findItem (items, "F:Room Crush"), nullptr);

    ulmo::settings::setValue (ulmo::settings::key::showHiddenPresets, true);
    items = bui::listPresetItems (p);
    ASSERT_EQ ((int) items.size(), factoryCount);

    // Items line up with the factory table one to one, only because no user files exist in this
    // test.
    for (int i = 0; i < factoryCount; ++i)
    {
        const auto& record = presets::factoryPresets()[(size_t) i];
        const auto& item = items[(size_t) i];
        EXPECT_FALSE (item.user);
        EXPECT_EQ (item.index, i);
        EXPECT_EQ (item.name, record.name);
        EXPECT_EQ (item.category, bui::browserCategoryFor (record.category));
        EXPECT_EQ (item.tags, record.searchWords);
        EXPECT_EQ (item.hidden, record.name == "Room Crush");
        EXPECT_EQ (item.order, -1);
        EXPECT_TRUE (item.badge.isEmpty());
    }
}

TEST_F (PresetCallbacks, UserItemsReadTheirFilesAndForeignFilesStillList)
{
    // Tags "Soft; pad" are expected back as the lower-case list soft, pad. The stored category
    // Keys is expected as "Keys / Synth".
    writePreset ("Keys One", "ratio=\"2.0\" presetCategory=\"Keys\" presetTags=\"Soft; pad\" presetDescription=\"Pads\"");
    writePreset ("Blank Cat", "presetCategory=\"\"");
    writePreset ("Vox", "presetCategory=\"Vocals\" mix=\"40.0\"");
    // One file with another root element and one that is not well-formed XML. Both must still
    // list, with the "User" category and the default summary.
    presets::presetsFolder().getChildFile ("Foreign.brax8").replaceWithText ("<OTHER ratio=\"3\"/>");
    presets::presetsFolder().getChildFile ("Broken.brax8").replaceWithText ("<BRAXPRESET ratio=");

    BraxProcessor p;
    const auto items = bui::listPresetItems (p);
    // 51 factory items plus all five user files.
    ASSERT_EQ ((int) items.size(), factoryCount + 5);

    struct Case { const char* key; const char* category; juce::StringArray tags; const char* description; };
    const Case cases[] {
        { "U:Keys One", "Keys / Synth", { "soft", "pad" }, "Pads" },
        { "U:Blank Cat", "User", {}, "" },
        { "U:Vox", "Vocal", {}, "" },
        { "U:Foreign", "User", {}, "" },
        { "U:Broken", "User", {}, "" },
    };

    for (const auto& c : cases)
    {
        const auto* item = findItem (items, c.key);
        ASSERT_NE (item, nullptr) << c.key;
        EXPECT_TRUE (item->user);
        // A user item's index points into the processor's userPresetFiles.
        EXPECT_EQ (p.userPresetFiles[item->index].getFileNameWithoutExtension(), item->name);
        EXPECT_EQ (item->category, juce::String (c.category)) << c.key;
        EXPECT_EQ (item->tags, c.tags) << c.key;
        EXPECT_EQ (item->description, juce::String (c.description)) << c.key;
    }

    // With no values the summary shows every default, which is what unreadable files must show.
    const auto defaults = bui::presetSummary (p, {});
    EXPECT_EQ (findItem (items, "U:Foreign")->summary, defaults);
    EXPECT_EQ (findItem (items, "U:Broken")->summary, defaults);
    EXPECT_TRUE (findItem (items, "U:Vox")->summary.endsWith (callbacksUtf8 (" \xc2\xb7 MIX 40 %")));
    EXPECT_TRUE (findItem (items, "U:Keys One")->summary.startsWith (bui::presetValueText (p, { { "ratio", 2.0f } }, "ratio")));

    // The user sections: a factory category lists user presets too, "User" holds them all.
    const auto sections = ulmo::PresetBrowser::sectionNames (items, bui::browserCategories(), false);
    EXPECT_EQ (sections[3], "Drums");
    EXPECT_EQ (sections[sections.size() - 1], "User");
    EXPECT_EQ (ulmo::PresetBrowser::itemsInSection (items, "User", {}, {}, {}).size(), 5u);
}

TEST_F (PresetCallbacks, SummaryLineOfFactoryPresets)
{
    BraxProcessor p;
    const auto dot = callbacksUtf8 (" \xc2\xb7 ");
    const auto startHere = factoryValues ("Start Here");
    const auto snare = factoryValues ("Snare Splat Parallel");
    const auto start = bui::presetSummary (p, startHere);
    // Start Here has no MIX part but does have attack and release parts. It begins with the ratio
    // text and the separator, and contains the upper-cased colour text between separators.
    EXPECT_FALSE (start.contains ("MIX"));
    EXPECT_TRUE (start.contains ("ATK ") && start.contains ("REL "));
    EXPECT_TRUE (start.startsWith (bui::presetValueText (p, startHere, "ratio") + dot));
    EXPECT_TRUE (start.contains (dot + bui::presetValueText (p, startHere, "colour").toUpperCase() + dot));

    const auto s = bui::presetSummary (p, snare);
    // This summary must begin with SLAM, contain H2 as one part and end with its 40 % mix.
    EXPECT_TRUE (s.startsWith ("SLAM" + dot)) << s;
    EXPECT_TRUE (s.contains (dot + "H2" + dot)) << s;
    EXPECT_TRUE (s.endsWith (dot + "MIX 40 %")) << s;

    // Missing values show the defaults; unknown IDs give nothing; mix rounds halves to even.
    EXPECT_EQ (bui::presetValue (p, {}, "nonsense"), 0.0f);
    EXPECT_TRUE (bui::presetValueText (p, {}, "nonsense").isEmpty());
    // Mix rounds halves to even: 40.5 shows 40 and 41.5 shows 42. 99.5 rounds to 100, which has no
    // MIX part.
    EXPECT_TRUE (bui::presetSummary (p, { { "mix", 40.5f } }).endsWith ("MIX 40 %"));
    EXPECT_TRUE (bui::presetSummary (p, { { "mix", 41.5f } }).endsWith ("MIX 42 %"));
    EXPECT_FALSE (bui::presetSummary (p, { { "mix", 99.5f } }).contains ("MIX"));
    EXPECT_TRUE (bui::presetSummary (p, { { "allin", 1.0f } }).contains (dot + "ALL-IN" + dot));
}

TEST_F (PresetCallbacks, SummaryOfUserValuesOutsideTheirRangeShowsThemClamped)
{
    struct Case { const char* name; const char* mix; const char* ending; };
    const Case cases[] {
        { "Far Below", "-1e10", " \xc2\xb7 MIX 0 %" },
        { "Below", "-50", " \xc2\xb7 MIX 0 %" },
        { "Above", "1e10", nullptr },         // 100 %: no mix part
        { "No Number", "nan", nullptr },      // the default, 100 %
        { "Half", "50.0", " \xc2\xb7 MIX 50 %" },
    };
    for (const auto& c : cases)
        writePreset (c.name, juce::String ("mix=\"") + c.mix + "\" attack=\"" + c.mix + "\"");

    BraxProcessor p;
    const auto items = bui::listPresetItems (p);

    for (const auto& c : cases)
    {
        const auto* item = findItem (items, juce::String ("U:") + c.name);
        ASSERT_NE (item, nullptr) << c.name;
        if (c.ending != nullptr)
            EXPECT_TRUE (item->summary.endsWith (callbacksUtf8 (c.ending))) << item->summary;
        else
            EXPECT_FALSE (item->summary.contains ("MIX")) << item->summary;
        // No clamped value may show a minus sign.
        EXPECT_FALSE (item->summary.contains ("-")) << item->summary;
    }

    // The attack part too shows a value of the range: its ends.
    EXPECT_TRUE (findItem (items, "U:Far Below")->summary.contains (callbacksUtf8 ("ATK 50 \xc2\xb5s")));
    EXPECT_TRUE (findItem (items, "U:Above")->summary.contains ("ATK 40.0 ms"));
}

TEST_F (PresetCallbacks, BrowserCategories)
{
    struct Case { const char* stored; const char* shown; };
    // The mapping is case-sensitive: "vocals" is shown as is, while "Vocals" becomes "Vocal". An
    // empty category becomes "User".
    const Case cases[] { { "Vocals", "Vocal" }, { "Keys", "Keys / Synth" }, { "Leads", "Keys / Synth" },
                         { "Guitar", "Guitar / Bass" }, { "", "User" }, { "vocals", "vocals" }, { "Drums", "Drums" } };
    for (const auto& c : cases)
        EXPECT_EQ (bui::browserCategoryFor (c.stored), juce::String (c.shown)) << c.stored;

    EXPECT_EQ (bui::browserCategories(), juce::StringArray ({ "Drums", "Vocal", "Guitar / Bass", "Keys / Synth",
                                                              "Mix Bus", "Hard", "Subtle", "Stereo", "Dual" }));
}

TEST_F (PresetCallbacks, FavouritesFileRoundTripsWithCrLfAndReadsBareNames)
{
    BraxProcessor p;
    const juce::StringArray keys { "F:Kick Leveller", "U:Mine", callbacksUtf8 ("U:Caf\xc3\xa9 \xe2\x86\x92 Bus") };
    // Writing must create the presets folder itself.
    ASSERT_FALSE (presets::presetsFolder().exists());
    bui::writeFavouritesFile (keys);

    const auto file = bui::favouritesFile();
    EXPECT_EQ (file, presets::presetsFolder().getChildFile ("favorites.txt"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), keys.joinIntoString ("\r\n")); // UTF-8, no BOM, no final line end
    // A first byte of 0xef would start a UTF-8 byte order mark.
    EXPECT_NE ((unsigned char) bytes[0], 0xef);
    EXPECT_EQ (bui::readFavouritesFile (p), keys);

    // Any line end; blanks and repeats dropped; bare names become keys.
    writePreset ("Kick Leveller", "");
    // Expected result: "F:A" and "U:B" are kept. "  Start Here  " is trimmed and becomes F because
    // no user file has that name. "Kick Leveller" becomes U because its user file exists. The
    // second "F:A" and the blank line are dropped. "No Such" becomes F although no preset has that
    // name.
    file.replaceWithText ("F:A\rU:B\n\n  Start Here  \r\nKick Leveller\r\nF:A\r\nNo Such\n");
    // A rescan is needed so the processor sees the user file just written.
    p.rescanUserPresets();
    EXPECT_EQ (bui::readFavouritesFile (p),
               juce::StringArray ({ "F:A", "U:B", "F:Start Here", "U:Kick Leveller", "F:No Such" }));

    // Without that user file the bare name is the factory preset.
    presets::presetsFolder().getChildFile ("Kick Leveller.brax8").deleteFile();
    p.rescanUserPresets();
    EXPECT_TRUE (bui::readFavouritesFile (p).contains ("F:Kick Leveller"));

    // Missing file, or something that is not a file: no favourites.
    file.deleteFile();
    EXPECT_TRUE (bui::readFavouritesFile (p).isEmpty());
    // A directory at the favourites path also reads as no favourites.
    file.createDirectory();
    EXPECT_TRUE (bui::readFavouritesFile (p).isEmpty());
}

TEST_F (PresetCallbacks, OversizedFavouritesFileIsReadOnlyUpToThePresetFileCap)
{
    BraxProcessor p;
    presets::presetsFolder().createDirectory();
    const auto file = bui::favouritesFile();

    // 8 MB of keys: only the lines within the cap are read, and never a cut line.
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        const juce::String line ("F:Some long favourite preset name that fills the file quickly 0123456789\r\n");
        // Each written line replaces the line's own "F:" with "F:" plus a 7-digit index. The file
        // therefore ends up larger than 8 MiB, and each line is distinct.
        const auto lines = (int) (8 * 1024 * 1024 / line.length());
        for (int i = 0; i < lines; ++i)
            out << "F:" << juce::String (i).paddedLeft ('0', 7) << line.substring (2);
    }
    ASSERT_GT (file.getSize(), (juce::int64) brax::maxXmlFileBytes * 16);

    const auto keys = bui::readFavouritesFile (p);
    ASSERT_FALSE (keys.isEmpty());
    // The keys read back, joined as they would be written, fit within the cap. The last digits of
    // every key show no line was cut short.
    EXPECT_LE (keys.joinIntoString ("\r\n").getNumBytesAsUTF8(), brax::maxXmlFileBytes);
    EXPECT_TRUE (keys[0].startsWith ("F:0000000"));
    for (const auto& k : keys)
        ASSERT_TRUE (k.endsWith ("0123456789")) << k; // whole lines only
}

TEST_F (PresetCallbacks, RenameReturnsTheNameOfTheFileTheStoreWrote)
{
    BraxProcessor p;
    auto c = bui::presetCallbacks (p);

    // Names the framework's rule and the store's rule would clean differently.
    const juce::StringArray names { "Drums/Room", "..Hidden", "Trailing dots...", callbacksUtf8 ("Caf\xc3\xa9 \xe2\x86\x92 Bus"),
                                    "  a:b*c?  ", "CON" };

    for (const auto& wanted : names)
    {
        clean();
        writePreset ("Old", "ratio=\"2.0\"");
        p.rescanUserPresets();
        // Loading the first user preset makes "Old" current, so the current key must follow the
        // rename.
        p.loadPreset (factoryCount);
        const auto items = bui::listPresetItems (p);
        const auto* old = findItem (items, "U:Old");
        ASSERT_NE (old, nullptr);

        const auto answer = c.renameItem (*old, wanted);
        const auto legal = presets::legalPresetName (wanted);

        // Names that clean to nothing must give an empty answer. Nothing is checked about the file
        // in that case.
        if (legal.isEmpty())
        {
            EXPECT_TRUE (answer.isEmpty()) << wanted;
            continue;
        }

        EXPECT_EQ (answer, legal) << wanted;
        ASSERT_EQ (p.userPresetFiles.size(), 1);
        EXPECT_EQ (p.userPresetFiles[0].getFileNameWithoutExtension(), answer) << wanted;
        EXPECT_EQ (p.userPresetFiles[0].getParentDirectory(), presets::presetsFolder());
        EXPECT_EQ (bui::currentPresetKey (p), "U:" + answer);
    }

    // A failed rename answers empty.
    clean();
    writePreset ("A", "");
    writePreset ("B", "");
    p.rescanUserPresets();
    // Renaming A onto the existing B fails and answers empty.
    EXPECT_TRUE (c.renameItem (*findItem (bui::listPresetItems (p), "U:A"), "B").isEmpty());
}

TEST_F (PresetCallbacks, CurrentKeyRecentListHidingDeleteAndReveal)
{
    writePreset ("Alpha", "ratio=\"2.0\"");
    writePreset ("Beta", "ratio=\"3.0\"");
    BraxProcessor p;
    auto c = bui::presetCallbacks (p);

    EXPECT_TRUE (c.currentKey().isEmpty());
    EXPECT_EQ (c.categories, bui::browserCategories());
    EXPECT_FALSE (c.quickStart);
    EXPECT_TRUE (c.badgeTitle.isEmpty());
    // presetCallbacks leaves all of these handlers unset.
    EXPECT_FALSE (c.loadItem || c.editItemMeta || c.saveAs || c.close || c.keepOpen || c.setKeepOpen);

    p.loadPreset (3);
    EXPECT_EQ (c.currentKey(), "F:" + presets::factoryPresets()[3].name);
    // factoryCount + 1 is the second user file, Beta.
    p.loadPreset (factoryCount + 1);
    EXPECT_EQ (c.currentKey(), "U:Beta");
    p.loadPreset (factoryCount);
    juce::StringArray expectedRecent { "U:Alpha", "U:Beta" };
    expectedRecent.add ("F:" + presets::factoryPresets()[3].name);
    // The recent list puts the most recently loaded first.
    EXPECT_EQ (c.recentKeys(), expectedRecent);

    // A rename carries the recent entry over to the new name, so "Recent" still lists it.
    auto items = c.listItems();
    EXPECT_EQ (c.renameItem (*findItem (items, "U:Alpha"), "Gamma"), "Gamma");
    items = c.listItems();
    EXPECT_EQ (c.recentKeys()[0], "U:Gamma");
    EXPECT_EQ (ulmo::PresetBrowser::itemsInSection (items, "Recent", {}, {}, c.recentKeys()).size(), 3u);

    // Reveal goes through the system opener, for user files only.
    {
        ulmo::ScopedLaunchRecorder recorder;
        c.revealItem (*findItem (items, "U:Gamma"));
        BrowserItem stray = *findItem (items, "U:Gamma");
        // Index 99 points past userPresetFiles, and revealing such an item must launch nothing.
        stray.index = 99;
        c.revealItem (stray);
        const auto launches = recorder.launches();
        ASSERT_EQ (launches.size(), 1u);
        // The single launch opens the presets folder, not the file.
        EXPECT_EQ (launches[0], ulmo::openerArguments (presets::presetsFolder().getFullPathName()));
    }

    // Delete moves the file to the trash; the current preset keeps its name without an index.
    const auto beta = *findItem (items, "U:Beta");
    EXPECT_TRUE (c.deleteItem (beta));
    EXPECT_FALSE (presets::presetsFolder().getChildFile ("Beta.brax8").exists());
    items = c.listItems();
    EXPECT_EQ (findItem (items, "U:Beta"), nullptr);
    // 51 factory items plus Gamma.
    EXPECT_EQ ((int) items.size(), factoryCount + 1);

    // Hiding.
    const auto room = *findItem (items, "F:Room Crush");
    c.setItemHidden (room, true);
    // Hiding twice stores the name once, and without the F prefix.
    c.setItemHidden (room, true);
    EXPECT_EQ (presets::hiddenPresets(), juce::StringArray ({ "Room Crush" }));
    // One of the 52 items is hidden, leaving factoryCount.
    EXPECT_EQ ((int) c.listItems().size(), factoryCount);
    c.setItemHidden (room, false);
    EXPECT_TRUE (presets::hiddenPresets().isEmpty());
}
} // namespace
