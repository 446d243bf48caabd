// The update feed comes from the network: arbitrary answers go through the same steps as
// a fetched one (parser limits, parse, signature check), and every
// text that parses as an object must come back unchanged through the single-line writer
// that the signature is computed over.
#include "FuzzSupport.h"
#include "ulmo/online/HttpRequest.h"
#include "ulmo/online/SignedJson.h"

#include <cstdint>

namespace
{
// A small fixed key keeps each run fast; the module's 3072-bit key takes the same path
// (a "sig" longer than the key is refused before any big-number work).
const juce::RSAKey key ("10001,c5f1a3b7e9d1c3a5b7e9f1d3c5a7b9e1f3d5c7a9b1e3f5d7c9a1b3e5f7d9c1b5");
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    brax::fuzz::usePrivateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) ulmo::online::maxAnswerBytes)
        return 0; // httpRequest never hands on more

    const auto answer = juce::String::createStringFromData (data, (int) size);

    // The product's path: a verified object or nothing.
    const auto verified = ulmo::online::parseSignedJson (answer, key);
    if (! verified.isVoid() && ! verified.isObject())
        brax::fuzz::fail ("parseSignedJson returned something other than an object");

    // What parseSignedJson reads: the text up to its first NUL.
    const auto text = juce::String::fromUTF8 (answer.toRawUTF8());

    if (! ulmo::online::fitsParserLimits (text))
        return 0;

    const auto parsed = juce::JSON::parse (text);

    if (parsed.isObject())
    {
        const auto canonical = ulmo::online::canonicalSignedText (parsed);
        const auto reparsed = juce::JSON::parse (ulmo::online::toSingleLineJson (parsed));

        if (! reparsed.isObject() || ulmo::online::canonicalSignedText (reparsed) != canonical)
            brax::fuzz::fail ("the single-line text does not read back as the same object");

        if (canonical.containsChar ('\n') || canonical.containsChar ('\r'))
            brax::fuzz::fail ("the single-line text has a line break");
    }

    return 0;
}
