#pragma once
// What the oversampling filters' two source files give each other: OversamplingSimd.cpp
// holds the SIMD forms of the loops, Oversampling.cpp the designs, the objects and the
// plain forms. Private to those two files.

#include "Oversampling.h"

#if defined(__x86_64__) && defined(__GNUC__)
 #define BRAX_HAVE_AVX_PATHS 1
#else
 #define BRAX_HAVE_AVX_PATHS 0
#endif

namespace oversampling_simd
{
// Sections in each branch chain of the 2x design: the register forms of the chains are
// built for this many and take the plain path for any other count.
constexpr int kBranchSections = 6;

//==============================================================================
// FIR sums. acc[i] += sum over k (in k order) of h[k] * x[i - k], for i = 0 .. n-1, where
// x points at the newest sample of output 0's window.

// One output at a time (Oversampling.cpp): the form the others are held to.
void firAccumulatePlain (const double* h, int c, const float* x, int n, double* acc) noexcept;

// The same sums, as many outputs as fit taken eight (SSE2) or sixteen (AVX) at a time,
// the rest one at a time: the same bits.
void firAccumulate (const double* h, int c, const float* x, int n, double* acc) noexcept;

// even[i] = in[2i], odd[i] = in[2i + 1] for i < n; four at a time when `wide`.
void deinterleave (const float* in, int n, float* even, float* odd, bool wide) noexcept;

#if BRAX_HAVE_AVX_PATHS
// The fast form of a stage (AVX2/FMA CPUs, objects not set to their reference form): the
// input widened to double into `wide`, each product fused into its add.
// Interpolator: ext holds hist history samples then the n new ones; out receives the n
// pairs (centre[i], odd output i).
[[gnu::target ("avx2,fma")]] void firUpStageFused (const double* taps2, int c, const float* ext, int hist, int n,
                                                   const float* centre, float* out, double* wide) noexcept;
// Decimator: odd holds c odd history samples then the n new ones; even[i] is the even
// input D samples before output i; out receives n samples.
[[gnu::target ("avx2,fma")]] void firDownStageFused (const double* taps, int c, const float* odd, int n,
                                                     const float* even, float* out, double* wide) noexcept;

//==============================================================================
// The fast form of the 2x chains (AVX2/FMA CPUs): the six sections of a branch run as a
// pipeline skewed by one sample per section, multiply and add fused. Both branches of
// both channels at once; needs kBranchSections sections in every chain and outputs apart
// from the inputs (upsampling; downsampling may work in place).
[[gnu::target ("avx2,fma")]] void upsampleSkewed (AllpassChain& upA, AllpassChain& upB, const float* inL,
                                                  const float* inR, int n, float* outL, float* outR) noexcept;
[[gnu::target ("avx2,fma")]] void downsampleSkewed (AllpassChain& downA, AllpassChain& downB, float held[2],
                                                    const float* inL, const float* inR, int n, float* outL,
                                                    float* outR) noexcept;
#endif
} // namespace oversampling_simd
