// Preset file helpers, the settings lists and the trash, without a processor.
#include "core/Presets.h"
#include "core/Settings.h"
#include "core/Trash.h"
#include "ulmo/ui/Helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace presets = brax::presets;

namespace
{
using ulmo::utf8;

// Exercises the preset helpers that need no processor: turning typed names into file names,
// reading numbers from attribute text, splitting tags, listing preset files, keeping the hidden
// and recent lists in the settings store, editing a preset file's metadata attributes, and moving
// files to the per-user trash. The settings test clears its two lists before and after. TempFolder
// gives a test a scratch folder that exists for the test's scope and is removed with everything
// inside when it goes out of scope.
struct TempFolder
{
    // createTempFile only picks an unused name in the temp folder; the constructor turns that name
    // into a directory.
    juce::File folder = juce::File::createTempFile ("presets");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};
} // namespace

TEST (PresetStoreFiles, NamesBecomeFileNamesInsideTheFolder)
{
    // Forbidden characters are dropped, not replaced. Leading dots and trailing dots or spaces are
    // trimmed, and control characters go. Reserved device names come out empty, in any case and
    // with or without an extension, while look-alikes such as CONSOLE and COM0 stay. Non-ASCII
    // text passes through unchanged.
    const struct { const char* typed; const char* expected; } cases[] = {
        { "  Drums: Big/Room  ", "Drums BigRoom" },
        { "../../etc/passwd", "etcpasswd" },
        { "..", "" },
        { "/", "" },
        { "a\\b?c*d|e\"f<g>h#i@j,k;l^m", "abcdefghijklm" },
        { ".hidden", "hidden" },
        { "trailing dots... ", "trailing dots" },
        { "tab\there\nand\x7f" "bell\x07", "tabhereandbell" },
        { "CON", "" },
        { "nul.txt", "" },
        { "Com7", "" },
        { "CONSOLE", "CONSOLE" },
        { "COM0", "COM0" },
        { "Caf\xc3\xa9 \xe2\x86\x92 Room", "Caf\xc3\xa9 \xe2\x86\x92 Room" },
        { "   ", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (presets::legalPresetName (utf8 (c.typed)), utf8 (c.expected)) << c.typed;

    // Long names: at most 128 characters and 200 UTF-8 bytes, never a split character.
    const auto ascii = presets::legalPresetName (juce::String::repeatedString ("a", 300));
    // Plain ASCII reaches the character limit first, so 300 letters are cut to 128.
    EXPECT_EQ (ascii.length(), 128);
    // Each repeated character takes three UTF-8 bytes, so the byte limit comes first: 66 of them
    // make 198 bytes, a 67th would make 201, and the cut falls between characters.
    const auto wide = presets::legalPresetName (juce::String::repeatedString (utf8 ("\xe6\xbc\xa2"), 100));
    EXPECT_LE (wide.getNumBytesAsUTF8(), 200u);
    EXPECT_EQ (wide.getNumBytesAsUTF8() % 3, 0u);
    EXPECT_EQ (wide, juce::String::repeatedString (utf8 ("\xe6\xbc\xa2"), 66));
}

TEST (PresetStoreFiles, ValuesFromText)
{
    // Non-numeric or empty text still counts as present and reads as 0, and a leading number is
    // taken from text with a unit after it. NaN, infinities and values past the float range (1e39
    // is already too large) give no value.
    const struct { const char* text; bool present; float value; } cases[] = {
        { "4.0", true, 4.0f },
        { "-2.100000000000000", true, -2.1f },
        { "1e-3", true, 0.001f },
        { "12 dB", true, 12.0f },
        { "abc", true, 0.0f },
        { "", true, 0.0f },
        { "nan", false, 0.0f },
        { "-NaN", false, 0.0f },
        { "inf", false, 0.0f },
        { "-infinity", false, 0.0f },
        { "1e39", false, 0.0f },
        { "1e400", false, 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto v = presets::presetValueFromText (c.text);
        EXPECT_EQ (v.has_value(), c.present) << c.text;
        // The number is compared only when both sides say present, so a presence mismatch is
        // reported once, by the check above.
        if (v && c.present)
        {
            EXPECT_FLOAT_EQ (*v, c.value) << c.text;
        }
    }
}

TEST (PresetStoreFiles, TagsAndOrdering)
{
    // Tags split on commas and semicolons and are trimmed and lower-cased. Empty pieces are
    // dropped, and a repeat of an earlier tag ("drums" after "Drums") is skipped, so first-seen
    // order is kept.
    EXPECT_EQ (presets::splitTags (" Drums; punchy,,drums ;Big "), juce::StringArray ({ "drums", "punchy", "big" }));
    EXPECT_TRUE (presets::splitTags (" ,; ").isEmpty());

    TempFolder t;
    // Three presets, plus a .txt file that must not be listed.
    for (auto name : { "Preset 10", "preset 2", "Bass", "notes" })
        t.folder.getChildFile (juce::String (name) + (juce::String (name) == "notes" ? ".txt" : ".brax8")).replaceWithText ("x");
    // Dot files, a folder whose name ends in .brax8 and a preset inside a subfolder must all be
    // skipped.
    t.folder.getChildFile (".Hidden.brax8").replaceWithText ("x");
    t.folder.getChildFile ("._Bass.brax8").replaceWithText ("x");
    t.folder.getChildFile ("Folder.brax8").createDirectory();
    t.folder.getChildFile ("sub").getChildFile ("Deep.brax8").create();

    juce::StringArray stems;
    for (const auto& f : presets::findUserPresetFiles (t.folder))
        stems.add (f.getFileNameWithoutExtension());

    // Only regular .brax8 files directly in the folder are listed. They are sorted ignoring case,
    // with numbers compared by value, so "preset 2" comes before "Preset 10".
    EXPECT_EQ (stems, juce::StringArray ({ "Bass", "preset 2", "Preset 10" }));
    // A folder that does not exist lists nothing instead of failing.
    EXPECT_TRUE (presets::findUserPresetFiles (t.folder.getChildFile ("missing")).isEmpty());
}

TEST (PresetStoreFiles, HiddenAndRecentLists)
{
    auto s = ulmo::settings::file();
    s->removeValue (ulmo::settings::key::hiddenPresets);
    s->removeValue (ulmo::settings::key::recentPresets);

    // Hiding a name twice stores one entry, and the list keeps the order in which names were first
    // hidden.
    presets::setPresetHidden ("Brick Wall", true);
    presets::setPresetHidden ("Brick Wall", true);
    presets::setPresetHidden ("Tom Body", true);
    EXPECT_EQ (presets::hiddenPresets(), juce::StringArray ({ "Brick Wall", "Tom Body" }));
    presets::setPresetHidden ("brick wall", false); // exact names only
    presets::setPresetHidden ("Brick Wall", false);
    EXPECT_EQ (presets::hiddenPresets(), juce::StringArray ({ "Tom Body" }));

    // Lists written elsewhere with other line ends still read.
    ulmo::settings::setValue (ulmo::settings::key::recentPresets, "F:A\r\nU:B\r\n \rF:C\n");
    // CRLF, a lone CR and LF all end a line, and the whitespace-only line is dropped.
    EXPECT_EQ (presets::recentPresets(), juce::StringArray ({ "F:A", "U:B", "F:C" }));

    // Odd i passes true and is stored with a U: prefix, even i with F:. Twelve adds to a ten-entry
    // list drop P0 and P1.
    for (int i = 0; i < 12; ++i)
        presets::addRecentPreset (i % 2 == 1, "P" + juce::String (i));
    // Adding an entry that is already present moves it to the front without dropping another. P4
    // leaves its place between P5 and P3, so the list stays at ten.
    presets::addRecentPreset (false, "P4");

    EXPECT_EQ (presets::recentPresets(),
               juce::StringArray ({ "F:P4", "U:P11", "F:P10", "U:P9", "F:P8", "U:P7", "F:P6", "U:P5", "U:P3", "F:P2" }));
    // A freshly opened store already shows the new front entry, so each add is written out at
    // once, not held in memory.
    EXPECT_EQ (ulmo::settings::openStore()->getValue (ulmo::settings::key::recentPresets).upToFirstOccurrenceOf ("\n", false, false),
               "F:P4") << "saved at once";

    s->removeValue (ulmo::settings::key::hiddenPresets);
    s->removeValue (ulmo::settings::key::recentPresets);
}

TEST (PresetStoreFiles, MetadataReadAndRewrite)
{
    TempFolder t;
    const auto file = t.folder.getChildFile ("Mine.brax8");
    // A preset file with no metadata attributes and one unknown attribute.
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?>\n<BRAXPRESET input=\"1.5\" extra=\"kept\"/>"));

    // Missing metadata reads as category "User", with no tags and no description.
    auto meta = presets::readUserMeta (file);
    EXPECT_EQ (meta.category, "User");
    EXPECT_TRUE (meta.tags.isEmpty());
    EXPECT_TRUE (meta.description.isEmpty());

    presets::UserMeta m;
    m.category = utf8 ("Dr\xc3\xbcms");
    m.tags = { "punchy", "big" };
    m.description = "  wide room  ";
    // Writing trims the description but keeps the tags as given.
    ASSERT_TRUE (presets::writeUserMeta (file, m));

    meta = presets::readUserMeta (file);
    EXPECT_EQ (meta.category, m.category);
    EXPECT_EQ (meta.tags, m.tags);
    EXPECT_EQ (meta.description, "wide room");

    // Existing attributes, the unknown one included, keep their places; the metadata is added
    // after them, with category at index 2 and description at index 4.
    auto xml = presets::parsePresetFile (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getAttributeName (0), "input");
    EXPECT_EQ (xml->getAttributeName (1), "extra");
    EXPECT_EQ (xml->getAttributeName (2), "presetCategory");
    EXPECT_EQ (xml->getAttributeName (4), "presetDescription");

    // The "User" default applies only when the attribute is absent; an empty category that was
    // written reads back empty.
    m.category = "";
    ASSERT_TRUE (presets::writeUserMeta (file, m));
    EXPECT_EQ (presets::readUserMeta (file).category, "") << "an empty category stays empty";

    // Files that cannot be parsed: reading gives the defaults, writing fails and keeps the bytes.
    const auto broken = t.folder.getChildFile ("Broken.brax8");
    // A document type declaration naming an external file makes the parser refuse the whole file.
    ASSERT_TRUE (broken.replaceWithText ("<!DOCTYPE x SYSTEM \"/etc/passwd\"><BRAXPRESET/>"));
    EXPECT_EQ (presets::readUserMeta (broken).category, "User");
    EXPECT_FALSE (presets::writeUserMeta (broken, m));
    EXPECT_EQ (broken.loadFileAsString(), "<!DOCTYPE x SYSTEM \"/etc/passwd\"><BRAXPRESET/>");
    // Writing metadata does not create a file that is missing.
    EXPECT_FALSE (presets::writeUserMeta (t.folder.getChildFile ("Missing.brax8"), m));
}

TEST (PresetStoreFiles, TrashKeepsFilesRecoverable)
{
    ::unsetenv ("XDG_DATA_HOME");
    const auto trash = brax::userTrashFolder();
    EXPECT_EQ (trash, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash"));
    trash.deleteRecursively(); // a fresh home has none

    TempFolder t;
    const auto a = t.folder.getChildFile ("Same.brax8");
    const auto b = t.folder.getChildFile ("sub").getChildFile ("Same.brax8");
    ASSERT_TRUE (a.replaceWithText ("first"));
    ASSERT_TRUE (b.create() && b.replaceWithText ("second"));

    ASSERT_TRUE (brax::moveFileToTrash (a));
    ASSERT_TRUE (brax::moveFileToTrash (b));
    EXPECT_FALSE (a.exists());
    EXPECT_FALSE (b.exists());
    EXPECT_TRUE (brax::moveFileToTrash (a)) << "a file already gone counts as moved";

    struct stat info {};
    ASSERT_EQ (::stat (trash.getChildFile ("files").getFullPathName().toRawUTF8(), &info), 0);
    // The files subfolder is created readable and writable by its owner only.
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    const auto files = trash.getChildFile ("files").findChildFiles (juce::File::findFiles, false);
    // Two trashed files with the same name, from different folders, both stay under distinct
    // names. Each has a .trashinfo record holding its absolute original path and a deletion date.
    ASSERT_EQ (files.size(), 2) << "a name clash keeps both";
    juce::StringArray contents;
    for (const auto& f : files)
    {
        contents.add (f.loadFileAsString());
        const auto infoText = trash.getChildFile ("info").getChildFile (f.getFileName() + ".trashinfo").loadFileAsString();
        EXPECT_TRUE (infoText.startsWith ("[Trash Info]\nPath=/")) << infoText;
        EXPECT_TRUE (infoText.contains ("\nDeletionDate=")) << infoText;
    }
    // Sorted first, because the listing does not fix the order of the trashed files.
    contents.sort (false);
    EXPECT_EQ (contents, juce::StringArray ({ "first", "second" }));

    // When the trash cannot be used the file stays where it is.
    const auto c = t.folder.getChildFile ("Keep me.brax8");
    ASSERT_TRUE (c.replaceWithText ("keep"));
    const auto blocked = t.folder.getChildFile ("data");
    // A regular file named Trash inside XDG_DATA_HOME stops the trash folder from being created
    // there.
    ASSERT_TRUE (blocked.createDirectory() && blocked.getChildFile ("Trash").replaceWithText ("not a folder"));
    ::setenv ("XDG_DATA_HOME", blocked.getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE (brax::moveFileToTrash (c));
    ::unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (c.loadFileAsString(), "keep");
}
