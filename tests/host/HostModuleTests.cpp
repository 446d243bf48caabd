/*
 * Loads the built VST3 module through the framework's VST3 hosting and checks what a host would
 * see: the plug-in's description, its parameter names and default texts, the bus layouts it
 * accepts, audio and latency, host bypass, and the audio left over after processing is switched
 * off. Each test loads its own instance with loadModule. Tests that process audio prepare it
 * first, and most do so through prepare, which waits until the reported latency has arrived.
 * Changes that the module hands to its message thread are awaited with pumpUntil, and the test
 * keeps processing while it waits.
 */
#include <gtest/gtest.h>

#include "HostSupport.h"
#include "tests/support/DefaultParameterTexts.h"
#include "ulmo/ui/Helpers.h"

// (The interface headers of the VST3 SDK that comes with the framework shadow a member.)
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

using namespace brax::hosttest;

namespace
{
    using ulmo::utf8;

    using Set = juce::AudioChannelSet;

    // Builds a layout with the main set as the first input bus, the sidechain as the second input,
    // and the main set again as the only output bus. For example, stereo plus mono gives inputs of
    // 2 and 1 channels and one output of 2 channels.
    juce::AudioProcessor::BusesLayout layoutOf (Set main, Set sidechain)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (main);
        l.inputBuses.add (sidechain);
        l.outputBuses.add (main);
        return l;
    }
}

TEST (HostModule, DescribesItself)
{
    juce::String error;
    const auto d = describeModule (&error);
    // On failure describeModule returns an empty description, so the test stops here rather than
    // comparing empty fields.
    ASSERT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (d.name, "BRAX TX9");
    EXPECT_EQ (d.manufacturerName, "Ulmo DSP");
    EXPECT_EQ (d.version, "1.0.1");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    // Only requires "Fx" somewhere in the category text, so other words in the category do not
    // fail the check.
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;

    auto instance = loadModule (48000.0, 512, &error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getName(), "BRAX TX9");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
}

TEST (HostModule, ParametersWithDefaultTexts)
{
    // Row i of the table belongs to parameter i, so the table's order must follow the module's
    // parameter order.
    const auto& rows = defaultParameterTexts;

    juce::String error;
    auto instance = loadModule (48000.0, 512, &error);
    ASSERT_NE (instance, nullptr) << error;

    const auto& params = instance->getParameters();
    // Guards the indexing below, which reaches index 32.
    ASSERT_GE (params.size(), 33);
    for (int i = 0; i < 33; ++i)
    {
        SCOPED_TRACE (rows[i].name);
        auto* p = params[i];
        EXPECT_EQ (p->getName (100), rows[i].name);
        // A fresh instance sits at its defaults, so the current text and the text of the default
        // value must both equal the row's text.
        EXPECT_EQ (p->getCurrentValueAsText(), rows[i].text);
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), rows[i].text);
    }
    // The last compared row is also the parameter the host picks up as its bypass parameter.
    EXPECT_EQ (params[32]->getName (100), "Power / bypass");
    ASSERT_NE (instance->getBypassParameter(), nullptr);
    EXPECT_EQ (instance->getBypassParameter()->getName (100), "Power / bypass");

    // The attack texts carry the micro sign through the VST3 layer.
    EXPECT_EQ (params[2]->getText (0.0f, 100), utf8 ("50 \xc2\xb5s"));
}

