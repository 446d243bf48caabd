/*
 * Turns the processor's presets into what the preset browser shows and calls. Factory table
 * entries and user preset files become browser items, each with a section name and a one-line
 * settings summary. The favourites file is read and written, and these functions are wrapped in
 * the browser's callback set. Summaries rest on presetValue, which looks a parameter ID up in a
 * name/value list and falls back to the parameter's default. presetValueText then clamps and snaps
 * that value before it formats it with the parameter's own text. User items carry their position
 * in userPresetFiles, while the processor's load, rename and delete take program numbers counted
 * after the factory presets, so factoryCount is added wherever the two meet.
 */
#include "editor/PresetCallbacks.h"

#include "core/BraxProcessor.h"
#include "core/Log.h"
#include "core/Presets.h"
#include "core/SafeXml.h"
#include "core/Settings.h"
#include "ulmo/ui/SystemOpener.h"

#include <cmath>
#include <sys/stat.h>

namespace brax::ui
{
namespace
{
using ValueList = std::vector<std::pair<juce::String, float>>;

// User programs are numbered after this many factory programs.
int factoryCount()
{
    return brax::presets::factoryPresetCount();
}

// Copies a factory preset's ID/value pairs into the list form that presetValue searches.
ValueList valuesOf (const brax::presets::FactoryPreset& preset)
{
    ValueList values;
    for (const auto& [id, value] : preset.values)
        values.emplace_back (juce::String (id), value);
    return values;
}

// At most maxBytes of a regular file; a longer file is cut at its last line end inside
// the limit. Empty for anything that is missing, not a regular file or unreadable.
juce::String readHead (const juce::File& file, std::size_t maxBytes, bool& cut)
{
    // Reset first, so every early return reports an uncut read.
    cut = false;
    struct stat info {};

    // stat rejects a directory, a device or a missing path before any opening, so each of these
    // yields an empty string.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return {};

    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return {};

    juce::MemoryBlock data;
    // Asks for one byte more than the limit: getting it tells a too-long file apart from one of
    // exactly maxBytes.
    const auto got = (std::size_t) in.readIntoMemoryBlock (data, (juce::int64) maxBytes + 1);

    if (got > maxBytes)
    {
        cut = true;
        auto size = maxBytes;
        const auto* bytes = static_cast<const char*> (data.getData());

        // Backs up to just after the last CR or LF inside the limit, so no partial line is kept.
        // Example: maxBytes 10 and a line end at index 6 keep 7 bytes. With no line end inside the
        // limit, size reaches 0 and the result is empty.
        while (size > 0 && bytes[size - 1] != '\n' && bytes[size - 1] != '\r')
            --size;

        data.setSize (size);
    }

    return juce::String::createStringFromData (data.getData(), (int) data.getSize());
}
} // namespace

//==============================================================================
juce::String browserCategoryFor (const juce::String& category)
{
    // Comparisons are exact and case-sensitive, so "vocals" passes through unchanged.
    if (category == "Vocals")
        return "Vocal";
    if (category == "Keys" || category == "Leads")
        return "Keys / Synth";
    if (category == "Guitar")
        return "Guitar / Bass";
    if (category.isEmpty())
        return "User";
    return category;
}

juce::StringArray browserCategories()
{
    return { "Drums", "Vocal", "Guitar / Bass", "Keys / Synth", "Mix Bus", "Hard", "Subtle", "Stereo", "Dual" };
}

float presetValue (BraxProcessor& processor, const ValueList& values, const juce::String& id)
{
    // An ID the processor does not know gives 0, even when the list holds a value for it.
    auto* p = processor.parameters.getParameter (id);

    if (p == nullptr)
        return 0.0f;

    // If a list holds the same ID twice, the first pair wins.
    for (const auto& [name, value] : values)
        if (name == id)
            return value;

    // The default is held normalised, so it is converted back to the plain value the list uses.
    return p->convertFrom0to1 (p->getDefaultValue());
}

namespace
{
    // presetValue limited to the parameter's range: a user file may hold any number, or
    // none ("nan"), which shows as the default.
    float presetValueInRange (const juce::RangedAudioParameter& p, BraxProcessor& processor, const ValueList& values)
    {
        const auto& range = p.getNormalisableRange();
        const auto v = presetValue (processor, values, p.getParameterID());
        // The clamp works in plain units, so an out-of-range number from a file shows as the
        // nearer end of the range.
        return std::isnan (v) ? p.convertFrom0to1 (p.getDefaultValue()) : juce::jlimit (range.start, range.end, v);
    }
}

juce::String presetValueText (BraxProcessor& processor, const ValueList& values, const juce::String& id)
{
    auto* p = processor.parameters.getParameter (id);

    if (p == nullptr)
        return {};

    // Snapping to the range's interval before normalising means the text matches a value the
    // parameter could really hold.
    const auto plain = p->getNormalisableRange().snapToLegalValue (presetValueInRange (*p, processor, values));
    return p->getText (p->convertTo0to1 (plain), 16);
}

juce::String presetSummary (BraxProcessor& processor, const ValueList& values)
{
    juce::StringArray parts;
    parts.add (presetValueText (processor, values, "ratio"));

    // Any value above 0.5 counts as on. This value is read unclamped.
    if (presetValue (processor, values, "allin") > 0.5f)
        parts.add ("ALL-IN");

    parts.add (presetValueText (processor, values, "colour").toUpperCase());
    parts.add ("ATK " + presetValueText (processor, values, "attack"));
    parts.add ("REL " + presetValueText (processor, values, "release"));

    // Mix appears only when the parameter exists and its clamped value is below 99.5, so a value
    // that would round to 100 is left out. Example: 72.4 gives "MIX 72 %".
    if (auto* mixParameter = processor.parameters.getParameter ("mix"))
        if (const auto mix = presetValueInRange (*mixParameter, processor, values); mix < 99.5f)
            parts.add ("MIX " + juce::String ((int) std::nearbyint (mix)) + " %");

    return parts.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")));
}

//==============================================================================
std::vector<ulmo::PresetBrowser::Item> listPresetItems (BraxProcessor& processor)
{
    // Rescans first, so the userPresetFiles indices that user items carry match the files at the
    // moment the list is built.
    processor.rescanUserPresets();

    const auto hidden = brax::presets::hiddenPresets();
    const auto showHidden = ulmo::settings::getBool (ulmo::settings::key::showHiddenPresets,
                                                     ulmo::settings::defaults::showHiddenPresets);
    std::vector<ulmo::PresetBrowser::Item> items;
    const auto& table = brax::presets::factoryPresets();

    for (int i = 0; i < (int) table.size(); ++i)
    {
        const auto& preset = table[(size_t) i];
        ulmo::PresetBrowser::Item item;
        item.user = false;
        // The table position is kept even when hidden items before it are skipped, so it stays a
        // valid program number.
        item.index = i;
        item.name = preset.name;
        item.category = browserCategoryFor (preset.category);
        item.description = preset.description.isNotEmpty() ? preset.description : preset.summary;
        item.tags = preset.searchWords;
        // Hidden state is matched by preset name.
        item.hidden = hidden.contains (preset.name);
        // The summary is built before the hidden check, so dropped items are summarised too.
        item.summary = presetSummary (processor, valuesOf (preset));

        if (! item.hidden || showHidden)
            items.push_back (std::move (item));
    }

    for (int j = 0; j < processor.userPresetFiles.size(); ++j)
    {
        const auto file = processor.userPresetFiles[j];
        ulmo::PresetBrowser::Item item;
        item.user = true;
        item.index = j;
        // These defaults stay when the file cannot be read. The summary is then built from an
        // empty list, so it shows each parameter's default.
        item.name = file.getFileNameWithoutExtension();
        item.category = "User";

        ValueList values;

        if (const auto xml = brax::presets::readPresetElement (file))
        {
            // A missing category attribute gives "User", and an empty one maps to "User" as well.
            item.category = browserCategoryFor (xml->getStringAttribute (brax::presets::categoryAttribute, "User"));
            item.tags = brax::presets::splitTags (xml->getStringAttribute (brax::presets::tagsAttribute));
            item.description = xml->getStringAttribute (brax::presets::descriptionAttribute);

            // Every attribute whose text parses as a value is kept. Only pairs named like the IDs
            // the summary asks for are ever read.
            for (int a = 0; a < xml->getNumAttributes(); ++a)
                if (const auto v = brax::presets::presetValueFromText (xml->getAttributeValue (a)))
                    values.emplace_back (xml->getAttributeName (a), *v);
        }

        item.summary = presetSummary (processor, values);
        items.push_back (std::move (item));
    }

    return items;
}

//==============================================================================
juce::File favouritesFile()
{
    return brax::presets::presetsFolder().getChildFile ("favorites.txt");
}

juce::StringArray readFavouritesFile (BraxProcessor& processor)
{
    bool cut = false;
    // Uses the same byte cap as preset files. A longer file is cut at a line end, and the cut is
    // logged.
    const auto text = readHead (favouritesFile(), brax::maxXmlFileBytes, cut);

    if (cut)
        brax::diagnostics::logLine ("Favourites file longer than " + juce::String ((int) brax::maxXmlFileBytes)
                                    + " bytes: only its beginning was read");

    juce::StringArray keys;

    for (auto line : ulmo::settings::splitLines (text))
    {
        line = line.trim();

        if (line.isEmpty())
            continue;

        juce::String key;

        // A line that already has a key prefix is kept as written.
        if (line.startsWith ("F:") || line.startsWith ("U:"))
        {
            key = line;
        }
        else
        {
            // A bare name becomes a user key only when a user preset file has exactly that name;
            // otherwise it becomes a factory key.
            bool isUser = false;
            for (const auto& f : processor.userPresetFiles)
                isUser = isUser || f.getFileNameWithoutExtension() == line;

            key = brax::presets::presetKey (isUser, line);
        }

        // Duplicates are dropped, and each key keeps its first position.
        keys.addIfNotAlreadyThere (key);
    }

    return keys;
}

void writeFavouritesFile (const juce::StringArray& keys)
{
    const auto file = favouritesFile();

    // Succeeds also when the folder already exists; if it cannot be made, nothing is written.
    if (! file.getParentDirectory().createDirectory())
        return;

    // The keys go to a hidden temporary file beside the target, which replaces the target only
    // after a complete write. A failed write leaves the old favourites file as it was.
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);

