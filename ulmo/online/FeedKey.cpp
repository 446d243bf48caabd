/*
 * Builds the RSA public key that checks the update feed's signature from a fixed hex modulus kept
 * in the module as text. Each call makes a new key object from the same constant strings.
 */
#include "ulmo/online/FeedKey.h"

namespace ulmo::online
{
juce::RSAKey productFeedKey()
{
    static const char* const modulus =
        "9ed38d84ca16be6f8489b347af26fbd93bdfaeb74f4e29b603301a96031953cc"
        "ca099e05cb28038b34c799f413debc7eb7b766f91aaae0895ab0731668d45c6e"
        "d3fc8252e6f626213d6a1e23c009cfcc44343d73800c0098064c74be08c1c93f"
        "caef124c052e0d79a9bebc43d3c380076913d7011371b9f3c8f5a949d43730f5"
        "490284e3f6de0db9142b7df6f9be399ead89f93503359c58a9d34ddb3f4d2089"
        "37d918e29521926c76e4097bbd6333caa43cec2b90e2a1aee47b878b5f609b97"
        "c7928b792268d820d957bccc9a52ce9c9d000e295d903f8908852abe6fc3ba7f"
        "a4268fee30e30a53bbb9d99ad41c00223cd02a771fe4cf9c535416b3f916ca0a"
        "20f02e6e2618de8030ccf573fea336227facf5f0137f68c01f20b8c514e9a8d3"
        "b0c654053448b88f3ad6b87eb44a8f130cc1488cea926f8b94d0d06b8d6e8483"
        "cace3286b8f7438e7a5421a8ac90c660a048cc24bbfa7a7e4d71c50ccf905333"
        "4b959ed548964bb18738f796046c148bd6faa7217afca50d4bb76e4712f19825";

    // juce::RSAKey reads two hex values joined by a comma, the exponent first and the modulus
    // second, so this prefix supplies the public exponent.
    return juce::RSAKey (juce::String ("10001,") + modulus);
}
} // namespace ulmo::online
