// Host programs ("Default" and the factory presets) and the A/B compare slots, both
// built on parameter snapshots.
#include "core/BraxProcessor.h"

#include "core/ApproximatelyEqual.h"
#include "core/FactoryPresets.h"
#include "core/Presets.h"

#include <cmath>

namespace
{
const juce::Identifier& slotType()
{
    static const juce::Identifier type ("SLOT");
    return type;
}

juce::ValueTree makeSnapshot (const juce::AudioProcessor& processor, bool defaults)
{
    juce::ValueTree tree (slotType());

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (ranged == nullptr)
            continue;

        if (defaults && brax::presets::isNonPresetParameter (ranged->getParameterID()))
            continue;

        const auto& range = ranged->getNormalisableRange();
        const auto n = juce::jlimit (0.0f, 1.0f, defaults ? ranged->getDefaultValue() : ranged->getValue());
        tree.setProperty (ranged->getParameterID(), (double) range.snapToLegalValue (range.convertFrom0to1 (n)), nullptr);
    }

    return tree;
}
} // namespace

//==============================================================================
int BraxProcessor::getNumPrograms()
{
    return 1 + brax::presets::factoryPresetCount();
}

int BraxProcessor::loadedProgram() const
{
    return currentPresetIndex >= 0 && currentPresetIndex < brax::presets::factoryPresetCount()
               ? currentPresetIndex + 1
               : 0;
}

int BraxProcessor::getCurrentProgram()
{
    // A program the host asked for is current from the request on, while it waits for the
    // message thread and while it loads. The framework's VST3 layer passes a host's program
    // change on only when it differs from what this returns: reporting the program loaded
    // before would drop a change back to it made in the meantime (the host then shows one
    // program and the plug-in plays another).
    if (const int waiting = requestedProgram.load(); waiting >= 0)
        return waiting;
    if (const int loading = loadingProgram.load(); loading >= 0)
        return loading;
    return loadedProgram();
}

const juce::String BraxProcessor::getProgramName (int p)
{
    if (p == 0)
        return "Default";

    if (p >= 1 && p <= brax::presets::factoryPresetCount())
    {
        const auto& preset = brax::presets::factoryPresets()[(size_t) (p - 1)];
        return juce::String (preset.category) + " - " + preset.name;
    }

    return {};
}

void BraxProcessor::setCurrentProgram (int p)
{
    if (p < 0 || p >= getNumPrograms())
        return;

    requestedProgram.exchange (p);

    // On the message thread the program is applied at once. From any other thread (the
    // audio thread under VST3) only the atomic is written: the periodic work applies it,
    // because posting a message would lock the message queue and may allocate.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        handleAsyncUpdate();
}

void BraxProcessor::applyRequestedProgram()
{
    // The request is marked as loading before it leaves requestedProgram, so the host never
    // reads the program loaded before in between. A request made meanwhile stays for the next
    // turn.
    int q = requestedProgram.load();
    if (q < 0)
        return;

    loadingProgram.store (q);
    if (! requestedProgram.compare_exchange_strong (q, -1))
    {
        loadingProgram.store (-1);
        return applyRequestedProgram(); // a later request came: that one is applied
    }

    if (q != loadedProgram())
    {
        const juce::ScopedValueSetter<bool> fromHost (applyingHostProgram, true);

        if (q == 0)
            loadDefaultPreset();
        else
            loadPreset (q - 1);
    }

    loadingProgram.store (-1);
}

void BraxProcessor::notifyHostOfProgramChange()
{
    // The framework's program-change detail: its VST3 layer compares the program with the
    // one the host shows and, when they differ, moves the host's program parameter.
    if (! applyingHostProgram)
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}

//==============================================================================
juce::ValueTree BraxProcessor::captureSnapshot() const
{
    return makeSnapshot (*this, false);
}

juce::ValueTree BraxProcessor::captureDefaultSnapshot() const
{
    return makeSnapshot (*this, true);
}

void BraxProcessor::applySnapshot (const juce::ValueTree& snapshot)
{
    // The parameter tree records undo steps only when it copies parameter values into its
    // value tree (normally on its own timer). Flushing before the first transaction keeps
    // earlier edits out of this step; flushing before the last one puts every change made
    // here into it, so the snapshot is exactly one undo step.
    parameters.copyState();
    undoManager.beginNewTransaction();

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (ranged == nullptr || ! snapshot.hasProperty (ranged->getParameterID()))
            continue;

        const auto v = (float) snapshot.getProperty (ranged->getParameterID());

        if (! std::isfinite (v))
            continue; // an unusable value counts as absent: the parameter keeps its value

        const auto& range = ranged->getNormalisableRange();
        const auto n = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.snapToLegalValue (v)));

        if (! brax::approximatelyEqual (n, ranged->getValue()))
        {
            ranged->beginChangeGesture();
            ranged->setValueNotifyingHost (n);
            ranged->endChangeGesture();
        }
    }

    // Monitoring modes never stay on after a snapshot.
    for (const auto& row : brax::parameterTable)
        if (auto* monitor = row.monitoring ? parameters.getParameter (row.id) : nullptr;
            monitor != nullptr && monitor->getValue() > 0.5f)
            monitor->setValueNotifyingHost (0.0f);

    parameters.copyState();
    undoManager.beginNewTransaction();
}

void BraxProcessor::selectSlot (int slot)
{
    const int b = juce::jlimit (0, 1, slot);

    if (b == activeSlot)
        return;

    slots[activeSlot] = captureSnapshot();
    activeSlot = b;

    if (slots[b].isValid())
        applySnapshot (slots[b]);
    else
        slots[b] = captureSnapshot(); // the first visit copies the current setting
}

void BraxProcessor::copySlotToOther()
{
    slots[activeSlot] = captureSnapshot();
    slots[1 - activeSlot] = slots[activeSlot].createCopy();
}
