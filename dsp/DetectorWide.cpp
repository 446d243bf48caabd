// The detector's stereo step in its SIMD forms; what it computes is the plain step of
// Detector.cpp (detectorStep, two at a time in detectorStepStereoScalar).
//
// - The two-lane step (SSE2): both channels side by side in one register, every lane
//   running exactly the operations of detectorStep, so the same bits. detectorStepStereo
//   and detectorRunStereo take it for every character without attack shape or program
//   release (lanesFit); those stay on the plain steps.
// - The eight-wide run (AVX2, detectorRunStereo with wideForm where cpuHasAvx2Fma()
//   holds; the engine asks for it in its fast form only): levels and the static curve
//   eight samples at a time and the common character in a shorter step, again the same
//   bits.
//
// tests/dsp/FastPathTest.cpp and tests/dsp/DetectorExtremeLevelsTest.cpp hold both to the
// plain steps bit for bit, results and states.

#include "Detector.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <limits>

#include "DetectorSteps.h"
#include "Kernels.h"
#include "SimdSupport.h"

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#if defined(__x86_64__)
 #include <immintrin.h>
#endif

using namespace detector;

//==============================================================================
// The two-lane step: lane 0 is the left channel, lane 1 the right (lanes 2 and 3 carry
// zeros). Every lane runs exactly the operations of detectorStep in the same order;
// where the scalar step branches per channel, both sides are computed and the lane's
// side is selected. std::min (a, b) is _mm_min_ps (b, a) and std::max (a, b) is
// _mm_max_ps (b, a): the same result for NaNs and signed zeros.
#if defined(__SSE2__)
namespace
{
inline __m128 pairOf (float l, float r) noexcept { return _mm_unpacklo_ps (_mm_set_ss (l), _mm_set_ss (r)); }
inline float laneL (__m128 v) noexcept { return _mm_cvtss_f32 (v); }
inline float laneR (__m128 v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
inline __m128 splat (float x) noexcept { return _mm_set1_ps (x); }
inline __m128 select (__m128 m, __m128 a, __m128 b) noexcept { return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b)); }
inline __m128 minOf (__m128 a, __m128 b) noexcept { return _mm_min_ps (b, a); }   // std::min (a, b)
inline __m128 maxOf (__m128 a, __m128 b) noexcept { return _mm_max_ps (b, a); }   // std::max (a, b)
inline __m128 add (__m128 a, __m128 b) noexcept { return _mm_add_ps (a, b); }
inline __m128 sub (__m128 a, __m128 b) noexcept { return _mm_sub_ps (a, b); }
inline __m128 mul (__m128 a, __m128 b) noexcept { return _mm_mul_ps (a, b); }
inline __m128 negate (__m128 a) noexcept { return _mm_xor_ps (a, _mm_set1_ps (-0.0f)); }
inline __m128 absOf (__m128 a) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a); }

inline __m128 floorTinyLanes (__m128 y) noexcept
{
    return _mm_andnot_ps (_mm_cmplt_ps (y, splat (1e-7f)), y);
}

// floorTinyLanes on the lanes of `where` (all when not given), as a branch on the rare
// case of a value that small: the same results, with the floor off the chain of dependent
// operations from one sample to the next.
inline __m128 floorTinyRare (__m128 y, __m128 where = _mm_castsi128_ps (_mm_set1_epi32 (-1))) noexcept
{
    const __m128 below = _mm_and_ps (where, _mm_cmplt_ps (y, splat (1e-7f)));
    if ((_mm_movemask_ps (below) & 3) != 0)
        return _mm_andnot_ps (below, y);
    return y;
}

// The rare lanes whose step was lost to rounding: one ulp towards the target, exactly
// as the scalar step does it.
[[gnu::noinline, gnu::cold]] __m128 nudgeStuckLanes (__m128 next, __m128 y, __m128 target, int lanes) noexcept
{
    alignas (16) float n[4], yy[4], tt[4];
    _mm_store_ps (n, next);
    _mm_store_ps (yy, y);
    _mm_store_ps (tt, target);
    for (int lane = 0; lane < 2; ++lane)
        if ((lanes >> lane) & 1)
            n[lane] = std::nextafter (yy[lane], tt[lane]);
    return _mm_load_ps (n);
}

// One ulp towards the target for the stuck lanes. For a normal or infinite value and a
// target that is not a NaN this is the C library's rule on the bit patterns (the
// magnitude steps down when moving towards zero, up otherwise); zeros, subnormals and
// NaN targets take the library call itself.
inline __m128 nudgeLanes (__m128 next, __m128 y, __m128 target, __m128 stuck) noexcept
{
    const __m128i iy = _mm_castps_si128 (y);
    const __m128i it = _mm_castps_si128 (target);
    const __m128i magnitude = _mm_and_si128 (iy, _mm_set1_epi32 (0x7fffffff));
    const __m128 simple = _mm_and_ps (_mm_castsi128_ps (_mm_cmpgt_epi32 (magnitude, _mm_set1_epi32 (0x007fffff))),
                                      _mm_cmpord_ps (target, target));
    const int hard = _mm_movemask_ps (_mm_andnot_ps (simple, stuck)) & 3;
    if (hard != 0)
        return nudgeStuckLanes (next, y, target, _mm_movemask_ps (stuck) & 3);

    const __m128i minusOne = _mm_set1_epi32 (-1);
    const __m128i positive = _mm_cmpgt_epi32 (iy, minusOne);
    const __m128i above = _mm_cmpgt_epi32 (iy, it);
    const __m128i downNegative = _mm_or_si128 (_mm_cmpgt_epi32 (it, minusOne), above);
    const __m128i down = _mm_or_si128 (_mm_and_si128 (positive, above), _mm_andnot_si128 (positive, downNegative));
    const __m128i nudged = _mm_add_epi32 (iy, _mm_or_si128 (down, _mm_set1_epi32 (1)));   // -1 or +1
    return select (stuck, _mm_castsi128_ps (nudged), next);
}

