#pragma once
#include "core/FactoryPresets.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>

/** Preset records, user preset files and the preset lists kept in the settings.

    Preset index: 0 .. F-1 are the factory presets, F .. F+U-1 the user preset files in
    display order, -1 none. Preset key: "F:" + factory name or "U:" + user preset name.
*/
namespace brax::presets
{
/** A user preset's metadata. Tags are lower case without empty or repeated entries. */
struct UserMeta
{
    juce::String category { "User" };
    juce::StringArray tags;
    juce::String description;
};

inline constexpr const char* presetFileExtension = ".brax8";
inline constexpr const char* presetRootTag = "BRAXPRESET";
inline constexpr const char* categoryAttribute = "presetCategory";
inline constexpr const char* tagsAttribute = "presetTags";
inline constexpr const char* descriptionAttribute = "presetDescription";
inline constexpr int maxRecentPresets = 10;

/** Documents / "Ulmo DSP" / "BRAX TX9" / "Presets" (not created here). */
juce::File presetsFolder();

/** True for the parameters a preset never stores or loads: "sclisten", "delta",
    "extsc", "oversampling", "unit" and "bypass". */
bool isNonPresetParameter (const juce::String& parameterId);

/** Natural, case-insensitive order of the file names without extension. */
bool compareByFileStem (const juce::File& a, const juce::File& b);

/** The regular, not hidden "*.brax8" files directly inside folder, in display order. */
juce::Array<juce::File> findUserPresetFiles (const juce::File& folder);

/** "F:" + name or "U:" + name. */
juce::String presetKey (bool isUser, const juce::String& name);

/** Factory preset names the user has hidden, from the settings. */
juce::StringArray hiddenPresets();
void setPresetHidden (const juce::String& factoryName, bool hide);

/** Keys of the most recently loaded presets, newest first. */
juce::StringArray recentPresets();
void addRecentPreset (bool isUser, const juce::String& name);

/** Points the recent-list entry of a renamed preset at its new name, in place; an older
    entry that already carried the new name is dropped. Nothing is written when the list
    holds no entry of the old name. */
void renameRecentPreset (bool isUser, const juce::String& oldName, const juce::String& newName);

/** Tags from text split at "," and ";": trimmed, lower case, no empty or repeated one. */
juce::StringArray splitTags (const juce::String& text);

/** Every factory search word once, sorted without regard to case. */
juce::StringArray factoryTagList();

/** A user's preset name made into a file name that stays inside the presets folder:
    trimmed; the characters " # @ , ; : < > * ^ | ? \ / and control characters removed;
    no leading dots, no trailing dots or blanks; at most 128 characters and 200 UTF-8
    bytes. Empty when nothing usable is left or the name is a reserved device name
    (CON, NUL, COM1, ...), which could not be opened as a file everywhere. */
juce::String legalPresetName (const juce::String& name);

/** A preset file parsed from its text (size-limited, no DOCTYPE or entities, never
    following a reference to another file); nullptr when it cannot be read or parsed.
    Any root tag is returned; callers check it. whyRefused (when given) gets the reason. */
std::unique_ptr<juce::XmlElement> parsePresetFile (const juce::File& file, juce::String* whyRefused = nullptr);

/** parsePresetFile that also refuses a root other than "BRAXPRESET". */
std::unique_ptr<juce::XmlElement> readPresetElement (const juce::File& file, juce::String* whyRefused = nullptr);

/** A parameter value read from an attribute: the leading number narrowed to a float,
    0 when there is none. Not-a-number, infinite and out-of-range values give nothing,
    so the parameter keeps the value it would otherwise have. */
std::optional<float> presetValueFromText (const juce::String& text);

/** Sets every property of snapshot that the element names (in attribute order) from the
    attribute's value; attributes the snapshot does not hold and unusable values are
    ignored. */
void applyPresetAttributes (const juce::XmlElement& preset, juce::ValueTree& snapshot);

/** A "BRAXPRESET" element holding the preset parameters of snapshot, in its order. */
std::unique_ptr<juce::XmlElement> makePresetXml (const juce::ValueTree& snapshot);

/** Writes an element as a preset file (XML declaration, UTF-8, CR LF). */
bool writePresetXml (const juce::XmlElement& preset, const juce::File& file);

/** A user preset's metadata; category "User", no tags and no description when the file
    cannot be parsed or lacks the attributes. */
UserMeta readUserMeta (const juce::File& file);

/** Rewrites the three metadata attributes of a preset file (any root tag). */
bool writeUserMeta (const juce::File& file, const UserMeta& meta);
} // namespace brax::presets
