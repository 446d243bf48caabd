#pragma once
// The font file reader behind the embedded typefaces (Fonts.cpp); in a header of its own
// so tests and the fuzzer can feed it any bytes.
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace ulmo
{
//==============================================================================
/** What the glyph merge needs to know about a TrueType file: its em square, the
    vertical extent that JUCE's FreeType typefaces normalise to, which characters its
    character map covers, and its classic pair kerning. Reads only, with every read
    bounds-checked; a damaged table simply yields less. */
class FontFileFacts
{
public:
    FontFileFacts (const void* data, size_t size)
        : bytes (static_cast<const uint8_t*> (data)), numBytes (size)
    {
        if (bytes == nullptr || numBytes < 12)
            return;

        const auto numTables = read16 (4);
        size_t head = 0, hhea = 0, cmap = 0, kern = 0;

        for (uint32_t i = 0; i < numTables; ++i)
        {
            const auto entry = 12 + 16 * (size_t) i;
            if (! has (entry, 16))
                return;

            const auto tag = read32 (entry);
            const auto offset = (size_t) read32 (entry + 8);

            if (tag == 0x68656164u) head = offset;      // 'head'
            else if (tag == 0x68686561u) hhea = offset; // 'hhea'
            else if (tag == 0x636d6170u) cmap = offset; // 'cmap'
            else if (tag == 0x6b65726eu) kern = offset; // 'kern'
        }

        if (head == 0 || hhea == 0 || ! has (head + 18, 2) || ! has (hhea + 4, 4))
            return;

        unitsPerEm = read16 (head + 18);
        ascender = (int16_t) read16 (hhea + 4);
        descender = (int16_t) read16 (hhea + 6);

        if (cmap != 0)
            readCharacterMap (cmap);

        if (kern != 0)
            readKerning (kern);
    }

    bool covers (juce::juce_wchar c) const noexcept
    {
        return glyphFor ((uint32_t) c) != 0;
    }

    /** One em in JUCE's normalised height units (1 = ascender - descender). */
    float emInHeightUnits() const noexcept
    {
        const auto extent = ascender - descender;
        return extent > 0 && unitsPerEm > 0 ? (float) unitsPerEm / (float) extent : 0.0f;
    }

    /** Calls back (right character, amount in normalised height units) for every kerning
        pair that starts with this character. */
    template <typename Callback>
    void forEachKerningPair (juce::juce_wchar left, Callback&& callback) const
    {
        const auto extent = ascender - descender;
        const auto leftGlyph = glyphFor ((uint32_t) left);

        if (leftGlyph == 0 || extent <= 0)
            return;

        auto pair = std::lower_bound (pairs.begin(), pairs.end(), KernPair { leftGlyph, 0, 0 });

        for (; pair != pairs.end() && pair->left == leftGlyph; ++pair)
        {
            auto user = std::lower_bound (glyphUsers.begin(), glyphUsers.end(), std::make_pair (pair->right, 0u));

            for (; user != glyphUsers.end() && user->first == pair->right; ++user)
                callback ((juce::juce_wchar) user->second, (float) pair->value / (float) extent);
        }
    }

private:
    struct KernPair
    {
        uint32_t left, right;
        int value;
        bool operator< (const KernPair& o) const noexcept { return std::tie (left, right) < std::tie (o.left, o.right); }
    };

    const uint8_t* bytes;
    size_t numBytes;
    uint32_t unitsPerEm = 0;
    int ascender = 0, descender = 0;
    std::vector<std::pair<uint32_t, uint32_t>> glyphOf;    // (character, glyph), by character
    std::vector<std::pair<uint32_t, uint32_t>> glyphUsers; // (glyph, character), by glyph
    std::vector<KernPair> pairs;                           // by left, right glyph

    bool has (size_t offset, size_t length) const noexcept { return offset <= numBytes && length <= numBytes - offset; }
    uint32_t read16 (size_t o) const noexcept { return has (o, 2) ? (uint32_t) ((bytes[o] << 8) | bytes[o + 1]) : 0; }
    uint32_t read32 (size_t o) const noexcept { return has (o, 4) ? (read16 (o) << 16) | read16 (o + 2) : 0; }

    uint32_t glyphFor (uint32_t c) const noexcept
    {
        const auto it = std::lower_bound (glyphOf.begin(), glyphOf.end(), std::make_pair (c, 0u));
        return it != glyphOf.end() && it->first == c ? it->second : 0;
    }

    void readCharacterMap (size_t cmap)
    {
        const auto numSubtables = read16 (cmap + 2);
        size_t format4 = 0, format12 = 0;

        for (uint32_t i = 0; i < numSubtables; ++i)
        {
            const auto record = cmap + 4 + 8 * (size_t) i;
            const auto platform = read16 (record);
            const auto encoding = read16 (record + 2);
            const auto sub = cmap + (size_t) read32 (record + 4);
            const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));

            if (unicode && read16 (sub) == 4 && format4 == 0)   format4 = sub;
            if (unicode && read16 (sub) == 12 && format12 == 0) format12 = sub;
        }

        if (format12 != 0)
        {
            const auto groups = read32 (format12 + 12);
            for (uint32_t g = 0; g < groups && mapBudget > 0 && has (format12 + 16 + 12 * (size_t) g, 12); ++g)
            {
                const auto at = format12 + 16 + 12 * (size_t) g;
                const auto first = read32 (at), last = std::min (read32 (at + 4), 0x10ffffu);
                if (first <= last)
                    addRun (first, last - first + 1, read32 (at + 8));
            }
        }
        else if (format4 != 0)
        {
            const auto segments = read16 (format4 + 6) / 2;
            const auto ends = format4 + 14;
            const auto starts = ends + 2 * (size_t) segments + 2;
            const auto deltas = starts + 2 * (size_t) segments;
            const auto rangeOffsets = deltas + 2 * (size_t) segments;

            for (uint32_t s = 0; s < segments && mapBudget > 0; ++s)
            {
                // 0xffff ends the map: it is never a character.
                const auto end = std::min (read16 (ends + 2 * s), 0xfffeu), start = read16 (starts + 2 * s);
                const auto delta = read16 (deltas + 2 * s);
                const auto rangeOffsetAt = rangeOffsets + 2 * (size_t) s;
                const auto rangeOffset = read16 (rangeOffsetAt);

                if (start > end)
                    continue;

                if (rangeOffset == 0)
                {
                    // Glyphs follow the characters, modulo 65536.
                    for (uint32_t c = start; c <= end && mapBudget > 0;)
                    {
                        const auto glyph = (c + delta) & 0xffffu;
                        const auto wrapsAt = glyph == 0 ? c : c + (0x10000u - glyph);
                        const auto runEnd = std::min (end, wrapsAt - 1);
                        if (glyph != 0)
                            addRun (c, runEnd - c + 1, glyph);
                        else
                            takeFromBudget (1);
                        c = glyph != 0 ? runEnd + 1 : c + 1;
                    }
                }
                else
                {
                    const auto count = takeFromBudget (end - start + 1);
                    for (uint32_t c = start; c < start + count; ++c)
                    {
                        const auto at = rangeOffsetAt + rangeOffset + 2 * (size_t) (c - start);
                        const auto glyph = has (at, 2) ? read16 (at) : 0;
                        add (c, glyph != 0 ? (glyph + delta) & 0xffff : 0);
                    }
                }
            }
        }

        // A well-formed map comes in order already.
        if (! std::is_sorted (glyphOf.begin(), glyphOf.end()))
            std::sort (glyphOf.begin(), glyphOf.end());
        glyphUsers.reserve (glyphOf.size());
        for (const auto& [c, glyph] : glyphOf)
            glyphUsers.emplace_back (glyph, c);
        if (! std::is_sorted (glyphUsers.begin(), glyphUsers.end()))
            std::sort (glyphUsers.begin(), glyphUsers.end());
    }

    // There are 0x110000 code points: a map that visits more (overlapping or repeated
    // ranges in a damaged table) is read no further, so reading stays bounded.
    size_t mapBudget = 0x110000;

    // Takes up to count code points from the budget; returns how many it took.
    uint32_t takeFromBudget (uint32_t count) noexcept
    {
        const auto taken = (uint32_t) std::min ((size_t) count, mapBudget);
        mapBudget -= taken;
        return taken;
    }

    void add (uint32_t c, uint32_t glyph)
    {
        if (glyph != 0)
            glyphOf.emplace_back (c, glyph);
    }

    // count characters from first on, to consecutive glyphs from firstGlyph on (glyph 0,
    // where the count wraps to it, maps nothing), as far as the budget goes. Written in one
    // pass: a damaged map can name a million characters.
    void addRun (uint32_t first, uint32_t count, uint32_t firstGlyph)
    {
        const auto n = takeFromBudget (count);
        const auto before = glyphOf.size();
        glyphOf.resize (before + n);
        auto* out = glyphOf.data() + before;

        for (uint32_t k = 0; k < n; ++k)
            out[k] = { first + k, firstGlyph + k };

        const auto zeroAt = 0u - firstGlyph; // the k whose glyph is 0
        if (zeroAt < n)
            glyphOf.erase (glyphOf.begin() + (std::ptrdiff_t) (before + zeroAt));
    }

    /** Classic 'kern' table, version 0, horizontal format 0 subtables. */
    void readKerning (size_t kern)
    {
        if (read16 (kern) != 0)
            return;

        auto sub = kern + 4;

        for (uint32_t t = 0, n = read16 (kern + 2); t < n && has (sub, 14); ++t)
        {
            const auto length = read16 (sub + 2);
            const auto coverage = read16 (sub + 4);

            if ((coverage & 0xff07u) == 0x0001u) // format 0, horizontal, not minimum or cross-stream
            {
                const auto count = read16 (sub + 6);
                for (uint32_t i = 0; i < count && has (sub + 14 + 6 * (size_t) i, 6); ++i)
                {
                    const auto at = sub + 14 + 6 * (size_t) i;
                    pairs.push_back ({ read16 (at), read16 (at + 2), (int16_t) read16 (at + 4) });
                }
            }

            if (length < 14)
                break;
            sub += length;
        }

        std::sort (pairs.begin(), pairs.end());
    }
};
} // namespace ulmo