// stepToward per lane.
inline __m128 stepTowardLanes (__m128 y, __m128 delta, __m128 target) noexcept
{
    const __m128 next = add (y, delta);
    const __m128 stuck = _mm_and_ps (_mm_and_ps (_mm_cmpeq_ps (next, y), _mm_cmpneq_ps (delta, _mm_setzero_ps())),
                                     _mm_cmpneq_ps (y, target));
    if ((_mm_movemask_ps (stuck) & 3) != 0)
        return nudgeLanes (next, y, target, stuck);
    return next;
}

inline __m128 followLanes (__m128 y, __m128 x, __m128 c) noexcept
{
    return stepTowardLanes (y, mul (sub (x, y), c), x);
}

inline __m128 fastLog2Lanes (__m128 x) noexcept
{
    const __m128i bits = _mm_castps_si128 (x);
    __m128i e = _mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff)), _mm_set1_epi32 (127));
    __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)),
                                               _mm_set1_epi32 (0x3f800000)));
    const __m128 fold = _mm_cmpgt_ps (m, splat (1.4142135f));
    m = select (fold, _mm_div_ps (m, splat (2.0f)), m);
    e = _mm_sub_epi32 (e, _mm_castps_si128 (fold));   // + 1 where folded
    const __m128 one = splat (1.0f);
    const __m128 z = _mm_div_ps (sub (m, one), add (m, one));
    const __m128 z2 = mul (z, z);
    const __m128 p = add (mul (z2, add (mul (z2, add (mul (z2, splat (0.14285715f)), splat (0.2f))), splat (0.33333334f))), one);
    return add (mul (mul (p, z), splat (2.88539f)), _mm_cvtepi32_ps (e));
}

// The idle test of one state in three vector compares: allInTarget .. slamGr,
// progRaw .. progActivity, lastGr and holdPeak exactly 0, shapePhase below 0.
static_assert (offsetof (DetectorState, allInTarget) == 4 && offsetof (DetectorState, progRaw) == 20
                   && offsetof (DetectorState, progActivity) == 32 && offsetof (DetectorState, lastGr) == 36
                   && offsetof (DetectorState, shapePhase) == 40 && offsetof (DetectorState, holdPeak) == 44,
               "DetectorState layout");

inline __m128 fourFields (const DetectorState& s, std::size_t offset) noexcept
{
    __m128 v;
    std::memcpy (&v, reinterpret_cast<const char*> (&s) + offset, sizeof v);
    return v;
}

inline bool restingLanes (const DetectorState& s) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 a = _mm_cmpeq_ps (fourFields (s, offsetof (DetectorState, allInTarget)), zero);  // .. slamGr
    const __m128 b = _mm_cmpeq_ps (fourFields (s, offsetof (DetectorState, progRaw)), zero);      // .. progActivity
    const __m128 tail = fourFields (s, offsetof (DetectorState, progActivity));   // .. lastGr, shapePhase, holdPeak
    const __m128 c = select (_mm_castsi128_ps (_mm_set_epi32 (0, -1, 0, 0)), _mm_cmplt_ps (tail, zero),
                             _mm_cmpeq_ps (tail, zero));
    return _mm_movemask_ps (_mm_and_ps (_mm_and_ps (a, b), c)) == 15;
}

struct LaneState
{
    __m128 rmsPower, allInTarget, gr, memory, slamGr, lastGr, shapePhase, holdPeak;
    __m128i holdCount;

    void load (const DetectorState& l, const DetectorState& r) noexcept
    {
        rmsPower = pairOf (l.rmsPower, r.rmsPower);
        allInTarget = pairOf (l.allInTarget, r.allInTarget);
        gr = pairOf (l.gr, r.gr);
        memory = pairOf (l.memory, r.memory);
        slamGr = pairOf (l.slamGr, r.slamGr);
        lastGr = pairOf (l.lastGr, r.lastGr);
        shapePhase = pairOf (l.shapePhase, r.shapePhase);
        holdPeak = pairOf (l.holdPeak, r.holdPeak);
        holdCount = _mm_setr_epi32 (l.holdCount, r.holdCount, 0, 0);
    }

    void store (DetectorState& l, DetectorState& r) const noexcept
    {
        l.rmsPower = laneL (rmsPower);           r.rmsPower = laneR (rmsPower);
        l.allInTarget = laneL (allInTarget);     r.allInTarget = laneR (allInTarget);
        l.gr = laneL (gr);                       r.gr = laneR (gr);
        l.memory = laneL (memory);               r.memory = laneR (memory);
        l.slamGr = laneL (slamGr);               r.slamGr = laneR (slamGr);
        l.lastGr = laneL (lastGr);               r.lastGr = laneR (lastGr);
        l.shapePhase = laneL (shapePhase);       r.shapePhase = laneR (shapePhase);
        l.holdPeak = laneL (holdPeak);           r.holdPeak = laneR (holdPeak);
        l.holdCount = _mm_cvtsi128_si32 (holdCount);
        r.holdCount = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (holdCount, _MM_SHUFFLE (1, 1, 1, 1)));
    }
};

struct LaneTiming
{
    __m128 attack, rms, release, memoryRelease, memoryAttack, memoryWeight, releaseDb, programGain, slam,
        slamSensitivity;
    __m128i holdSamples;
    __m128 holdOn;   // lanes with a peak hold

    explicit LaneTiming (const PairTiming& p) noexcept
        : attack (_mm_load_ps (p.lanes[PairTiming::attack])),
          rms (_mm_load_ps (p.lanes[PairTiming::rms])),
          release (_mm_load_ps (p.lanes[PairTiming::release])),
          memoryRelease (_mm_load_ps (p.lanes[PairTiming::memoryRelease])),
          memoryAttack (_mm_load_ps (p.lanes[PairTiming::memoryAttack])),
          memoryWeight (_mm_load_ps (p.lanes[PairTiming::memoryWeight])),
          releaseDb (_mm_load_ps (p.lanes[PairTiming::releaseDb])),
          programGain (_mm_load_ps (p.lanes[PairTiming::programGain])),
          slam (_mm_load_ps (p.lanes[PairTiming::slam])),
          slamSensitivity (_mm_load_ps (p.lanes[PairTiming::slamSensitivity])),
          holdSamples (_mm_setr_epi32 (p.t[0].holdSamples, p.t[1].holdSamples, 0, 0)),
          holdOn (_mm_castsi128_ps (_mm_cmpgt_epi32 (holdSamples, _mm_setzero_si128())))
    {
    }
};

