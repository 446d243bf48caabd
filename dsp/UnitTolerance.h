#pragma once
// Per-unit deviations of one stereo unit: threshold, output level, colour drive and
// timing per channel. Four unit numbers have fixed sets; every other number gets a
// reproducible set derived from the number by a hash.

#include <cstdint>

struct UnitTolerance
{
    float thresholdOffsetL = 0.0f;   // dB; detector gain 10^(-x/20)
    float thresholdOffsetR = 0.0f;
    float outputOffsetL = 0.0f;      // dB; wet output gain 10^(x/20)
    float outputOffsetR = 0.0f;
    float driveFactorL = 1.0f;       // multiplies the colour drive
    float driveFactorR = 1.0f;
    float timingFactorL = 1.0f;      // multiplies attack and release times
    float timingFactorR = 1.0f;
};

// Pure function: the same unit gives the same set on every call and machine.
UnitTolerance unitTolerance (std::uint32_t unit) noexcept;
