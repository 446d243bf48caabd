// The host state chunk: every parameter, the editor's scale and advanced flag, the
// current preset name and the MIDI-learn mappings, as "VC2!" binary XML with root "BRAX".
#include "core/BraxProcessor.h"
#include "core/HostStateChunk.h"
#include "core/Log.h"
#include "core/Parameters.h"
#include "core/Presets.h"

#include <cmath>
#include <utility>

namespace
{
    const juce::Identifier paramType ("PARAM");
    const juce::Identifier idKey ("id");
    const juce::Identifier valueKey ("value");
    const juce::Identifier stateVersionKey ("stateVersion");
    const juce::Identifier uiSizeKey ("uiSize");
    const juce::Identifier advancedOpenKey ("advancedOpen");
    const juce::Identifier presetNameKey ("presetName");
    const juce::Identifier powerKey ("power");
    const juce::Identifier midiType ("MIDI");
    const juce::Identifier ccType ("CC");
    const juce::Identifier ccKey ("cc");
    const juce::Identifier paramKey ("param");

    constexpr int stateVersion = 2;

    juce::ValueTree findParamChild (const juce::ValueTree& tree, const juce::String& id)
    {
        for (const auto& child : tree)
            if (child.hasType (paramType) && child.getProperty (idKey).toString() == id)
                return child;

        return {};
    }

    // The plain value written for a parameter: the value at its normalised position,
    // moved by at most a few float steps of that position to a value that comes back
    // unchanged through the range's conversions. A restored state then holds exactly
    // what was written and saves to the same bytes again.
    float plainValueForChunk (const juce::RangedAudioParameter& parameter)
    {
        const auto survives = [&parameter] (float x)
        {
            return parameter.convertFrom0to1 (parameter.convertTo0to1 (x)) == x;
        };

        const float n = parameter.getValue();
        const float direct = parameter.convertFrom0to1 (n);

        if (survives (direct))
            return direct;

        float up = n, down = n;

        for (int step = 0; step < 32; ++step)
        {
            up = std::nextafter (up, 2.0f);
            down = std::nextafter (down, -1.0f);

            if (const float x = parameter.convertFrom0to1 (up); survives (x))
                return x;

            if (const float x = parameter.convertFrom0to1 (down); survives (x))
                return x;
        }

        return direct;
    }
}

//==============================================================================
BraxProcessor::StateTreeMirror::StateTreeMirror (juce::ValueTree& treeToFollow)
    : followed (treeToFollow)
{
    followed.addListener (this);
    refresh();
}

BraxProcessor::StateTreeMirror::~StateTreeMirror()
{
    followed.removeListener (this);
}

juce::ValueTree BraxProcessor::StateTreeMirror::copy() const
{
    const juce::ScopedLock sl (lock);
    return layout.createCopy();
}

void BraxProcessor::StateTreeMirror::refresh()
{
    auto fresh = followed.createCopy();
    const juce::ScopedLock sl (lock);
    std::swap (layout, fresh);
    // the previous copy is released here, outside the lock
}

void BraxProcessor::StateTreeMirror::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A parameter's value in its child moves with every flush and undo step; saves read
    // the parameter instead. Anything else is layout.
    if (property == valueKey && tree != followed)
        return;

    refresh();
}

//==============================================================================
juce::ValueTree BraxProcessor::copyStateForChunk()
{
    // Under the tree's lock the framework flushes the current values into the live tree,
    // through the undo manager, and copies it: only the message thread may do that.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return parameters.copyState();

    // Elsewhere: the mirrored layout, with each parameter's value written into the child
    // the framework keeps it in (the last child carrying its ID) as the framework's flush
    // would write it there.
    auto state = stateTreeMirror.copy();

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (ranged == nullptr)
            continue;

        const auto& id = ranged->getParameterID();
        const auto* value = parameters.getRawParameterValue (id);
        juce::ValueTree child;

        for (const auto& c : state)
            if (c.getProperty (idKey).toString() == id)
                child = c;

        if (value == nullptr || ! child.isValid())
            continue;

        const float current = value->load();

        if (const auto* stored = child.getPropertyPointer (valueKey); stored == nullptr || (float) *stored != current)
            child.setProperty (valueKey, current, nullptr);
    }

    return state;
}

void BraxProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = copyStateForChunk();

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (ranged == nullptr)
            continue;

        const auto& id = ranged->getParameterID();
        auto child = findParamChild (state, id);

        if (! child.isValid())
            continue;

        // Sidechain listen and delta are monitoring aids: never restored on.
        const double plain = brax::isMonitoringParameter (id) ? 0.0 : (double) plainValueForChunk (*ranged);
        child.setProperty (valueKey, plain, nullptr);
    }

    state.setProperty (stateVersionKey, stateVersion, nullptr);

    if (const float size = uiSize.load(); size > 0.0f)
        state.setProperty (uiSizeKey, (double) size, nullptr);
    else
        state.removeProperty (uiSizeKey, nullptr);

    state.setProperty (advancedOpenKey, advancedOpen.load(), nullptr);
    state.setProperty (presetNameKey, getPresetName(), nullptr);

    juce::ValueTree midi (midiType);

    for (const auto& mapping : getMidiMappings())
    {
        juce::ValueTree cc (ccType);
        cc.setProperty (ccKey, mapping.cc, nullptr);
        cc.setProperty (paramKey, mapping.parameterId, nullptr);
        midi.appendChild (cc, nullptr);
    }

    // Exactly one "MIDI" child, always last: a stale one carried over from an odd
    // restored chunk would otherwise come first and be read back in its place.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (midiType))
            state.removeChild (i, nullptr);

    state.appendChild (midi, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void BraxProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreStateChunk (data, sizeInBytes);
}