// True when the slot's steps can run side by side: no attack shape and no program
// release (those stages stay scalar).
inline bool lanesFit (const DetectorSlot& slot) noexcept
{
    return ! slot.character.programRelease && ! slot.pair.anyShape;
}

// Steps 10, 11 and 13 of detectorStep for both lanes.
template <bool Plain, bool Lean = false>
[[gnu::always_inline]] inline __m128 afterEnvelope (LaneState& s, __m128 r, __m128 u, const DetectorSlot& slot,
                                                   const LaneTiming& t, bool anyMemory) noexcept
{
    const RatioCharacter& ch = slot.character;
    const __m128 one = splat (1.0f);

    // 10. Release memory
    if (Plain || anyMemory)
    {
        const __m128 on = _mm_cmpgt_ps (t.memoryWeight, _mm_setzero_ps());
        const __m128 rising = _mm_cmpgt_ps (r, s.memory);
        __m128 memory;
        if (Lean)
        {
            // Both sides are one follow with the side's coefficient; the floor only falling.
            const __m128 f = followLanes (s.memory, r, select (rising, t.memoryAttack,
                                                                minOf (mul (u, t.memoryRelease), one)));
            memory = floorTinyRare (f, _mm_andnot_ps (rising, _mm_castsi128_ps (_mm_set1_epi32 (-1))));
        }
        else
        {
            const __m128 a = followLanes (s.memory, r, t.memoryAttack);
            const __m128 b = floorTinyLanes (followLanes (s.memory, r, minOf (mul (u, t.memoryRelease), one)));
            memory = select (rising, a, b);
        }
        const __m128 held = maxOf (r, mul (memory, t.memoryWeight));
        s.memory = select (on, memory, s.memory);
        r = select (on, held, r);
    }

    // 11. SLAM adaptive smoothing
    if (! Plain && ch.slamSmoothing > 0.0f)
    {
        const __m128 d = sub (r, s.slamGr);
        const __m128 a = minOf (mul (absOf (d), t.slamSensitivity), one);
        const __m128 k = add (mul (mul (sub (one, t.slam), a), a), t.slam);
        const __m128 next = stepTowardLanes (s.slamGr, mul (k, d), r);
        s.slamGr = Lean ? floorTinyRare (next) : floorTinyLanes (next);
        r = s.slamGr;
    }

    s.lastGr = r;
    return r;
}

// detectorStep for both lanes (steps 6 and 12 are absent: see lanesFit).
// Step 2 without the ALL-IN boost: the level in dB, for any number of lanes.
inline __m128 levelDbLanes (__m128 v) noexcept
{
    return mul (fastLog2Lanes (maxOf (v, splat (1e-7f))), splat (kLog2ToDb));
}

// Step 3 for one level (GainCurveBank::gainReduction written out).
[[gnu::always_inline]] inline float curveAt (const DetectorSlot& slot, const GainCurveBank& bank, float timingPosition,
                                             float L) noexcept
{
    if (slot.ratioIndex == 1 && ! slot.allIn)
    {
        const float a = lookupCurve (bank.morphA, L), b = lookupCurve (bank.morphB, L);
        return a + (b - a) * timingPosition;
    }
    return lookupCurve (bank.table (slot.ratioIndex, slot.allIn, slot.softKnee), L);
}

