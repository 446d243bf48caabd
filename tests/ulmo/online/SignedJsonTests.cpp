/*
 * Tests the helpers behind signed feeds. toSingleLineJson writes a value as one line of text whose
 * exact bytes are what gets signed. canonicalSignedText is that text with the "sig" member
 * removed, and sha256AsBigInteger turns the digest into a number. parseSignedJson combines these
 * with key checks and the pre-parse limits nestingWithin and fitsParserLimits, and returns an
 * object only when the signature verifies. The signing tests append a signature made with the test
 * key pair from feedtest::keys to variants of one feed. They then check which variants
 * parseSignedJson accepts. compareVersions has its own table at the end.
 */
#include "FeedTestSupport.h"

#include "ulmo/online/FeedKey.h"
#include "ulmo/ui/Helpers.h"

using namespace ulmo::online;

namespace
{
using ulmo::utf8;

// Members are set in the order given, and the one-line writer keeps that order, as
// NestedValuesOnOneLine relies on.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    for (auto& m : members)
        o->setProperty (m.first, m.second);
    return juce::var (o.get());
}
} // namespace

TEST (SingleLineJson, StringsAreEscapedAsTheSignedTextIsDefined)
{
    struct Case { juce::String value; const char* expected; };
    const Case cases[] = {
        { "plain",                       "\"plain\"" },
        { "say \"hi\"",                  "\"say \\\"hi\\\"\"" },
        { "back\\slash",                 "\"back\\\\slash\"" },
        { "/slash/",                     "\"/slash/\"" },
        { juce::String::charToString (0x7f), "\"\x7f\"" },                         // DEL stays plain
        { utf8 ("caf\xc3\xa9 \xe2\x82\xac"), "\"caf\xc3\xa9 \xe2\x82\xac\"" },     // non-ASCII as UTF-8
        { utf8 ("\xf0\x9f\x8e\x9b"),         "\"\xf0\x9f\x8e\x9b\"" },             // beyond the BMP, one code point
        { utf8 ("\xc2\xb7 \xc2\xb5"),        "\"\xc2\xb7 \xc2\xb5\"" },
    };

    for (auto& c : cases)
        EXPECT_EQ (toSingleLineJson (c.value), utf8 (c.expected)) << c.value;
}

TEST (SingleLineJson, EveryControlCharacter)
{
    for (juce::juce_wchar c = 1; c < 32; ++c)
    {
        juce::String expected;
        switch (c)
        {
            case 8:  expected = "\\b"; break;
            case 9:  expected = "\\t"; break;
            case 10: expected = "\\n"; break;
            case 12: expected = "\\f"; break;
            case 13: expected = "\\r"; break;
            default: expected = "\\u00" + juce::String::toHexString ((int) c).paddedLeft ('0', 2).toLowerCase(); break;
        }

        EXPECT_EQ (toSingleLineJson (juce::String::charToString (c)), "\"" + expected + "\"") << (int) c;
    }

    // Bell, vertical tab, escape, unit separator: lower-case hex, not the framework's "\a".
    EXPECT_EQ (toSingleLineJson (juce::String::charToString (7)), "\"\\u0007\"");
    EXPECT_EQ (toSingleLineJson (juce::String::charToString (0x1b)), "\"\\u001b\"");
    EXPECT_EQ (toSingleLineJson (juce::String::charToString (0x1f)), "\"\\u001f\"");
}

TEST (SingleLineJson, NestedValuesOnOneLine)
{
    juce::Array<juce::var> inner { juce::var (1), juce::var ("two"), juce::var (true) };
    juce::Array<juce::var> empty;

    const auto value = object ({
        { "b", juce::var (inner) },
        { "a", object ({ { "x", juce::var() }, { "y", juce::var (false) }, { "z", juce::var (empty) } }) },
        { "n", juce::var (juce::Array<juce::var> { juce::var (juce::Array<juce::var> { 3, 4 }), object ({}) }) },
        { "quote\"key", juce::var ("v") },
        { "big", juce::var ((juce::int64) 1234567890123LL) },
        { "half", juce::var (0.5) },
    });

    // Members come out in insertion order ("b" before "a"), with ", " and ": " as separators.
    // Empty containers are written as [] and {}.
    EXPECT_EQ (toSingleLineJson (value),
               "{\"b\": [1, \"two\", true], \"a\": {\"x\": null, \"y\": false, \"z\": []}, "
               "\"n\": [[3, 4], {}], \"quote\\\"key\": \"v\", \"big\": 1234567890123, \"half\": 0.5}");
}

