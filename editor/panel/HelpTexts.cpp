/*
 * Builds the panel's tooltip table and answers lookups from it. Each tooltip is a title and a text
 * joined by a dot separator. `helpRows` is turned into a map of key to joined text the first time
 * `helpText` or `helpTextCount` runs, and later calls reuse that map. Lookups are exact key
 * matches. A key the table lacks gives an empty string, so a control with no entry simply shows no
 * tooltip.
 */
#include "editor/panel/HelpTexts.h"

#include <map>

namespace brax::ui
{
namespace
{
// One table row. All three fields point at string literals in UTF-8 and are only read when the map
// is built.
struct HelpRow
{
    const char* key;
    const char* title;
    const char* text;
};

// The tooltips of the panel, in the order the table is built. Texts are UTF-8.
constexpr HelpRow helpRows[] = {
    { "gr", "GAIN REDUCTION", "how much the compressor is turning the level down, in dB" },
    { "clip", "CLIP", "lights when the output reaches 0 dBFS" },
    { "allin", "ALL-IN", "every ratio at once: faster, harder, more grit. Works with any ratio" },
    { "ratio", "RATIO", "click a ratio to pick it. Each one is its own compressor. 10:1 turns opto-like at slow attack / fast release" },
    { "ratiokey", "RATIO", "steps to the next ratio (Shift: back)" },
    { "sckey", "SIDECHAIN", "steps through BAND and LINK" },
    { "scband", "BAND", "the detector hears more of the 6 kHz area: tames esses and cymbals" },
    { "sclink", "LINK", "one detector for both sides: the stereo image stays put" },
    { "colkey", "COLOUR", "steps through CLEAN, H2 and H3" },
    { "col_clean", "CLEAN", "light colour" },
    { "col_h2", "H2", "even harmonics, warm and round" },
    { "col_h3", "H3", "odd harmonics, edge and grit" },
    { "hot", "HOT", "glows when the colour stage adds audible harmonics: dim at 0.25 % THD, full at 3 %" },
    { "colour", "COLOUR", "CLEAN: light colour. H2: even harmonics, warm and round. H3: odd harmonics, edge and grit" },
    { "input", "INPUT", "drives the compressor and the colour stage harder" },
    { "attack", "ATTACK", "how fast it grabs. Low = fast" },
    { "release", "RELEASE", "how fast it lets go. A = automatic, follows the music" },
    { "output", "OUTPUT", "level after the compressor" },
    { "power", "POWER", "bypass. The meter keeps running" },
    { "schpf", "SC HPF", "the detector ignores lows below this: less pumping on bass and kick" },
    { "mix", "MIX", "blend the dry signal back in (parallel compression). Click DRY / WET for the ends" },
    { "adv", "ADVANCED", "detector, envelope, stereo, tone and quality settings" },
    { "unit", "UNIT", "which unit you are using: small left/right tolerances. Click to choose" },
    { "extsc", "SOURCE", "INT: the track itself. EXT: the host's sidechain input" },
    { "sclisten", "SC LISTEN", "hear what the detector hears" },
    { "sceq", "SC EQ", "a bell in the detector path: boost what should trigger compression, cut what should not" },
    { "sceqfreq", "SC EQ", "a bell in the detector path: boost what should trigger compression, cut what should not" },
    { "sceqgain", "SC EQ", "a bell in the detector path: boost what should trigger compression, cut what should not" },
    { "sceqq", "SC EQ", "a bell in the detector path: boost what should trigger compression, cut what should not" },
    { "attackshape", "ATTACK SHAPE", "Punch lets the first transient through, Soft rounds it. Separate from ATTACK time" },
    { "knee", "KNEE", "HARD: clamps at the threshold. SOFT: eases in" },
    { "lookahead", "LOOKAHEAD", "the detector sees ahead so peaks are caught in time. Adds latency" },
    { "stereomode", "MODE", "STEREO: linked. DUAL: two mono units. M/S: mid and side" },
    { "linkdrawer", "LINK", "CLASSIC: one summed detector. IMAGE: the larger reduction drives both sides" },
    { "link", "LINK", "CLASSIC: one summed detector. IMAGE: the larger reduction drives both sides" },
    { "linkamt", "LINK %", "how strongly the two sides are linked" },
    { "hotlink", "HOT LINK", "the old mono-link trick: the detector hears less, the colour gets hotter" },
    { "headroom", "HEADROOM", "left cleaner, right hotter. Level stays the same" },
    { "satmix", "COLOUR MIX", "blend the colour stage against the clean VCA path" },
    { "autogain", "AUTO GAIN", "makes up the level lost to compression" },
    { "hpf", "LOW CUT", "removes rumble below 80 Hz" },
    { "softclip", "SOFT CLIP", "gentle clipper after OUTPUT, keeps peaks under 0 dBFS" },
    { "wet", "WET TONE", "shelves on the compressed signal only, before MIX" },
    { "wetlow", "WET TONE", "shelves on the compressed signal only, before MIX" },
    { "wethigh", "WET TONE", "shelves on the compressed signal only, before MIX" },
    { "oversampling", "OVERSAMPLING", "less aliasing on hard settings, more CPU. Adds latency" },
    { "delta", "DELTA", "hear only what the compressor removes" },
    { "presets", "PRESETS", "click the name for the list, arrows step through, Save / Save As keep your own" },
};

// Returns the map built from `helpRows`, as `helpText` and `helpTextCount` see it.
const std::map<juce::String, juce::String>& helpTable()
{
    // A function-local static is built once, on the first call, and C++ makes that first build
    // thread-safe. Later calls return the same map without rebuilding it.
    static const std::map<juce::String, juce::String> table = [] {
        std::map<juce::String, juce::String> t;
        // Each row is decoded from UTF-8 and joined once, here, so a lookup only copies the
        // finished text. For example, key "knee" maps to "KNEE", the separator, then "HARD: clamps
        // at the threshold. SOFT: eases in".
        for (const auto& row : helpRows)
            t.emplace (juce::String::fromUTF8 (row.key),
                       joinHelp (juce::String::fromUTF8 (row.title), juce::String::fromUTF8 (row.text)));
        return t;
    }();
    return table;
}
} // namespace

juce::String dotSeparator()
{
    // The escaped bytes are read explicitly as UTF-8, so the result does not depend on how the
    // compiler treats the source file's character set.
    return juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
}

juce::String joinHelp (const juce::String& title, const juce::String& text)
{
    // Plain concatenation: title, then separator, then text, with no trimming of either part.
    return title + dotSeparator() + text;
}

juce::String helpText (const juce::String& key)
{
    const auto& table = helpTable();
    // `std::map::find` on `juce::String` compares whole keys. "SCEQ" or "sceq " therefore miss and
    // return the empty string.
    const auto it = table.find (key);
    return it != table.end() ? it->second : juce::String();
}

int helpTextCount()
{
    // Counts distinct keys in the built map, not rows in the source array.
    return (int) helpTable().size();
}
} // namespace brax::ui
