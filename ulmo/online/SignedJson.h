#pragma once
#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

namespace ulmo::online
{

/** The deepest nesting of arrays and objects a feed may have; deeper text is refused
    before it is parsed. */
constexpr int maxJsonDepth = 32;

/** The longest run of digits a number in a feed may have; longer ones are refused before
    parsing (the framework's parser would overflow its integer while reading them). */
constexpr int maxNumberDigits = 18;

/** The most digits a number's exponent may have (the parser's exponent is an int). */
constexpr int maxExponentDigits = 4;

/** The value written as single-line JSON, as the signed text of a feed is defined:
    members in their order, ": " after a name, ", " between members and elements, no line
    breaks; in strings the quote and the backslash escaped, \b \t \n \f \r for those
    controls, \u00xx (lower-case hex) for the other characters below 32, and every other
    character (DEL and non-ASCII included) as plain UTF-8. */
juce::String toSingleLineJson (const juce::var& value);

/** The object without its "sig" member, as single-line JSON; empty when the value is not
    an object. */
juce::String canonicalSignedText (const juce::var& object);

/** SHA-256 of the text's UTF-8 bytes, the first digest byte least significant. */
juce::BigInteger sha256AsBigInteger (const juce::String& text);

/** True when the key's exponent and modulus are both non-zero. */
bool isUsableKey (const juce::RSAKey& key);

/** The number of hexadecimal digits of the key's modulus (0 for an unusable key). */
int keyHexDigits (const juce::RSAKey& key);

/** True when the object's "sig", passed through the public key, equals the digest of its
    canonical signed text. A "sig" longer than the key's modulus in hexadecimal digits is
    refused before any big-number work. */
bool verifyJsonSignature (const juce::var& object, const juce::RSAKey& key);

/** The parsed object when the text is a JSON object within the parser limits (see
    fitsParserLimits) with a valid signature; otherwise a void var. */
juce::var parseSignedJson (const juce::String& text, const juce::RSAKey& key);

/** True when the text's arrays and objects nest no deeper than maxDepth (strings are skipped). */
bool nestingWithin (const juce::String& text, int maxDepth);

/** True when the text nests no deeper than maxJsonDepth and has no run of more than
    maxNumberDigits digits (maxExponentDigits in an exponent) outside its strings: what the
    framework's parser reads safely. */
bool fitsParserLimits (const juce::String& text);

/** The hexadecimal signature of the object's canonical text under a private key
    (exponent d, modulus n): the publishing side of verifyJsonSignature. */
juce::String signJsonObject (const juce::var& object, const juce::RSAKey& privateKey);

} // namespace ulmo::online