// lookupCurve for four levels: the same cases and the same interpolation per lane.
inline __m128 lookupCurveLanes (const float* table, __m128 x) noexcept
{
    const __m128 a = mul (add (x, splat (120.0f)), splat (12.79375f));
    const __m128 low = _mm_cmple_ps (a, _mm_setzero_ps());
    const __m128 high = _mm_cmpge_ps (a, splat (2047.0f));
    const __m128 inside = _mm_andnot_ps (_mm_or_ps (low, high), _mm_cmpord_ps (a, a));
    const __m128i index = _mm_cvttps_epi32 (_mm_and_ps (inside, a));
    alignas (16) std::int32_t i[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (i), index);
    const __m128 t0 = _mm_setr_ps (table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
    const __m128 t1 = _mm_setr_ps (table[i[0] + 1], table[i[1] + 1], table[i[2] + 1], table[i[3] + 1]);
    const __m128 between = add (t0, mul (sub (a, _mm_cvtepi32_ps (index)), sub (t1, t0)));
    const __m128 beyond = add (mul (sub (x, splat (40.0f)), splat (table[kCurveSlopeEntry])), splat (table[kCurvePoints - 1]));
    return select (inside, between, select (high, beyond, splat (table[0])));
}

// Plain: the common character (release memory on; no hold, ALL-IN stages, instant floor
// or SLAM smoothing; exponential release) fixed at compile time. Lean: the same results
// in fewer operations (a stage's two sides as one follow with the side's coefficient),
// for states whose attack-shape phase is not -2 (it is never re-armed).
template <bool Plain, bool Lean = false>
[[gnu::always_inline]] inline __m128 stepFromCurve (LaneState& s, __m128 g, const DetectorSlot& slot,
                                                    const LaneTiming& t, bool anyMemory) noexcept;

// detectorStep from step 2 on, the level in dB (before the ALL-IN boost) given.
template <bool Lean = false>
[[gnu::always_inline]] inline __m128 stepFromLevel (LaneState& s, __m128 L, const DetectorSlot& slot,
                                                    const LaneTiming& t, bool anyMemory, const GainCurveBank& bank,
                                                    float timingPosition) noexcept
{
    const RatioCharacter& ch = slot.character;

    // 2. The ALL-IN boost and GR feedback
    if (ch.levelBoost > 0.0f)
        L = add (L, mul (sub (splat (fastLog2 (ch.boostFactor) * kLog2ToDb), s.lastGr), splat (ch.levelBoost)));

    // 3. Static curve (table look-ups per lane, no call to break the register-held state)
    const __m128 g = pairOf (curveAt (slot, bank, timingPosition, laneL (L)),
                             curveAt (slot, bank, timingPosition, laneR (L)));
    return stepFromCurve<false, Lean> (s, g, slot, t, anyMemory);
}

[[gnu::always_inline]] inline __m128 stepLanes (LaneState& s, __m128 v, const DetectorSlot& slot, const LaneTiming& t,
                         bool anyMemory, const GainCurveBank& bank, float timingPosition) noexcept
{
    const RatioCharacter& ch = slot.character;

    // 1. RMS detection
    if (ch.rms)
    {
        s.rmsPower = floorTinyLanes (followLanes (s.rmsPower, mul (v, v), t.rms));
        v = _mm_sqrt_ps (mul (splat (2.0f), s.rmsPower));
    }

    // 2. Level in dB
    return stepFromLevel (s, levelDbLanes (v), slot, t, anyMemory, bank, timingPosition);
}

// detectorStep from step 4 on, the static curve's result g given.
template <bool Plain, bool Lean>
[[gnu::always_inline]] inline __m128 stepFromCurve (LaneState& s, __m128 g, const DetectorSlot& slot,
                                                    const LaneTiming& t, bool anyMemory) noexcept
{
    const RatioCharacter& ch = slot.character;
    const __m128 one = splat (1.0f);

    // 4. Peak hold: the four cases of the scalar step as lane masks, applied on the
    // lanes that hold.
    if (! Plain && slot.pair.anyHold)
    {
        const __m128 hp = s.holdPeak;
        const __m128i count = s.holdCount;
        const __m128 above = _mm_cmpge_ps (g, hp);
        const __m128 nearPeak = _mm_andnot_ps (above, _mm_cmpge_ps (g, sub (hp, one)));
        const __m128 refresh = _mm_or_ps (above, nearPeak);
        const __m128 expired = _mm_andnot_ps (refresh, _mm_castsi128_ps (_mm_cmpgt_epi32 (_mm_set1_epi32 (1), count)));
        const __m128 counting = _mm_andnot_ps (_mm_or_ps (refresh, expired), _mm_castsi128_ps (_mm_set1_epi32 (-1)));
        const __m128 newPeak = select (_mm_or_ps (above, expired), g, hp);
        const __m128i decremented = _mm_sub_epi32 (count, _mm_set1_epi32 (1));
        const __m128 newCount = select (refresh, _mm_castsi128_ps (t.holdSamples),
                                        select (counting, _mm_castsi128_ps (decremented), _mm_castsi128_ps (count)));
        const __m128 newG = select (_mm_or_ps (nearPeak, counting), hp, g);
        s.holdPeak = select (t.holdOn, newPeak, hp);
        s.holdCount = _mm_castps_si128 (select (t.holdOn, newCount, _mm_castsi128_ps (count)));
        g = select (t.holdOn, newG, g);
    }

    // 5. ALL-IN pre-smoothing of the target
    __m128 T = g;
    if (! Plain && ch.allInSmoothing)
    {
        const __m128 up = _mm_cmpgt_ps (g, s.allInTarget);
        if (Lean)
        {
            const __m128 f = followLanes (s.allInTarget, g, select (up, t.attack, t.release));
            s.allInTarget = floorTinyRare (f, _mm_andnot_ps (up, _mm_castsi128_ps (_mm_set1_epi32 (-1))));
            T = select (up, f, g);
        }
        else
        {
            const __m128 rising = followLanes (s.allInTarget, g, t.attack);
            const __m128 falling = floorTinyLanes (followLanes (s.allInTarget, g, t.release));
            s.allInTarget = select (up, rising, falling);
            T = select (up, rising, g);
        }
    }

    // 7. Instant floor
    if (! Plain && ch.instantFloor)
    {
        const __m128 floorLevel = sub (T, one);
        // gr < T - 1 ? T - 1 : gr, which is _mm_max_ps (T - 1, gr) for NaNs and zeros too.
        s.gr = Lean ? _mm_max_ps (floorLevel, s.gr) : select (_mm_cmplt_ps (s.gr, floorLevel), floorLevel, s.gr);
    }

    // 8. Release speed factor
    __m128 u = one;
    if (! Plain && ch.allInRelease)
        u = add (mul (splat (2.0f), maxOf (sub (one, mul (splat (0.25f), s.lastGr)), _mm_setzero_ps())), one);

    // 9. Envelope
    // When both lanes go the same way (nearly always) only that side is computed.
    const __m128 attacking = _mm_cmpgt_ps (T, s.gr);
    if (Lean && (Plain || ch.releaseMode != 1))
    {
        // Attack and release as one step with the side's coefficient. For the exponential
        // release: -(min (8.685889, gr - T) c) is max (T - gr, -8.685889) c, and for an
        // attack T - gr is positive, so the clamp leaves it alone.
        __m128 step;
        if (! Plain && ch.releaseMode == 2)
        {
            const __m128 w = minOf (mul (mul (u, t.release), add (mul (sub (s.gr, T), t.programGain), one)), one);
            step = mul (sub (T, s.gr), select (attacking, t.attack, w));
        }
        else
            step = mul (_mm_max_ps (sub (T, s.gr), splat (-8.685889f)),
                        select (attacking, t.attack, minOf (mul (u, t.release), one)));
        s.gr = floorTinyRare (stepTowardLanes (s.gr, step, T));
        return afterEnvelope<Plain, true> (s, s.gr, u, slot, t, anyMemory);
    }
    const int attackLanes = _mm_movemask_ps (attacking) & 3;
    if (attackLanes == 3)
    {
        s.gr = floorTinyLanes (followLanes (s.gr, T, t.attack));
        return afterEnvelope<Plain> (s, s.gr, u, slot, t, anyMemory);
    }
    s.shapePhase = select (_mm_andnot_ps (attacking, _mm_cmpeq_ps (s.shapePhase, splat (-2.0f))), splat (-1.0f),
                           s.shapePhase);
    __m128 down;
    switch (Plain ? 0 : ch.releaseMode)
    {
        case 1:
            down = maxOf (stepTowardLanes (s.gr, negate (mul (u, t.releaseDb)), T), T);
            break;
        case 2:
        {
            const __m128 w = minOf (mul (mul (u, t.release), add (mul (sub (s.gr, T), t.programGain), one)), one);
            down = followLanes (s.gr, T, w);
            break;
        }
        default:
        {
            const __m128 d = mul (minOf (splat (8.685889f), sub (s.gr, T)), minOf (mul (u, t.release), one));
            down = stepTowardLanes (s.gr, negate (d), T);
            break;
        }
    }
    s.gr = floorTinyLanes (attackLanes == 0 ? down : select (attacking, followLanes (s.gr, T, t.attack), down));
    return afterEnvelope<Plain> (s, s.gr, u, slot, t, anyMemory);
}

// The parts of a run's idle test that its side-by-side steps never change: an onset to
// stay below, no program-release memory, and the hold peaks (only without a hold stage).
inline bool pairMayIdle (const DetectorState& left, const DetectorState& right, float onsetGain, bool anyHold) noexcept
{
    return onsetGain > 0.0f && (anyHold || (left.holdPeak == 0.0f && right.holdPeak == 0.0f))
        && left.progRaw == 0.0f && right.progRaw == 0.0f && left.progFast == 0.0f
        && right.progFast == 0.0f && left.progSlow == 0.0f && right.progSlow == 0.0f
        && left.progActivity == 0.0f && right.progActivity == 0.0f;
}

// The idle shortcut of a run: with every envelope at rest and both levels below the
// curve's onset, the step only re-arms the hold and the attack shape (and moves the RMS
// power). Returns true when it applied; then both results are 0.
[[gnu::always_inline]] inline bool idleStep (LaneState& s, __m128 v, const RatioCharacter& ch, const LaneTiming& t,
                                             bool anyHold, __m128 onset) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    __m128 last = _mm_cmpeq_ps (s.lastGr, zero);
    if (anyHold)
        last = _mm_and_ps (last, _mm_cmpeq_ps (s.holdPeak, zero));
    const __m128 rest = _mm_and_ps (_mm_and_ps (_mm_and_ps (_mm_cmpeq_ps (s.allInTarget, zero),
                                                            _mm_cmpeq_ps (s.gr, zero)),
                                                 _mm_and_ps (_mm_cmpeq_ps (s.memory, zero),
                                                             _mm_cmpeq_ps (s.slamGr, zero))),
                                      _mm_and_ps (last, _mm_cmplt_ps (s.shapePhase, zero)));
    if ((_mm_movemask_ps (rest) & 3) != 3)
        return false;
    __m128 level = v;
    __m128 power = s.rmsPower;
    if (ch.rms)
    {
        power = floorTinyLanes (followLanes (power, mul (level, level), t.rms));
        level = _mm_sqrt_ps (mul (splat (2.0f), power));
    }
    if ((_mm_movemask_ps (_mm_cmplt_ps (level, onset)) & 3) != 3)
        return false;
    s.rmsPower = power;
    s.shapePhase = select (_mm_cmpeq_ps (s.shapePhase, splat (-2.0f)), splat (-1.0f), s.shapePhase);
    s.holdCount = _mm_castps_si128 (select (t.holdOn, _mm_castsi128_ps (t.holdSamples), _mm_castsi128_ps (s.holdCount)));
    return true;
}

