#pragma once
#include "ulmo/ui/PresetBrowser.h"

#include <utility>
#include <vector>

class BraxProcessor;

/** The preset store's half of the preset browser's callbacks, the favourites file and the
    one-line settings summary of a preset. Message thread only. */
namespace brax::ui
{
/** The browser's callbacks over a processor: items, categories, favourites, rename, delete,
    reveal, the current key, hiding and the recent list. The editor adds loading, saving,
    closing and KEEP OPEN. Every member captures the processor, which outlives the browser. */
ulmo::PresetBrowser::Callbacks presetCallbacks (BraxProcessor& processor);

/** Factory presets in table order (hidden ones only while "showHiddenPresets" is on), then
    the user preset files after a rescan. */
std::vector<ulmo::PresetBrowser::Item> listPresetItems (BraxProcessor& processor);

/** presetsFolder() / "favorites.txt". */
juce::File favouritesFile();

/** Favourite keys, each once. Lines without an "F:" or "U:" prefix are bare names: "U:" when
    a user preset file has that name, else "F:". Only the first maxXmlFileBytes of the file
    are read (the cap preset files have), so no file can stall the editor. */
juce::StringArray readFavouritesFile (BraxProcessor& processor);

/** Writes the keys with CR LF between them, through a temporary file moved over the old one.
    Creates the presets folder. Silent on failure. */
void writeFavouritesFile (const juce::StringArray& keys);

/** "U:" / "F:" + the preset name of the current preset, empty when there is none. */
juce::String currentPresetKey (BraxProcessor& processor);

/** The value of a parameter in a list, else its default plain value; 0 for an unknown ID. */
float presetValue (BraxProcessor& processor, const std::vector<std::pair<juce::String, float>>& values,
                   const juce::String& id);

/** The parameter's own text (at most 16 characters) for presetValue; empty for an unknown ID. */
juce::String presetValueText (BraxProcessor& processor, const std::vector<std::pair<juce::String, float>>& values,
                              const juce::String& id);

/** Ratio, ALL-IN, colour, attack, release and (below 99.5 %) the mix, joined with " · ". */
juce::String presetSummary (BraxProcessor& processor, const std::vector<std::pair<juce::String, float>>& values);

/** The section a stored category shows under: "Vocals" -> "Vocal", "Keys" and "Leads" ->
    "Keys / Synth", "Guitar" -> "Guitar / Bass", empty -> "User", anything else itself. */
juce::String browserCategoryFor (const juce::String& category);

/** The nine category sections, in order. */
juce::StringArray browserCategories();
} // namespace brax::ui