    {
        // The stream lives in its own block, so the file is closed before the temporary replaces
        // the target.
        juce::FileOutputStream out (temp.getFile(), 16384);

        if (! out.openedOk())
            return;

        for (int i = 0; i < keys.size(); ++i)
        {
            if (i > 0)
                out.write ("\r\n", 2);

            // Written as UTF-8 without a byte order mark, and with no line-ending conversion.
            out.writeText (keys[i], false, false, nullptr);
        }

        out.flush();

        // Returning here lets the TemporaryFile delete its file; the target is left untouched.
        if (out.getStatus().failed())
            return;
    }

    temp.overwriteTargetFileWithTemporary();
}

juce::String currentPresetKey (BraxProcessor& processor)
{
    // A negative index means there is no current preset, which gives an empty key.
    const auto i = processor.currentPresetIndex;

    if (i < 0)
        return {};

    return brax::presets::presetKey (processor.isUserProgram (i), processor.getPresetName());
}

//==============================================================================
ulmo::PresetBrowser::Callbacks presetCallbacks (BraxProcessor& processor)
{
    using Item = ulmo::PresetBrowser::Item;
    ulmo::PresetBrowser::Callbacks c;
    auto* p = &processor;

    c.listItems = [p] { return listPresetItems (*p); };
    c.categories = browserCategories();
    // The editor later turns compact on and adds loading, saving and closing.
    c.quickStart = false;
    c.readFavourites = [p] { return readFavouritesFile (*p); };
    c.writeFavourites = [] (const juce::StringArray& keys) { writeFavouritesFile (keys); };

    c.renameItem = [p] (const Item& item, const juce::String& newName) -> juce::String
    {
        // item.index is a position in userPresetFiles, and adding factoryCount turns it into the
        // processor's program number. Example: 40 factory presets and user item 2 give program 42.
        if (! p->renameUserPreset (item.index + factoryCount(), newName))
            return {};

        // The name the store gave the file, by the store's own rule.
        return brax::presets::legalPresetName (newName);
    };

    c.deleteItem = [p] (const Item& item) { return p->deleteUserPreset (item.index + factoryCount()); };

    c.revealItem = [p] (const Item& item)
    {
        // An index outside the current file list does nothing.
        if (item.index >= 0 && item.index < p->userPresetFiles.size())
            ulmo::showInFolder (p->userPresetFiles[item.index]);
    };

    c.currentKey = [p] { return currentPresetKey (*p); };
    // Hiding is stored by name, the same key listPresetItems checks.
    c.setItemHidden = [] (const Item& item, bool hide) { brax::presets::setPresetHidden (item.name, hide); };
    c.recentKeys = [] { return brax::presets::recentPresets(); };
    c.compact = false;
    return c;
}
} // namespace brax::ui
