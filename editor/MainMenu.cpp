// The editor's main menu and the preset file dialogs.
#include "editor/BraxEditor.h"

#include "core/BraxProcessor.h"
#include "core/Log.h"
#include "core/Presets.h"
#include "core/Settings.h"
#include "core/SystemReport.h"
#include "editor/panel/PanelView.h"
#include "ulmo/ui/ProductMarks.h"
#include "ulmo/ui/SystemOpener.h"

#include "ulmo/ui/Helpers.h"
#include "ulmo/ui/PresetBrowser.h"
#include "ulmo/ui/TipRow.h"

namespace
{
using ulmo::utf8;

/** A top-level row with its help text: title, the separator, the sentence. */
void addRow (juce::PopupMenu& menu, juce::PopupMenu::Item item, const juce::String& title, const juce::String& sentence)
{
    // The help text joins the title, the separator and the sentence, for example "INIT", then the
    // separator, then "back to the default preset…".
    const auto help = title + utf8 (" \xc2\xb7 ") + sentence;
    ulmo::addTipRow (menu, std::move (item), help);
}

juce::String onOff (bool on)
{
    // The result goes in the item's right-hand column as the setting's current state.
    return on ? "ON" : "OFF";
}

bool setting (const char* key, bool defaultValue)
{
    return ulmo::settings::getBool (key, defaultValue);
}

/** Creates a folder with its parents; whether it is a folder then. */
bool makeFolder (const juce::File& folder)
{
    // A default File has an empty path, so there is nothing to create and this counts as failure.
    if (folder.getFullPathName().isEmpty())
        return false;

    // The result of createDirectory is not used. isDirectory answers for a folder that already
    // existed as well as for one just made.
    folder.createDirectory();
    return folder.isDirectory();
}

/** Creates a folder with its parents and shows it; nothing when it cannot be made. */
void openMadeFolder (const juce::File& folder)
{
    if (makeFolder (folder))
        ulmo::openFolder (folder);
}

/** Where a preset file dialog starts: always a folder that exists (the framework's own dialog
    opens in a missing one all the same, and a file saved there cannot be written). Saving: the
    presets folder, made as "Open presets folder" makes it. Loading makes nothing: the presets
    folder, else the Documents folder, when it exists. Else the home folder. */
juce::File presetFileDialogFolder (bool save)
{
    const auto presets = brax::presets::presetsFolder();

    if (save)
    {
        if (makeFolder (presets))
            return presets;
    }
    else
    {
        // The candidates are tried in order, and any with an empty path or no folder on disk is
        // skipped. Loading never creates a folder.
        for (const auto& folder : { presets, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory) })
            if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
                return folder;
    }

    // This is reached when saving could not make the presets folder, or when loading found neither
    // candidate folder.
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
} // namespace

//==============================================================================
void BraxEditor::showMainMenu()
{
    showEditorMenu (buildMainMenu(), &topBar.getMenuKey(), 236); // 212 at the menu scale 0.9
}

