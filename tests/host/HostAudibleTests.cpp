// Through the built module, as a host runs it: the plug-in compresses, and every one of its
// parameters changes what comes out.
#include <gtest/gtest.h>

#include "HostSupport.h"

#include <cmath>
#include <map>
#include <vector>

using namespace brax::hosttest;

namespace
{
// All rendering and measuring runs at this rate, so the sample counts below are samples at 48 kHz.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// 94 blocks of 256 samples give 24064 samples, which is about 0.501 s at 48 kHz.
constexpr int numBlocks = 94;                  // about half a second
constexpr int numSamples = numBlocks * blockSize;
// The measured stretch runs from sample 12000 to 24063, which is 12064 samples per channel. It
// also has to be at least the largest delay that differenceDb is given, so that b is never read
// before sample 0.
constexpr int measureFrom = 12000;             // after every fade, glide and latency

using Set = juce::AudioChannelSet;

// Deterministic music-like noise: a bass-heavy mix of white and low-passed noise under a
// slowly moving envelope.
std::vector<float> noise (double peakDb, unsigned seed)
{
    std::vector<float> v ((size_t) numSamples);
    const double amp = std::pow (10.0, peakDb / 20.0);
    unsigned s = seed;
    double low = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        // Linear congruential step that wraps modulo 2^32 through unsigned overflow, so the same
        // seed always yields the same sequence.
        s = s * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1), which is then mapped to [-1, 1).
        // For example, s >> 8 = 8388608 gives 0.5 * 2 - 1 = 0.
        const double r = (double) (s >> 8) / 16777216.0 * 2.0 - 1.0;
        // One-pole low-pass of the white value: low moves 2 % of the way towards r on each sample,
        // which gives the bass-heavy part.
        low += 0.02 * (r - low);
        // A 3 Hz sine that swings the envelope between 0.2 and 1.0.
        const double env = 0.6 + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * i / sampleRate);
        v[(size_t) i] = (float) (amp * env * (0.5 * r + 2.5 * low));
    }
    return v;
}

// The display name of each parameter ID, as the module presents them to the host.
const std::map<juce::String, juce::String>& namesById()
{
    static const std::map<juce::String, juce::String> names {
        { "input", "Input" },           { "output", "Output" },        { "attack", "Attack" },
        { "release", "Release" },       { "ratio", "Ratio" },          { "allin", "ALL-IN" },
        { "colour", "Colour" },         { "headroom", "Headroom" },    { "schpf", "SC HPF" },
        { "scband", "BAND" },           { "sceqfreq", "SC EQ Freq" },  { "sceqgain", "SC EQ Gain" },
        { "sceqq", "SC EQ Q" },         { "sclisten", "SC Listen" },   { "extsc", "Ext SC" },
        { "linkamt", "Link %" },        { "link", "Link" },            { "hotlink", "HOT LINK" },
        { "stereomode", "Stereo Mode" }, { "hpf", "Low Cut 80 Hz" },   { "autogain", "Auto Gain" },
        { "satmix", "Colour Mix" },     { "wetlow", "Wet Low" },       { "wethigh", "Wet High" },
        { "mix", "Mix" },               { "attackshape", "Attack Shape" }, { "knee", "Knee" },
        { "lookahead", "Lookahead" },   { "softclip", "Soft Clip" },   { "unit", "Unit" },
        { "oversampling", "Oversampling" }, { "delta", "Delta" },      { "bypass", "Power / bypass" },
    };
    return names;
}

juce::AudioProcessorParameter* find (juce::AudioPluginInstance& instance, const juce::String& id)
{
    // The parameter is found by its display name, not by its ID. An ID missing from the table, or
    // a name that the module does not present, gives nullptr, which render reports as "no
    // parameter".
    const auto it = namesById().find (id);
    if (it == namesById().end())
        return nullptr;
    for (auto* p : instance.getParameters())
        if (p->getName (100) == it->second)
            return p;
    return nullptr;
}

