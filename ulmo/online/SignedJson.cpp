/*
 * Writes JSON values as the single-line text a feed's signature covers, makes and checks RSA
 * signatures over that text, and screens raw feed text before the framework's parser reads it.
 * parseSignedJson is the entry point: it cuts the text at any NUL, refuses text that
 * fitsParserLimits rejects, parses it, and keeps the result only when it is an object that
 * verifyJsonSignature accepts. Signing and verifying both hash canonicalSignedText, which drops
 * "sig" and runs the rest through toSingleLineJson, so the two sides agree only while they write
 * the same bytes. StringTracker is shared by the nesting scan and the number scan, so neither one
 * counts brackets or digits inside strings.
 */
#include "ulmo/online/SignedJson.h"

#include <charconv>
#include <cmath>

namespace ulmo::online
{
namespace
{
/** Reads the exponent and modulus a juce::RSAKey keeps to itself. */
struct KeyParts : juce::RSAKey
{
    // Copies the key so that the inherited part1 and part2 can be read through the accessors
    // below.
    explicit KeyParts (const juce::RSAKey& key) : juce::RSAKey (key) {}
    const juce::BigInteger& exponent() const noexcept { return part1; }
    const juce::BigInteger& modulus() const noexcept  { return part2; }
};

void writeUtf8 (juce::MemoryOutputStream& out, juce::juce_wchar c)
{
    // Four bytes hold any character in UTF-8. The byte count is taken first so that only the
    // encoded bytes are written, e.g. 1 for 'A'.
    char bytes[4];
    const auto n = juce::CharPointer_UTF8 (bytes).getBytesRequiredFor (c);
    juce::CharPointer_UTF8 dest (bytes);
    dest.write (c);
    out.write (bytes, n);
}

void writeString (juce::MemoryOutputStream& out, const juce::String& text)
{
    static const char hex[] = "0123456789abcdef";
    out << '"';

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        switch (c)
        {
            case '"':  out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\b': out << "\\b";  break;
            case '\t': out << "\\t";  break;
            case '\n': out << "\\n";  break;
            case '\f': out << "\\f";  break;
            case '\r': out << "\\r";  break;
            default:
                if (c < 32)
                {
                    const char escaped[] = { '\\', 'u', '0', '0', hex[(c >> 4) & 15], hex[c & 15] };
                    out.write (escaped, sizeof (escaped));
                }
                else
                {
                    writeUtf8 (out, c);
                }
                break;
        }
    }

    out << '"';
}

/** The framework's text for a double when it reads back as the same value, else the
    shortest text that does (the signed text must survive being written and read again). */
juce::String doubleText (double d)
{
    // NaN and the infinities have no JSON form, so they are written as null.
    if (! std::isfinite (d))
        return "null";

    const auto framework = juce::var (d).toString();

    // The framework's text is kept only when reading it back gives the same double. Otherwise
    // std::to_chars writes the shortest text that reads back exactly.
    if (framework.getDoubleValue() == d)
        return framework;

    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), d);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

void write (juce::MemoryOutputStream& out, const juce::var& v)
{
    // Strings, void, undefined and booleans are tested before arrays and objects. Anything still
    // left, such as an integer, is written as the var's own text.
    if (v.isString())
    {
        writeString (out, v.toString());
    }
    else if (v.isVoid())
    {
        out << "null";
    }
    else if (v.isUndefined())
    {
        out << "undefined";
    }
    else if (v.isBool())
    {
        out << (static_cast<bool> (v) ? "true" : "false");
    }
    else if (v.isDouble())
    {
        out << doubleText (static_cast<double> (v));
    }
    else if (v.isArray())
    {
        out << '[';
        const auto* array = v.getArray();

        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << ", ";
            write (out, array->getReference (i));
        }

        out << ']';
    }
    else if (auto* object = v.getDynamicObject())
    {
        // Members go out in the order the object stores them, and nothing is sorted. The signed
        // text therefore depends on member order.
        out << '{';
        const auto& props = object->getProperties();

        for (int i = 0; i < props.size(); ++i)
        {
            if (i > 0)
                out << ", ";
            writeString (out, props.getName (i).toString());
            out << ": ";
            write (out, props.getValueAt (i));
        }

        out << '}';
    }
    else
    {
        out << v.toString(); // integers
    }
}
} // namespace

juce::String toSingleLineJson (const juce::var& value)
{
    juce::MemoryOutputStream out;
    write (out, value);
    // The stream holds UTF-8 bytes, which are read back with their exact byte count.
    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}

juce::String canonicalSignedText (const juce::var& object)
{
    auto* source = object.getDynamicObject();

    if (source == nullptr)
        return {};

    // A fresh object is filled, so the caller's object keeps its "sig". The other members keep
    // their order.
    juce::DynamicObject::Ptr copy (new juce::DynamicObject());
    const auto& props = source->getProperties();

    for (int i = 0; i < props.size(); ++i)
        if (props.getName (i).toString() != "sig")
            copy->setProperty (props.getName (i), props.getValueAt (i));

    return toSingleLineJson (juce::var (copy.get()));
}

juce::BigInteger sha256AsBigInteger (const juce::String& text)
{
    juce::BigInteger value;
    value.loadFromMemoryBlock (juce::SHA256 (text.toUTF8()).getRawData());
    return value;
}

bool isUsableKey (const juce::RSAKey& key)
{
    const KeyParts parts (key);
    // Signing and verifying both call this before any big-number work, so a zero or negative part
    // stops them early.
    return key.isValid() && ! parts.exponent().isZero() && ! parts.modulus().isZero()
        && ! parts.exponent().isNegative() && ! parts.modulus().isNegative();
}

