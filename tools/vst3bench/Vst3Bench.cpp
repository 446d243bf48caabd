// Times the built VST3 module as a host drives it: stereo music-like noise at 48 kHz,
// several block sizes and oversampling factors, default and heavy settings, silence
// after a loud passage, and mono. Prints CPU seconds per audio second (real-time factor)
// and the worst block time against the block duration.
//
//   brax_vst3_bench [--seconds S] [--module "BRAX TX9.vst3"] [--setting NAME] [--factor F] [--block B]
//
// S defaults to 60 (at least 1); the module defaults to the one this build made, and
// --module names another: a path, or a bare name looked up where hosts look (ModuleLookup.h).
// --setting (default, heavy, silence, mono) and --factor (1, 2, 4, 8) keep only the cases
// with that setting or oversampling factor, --block runs that one block size (any size, not
// only those of the default list).

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/CpuClock.h"
#include "tools/common/BenchCases.h"
#include "tools/common/ModuleLookup.h"

namespace
{
constexpr double kRate = 48000.0;

using brax::testsupport::threadCpuSeconds;

void musicLikeNoise (int n, juce::AudioBuffer<float>& out)
{
    out.setSize (2, n);
    unsigned s = 12345u;
    float lp[2] {};
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        const double env = 0.25 * (1.2 + std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * t))
                         * (0.6 + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.3 * t))
                         * ((int) (t * 0.5) % 3 == 2 ? 2.0 : 1.0);
        for (int ch = 0; ch < 2; ++ch)
        {
            s = s * 1664525u + 1013904223u;
            const float a = (float) (s >> 8) / 16777216.0f * 2.0f - 1.0f;
            lp[ch] += (a - lp[ch]) * 0.2f;
            out.setSample (ch, i, (float) (env * (0.7 * lp[ch] + 0.3 * a)));
        }
    }
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}

// Sets a parameter by its displayed value text (for example "SLAM", "5 ms", "8x").
void setByText (juce::AudioPluginInstance& p, const juce::String& name, const juce::String& text)
{
    if (auto* param = findParameter (p, name))
        param->setValue (param->getValueForText (text));
    else
        std::printf ("  (no parameter \"%s\")\n", name.toRawUTF8());
}

void setNormalised (juce::AudioPluginInstance& p, const juce::String& name, float value)
{
    if (auto* param = findParameter (p, name))
        param->setValue (value);
}

enum class Setting { defaults, heavy, silence, mono };
constexpr Setting allSettings[] = { Setting::defaults, Setting::heavy, Setting::silence, Setting::mono };

struct Row { double rtf, worst, blockDuration; };

