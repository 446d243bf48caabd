#pragma once
// What the host programs that run a hosted plug-in in real time share: an audio thread that
// plays a tone (or silence) through the instance at the pace of a 48 kHz device, setting
// parameters by their value texts as a host's automation would, and CPU clocks.
#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/support/CpuClock.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace brax::hosttest
{

using brax::testsupport::processCpuSeconds;
using brax::testsupport::threadCpuSeconds;

// Plays a 1 kHz tone whose level swings slowly, in real time, so the meters keep moving;
// silent, it plays silence at the same pace (a host's audio thread at rest).
class AudioFeeder final : public juce::Thread
{
public:
    explicit AudioFeeder (juce::AudioPluginInstance& p) : juce::Thread ("audio"), instance (p) {}
    ~AudioFeeder() override { stopThread (2000); }

    double cpuSeconds() const { return cpu.load(); }
    void setSilent (bool shouldBeSilent) { silent.store (shouldBeSilent); }

    void run() override
    {
        constexpr int block = 512;
        constexpr double rate = 48000.0;
        juce::AudioBuffer<float> buffer (juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), block);
        juce::MidiBuffer midi;
        auto next = juce::Time::getMillisecondCounterHiRes();
        const double start = threadCpuSeconds();
        while (! threadShouldExit())
        {
            buffer.clear();
            for (int i = 0; i < block && ! silent.load(); ++i, ++sample)
            {
                const double t = (double) sample / rate;
                const double level = 0.05 + 0.9 * (0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.4 * t));
                const auto s = (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t));
                buffer.setSample (0, i, s);
                if (buffer.getNumChannels() > 1)
                    buffer.setSample (1, i, s);
            }
            instance.processBlock (buffer, midi);
            cpu.store (threadCpuSeconds() - start);
            next += 1000.0 * block / rate;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) wait);
        }
    }

private:
    juce::AudioPluginInstance& instance;
    juce::int64 sample = 0;
    std::atomic<double> cpu { 0.0 };
    std::atomic<bool> silent { false };
};

inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// Sets a parameter by its value text, as a host's automation would; prints what it set when asked.
inline void setByText (juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text,
                       bool print = true)
{
    if (auto* p = parameterNamed (instance, name))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->getValueForText (text));
        p->endChangeGesture();
        if (print)
            std::printf ("  %-16s %s\n", name.toRawUTF8(), p->getCurrentValueAsText().toRawUTF8());
    }
    else
    {
        std::printf ("  (no parameter \"%s\")\n", name.toRawUTF8());
    }
}

} // namespace brax::hosttest
