// The main menu's rows and actions, the preset file dialogs' completions and the about card.
#include "EditorTestSupport.h"

#include "core/Log.h"
#include "core/Presets.h"
#include "core/Settings.h"
#include "core/SystemReport.h"
#include "ulmo/ui/AboutCard.h"
#include "ulmo/ui/PresetBrowser.h"
#include "ulmo/ui/ProductMarks.h"
#include "ulmo/ui/SystemOpener.h"
#include "ulmo/ui/Helpers.h"
#include "ulmo/online/FeedTestSupport.h"

#include <unistd.h>

namespace settings = ulmo::settings;

namespace
{
// One top-level menu item as the tests read it. value is the item's shortcutKeyDescription, which
// the menu shows as the row's value, and action is copied so rows can be run after the menu is
// gone.
struct Row
{
    juce::String text, value, tooltip;
    bool enabled = true, ticked = false, separator = false, hasSubMenu = false;
    std::function<void()> action;
};

// Iterates without recursion, so a sub-menu's items are not listed; a row that opens a sub-menu
// counts as one row.
std::vector<Row> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<Row> rows;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        Row r;
        r.text = item.text;
        r.value = item.shortcutKeyDescription;
        r.enabled = item.isEnabled;
        r.ticked = item.isTicked;
        r.separator = item.isSeparator;
        r.hasSubMenu = item.subMenu != nullptr;
        r.action = item.action;
        // A tooltip is read only from a custom component that can hold one; other rows keep an
        // empty tooltip.
        if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (item.customComponent.get()))
            r.tooltip = tip->getTooltip();
        rows.push_back (r);
    }

    return rows;
}

// Returns the first row whose text matches exactly, or nullptr. The pointer points into rows and
// is valid only while that vector lives.
const Row* findRow (const std::vector<Row>& rows, const juce::String& text)
{
    for (const auto& r : rows)
        if (r.text == text)
            return &r;
    return nullptr;
}

using brax::test::closeAlerts;
using brax::test::openAlerts;

using ulmo::utf8;

// The argument list the system opener would be launched with for a target, in the form
// ScopedLaunchRecorder records, so the two can be compared.
juce::StringArray opened (const juce::String& target)
{
    return ulmo::openerArguments (target);
}

// The start of a row's tooltip: the title, a separator string and the sentence.
juce::String help (const char* title, const char* sentence)
{
    return juce::String (title) + utf8 (" \xc2\xb7 ") + sentence;
}
} // namespace