struct Setting
{
    const char* id;
    const char* text;   // typed as a user would; the module parses it
};

struct Rendered
{
    juce::AudioBuffer<float> input, output;
    int latency = 0;
};

// Loads a fresh instance (stereo with a stereo sidechain), applies the settings, lets the
// deferred changes and the latency report settle, then renders stereo noise with different
// channels and a sidechain signal of its own.
Rendered render (const std::vector<Setting>& settings, double leftDb = -6.0, double rightDb = -9.0,
                 juce::String* error = nullptr)
{
    Rendered r;
    // Scanning the module costs as much as loading it; describe it once.
    static juce::String scanError;
    // Both statics are set on the first call only. If that scan failed, every later render returns
    // the same error without trying again.
    static const auto description = describeModule (&scanError);
    juce::String why = scanError;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    if (why.isEmpty())
        instance = juce::VST3PluginFormat().createInstanceFromDescription (description, sampleRate, blockSize, why);
    if (instance == nullptr)
    {
        if (error != nullptr)
            *error = why;
        // Early returns leave empty buffers and latency 0, and the error is written only when the
        // caller passed a string. Callers must check the error before using the result.
        return r;
    }

    juce::AudioProcessor::BusesLayout layout;
    // The first input bus is the main stereo input and the second is the stereo sidechain. Their
    // channels appear in that order in the process buffer.
    layout.inputBuses.add (Set::stereo());
    layout.inputBuses.add (Set::stereo());
    layout.outputBuses.add (Set::stereo());
    if (! instance->setBusesLayout (layout))
    {
        if (error != nullptr)
            *error = "stereo layout with a stereo sidechain refused";
        return r;
    }

    for (const auto& s : settings)
    {
        auto* p = find (*instance, s.id);
        if (p == nullptr)
        {
            if (error != nullptr)
                *error = juce::String ("no parameter ") + s.id;
            return r;
        }
        // The text is parsed by the parameter itself into a normalised value, as if typed by a
        // user. Settings are applied in list order, so a later entry for the same ID wins.
        p->setValueNotifyingHost (p->getValueForText (s.text));
    }

    instance->prepareToPlay (sampleRate, blockSize);
    // Four rounds of two silent blocks, each followed by a message pump, so that changes the
    // module defers to its message thread take effect before the signal starts.
    for (int i = 0; i < 4; ++i)
    {
        processSilence (*instance, 2, blockSize);
        pumpMessages (2);
    }

    // The seeds are fixed, so every render gets identical input. Different seeds and levels keep
    // the left and right channels, and the sidechain, distinct from one another.
    const auto left = noise (leftDb, 51), right = noise (rightDb, 52);
    const auto scLeft = noise (-3.0, 53), scRight = noise (-4.0, 54);
    r.input.setSize (2, numSamples);
    r.output.setSize (2, numSamples);
    r.input.copyFrom (0, 0, left.data(), numSamples);
    r.input.copyFrom (1, 0, right.data(), numSamples);

    // Processing happens in place: channels 0 and 1 carry the main signal and channels 2 and 3 the
    // sidechain. Only channels 0 and 1 are read back as output.
    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        const auto start = b * blockSize;
        buffer.copyFrom (0, 0, left.data() + start, blockSize);
        buffer.copyFrom (1, 0, right.data() + start, blockSize);
        buffer.copyFrom (2, 0, scLeft.data() + start, blockSize);
        buffer.copyFrom (3, 0, scRight.data() + start, blockSize);
        instance->processBlock (buffer, midi);
        r.output.copyFrom (0, start, buffer, 0, 0, blockSize);
        r.output.copyFrom (1, start, buffer, 1, 0, blockSize);
    }
    // Messages are pumped before the latency is read, so that a latency report delivered on the
    // message thread has arrived.
    pumpMessages (10);
    r.latency = instance->getLatencySamples();
    instance->releaseResources();
    return r;
}