// The common character of stepFromCurve<true> over a stretch, in fewer operations with
// the same results: the attack and the release of the envelope are one step with the
// coefficient of the side taken (for an attack T - gr is positive, so the release's clamp
// at -8.685889 dB leaves it alone), and so are the two sides of the release memory. The
// idle test only looks at what this step changes (the caller checked the rest once).
// Only for states whose attack-shape phase is not -2 (the plain step would re-arm it).
struct LeanCoefs
{
    __m128 attack, release, memoryAttack, memoryRelease, memoryWeight, memoryOn;
    bool bothMemory;   // both channels have a release memory
};

[[gnu::target ("avx2,fma")]] inline __m128 blend (__m128 m, __m128 a, __m128 b) noexcept
{
    return _mm_blendv_ps (b, a, m);   // m ? a : b for all-ones / all-zeros lanes
}

// stepTowardLanes with the test for a lost step as a branch on the rare case (a step
// that leaves the value as it was), off the chain of dependent operations.
[[gnu::target ("avx2,fma")]] inline __m128 stuckStep (__m128 y, __m128 delta, __m128 target) noexcept
{
    const __m128 next = _mm_add_ps (y, delta);
    const __m128 same = _mm_cmpeq_ps (next, y);
    if ((_mm_movemask_ps (same) & 3) == 0)
        return next;
    const __m128 stuck = _mm_and_ps (_mm_and_ps (same, _mm_cmpneq_ps (delta, _mm_setzero_ps())),
                                     _mm_cmpneq_ps (y, target));
    if ((_mm_movemask_ps (stuck) & 3) != 0)
        return nudgeLanes (next, y, target, stuck);
    return next;
}

// One lean step.
[[gnu::target ("avx2,fma")]] inline __m128 leanStep (LaneState& s, __m128 T, const LeanCoefs& c) noexcept
{
    const __m128 tiny = _mm_set1_ps (1e-7f);

    // 9. Envelope
    const __m128 attacking = _mm_cmpgt_ps (T, s.gr);
    const __m128 delta = _mm_mul_ps (_mm_max_ps (_mm_sub_ps (T, s.gr), _mm_set1_ps (-8.685889f)),
                                     blend (attacking, c.attack, c.release));
    const __m128 next = stuckStep (s.gr, delta, T);
    // The 1e-7 floor as a branch: values that small are rare, so the floor stays off the
    // chain of dependent operations from one sample to the next.
    __m128 gr = next;
    const __m128 belowFloor = _mm_cmplt_ps (next, tiny);
    if ((_mm_movemask_ps (belowFloor) & 3) != 0)
        gr = _mm_andnot_ps (belowFloor, next);

    // 10. Release memory
    const __m128 rising = _mm_cmpgt_ps (gr, s.memory);
    const __m128 mDelta = _mm_mul_ps (_mm_sub_ps (gr, s.memory), blend (rising, c.memoryAttack, c.memoryRelease));
    const __m128 followed = stuckStep (s.memory, mDelta, gr);
    __m128 memory = followed;
    const __m128 memoryBelowFloor = _mm_andnot_ps (rising, _mm_cmplt_ps (followed, tiny));   // floored when falling
    if ((_mm_movemask_ps (memoryBelowFloor) & 3) != 0)
        memory = _mm_andnot_ps (memoryBelowFloor, followed);
    const __m128 held = _mm_max_ps (_mm_mul_ps (memory, c.memoryWeight), gr);   // std::max (gr, memory * w)
    s.gr = gr;
    if (c.bothMemory)
    {
        s.memory = memory;
        s.lastGr = held;
    }
    else
    {
        s.memory = blend (c.memoryOn, memory, s.memory);
        s.lastGr = blend (c.memoryOn, held, gr);
    }
    return s.lastGr;
}