//==============================================================================
TEST (MainMenu, EveryRowAtTheStateItWasBuiltIn)
{
    // Set before the rig is built because the rows show these settings' values.
    settings::setValue (settings::key::showHiddenPresets, false);
    settings::setValue (settings::key::tooltips, true);
    settings::setValue (settings::key::checkForUpdates, false);

    brax::test::EditorRig rig (1.25f);
    auto& editor = *rig.editor;
    // Unit 412 appears as "#0412", padded to four digits.
    rig.automate ("unit", 412.0f);

    struct Expected { juce::String text, value, tooltip; bool subMenu; };
    // An entry with empty text stands for a separator.
    const Expected expected[] = {
        { "Init preset", "", help ("INIT", "back to the default preset (keeps the unit and session options)"), false },
        { utf8 ("Copy A \xe2\x86\x92 B"), "", help ("COPY", "copies the slot you are on into the other one"), false },
        { "", "", "", false },
        { utf8 ("Presets\xe2\x80\xa6"), "", help ("PRESETS", "the preset browser"), false },
        { utf8 ("Load preset file\xe2\x80\xa6"), "", help ("LOAD FILE", "opens a .brax8 preset file from anywhere"), false },
        { utf8 ("Save preset file\xe2\x80\xa6"), "", help ("SAVE FILE", "saves the current settings as a .brax8 file to share"), false },
        { "Open presets folder", "", help ("PRESETS FOLDER", "opens the folder with your user presets"), false },
        { "Show hidden presets", "OFF", help ("HIDDEN PRESETS", "show the factory presets you hid (right-click a preset > Hide)"), false },
        { "", "", "", false },
        { "UI size", "125 %", help ("UI SIZE", "window size from 75 to 200 % (100 % by default)"), true },
        { "Tooltips", "ON", help ("TOOLTIPS", "show or hide these help balloons"), false },
        { utf8 ("Unit\xe2\x80\xa6"), "#0412", help ("UNIT", "which unit you are using: small left/right tolerances"), false },
        { "", "", "", false },
        { utf8 ("MIDI mappings\xe2\x80\xa6"), "", help ("MIDI", "learned controls (right-click a control > MIDI learn), clear"), true },
        { "", "", "", false },
        { "Check for updates", "OFF", help ("UPDATES", "once a day at most, when the plug-in opens; a plain request, no personal data"), false },
        { "Check now", "", help ("CHECK NOW", "look for a newer version right away"), false },
        { "", "", "", false },
        { "User manual", "", help ("MANUAL", "opens the PDF user manual"), false },
        { "Copy system info", "", help ("SYSTEM INFO", "copies version, format, host, OS, sample rate, buffer and latency for support (no personal data)"), false },
        { "Open log folder", "", "LOG FOLDER", false },
        { "About BRAX TX9", "v1.0.1", "ABOUT", false },
        { "ulmodsp.com", "", "ULMODSP.COM", false },
    };

    const auto rows = rowsOf (editor.buildMainMenu());
    ASSERT_EQ (rows.size(), std::size (expected));

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& r = rows[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.text);
        // A separator must appear exactly where the expected text is empty, and nothing more is
        // checked for it.
        EXPECT_EQ (r.separator, e.text.isEmpty());
        if (r.separator)
            continue;

        EXPECT_EQ (r.text, e.text);
        EXPECT_EQ (r.value, e.value);
        EXPECT_TRUE (r.enabled);
        EXPECT_FALSE (r.ticked);
        EXPECT_EQ (r.hasSubMenu, e.subMenu);
        // A row opens either a sub-menu or runs an action, never both: the two "…"-style sub-menu
        // rows have no action.
        EXPECT_EQ ((bool) r.action, ! e.subMenu);
        EXPECT_TRUE (r.tooltip.startsWith (e.tooltip)) << r.tooltip;
        EXPECT_TRUE (r.tooltip.contains (utf8 (" \xc2\xb7 "))) << r.tooltip;
    }

    // The other states: slot B, hidden presets shown, tooltips off, checks on, a free size.
    rig.processor->selectSlot (1);
    // The second state: slot B selected, hidden presets shown, tooltips off, update checks on, and
    // a free size.
    settings::setValue (settings::key::showHiddenPresets, true);
    editor.setTooltipsEnabled (false);
    settings::setValue (settings::key::checkForUpdates, true);
    // 1000 × 329/1200 = 274.2 → 274, a free scale of 0.833 shown as "83 %".
    editor.setSize (1000, juce::roundToInt (1000.0 * 329.0 / 1200.0));

    const auto again = rowsOf (editor.buildMainMenu());
    // On slot B the copy row names the slots the other way round.
    EXPECT_NE (findRow (again, utf8 ("Copy B \xe2\x86\x92 A")), nullptr);
    EXPECT_EQ (findRow (again, "Show hidden presets")->value, "ON");
    EXPECT_EQ (findRow (again, "Tooltips")->value, "OFF");
    EXPECT_EQ (findRow (again, "Check for updates")->value, "ON");
    EXPECT_EQ (findRow (again, "UI size")->value, "83 %");
    // Turned back off so later tests do not start update checks.
    settings::setValue (settings::key::checkForUpdates, false);
}

TEST (MainMenu, MidiSubMenu)
{
    brax::test::EditorRig rig;
    auto& editor = *rig.editor;

    // With no mappings the sub-menu holds one disabled placeholder row.
    auto rows = rowsOf (editor.midiMenu());
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].text, "No mappings yet");
    EXPECT_EQ (rows[0].value, "Right-click a control");
    EXPECT_FALSE (rows[0].enabled);

    // ccTable is indexed by CC number and holds a parameter index, or -1 for none; CC 7 is set
    // before CC 1.
    rig.processor->ccTable[7] = rig.indexOf ("output");
    rig.processor->ccTable[1] = rig.indexOf ("sceqfreq");

    rows = rowsOf (editor.midiMenu());
    ASSERT_EQ (rows.size(), 4u);
    // Rows come in CC number order, not the order they were set, and each name is cut to 24
    // characters.
    EXPECT_EQ (rows[0].text, "CC 1  " + rig.param ("sceqfreq").getName (24));
    EXPECT_EQ (rows[1].text, "CC 7  " + rig.param ("output").getName (24));
    EXPECT_EQ (rows[0].value, "Clear");
    EXPECT_TRUE (rows[2].separator);
    EXPECT_EQ (rows[3].text, "Clear all");

    // rows[1] is CC 7's row; its action clears only that entry.
    rows[1].action();
    EXPECT_EQ (rig.processor->ccTable[7].load(), -1);
    EXPECT_EQ (rig.processor->ccTable[1].load(), rig.indexOf ("sceqfreq"));

    // rows[3] comes after the separator; it empties every mapping.
    rows[3].action();
    EXPECT_TRUE (rig.processor->getMidiMappings().isEmpty());
}