juce::PopupMenu BraxEditor::buildMainMenu()
{
    using ulmo::makeMenuItem;
    const juce::Component::SafePointer<BraxEditor> safe (this);

    // Every action holds a safe pointer: a menu can outlive its editor.
    auto act = [safe] (std::function<void (BraxEditor&)> action)
    {
        return [safe, action = std::move (action)]
        {
            if (safe != nullptr)
                action (*safe);
        };
    };

    juce::PopupMenu menu;

    // After the default preset loads, the top bar is refreshed so that it shows the new state.
    addRow (menu, makeMenuItem ("Init preset", {}, act ([] (BraxEditor& e)
            {
                e.processor.loadDefaultPreset();
                e.refreshTopBar();
            }), true, false),
            "INIT", "back to the default preset (keeps the unit and session options)");

    // The label is fixed when the menu is built: activeSlot 0 is named A and copies into B.
    addRow (menu, makeMenuItem (utf8 (processor.activeSlot == 0 ? "Copy A \xe2\x86\x92 B" : "Copy B \xe2\x86\x92 A"), {},
                                act ([] (BraxEditor& e)
            {
                // When the top bar has its own copy handler, the menu uses it, so the menu and the
                // top bar copy the same way. Without one, the menu copies the slot itself and
                // shows the copied feedback.
                if (e.topBar.onCopy)
                {
                    e.topBar.onCopy();
                }
                else
                {
                    e.processor.copySlotToOther();
                    e.topBar.showCopied();
                }
            }), true, false),
            "COPY", "copies the slot you are on into the other one");

    menu.addSeparator();

    addRow (menu, makeMenuItem (utf8 ("Presets\xe2\x80\xa6"), {}, act ([] (BraxEditor& e)
            {
                e.showPresetBrowser (true);
            }), true, false),
            "PRESETS", "the preset browser");

    addRow (menu, makeMenuItem (utf8 ("Load preset file\xe2\x80\xa6"), {}, act ([] (BraxEditor& e) { e.chooseFile (false); }), true, false),
            "LOAD FILE", "opens a .brax8 preset file from anywhere");

    addRow (menu, makeMenuItem (utf8 ("Save preset file\xe2\x80\xa6"), {}, act ([] (BraxEditor& e) { e.chooseFile (true); }), true, false),
            "SAVE FILE", "saves the current settings as a .brax8 file to share");

    addRow (menu, makeMenuItem ("Open presets folder", {}, act ([] (BraxEditor&) { openMadeFolder (brax::presets::presetsFolder()); }), true, false),
            "PRESETS FOLDER", "opens the folder with your user presets");

    // Each toggle captures the value read when the menu was built and writes its opposite. An open
    // preset browser is refreshed so that hidden presets appear or vanish at once.
    const bool showHidden = setting (ulmo::settings::key::showHiddenPresets, ulmo::settings::defaults::showHiddenPresets);
    addRow (menu, makeMenuItem ("Show hidden presets", onOff (showHidden), act ([showHidden] (BraxEditor& e)
            {
                ulmo::settings::setValue (ulmo::settings::key::showHiddenPresets, ! showHidden);
                if (auto* browser = e.presetBrowser.getComponent())
                    browser->refresh();
            }), true, false),
            "HIDDEN PRESETS", "show the factory presets you hid (right-click a preset > Hide)");

    menu.addSeparator();

    // The size shows as a rounded percentage, for example uiSize 1.25 gives "125 %". The size
    // submenu is built now, together with this menu.
    addRow (menu, ulmo::makeSubMenuItem ("UI size", sizeMenu(), juce::String (juce::roundToInt (processor.uiSize * 100.0f)) + " %"),
            "UI SIZE", "window size from 75 to 200 % (100 % by default)");

    const bool tips = setting (ulmo::settings::key::tooltips, ulmo::settings::defaults::tooltips);
    addRow (menu, makeMenuItem ("Tooltips", onOff (tips), act ([tips] (BraxEditor& e) { e.setTooltipsEnabled (! tips); }), true, false),
            "TOOLTIPS", "show or hide these help balloons");

    // The unit index is shown zero-padded to four digits, for example index 7 gives "#0007".
    // Choosing the row opens the panel's serial tag menu instead of a submenu here.
    addRow (menu, makeMenuItem (utf8 ("Unit\xe2\x80\xa6"), juce::String::formatted ("#%04d", brax::ui::parameterChoiceIndex (processor, "unit")),
                                act ([] (BraxEditor& e)
            {
                e.panel->serialTag.showMenu();
            }), true, false),
            "UNIT", "which unit you are using: small left/right tolerances");

    menu.addSeparator();

    // The mappings submenu is built when the main menu opens, so it lists the mappings as they
    // were at that moment.
    addRow (menu, ulmo::makeSubMenuItem (utf8 ("MIDI mappings\xe2\x80\xa6"), midiMenu(), {}),
            "MIDI", "learned controls (right-click a control > MIDI learn), clear");

    menu.addSeparator();

    // The update check uses the same toggle pattern: it writes the opposite of the state read at
    // build time.
    const bool autoCheck = ulmo::online::checkForUpdatesEnabled();
    addRow (menu, makeMenuItem ("Check for updates", onOff (autoCheck), act ([autoCheck] (BraxEditor&)
            {
                ulmo::online::setCheckForUpdates (! autoCheck);
            }), true, false),
            "UPDATES", "once a day at most, when the plug-in opens; a plain request, no personal data");

    addRow (menu, makeMenuItem ("Check now", {}, act ([] (BraxEditor& e) { e.editorLink.checkNow(); }), true, false),
            "CHECK NOW", "look for a newer version right away");

    menu.addSeparator();

    addRow (menu, makeMenuItem ("User manual", {}, act ([] (BraxEditor&) { ulmo::openUserManual(); }), true, false),
            "MANUAL", "opens the PDF user manual");

    addRow (menu, makeMenuItem ("Copy system info", {}, act ([] (BraxEditor& e)
            {
                // The report lines are joined with newlines into one clipboard text.
                juce::SystemClipboard::copyTextToClipboard (e.systemInfoText());
            }), true, false),
            "SYSTEM INFO", "copies version, format, host, OS, sample rate, buffer and latency for support (no personal data)");

    // The log folder is created if it is missing, so the row always opens a folder when one can be
    // made.
    addRow (menu, makeMenuItem ("Open log folder", {}, act ([] (BraxEditor&) { openMadeFolder (brax::diagnostics::logFolder()); }), true, false),
            "LOG FOLDER", "brax.log records what the plug-in did (loading, sample rate, errors); attach it to a support e-mail");

    addRow (menu, makeMenuItem ("About BRAX TX9", "v" + juce::String (ulmo::online::productVersion),
                                act ([] (BraxEditor& e) { e.showAbout(); }), true, false),
            "ABOUT", "version, format and credits");

    // The web domain is both the row's label and, in upper case, the title of its help text.
    const auto domain = ulmo::makerWebDomain();
    addRow (menu, makeMenuItem (domain, {}, act ([] (BraxEditor&) { ulmo::openWebAddress (ulmo::makerWebAddress()); }), true, false),
            domain.toUpperCase(), "opens the maker's web site in your browser");

    return menu;
}

