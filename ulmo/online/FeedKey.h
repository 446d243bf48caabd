#pragma once
#include <juce_cryptography/juce_cryptography.h>

namespace ulmo::online
{
/** The public key that verifies the maker's update feed (3072-bit RSA, exponent 65537).
    Only the public exponent and modulus are in the module; the private key stays with the
    maker, who signs each feed with tools/feedsign. */
juce::RSAKey productFeedKey();
} // namespace ulmo::online
