/*
 * Pins the factory preset table: 51 entries built once, unique names from a fixed set of
 * categories, non-empty texts, and values that name only preset parameters, each at most once and
 * in a fixed order. A few rows are then compared field by field, and the derived tag list is
 * checked against every preset's search words.
 */
#include "core/FactoryPresets.h"
#include "core/Presets.h"
#include "ulmo/ui/Helpers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using brax::presets::factoryPresets;

namespace
{
using ulmo::utf8;

// Turns a preset's id/value pairs into a vector of std::string pairs, so a whole preset's values
// compare with the expected rows in one EXPECT_EQ.
std::vector<std::pair<std::string, float>> valuesOf (const brax::presets::FactoryPreset& p)
{
    std::vector<std::pair<std::string, float>> v;
    for (const auto& [id, value] : p.values)
        v.emplace_back (id, value);
    return v;
}
} // namespace

TEST (FactoryPresets, TableShape)
{
    ASSERT_EQ (brax::presets::factoryPresetCount(), 51);
    ASSERT_EQ (factoryPresets().size(), 51u);
    // The same address on two calls shows the table is one object, not rebuilt on each call.
    ASSERT_EQ (&factoryPresets(), &factoryPresets()) << "built once";

    const std::vector<std::string> order { "ratio", "allin", "colour", "attack", "release", "schpf", "scband",
                                           "hpf", "mix", "stereomode", "link", "softclip", "headroom", "input", "output" };
    const std::set<juce::String> categories { "Subtle", "Drums", "Guitar / Bass", "Guitar", "Vocals",
                                              "Keys", "Mix Bus", "Hard", "Stereo", "Dual" };
    std::set<juce::String> names;

    for (const auto& p : factoryPresets())
    {
        // insert returns false for a name already in the set, which flags a duplicate.
        EXPECT_TRUE (names.insert (p.name).second) << "duplicate name " << p.name;
        EXPECT_EQ (categories.count (p.category), 1u) << p.name;
        EXPECT_TRUE (p.summary.isNotEmpty() && p.description.isNotEmpty() && ! p.searchWords.isEmpty()) << p.name;

        size_t next = 0; // each parameter at most once, in the fixed order
        for (const auto& [id, value] : p.values)
        {
            EXPECT_FALSE (brax::presets::isNonPresetParameter (id)) << p.name << " " << id;
            // Searching only from the position after the previous match rejects repeats and
            // out-of-order IDs alike: after attack, a later ratio finds nothing.
            const auto at = std::find (order.begin() + (long) next, order.end(), std::string (id));
            ASSERT_NE (at, order.end()) << p.name << " names " << id << " out of order";
            // next moves past the match, so matching attack at position 3 sets next to 4.
            next = (size_t) (at - order.begin()) + 1;
        }
    }
}

TEST (FactoryPresets, ExactRows)
{
    const auto& t = factoryPresets();

    struct Row
    {
        int index;
        const char* category;
        const char* name;
        std::vector<std::pair<std::string, float>> values;
        const char* summary;
        const char* description;
    };

    const Row rows[] = {
        { 0, "Subtle", "Start Here",
          { { "ratio", 4.0f }, { "attack", 1.2f }, { "release", 420.0f }, { "input", -2.1f }, { "output", 6.3f } },
          "Any \xc2\xb7 6:1", "A balanced starting point: 6:1, clean, unity level." },
        { 8, "Drums", "Overhead Colour",
          { { "ratio", 0.0f }, { "colour", 1.0f }, { "output", 0.1f } },
          "Drums \xc2\xb7 1:1 \xc2\xb7 H2", "No compression, only the 2nd-harmonic warmth." },
        { 42, "Mix Bus", "Vocal Bus Glue",
          { { "ratio", 1.0f }, { "attack", 10.0f }, { "release", 4000.0f }, { "scband", 1.0f }, { "input", -3.2f }, { "output", 6.4f } },
          "Bus \xc2\xb7 2:1 \xc2\xb7 BAND", "Holds the vocal stack together, BAND tames the esses." },
        { 35, "Vocals", "Vocal Scream Wall",
          { { "ratio", 6.0f }, { "allin", 1.0f }, { "colour", 2.0f }, { "attack", 0.1f }, { "release", 80.0f }, { "schpf", 100.0f },
            { "scband", 1.0f }, { "hpf", 1.0f }, { "mix", 70.0f }, { "input", 12.9f }, { "output", 3.0f } },
          "Vocal \xc2\xb7 20:1 + ALL-IN \xc2\xb7 H3 \xc2\xb7 SC HPF 100 Hz \xc2\xb7 BAND \xc2\xb7 LOW CUT \xc2\xb7 parallel 70 %",
          "Holds screamed vocals in a wall of sound." },
        { 49, "Dual", "Dual Mono Pair",
          { { "ratio", 3.0f }, { "attack", 1.2f }, { "release", 420.0f }, { "stereomode", 1.0f }, { "link", 0.0f }, { "input", -2.2f }, { "output", 6.3f } },
          "Dual \xc2\xb7 4:1 \xc2\xb7 dual mono", "Two separate units for two different sources." },
        { 50, "Mix Bus", "Mix Bus Gentle",
          { { "ratio", 1.0f }, { "colour", 1.0f }, { "attack", 20.0f }, { "release", 275.0f }, { "schpf", 100.0f }, { "headroom", -3.0f },
            { "input", -1.4f }, { "output", 4.0f } },
          "Bus \xc2\xb7 2:1 \xc2\xb7 H2 \xc2\xb7 SC HPF 100 Hz", "Gentle 2:1 for the mix bus, less colour (HEADROOM -3)." },
    };

    for (const auto& r : rows)
    {
        // Indices are table positions, so moving a preset changes which row each check reads.
        const auto& p = t[(size_t) r.index];
        EXPECT_EQ (juce::String (p.category), r.category) << r.index;
        EXPECT_EQ (p.name, r.name) << r.index;
        EXPECT_EQ (valuesOf (p), r.values) << r.index;
        // summary and description go through utf8 because the expected texts hold UTF-8 bytes in
        // plain char strings.
        EXPECT_EQ (p.summary, utf8 (r.summary)) << r.index;
        EXPECT_EQ (p.description, utf8 (r.description)) << r.index;
    }

    EXPECT_EQ (t[40].name, "Room Size + Cymbal Tame");
    EXPECT_EQ (t[5].searchWords, juce::StringArray ({ "snare", "splat", "parallel", "drums", "slam", "h2", "band" }));
}

TEST (FactoryPresets, TagListHoldsEverySearchWordOnceSorted)
{
    const auto tags = brax::presets::factoryTagList();
    std::set<juce::String> expected;
    for (const auto& p : factoryPresets())
        for (const auto& w : p.searchWords)
            expected.insert (w);

    // The tag list must have exactly as many entries as there are distinct search words.
    EXPECT_EQ ((size_t) tags.size(), expected.size());
    // A negative case-insensitive comparison for each neighbouring pair means strictly ascending
    // order, which also rules out two tags that differ only in case.
    for (int i = 1; i < tags.size(); ++i)
        EXPECT_LT (tags[i - 1].compareIgnoreCase (tags[i]), 0) << tags[i];
    EXPECT_TRUE (tags.contains ("6to1") && tags.contains ("allin") && tags.contains ("width"));
}