TEST (MainMenu, EachActionDoesWhatItsRowSays)
{
    settings::setValue (settings::key::checkForUpdates, false);
    settings::setValue (settings::key::showHiddenPresets, false);
    settings::setValue (settings::key::tooltips, true);

    // Opens are recorded instead of launched, so the tests can read the targets.
    ulmo::ScopedLaunchRecorder launches;
    brax::test::EditorRig rig;
    auto& editor = *rig.editor;
    // The menu is rebuilt on each call, so toggle rows act on the current state. An ASSERT inside
    // the lambda leaves only the lambda, not the test.
    auto run = [&] (const juce::String& text)
    {
        const auto rows = rowsOf (editor.buildMainMenu());
        const auto* r = findRow (rows, text);
        ASSERT_NE (r, nullptr) << text;
        ASSERT_TRUE ((bool) r->action) << text;
        r->action();
        // Pumping lets work the action posted to the message loop run before the checks.
        brax::test::pumpMessages (20);
    };
    // The newest recorded open, or an empty list when nothing has been opened yet.
    auto lastLaunch = [&] { auto l = launches.launches(); return l.empty() ? juce::StringArray() : l.back(); };

    // Folders, pages and the manual go through the system opener.
    run ("Open presets folder");
    // The folder exists after the action, so the opener is never given a missing path.
    EXPECT_TRUE (brax::presets::presetsFolder().isDirectory());
    EXPECT_EQ (lastLaunch(), opened (brax::presets::presetsFolder().getFullPathName()));

    run ("Open log folder");
    EXPECT_TRUE (brax::diagnostics::logFolder().isDirectory());
    EXPECT_EQ (lastLaunch(), opened (brax::diagnostics::logFolder().getFullPathName()));

    run ("ulmodsp.com");
    EXPECT_EQ (lastLaunch(), opened ("https://www.ulmodsp.com/"));

    run ("User manual");
    EXPECT_EQ (lastLaunch(), opened (ulmo::manualWebAddress()));
    // Four opens so far, one per row above.
    EXPECT_EQ (launches.launches().size(), 4u);

    // Settings rows write the opposite value.
    run ("Show hidden presets");
    // A settings row writes the opposite of the value the menu was built with, so two runs of
    // "Check for updates" end where they started.
    EXPECT_TRUE (settings::getBool (settings::key::showHiddenPresets, false));
    run ("Check for updates");
    EXPECT_TRUE (settings::getBool (settings::key::checkForUpdates, false));
    run ("Check for updates");
    EXPECT_FALSE (settings::getBool (settings::key::checkForUpdates, true));
    run ("Tooltips");
    EXPECT_FALSE (settings::getBool (settings::key::tooltips, true));
    EXPECT_EQ (editor.tooltipWindow, nullptr);
    run ("Tooltips");
    EXPECT_TRUE (settings::getBool (settings::key::tooltips, false));
    EXPECT_EQ (editor.tooltipWindow, nullptr) << "no tooltip window before the pointer is over the editor";

    // Init preset.
    rig.automate ("input", 6.0f);
    // Init brings input back from 6 to 0 and the preset name back to "Default".
    run ("Init preset");
    EXPECT_NEAR (rig.plain ("input"), 0.0f, 1.0e-4f);
    EXPECT_EQ (rig.processor->getPresetName(), "Default");

    // Copy into the other slot.
    rig.automate ("ratio", 3.0f);
    // Copies slot A, where ratio was just set to 3, into B; selecting B shows the 3.
    run (utf8 ("Copy A \xe2\x86\x92 B"));
    rig.processor->selectSlot (1);
    EXPECT_NEAR (rig.plain ("ratio"), 3.0f, 1.0e-4f);
    rig.processor->selectSlot (0);

    // System information on the clipboard.
    juce::SystemClipboard::copyTextToClipboard ("before");
    // The clipboard was seeded with "before", so a match proves the action wrote the system info.
    run ("Copy system info");
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), editor.systemInfoText());
    EXPECT_TRUE (editor.systemInfoText().startsWith ("BRAX TX9 1.0.1"));

    // The about card.
    run ("About BRAX TX9");
    EXPECT_NE (editor.aboutCard, nullptr);
    editor.closeOverlay();

    // Check now: the answer (no network: a refused fetch) comes back as a message.
    run ("Check now");
    // The tests have no network, so the check fails, and its answer arrives later as an alert,
    // hence the polling.
    EXPECT_TRUE (brax::testsupport::pumpUntil ([] { return ! openAlerts().empty(); })) << "no answer came";
    auto alerts = openAlerts();
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_TRUE (alerts[0]->getDescription().endsWith ("Could not check for updates. Check the connection and try again later."));
    closeAlerts();
    // The count is still four: the check opened nothing.
    EXPECT_EQ (launches.launches().size(), 4u) << "nothing else was opened";
}

