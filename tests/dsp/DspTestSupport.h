#pragma once
// Shared helpers for the engine tests (plain C++, no JUCE).

#include <cmath>
#include <cstdint>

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
