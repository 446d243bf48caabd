// MIDI learn: controller numbers bound to parameters through lock-free tables.
// The audio thread completes learns and queues controller values; the processor's periodic
// work on the message thread (every 33 ms: its timer, or the frames of an editor that a
// window shows) applies them as host-notifying edits inside change gestures.
#include "core/BraxProcessor.h"
#include "core/ApproximatelyEqual.h"
#include "core/Parameters.h"

namespace
{
    constexpr int numControllers = 128;

    // The normalised value a parameter holds after setValue (v): ranged parameters snap
    // to their legal values, a boolean keeps what it is given.
    float valueHeldAfterSetting (juce::AudioProcessorParameter& parameter, float v)
    {
        if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
            return v;

        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter))
            return ranged->convertTo0to1 (ranged->convertFrom0to1 (v));

        return v;
    }
}

void BraxProcessor::handleMidiCc (const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;

        const auto* bytes = event.data;

        // Data bytes are seven bits: a message with a larger one is malformed (its value
        // would fall outside 0..1) and is ignored like any other foreign event.
        if ((bytes[0] & 0xf0) != 0xb0 || bytes[1] > 127 || bytes[2] > 127)
            continue;

        const int cc = bytes[1];
        const int target = learnTarget.exchange (-1);

        if (target >= 0)
        {
            // A learn completes: the parameter leaves any controller it had, then takes this one.
            for (auto& entry : ccTable)
            {
                int expected = target;
                entry.compare_exchange_strong (expected, -1);
            }

            ccTable[(size_t) cc].store (target);
            mappingDirty.store (true);
        }

        if (ccTable[(size_t) cc].load() >= 0)
        {
            ccValue[(size_t) cc].store ((float) bytes[2] / 127.0f);
            ccPending[(size_t) cc].store (true);
            anyCcPending.store (true, std::memory_order_release);
        }
    }
}

void BraxProcessor::flushMidiLearnValues()
{
    const auto& params = getParameters();

    // The table is scanned only when the audio thread queued a value since the last scan
    // (it raises the flag after the value, so a value queued during a scan is scanned next time).
    const bool anyPending = anyCcPending.exchange (false, std::memory_order_acquire);

    for (int cc = 0; anyPending && cc < numControllers; ++cc)
    {
        if (! ccPending[(size_t) cc].exchange (false))
            continue;

        const int index = ccTable[(size_t) cc].load();

        if (index < 0 || index >= params.size())
            continue;

        auto* parameter = params.getUnchecked (index);
        const float v = ccValue[(size_t) cc].load();

        // Compare what the parameter would hold, so a stepped parameter that would not
        // move does not re-notify the host on every controller message.
        if (! brax::approximatelyEqual (valueHeldAfterSetting (*parameter, v), parameter->getValue()))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (v);
            parameter->endChangeGesture();
        }
    }

    if (mappingDirty.exchange (false))
        midiMapChanged.sendChangeMessage();
}

void BraxProcessor::armMidiLearn (const juce::String& parameterId)
{
    const auto& ids = brax::parameterIds();

    for (int i = 0; i < brax::numParameters; ++i)
        if (parameterId == ids[(size_t) i])
            learnTarget.store (i);

    midiMapChanged.sendChangeMessage();
}

void BraxProcessor::cancelMidiLearn()
{
    learnTarget.exchange (-1);
    midiMapChanged.sendChangeMessage();
}

juce::String BraxProcessor::getMidiLearnTargetName() const
{
    const int target = learnTarget.load();
    return target >= 0 && target < brax::numParameters ? juce::String (brax::parameterIds()[(size_t) target])
                                                       : juce::String();
}

bool BraxProcessor::isMidiLearnArmed() const noexcept
{
    const int target = learnTarget.load();
    return target >= 0 && target < brax::numParameters;
}

juce::Array<MidiMapping> BraxProcessor::getMidiMappings() const
{
    juce::Array<MidiMapping> mappings;

    for (int cc = 0; cc < numControllers; ++cc)
    {
        const int index = ccTable[(size_t) cc].load();

        if (index >= 0 && index < brax::numParameters)
            mappings.add ({ cc, brax::parameterIds()[(size_t) index] });
    }

    return mappings;
}

int BraxProcessor::findMidiCcForParameter (const juce::String& parameterId) const
{
    for (int cc = 0; cc < numControllers; ++cc)
    {
        const int index = ccTable[(size_t) cc].load();

        if (index >= 0 && index < brax::numParameters && parameterId == brax::parameterIds()[(size_t) index])
            return cc;
    }

    return -1;
}

void BraxProcessor::unmapMidiParameter (const juce::String& parameterId)
{
    const int cc = findMidiCcForParameter (parameterId);

    if (cc < 0)
        return;

    ccTable[(size_t) cc].exchange (-1);
    midiMapChanged.sendChangeMessage();
}

void BraxProcessor::clearMidiMappings()
{
    for (auto& entry : ccTable)
        entry.store (-1);

    midiMapChanged.sendChangeMessage();
}
