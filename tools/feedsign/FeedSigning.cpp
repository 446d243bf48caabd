#include "FeedSigning.h"

#include "ulmo/online/SignedJson.h"

namespace feedsign
{
namespace
{
/** A bounded reader of DER (the subset a private key uses). */
struct Der
{
    const juce::uint8* data;
    size_t size;
    size_t pos = 0;

    bool read (int expectedTag, Der& content)
    {
        if (pos + 2 > size || data[pos] != (juce::uint8) expectedTag)
            return false;

        ++pos;
        size_t length = data[pos++];

        if (length & 0x80)
        {
            const auto count = length & 0x7f;

            if (count == 0 || count > 4 || pos + count > size)
                return false;

            length = 0;
            for (size_t i = 0; i < count; ++i)
                length = (length << 8) | data[pos++];
        }

        if (length > size - pos)
            return false;

        content = Der { data + pos, length };
        pos += length;
        return true;
    }

    bool readInteger (juce::BigInteger& value)
    {
        Der content { nullptr, 0 };

        if (! read (0x02, content) || content.size == 0 || (content.data[0] & 0x80) != 0)
            return false; // keys hold no negative numbers

        value = {};
        juce::String hex;
        for (size_t i = 0; i < content.size; ++i)
            hex << juce::String::toHexString ((int) content.data[i]).paddedLeft ('0', 2);

        value.parseString (hex, 16);
        return true;
    }
};

bool readRsaPrivateKey (Der der, KeyPair& keys)
{
    Der seq { nullptr, 0 };
    juce::BigInteger version, n, e, d;

    if (! der.read (0x30, seq) || ! seq.readInteger (version) || ! version.isZero()
        || ! seq.readInteger (n) || ! seq.readInteger (e) || ! seq.readInteger (d))
        return false;

    if (n.isZero() || e.isZero() || d.isZero())
        return false;

    keys.privateKey = juce::RSAKey (d.toString (16) + "," + n.toString (16));
    keys.publicKey = juce::RSAKey (e.toString (16) + "," + n.toString (16));
    return true;
}

bool readPkcs8 (Der der, KeyPair& keys)
{
    static const juce::uint8 rsaEncryption[] = { 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01 };

    Der seq { nullptr, 0 }, algorithm { nullptr, 0 }, oid { nullptr, 0 }, inner { nullptr, 0 };
    juce::BigInteger version;

    if (! der.read (0x30, seq) || ! seq.readInteger (version) || ! seq.read (0x30, algorithm)
        || ! algorithm.read (0x06, oid) || ! seq.read (0x04, inner))
        return false;

    if (oid.size != sizeof (rsaEncryption) || std::memcmp (oid.data, rsaEncryption, oid.size) != 0)
        return false;

    return readRsaPrivateKey (inner, keys);
}
} // namespace

bool readPrivateKeyPem (const juce::String& pem, KeyPair& keys, juce::String& error)
{
    const bool pkcs8 = pem.contains ("-----BEGIN PRIVATE KEY-----");
    const bool pkcs1 = pem.contains ("-----BEGIN RSA PRIVATE KEY-----");

    if (pem.contains ("ENCRYPTED") || pem.contains ("Proc-Type:"))
    {
        error = "the private key is encrypted; give an unencrypted PEM file";
        return false;
    }

    if (! pkcs8 && ! pkcs1)
    {
        error = "not a PEM RSA private key (BEGIN PRIVATE KEY or BEGIN RSA PRIVATE KEY)";
        return false;
    }

    const auto body = pem.fromFirstOccurrenceOf (pkcs8 ? "-----BEGIN PRIVATE KEY-----" : "-----BEGIN RSA PRIVATE KEY-----", false, false)
                         .upToFirstOccurrenceOf ("-----END", false, false)
                         .removeCharacters (" \t\r\n");

    juce::MemoryOutputStream der;

    if (body.isEmpty() || ! juce::Base64::convertFromBase64 (der, body))
    {
        error = "the PEM body is not base64";
        return false;
    }

    const Der reader { static_cast<const juce::uint8*> (der.getData()), der.getDataSize() };

    if (! (pkcs8 ? readPkcs8 (reader, keys) : readRsaPrivateKey (reader, keys)))
    {
        error = "the key is not an RSA private key this tool can read";
        return false;
    }

    if (ulmo::online::keyHexDigits (keys.publicKey) * 4 < 2048)
    {
        error = "the key is shorter than 2048 bits";
        return false;
    }

    return true;
}

juce::String signFeed (const juce::String& feedText, const KeyPair& keys, juce::String& error)
{
    if (! ulmo::online::fitsParserLimits (feedText))
    {
        error = "the feed nests deeper, or has longer numbers, than the module accepts";
        return {};
    }

    const auto parsed = juce::JSON::parse (feedText);
    auto* object = parsed.getDynamicObject();

    if (object == nullptr)
    {
        error = "the feed is not a JSON object";
        return {};
    }

    object->removeProperty ("sig");
    const auto sig = ulmo::online::signJsonObject (parsed, keys.privateKey);

    if (sig.isEmpty())
    {
        error = "signing failed";
        return {};
    }

    object->setProperty ("sig", sig);
    const auto signedText = ulmo::online::toSingleLineJson (parsed);

    // What the module will do with it.
    if (! ulmo::online::parseSignedJson (signedText, keys.publicKey).isObject())
    {
        error = "the signed feed does not verify with the key's public part";
        return {};
    }

    return signedText;
}
} // namespace feedsign