TEST (SingleLineJson, NumbersReadBackAsTheSameValue)
{
    // Each number must read back as the same value, and writing it a second time must give the
    // same text, so the signed text stays stable.
    for (auto* text : { "0.5", "6e-4", "0.1", "1e300", "-2.5e-308", "123456.789", "3.0", "0.30000000000000004" })
    {
        const auto value = juce::JSON::parse (juce::String ("[") + text + "]")[0];
        const auto written = toSingleLineJson (value);
        EXPECT_EQ (juce::JSON::parse ("[" + written + "]")[0], value) << text << " written as " << written;
        EXPECT_EQ (toSingleLineJson (juce::JSON::parse ("[" + written + "]")[0]), written) << text;
    }
}

TEST (SingleLineJson, CanonicalTextDropsOnlySigAndKeepsOrder)
{
    const auto parsed = juce::JSON::parse (R"({"z": 1, "sig": "ab", "Sig": 2, "a": ["x"]})");
    // Only the member named exactly "sig" is removed; "Sig" stays, and the others keep their
    // order.
    EXPECT_EQ (canonicalSignedText (parsed), R"({"z": 1, "Sig": 2, "a": ["x"]})");
    // Anything that is not an object gives empty text.
    EXPECT_EQ (canonicalSignedText (juce::var ("not an object")), "");
    EXPECT_EQ (canonicalSignedText (juce::JSON::parse ("[1, 2]")), "");
}

TEST (SingleLineJson, DigestIsLittleEndian)
{
    // SHA-256 of "abc" begins ba 78 16 bf and ends f2 00 15 ad: the first byte is least significant.
    const auto d = sha256AsBigInteger ("abc");
    // Reading the first digest byte as least significant reverses the byte order, so the hex
    // starts with the last byte (ad) and ends with the first (ba).
    EXPECT_EQ (d.toString (16), "ad1500f261ff10b49c7a1796a36103b02322ae5dde404141eacf018fbf1678ba");
}