int keyHexDigits (const juce::RSAKey& key)
{
    if (! isUsableKey (key))
        return 0;

    // The highest set bit gives the hex digit count. For example, a 2048-bit modulus has highest
    // bit 2047, so 2047 / 4 + 1 = 512 digits.
    return KeyParts (key).modulus().getHighestBit() / 4 + 1;
}

bool verifyJsonSignature (const juce::var& object, const juce::RSAKey& key)
{
    if (! object.isObject())
        return false;

    const auto sigText = object.getProperty ("sig", {}).toString();

    // The length test bounds the input to parseString by the key's size. With a 512-digit modulus,
    // a 513-digit sig is refused without being parsed.
    if (sigText.isEmpty() || ! isUsableKey (key) || sigText.length() > keyHexDigits (key))
        return false;

    juce::BigInteger s;
    s.parseString (sigText, 16);

    // A zero or negative signature is not passed through the key. It stays zero.
    if (s.isZero() || s.isNegative())
        s.clear();
    else
        key.applyToValue (s);

    // The digest is rebuilt from the parsed values, not from the received bytes, and the signature
    // must match it after passing through the public key.
    return s == sha256AsBigInteger (canonicalSignedText (object));
}

// Follows the strings of a JSON text one character at a time as the framework's parser reads
// them: in double or single quotes, with backslash escapes.
struct StringTracker
{
    // Takes the next character; true when it belongs to a string, its quotes included.
    bool step (juce::juce_wchar c) noexcept
    {
        // Inside a string, every character counts as string text. A backslash marks the next
        // character as escaped, so in "a\"b" the middle quote does not end the string. Only the
        // same quote kind that opened the string closes it.
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            return true;
        }

        // A single quote opens a string too, in the same way as a double quote.
        if (c == '"' || c == '\'')
        {
            quote = c;
            return true;
        }

        return false;
    }

    juce::juce_wchar quote = 0;
    bool escaped = false;
};

bool nestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    StringTracker strings;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (strings.step (c))
            continue;

        if (c == '[' || c == '{')
        {
            // Depth rises on each opener outside strings, and the scan stops at the first opener
            // past maxDepth. With maxDepth 32, the 33rd nested bracket fails.
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return true;
}

bool fitsParserLimits (const juce::String& text)
{
    if (! nestingWithin (text, maxJsonDepth))
        return false;

    StringTracker strings;
    juce::juce_wchar previous = 0;
    bool afterMinus = false;
    int digits = 0, exponentDigits = -1;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Each character goes through the tracker exactly once. Only characters outside strings
        // count as digits, minus signs or exponent markers.
        const bool outside = ! strings.step (c);
        const bool digit = outside && c >= '0' && c <= '9';

        // The parser takes whatever follows a minus sign (after blanks) as a number's
        // first digit: anything but a digit there is refused.
        if (afterMinus && ! juce::CharacterFunctions::isWhitespace (c))
        {
            if (! digit)
                return false;
            afterMinus = false;
        }

        // A minus right after e or E is an exponent sign, not the start of a number, so it sets no
        // flag.
        if (outside && c == '-' && previous != 'e' && previous != 'E')
            afterMinus = true;
        // This counts the current run of digits outside strings, and any other character resets
        // it. For example, a 19-digit run reaches 19 and is refused.
        digits = digit ? digits + 1 : 0;

        // An exponent's digits: after 'e' or 'E' and an optional sign.
        if (outside && (c == 'e' || c == 'E'))
            exponentDigits = 0;
        else if (exponentDigits == 0 && (c == '+' || c == '-') && (previous == 'e' || previous == 'E'))
            exponentDigits = 0;
        else if (digit && exponentDigits >= 0)
            ++exponentDigits;
        else
            exponentDigits = -1;

        // In 1e12345, the e sets the exponent count to 0 and the five digits raise it to 5, past
        // maxExponentDigits, so the text is refused. The e in true or false also sets the count to
        // 0, but the next letter sets it back to -1.
        if (digits > maxNumberDigits || exponentDigits > maxExponentDigits)
            return false;

        previous = c;
    }

    // A text that ends with a minus still waiting for its digit is refused as well.
    return ! afterMinus;
}

juce::var parseSignedJson (const juce::String& answer, const juce::RSAKey& key)
{
    // A text made from bytes with a NUL in them ends there, but keeps the bytes after it,
    // and the framework's parser reads on past the NUL: both see a copy that truly ends.
    const auto text = juce::String::fromUTF8 (answer.toRawUTF8());

    // The limits are checked on the raw text first, so the parser never reads nesting or numbers
    // past them.
    if (! fitsParserLimits (text))
        return {};

    auto parsed = juce::JSON::parse (text);

    // A parsed array or scalar is never returned, whatever its signature.
    if (parsed.isObject() && verifyJsonSignature (parsed, key))
        return parsed;

    return {};
}

juce::String signJsonObject (const juce::var& object, const juce::RSAKey& privateKey)
{
    if (! object.isObject() || ! isUsableKey (privateKey))
        return {};

    // Signing hashes the same canonical text that the verifier rebuilds, so the object verifies
    // only while its members keep their values and order.
    auto value = sha256AsBigInteger (canonicalSignedText (object));

    // A zero digest or a failed key operation gives an empty result instead of a signature.
    if (value.isZero() || ! privateKey.applyToValue (value))
        return {};

    // The signature is written in base 16, the form the verifier parses back.
    return value.toString (16);
}

} // namespace ulmo::online
