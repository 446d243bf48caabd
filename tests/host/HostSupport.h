#pragma once
// Shared helpers for tests that load the built VST3 module as a host would.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/support/Waits.h"

#include <functional>
#include <memory>

namespace brax::hosttest
{

inline juce::File moduleFile()
{
    return juce::File (juce::String (juce::CharPointer_UTF8 (BRAX_VST3_PATH)));
}

// Lets the message thread run, as a host's event loop would.
inline void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

using brax::testsupport::pumpUntil;

inline juce::PluginDescription describeModule (juce::String* error = nullptr)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, moduleFile().getFullPathName());
    if (found.isEmpty())
    {
        if (error != nullptr)
            *error = "no plug-in found in " + moduleFile().getFullPathName();
        return {};
    }
    return *found.getFirst();
}

// Loads one instance of the module (not yet prepared). Null with a reason on failure.
inline std::unique_ptr<juce::AudioPluginInstance> loadModule (double sampleRate = 48000.0, int blockSize = 512,
                                                              juce::String* error = nullptr)
{
    juce::String why;
    const auto description = describeModule (&why);
    if (why.isNotEmpty())
    {
        if (error != nullptr)
            *error = why;
        return nullptr;
    }

    juce::VST3PluginFormat format;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, why);
    if (error != nullptr)
        *error = why;
    return instance;
}

// Loads one instance of the module and prepares it at 48 kHz in blocks of 512; null, with a
// test failure that gives the reason, when it does not load.
inline std::unique_ptr<juce::AudioPluginInstance> loadPreparedModule()
{
    juce::String error;
    auto instance = loadModule (48000.0, 512, &error);
    EXPECT_NE (instance, nullptr) << error;
    if (instance != nullptr)
        instance->prepareToPlay (48000.0, 512);
    return instance;
}

// The preset files saved so far, anywhere under the test's HOME, by name.
inline juce::StringArray savedPresetNames()
{
    juce::StringArray names;
    for (const auto& f : juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                             .findChildFiles (juce::File::findFiles, true, "*.brax8"))
        names.add (f.getFileNameWithoutExtension());
    return names;
}

// An instance's parameter by its name as a host shows it; null when there is none.
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// Prepares an instance and waits until its reported latency has arrived on the message thread.
inline void prepare (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, int expectedLatency)
{
    instance.prepareToPlay (sampleRate, blockSize);
    pumpUntil ([&] { return instance.getLatencySamples() == expectedLatency; });
}

// Processes silent blocks of the instance's current layout.
inline void processSilence (juce::AudioPluginInstance& instance, int blocks, int blockSize)
{
    juce::AudioBuffer<float> buffer (juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        instance.processBlock (buffer, midi);
    }
}

// The hosted module's own state: the "IComponent" block inside the host's wrapper.
inline juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;
    if (auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = head->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());
    return block;
}

inline juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
{
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* element = head->getChildByName ("IComponent");
    element->deleteAllTextElements();
    element->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*head, result);
    return result;
}

// The product's chunk at the start of the component state, and whatever the format
// layer appended after it.
struct SplitState
{
    juce::MemoryBlock chunk, tail;
};

inline SplitState split (const juce::MemoryBlock& component)
{
    SplitState s;
    if (component.getSize() < 9)
        return s;
    const auto textBytes = (size_t) juce::ByteOrder::littleEndianInt (component.getData()) == 0x21324356u
                               ? (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4)
                               : component.getSize();
    const auto chunkBytes = juce::jmin (component.getSize(), textBytes + 9);
    s.chunk.append (component.getData(), chunkBytes);
    s.tail.append (static_cast<const char*> (component.getData()) + chunkBytes, component.getSize() - chunkBytes);
    return s;
}

inline juce::MemoryBlock saveHostState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock mb;
    instance.getStateInformation (mb);
    return mb;
}

inline std::unique_ptr<juce::XmlElement> chunkXml (juce::AudioPluginInstance& instance)
{
    const auto chunk = split (componentState (saveHostState (instance))).chunk;
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

// Replaces the product chunk inside a host state by one made from xml.
inline juce::MemoryBlock hostStateWithXml (const juce::MemoryBlock& hostState, const juce::XmlElement& xml)
{
    const auto parts = split (componentState (hostState));
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (xml, component);
    component.append (parts.tail.getData(), parts.tail.getSize());
    return hostStateWithComponent (hostState, component);
}

// The scale an editor left in the host's state (-1 when there is none), and the drawer.
inline double storedUiSize (juce::AudioPluginInstance& instance)
{
    const auto xml = chunkXml (instance);
    return xml != nullptr ? xml->getDoubleAttribute ("uiSize", -1.0) : -1.0;
}

inline bool storedDrawerOpen (juce::AudioPluginInstance& instance)
{
    const auto xml = chunkXml (instance);
    return xml != nullptr && xml->getBoolAttribute ("advancedOpen");
}

// What an editor leaves in the host's state: its scale and the drawer.
inline void storeWindowState (juce::AudioPluginInstance& instance, float scale, bool drawerOpen)
{
    auto xml = chunkXml (instance);
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("uiSize", scale);
    xml->setAttribute ("advancedOpen", drawerOpen ? 1 : 0);
    const auto state = hostStateWithXml (saveHostState (instance), *xml);
    instance.setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages();
}

} // namespace brax::hosttest