// Energy of (a - b) against the energy of a, in dB, over the measured stretch; b is read
// `delay` samples earlier than a.
double differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int delay = 0)
{
    double diff = 0.0, sig = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = measureFrom; i < numSamples; ++i)
        {
            const double x = a.getSample (ch, i), y = b.getSample (ch, i - delay);
            diff += (x - y) * (x - y);
            sig += x * x;
        }
    // The tiny terms keep the logarithm finite. Identical buffers give 10 * log10(1e-30) = -300
    // dB, and an output at half the amplitude everywhere gives diff = 0.25 * sig, about -6.02 dB.
    return 10.0 * std::log10 (diff / (sig + 1e-30) + 1e-30);
}

double levelDb (const juce::AudioBuffer<float>& a)
{
    double sum = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = measureFrom; i < numSamples; ++i)
            sum += (double) a.getSample (ch, i) * a.getSample (ch, i);
    // Mean square over both channels, in dB relative to full scale. A constant 0.5 would give 10 *
    // log10(0.25) = -6.02 dB.
    return 10.0 * std::log10 (sum / (2.0 * (numSamples - measureFrom)) + 1e-30);
}

struct AudibleCase
{
    const char* name;
    std::vector<Setting> context;   // applied to both runs
    std::vector<Setting> change;    // applied to the changed run only
};
} // namespace

TEST (HostAudible, LoudMaterialIsCompressed)
{
    juce::String error;
    // The same settings are used at peaks 40 dB lower, so only the level separates the quiet run
    // from the loud one.
    const auto quiet = render ({ { "oversampling", "1x" } }, -46.0, -49.0, &error);
    ASSERT_TRUE (error.isEmpty()) << error;
    const auto loud = render ({ { "oversampling", "1x" } }, -6.0, -9.0, &error);
    ASSERT_TRUE (error.isEmpty()) << error;

    const auto quietGain = levelDb (quiet.output) - levelDb (quiet.input);
    const auto loudGain = levelDb (loud.output) - levelDb (loud.input);
    EXPECT_NEAR (quietGain, 0.0, 0.5) << "quiet material passes at unity";
    // The gain of loud material must fall at least 3 dB below that of quiet material.
    EXPECT_LT (loudGain, quietGain - 3.0) << "quiet " << quietGain << " dB, loud " << loudGain << " dB";
}

