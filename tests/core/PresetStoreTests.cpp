// The processor's preset store, with HOME (and so Documents) in a temporary folder.
#include "core/BraxProcessor.h"
#include "core/FactoryPresets.h"
#include "core/Presets.h"
#include "core/Settings.h"
#include "core/Trash.h"
#include "ulmo/ui/Helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace presets = brax::presets;

namespace
{
// Drives a real processor through its user preset store: saving, loading, reading and exporting
// files, refusing bad files and names, renaming and deleting while keeping the current index on
// the right file, the metadata, the recent list, and the program notices sent to the host. Indices
// below F are factory presets, and user preset i is index F + i, so userPresetFiles[index - F] is
// its file. The fixture wipes the presets folder, the trash and the recent list around each test.
// The helpers read and set parameters in their own units, not the 0..1 host range.
const int F = 51;

using ulmo::utf8;

// Looks up a parameter by ID; the ID must exist in the processor's parameter tree.
juce::RangedAudioParameter& param (BraxProcessor& p, const juce::String& id)
{
    return *p.parameters.getParameter (id);
}

// Maps the stored 0..1 value through the parameter's range to get its value in its own units.
float plainOf (BraxProcessor& p, const juce::String& id)
{
    auto& r = param (p, id);
    return r.convertFrom0to1 (r.getValue());
}

// Goes through setValueNotifyingHost, so listeners see the change just as they would a user's
// edit.
void setPlain (BraxProcessor& p, const juce::String& id, float plain)
{
    auto& r = param (p, id);
    r.setValueNotifyingHost (r.convertTo0to1 (plain));
}

// Every parameter's plain value, by ID.
std::map<juce::String, float> valuesOf (BraxProcessor& p)
{
    // Only ranged parameters are included, keyed by ID, so two snapshots compare with == whatever
    // the parameter order.
    std::map<juce::String, float> v;
    for (auto* raw : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (raw))
            v[r->getParameterID()] = r->convertFrom0to1 (r->getValue());
    return v;
}

juce::StringArray stems (const BraxProcessor& p)
{
    juce::StringArray s;
    for (const auto& f : p.userPresetFiles)
        s.add (f.getFileNameWithoutExtension());
    return s;
}

// A clean presets folder and clean settings lists for each test.
class PresetStore : public ::testing::Test
{
protected:
    // Leftover presets would shift the user indices, and an old recent list would break the list
    // checks, so both are cleared on disk.
    void SetUp() override
    {
        presets::presetsFolder().deleteRecursively();
        brax::userTrashFolder().deleteRecursively();
        ulmo::settings::file()->removeValue (ulmo::settings::key::recentPresets);
    }

    // Clearing again afterwards leaves nothing behind for the next test.
    void TearDown() override { SetUp(); }

    // Writes a file straight into the folder without going through the processor, which sees it
    // only after rescanUserPresets.
    static juce::File writeFile (const juce::String& name, const juce::String& text)
    {
        presets::presetsFolder().createDirectory();
        const auto f = presets::presetsFolder().getChildFile (name + ".brax8");
        f.replaceWithText (text);
        return f;
    }
};

// The 27 parameter IDs a user preset stores, in the order they must appear in the file;
// oversampling, unit, bypass and sclisten are not among them.
const char* presetIds[] = { "input", "output", "attack", "release", "ratio", "allin", "colour", "headroom", "schpf",
                            "scband", "sceqfreq", "sceqgain", "sceqq", "linkamt", "link", "hotlink", "stereomode",
                            "hpf", "autogain", "satmix", "wetlow", "wethigh", "mix", "attackshape", "knee",
                            "lookahead", "softclip" };
} // namespace

