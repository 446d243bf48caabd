// The editor's side of the top bar: its twelve callbacks, stepping through the presets
// with the arrow keys, and pushing the current state into the bar.
#include "editor/BraxEditor.h"

#include "core/BraxProcessor.h"
#include "core/FactoryPresets.h"
#include "ulmo/ui/PresetBrowser.h"

namespace
{
// "UPDATE x.y.z" while the update checker knows of a newer version, else empty.
juce::String updateBadgeText()
{
    auto& checker = ulmo::online::UpdateChecker::instance();
    const auto info = checker.latestInfo(); // a copy taken under the checker's mutex
    return ulmo::online::statusBadgeText (checker.isUpdateAvailable(), info.latest);
}
// After an undo or a redo each parameter holds the value it made of the one the parameter tree
// put back, which its range can read a last bit differently: the tree takes the parameters'
// values as they now are, outside the undo history. Otherwise the tree's next look at the
// parameters records the difference as a new step, and a new step after an undo drops the redo.
void settleParameterTree (BraxProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        auto node = processor.parameters.state.getChildWithProperty ("id", ranged->getParameterID());
        if (node.isValid())
            node.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
    }
}
} // namespace

void BraxEditor::wireTopBar()
{
    const juce::Component::SafePointer<BraxEditor> safe (this);

    // Each call may come after the editor went (a key's click delivered late): check first.
    const auto withEditor = [safe] (auto action) {
        return [safe, action] {
            if (safe != nullptr)
                action (*safe);
        };
    };

    topBar.onPrev = withEditor ([] (BraxEditor& e) { e.stepPreset (-1); });
    topBar.onNext = withEditor ([] (BraxEditor& e) { e.stepPreset (+1); });
    topBar.onLoadDefault = withEditor ([] (BraxEditor& e) { e.processor.loadDefaultPreset(); });
    topBar.onSave = withEditor ([] (BraxEditor& e) { e.quickSave(); });
    topBar.onSaveAs = withEditor ([] (BraxEditor& e) { e.showSavePanel(); });

    topBar.onUndo = withEditor ([] (BraxEditor& e) {
        // Parameter changes reach the undo history when the parameter tree copies them into
        // its state (on its own timer): take in a change made just now before undoing.
        e.processor.parameters.copyState();
        e.processor.undoManager.undo();
        settleParameterTree (e.processor);
        e.refreshTopBar();
    });

    topBar.onRedo = withEditor ([] (BraxEditor& e) {
        e.processor.parameters.copyState();
        e.processor.undoManager.redo();
        settleParameterTree (e.processor);
        e.refreshTopBar();
    });

    topBar.onCopy = withEditor ([] (BraxEditor& e) {
        e.processor.copySlotToOther();
        e.topBar.showCopied();
    });

    topBar.onMenu = withEditor ([] (BraxEditor& e) { e.showMainMenu(); });
    topBar.onPresetsClick = withEditor ([] (BraxEditor& e) { e.showPresetBrowser (e.presetBrowser == nullptr); });
    topBar.onStatusClick = withEditor ([] (BraxEditor& e) { e.statusBadgeClicked(); });

    topBar.onSlot = [safe] (int slot) {
        if (safe != nullptr)
        {
            safe->processor.selectSlot (slot);
            safe->refreshTopBar();
        }
    };
}

bool BraxEditor::keyShortcut (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    // The same as the UNDO and REDO keys: the change just made taken in first, the bar after.
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    const auto undo = letter == 'z' && ! mods.isShiftDown();
    const auto redo = (letter == 'y' && ! mods.isShiftDown()) || (letter == 'z' && mods.isShiftDown());

    if (undo && topBar.onUndo)
        topBar.onUndo();
    else if (redo && topBar.onRedo)
        topBar.onRedo();
    else
        return false;

    return true;
}

void BraxEditor::stepPreset (int delta)
{
    processor.rescanUserPresets();

    const auto n = brax::presets::factoryPresetCount() + processor.userPresetFiles.size();
    if (n <= 0)
        return;

    const auto i = processor.currentPresetIndex;
    const auto target = delta >= 0 ? (i < 0 ? 0 : (i + 1) % n)
                                   : (n + juce::jmax (i, 0) - 1) % n;

    processor.loadPreset (target);
    refreshTopBar();
}

juce::String BraxEditor::presetSourceLabel() const
{
    const auto i = processor.currentPresetIndex;

    if (processor.isUserProgram (i))
        return "USER";

    if (i < 0 && processor.getPresetName() != "Default")
        return "FILE";

    return "FACTORY";
}

void BraxEditor::refreshTopBar()
{
    shownTopBar = topBarInputs();
    topBar.setPreset (processor.getPresetName(), presetSourceLabel());
    topBar.setUndoRedoEnabled (processor.undoManager.canUndo(), processor.undoManager.canRedo());

    const auto* copyLabel = processor.activeSlot != 0 ? "B \xe2\x86\x92 A" : "A \xe2\x86\x92 B";
    topBar.setSlot (processor.activeSlot, juce::String::fromUTF8 (copyLabel));

    topBar.setStatus (updateBadgeText());
}