// Lean steps over the n samples of a stretch (pre: the curve's results per channel); the
// idle shortcut applies when gr, memory and lastGr are 0 on both lanes and both input
// levels lie below the onset.
// The state and the coefficients are copied in and out so that they stay in registers.
template <bool BothMemory>
[[gnu::target ("avx2,fma"), gnu::noinline]] void runLean (LaneState& state, const float* pre0, const float* pre1,
                                                           const float* levelL, const float* levelR, int n,
                                                           const LeanCoefs& coefs, bool mayIdle, float onsetGain,
                                                           float* grL, float* grR) noexcept
{
    LaneState s = state;
    LeanCoefs c = coefs;
    c.bothMemory = BothMemory;
    const __m128 zero = _mm_setzero_ps();
    for (int j = 0; j < n; ++j)
    {
        // While the gain reduction is not exactly 0 (nearly always when compressing) the
        // first compare settles the idle test.
        if (mayIdle && (_mm_movemask_ps (_mm_cmpeq_ps (s.lastGr, zero)) & 3) == 3)
        {
            const __m128 rest = _mm_and_ps (_mm_cmpeq_ps (s.gr, zero), _mm_cmpeq_ps (s.memory, zero));
            if ((_mm_movemask_ps (rest) & 3) == 3 && levelL[j] < onsetGain && levelR[j] < onsetGain)
            {
                grL[j] = 0.0f;
                grR[j] = 0.0f;
                continue;
            }
        }
        const __m128 r = leanStep (s, _mm_unpacklo_ps (_mm_set_ss (pre0[j]), _mm_set_ss (pre1[j])), c);
        _mm_store_ss (grL + j, r);
        _mm_store_ss (grR + j, _mm_movehdup_ps (r));
    }
    state = s;
}

// The level in dB and the static curve eight samples at a time (AVX2), with the
// operations of levelDbLanes and lookupCurveLanes lane by lane, so the results are the
// same bits.
[[gnu::target ("avx2,fma")]] inline __m256 levelDbWide (__m256 v) noexcept
{
    const __m256 x = _mm256_max_ps (_mm256_set1_ps (1e-7f), v);   // std::max (v, 1e-7f)
    const __m256i bits = _mm256_castps_si256 (x);
    __m256i e = _mm256_sub_epi32 (_mm256_and_si256 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (0xff)),
                                  _mm256_set1_epi32 (127));
    __m256 m = _mm256_castsi256_ps (_mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007fffff)),
                                                     _mm256_set1_epi32 (0x3f800000)));
    const __m256 fold = _mm256_cmp_ps (m, _mm256_set1_ps (1.4142135f), _CMP_GT_OQ);
    m = _mm256_blendv_ps (m, _mm256_div_ps (m, _mm256_set1_ps (2.0f)), fold);
    e = _mm256_sub_epi32 (e, _mm256_castps_si256 (fold));   // + 1 where folded
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 z = _mm256_div_ps (_mm256_sub_ps (m, one), _mm256_add_ps (m, one));
    const __m256 z2 = _mm256_mul_ps (z, z);
    const __m256 p = _mm256_add_ps (
        _mm256_mul_ps (z2, _mm256_add_ps (_mm256_mul_ps (z2, _mm256_add_ps (_mm256_mul_ps (z2, _mm256_set1_ps (0.14285715f)),
                                                                            _mm256_set1_ps (0.2f))),
                                          _mm256_set1_ps (0.33333334f))),
        one);
    const __m256 log2x = _mm256_add_ps (_mm256_mul_ps (_mm256_mul_ps (p, z), _mm256_set1_ps (2.88539f)),
                                        _mm256_cvtepi32_ps (e));
    return _mm256_mul_ps (log2x, _mm256_set1_ps (kLog2ToDb));
}

[[gnu::target ("avx2,fma")]] inline __m256 lookupCurveWide (const float* table, __m256 x) noexcept
{
    const __m256 a = _mm256_mul_ps (_mm256_add_ps (x, _mm256_set1_ps (120.0f)), _mm256_set1_ps (12.79375f));
    const __m256 low = _mm256_cmp_ps (a, _mm256_setzero_ps(), _CMP_LE_OQ);
    const __m256 high = _mm256_cmp_ps (a, _mm256_set1_ps (2047.0f), _CMP_GE_OQ);
    const __m256 inside = _mm256_andnot_ps (_mm256_or_ps (low, high), _mm256_cmp_ps (a, a, _CMP_ORD_Q));
    const __m256i index = _mm256_cvttps_epi32 (_mm256_and_ps (inside, a));
    const __m256 t0 = _mm256_i32gather_ps (table, index, 4);
    const __m256 t1 = _mm256_i32gather_ps (table + 1, index, 4);
    const __m256 between = _mm256_add_ps (t0, _mm256_mul_ps (_mm256_sub_ps (a, _mm256_cvtepi32_ps (index)),
                                                             _mm256_sub_ps (t1, t0)));
    const __m256 beyond = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (x, _mm256_set1_ps (40.0f)),
                                                        _mm256_set1_ps (table[kCurveSlopeEntry])),
                                         _mm256_set1_ps (table[kCurvePoints - 1]));
    return _mm256_blendv_ps (_mm256_blendv_ps (_mm256_set1_ps (table[0]), beyond, high), between, inside);
}

