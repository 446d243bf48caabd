#include "core/BraxProcessor.h"

BraxProcessor::BraxProcessor()
    : juce::AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                              .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false))
{
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new BraxProcessor(); }
