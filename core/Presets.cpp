/*
 * Implements the preset helpers: finding user preset files in the presets folder, keeping the
 * hidden and recent lists in the shared settings file, splitting tag text, turning a typed name
 * into a legal file name, and reading and writing preset XML. Reading goes through the
 * size-limited parser, and readPresetElement adds the root-tag check. applyPresetAttributes copies
 * usable attribute values into a snapshot the caller prepared. Files are written to a hidden
 * temporary file that is then moved over the target. writeUserMeta reparses and rewrites a whole
 * file to change its metadata attributes, and list edits run inside settings updates on the
 * freshly reloaded file.
 */
#include "core/Presets.h"

#include "core/Parameters.h"
#include "core/SafeXml.h"
#include "core/Settings.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace brax::presets
{
namespace
{
bool isBlank (const juce::String& s)
{
    return s.trim().isEmpty();
}

// Cuts text to at most maxBytes of UTF-8 without splitting a character.
juce::String limitUtf8Bytes (const juce::String& text, size_t maxBytes)
{
    // Characters are copied until the first one that would pass the limit, even if a later,
    // shorter one would still fit. With maxBytes 4, "aéb€" takes a (1), é (2) and b (1) for 4
    // bytes; € needs 3 more, so the result is "aéb".
    if (text.getNumBytesAsUTF8() <= maxBytes)
        return text;

    juce::String result;
    size_t bytes = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const auto size = juce::CharPointer_UTF8::getBytesRequiredFor (c);

        if (bytes + size > maxBytes)
            break;

        bytes += size;
        result += c;
    }

    return result;
}

bool isReservedDeviceName (const juce::String& name)
{
    // Only the part before the first dot counts, with trailing blanks dropped and case ignored:
    // "nul.txt", "Com3 " and "lpt9.x" are reserved, while "COM0" and "COM10" are not.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();

    static const juce::StringArray fixed { "CON", "PRN", "AUX", "NUL" };

    if (fixed.contains (stem))
        return true;

    return stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT"))
        && stem.getLastCharacter() >= '1' && stem.getLastCharacter() <= '9';
}
} // namespace

juce::File presetsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
               .getChildFile ("Ulmo DSP")
               .getChildFile ("BRAX TX9")
               .getChildFile ("Presets");
}

bool isNonPresetParameter (const juce::String& parameterId)
{
    // An ID the layout does not know counts as a preset parameter, so makePresetXml keeps any such
    // snapshot property.
    const int index = brax::parameterIndex (parameterId); // exact, case-sensitive
    return index >= 0 && ! brax::parameterTable[index].inPresets;
}

bool compareByFileStem (const juce::File& a, const juce::File& b)
{
    // Compares without regard to case and reads runs of digits as numbers, so "Bass 2" sorts
    // before "Bass 10".
    return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension(), false) < 0;
}

juce::Array<juce::File> findUserPresetFiles (const juce::File& folder)
{
    juce::Array<juce::File> files;

    if (! folder.isDirectory())
        return files;

    // Hidden files (".name.brax8", the "._name.brax8" companions other systems leave on
    // shared drives) are not presets a user saved: the store never writes such names.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false,
                                                juce::String ("*") + presetFileExtension))
        if (isRegularFile (f))
            files.add (f);

    // stable_sort keeps the folder listing's order among stems that compare equal, such as names
    // differing only in case.
    std::stable_sort (files.begin(), files.end(), compareByFileStem);
    return files;
}

juce::String presetKey (bool isUser, const juce::String& name)
{
    return (isUser ? "U:" : "F:") + name;
}

juce::StringArray hiddenPresets()
{
    return ulmo::settings::splitLines (ulmo::settings::file()->getValue (ulmo::settings::key::hiddenPresets));
}

