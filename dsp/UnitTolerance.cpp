/*
 * Turns a unit number into its tolerance set: four numbers return fixed sets, and any other number
 * seeds eight hashed draws, each scaled into one channel's deviation, so the same number always
 * gives the same set.
 */
#include "UnitTolerance.h"

namespace
{
constexpr std::uint32_t kGolden = 0x9E3779B9u;

// 32-bit finaliser of the Murmur3 hash.
std::uint32_t finalMix (std::uint32_t h) noexcept
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}
} // namespace

UnitTolerance unitTolerance (std::uint32_t unit) noexcept
{
    switch (unit)
    {
        case 101:  return { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        case 412:  return { 0.15f, -0.1f, 0.0f, 0.0f, 1.02f, 0.98f, 1.03f, 0.97f };
        case 733:  return { -0.3f, 0.0f, 0.1f, 0.0f, 1.25f, 1.0f, 1.0f, 1.0f };
        case 1104: return { 0.2f, -0.05f, 0.0f, 0.0f, 1.3f, 1.35f, 1.25f, 1.2f };
        default: break;
    }

    float r[8];
    std::uint32_t seed = (unit + 1u) * kGolden;
    for (int k = 0; k < 8; ++k)
    {
        // The hash times 2^-32 lies in 0..1, so r[k] lies in -1..1; a hash of 0 gives -1.
        r[k] = (float) finalMix (seed) * 2.3283064365386963e-10f * 2.0f - 1.0f;   // 2^-32
        seed += kGolden;
    }

    UnitTolerance t;
    // Threshold offsets stay within ±0.25 dB, output offsets within ±0.08 dB, and factors within
    // 0.94..1.06.
    t.thresholdOffsetL = r[0] * 0.25f;
    t.outputOffsetL = r[1] * 0.08f;
    t.driveFactorL = r[2] * 0.06f + 1.0f;
    t.timingFactorL = r[3] * 0.06f + 1.0f;
    t.thresholdOffsetR = r[4] * 0.25f;
    t.outputOffsetR = r[5] * 0.08f;
    t.driveFactorR = r[6] * 0.06f + 1.0f;
    t.timingFactorR = r[7] * 0.06f + 1.0f;
    return t;
}