TEST_F (PresetStore, SaveAndLoadRoundTripEveryPresetParameterAndTheMetadata)
{
    BraxProcessor p;
    EXPECT_EQ (presets::presetsFolder(),
               juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Ulmo DSP/BRAX TX9/Presets"));

    // Non-default values everywhere, including non-preset parameters.
    for (auto* raw : p.getParameters())
        raw->setValueNotifyingHost (0.37f);
    const auto saved = valuesOf (p);

    presets::UserMeta meta;
    meta.category = "Drums";
    meta.tags = { "punchy", "wide" };
    meta.description = "Room mics, slammed.  ";
    ASSERT_TRUE (p.saveUserPreset ("Round Trip", meta));

    const auto file = presets::presetsFolder().getChildFile ("Round Trip.brax8");
    ASSERT_TRUE (file.existsAsFile());
    // Saving selects the new file: as the only user preset it is index F, and its name becomes the
    // preset name.
    EXPECT_EQ (p.currentPresetIndex, F);
    EXPECT_EQ (p.getPresetName(), "Round Trip");

    // File layout: the 27 preset parameters in parameter order, then the metadata.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<BRAXPRESET")) << text;
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // 27 parameter attributes plus category, tags and description make 30.
    ASSERT_EQ (xml->getNumAttributes(), 30);
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ (xml->getAttributeName (i), presetIds[i]);
    EXPECT_EQ (xml->getAttributeName (27), "presetCategory");
    EXPECT_EQ (xml->getStringAttribute ("presetTags"), "punchy,wide");
    EXPECT_EQ (xml->getStringAttribute ("presetDescription"), "Room mics, slammed.");
    // Normalised 0.37 gives a ratio of exactly 3, which the file writes as "3.0".
    EXPECT_EQ (xml->getStringAttribute ("ratio"), "3.0") << "whole numbers with one decimal";

    p.loadDefaultPreset();
    EXPECT_EQ (p.currentPresetIndex, -1);
    EXPECT_EQ (p.getPresetName(), "Default");
    EXPECT_NE (plainOf (p, "input"), saved.at ("input"));

    p.loadPreset (F);
    const auto loaded = valuesOf (p);
    for (auto id : presetIds)
        EXPECT_NEAR (loaded.at (id), saved.at (id), 1e-4f * std::max (1.0f, std::abs (saved.at (id)))) << id;
    EXPECT_EQ (loaded.at ("oversampling"), saved.at ("oversampling")) << "left alone";
    // Parameters outside the preset keep the 0.37 setting, while sidechain listening is switched
    // off by the load.
    EXPECT_EQ (loaded.at ("sclisten"), 0.0f) << "monitoring off after a load";
    EXPECT_EQ (p.getPresetName(), "Round Trip");
    // A user preset goes into the recent list as U: plus its name.
    EXPECT_EQ (presets::recentPresets(), juce::StringArray ({ "U:Round Trip" }));

    const auto m = presets::readUserMeta (file);
    EXPECT_EQ (m.category, "Drums");
    EXPECT_EQ (m.tags, meta.tags);
    EXPECT_EQ (m.description, "Room mics, slammed.");

    // Save to file: parameters only, no metadata.
    const auto exported = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("exported.brax8");
    ASSERT_TRUE (p.writePresetFile (exported));
    auto plain = juce::parseXML (exported);
    ASSERT_NE (plain, nullptr);
    // The export has the 27 parameter attributes and nothing else.
    EXPECT_EQ (plain->getNumAttributes(), 27);
    EXPECT_FALSE (plain->hasAttribute ("presetCategory"));

    // Reading a file from elsewhere: applied, no index, its name shown, no recent entry.
    p.loadDefaultPreset();
    // A file outside the folder is applied but not selected: the index is -1, the name is the file
    // stem, and the recent list keeps its single entry.
    ASSERT_TRUE (p.readPresetFile (exported));
    EXPECT_NEAR (plainOf (p, "input"), saved.at ("input"), 1e-4f);
    EXPECT_EQ (p.currentPresetIndex, -1);
    EXPECT_EQ (p.getPresetName(), "exported");
    EXPECT_EQ (presets::recentPresets().size(), 1);
    exported.deleteFile();

    // Reading a file inside the folder lands on its index.
    ASSERT_TRUE (p.readPresetFile (file));
    EXPECT_EQ (p.currentPresetIndex, F);
}

TEST_F (PresetStore, ForeignOrCorruptFilesChangeNothing)
{
    // Each of these must be refused whole: not XML, empty, another root element, an entity naming
    // an external file, a document cut short, and deep nesting.
    const struct { const char* label; const char* text; } refused[] = {
        { "not xml", "this is not a preset" },
        { "empty", "" },
        { "wrong root", "<OTHERPRESET input=\"5.0\"/>" },
        { "doctype naming another file",
          "<?xml version=\"1.0\"?><!DOCTYPE BRAXPRESET [<!ENTITY x SYSTEM \"/etc/passwd\">]><BRAXPRESET input=\"&x;\"/>" },
        { "cut short", "<?xml version=\"1.0\"?>\r\n<BRAXPRESET input=\"5.0\" output=\"3." },
        { "deeply nested", "<BRAXPRESET><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>"
                           "</a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></BRAXPRESET>" },
    };

    BraxProcessor p;
    for (const auto& c : refused)
        writeFile (juce::String ("Bad ") + c.label, c.text);
    // A file over 300 KiB is refused too.
    writeFile ("Huge", "<BRAXPRESET d=\"" + juce::String::repeatedString ("x", 300 * 1024) + "\"/>");
    p.rescanUserPresets();
    // Every file is listed by name even though none can be loaded, so F + i addresses the i-th
    // one.
    ASSERT_EQ (p.userPresetFiles.size(), (int) std::size (refused) + 1) << "listed by file name";

    // Factory preset 3 is the state each refusal must leave intact. Input is changed afterwards to
    // show that a failed read does not reset it either.
    p.loadPreset (3);
    setPlain (p, "input", 4.0f);
    const auto before = valuesOf (p);

    for (int i = 0; i < p.userPresetFiles.size(); ++i)
    {
        const auto f = p.userPresetFiles[i];
        const auto bytes = f.loadFileAsString();
        const auto label = f.getFileName();

        // Both loading through the list and reading the file directly must leave parameters,
        // index, name and recent list as they were.
        p.loadPreset (F + i);
        EXPECT_FALSE (p.readPresetFile (f)) << label;
        EXPECT_EQ (valuesOf (p), before) << label;
        EXPECT_EQ (p.currentPresetIndex, 3) << label;
        EXPECT_EQ (p.getPresetName(), "Kick Leveller") << label;
        // A refused file adds no recent entry, so only the factory load above remains.
        EXPECT_EQ (presets::recentPresets(), juce::StringArray ({ "F:Kick Leveller" })) << label;
        // The rejected file is never rewritten or removed.
        EXPECT_EQ (f.loadFileAsString(), bytes) << "nothing lost: " << label;
    }
}

TEST_F (PresetStore, UnusableAndUnknownAttributesAreIgnored)
{
    BraxProcessor p;
    // Non-finite, out-of-range and non-numeric values, attributes for parameters outside the
    // preset, and unknown or metadata attributes, mixed with a few good values.
    writeFile ("Odd", "<BRAXPRESET input=\"nan\" output=\"inf\" attack=\"1e39\" ratio=\"6.0\" mix=\"fifty\" colour=\"2.0\""
                      " oversampling=\"0.0\" unit=\"7.0\" bypass=\"1.0\" sclisten=\"1.0\" future=\"3\" presetTags=\"a\"/>");
    p.rescanUserPresets();
    setPlain (p, "input", 7.0f);
    setPlain (p, "oversampling", 2.0f);

    p.loadPreset (F);
    EXPECT_EQ (p.getPresetName(), "Odd");
    // A preset parameter with no usable value goes to its default, not its current value: input
    // was 7 before the load and ends at 0, and attack ends at 1.2 in the same way.
    EXPECT_EQ (plainOf (p, "input"), 0.0f) << "NaN counts as absent: the default";
    EXPECT_EQ (plainOf (p, "output"), 0.0f);
    EXPECT_NEAR (plainOf (p, "attack"), 1.2f, 1e-4f);
    EXPECT_EQ (plainOf (p, "ratio"), 6.0f);
    EXPECT_EQ (plainOf (p, "mix"), 0.0f) << "text without a number reads as 0";
    EXPECT_EQ (plainOf (p, "colour"), 2.0f);
    // Attributes for parameters outside the preset are ignored: oversampling keeps the 2 set
    // above, unit stays at 412 despite the 7, and bypass and sclisten stay off.
    EXPECT_EQ (plainOf (p, "oversampling"), 2.0f);
    EXPECT_EQ (plainOf (p, "unit"), 412.0f);
    EXPECT_EQ (plainOf (p, "bypass"), 0.0f);
    EXPECT_EQ (plainOf (p, "sclisten"), 0.0f);

    // No normalised value may be NaN or infinite after loading such a file.
    for (auto* raw : p.getParameters())
        EXPECT_TRUE (std::isfinite (raw->getValue()));
}

TEST_F (PresetStore, NamesStayInsideThePresetsFolder)
{
    BraxProcessor p;
    // Saving cleans names as legalPresetName does. The inner dots of a/../../b stay, but once the
    // slashes are gone they cannot lead out of the folder.
    const struct { const char* typed; const char* stored; } cases[] = {
        { "  Drums: Big/Room  ", "Drums BigRoom" },
        { "../../escape", "escape" },
        { "a/../../b", "a....b" },
        { "Caf\xc3\xa9 \xe2\x86\x92 Room", "Caf\xc3\xa9 \xe2\x86\x92 Room" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (p.saveUserPreset (utf8 (c.typed), {})) << c.typed;
        EXPECT_EQ (p.getPresetName(), utf8 (c.stored));
        // The saved preset is selected, and its list entry is the cleaned name plus .brax8,
        // directly inside the folder.
        ASSERT_TRUE (p.isUserProgram (p.currentPresetIndex));
        EXPECT_EQ (p.userPresetFiles[p.currentPresetIndex - F],
                   presets::presetsFolder().getChildFile (utf8 (c.stored) + ".brax8"));
    }

    // Names that clean down to nothing or to a reserved device name are refused.
    for (auto refused : { "..", "/", " ", "NUL" })
        EXPECT_FALSE (p.saveUserPreset (refused, {})) << refused;

    // A recursive walk from the folder's parent finds nothing but the presets folder and files
    // directly inside it.
    const auto everything = presets::presetsFolder().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, true);
    for (const auto& f : everything)
        EXPECT_TRUE (f.getParentDirectory() == presets::presetsFolder() || f == presets::presetsFolder()) << f.getFullPathName();
    EXPECT_EQ (p.userPresetFiles.size(), (int) std::size (cases));
}

TEST_F (PresetStore, RenameKeepsTheCurrentIndexOnItsFile)
{
    BraxProcessor p;
    for (auto name : { "Alpha", "Bravo", "Charlie" })
        ASSERT_TRUE (p.saveUserPreset (name, {}));
    EXPECT_EQ (stems (p), juce::StringArray ({ "Alpha", "Bravo", "Charlie" }));
    // The newest save is current: Charlie at F + 2.
    ASSERT_EQ (p.currentPresetIndex, F + 2);

    // Renaming another preset moves the current file in the list: the index follows it.
    ASSERT_TRUE (p.renameUserPreset (F, "Zulu"));
    EXPECT_EQ (stems (p), juce::StringArray ({ "Bravo", "Charlie", "Zulu" }));
    EXPECT_EQ (p.currentPresetIndex, F + 1);
    EXPECT_EQ (p.getPresetName(), "Charlie");

    // Renaming the current one makes the new name current.
    ASSERT_TRUE (p.renameUserPreset (F + 1, "Able"));
    EXPECT_EQ (stems (p), juce::StringArray ({ "Able", "Bravo", "Zulu" }));
    EXPECT_EQ (p.currentPresetIndex, F);
    EXPECT_EQ (p.getPresetName(), "Able");

    // Refused: the preset's own name, another existing name, a name that cleans to nothing, a
    // factory index, and an index past the last user preset. The list stays unchanged.
    EXPECT_FALSE (p.renameUserPreset (F, "Able")) << "its own name exists";
    EXPECT_FALSE (p.renameUserPreset (F, "Bravo"));
    EXPECT_FALSE (p.renameUserPreset (F, "../"));
    EXPECT_FALSE (p.renameUserPreset (3, "Factory"));
    EXPECT_FALSE (p.renameUserPreset (F + 3, "Past the end"));
    EXPECT_EQ (stems (p), juce::StringArray ({ "Able", "Bravo", "Zulu" }));

    // A file that vanished since the last scan cannot be renamed.
    p.userPresetFiles[1].deleteFile();
    // The list still holds the deleted file, so the rename must check the disk rather than trust
    // the last scan. The current index is untouched.
    EXPECT_FALSE (p.renameUserPreset (F + 1, "Ghost"));
    EXPECT_EQ (p.currentPresetIndex, F);
}

TEST_F (PresetStore, DeleteMovesToTheTrashAndKeepsTheIndexRight)
{
    BraxProcessor p;
    for (auto name : { "Alpha", "Bravo", "Charlie", "Delta" })
        ASSERT_TRUE (p.saveUserPreset (name, {}));
    p.loadPreset (F + 2); // Charlie

    // Deleting below the current index moves it down by one, from F + 2 to F + 1.
    ASSERT_TRUE (p.deleteUserPreset (F)); // before the current one
    EXPECT_EQ (stems (p), juce::StringArray ({ "Bravo", "Charlie", "Delta" }));
    EXPECT_EQ (p.currentPresetIndex, F + 1);
    EXPECT_EQ (p.getPresetName(), "Charlie");

    ASSERT_TRUE (p.deleteUserPreset (F + 2)); // after it
    EXPECT_EQ (p.currentPresetIndex, F + 1);

    ASSERT_TRUE (p.deleteUserPreset (F + 1)); // the current one: its name stays shown
    EXPECT_EQ (p.currentPresetIndex, -1);
    EXPECT_EQ (p.getPresetName(), "Charlie");
    EXPECT_EQ (stems (p), juce::StringArray ({ "Bravo" }));

    // The file lands in the trash's files folder under its own name, with an info record beside
    // it.
    EXPECT_TRUE (brax::userTrashFolder().getChildFile ("files/Charlie.brax8").existsAsFile()) << "recoverable";
    EXPECT_TRUE (brax::userTrashFolder().getChildFile ("info/Charlie.brax8.trashinfo").existsAsFile());

    // F + 1 is now past the only remaining user preset, and index 0 is a factory preset.
    EXPECT_FALSE (p.deleteUserPreset (F + 1));
    EXPECT_FALSE (p.deleteUserPreset (0));

    // When the trash cannot take it the preset stays, listed as before.
    const auto data = juce::File::createTempFile ("data");
    data.createDirectory();
    data.getChildFile ("Trash").replaceWithText ("not a folder");
    ::setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
    p.loadPreset (F);
    EXPECT_FALSE (p.deleteUserPreset (F));
    ::unsetenv ("XDG_DATA_HOME");
    data.deleteRecursively();
    // The failed delete leaves the file, the list and the current index F untouched.
    EXPECT_TRUE (p.userPresetFiles[0].existsAsFile());
    EXPECT_EQ (stems (p), juce::StringArray ({ "Bravo" }));
    EXPECT_EQ (p.currentPresetIndex, F);
}

TEST_F (PresetStore, MetadataUpdateAndRecentList)
{
    BraxProcessor p;
    ASSERT_TRUE (p.saveUserPreset ("Mine", {}));
    // A save without metadata still reads back the default category.
    EXPECT_EQ (presets::readUserMeta (p.userPresetFiles[0]).category, "User");

    presets::UserMeta m;
    m.category = "Vocals";
    m.tags = presets::splitTags ("Air; Lift");
    ASSERT_TRUE (p.updateUserPresetMeta (F, m));
    EXPECT_EQ (presets::readUserMeta (p.userPresetFiles[0]).tags, juce::StringArray ({ "air", "lift" }));
    // An update needs an existing user preset: F + 1 is past the list, and -1 is no preset at all.
    EXPECT_FALSE (p.updateUserPresetMeta (F + 1, m));
    EXPECT_FALSE (p.updateUserPresetMeta (-1, m));

    // Twelve loads keep the ten newest keys; a repeat moves to the front.
    for (int i = 0; i < 11; ++i)
        p.loadPreset (i);
    p.loadPreset (F);
    p.loadPreset (5);
    // Eleven factory loads keep presets 10 down to 1, and loading Mine drops 1. Loading 5 again
    // moves it to the front, giving 5, Mine, 10, 9, 8, 7, 6, 4, 3, 2. Preset 0 fell out first.
    const auto recent = presets::recentPresets();
    ASSERT_EQ (recent.size(), 10);
    EXPECT_EQ (recent[0], "F:Snare Splat Parallel");
    EXPECT_EQ (recent[1], "U:Mine");
    EXPECT_EQ (recent[2], "F:Room Detonate");
    EXPECT_FALSE (recent.contains ("F:Start Here"));
    // The repeated preset appears once in the joined list.
    EXPECT_EQ (recent.joinIntoString ("|").indexOf ("Snare Splat"), recent.joinIntoString ("|").lastIndexOf ("Snare Splat"));

    p.loadPreset (-1);
    p.loadPreset (F + 1);
    EXPECT_EQ (presets::recentPresets(), recent) << "out-of-range loads do nothing";
}

TEST_F (PresetStore, RenameMovesTheRecentEntryWithThePreset)
{
    BraxProcessor p;
    for (auto name : { "Alpha", "Bravo" })
        ASSERT_TRUE (p.saveUserPreset (name, {}));
    p.loadPreset (F);     // Alpha
    p.loadPreset (3);
    p.loadPreset (F + 1); // Bravo
    // Newest first: Bravo, factory preset 3, then Alpha.
    ASSERT_EQ (presets::recentPresets(), juce::StringArray ({ "U:Bravo", "F:Kick Leveller", "U:Alpha" }));

    // In place, whether or not the renamed preset is the current one.
    ASSERT_TRUE (p.renameUserPreset (F, "Echo"));
    // Alpha's entry becomes Echo and keeps third place.
    EXPECT_EQ (presets::recentPresets(), juce::StringArray ({ "U:Bravo", "F:Kick Leveller", "U:Echo" }));
    ASSERT_TRUE (p.renameUserPreset (p.currentPresetIndex, "Delta"));
    EXPECT_EQ (presets::recentPresets(), juce::StringArray ({ "U:Delta", "F:Kick Leveller", "U:Echo" }));

    // A stale entry that already names the new name is not repeated.
    ulmo::settings::setValue (ulmo::settings::key::recentPresets,
                              ulmo::settings::joinLines ({ "U:Delta", "U:Foxtrot", "U:Echo" }));
    ASSERT_TRUE (p.renameUserPreset (F + 1, "Foxtrot")); // Echo
    // Foxtrot is already listed, so the Echo entry is dropped and Foxtrot keeps its second place.
    EXPECT_EQ (presets::recentPresets(), juce::StringArray ({ "U:Delta", "U:Foxtrot" }));

    // A failed rename and a preset never loaded leave the list alone.
    const auto before = presets::recentPresets();
    // F is Delta, and Foxtrot already exists, so this rename fails.
    EXPECT_FALSE (p.renameUserPreset (F, "Foxtrot"));
    // Golf was saved and renamed but never loaded, so it had no entry to move and the list stays
    // as it was.
    ASSERT_TRUE (p.saveUserPreset ("Golf", {}));
    ASSERT_TRUE (p.renameUserPreset (p.currentPresetIndex, "Hotel"));
    EXPECT_EQ (presets::recentPresets(), before);
}

namespace
{
// What a host's program display hears: program-change notices from the processor.
struct ProgramChangeRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // Records the program number the processor reports at the moment of each program notice.
    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
    {
        if (details.programChanged)
            programs.push_back (processor->getCurrentProgram());
    }
    std::vector<int> programs;
};
} // namespace

TEST_F (PresetStore, PresetsLoadedInsideThePluginTellTheHostTheProgram)
{
    BraxProcessor p;
    ASSERT_TRUE (p.saveUserPreset ("Mine", {}));
    ProgramChangeRecorder host;
    p.addListener (&host);

    p.loadPreset (8);     // factory preset 8 is program 9
    p.loadPreset (F);     // a user preset is no program: 0
    p.loadDefaultPreset();
    // Factory preset n is program n + 1, and user presets and the default both report 0. Each of
    // the three loads still sent its own notice.
    EXPECT_EQ (host.programs, (std::vector<int> { 9, 0, 0 }));

    // A program the host asked for is not announced back to it.
    host.programs.clear();
    // The host chose these programs, so switching to 12 and back to 0 sends no notice.
    p.setCurrentProgram (12);
    EXPECT_EQ (p.getCurrentProgram(), 12);
    p.setCurrentProgram (0);
    EXPECT_TRUE (host.programs.empty());

    // After it, loads from inside are announced again.
    p.loadPreset (1);
    // Factory preset 1 is announced as program 2.
    EXPECT_EQ (host.programs, (std::vector<int> { 2 }));

    p.removeListener (&host);
}