bool BraxProcessor::restoreStateChunk (const void* data, int sizeInBytes)
{
    // A host program requested before the state arrived must not be applied after it.
    // A latency change handed over by the audio thread stays pending: the timer still
    // reports it, so the host's delay compensation stays right.
    requestedProgram.store (-1);

    juce::String whyRefused;
    auto xml = brax::hoststate::readChunk (data, sizeInBytes, parameters.state.getType().toString(), whyRefused);

    if (xml == nullptr)
    {
        brax::diagnostics::logLine ("State refused, current state kept: " + whyRefused);
        return false;
    }

    auto tree = juce::ValueTree::fromXml (*xml);
    xml.reset();

    if (! tree.isValid())
    {
        brax::diagnostics::logLine ("State refused, current state kept: chunk could not be read as a tree");
        return false;
    }

    // Scale and advanced section.
    const float restoredSize = (float) tree.getProperty (uiSizeKey, 0.0f);

    if (restoredSize > 0.0f)
        uiSize = juce::jlimit (0.75f, 2.0f, restoredSize);

    advancedOpen = (bool) tree.getProperty (advancedOpenKey, false);

    // Older chunks carried "power" (true = effect on) instead of a bypass parameter.
    bool forceBypass = false;

    if (tree.hasProperty (powerKey))
    {
        if (! findParamChild (tree, "bypass").isValid())
            forceBypass = ! (bool) tree.getProperty (powerKey);

        tree.removeProperty (powerKey, nullptr);
    }

    // Preset name and the index it names: a factory preset first, then a user file.
    if (tree.hasProperty (presetNameKey))
    {
        const auto name = tree.getProperty (presetNameKey).toString();
        int index = -1;

        const auto& factory = brax::presets::factoryPresets();

        for (size_t i = 0; i < factory.size() && index < 0; ++i)
            if (factory[i].name == name)
                index = (int) i;

        for (int i = 0; i < userPresetFiles.size() && index < 0; ++i)
            if (userPresetFiles.getReference (i).getFileNameWithoutExtension() == name)
                index = brax::presets::factoryPresetCount() + i;

        storePresetName (name);
        currentPresetIndex = index;
    }

    // MIDI mappings: a "MIDI" child replaces the table; without one it stays as it is.
    const auto midi = tree.getChildWithName (midiType);
    int restoredMappings = 0;

    if (midi.isValid())
    {
        for (auto& entry : ccTable)
            entry.store (-1);

        const auto& ids = brax::parameterIds();

        for (const auto& child : midi)
        {
            const int cc = (int) child.getProperty (ccKey, -1);
            const auto param = child.getProperty (paramKey).toString();

            if (cc < 0 || cc > 127)
                continue;

            for (int i = 0; i < brax::numParameters; ++i)
            {
                if (param == ids[(size_t) i])
                {
                    ccTable[(size_t) cc].store (i);
                    ++restoredMappings;
                }
            }
        }

        tree.removeChild (midi, nullptr);
        midiMapChanged.sendChangeMessage();
    }

    // A value that is not a finite number is skipped: the parameter keeps its value.
    juce::StringArray skippedIds;

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (ranged == nullptr)
            continue;

        auto child = findParamChild (tree, ranged->getParameterID());

        if (child.isValid() && child.hasProperty (valueKey)
            && ! brax::presets::presetValueFromText (child.getProperty (valueKey).toString()).has_value())
        {
            child.setProperty (valueKey, (double) ranged->convertFrom0to1 (ranged->getValue()), nullptr);
            skippedIds.add (ranged->getParameterID());
        }
    }

    // A/B slots do not travel with the state.
    activeSlot = 0;
    slots[0] = juce::ValueTree();
    slots[1] = juce::ValueTree();

    // The framework writes the parameters' current values into the tree it takes, so
    // the restored values are read from a copy taken before.
    const auto restored = tree.createCopy();
    parameters.replaceState (tree);

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (ranged == nullptr)
            continue;

        const auto child = findParamChild (restored, ranged->getParameterID());

        // A skipped value stays exactly as it was (its stand-in may not convert back
        // to the very same normalised value).
        if (! child.isValid() || ! child.hasProperty (valueKey) || skippedIds.contains (ranged->getParameterID()))
            continue;

        const float n = ranged->convertTo0to1 ((float) child.getProperty (valueKey));

        if (ranged->getValue() != n)
            ranged->setValueNotifyingHost (n);
    }

    if (forceBypass && bypassParameter != nullptr)
        bypassParameter->setValueNotifyingHost (1.0f);

    // Bring the tree up to date now, so the restore itself leaves nothing to undo.
    parameters.copyState();
    undoManager.clearUndoHistory();

    presetChanged.sendChangeMessage();
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));

    // The name comes from outside: only its start goes into the log.
    juce::String message ("State restored: preset \"" + getPresetName().substring (0, 100) + "\", ");
    if (midi.isValid())
        message << restoredMappings << " MIDI mapping(s)";
    else
        message << "MIDI mappings kept";
    if (! skippedIds.isEmpty())
        message << ", " << skippedIds.size() << " unusable value(s) skipped";
    if (forceBypass)
        message << ", bypassed by legacy power flag";

    brax::diagnostics::logLine (message);

    return true;
}