// m levels (m at most kWideStretch) to dB, then, when `curve`, through the slot's static
// curve; out receives m values (its size rounded up to 8 is written).
constexpr int kWideStretch = 64;

[[gnu::target ("avx2,fma"), gnu::noinline]] void levelsAheadWide (const float* src, int m, bool curve,
                                                                   const DetectorSlot& slot, const GainCurveBank& bank,
                                                                   float timingPosition, float* out) noexcept
{
    const bool morph = slot.ratioIndex == 1 && ! slot.allIn;
    const float* table = bank.table (slot.ratioIndex, slot.allIn, slot.softKnee);
    // Below the curve's onset the table holds zeros: where every level of eight lies two
    // grid steps or more below it (or is not a number), both interpolation points are 0 and
    // so is the result, and the table is not read.
    const float onset = bank.onsetLevel (slot.ratioIndex, slot.allIn, slot.softKnee);
    constexpr float kSilentMargin = 2.0f;   // grid steps
    const float silentBelow = std::isfinite (onset) ? std::min ((onset + 120.0f) * 12.79375f - kSilentMargin, 2040.0f)
                                                    : -std::numeric_limits<float>::infinity();
    const __m256 silentV = _mm256_set1_ps (silentBelow);
    for (int j = 0; j < m; j += 8)
    {
        __m256 v;
        if (j + 8 <= m)
            v = _mm256_loadu_ps (src + j);
        else
        {
            alignas (32) float tail[8] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
            for (int q = 0; j + q < m; ++q)
                tail[q] = src[j + q];
            v = _mm256_load_ps (tail);
        }
        __m256 y = levelDbWide (v);
        if (curve)
        {
            const __m256 a = _mm256_mul_ps (_mm256_add_ps (y, _mm256_set1_ps (120.0f)), _mm256_set1_ps (12.79375f));
            if (_mm256_movemask_ps (_mm256_cmp_ps (a, silentV, _CMP_NGE_UQ)) == 0xff)
            {
                _mm256_store_ps (out + j, _mm256_setzero_ps());
                continue;
            }
        }
        if (curve && morph)
        {
            const __m256 a = lookupCurveWide (bank.morphA, y), b = lookupCurveWide (bank.morphB, y);
            y = _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (b, a), _mm256_set1_ps (timingPosition)));
        }
        else if (curve)
            y = lookupCurveWide (table, y);
        _mm256_store_ps (out + j, y);
    }
}

// detectorRunStereo for a slot whose steps run side by side without RMS detection, with
// the levels (and, without the ALL-IN boost, the static curve) worked out eight samples
// at a time and the common character in its lean step.
[[gnu::target ("avx2,fma")]] void runStereoWide (DetectorState& left, DetectorState& right, const float* levelL,
                                                const float* levelR, int n, const DetectorSlot& sharedSlot,
                                                const GainCurveBank& bank, float timingPosition, float onsetGain,
                                                float* grL, float* grR) noexcept
{
    // The steps read the slot through a copy of its own: the results' float stores cannot
    // reach a local, so the character's fields and what follows from them (the ALL-IN
    // boost in dB, the stage switches) stay in registers across the run instead of being
    // read again after every store.
    const DetectorSlot slot = sharedSlot;
    const RatioCharacter& ch = slot.character;
    const PairTiming& p = slot.pair;
    const LaneTiming t (p);
    const bool anyHold = p.anyHold;
    const bool mayIdle = pairMayIdle (left, right, onsetGain, anyHold);
    const __m128 onset = splat (onsetGain);
    const bool curveAhead = ! (ch.levelBoost > 0.0f);
    const bool plain = curveAhead && p.anyMemory && ! anyHold && ! ch.allInSmoothing && ! ch.instantFloor
                    && ! ch.allInRelease && ! (ch.slamSmoothing > 0.0f) && ch.releaseMode == 0;
    // The lean step: no attack-shape phase to re-arm, and the idle test reduced to what the
    // lean step changes (the ALL-IN target and the SLAM envelope stay as they are, the
    // hold, program release and RMS stages are absent).
    const bool phaseFree = left.shapePhase != -2.0f && right.shapePhase != -2.0f;
    const bool lean = plain && phaseFree && left.shapePhase < 0.0f && right.shapePhase < 0.0f;
    const bool leanMayIdle = mayIdle && left.allInTarget == 0.0f && right.allInTarget == 0.0f
                          && left.slamGr == 0.0f && right.slamGr == 0.0f;
    const __m128 one = splat (1.0f);
    const LeanCoefs coefs { t.attack, minOf (mul (one, t.release), one), t.memoryAttack,
                            minOf (mul (one, t.memoryRelease), one), t.memoryWeight,
                            _mm_cmpgt_ps (t.memoryWeight, _mm_setzero_ps()),
                            p.t[0].memoryWeight > 0.0f && p.t[1].memoryWeight > 0.0f };

    alignas (32) float pre[2][kWideStretch];
    LaneState s;
    s.load (left, right);
    for (int base = 0; base < n; base += kWideStretch)
    {
        const int m = std::min (kWideStretch, n - base);
        levelsAheadWide (levelL + base, m, curveAhead, slot, bank, timingPosition, pre[0]);
        levelsAheadWide (levelR + base, m, curveAhead, slot, bank, timingPosition, pre[1]);
        if (lean)
        {
            if (coefs.bothMemory)
                runLean<true> (s, pre[0], pre[1], levelL + base, levelR + base, m, coefs, leanMayIdle, onsetGain,
                               grL + base, grR + base);
            else
                runLean<false> (s, pre[0], pre[1], levelL + base, levelR + base, m, coefs, leanMayIdle, onsetGain,
                                grL + base, grR + base);
            continue;
        }
        LaneState g = s;   // a copy the compiler can keep in registers
        for (int j = 0; j < m; ++j)
        {
            const int i = base + j;
            if (mayIdle && idleStep (g, pairOf (levelL[i], levelR[i]), ch, t, anyHold, onset))
            {
                grL[i] = 0.0f;
                grR[i] = 0.0f;
            }
            else
            {
                const __m128 x = pairOf (pre[0][j], pre[1][j]);
                const __m128 r = ! phaseFree ? (plain ? stepFromCurve<true> (g, x, slot, t, true)
                                                      : curveAhead ? stepFromCurve<false> (g, x, slot, t, p.anyMemory)
                                                                   : stepFromLevel (g, x, slot, t, p.anyMemory, bank,
                                                                                    timingPosition))
                               : plain ? stepFromCurve<true, true> (g, x, slot, t, true)
                               : curveAhead ? stepFromCurve<false, true> (g, x, slot, t, p.anyMemory)
                                            : stepFromLevel<true> (g, x, slot, t, p.anyMemory, bank, timingPosition);
                grL[i] = laneL (r);
                grR[i] = laneR (r);
            }
        }
        s = g;
    }
    s.store (left, right);
}

} // namespace
#endif

