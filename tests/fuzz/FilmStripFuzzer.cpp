// The "QKS1" film-strip container: a container that passes the checks must give frames
// that lie wholly inside its bytes, in order.
#include "FuzzSupport.h"
#include "editor/assets/AssetPack.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so a read past the end is seen by the sanitizer.
    std::vector<uint8_t> bytes (data, data + size);
    brax::ui::AssetPack::QksStrip strip;
    if (! brax::ui::parseQksStrip (bytes.data(), (int64_t) bytes.size(), 2, strip))
        return 0;

    if (strip.frameCount <= 0 || strip.frameWidth <= 0 || strip.frameHeight <= 0 || strip.scale != 2)
        brax::fuzz::fail ("accepted a container with a bad header");

    const auto* begin = bytes.data();
    const auto* end = begin + bytes.size();
    const uint8_t* previousEnd = nullptr;
    for (int i = 0; i < strip.frameCount; ++i)
    {
        const auto [frame, length] = strip.frameBytes (i);
        if (frame < strip.payload || frame < begin || frame > end || length > (size_t) (end - frame))
            brax::fuzz::fail ("a frame lies outside the container");
        if (i > 0 && frame != previousEnd)
            brax::fuzz::fail ("frames are not back to back");
        previousEnd = frame + length;
    }
    if (previousEnd != strip.payload + strip.payloadSize && strip.payload + strip.payloadSize > end)
        brax::fuzz::fail ("the payload runs past the container");
    return 0;
}