juce::PopupMenu BraxEditor::midiMenu()
{
    juce::PopupMenu menu;
    const auto mappings = processor.getMidiMappings(); // ascending controller order
    const juce::Component::SafePointer<BraxEditor> safe (this);

    for (const auto& m : mappings)
    {
        auto* p = processor.parameters.getParameter (m.parameterId);
        // When the processor has no parameter with that ID, the raw ID stands in as the name.
        // Otherwise the name is cut to 24 characters.
        const auto name = p != nullptr ? p->getName (24) : m.parameterId;
        const auto id = m.parameterId;

        // Each row clears only its own mapping, and "Clear" shows in the right-hand column as the
        // hint.
        menu.addItem (ulmo::makeMenuItem ("CC " + juce::String (m.cc) + "  " + name, "Clear", [safe, id]
        {
            if (safe != nullptr)
                safe->processor.unmapMidiParameter (id);
        }, true, false));
    }

    if (mappings.isEmpty())
    {
        // With no mappings there is a single disabled row with no action, and no "Clear all".
        menu.addItem (ulmo::makeMenuItem ("No mappings yet", "Right-click a control", {}, false, false));
    }
    else
    {
        menu.addSeparator();
        menu.addItem (ulmo::makeMenuItem ("Clear all", {}, [safe]
        {
            if (safe != nullptr)
                safe->processor.clearMidiMappings();
        }, true, false));
    }

    return menu;
}