TEST (MainMenu, SystemInfoHoldsNoPersonalData)
{
    brax::test::EditorRig rig;
    const auto text = rig.editor->systemInfoText();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();

    // The system info is six lines.
    EXPECT_EQ (juce::StringArray::fromLines (text).size(), 6);
    EXPECT_FALSE (text.contains (home)) << text;
    const auto logon = juce::SystemStats::getLogonName();
    // A one-letter logon name would match unrelated words, so the name is checked only from two
    // letters up.
    if (logon.length() >= 2)
    {
        EXPECT_FALSE (text.containsWholeWordIgnoreCase (logon)) << text;
    }

    // Whatever text brings them in, paths and names are taken out, whole words only.
    using brax::diagnostics::withoutPersonalData;
    // withoutPersonalData takes the text, the home path and the names to remove; the home prefix
    // becomes "~".
    EXPECT_EQ (withoutPersonalData ("Host: /home/ana/bin/host", "/home/ana", { "ana" }), "Host: ~/bin/host");
    EXPECT_EQ (withoutPersonalData ("Host: Ana's DAW", "/home/ana", { "ana" }), "Host: <user>'s DAW");
    // Names are matched as whole words only, so a name inside a longer word is left as it is.
    EXPECT_EQ (withoutPersonalData ("Host: Banana Studio", "/home/ana", { "ana" }), "Host: Banana Studio");
    // With both sample names given, only the first word becomes "<user>" here and the surname
    // stays.
    EXPECT_EQ (withoutPersonalData ("Host: Ana Lima DAW", "/home/ana", { "ana", "Ana Lima" }), "Host: <user> Lima DAW");
}