Row runCase (const juce::PluginDescription& description, Setting setting, int factorIndex, int block,
             double seconds, const juce::AudioBuffer<float>& source)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, kRate, block, error);
    if (instance == nullptr)
    {
        std::printf ("cannot load the module: %s\n", error.toRawUTF8());
        return { -1.0, 0.0, 0.0 };
    }

    const bool mono = setting == Setting::mono;
    auto layout = instance->getBusesLayout();
    layout.inputBuses.getReference (0) = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = layout.inputBuses.getReference (0);
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = setting == Setting::heavy ? juce::AudioChannelSet::stereo()
                                                                       : juce::AudioChannelSet::disabled();
    instance->setBusesLayout (layout);

    setNormalised (*instance, "Oversampling", (float) factorIndex / 3.0f);
    if (setting == Setting::heavy)
    {
        setNormalised (*instance, "Ratio", 1.0f);            // SLAM
        setNormalised (*instance, "ALL-IN", 1.0f);
        setNormalised (*instance, "Colour", 1.0f);           // H3
        setNormalised (*instance, "Knee", 1.0f);             // soft
        setNormalised (*instance, "Lookahead", 1.0f);        // 5 ms
        setNormalised (*instance, "Stereo Mode", 1.0f);      // M/S
        setNormalised (*instance, "Soft Clip", 1.0f);
        setByText (*instance, "Wet Low", "2");
        setByText (*instance, "Wet High", "-1.5");
        setNormalised (*instance, "Ext SC", 1.0f);
        setByText (*instance, "SC HPF", "80");
        setNormalised (*instance, "BAND", 1.0f);
        setByText (*instance, "SC EQ Gain", "4");
        setNormalised (*instance, "Low Cut 80 Hz", 1.0f);
        setNormalised (*instance, "Auto Gain", 1.0f);
    }
    instance->prepareToPlay (kRate, block);

    const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    const int n = (int) (seconds * kRate);

    const auto fill = [&] (int pos, int len, bool silent)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            if (silent)
                buffer.clear (ch, 0, len);
            else
                buffer.copyFrom (ch, 0, source, ch % 2, pos, len);
        }
    };

    if (setting == Setting::silence)   // a loud passage first, not timed
        for (int pos = 0; pos < (int) (2 * kRate); pos += block)
        {
            fill (pos, block, false);
            instance->processBlock (buffer, midi);
        }

    double total = 0.0, worst = 0.0;
    for (int pos = 0; pos + block <= n; pos += block)
    {
        fill (pos, block, setting == Setting::silence);
        const double t0 = threadCpuSeconds();
        instance->processBlock (buffer, midi);
        const double dt = threadCpuSeconds() - t0;
        total += dt;
        worst = juce::jmax (worst, dt);
    }
    instance->releaseResources();
    return { total / seconds, worst, block / kRate };
}

const char* nameOf (Setting s)
{
    switch (s)
    {
        case Setting::defaults: return "default";
        case Setting::heavy: return "heavy";
        case Setting::silence: return "silence";
        case Setting::mono: return "mono";
    }
    return "?";
}
} // namespace

int main (int argc, char** argv)
{
    brax::tools::BenchCases cases;
    const auto settingNames = brax::tools::BenchCases::namesOf (allSettings, nameOf);
    std::string modulePath = BRAX_VST3_PATH;
    brax::tools::CommandLine line (argc, argv,
                                   "usage: brax_vst3_bench [--seconds S] [--module \"BRAX TX9.vst3\"]"
                                   " [--setting default|heavy|silence|mono] [--factor 1|2|4|8] [--block B]");
    while (line.more())
        cases.read (line, settingNames) || line.text ("--module", modulePath) || line.refuseUnknown();
    if (const int status = line.verdict(); status >= 0)
        return status;
    const double seconds = cases.seconds;

    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::PluginDescription plugin;
    juce::String problem;
    if (! brax::tools::findVst3Plugin (modulePath, plugin, problem))
    {
        std::fprintf (stderr, "%s\n", problem.toRawUTF8());
        return 1;
    }

    std::vector<int> blocks = { 32, 512, 2048, 441 };
    if (cases.block > 0)
        blocks = { cases.block };   // any size, also one the default list leaves out

    // (Also the 2 s of loud passage, in whole blocks, that the silence case plays first.)
    juce::AudioBuffer<float> source;
    const auto longestBlock = *std::max_element (blocks.begin(), blocks.end());
    musicLikeNoise (juce::jmax ((int) (seconds * kRate), (int) (2 * kRate) + longestBlock) + 1, source);

    std::printf ("VST3 module, 48 kHz, %.0f s of audio per case\n", seconds);
    std::printf ("%-8s %6s %6s %12s %14s %12s\n", "setting", "factor", "block", "rtf", "worst block", "block dur");
    for (int block : blocks)
        for (Setting s : allSettings)
            for (int f = 0; f < 4; ++f)
            {
                if (! cases.wants (nameOf (s), 1 << f))
                    continue;
                const Row r = runCase (plugin, s, f, block, seconds, source);
                std::printf ("%-8s %6d %6d %12.7f %11.1f us %9.1f us\n", nameOf (s), 1 << f, block, r.rtf,
                             r.worst * 1e6, r.blockDuration * 1e6);
                std::fflush (stdout);
            }
    return 0;
}