juce::String BraxEditor::systemInfoText() const
{
    return brax::diagnostics::systemReport (processor).joinIntoString ("\n");
}

//==============================================================================
void BraxEditor::chooseFile (bool save)
{
    const auto start = presetFileDialogFolder (save);
    const juce::String pattern = juce::String ("*") + brax::presets::presetFileExtension;

    // When saving, the dialog proposes the current preset name, made legal as a file name, with
    // the preset extension, inside the start folder. Loading just opens at the folder.
    const auto initial = save ? start.getChildFile (juce::File::createLegalFileName (processor.getPresetName())
                                                    + brax::presets::presetFileExtension)
                              : start;

    // The chooser is held as a member because launchAsync returns at once and the dialog lasts
    // only as long as its chooser. Opening another dialog replaces the previous chooser.
    fileChooser = std::make_unique<juce::FileChooser> (save ? "Save preset file" : "Load preset file", initial, pattern);

    // No overwrite warning from the dialog: it would name the file as typed, while the
    // file written always ends in ".brax8". saveChosenFile asks about that one instead.
    const int chooserFlags = save ? (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles)
                                  : (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);

    fileChooser->launchAsync (chooserFlags, [safe = juce::Component::SafePointer<BraxEditor> (this), save] (const juce::FileChooser& chooser)
    {
        const auto chosen = chooser.getResult();

        // A cancelled dialog gives a default File, so nothing is loaded or saved.
        if (safe == nullptr || chosen == juce::File())
            return;

        if (save)
            safe->saveChosenFile (chosen);
        else
            safe->loadChosenFile (chosen);
    });

    // The framework's own dialog (when the desktop offers none) opens for typing a name.
    giveKeyboardToNewDialog();
}

void BraxEditor::loadChosenFile (const juce::File& chosen)
{
    processor.readPresetFile (chosen);
    // The top bar is refreshed after the read, whatever the read did.
    refreshTopBar();
}

void BraxEditor::saveChosenFile (const juce::File& chosen)
{
    // The name as typed with the extension appended, unless it already ends in it: a dot
    // in the name is part of it ("Bass v1.2" becomes "Bass v1.2.brax8"). The extension is
    // always written in lower case ("Bass.BRAX8" becomes "Bass.brax8"): the preset list
    // reads "*.brax8" only, and on a case-sensitive file system it would miss the file.
    const juce::String extension (brax::presets::presetFileExtension);
    const auto typed = chosen.getFileName();
    // The extension is cut off by its own length only when the name ends in it, ignoring case, and
    // it is then appended once in lower case.
    const auto target = chosen.getSiblingFile ((typed.endsWithIgnoreCase (extension)
                                                    ? typed.dropLastCharacters (extension.length())
                                                    : typed)
                                               + extension);

    auto write = [safe = juce::Component::SafePointer<BraxEditor> (this), target]
    {
        if (safe == nullptr)
            return;

        // A failed write shows the file name and its folder, and the top bar is refreshed in both
        // cases.
        if (! safe->processor.writePresetFile (target))
            safe->showMessage ("The preset file \"" + target.getFileName() + "\" could not be written to "
                               + target.getParentDirectory().getFullPathName() + ".");

        safe->refreshTopBar();
    };

    // A new file is written at once, without asking.
    if (! target.exists())
    {
        write();
        return;
    }

    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle ("Save preset file")
                       .withMessage ("A file named \"" + target.getFileName() + "\" already exists in "
                                     + target.getParentDirectory().getFullPathName() + ". Replace it?")
                       .withButton ("REPLACE")
                       .withButton ("CANCEL")
                       .withAssociatedComponent (this);

    // Only result 1 writes the file. Any other result leaves the existing file untouched.
    juce::AlertWindow::showAsync (options, [write] (int result)
    {
        if (result == 1)
            write();
    });
    // The keyboard is handed to the new box, as it is after the file dialog opens.
    giveKeyboardToNewDialog();
}
