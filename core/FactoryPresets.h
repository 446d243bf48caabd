#pragma once
#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace brax::presets
{
/** One factory preset. It names only the parameters it sets (plain values in the
    parameter's own units, choices by index, switches 0 or 1); every other preset
    parameter loads at its default. */
struct FactoryPreset
{
    const char* category;                             // "Subtle", "Drums", ...
    juce::String name;                                // unique in the table
    std::vector<std::pair<const char*, float>> values; // parameter ID, plain value
    juce::String summary;                             // short settings line
    juce::StringArray searchWords;                    // the browser's tags
    juce::String description;                         // one sentence
};

/** The 51 factory presets in index order; built once, never changed. */
const std::vector<FactoryPreset>& factoryPresets();

/** The number of factory presets (51). */
int factoryPresetCount();
} // namespace brax::presets