TEST (HostModule, AcceptedBusLayouts)
{
    struct Row { Set main, sidechain; bool accepted; };
    // Every mono and stereo main bus is accepted, with or without a mono or stereo sidechain,
    // while a three-channel LCR main bus is refused.
    const Row rows[] = {
        { Set::stereo(), Set::disabled(), true },
        { Set::mono(), Set::disabled(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::createLCR(), Set::disabled(), false },
    };

    juce::String error;
    auto instance = loadModule (48000.0, 512, &error);
    ASSERT_NE (instance, nullptr) << error;

    for (const auto& row : rows)
    {
        const auto layout = layoutOf (row.main, row.sidechain);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), row.accepted)
            << row.main.getDescription() << " + " << row.sidechain.getDescription();
        // Only accepted layouts are applied, so the instance carries the last accepted layout into
        // the next row.
        if (row.accepted)
        {
            EXPECT_TRUE (instance->setBusesLayout (layout)) << row.main.getDescription() << " + " << row.sidechain.getDescription();
            // The output follows the main input, so both channel counts equal the main set's size.
            EXPECT_EQ (instance->getMainBusNumInputChannels(), row.main.size());
            EXPECT_EQ (instance->getMainBusNumOutputChannels(), row.main.size());
        }
    }
}

TEST (HostModule, ProcessesAudioAndReportsLatency)
{
    juce::String error;
    auto instance = loadModule (48000.0, 512, &error);
    ASSERT_NE (instance, nullptr) << error;

    // Stereo with a stereo sidechain: four channels in the buffer.
    ASSERT_TRUE (instance->setBusesLayout (layoutOf (Set::stereo(), Set::stereo())));
    // At 48 kHz with default settings the module reports 5 samples of latency.
    prepare (*instance, 48000.0, 512, 5);
    EXPECT_EQ (instance->getLatencySamples(), 5);

    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    bool allFinite = true;
    float energy = 0.0f;
    for (int b = 0; b < 20; ++b)
    {
        // The same sine goes to all four channels, and its phase continues across blocks through b
        // * 512 + i.
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.1f * std::sin (0.03f * (float) (b * 512 + i)));
        instance->processBlock (buffer, midi);
        // Only the main output channels, 0 and 1, are checked.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                allFinite = allFinite && std::isfinite (buffer.getSample (ch, i));
                energy += buffer.getSample (ch, i) * buffer.getSample (ch, i);
            }
    }
    EXPECT_TRUE (allFinite);
    EXPECT_GT (energy, 0.0f);

    instance->releaseResources();
}

TEST (HostModule, LatencyFollowsOversamplingThroughTheHost)
{
    juce::String error;
    auto instance = loadModule (48000.0, 256, &error);
    ASSERT_NE (instance, nullptr) << error;
    prepare (*instance, 48000.0, 256, 5);
    // A hard assertion, so that every row below starts from a known latency of 5.
    ASSERT_EQ (instance->getLatencySamples(), 5);

    // The parameter is found by its name rather than its index; if several parameters matched, the
    // last one would win.
    juce::AudioProcessorParameter* oversampling = nullptr;
    for (auto* p : instance->getParameters())
        if (p->getName (100) == "Oversampling")
            oversampling = p;
    ASSERT_NE (oversampling, nullptr);

    struct Row { float normalised; int latency; };
    // Each row differs from the one before, so every step must move the latency: 5 to 74, 76, 0
    // and back to 5.
    const Row rows[] = { { 2.0f / 3.0f, 74 }, { 1.0f, 76 }, { 0.0f, 0 }, { 1.0f / 3.0f, 5 } };
    for (const auto& row : rows)
    {
        oversampling->setValueNotifyingHost (row.normalised);
        // The host keeps processing; the module hands the change to its message thread,
        // which asks the host to restart, which the host handles on its own.
        const bool arrived = pumpUntil ([&]
        {
            processSilence (*instance, 4, 256);
            return instance->getLatencySamples() == row.latency;
        });
        // The message shows the setting's text and the latency last seen.
        EXPECT_TRUE (arrived) << oversampling->getCurrentValueAsText() << " latency " << instance->getLatencySamples();
    }
}