//==============================================================================
TEST (FeedSignature, Table)
{
    const auto& k = feedtest::keys();
    const auto base = juce::String (R"({"product": "BRAX TX9", "latest": "1.0.2", "notes": ["a\"b", "caf)")
                    + utf8 ("\xc3\xa9") + R"("], "critical": false})";

    auto parsed = juce::JSON::parse (base);
    const auto sig = signJsonObject (parsed, k.privateKey);
    ASSERT_TRUE (sig.isNotEmpty());

    // Inserts the signature as the last member by replacing the closing brace of the given text.
    auto withSig = [] (juce::String json, const juce::String& s)
    {
        return json.dropLastCharacters (1) + ", \"sig\": \"" + s + "\"}";
    };

    const auto genuine = withSig (base, sig);
    // The sig member sits first here; verification uses the canonical text without sig, so its
    // position does not matter.
    const auto sigFirst = R"({"sig": ")" + sig + "\", " + base.substring (1);

    // The same members and values written differently: whitespace and escapes.
    const auto reformatted = juce::String ("{\n  \"product\" :\"BRAX\\u0020TX9\",\"latest\":\"1.0.2\",\n")
                           + "\t\"notes\": [ \"a\\\"b\", \"caf\\u00e9\" ] , \"critical\" : false, \"sig\":\"" + sig + "\"\n}";

    // The same members in a different order give different canonical text, so the signature no
    // longer matches.
    const auto reordered = withSig (R"({"latest": "1.0.2", "product": "BRAX TX9", "notes": ["a\"b", "caf)"
                                    + utf8 ("\xc3\xa9") + R"("], "critical": false})", sig);
    const auto changedValue = withSig (base.replace ("1.0.2", "1.0.3"), sig);

    juce::RSAKey otherPublic, otherPrivate;
    // A fresh 512-bit pair is enough to show that a signature from any other private key is
    // rejected.
    juce::RSAKey::createKeyPair (otherPublic, otherPrivate, 512);
    // This signature is genuine, but it was made over a different object.
    const auto otherContent = withSig (base, signJsonObject (juce::JSON::parse (R"({"product": "BRAX TX9"})"), k.privateKey));
    const auto otherKey = withSig (base, signJsonObject (parsed, otherPrivate));

    const auto digits = keyHexDigits (k.publicKey);
    // With one leading zero more than the key has hex digits, the signature is refused. Zeros up
    // to exactly that count are still accepted, as paddedToLimit shows.
    const auto tooLong = withSig (base, juce::String::repeatedString ("0", digits + 1 - sig.length()) + sig);
    const auto paddedToLimit = withSig (base, juce::String::repeatedString ("0", digits - sig.length()) + sig);

    struct Case { const char* name; juce::String text; juce::RSAKey key; bool verifies; };
    const Case cases[] = {
        { "genuine",                    genuine,                  k.publicKey, true },
        { "sig written first",          sigFirst,                 k.publicKey, true },
        { "whitespace and escapes",     reformatted,              k.publicKey, true },
        { "sig padded to the key size", paddedToLimit,            k.publicKey, true },
        { "members reordered",          reordered,                k.publicKey, false },
        { "a value changed",            changedValue,             k.publicKey, false },
        { "sig missing",                base,                     k.publicKey, false },
        { "sig empty",                  withSig (base, ""),       k.publicKey, false },
        { "sig longer than the key",    tooLong,                  k.publicKey, false },
        { "sig negative",               withSig (base, "-" + sig), k.publicKey, false },
        { "sig zero",                   withSig (base, "0"),      k.publicKey, false },
        { "sig not hexadecimal",        withSig (base, "xyz"),    k.publicKey, false },
        { "sig for other content",      otherContent,             k.publicKey, false },
        { "sig by another key",         otherKey,                 k.publicKey, false },
        { "key not valid",              genuine,                  juce::RSAKey(), false },
        { "key with zero exponent",     genuine,                  juce::RSAKey ("0,abcdef"), false },
        { "the product's key",          genuine,                  productFeedKey(), false },
        { "not JSON",                   "sig: " + sig,            k.publicKey, false },
        { "an array",                   "[" + genuine + "]",      k.publicKey, false },
    };

    for (auto& c : cases)
    {
        const auto result = parseSignedJson (c.text, c.key);
        // Only input that verifies comes back as an object; every refusal gives a non-object.
        EXPECT_EQ (result.isObject(), c.verifies) << c.name;
        if (c.verifies)
        {
            EXPECT_EQ (result.getProperty ("latest", {}).toString(), "1.0.2") << c.name;
        }
    }
}

TEST (FeedSignature, ProductKeyIsARealKey)
{
    const auto key = productFeedKey();
    EXPECT_TRUE (isUsableKey (key));
    // Each hex digit carries 4 bits, so this asks for a modulus of at least 2048 bits.
    EXPECT_GE (keyHexDigits (key) * 4, 2048);
    // The part before the comma is the exponent in hex; 10001 is the common exponent 65537.
    EXPECT_EQ (key.toString().upToFirstOccurrenceOf (",", false, false), "10001");
}

TEST (FeedSignature, DeepNestingIsRefusedBeforeParsing)
{
    // 100000 levels are refused by the depth check before the parser would have to descend into
    // them.
    const auto deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    EXPECT_FALSE (nestingWithin (deep, maxJsonDepth));
    EXPECT_FALSE (parseSignedJson (deep, feedtest::keys().publicKey).isObject());

    // Brackets inside strings (either quote) do not count; brackets outside them do.
    EXPECT_TRUE (nestingWithin ("{\"a\": \"" + juce::String::repeatedString ("[", 100) + "\"}", maxJsonDepth));
    // A single-quoted string is skipped too, including a quote escaped inside it.
    EXPECT_TRUE (nestingWithin ("{'a': '\\'" + juce::String::repeatedString ("[", 100) + "'}", maxJsonDepth));
    // A double quote inside single quotes opens no string, so the 100 brackets after "b" count as
    // nesting.
    EXPECT_FALSE (nestingWithin ("{'a': '\"', \"b\": " + juce::String::repeatedString ("[", 100) + "}", maxJsonDepth));
    // Exactly maxJsonDepth levels are allowed; one more is refused, as the last case of the next
    // table shows.
    EXPECT_TRUE (nestingWithin (juce::String::repeatedString ("[", maxJsonDepth), maxJsonDepth));
}

