#pragma once
// Four samples of one channel at a time in an SSE register, for the engine's packed passes.
// Every operation is the scalar one lane by lane, in the same order, so the results are
// bit-identical to the scalar code: std::min (a, b) is _mm_min_ps (b, a) and std::max (a, b)
// is _mm_max_ps (b, a), NaNs included; branches become selects of both sides.
// BRAX_ENGINE_PACKED is 1 where SSE2 is available; the scalar code is the reference.

#if defined(__SSE2__)
 #include <emmintrin.h>
 #include <xmmintrin.h>
 #define BRAX_ENGINE_PACKED 1
#else
 #define BRAX_ENGINE_PACKED 0
#endif

#if BRAX_ENGINE_PACKED
namespace engine::packed
{
inline __m128 absMask() noexcept { return _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)); }
inline __m128 signMask() noexcept { return _mm_castsi128_ps (_mm_set1_epi32 ((int) 0x80000000u)); }
inline __m128 abs (__m128 v) noexcept { return _mm_and_ps (v, absMask()); }
inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}
inline __m128 minOf (__m128 a, __m128 b) noexcept { return _mm_min_ps (b, a); }   // std::min (a, b)
inline __m128 maxOf (__m128 a, __m128 b) noexcept { return _mm_max_ps (b, a); }   // std::max (a, b)

inline __m128 flushBelow (__m128 v, __m128 limit) noexcept
{
    return _mm_andnot_ps (_mm_cmplt_ps (abs (v), limit), v);
}

// padeTanh and fastExp2 of Kernels.h, four lanes at once (same constants, same order; the
// engine's output hash test fails if the two ever part).
inline __m128 padeTanh (__m128 x) noexcept
{
    x = minOf (maxOf (x, _mm_set1_ps (-4.97f)), _mm_set1_ps (4.97f));
    const __m128 y = _mm_mul_ps (x, x);
    const __m128 num = _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (y, _mm_set1_ps (378.0f)), y),
                                                           _mm_set1_ps (17325.0f)), y), _mm_set1_ps (135135.0f));
    const __m128 den = _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (28.0f), y),
                                                                                  _mm_set1_ps (3150.0f)), y),
                                                           _mm_set1_ps (62370.0f)), y), _mm_set1_ps (135135.0f));
    return _mm_div_ps (_mm_mul_ps (x, num), den);
}

inline __m128 fastExp2 (__m128 x) noexcept
{
    x = minOf (maxOf (x, _mm_set1_ps (-126.0f)), _mm_set1_ps (126.0f));
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128i up = _mm_cvttps_epi32 (_mm_add_ps (x, half));
    const __m128i down = _mm_sub_epi32 (_mm_setzero_si128(), _mm_cvttps_epi32 (_mm_sub_ps (half, x)));
    const __m128i nonNegative = _mm_castps_si128 (_mm_cmpge_ps (x, _mm_setzero_ps()));
    const __m128i n = _mm_or_si128 (_mm_and_si128 (nonNegative, up), _mm_andnot_si128 (nonNegative, down));
    const __m128 f = _mm_sub_ps (x, _mm_cvtepi32_ps (n));
    __m128 p = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.0013333558f), f), _mm_set1_ps (0.009618129f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.05550411f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.2402265f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.6931472f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (1.0f));
    const __m128 scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23));
    return _mm_mul_ps (p, scale);
}

// The guard of one channel for four consecutive samples v, with p the four inputs
// before them.
struct Guard4
{
    __m128 T, twelveTT, threeTT, limit;

    explicit Guard4 (float t) noexcept
        : T (_mm_set1_ps (t)), twelveTT (_mm_set1_ps (12.0f * t * t)), threeTT (_mm_set1_ps (3.0f * t * t)),
          limit (_mm_set1_ps (2.0f * t / 3.0f)) {}

    __m128 operator() (__m128 v, __m128 p) const noexcept
    {
        const __m128 av = abs (v);
        const __m128 inside = _mm_and_ps (_mm_cmple_ps (av, T), _mm_cmple_ps (abs (p), T));
        const __m128 smooth = _mm_sub_ps (v, _mm_div_ps (_mm_mul_ps (_mm_add_ps (v, p),
                                                                     _mm_add_ps (_mm_mul_ps (v, v), _mm_mul_ps (p, p))),
                                                         twelveTT));
        if (_mm_movemask_ps (inside) == 15)
            return smooth;
        const __m128 clipped = _mm_or_ps (_mm_and_ps (v, signMask()), limit);
        const __m128 cubic = _mm_sub_ps (v, _mm_div_ps (_mm_mul_ps (_mm_mul_ps (v, v), v), threeTT));
        return select (inside, smooth, select (_mm_cmpge_ps (av, T), clipped, cubic));
    }
};
} // namespace engine::packed
#endif
