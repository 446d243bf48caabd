#pragma once
#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

/** The publishing side of the update feed: reading the maker's private key and signing a
    feed so that the module's check accepts it. Never part of the shipped modules. */
namespace feedsign
{
struct KeyPair
{
    juce::RSAKey privateKey; // exponent d, modulus n
    juce::RSAKey publicKey;  // exponent e, modulus n
};

/** Reads an unencrypted RSA private key in PEM form: PKCS#8 ("BEGIN PRIVATE KEY") or
    PKCS#1 ("BEGIN RSA PRIVATE KEY"), as OpenSSL writes them. On failure returns false with a
    reason in error (which never contains key material). */
bool readPrivateKeyPem (const juce::String& pem, KeyPair& keys, juce::String& error);

/** Parses the feed, replaces any "sig" with the signature of the rest under the private key,
    and returns the signed feed as one line of JSON (members in the feed's order, "sig" last).
    Returns an empty text with a reason in error when the feed is not a JSON object. */
juce::String signFeed (const juce::String& feedText, const KeyPair& keys, juce::String& error);
} // namespace feedsign