TEST (FeedSignature, OverlongNumbersAreRefusedBeforeParsing)
{
    const auto digits = [] (int n) { return juce::String::repeatedString ("7", n); };

    struct Case { juce::String text; bool fits; };
    // Digits are counted per number, with a separate limit for exponent digits; digits inside
    // strings of either quote are not counted.
    const Case cases[] = {
        { "{\"n\": " + digits (maxNumberDigits) + "}",                true },
        { "{\"n\": -" + digits (maxNumberDigits) + ".5e10}",          true },
        { "{\"n\": \"" + digits (200) + "\"}",                        true },  // inside a string
        { "{'n': '\\'" + digits (200) + "'}",                         true },
        { "{\"n\": " + digits (maxNumberDigits + 1) + "}",            false },
        { "{\"n\": " + digits (40) + ".5}",                          false },
        { "{\"n\": 1e" + digits (maxNumberDigits + 1) + "}",          false },
        { "{\"n\": 1.5e-" + digits (maxExponentDigits) + "}",        true },
        { "{\"n\": 1.5E+" + digits (maxExponentDigits + 1) + "}",    false },
        { "{\"n\": -3e" + digits (maxExponentDigits + 1) + "}",      false },
        { "{\"e\": \"e" + digits (50) + "\"}",                        true },
        { "{\"n\": - \t" + digits (maxNumberDigits) + "}",           true },
        { "{\"n\": -x" + digits (5) + "}",                            false }, // the parser would read 'x' as a digit
        { "{\"n\": -" + juce::String::charToString (0x10ffff) + digits (13) + "}", false },
        { "{\"n\": -}",                                               false },
        { "{\"n\": \"-x\"}",                                           true },
        { juce::String::repeatedString ("[", maxJsonDepth + 1),        false },
    };

    for (auto& c : cases)
        EXPECT_EQ (fitsParserLimits (c.text), c.fits) << c.text;

    // Bytes after a NUL are not read: the parser never sees what the limits did not check.
    const char withNul[] = "{\"n\": [1, \0 77777777777777777777777777777]}";
    // The length is passed explicitly, so the NUL and the digits after it reach parseSignedJson;
    // the input must not verify.
    const auto afterNul = juce::String::createStringFromData (withNul, (int) sizeof (withNul) - 1);
    EXPECT_FALSE (parseSignedJson (afterNul, feedtest::keys().publicKey).isObject());

    // A genuine feed with the longest number the parser reads safely still verifies.
    auto feed = juce::JSON::parse ("{\"product\": \"BRAX TX9\", \"n\": " + digits (maxNumberDigits) + "}");
    // The signature is made over the parsed object and then added as "sig"; the one-line rewrite
    // of the whole object must then verify.
    feed.getDynamicObject()->setProperty ("sig", signJsonObject (feed, feedtest::keys().privateKey));
    EXPECT_TRUE (parseSignedJson (toSingleLineJson (feed), feedtest::keys().publicKey).isObject());
}

//==============================================================================
TEST (CompareVersions, Table)
{
    struct Case { const char* a; const char* b; int expected; };
    // Shown by the table: parts are compared as numbers and missing parts count as 0. Text after a
    // number is ignored, so "1.1-beta" equals "1.1". A non-numeric or empty part reads as 0, and
    // surrounding spaces are ignored. Values beyond 32 bits clamp to the int limits.
    const Case cases[] = {
        { "1.0.2", "1.0.1", 1 },   { "1.0.1", "1.0.2", -1 }, { "1.0.1", "1.0.1", 0 },
        { "1.0.10", "1.0.9", 1 },  { "1.0", "1.0.0", 0 },    { "1.1-beta", "1.1", 0 },
        { "1.a", "1.0", 0 },       { " 1.2 ", "1.2", 0 },     { "", "", 0 },
        { "", "0.0", 0 },          { "", "0.1", -1 },         { "2", "1.9.9", 1 },
        { "1..2", "1.0.2", 0 },    { "-1", "0", -1 },         { "+3", "3", 0 },
        { "99999999999", "2147483647", 0 },                   { "-99999999999", "-2147483648", 0 },
        { "1.0.1", "1.0.1.0.0", 0 }, { "1.0.1.1", "1.0.1", 1 },
    };

    for (auto& c : cases)
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
}
