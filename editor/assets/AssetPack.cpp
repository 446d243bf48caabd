#include "editor/assets/AssetPack.h"

#include "ulmo/ui/Glass.h"

#include <PanelData.h>

#include <algorithm>
#include <cstring>

namespace brax::ui
{
namespace
{
// Little-endian unsigned read of four bytes; the caller must make sure all four exist.
uint32_t readLE32 (const uint8_t* p) noexcept
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

int scaleTier (float scale) noexcept
{
    return scale <= 1.0f ? 1 : (scale <= 2.0f ? 2 : 3);
}

/** The smallest stored scale at or above the tier, else the largest; earlier entries win ties. */
template <typename Candidate>
const Candidate* pickByScale (const std::vector<Candidate>& candidates, float scale)
{
    // Example: stored scales {1, 2, 3} at display 1.5 give tier 2 and pick 2; stored {1, 2} at
    // display 3 fit nothing and pick 2, the largest. Null comes back only for an empty list.
    const auto tier = scaleTier (scale);
    const Candidate* chosen = nullptr;

    for (const auto& c : candidates)
    {
        if (chosen == nullptr)
        {
            chosen = &c;
            continue;
        }

        const bool candidateFits = c.scale >= tier;
        const bool chosenFits = chosen->scale >= tier;

        if ((candidateFits && ! chosenFits)
            || (candidateFits && chosenFits && c.scale < chosen->scale)
            || (! candidateFits && ! chosenFits && c.scale > chosen->scale))
            chosen = &c;
    }

    return chosen;
}

juce::Image decodeBytes (const void* data, size_t size)
{
    // Anything of four bytes or fewer is refused before the image loader sees it; a failed decode
    // is an invalid image.
    if (data == nullptr || size <= 4)
        return {};

    return juce::ImageFileFormat::loadFrom (data, size);
}

/** Element i of a JSON array; void when the value is no array or too short. */
juce::var elementOf (const juce::var& value, int index)
{
    if (const auto* a = value.getArray(); a != nullptr && juce::isPositiveAndBelow (index, a->size()))
        return a->getReference (index);

    return {};
}

} // namespace

//==============================================================================
ResourceGroup panelResources()
{
    ResourceGroup group;
    group.size = PanelData::namedResourceListSize;
    group.resourceNames = PanelData::namedResourceList;
    group.fileNames = PanelData::originalFilenames;
    group.getNamedResource = [] (const char* name, int& numBytes) { return PanelData::getNamedResource (name, numBytes); };
    return group;
}

int assetPixelSize (int logicalSize, int variantScale, float displayScale)
{
    // The pixel factor never exceeds the stored scale. For 100 logical pixels, a 2x asset gives
    // 150 at display 1.5 and 200 at display 3. The result is at least 1.
    const float factor = std::min ((float) variantScale, displayScale);
    return std::max (1, juce::roundToInt ((float) logicalSize * factor));
}

juce::Rectangle<float> parseRegion3x (const juce::var& value)
{
    // Regions are stored in 3x pixels: [30, 60, 90, 120] becomes (10, 20, 30, 40). Fewer than four
    // numbers give an empty rectangle.
    if (const auto* a = value.getArray(); a != nullptr && a->size() >= 4)
        return { (float) (*a)[0] / 3.0f, (float) (*a)[1] / 3.0f, (float) (*a)[2] / 3.0f, (float) (*a)[3] / 3.0f };

    return {};
}

std::pair<const uint8_t*, size_t> AssetPack::QksStrip::frameBytes (int index) const noexcept
{
    // The index must lie in [0, frameCount). parseQksStrip checked that offsets rise and stay
    // within the payload, so end - start is never negative.
    const auto start = readLE32 (offsets + 4 * (size_t) index);
    const auto end = readLE32 (offsets + 4 * (size_t) (index + 1));
    return { payload + start, (size_t) (end - start) };
}

bool parseQksStrip (const void* data, int64_t size, int scale, AssetPack::QksStrip& result)
{
    const auto* bytes = static_cast<const uint8_t*> (data);

    // The 20-byte header holds the magic, then the frame count, width and height at bytes 4, 8 and
    // 12; bytes 16 to 19 are not read.
    if (bytes == nullptr || size < 20 || std::memcmp (bytes, "QKS1", 4) != 0)
        return false;

    const auto frames = (int32_t) readLE32 (bytes + 4);
    const auto width = (int32_t) readLE32 (bytes + 8);
    const auto height = (int32_t) readLE32 (bytes + 12);

    if (frames <= 0 || width <= 0 || height <= 0)
        return false;

    // The table has frames + 1 offsets: 10 frames take 44 bytes and end at byte 64. 64-bit
    // arithmetic keeps a huge count from overflowing.
    const int64_t tableEnd = 20 + 4 * ((int64_t) frames + 1);

    if (tableEnd > size)
        return false;

    const int64_t payloadSize = size - tableEnd;
    const auto* table = bytes + 20;

    // Every frame must lie inside the payload with rising offsets, not only the last one:
    // a frame is read from offset[i] up to offset[i + 1].
    int64_t previous = 0;

    for (int32_t i = 0; i <= frames; ++i)
    {
        const int64_t offset = readLE32 (table + 4 * (size_t) i);

        if (offset < previous || offset > payloadSize)
            return false;

        previous = offset;
    }

    // The result is written only on success, and its pointers lead into the caller's data.
    result.scale = scale;
    result.frameCount = frames;
    result.frameWidth = width;
    result.frameHeight = height;
    result.offsets = table;
    result.payload = bytes + tableEnd;
    result.payloadSize = payloadSize;
    return true;
}

juce::Image halveToSize (const juce::Image& image, int width, int height)
{
    // Halves while the image is larger than the target, then stretches whatever difference is
    // left. A target side below 1 gives an empty image.
    if (width < 1 || height < 1)
        return {};

    const auto current = ulmo::halveWhileLarger (image, width, height);

    if (! current.isValid() || (current.getWidth() == width && current.getHeight() == height))
        return current;

    return ulmo::stretchedTo (current, width, height);
}

//==============================================================================
AssetPack& AssetPack::instance()
{
    // Built once, on the first call, from the panel's resources.
    static AssetPack pack (panelResources());
    return pack;
}

AssetPack::AssetPack (const ResourceGroup& group)
{
    load (group);
}

void AssetPack::load (const ResourceGroup& group)
{
    // Without the tables the pack stays empty and every lookup misses.
    if (group.resourceNames == nullptr || group.fileNames == nullptr || group.getNamedResource == nullptr)
        return;

    const char* layoutBytes = nullptr;
    int layoutSize = 0;

    for (int i = 0; i < group.size; ++i)
    {
        const juce::String fileName = juce::String::fromUTF8 (group.fileNames[i]);
        int numBytes = 0;
        const char* bytes = group.getNamedResource (group.resourceNames[i], numBytes);

        // Captured before the name filter below, which layout.json would fail; the first file of
        // that name wins.
        if (fileName == "layout.json" && layoutBytes == nullptr)
        {
            layoutBytes = bytes;
            layoutSize = numBytes;
        }

        const auto dot = fileName.lastIndexOfChar ('.');
        const auto base = dot >= 0 ? fileName.substring (0, dot) : fileName;
        const auto extension = dot >= 0 ? fileName.substring (dot + 1) : juce::String();

        // "knob@2x" passes the filter; the last two characters "2x" read as scale 2, and dropping
        // "@2x" leaves "knob".
        if (! base.matchesWildcard ("*@?x", true))
            continue;

        if (extension != "png" && extension != "jpg" && extension != "qks")
            continue;

        const auto scale = base.substring (base.length() - 2).getIntValue();
        const auto name = base.dropLastCharacters (3);

        if (bytes == nullptr)
            continue;

        if (extension == "qks")
        {
            QksStrip strip;
            // A strip that fails to parse is dropped without notice. Resource order sets which
            // entry wins a tie in pickByScale.
            if (parseQksStrip (bytes, numBytes, scale, strip))
                strips[name].push_back (strip);
        }
        else
        {
            images[name].push_back ({ bytes, (int32_t) numBytes, (int32_t) scale });
        }
    }

    // Without a layout, images and strips stay available, but there are no knobs, printed boxes or
    // crops.
    if (layoutBytes == nullptr || layoutSize <= 0)
        return;

    const auto layout = juce::JSON::parse (juce::String::fromUTF8 (layoutBytes, layoutSize));

    if (auto* knobList = layout.getProperty ("knob_strips", {}).getDynamicObject())
    {
        for (const auto& member : knobList->getProperties())
        {
            const auto& v = member.value;
            KnobStrip knob;
            knob.key = member.name.toString();
            knob.region = parseRegion3x (v.getProperty ("region_3x", {}));
            knob.frames = (int) v.getProperty ("frames", 0);
            // Missing properties read as 0; rotationEnd is the second element of rotation_deg, or
            // 0 when there is none.
            knob.rotationEnd = (float) elementOf (v.getProperty ("rotation_deg", {}), 1);
            knob.stillValue = (float) v.getProperty ("still_value", 0.0);
            knobs[knob.key] = knob;
        }
    }

    // Boxes with fewer than four numbers parse empty and are skipped.
    if (const auto* boxes = layout.getProperty ("printed_text_3x", {}).getArray())
        for (const auto& box : *boxes)
            if (const auto r = parseRegion3x (box); ! r.isEmpty())
                printed.push_back (r);

    if (auto* cropList = layout.getProperty ("state_crops", {}).getDynamicObject())
    {
        for (const auto& member : cropList->getProperties())
        {
            const auto& v = member.value;
            StateCrop crop;
            crop.key = member.name.toString();
            crop.region = parseRegion3x (v.getProperty ("region_3x", {}));

            if (const auto* states = v.getProperty ("states", {}).getArray())
                for (const auto& s : *states)
                    crop.states.add (s.toString());

            crop.still = v.getProperty ("still", {}).toString();
            crops[crop.key] = crop;
        }
    }
}

//==============================================================================
const AssetPack::KnobStrip* AssetPack::findKnobStrip (const juce::String& key) const
{
    const auto it = knobs.find (key);
    return it != knobs.end() ? &it->second : nullptr;
}

const AssetPack::StateCrop* AssetPack::findStateCrop (const juce::String& key) const
{
    const auto it = crops.find (key);
    return it != crops.end() ? &it->second : nullptr;
}

int AssetPack::frameCount (const juce::String& key) const
{
    const auto it = strips.find (key);
    // Reports the first strip loaded for the key, which need not be the one pickByScale would
    // choose.
    return it != strips.end() && ! it->second.empty() ? it->second.front().frameCount : 0;
}

const AssetPack::ImageVariant* AssetPack::pickVariant (const juce::String& name, float scale) const
{
    const auto it = images.find (name);
    return it != images.end() ? pickByScale (it->second, scale) : nullptr;
}

juce::Image AssetPack::decodeImage (const juce::String& name, float scale) const
{
    if (const auto* variant = pickVariant (name, scale))
        return decodeBytes (variant->data, (size_t) std::max (0, variant->size));

    return {};
}

juce::Image AssetPack::knobFrame (const juce::String& key, int frame, int width, int height, float scale)
{
    const auto it = strips.find (key);

    if (it == strips.end() || it->second.empty())
        return {};

    // The list is not empty here, so pickByScale cannot return null.
    const auto& strip = *pickByScale (it->second, scale);
    // Out-of-range frames are clamped: -3 gives 0, and frameCount + 5 gives the last frame.
    const auto index = frame < 0 ? 0 : std::min (frame, strip.frameCount - 1);
    // Capped at the stored frame size, so a frame is never enlarged beyond what is stored.
    const auto w = std::min (assetPixelSize (width, strip.scale, scale), (int) strip.frameWidth);
    const auto h = std::min (assetPixelSize (height, strip.scale, scale), (int) strip.frameHeight);
    const FrameKey frameKey { index, w, h };

    auto& cache = frameCaches[key];

    // Linear search; a hit is rotated to the front so the list stays ordered newest first.
    for (auto entry = cache.begin(); entry != cache.end(); ++entry)
    {
        if (entry->first == frameKey)
        {
            std::rotate (cache.begin(), entry, entry + 1);
            return cache.front().second;
        }
    }

    const auto [bytes, numBytes] = strip.frameBytes (index);
    auto image = decodeBytes (bytes, numBytes);

    // A failed decode is not cached, so the next call tries again.
    if (! image.isValid())
        return {};

    if (image.getWidth() != w || image.getHeight() != h)
        image = halveToSize (image, w, h);

    cache.insert (cache.begin(), { frameKey, image });

    // The oldest frames, at the back, go first.
    while ((int) cache.size() > maxFramesPerKnob)
        cache.pop_back();

    return image;
}

juce::Image AssetPack::stateImage (const juce::String& name, int width, int height, float scale)
{
    const auto* variant = pickVariant (name, scale);

    if (variant == nullptr)
        return {};

    const auto w = assetPixelSize (width, variant->scale, scale);
    const auto h = assetPixelSize (height, variant->scale, scale);
    const StateKey key { name, w, h };

    if (const auto hit = stateCache.find (key); hit != stateCache.end())
    {
        // A hit only advances its use stamp for eviction.
        hit->second.lastUse = ++stateCacheClock;
        return hit->second.image;
    }

    auto image = decodeBytes (variant->data, (size_t) std::max (0, variant->size));

    if (! image.isValid())
        return {};

    // A state picture is only ever reduced here; the width alone decides.
    if (w < image.getWidth())
        image = halveToSize (image, w, h);

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // The cache counts bytes as line stride times rows of the stored image.
    const auto bytes = (size_t) pixels.lineStride * (size_t) pixels.height;

    if (const auto old = stateCache.find (key); old != stateCache.end())
        stateCacheBytes -= old->second.bytes;

    stateCache[key] = { image, bytes, ++stateCacheClock };
    stateCacheBytes += bytes;
    trimStateCache();
    return image;
}

void AssetPack::trimStateCache()
{
    // At least one entry always stays, so a single picture larger than the limit remains cached.
    // Each pass scans for the lowest use stamp.
    while (stateCacheBytes > stateCacheLimitBytes && stateCache.size() > 1)
    {
        auto oldest = stateCache.begin();
        for (auto it = stateCache.begin(); it != stateCache.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;

        stateCacheBytes -= oldest->second.bytes;
        stateCache.erase (oldest);
    }
}

void AssetPack::clearCaches()
{
    // Only decoded images go; the resource index and layout data stay.
    stateCache.clear();
    stateCacheBytes = 0;
    frameCaches.clear();
}
} // namespace brax::ui
