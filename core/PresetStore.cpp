// The preset store: one index space over the factory presets and the user's preset
// files, loading through parameter snapshots, and the user preset file operations.
#include "core/BraxProcessor.h"

#include "core/FactoryPresets.h"
#include "core/Log.h"
#include "core/Presets.h"
#include "core/Trash.h"

namespace
{
int factoryCount()
{
    // The factory count F is also the index of the first user preset file.
    return brax::presets::factoryPresetCount();
}

// The preset element of a file, or nullptr with the refusal written to the log.
std::unique_ptr<juce::XmlElement> readPresetOrLog (const juce::File& file)
{
    juce::String why;
    // why is filled only on refusal, so the log line carries either the parse failure or the wrong
    // root tag.
    auto xml = brax::presets::readPresetElement (file, &why);

    if (xml == nullptr)
        brax::diagnostics::logLine ("Preset file \"" + file.getFileName() + "\" not loaded: " + why);

    return xml;
}
} // namespace

bool BraxProcessor::isUserProgram (int presetIndex) const
{
    // Accepts only F .. F+U-1, so -1, factory indices and everything when there are no user files
    // give false. With F = 20 and three files, 22 is the third file and 23 is out.
    return presetIndex >= factoryCount() && presetIndex < factoryCount() + userPresetFiles.size();
}

juce::String BraxProcessor::getPresetName() const
{
    const juce::SpinLock::ScopedLockType sl (presetNameLock);
    return presetName;
}

void BraxProcessor::storePresetName (const juce::String& name)
{
    // The new text is copied before locking, so the lock covers only the swap. The previous text
    // ends up in old and is freed after the lock is released.
    juce::String old (name);
    {
        const juce::SpinLock::ScopedLockType sl (presetNameLock);
        presetName.swapWith (old);
    }
    // The counter rises once per stored name, after the swap, so a count that differs from the
    // last one seen means getPresetName has new text.
    presetNameChanges.fetch_add (1, std::memory_order_release);
    // the previous text is released here, outside the lock
}

void BraxProcessor::setCurrentPreset (int presetIndex, const juce::String& name)
{
    // The index and name are stored before the change message and the host notification, so
    // anything they trigger already sees the new preset.
    currentPresetIndex = presetIndex;
    storePresetName (name);
    presetChanged.sendChangeMessage();
    notifyHostOfProgramChange();
}

void BraxProcessor::rescanUserPresets()
{
    // Replaces the whole list, so a user index computed before the call may name a different file
    // afterwards. Callers that must keep a selection capture its File first.
    userPresetFiles = brax::presets::findUserPresetFiles (brax::presets::presetsFolder());
}

//==============================================================================
void BraxProcessor::loadPreset (int presetIndex)
{
    const int f = factoryCount();

    // Out-of-range indices, -1 included, leave the state, the name and the recent list unchanged.
    if (presetIndex < 0 || presetIndex >= f + userPresetFiles.size())
        return;

    // Starting from the default snapshot makes every parameter the preset does not name return to
    // its default instead of keeping its current value.
    auto snapshot = captureDefaultSnapshot();
    juce::String name;

    if (presetIndex < f)
    {
        const auto& preset = brax::presets::factoryPresets()[(size_t) presetIndex];

        // Only IDs the snapshot holds are taken over, so a factory entry naming an unknown
        // parameter is skipped.
        for (const auto& [id, value] : preset.values)
            if (snapshot.hasProperty (id))
                snapshot.setProperty (id, (double) value, nullptr);

        name = preset.name;
    }
    else
    {
        const auto file = userPresetFiles[presetIndex - f];
        const auto xml = readPresetOrLog (file);

        if (xml == nullptr)
            return; // unreadable or foreign: nothing changes

        brax::presets::applyPresetAttributes (*xml, snapshot);
        name = file.getFileNameWithoutExtension();
    }

    // The preset becomes current only after its values are applied; a failed read returns earlier
    // without touching either.
    applySnapshot (snapshot);
    setCurrentPreset (presetIndex, name);
    // Indices at or past F are recorded under the user key, so index F+2 gives "U:" plus that
    // file's stem.
    brax::presets::addRecentPreset (presetIndex >= f, name);
}

void BraxProcessor::loadDefaultPreset()
{
    applySnapshot (captureDefaultSnapshot());
    // -1 marks no preset selected while "Default" is shown as the name.
    setCurrentPreset (-1, "Default");
}

bool BraxProcessor::readPresetFile (const juce::File& file)
{
    const auto xml = readPresetOrLog (file);

    if (xml == nullptr)
        return false;

    auto snapshot = captureDefaultSnapshot();
    brax::presets::applyPresetAttributes (*xml, snapshot);
    applySnapshot (snapshot);

    // The file may lie outside the presets folder. After the rescan, a file found in the list
    // becomes that user index; otherwise the index is -1 while its stem is still shown.
    rescanUserPresets();
    const int k = userPresetFiles.indexOf (file);
    setCurrentPreset (k >= 0 ? factoryCount() + k : -1, file.getFileNameWithoutExtension());
    return true;
}