void setPresetHidden (const juce::String& factoryName, bool hide)
{
    // Read, change and write as one step on the freshly reloaded file, so an entry another
    // process has just added survives.
    ulmo::settings::update ([&] (juce::PropertiesFile& f)
    {
        juce::StringArray list;

        for (const auto& entry : ulmo::settings::splitLines (f.getValue (ulmo::settings::key::hiddenPresets)))
            if (! isBlank (entry))
                list.add (entry);

        if (hide)
        {
            list.addIfNotAlreadyThere (factoryName); // exact comparison
        }
        else
        {
            // With false the comparison is case-sensitive, and every equal entry is removed.
            list.removeString (factoryName, false);
        }

        // Blank entries are dropped when the list is read, so each rewrite also clears them from
        // the settings.
        f.setValue (ulmo::settings::key::hiddenPresets, ulmo::settings::joinLines (list));
    });
}

namespace
{
    juce::StringArray recentPresetsIn (const juce::PropertiesFile& f)
    {
        juce::StringArray list;

        for (const auto& entry : ulmo::settings::splitLines (f.getValue (ulmo::settings::key::recentPresets)))
            if (! isBlank (entry))
                list.add (entry);

        return list;
    }
}

juce::StringArray recentPresets()
{
    return recentPresetsIn (*ulmo::settings::file());
}

void addRecentPreset (bool isUser, const juce::String& name)
{
    const auto key = presetKey (isUser, name);

    ulmo::settings::update ([&] (juce::PropertiesFile& f)
    {
        auto list = recentPresetsIn (f);
        // An existing key is moved to the front rather than added twice. Once 10 keys are kept, an
        // 11th distinct key drops the oldest one from the end.
        list.removeString (key, false);
        list.insert (0, key);

        while (list.size() > maxRecentPresets)
            list.remove (list.size() - 1);

        f.setValue (ulmo::settings::key::recentPresets, ulmo::settings::joinLines (list));
    });
}

void renameRecentPreset (bool isUser, const juce::String& oldName, const juce::String& newName)
{
    const auto oldKey = presetKey (isUser, oldName);
    const auto newKey = presetKey (isUser, newName);
    auto list = recentPresets();
    const int at = list.indexOf (oldKey);

    // When both keys are equal the rewrite would change nothing, so the settings are left as they
    // are.
    if (at < 0 || oldKey == newKey)
        return;

    juce::StringArray renamed;

    // The new key takes the old key's position, and any earlier copy of the new key is dropped.
    // For [U:b, U:a, U:x], renaming a to b gives [U:b, U:x], with U:b now in the old U:a's slot.
    for (int i = 0; i < list.size(); ++i)
    {
        if (i == at)
            renamed.add (newKey);
        else if (list[i] != oldKey && list[i] != newKey)
            renamed.add (list[i]);
    }

    ulmo::settings::setValue (ulmo::settings::key::recentPresets, ulmo::settings::joinLines (renamed));
}

juce::StringArray splitTags (const juce::String& text)
{
    juce::StringArray pieces, tags;
    // Tokens are split at either separator, with no quote characters. "Drums; BASS, drums, ,"
    // gives drums and bass.
    pieces.addTokens (text, ",;", {});

    for (const auto& piece : pieces)
    {
        const auto tag = piece.trim().toLowerCase();

        if (tag.isNotEmpty())
            tags.addIfNotAlreadyThere (tag);
    }

    return tags;
}

juce::StringArray factoryTagList()
{
    juce::StringArray words;

    // Duplicates are checked case-sensitively here, so "Warm" and "warm" would both stay; only the
    // sort ignores case.
    for (const auto& preset : factoryPresets())
        for (const auto& word : preset.searchWords)
            words.addIfNotAlreadyThere (word);

    words.sort (true);
    return words;
}

juce::String legalPresetName (const juce::String& name)
{
    // createLegalFileName removes the characters listed in the header and limits the length; the
    // loop below then removes control characters.
    auto s = juce::File::createLegalFileName (name.trim());

    juce::String printable;
    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= 0x20 && *p != 0x7f)
            printable += *p;

    auto stripEnds = [] (juce::String t)
    {
        t = t.trim();
        while (t.startsWithChar ('.'))
            t = t.substring (1).trimStart();
        while (t.endsWithChar ('.') || t.endsWithChar (' ') || juce::CharacterFunctions::isWhitespace (t.getLastCharacter()))
            t = t.dropLastCharacters (1);
        return t;
    };

    // Ends are stripped before and after the byte cut, because the cut can leave a dot or blank at
    // the new end. For example, "  ..My Comp. " becomes "My Comp".
    s = stripEnds (limitUtf8Bytes (stripEnds (printable), 200));

    // The check runs on the stripped name, so " CON " is refused as well.
    if (isReservedDeviceName (s))
        return {};

    return s;
}