TEST (HostAudible, EveryParameterChangesTheOutput)
{
    // A context sets other parameters that both runs share, such as sceqgain +12 for the EQ
    // frequency and Q cases. The measured difference then comes from the change alone.
    const AudibleCase cases[] = {
        { "input", {}, { { "input", "+12" } } },
        { "output", {}, { { "output", "-6" } } },
        { "attack", {}, { { "attack", "20 ms" } } },
        { "release", {}, { { "release", "60 ms" } } },
        { "release Auto", {}, { { "release", "auto" } } },
        { "ratio", {}, { { "ratio", "SLAM" } } },
        { "allin", {}, { { "allin", "On" } } },
        { "colour", {}, { { "colour", "H2" } } },
        { "headroom", { { "colour", "H2" } }, { { "headroom", "+9" } } },
        { "schpf", {}, { { "schpf", "300 Hz" } } },
        { "scband", {}, { { "scband", "On" } } },
        { "sceqfreq", { { "sceqgain", "+12" } }, { { "sceqfreq", "200 Hz" } } },
        { "sceqgain", {}, { { "sceqgain", "+12" } } },
        { "sceqq", { { "sceqgain", "+12" } }, { { "sceqq", "4" } } },
        { "sclisten", {}, { { "sclisten", "On" } } },
        { "sclisten external", { { "extsc", "On" } }, { { "sclisten", "On" } } },
        { "extsc", {}, { { "extsc", "On" } } },
        { "linkamt", {}, { { "linkamt", "20" } } },
        { "link", {}, { { "link", "Classic" } } },
        { "hotlink", {}, { { "hotlink", "On" } } },
        { "stereomode Dual", {}, { { "stereomode", "Dual" } } },
        { "stereomode M/S", {}, { { "stereomode", "M/S" } } },
        { "hpf", {}, { { "hpf", "On" } } },
        { "autogain", {}, { { "autogain", "On" } } },
        { "satmix", { { "colour", "H3" } }, { { "satmix", "0" } } },
        { "wetlow", {}, { { "wetlow", "+4" } } },
        { "wethigh", {}, { { "wethigh", "+4" } } },
        { "mix", {}, { { "mix", "50" } } },
        { "attackshape", { { "attack", "10 ms" } }, { { "attackshape", "Punch 100" } } },
        { "knee", { { "ratio", "10:1" }, { "input", "-8" } }, { { "knee", "Soft" } } },
        { "lookahead", {}, { { "lookahead", "2 ms" } } },
        { "softclip", { { "output", "+12" } }, { { "softclip", "On" } } },
        { "unit", {}, { { "unit", "733" } } },
        { "oversampling", {}, { { "oversampling", "4x" } } },
        { "delta", {}, { { "delta", "On" } } },
        { "bypass", {}, { { "bypass", "On" } } },
    };

    // Every parameter has at least one case.
    for (const auto& [id, name] : namesById())
    {
        // Each ID in the name table must appear in some change list, so a parameter added to the
        // table without a case fails here.
        bool covered = false;
        for (const auto& c : cases)
            for (const auto& s : c.change)
                covered = covered || id == s.id;
        EXPECT_TRUE (covered) << id;
    }

    juce::String error;
    // Baselines are cached by their context as (id, text) pairs. The many cases with an empty
    // context share one render, and the two cases with sceqgain +12 share another.
    std::map<std::vector<std::pair<juce::String, juce::String>>, Rendered> baselines;
    auto baselineFor = [&] (const std::vector<Setting>& context) -> const Rendered&
    {
        std::vector<std::pair<juce::String, juce::String>> key;
        for (const auto& s : context)
            key.emplace_back (s.id, s.text);
        auto it = baselines.find (key);
        if (it == baselines.end())
            it = baselines.emplace (key, render (context, -6.0, -9.0, &error)).first;
        return it->second;
    };

    // The same settings render the same output, so any difference below comes from the change.
    const auto again = render ({}, -6.0, -9.0, &error);
    ASSERT_TRUE (error.isEmpty()) << error;
    // A run with the same settings must match within -120 dB, so the renders are repeatable and a
    // changed run's difference can be put down to the change.
    EXPECT_LT (differenceDb (baselineFor ({}).output, again.output), -120.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& base = baselineFor (c.context);
        auto settings = c.context;
        // The change is appended after the context, so it is applied last and overrides any
        // context entry with the same ID.
        settings.insert (settings.end(), c.change.begin(), c.change.end());
        const auto changed = render (settings, -6.0, -9.0, &error);
        ASSERT_TRUE (error.isEmpty()) << error;

        const auto db = differenceDb (base.output, changed.output);
        // Each change must move the output by more than -50 dB relative to the baseline's energy.
        EXPECT_GT (db, -50.0) << c.name << " changes the output by only " << db << " dB";
    }

    // Bypassed, the module passes the dry signal, delayed by the latency it reports.
    const auto bypassed = render ({ { "oversampling", "4x" }, { "bypass", "On" } }, -6.0, -9.0, &error);
    ASSERT_TRUE (error.isEmpty()) << error;
    // The latency is expected to be 74 samples with 4x oversampling. It also serves as the delay
    // for the comparison below, which stays within measureFrom.
    EXPECT_EQ (bypassed.latency, 74);
    // The output must match the dry input read 74 samples earlier to better than -100 dB.
    EXPECT_LT (differenceDb (bypassed.output, bypassed.input, bypassed.latency), -100.0);
}