bool BraxProcessor::writePresetFile (const juce::File& file)
{
    // Captures the current state, not the default snapshot; makePresetXml drops the parameters
    // that presets never store.
    const auto xml = brax::presets::makePresetXml (captureSnapshot());
    return brax::presets::writePresetXml (*xml, file);
}

bool BraxProcessor::saveUserPreset (const juce::String& name, const brax::presets::UserMeta& meta)
{
    const auto legal = brax::presets::legalPresetName (name);

    // A blank or reserved-device name refuses the save before any folder or file is touched.
    if (legal.isEmpty())
        return false;

    const auto folder = brax::presets::presetsFolder();

    if (! folder.createDirectory())
        return false;

    // A preset of the same name is overwritten without asking.
    const auto file = folder.getChildFile (legal + brax::presets::presetFileExtension);

    // The metadata step reparses the file just written and writes it again. If that step fails,
    // the preset file stays but false is returned.
    if (! writePresetFile (file) || ! brax::presets::writeUserMeta (file, meta))
        return false;

    rescanUserPresets();
    const int k = userPresetFiles.indexOf (file);
    setCurrentPreset (k >= 0 ? factoryCount() + k : -1, legal);
    return true;
}

bool BraxProcessor::renameUserPreset (int presetIndex, const juce::String& newName)
{
    const auto legal = brax::presets::legalPresetName (newName);

    if (! isUserProgram (presetIndex) || legal.isEmpty())
        return false;

    const int f = factoryCount();
    const auto file = userPresetFiles[presetIndex - f];
    const auto target = file.getParentDirectory().getChildFile (legal + brax::presets::presetFileExtension);

    // An existing target refuses the rename rather than overwrite another preset.
    if (target.exists() || ! file.moveFileTo (target))
        return false;

    // The recent list names presets by key: keep its entry on the renamed file.
    brax::presets::renameRecentPreset (true, file.getFileNameWithoutExtension(), legal);

    // The current preset's File is captured before the rescan, because the new name can sort files
    // to other positions.
    const int current = currentPresetIndex;
    const auto currentFile = isUserProgram (current) ? userPresetFiles[current - f] : juce::File();
    rescanUserPresets();

    if (presetIndex == current)
    {
        const int k = userPresetFiles.indexOf (target);
        setCurrentPreset (k >= 0 ? f + k : -1, legal);
    }
    else if (currentFile != juce::File())
    {
        // The rescan may move the current preset's file up or down: keep the index on it.
        const int k = userPresetFiles.indexOf (currentFile);
        // Only the index moves; the shown name stays as it was.
        setCurrentPreset (k >= 0 ? f + k : -1, getPresetName());
    }
    else
    {
        // No user preset was current, so listeners are only told that the list changed.
        presetChanged.sendChangeMessage();
    }

    return true;
}

bool BraxProcessor::deleteUserPreset (int presetIndex)
{
    if (! isUserProgram (presetIndex))
        return false;

    const int f = factoryCount();

    // Only ever to the trash: when the file cannot be moved there it stays.
    if (! brax::moveFileToTrash (userPresetFiles[presetIndex - f]))
    {
        brax::diagnostics::logLine ("Preset \"" + userPresetFiles[presetIndex - f].getFileName()
                                    + "\" not deleted: it could not be moved to the trash");
        return false;
    }

    // currentPresetIndex still counts the list as it was before the deletion, so it is resolved to
    // a File first. With current at F+3 and F+1 deleted, the rescan finds that file at F+2.
    const int current = currentPresetIndex;
    const auto name = getPresetName();
    const auto currentFile = isUserProgram (current) ? userPresetFiles[current - f] : juce::File();
    rescanUserPresets();

    if (presetIndex == current)
    {
        setCurrentPreset (-1, name); // the deleted preset's name stays shown
    }
    else if (currentFile != juce::File())
    {
        const int k = userPresetFiles.indexOf (currentFile);
        setCurrentPreset (k >= 0 ? f + k : -1, name);
    }
    else
    {
        presetChanged.sendChangeMessage();
    }

    return true;
}

bool BraxProcessor::updateUserPresetMeta (int presetIndex, const brax::presets::UserMeta& meta)
{
    if (! isUserProgram (presetIndex))
        return false;

    const bool written = brax::presets::writeUserMeta (userPresetFiles[presetIndex - factoryCount()], meta);
    // Listeners are told even when the write failed, and the result is passed on.
    presetChanged.sendChangeMessage();
    return written;
}
