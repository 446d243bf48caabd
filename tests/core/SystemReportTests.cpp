/*
 * Tests the diagnostics report against a bare stereo processor with an optional sidechain input,
 * so the report can be checked without the full processor. makeProcessor sets the wrapper type for
 * the next plug-in and resets it to undefined afterwards, because that setting is global and would
 * leak into later constructions. The report has six lines: title with format and build date, host,
 * OS, CPU and RAM, audio state, and bus layout. The tests cover the format name for each wrapper
 * type, the shape of each line before preparation, a host name given by the format layer, and how
 * rate, block size, latency, offline mode and sidechain state appear.
 */
#include <gtest/gtest.h>
#include "core/SystemReport.h"

using namespace brax::diagnostics;

namespace
{
    // A bare processor with the product's bus shape, so the report can be checked alone.
    struct ShapeProcessor : juce::AudioProcessor
    {
        // sidechainOn decides whether the third input bus is enabled from the start, which the
        // Layout line reports as sidechain on or off.
        explicit ShapeProcessor (bool sidechainOn)
            : juce::AudioProcessor (BusesProperties()
                                      .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                      .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                      .withInput ("Sidechain", juce::AudioChannelSet::stereo(), sidechainOn)) {}
        const juce::String getName() const override { return "shape"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        using juce::AudioProcessor::processBlock;
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    std::unique_ptr<ShapeProcessor> makeProcessor (juce::AudioProcessor::WrapperType type, bool sidechainOn)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        auto p = std::make_unique<ShapeProcessor> (sidechainOn);
        // The type is static state read while the processor is built, so it is reset at once to
        // keep later constructions undefined.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return p;
    }
}

TEST (SystemReport, FormatNameComesFromTheWrapperType)
{
    const struct { juce::AudioProcessor::WrapperType type; const char* name; } cases[] = {
        { juce::AudioProcessor::wrapperType_VST3,       "VST3" },
        { juce::AudioProcessor::wrapperType_Undefined,  "CLAP" },
        { juce::AudioProcessor::wrapperType_Standalone, "Standalone" },
    };

    for (const auto& c : cases)
    {
        // The undefined type is reported as CLAP, and the name must match whether taken from the
        // type or from a processor built with it.
        EXPECT_EQ (wrapperName (c.type), c.name);
        EXPECT_EQ (wrapperName (*makeProcessor (c.type, false)), c.name);
    }
}

TEST (SystemReport, SixLinesBeforePreparation)
{
    auto p = makeProcessor (juce::AudioProcessor::wrapperType_VST3, false);
    const auto lines = systemReport (*p);

    ASSERT_EQ (lines.size(), 6);
    // The build date is the library's own compile date, which need not be this file's
    // (a build that runs past midnight): the form of the date is checked, "Dec 15 2026".
    const auto head = juce::String ("BRAX TX9 1.0.1 (build 51, VST3, 64-bit, built ");
    ASSERT_TRUE (lines[0].startsWith (head) && lines[0].endsWith (")")) << lines[0];
    // Takes the text between the head and the closing parenthesis and splits it on spaces into
    // month, day and year.
    auto date = juce::StringArray::fromTokens (lines[0].substring (head.length()).dropLastCharacters (1), " ", {});
    date.removeEmptyStrings(); // the day of a one-digit date is padded with a space
    ASSERT_EQ (date.size(), 3) << lines[0];
    EXPECT_TRUE (juce::StringArray ({ "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" })
                     .contains (date[0])) << lines[0];
    EXPECT_TRUE (date[1].containsOnly ("0123456789") && date[1].getIntValue() >= 1 && date[1].getIntValue() <= 31) << lines[0];
    EXPECT_TRUE (date[2].length() == 4 && date[2].containsOnly ("0123456789")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("Host: "));
    EXPECT_TRUE (lines[2].startsWith ("OS: ") && lines[2].endsWith (" 64-bit"));
    EXPECT_TRUE (lines[3].startsWith ("CPU: ") && lines[3].contains (" threads")) << lines[3];
    // The RAM figure follows the last "; RAM " and must end in one decimal place and GB.
    EXPECT_TRUE (lines[3].fromLastOccurrenceOf ("; RAM ", false, false).matchesWildcard ("*.? GB", false)) << lines[3];
    // The AVX2 mark appears in the CPU line exactly when the machine reports that feature.
    EXPECT_EQ (lines[3].contains (", AVX2;"), juce::SystemStats::hasAVX2()) << lines[3];
    // Before any rate is set the audio line says not playing rather than showing a rate.
    EXPECT_EQ (lines[4], "Audio: not playing, buffer 0, latency 0 samples");
    EXPECT_EQ (lines[5], "Layout: 2 in / 2 out, sidechain off");
}

TEST (SystemReport, NamesTheHostAFormatLayerGave)
{
    // The CLAP layer passes the host's own name; the framework knows no CLAP host by itself.
    setFormatHostName ("qtractorClapPlugin");
    auto p = makeProcessor (juce::AudioProcessor::wrapperType_Undefined, false);
    const auto named = systemReport (*p);
    // The host name is global, so it is cleared again; with no name the report falls back to the
    // framework's own host description.
    setFormatHostName ({});
    const auto unnamed = systemReport (*p);

    EXPECT_EQ (named[1], "Host: qtractorClapPlugin");
    EXPECT_EQ (unnamed[1], "Host: " + juce::String (juce::PluginHostType().getHostDescription()));
}

TEST (SystemReport, AudioAndLayoutLinesFollowThePreparedState)
{
    // Latency in milliseconds is samples divided by the rate times 1000, to two decimals: 240 /
    // 48000 gives 5.00 and 5 / 44100 gives 0.113, shown as 0.11. An offline run adds ", offline
    // render".
    const struct { double rate; int block; int latency; bool offline; bool sidechain; const char* audio; const char* layout; } cases[] = {
        { 48000.0, 512, 240, false, false, "Audio: 48000 Hz, buffer 512, latency 240 samples (5.00 ms)", "Layout: 2 in / 2 out, sidechain off" },
        { 44100.0, 64,  5,   true,  true,  "Audio: 44100 Hz, buffer 64, latency 5 samples (0.11 ms), offline render", "Layout: 2 in / 2 out, sidechain on" },
        { 96000.0, 1,   0,   false, false, "Audio: 96000 Hz, buffer 1, latency 0 samples (0.00 ms)", "Layout: 2 in / 2 out, sidechain off" },
    };

    for (const auto& c : cases)
    {
        auto p = makeProcessor (juce::AudioProcessor::wrapperType_Undefined, c.sidechain);
        // Sets the rate, block size, latency and offline flag that the report reads, without
        // calling prepareToPlay.
        p->setRateAndBufferSizeDetails (c.rate, c.block);
        p->setLatencySamples (c.latency);
        p->setNonRealtime (c.offline);

        const auto lines = systemReport (*p);
        EXPECT_TRUE (lines[0].contains ("(build 51, CLAP, 64-bit"));
        EXPECT_EQ (lines[4], c.audio);
        EXPECT_EQ (lines[5], c.layout);
    }
}
