#pragma once
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace brax::ui
{
/** One embedded resource group as JUCE's binary-data step generates it: resource names
    in stored order, the file names they were made from, and a lookup from resource name
    to bytes and byte count. */
struct ResourceGroup
{
    int size = 0;
    const char* const* resourceNames = nullptr;
    const char* const* fileNames = nullptr;
    std::function<const char* (const char* resourceName, int& numBytes)> getNamedResource;
};

/** The embedded panel pictures ("panel", "drawer", knob film strips, state images and
    layout.json). */
ResourceGroup panelResources();

/** Process-wide index of the panel pictures, with their decoders and image caches.

    Every picture is stored at @1x, @2x and @3x. For a display scale the pack picks the
    smallest stored resolution that is at least as fine as the scale needs (else the
    finest there is), decodes it, brings it down to the pixel size asked for, and keeps
    the result. Knob film strips are "QKS1" containers of JPEG frames.

    Used on the message thread only; the caches take no lock. */
class AssetPack
{
public:
    struct ImageVariant
    {
        const char* data = nullptr; // not owned: the bytes live in the module
        int32_t size = 0;
        int32_t scale = 0;
    };

    struct QksStrip
    {
        int32_t scale = 0, frameCount = 0, frameWidth = 0, frameHeight = 0;
        const uint8_t* offsets = nullptr; // frameCount + 1 little-endian 32-bit offsets
        const uint8_t* payload = nullptr;
        int64_t payloadSize = 0;

        /** Bytes of one frame (index already in range). */
        std::pair<const uint8_t*, size_t> frameBytes (int index) const noexcept;
    };

    struct KnobStrip
    {
        juce::String key;
        juce::Rectangle<float> region; // @1x panel pixels
        int frames = 0;
        float rotationEnd = 0.0f;
        float stillValue = 0.0f;
    };

    struct StateCrop
    {
        juce::String key;
        juce::Rectangle<float> region; // @1x panel pixels
        juce::StringArray states;      // in value order
        juce::String still;
    };

    /** The pack over the module's embedded pictures, built on first use. */
    static AssetPack& instance();

    /** Builds an index over a resource group (the module's own, or a test's). */
    explicit AssetPack (const ResourceGroup& group);

    const KnobStrip* findKnobStrip (const juce::String& key) const;
    const StateCrop* findStateCrop (const juce::String& key) const;

    /** Frame count of the knob's first film strip; 0 when it has none. */
    int frameCount (const juce::String& key) const;

    /** One film-strip frame at the pixel size for a logical size and display scale
        (physical pixels per logical pixel). Null when unavailable. */
    juce::Image knobFrame (const juce::String& key, int frame, int width, int height, float scale);

    /** A still or state picture ("panel", "gr1_on", ...) at the pixel size for a logical
        size and display scale. Null when unavailable. */
    juce::Image stateImage (const juce::String& name, int width, int height, float scale);

    /** Empties the image caches; the index stays. */
    void clearCaches();

    /** The stored variant of a picture chosen for a display scale, or null. */
    const ImageVariant* pickVariant (const juce::String& name, float scale) const;

    /** The chosen variant of a picture, decoded; null when absent or undecodable. */
    juce::Image decodeImage (const juce::String& name, float scale) const;

    const std::map<juce::String, KnobStrip>& knobStrips() const noexcept { return knobs; }
    const std::map<juce::String, StateCrop>& stateCrops() const noexcept { return crops; }
    const std::map<juce::String, std::vector<QksStrip>>& filmStrips() const noexcept { return strips; }

    /** The ink box of every legend printed on the panel and the drawer (@1x panel pixels;
        the drawer continues below the panel), outside the controls' own pictures. */
    const std::vector<juce::Rectangle<float>>& printedText() const noexcept { return printed; }
    const std::map<juce::String, std::vector<ImageVariant>>& imageVariants() const noexcept { return images; }
    size_t cachedStateImages() const noexcept { return stateCache.size(); }

    /** Bytes of pixel data the state-image cache holds. */
    size_t cachedStateBytes() const noexcept { return stateCacheBytes; }

    /** The state-image cache keeps at most this many bytes of pixels (the picture used
        last always stays): every window size makes new entries, and a corner drag walks
        through hundreds of sizes. The least recently used pictures go first. */
    static constexpr size_t stateCacheLimitBytes = 32u * 1024u * 1024u;

    static constexpr int maxFramesPerKnob = 8;

private:
    void load (const ResourceGroup& group);

    // Cache keys are compared, never built as text: a paint looks pictures up without
    // allocating.
    struct FrameKey
    {
        int index = 0, width = 0, height = 0;
        bool operator== (const FrameKey& o) const noexcept { return index == o.index && width == o.width && height == o.height; }
    };
    using FrameCache = std::vector<std::pair<FrameKey, juce::Image>>; // most recent first

    struct StateKey
    {
        juce::String name;
        int width = 0, height = 0;
        bool operator< (const StateKey& o) const noexcept
        {
            return std::tie (name, width, height) < std::tie (o.name, o.width, o.height);
        }
    };

    std::map<juce::String, KnobStrip> knobs;
    std::map<juce::String, StateCrop> crops;
    std::vector<juce::Rectangle<float>> printed;
    std::map<juce::String, std::vector<ImageVariant>> images;
    std::map<juce::String, std::vector<QksStrip>> strips;
    struct CachedImage
    {
        juce::Image image;
        size_t bytes = 0;
        uint64_t lastUse = 0;
    };

    void trimStateCache();

    std::map<StateKey, CachedImage> stateCache;
    size_t stateCacheBytes = 0;
    uint64_t stateCacheClock = 0;
    std::map<juce::String, FrameCache> frameCaches;

    JUCE_DECLARE_NON_COPYABLE (AssetPack)
};

/** Reads a "QKS1" film-strip container. Accepts it only when the header is sound, the
    offset table fits in the file, every frame's offsets rise and stay inside the payload,
    and the frame size is positive. */
bool parseQksStrip (const void* data, int64_t size, int scale, AssetPack::QksStrip& result);

/** Repeated 2 x 2 box averaging while the picture is at least twice the target size,
    then one high-quality stretch to exactly width x height. */
juce::Image halveToSize (const juce::Image& image, int width, int height);

/** A @3x region [x, y, w, h] from layout.json as a @1x rectangle; empty when the value
    is not an array of at least four numbers. */
juce::Rectangle<float> parseRegion3x (const juce::var& value);

/** Pixel size for a logical size drawn from a picture stored at scale v, at display
    scale s: round-half-even of size x min (v, s), at least 1. */
int assetPixelSize (int logicalSize, int variantScale, float displayScale);
} // namespace brax::ui