//==============================================================================
TEST (PresetFiles, SaveWritesTheExtensionAndAsksBeforeReplacingTheWrittenFile)
{
    // createTempFile gives an unused name only; createDirectory makes the folder.
    const auto folder = juce::File::createTempFile ("presetfiles");
    ASSERT_TRUE (folder.createDirectory());
    brax::test::EditorRig rig;
    auto& editor = *rig.editor;
    rig.automate ("input", 3.0f);
    // Kept so the test can show that saving to a file does not change the current preset.
    const auto index = rig.processor->currentPresetIndex;
    const auto name = rig.processor->getPresetName();

    // Typed without extension: "name.brax8"; the current preset does not change.
    editor.saveChosenFile (folder.getChildFile ("Drum Bus"));
    // Pumped because the save may finish through posted messages.
    brax::test::pumpMessages (20);
    EXPECT_TRUE (folder.getChildFile ("Drum Bus.brax8").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Drum Bus").exists());
    EXPECT_TRUE (openAlerts().empty());
    EXPECT_EQ (rig.processor->currentPresetIndex, index);
    EXPECT_EQ (rig.processor->getPresetName(), name);

    // A dot in the name is part of it: ".brax8" is appended, nothing is replaced.
    editor.saveChosenFile (folder.getChildFile ("Bass v1.2"));
    brax::test::pumpMessages (20);
    EXPECT_TRUE (folder.getChildFile ("Bass v1.2.brax8").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Bass v1.brax8").exists());

    // A name that ends in the extension, in any case, keeps its stem and gets the extension
    // in lower case, the only case the preset list reads.
    for (const auto* typedName : { "Pad.BRAX8", "Lead.Brax8", "Keys.brax8" })
    {
        SCOPED_TRACE (typedName);
        const auto typed = folder.getChildFile (typedName);
        const auto expected = typed.getSiblingFile (typed.getFileNameWithoutExtension() + ".brax8");
        editor.saveChosenFile (typed);
        brax::test::pumpMessages (20);
        EXPECT_TRUE (expected.existsAsFile());
        EXPECT_TRUE (brax::presets::findUserPresetFiles (folder).contains (expected));
        // No second extension is ever appended to a name that already ends in one.
        EXPECT_FALSE (typed.getSiblingFile (juce::String (typedName) + ".brax8").exists());
        if (typed.getFileName() != expected.getFileName())
        {
            EXPECT_FALSE (typed.exists());
        }
    }

    // The file to be written exists: the question names that file.
    const auto written = folder.getChildFile ("Bass v1.2.brax8");
    // Existing content that a save must not replace without asking.
    written.replaceWithText ("keep me");
    editor.saveChosenFile (folder.getChildFile ("Bass v1.2"));
    brax::test::pumpMessages (20);
    auto alerts = openAlerts();
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_TRUE (alerts[0]->getDescription().contains ("\"Bass v1.2.brax8\"")) << alerts[0]->getDescription();
    // CANCEL leaves the file as it was and writes nothing under the typed name either.
    alerts[0]->triggerButtonClick ("CANCEL");
    brax::test::pumpMessages (30);
    EXPECT_EQ (written.loadFileAsString(), "keep me") << "never replaced without a question";
    EXPECT_FALSE (folder.getChildFile ("Bass v1.2").exists());

    editor.saveChosenFile (folder.getChildFile ("Bass v1.2"));
    brax::test::pumpMessages (20);
    alerts = openAlerts();
    ASSERT_EQ (alerts.size(), 1u);
    alerts[0]->triggerButtonClick ("REPLACE");
    // After REPLACE the write is polled until the file holds the preset's marker text.
    EXPECT_TRUE (brax::testsupport::pumpUntil ([&] { return written.loadFileAsString().contains ("BRAXPRESET"); })) << "not replaced";

    // An existing file under the typed name is not the written one: it stays untouched.
    const auto typed = folder.getChildFile ("Keys.txt");
    // A file already under the typed name; the save goes to "Keys.txt.brax8", so nothing asks and
    // the notes file is untouched.
    typed.replaceWithText ("notes");
    editor.saveChosenFile (typed);
    brax::test::pumpMessages (20);
    EXPECT_TRUE (openAlerts().empty());
    EXPECT_EQ (typed.loadFileAsString(), "notes");
    EXPECT_TRUE (folder.getChildFile ("Keys.txt.brax8").existsAsFile());

    folder.deleteRecursively();
}

TEST (PresetFiles, AFailedWriteIsReported)
{
    const auto folder = juce::File::createTempFile ("readonly");
    ASSERT_TRUE (folder.createDirectory());
    brax::test::EditorRig rig;

    // A read-only folder; the superuser writes there anyway, so it gets a folder that is
    // a plain file, which nobody can write into.
    auto target = folder.getChildFile ("Locked.brax8");
    folder.setReadOnly (true);
    // geteuid() is 0 for the superuser, who ignores read-only permissions, so the target is moved
    // under a plain file, which no one can create a file inside.
    if (::geteuid() == 0)
    {
        const auto plain = folder.getSiblingFile (folder.getFileName() + "-plain");
        plain.replaceWithText ("x");
        target = plain.getChildFile ("Locked.brax8");
    }

    rig.editor->saveChosenFile (target);
    brax::test::pumpMessages (30);
    auto alerts = openAlerts();
    ASSERT_EQ (alerts.size(), 1u);
    // The alert carries the plug-in's name as its title.
    EXPECT_EQ (alerts[0]->getName(), "BRAX TX9");
    EXPECT_TRUE (alerts[0]->getDescription().contains ("could not be written")) << alerts[0]->getDescription();
    EXPECT_FALSE (target.exists());
    closeAlerts();

    // Read-only is cleared first so the folder can be deleted.
    folder.setReadOnly (false);
    folder.deleteRecursively();
    folder.getSiblingFile (folder.getFileName() + "-plain").deleteFile();
}

TEST (PresetFiles, LoadShowsTheFileAndAForeignFileChangesNothing)
{
    const auto folder = juce::File::createTempFile ("loadfiles");
    ASSERT_TRUE (folder.createDirectory());
    brax::test::EditorRig rig;
    auto& editor = *rig.editor;

    rig.automate ("ratio", 4.0f);
    const auto file = folder.getChildFile ("Drum Bus.brax8");
    // The file holds ratio 4; ratio is then moved to 2, so loading must bring 4 back.
    ASSERT_TRUE (rig.processor->writePresetFile (file));
    rig.automate ("ratio", 2.0f);

    editor.loadChosenFile (file);
    EXPECT_NEAR (rig.plain ("ratio"), 4.0f, 1.0e-4f);
    // -1 marks settings that do not come from the preset list.
    EXPECT_EQ (rig.processor->currentPresetIndex, -1);
    // The shown name is the file's stem, and the source label says FILE.
    EXPECT_EQ (editor.topBar.getPresetName(), "Drum Bus");
    EXPECT_EQ (editor.topBar.getSourceLabel(), "FILE");

    const auto before = rig.processor->captureSnapshot();
    const auto foreign = folder.getChildFile ("notes.brax8");
    // Well-formed XML with another root element, which the loader must reject.
    foreign.replaceWithText ("<?xml version=\"1.0\"?><OTHER ratio=\"1\"/>");
    editor.loadChosenFile (foreign);
    // The rejected load leaves every setting as it was and keeps the previous name on the bar.
    EXPECT_TRUE (rig.processor->captureSnapshot().isEquivalentTo (before));
    EXPECT_EQ (editor.topBar.getPresetName(), "Drum Bus");

    folder.deleteRecursively();
}

namespace
{
/** HOME pointed at a fresh folder while it lives: one without a Documents folder, as on a
    minimal Linux. */
struct ScopedHome
{
    // previous is read before HOME changes, so the destructor can put it back.
    ScopedHome() : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
    {
        // createTempFile gives only a name, so the folder is made here.
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    // Restores the saved HOME before removing the temporary folder and everything made in it.
    ~ScopedHome()
    {
        ::setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    const juce::File folder { juce::File::createTempFile ("home") };
    const juce::String previous;
};

/** The framework's own file dialog open now, and its browser. */
juce::FileBrowserComponent* openFileBrowser()
{
    // Searches every modal component for the framework's dialog box, then looks two levels down
    // for its browser.
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (modal.getModalComponent (i)))
            for (auto* c : box->getChildren())
                for (auto* inner : c->getChildren())
                    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (inner))
                        return browser;
    // nullptr when no such dialog is open, or when it holds no browser.
    return nullptr;
}
} // namespace

// Without a Documents folder the presets folder's parents are missing too. "Save preset file"
// starts in the presets folder, made for it, and the file is written there; where it cannot be
// made, in the home folder. "Load preset file" makes nothing and starts in a folder that exists.
TEST (PresetFiles, TheDialogsStartInAFolderThatExists)
{
    // System dialogs are not reachable through the component tree, so the test can run only with
    // the framework's own dialog.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the file dialogs are the system's here (zenity or kdialog), not the framework's";

    struct Case
    {
        const char* what;
        bool save;
        std::function<void (const juce::File& home)> prepare;
        bool startsInPresets; // else in the home folder
    };
    const Case cases[] = {
        { "save, no Documents folder", true, [] (const juce::File&) {}, true },
        { "save, a plain file where the Documents folder would be", true,
          [] (const juce::File& home) { home.getChildFile ("Documents").replaceWithText ("x"); }, false },
        { "load, no Documents folder", false, [] (const juce::File&) {}, false },
        { "load, a presets folder", false, [] (const juce::File&) { brax::presets::presetsFolder().createDirectory(); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedHome home;
        c.prepare (home.folder);
        const auto presets = brax::presets::presetsFolder();
        ASSERT_TRUE (presets.isAChildOf (home.folder)) << presets.getFullPathName();

        brax::test::EditorRig rig;
        auto& editor = *rig.editor;
        // chooseFile(true) opens the save dialog and false the load dialog; the dialog opens
        // asynchronously.
        editor.chooseFile (c.save);
        juce::FileBrowserComponent* browser = nullptr;
        // Polls up to 200 rounds of 10 messages for the dialog to appear.
        for (int i = 0; i < 200 && (browser = openFileBrowser()) == nullptr; ++i)
            brax::test::pumpMessages (10);
        ASSERT_NE (browser, nullptr) << "no dialog";

        const auto expected = c.startsInPresets ? presets : home.folder;
        EXPECT_EQ (browser->getRoot().getFullPathName(), expected.getFullPathName());
        EXPECT_TRUE (browser->getRoot().isDirectory());

        if (! c.save)
        {
            EXPECT_EQ (presets.isDirectory(), c.startsInPresets) << "loading made a folder";
            // Resetting the chooser closes the load dialog before the next case.
            editor.fileChooser.reset();
            continue;
        }

        // Save as offered: the file is written where the dialog started, and nothing is reported.
        EXPECT_EQ (browser->getSelectedFile (0).getFullPathName(), expected.getChildFile ("Default.brax8").getFullPathName());
        // The save dialog offers "Default.brax8", the current preset's name, in its start folder.
        // Its confirm button is found as the one labelled with the browser's action verb.
        juce::Button* saveKey = nullptr;
        for (auto* child : browser->getParentComponent()->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == browser->getActionVerb())
                saveKey = b;
        ASSERT_NE (saveKey, nullptr);
        saveKey->triggerClick();
        // Polls until the file appears, since the write follows the click through the message
        // loop.
        for (int i = 0; i < 200 && ! expected.getChildFile ("Default.brax8").existsAsFile(); ++i)
            brax::test::pumpMessages (10);
        EXPECT_TRUE (expected.getChildFile ("Default.brax8").existsAsFile());
        EXPECT_TRUE (openAlerts().empty());
        closeAlerts();
    }
}

//==============================================================================
TEST (AboutCard, OpensInTheOverlayItsKeysActAndItCloses)
{
    // The checker is the process's: an earlier check (a test's "Check now") is what the card
    // shows. This card is that of a process that has not checked yet.
    ulmo::online::UpdateCheckerTestAccess::startAsNewProcess (ulmo::online::UpdateChecker::instance());
    ulmo::ScopedLaunchRecorder launches;
    // Built at 100 % with the drawer open; the card is then shown in the overlay at the size
    // checked below.
    brax::test::EditorRig rig (1.0f, true);
    auto& editor = *rig.editor;

    editor.showAbout();
    ASSERT_NE (editor.aboutCard, nullptr);
    ASSERT_NE (editor.overlay, nullptr);
    EXPECT_EQ (editor.overlay->getContent(), editor.aboutCard);
    EXPECT_EQ (editor.overlay->getCardBounds().getWidth(), 960);
    EXPECT_NEAR (editor.overlay->getTransform().mat00, 36.0f / 35.0f, 1.0e-4f);

    auto* card = editor.aboutCard;
    // The card pointer stays the same, which proves no second card was made.
    editor.showAbout(); // open: nothing
    EXPECT_EQ (editor.aboutCard, card);

    const auto& rows = card->getRows();
    // Two rows: the version with its build and bitness, and the update state, which has not been
    // checked yet.
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].label, "Version");
    EXPECT_EQ (rows[0].value, utf8 ("1.0.1 (build 51) \xc2\xb7 64-bit"));
    EXPECT_EQ (rows[1].label, "Updates");
    EXPECT_EQ (rows[1].value, "Not checked");

    // Layout of the 960 x 420 card with two rows.
    EXPECT_EQ (card->getCheckKey().getY(), 217);
    EXPECT_EQ (card->getCheckKey().getX(), 380);
    // The manual key sits 10 pixels to the right of the check key.
    EXPECT_EQ (card->getManualKey().getX(), card->getCheckKey().getRight() + 10);
    EXPECT_EQ (card->getSiteKey().getButtonText(), "ULMODSP.COM");

    // Clicks are delivered asynchronously, so the launches are polled; they arrive in click order,
    // site first.
    card->getSiteKey().triggerClick();
    card->getManualKey().triggerClick();
    EXPECT_TRUE (brax::testsupport::pumpUntil ([&] { return launches.launches().size() >= 2; }));
    const auto l = launches.launches();
    ASSERT_EQ (l.size(), 2u);
    EXPECT_EQ (l[0], opened ("https://www.ulmodsp.com/"));
    EXPECT_EQ (l[1], opened (ulmo::manualWebAddress()));

    // The overlay's close key closes it later.
    editor.overlay->getCloseButton().triggerClick();
    // The overlay closes later, not at the click, and the card pointer is cleared with it.
    EXPECT_TRUE (brax::testsupport::pumpUntil ([&] { return editor.overlay == nullptr; })) << "the overlay stayed open";
    EXPECT_EQ (editor.aboutCard, nullptr);
}

TEST (AboutCard, RowsFromTheUpdateStatusAndOneCheckAtATime)
{
    // checks counts check requests; reply keeps the last callback so the test can answer it when
    // it chooses.
    int checks = 0;
    std::function<void (const juce::String&)> reply;
    ulmo::AboutUpdate status;

    ulmo::AboutInfo info;
    info.version = "1.0.1";
    // updateState reads status by reference, so assigning status and calling refresh shows the new
    // state.
    info.updateState = [&] { return status; };
    info.checkNow = [&] (std::function<void (const juce::String&)> r) { ++checks; reply = std::move (r); };

    auto card = std::make_unique<ulmo::AboutCard> (std::move (info));
    card->setSize (960, 420);
    EXPECT_EQ (card->getRows()[0].value, utf8 ("1.0.1 \xc2\xb7 64-bit")) << "no build part for build 0";

    // The update state codes 0 to 3 map to these texts; only state 2 with a version highlights the
    // row.
    const struct { int state; const char* latest; const char* value; bool highlight; } cases[] = {
        { 0, "", "Not checked", false },
        { 1, "", "Up to date", false },
        { 2, "1.0.2", "Version 1.0.2 available", true },
        { 3, "", "Could not check", false },
    };
    for (const auto& c : cases)
    {
        status = { c.state, c.latest };
        card->refresh();
        EXPECT_EQ (card->getRows()[1].value, c.value);
        EXPECT_EQ (card->getRows()[1].highlight, c.highlight);
    }

    status = {};
    card->refresh();
    // Two quick clicks start one check: the key is disabled while a check runs, and the row reads
    // "Checking...".
    card->getCheckKey().triggerClick();
    card->getCheckKey().triggerClick();
    EXPECT_TRUE (brax::testsupport::pumpUntil ([&] { return checks > 0; }));
    brax::test::pumpMessages (20);
    EXPECT_EQ (checks, 1);
    EXPECT_FALSE (card->getCheckKey().isEnabled());
    EXPECT_EQ (card->getRows()[1].value, "Checking...");

    // The reply enables the key again and its text replaces the row while no state is known.
    reply ("Could not check for updates. Check the connection and try again later.");
    EXPECT_TRUE (card->getCheckKey().isEnabled());
    EXPECT_EQ (card->getRows()[1].value, "Could not check for updates. Check the connection and try again later.");

    status = { 1, "" };
    card->refresh();
    EXPECT_EQ (card->getRows()[1].value, "Up to date") << "a reply shows only while nothing is known";

    // A reply for a card that is gone does nothing.
    card->getCheckKey().triggerClick();
    brax::test::pumpMessages (20);
    // The card is destroyed while a check is still waiting; the late reply must then have no
    // effect, and the test passes if it runs without fault.
    card.reset();
    reply ("late");
}

TEST (MainMenu, ShowHiddenPresetsRefreshesAnOpenBrowser)
{
    settings::setValue (settings::key::showHiddenPresets, false);
    // The fourth factory preset is hidden before the browser opens, so it starts out unlisted.
    const auto hiddenName = brax::presets::factoryPresets()[3].name;
    brax::presets::setPresetHidden (hiddenName, true);

    brax::test::EditorRig rig (1.0f, true);
    auto& editor = *rig.editor;
    editor.showPresetBrowser (true);
    ASSERT_NE (editor.presetBrowser.getComponent(), nullptr);

    // Looks only at factory items, so a user preset with the same name cannot count.
    auto listed = [&]
    {
        for (const auto& item : editor.presetBrowser->getItems())
            if (! item.user && item.name == hiddenName)
                return true;
        return false;
    };
    EXPECT_FALSE (listed());

    const auto rows = rowsOf (editor.buildMainMenu());
    // No messages are pumped, so the open browser must refresh within the action itself.
    findRow (rows, "Show hidden presets")->action();
    EXPECT_TRUE (listed()) << "visible in the open browser at once";

    // Settings and the hidden flag are put back so later tests start from the defaults.
    settings::setValue (settings::key::showHiddenPresets, false);
    brax::presets::setPresetHidden (hiddenName, false);
    editor.closeOverlay();
}
