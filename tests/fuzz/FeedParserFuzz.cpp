// Fuzz entry for the update feed's reader: arbitrary bytes go through the same steps as an
// answer from the network (nesting guard, parse, signature check), and every text that
// parses as an object must come back unchanged through the single-line writer.
#include "ulmo/online/SignedJson.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
const juce::RSAKey& fuzzKey()
{
    // A fixed key (the digest never matches by chance, so this only exercises the refusals).
    static const juce::RSAKey key ("10001,c5f1a3b7e9d1c3a5b7e9f1d3c5a7b9e1f3d5c7a9b1e3f5d7c9a1b3e5f7d9c1b5");
    return key;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    (void) ulmo::online::parseSignedJson (text, fuzzKey());

    if (! ulmo::online::nestingWithin (text, ulmo::online::maxJsonDepth))
        return 0;

    const auto parsed = juce::JSON::parse (text);

    if (parsed.isObject())
    {
        const auto canonical = ulmo::online::canonicalSignedText (parsed);
        const auto again = ulmo::online::canonicalSignedText (juce::JSON::parse (ulmo::online::toSingleLineJson (parsed)));

        if (canonical != again)
            std::abort();
    }

    return 0;
}
