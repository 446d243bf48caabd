#pragma once
// Shared helpers for the engine tests (plain C++, no JUCE).

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Detector.h"

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
 #include <xmmintrin.h>
 #define BRAX_TEST_HAS_MXCSR 1
#else
 #define BRAX_TEST_HAS_MXCSR 0
#endif

// Switches flush-to-zero and denormals-are-zero on for its lifetime, as the processor's
// block worker does on the audio thread, and restores the previous mode afterwards.
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
#if BRAX_TEST_HAS_MXCSR
        saved = _mm_getcsr();
        _mm_setcsr (saved | 0x8040u);   // FTZ (bit 15) | DAZ (bit 6)
#endif
    }

    ~ScopedFlushDenormals()
    {
#if BRAX_TEST_HAS_MXCSR
        _mm_setcsr (saved);
#endif
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
    unsigned int saved = 0;
};

inline double gainToDb (double g) { return 20.0 * std::log10 (g); }

// Bit equality, except that any NaN equals any NaN: the sign and payload of a NaN depend
// on which operand the compiler puts first, in a plain form as much as in a packed one.
inline bool sameBitsAnyNaN (float a, float b) { return (a != a && b != b) || std::memcmp (&a, &b, sizeof a) == 0; }
inline bool sameBitsAnyNaN (double a, double b) { return (a != a && b != b) || std::memcmp (&a, &b, sizeof a) == 0; }

// Every envelope of two detector states by sameBitsAnyNaN, and the same hold count.
inline bool sameBitsAnyNaN (const DetectorState& a, const DetectorState& b)
{
    const float fa[] = { a.rmsPower, a.allInTarget, a.gr, a.memory, a.slamGr, a.progRaw, a.progFast,
                         a.progSlow, a.progActivity, a.lastGr, a.shapePhase, a.holdPeak };
    const float fb[] = { b.rmsPower, b.allInTarget, b.gr, b.memory, b.slamGr, b.progRaw, b.progFast,
                         b.progSlow, b.progActivity, b.lastGr, b.shapePhase, b.holdPeak };
    for (size_t i = 0; i < sizeof fa / sizeof fa[0]; ++i)
        if (! sameBitsAnyNaN (fa[i], fb[i]))
            return false;
    return a.holdCount == b.holdCount;
}
