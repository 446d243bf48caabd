#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>

namespace brax
{

// The 33 parameter IDs in layout order (the index is the parameter's position in the
// processor's parameter list; MIDI learn stores these indices).
constexpr int numParameters = 33;
const std::array<const char*, numParameters>& parameterIds() noexcept;

// Position of an ID in the layout, or -1.
int parameterIndex (const juce::String& id) noexcept;

// The 32 parameters the engine reads, in the order of the processor's raw value pointers.
constexpr int numEngineParameters = 32;
const std::array<const char*, numEngineParameters>& engineParameterIds() noexcept;

// The parameter layout of the product.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Logarithmic range from min to max (no step): v = min * (max / min)^n.
juce::NormalisableRange<float> logRange (float min, float max);

// Release range 50 .. 4000 ms, the top of the range meaning Auto.
juce::NormalisableRange<float> releaseRange();

// Sidechain high-pass range 0 .. 400 Hz; 0 means off.
juce::NormalisableRange<float> sidechainHighPassRange();

// Plain value to text.
juce::String decibelText (float x);
juce::String percentText (float x);
juce::String timeText (float ms);
juce::String releaseText (float ms);
juce::String hertzText (float hz);
juce::String offOrHertzText (float hz);
juce::String twoDecimalsText (float x);
juce::String shapeText (float x);
juce::String unitText (int unit);

// Typed text to plain value (the parameter's range snaps and clamps afterwards).
float parseNumber (const juce::String& text);
float parseTime (const juce::String& text);
float parseRelease (const juce::String& text);
float parseHertz (const juce::String& text);
float parseOffOrHertz (const juce::String& text);
float parseShape (const juce::String& text);
int parseDigits (const juce::String& text);

} // namespace brax