std::unique_ptr<juce::XmlElement> parsePresetFile (const juce::File& file, juce::String* whyRefused)
{
    return readXmlFileSafely (file, whyRefused);
}

std::unique_ptr<juce::XmlElement> readPresetElement (const juce::File& file, juce::String* whyRefused)
{
    auto xml = parsePresetFile (file, whyRefused);

    // A file that parses but has another root is refused only here; parsePresetFile accepts any
    // root.
    if (xml != nullptr && ! xml->hasTagName (presetRootTag))
    {
        if (whyRefused != nullptr)
            *whyRefused = "not a preset of this product (root element " + xml->getTagName() + ")";

        return nullptr;
    }

    return xml;
}

std::optional<float> presetValueFromText (const juce::String& text)
{
    // getDoubleValue reads the leading number, so "abc" gives 0 and "-3.5dB" gives -3.5. "1e40"
    // lies beyond float range and gives nothing.
    const auto d = text.getDoubleValue();

    if (! std::isfinite (d) || std::abs (d) > (double) FLT_MAX)
        return std::nullopt;

    return (float) d;
}

void applyPresetAttributes (const juce::XmlElement& preset, juce::ValueTree& snapshot)
{
    for (int i = 0; i < preset.getNumAttributes(); ++i)
    {
        const juce::Identifier id (preset.getAttributeName (i));

        // Only names the snapshot already holds are set, so a file can never add properties to it.
        if (! snapshot.hasProperty (id))
            continue;

        if (const auto value = presetValueFromText (preset.getAttributeValue (i)))
            snapshot.setProperty (id, (double) *value, nullptr);
    }
}

std::unique_ptr<juce::XmlElement> makePresetXml (const juce::ValueTree& snapshot)
{
    auto xml = std::make_unique<juce::XmlElement> (presetRootTag);

    for (int i = 0; i < snapshot.getNumProperties(); ++i)
    {
        const auto id = snapshot.getPropertyName (i);

        if (! isNonPresetParameter (id.toString()))
            xml->setAttribute (id, (double) (float) (double) snapshot.getProperty (id));
    }

    return xml;
}

bool writePresetXml (const juce::XmlElement& preset, const juce::File& file)
{
    // Written beside the target under a hidden name and then moved over it, so a save cut
    // short by a crash never leaves a half-written file that the preset scan would list.
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);

    {
        // The inner block closes the stream before the temporary file is moved over the target.
        juce::FileOutputStream out (temp.getFile());

        if (! out.openedOk())
            return false;

        preset.writeTo (out);
        out.flush();

        // An early return lets the TemporaryFile destructor delete the hidden file, so an existing
        // target stays untouched.
        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}

UserMeta readUserMeta (const juce::File& file)
{
    UserMeta meta;

    if (auto xml = parsePresetFile (file))
    {
        // The "User" default stays only when the attribute is absent; a present but empty
        // attribute gives an empty category.
        if (xml->hasAttribute (categoryAttribute))
            meta.category = xml->getStringAttribute (categoryAttribute);

        meta.tags = splitTags (xml->getStringAttribute (tagsAttribute));
        meta.description = xml->getStringAttribute (descriptionAttribute);
    }

    return meta;
}

bool writeUserMeta (const juce::File& file, const UserMeta& meta)
{
    // The file is reparsed rather than rebuilt from the current state, so its parameter attributes
    // stay as saved. A file that fails to parse is not changed.
    auto xml = parsePresetFile (file);

    if (xml == nullptr)
        return false;

    xml->setAttribute (categoryAttribute, meta.category);
    // Tags are joined with "," so splitTags reads them back. The description is trimmed, but the
    // category is stored exactly as given.
    xml->setAttribute (tagsAttribute, meta.tags.joinIntoString (","));
    xml->setAttribute (descriptionAttribute, meta.description.trim());
    return writePresetXml (*xml, file);
}
} // namespace brax::presets