void detectorStepStereo (DetectorState& left, DetectorState& right, float levelL, float levelR,
                         const DetectorSlot& slot, const GainCurveBank& bank,
                         float timingPosition, float onsetGain, float& grL, float& grR) noexcept
{
#if defined(__SSE2__)
    if (lanesFit (slot))
    {
        const PairTiming& p = slot.pair;

        // Idle shortcut, as in the scalar form.
        if (onsetGain > 0.0f && restingLanes (left) && restingLanes (right)
            && idleStereoStep (left, right, levelL, levelR, slot, onsetGain))
        {
            grL = 0.0f;
            grR = 0.0f;
            return;
        }

        LaneState s;
        s.load (left, right);
        const LaneTiming t (p);
        const __m128 r = stepLanes (s, pairOf (levelL, levelR), slot, t, p.anyMemory, bank, timingPosition);
        s.store (left, right);
        grL = laneL (r);
        grR = laneR (r);
        return;
    }
#endif
    detectorStepStereoScalar (left, right, levelL, levelR, slot, bank, timingPosition, onsetGain, grL, grR);
}

void detectorRunStereo (DetectorState& left, DetectorState& right, const float* levelL, const float* levelR,
                        int n, const DetectorSlot& slot, const GainCurveBank& bank,
                        float timingPosition, float onsetGain, float* grL, float* grR, bool wideForm) noexcept
{
#if defined(__SSE2__)
    if (wideForm && n > 0 && lanesFit (slot) && ! slot.character.rms && cpuHasAvx2Fma())
    {
        runStereoWide (left, right, levelL, levelR, n, slot, bank, timingPosition, onsetGain, grL, grR);
        return;
    }
    if (n > 0 && lanesFit (slot))
    {
        const RatioCharacter& ch = slot.character;
        const PairTiming& p = slot.pair;
        const LaneTiming t (p);
        const __m128 zero = _mm_setzero_ps();

        const bool anyHold = p.anyHold;
        const bool mayIdle = pairMayIdle (left, right, onsetGain, anyHold);
        const __m128 onset = splat (onsetGain);

        // Without RMS detection the level in dB depends on the input alone, and without the
        // ALL-IN boost the static curve too: both are worked out ahead per stretch, the
        // levels four samples of a channel at a time.
        const int ahead = ch.rms ? 0 : (ch.levelBoost > 0.0f ? 1 : 2);
        const bool plain = p.anyMemory && ! anyHold && ! ch.allInSmoothing && ! ch.instantFloor && ! ch.allInRelease
                        && ! (ch.slamSmoothing > 0.0f) && ch.releaseMode == 0;
        constexpr int stretch = 64;
        alignas (16) float pre[2][stretch];

        LaneState s;
        s.load (left, right);
        for (int i = 0; i < n; ++i)
        {
            const int at = i % stretch;
            if (ahead > 0 && at == 0)
            {
                const int m = std::min (stretch, n - i);
                const float* src[2] = { levelL + i, levelR + i };
                for (int c = 0; c < 2; ++c)
                {
                    for (int j = 0; j < m; j += 4)
                    {
                        __m128 v;
                        if (j + 4 <= m)
                            v = _mm_loadu_ps (src[c] + j);
                        else
                        {
                            alignas (16) float tail[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
                            for (int q = 0; j + q < m; ++q)
                                tail[q] = src[c][j + q];
                            v = _mm_load_ps (tail);
                        }
                        _mm_store_ps (&pre[c][j], levelDbLanes (v));
                    }
                    if (ahead == 2 && ! (slot.ratioIndex == 1 && ! slot.allIn))
                    {
                        const float* table = bank.table (slot.ratioIndex, slot.allIn, slot.softKnee);
                        for (int j = 0; j < m; j += 4)
                            _mm_store_ps (&pre[c][j], lookupCurveLanes (table, _mm_load_ps (&pre[c][j])));
                    }
                    else if (ahead == 2)
                        for (int j = 0; j < m; ++j)
                            pre[c][j] = curveAt (slot, bank, timingPosition, pre[c][j]);
                }
            }
            const __m128 v = pairOf (levelL[i], levelR[i]);
            if (mayIdle && idleStep (s, v, ch, t, anyHold, onset))
            {
                grL[i] = 0.0f;
                grR[i] = 0.0f;
                continue;
            }
            const __m128 r = ahead == 2 ? (plain ? stepFromCurve<true> (s, pairOf (pre[0][at], pre[1][at]), slot, t, true)
                                                 : stepFromCurve<false> (s, pairOf (pre[0][at], pre[1][at]), slot, t, p.anyMemory))
                           : ahead == 1 ? stepFromLevel (s, pairOf (pre[0][at], pre[1][at]), slot, t, p.anyMemory, bank,
                                                         timingPosition)
                                        : stepLanes (s, v, slot, t, p.anyMemory, bank, timingPosition);
            grL[i] = laneL (r);
            grR[i] = laneR (r);
        }
        s.store (left, right);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        detectorStepStereo (left, right, levelL[i], levelR[i], slot, bank, timingPosition, onsetGain, grL[i], grR[i]);
}