TEST (HostModule, HostBypassPassesTheDrySignal)
{
    struct Row { float bypass; bool dry; };
    const Row rows[] = { { 1.0f, true }, { 0.0f, false } };

    // Each row gets a fresh instance, so no bypass or parameter setting carries over from the row
    // before.
    for (const auto& row : rows)
    {
        juce::String error;
        auto instance = loadModule (48000.0, 256, &error);
        ASSERT_NE (instance, nullptr) << error;

        juce::AudioProcessorParameter* oversampling = nullptr;
        juce::AudioProcessorParameter* output = nullptr;
        for (auto* p : instance->getParameters())
        {
            if (p->getName (100) == "Oversampling") oversampling = p;
            if (p->getName (100) == "Output") output = p;
        }
        ASSERT_NE (oversampling, nullptr);
        ASSERT_NE (output, nullptr);
        ASSERT_NE (instance->getBypassParameter(), nullptr);

        oversampling->setValueNotifyingHost (0.0f); // 1x: no latency
        // At -12 dB the processed output cannot equal the input, so only a bypass that passes the
        // input through makes the blocks match.
        output->setValueNotifyingHost (output->getValueForText ("-12"));
        instance->getBypassParameter()->setValueNotifyingHost (row.bypass);
        // The parameters are set before prepare, and at 1x the latency to wait for is 0.
        prepare (*instance, 48000.0, 256, 0);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        bool dry = true;
        for (int b = 0; b < 40; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.25f * std::sin (0.02f * (float) (b * 256 + i)));
            // A copy taken before processing, because processBlock overwrites the buffer in place.
            const juce::AudioBuffer<float> input (buffer);
            instance->processBlock (buffer, midi);
            // The first 20 blocks (5120 samples) are skipped, so only the output after them is
            // compared.
            if (b >= 20)
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        dry = dry && buffer.getSample (ch, i) == input.getSample (ch, i);
        }
        EXPECT_EQ (dry, row.dry) << "bypass " << row.bypass;
    }
}

TEST (HostModule, ProcessingSwitchedOffClearsTheOldAudio)
{
    juce::String error;
    auto instance = loadModule (48000.0, 256, &error);
    ASSERT_NE (instance, nullptr) << error;

    for (auto* p : instance->getParameters())
    {
        if (p->getName (100) == "Lookahead") p->setValueNotifyingHost (1.0f); // 5 ms
        if (p->getName (100) == "Input") p->setValueNotifyingHost (p->getValueForText ("12"));
    }
    // 5 ms of lookahead at 48 kHz is 240 samples, added to the base latency of 5.
    prepare (*instance, 48000.0, 256, 5 + 240);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, 0.9f * std::sin (0.05f * (float) (b * 256 + i)));
        instance->processBlock (buffer, midi);
    }
    // The last block must carry sound; otherwise the silence checked below would prove nothing.
    ASSERT_GT (buffer.getMagnitude (0, 0, 256), 0.01f);

    // What a host does on transport stop and seek: processing off and on again, without
    // deactivating (the framework's own reset() also re-activates, which would hide this).
    struct ComponentOf final : juce::ExtensionsVisitor
    {
        // Records the IComponent only when the instance turns out to be a VST3 client; for any
        // other client it stays null.
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    instance->getExtensions (visitor);
    auto* component = visitor.component;
    ASSERT_NE (component, nullptr);
    Steinberg::Vst::IAudioProcessor* audio = nullptr;
    // A successful queryInterface hands back a reference, which is given up by the release below.
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, (void**) &audio), Steinberg::kResultOk);
    ASSERT_NE (audio, nullptr);
    audio->setProcessing (false);
    audio->setProcessing (true);
    audio->release();

    // The latency is 245 samples, less than one 256-sample block, so any audio still held from
    // before would show up in these cleared blocks; each one must come out exactly silent.
    for (int b = 0; b < 4; ++b)
    {
        buffer.clear();
        instance->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 0, 256), 0.0f) << "block " << b;
        EXPECT_EQ (buffer.getMagnitude (1, 0, 256), 0.0f) << "block " << b;
    }
    instance->releaseResources();
}
