// Benchmarks of the detector step and the oversamplers. Each reports "per_sample":
// the time per base-rate sample (the detector runs `factor` steps per base sample).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Detector.h"
#include "Oversampling.h"

namespace
{
constexpr int kBlock = 512;
constexpr double kBaseRate = 48000.0;

const GainCurveBank& benchBank()
{
    static const auto b = std::make_unique<GainCurveBank>();
    return *b;
}

// Program-like detector input: a decaying burst every 100 ms over low noise.
std::vector<float> detectorInput (int n, double rate, float scale)
{
    // The fixed seed gives every run and every case the same material.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v ((size_t) n);
    // Samples per 100 ms at the given rate, e.g. 9600 at 96 kHz; the burst decays with a 20 ms
    // time constant from 1.02 toward a floor of 0.02, and abs keeps every value non-negative. The
    // rate must be at least 10, or the period is zero and the modulo below divides by zero.
    const int period = (int) (0.1 * rate);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = std::abs (d (rng)) * scale * (0.02f + std::exp (-(float) (i % period) / (0.02f * (float) rate)));
    return v;
}

void setPerSample (benchmark::State& state, double baseSamplesPerIteration)
{
    // kIsIterationInvariantRate turns the count into base samples per second over all iterations,
    // and kInvert turns that into seconds per base sample: 512 samples in 10 µs per iteration
    // reads as about 19.5 ns.
    state.counters["per_sample"] = benchmark::Counter (baseSamplesPerIteration,
                                                       benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
}

DetectorSlot makeSlot (int ratio, double osRate)
{
    // The slot is timed at the oversampled rate, so its timings count in steps of that rate.
    DetectorSlot slot;
    slot.ratioIndex = ratio;
    slot.character = makeRatioCharacter (ratio, false);
    updateSlotTimings (slot, 1.2f, 420.0f, false, osRate, 0.0f, 1.03f, 0.97f);
    return slot;
}

// What the stereo detector cases run over: a benchmark's factor and ratio (its two
// arguments), sixteen blocks of program-like input per side, the slot and its curve onset.
struct StereoDetectorCase
{
    // Members are built in declaration order: slot needs ratio and onset needs slot, so reordering
    // the fields below breaks construction. Each side holds 16 blocks, e.g. 65536 samples at
    // factor 8.
    StereoDetectorCase (const benchmark::State& state, float scale)
        : ratio ((int) state.range (1)),
          steps (kBlock * (int) state.range (0)),
          inL (detectorInput (steps * 16, kBaseRate * (double) state.range (0), scale)),
          inR (detectorInput (steps * 16, kBaseRate * (double) state.range (0), scale * 0.7f)),
          slot (makeSlot (ratio, kBaseRate * (double) state.range (0))),
          onset (computeCurveOnsetGain (benchBank(), slot))
    {
    }

    // The next block's start, wrapping round the material.
    void advance() { pos = (pos + (size_t) steps) % (inL.size() - (size_t) steps + 1); }

    const int ratio, steps;
    const std::vector<float> inL, inR;
    const DetectorSlot slot;
    const float onset;
    // Left and right detector states persist across iterations, so each block continues the stream
    // the last one left.
    DetectorState s[2];
    size_t pos = 0;
};

void BM_DetectorMono (benchmark::State& state)
{
    const int factor = (int) state.range (0);
    const int ratio = (int) state.range (1);
    const double osRate = kBaseRate * factor;
    const int steps = kBlock * factor;
    const auto in = detectorInput (steps * 16, osRate, 1.0f);
    const DetectorSlot slot = makeSlot (ratio, osRate);
    DetectorState s;
    size_t pos = 0;
    for (auto _ : state)
    {
        // Summing every gain and passing it to DoNotOptimize keeps the compiler from dropping the
        // steps.
        float acc = 0.0f;
        for (int i = 0; i < steps; ++i)
            acc += detectorStep (s, in[pos + (size_t) i], slot.character, slot.timing[0], benchBank(), ratio,
                                 false, 0.4f, false);
        benchmark::DoNotOptimize (acc);
        // The modulus is 15 blocks plus one sample, so pos never passes 15 blocks and a block
        // never reads past the end. From pos 15·steps the next start is steps−1, not zero.
        pos = (pos + (size_t) steps) % (in.size() - (size_t) steps + 1);
    }
    // The count is kBlock, not steps, so the cost of all `factor` steps lands on each base sample.
    setPerSample (state, kBlock);
}

void BM_DetectorStereo (benchmark::State& state, float scale)
{
    // The material, slot and onset are built before the loop, so their cost is not timed.
    StereoDetectorCase c (state, scale);
    for (auto _ : state)
    {
        float acc = 0.0f;
        for (int i = 0; i < c.steps; ++i)
        {
            float gL, gR;
            detectorStepStereo (c.s[0], c.s[1], c.inL[c.pos + (size_t) i], c.inR[c.pos + (size_t) i], c.slot, benchBank(),
                                0.4f, c.onset, gL, gR);
            acc += gL + gR;
        }
        benchmark::DoNotOptimize (acc);
        c.advance();
    }
    setPerSample (state, kBlock);
}

// The block entry point over the same material (blocks of 16 steps).
void BM_DetectorRunStereo (benchmark::State& state)
{
    StereoDetectorCase c (state, 1.0f);
    // Each vector holds one whole block of gains, so every 16-step call writes at its own offset.
    std::vector<float> gL ((size_t) c.steps), gR ((size_t) c.steps);
    for (auto _ : state)
    {
        // Every registered factor makes steps a multiple of 16, so std::min only shortens a last
        // chunk for other arguments.
        for (int i = 0; i < c.steps; i += 16)
            detectorRunStereo (c.s[0], c.s[1], c.inL.data() + c.pos + i, c.inR.data() + c.pos + i, std::min (16, c.steps - i),
                               c.slot, benchBank(), 0.4f, c.onset, gL.data() + i, gR.data() + i);
        benchmark::DoNotOptimize (gL.data());
        benchmark::DoNotOptimize (gR.data());
        c.advance();
    }
    setPerSample (state, kBlock);
}

// The plain two-step form, for comparison with the side-by-side one.
void BM_DetectorStereoScalar (benchmark::State& state)
{
    StereoDetectorCase c (state, 1.0f);
    for (auto _ : state)
    {
        float acc = 0.0f;
        for (int i = 0; i < c.steps; ++i)
        {
            float gL, gR;
            detectorStepStereoScalar (c.s[0], c.s[1], c.inL[c.pos + (size_t) i], c.inR[c.pos + (size_t) i], c.slot,
                                      benchBank(), 0.4f, c.onset, gL, gR);
            acc += gL + gR;
        }
        benchmark::DoNotOptimize (acc);
        c.advance();
    }
    setPerSample (state, kBlock);
}

// Signal that compresses most of the time.
void BM_DetectorStereoActive (benchmark::State& state) { BM_DetectorStereo (state, 1.0f); }
// Quiet signal below the curve's onset: the idle shortcut carries every step.
void BM_DetectorStereoIdle (benchmark::State& state) { BM_DetectorStereo (state, 0.01f); }

// Second argument of the oversampler cases: 0 the fast form, 1 the reference form, 2 the
// reference form with its SSE2 loops even where the CPU has AVX.
enum OversamplerForm { fastForm = 0, referenceForm = 1, referenceSse2 = 2 };

void BM_OversamplerMono (benchmark::State& state)
{
    const int factor = (int) state.range (0);
    const auto form = (OversamplerForm) state.range (1);
    // Only form 2 withholds the AVX loops. The setting is set back to true after the loop.
    allowAvxPaths (form != referenceSse2);
    Oversampler os;
    os.prepare (kBlock);
    os.setFactor (factor);
    // Forms 1 and 2 both select the reference form; they differ only in the AVX setting above.
    os.setReferenceForm (form != fastForm);
    std::vector<float> in = detectorInput (kBlock, kBaseRate, 0.5f), out ((size_t) kBlock);
    for (auto _ : state)
    {
        os.upsample (in.data(), kBlock);
        os.downsample (out.data(), kBlock);
        benchmark::DoNotOptimize (out.data());
    }
    allowAvxPaths (true);
    setPerSample (state, kBlock);
}

void BM_OversamplerStereo (benchmark::State& state)
{
    const int factor = (int) state.range (0);
    const auto form = (OversamplerForm) state.range (1);
    allowAvxPaths (form != referenceSse2);
    std::vector<float> inL = detectorInput (kBlock, kBaseRate, 0.5f), inR = detectorInput (kBlock, kBaseRate, 0.3f);
    // Sized for the largest factor, 8, so any registered factor fits.
    std::vector<float> upL ((size_t) (kBlock * 8)), upR ((size_t) (kBlock * 8));
    PolyphaseIirBank bank;
    bank.load (iirHalfbandDesign());
    StereoFirOversampler fir;
    fir.prepare (kBlock);
    fir.setFactor (factor);
    bank.setReferenceForm (form != fastForm);
    fir.setReferenceForm (form != fastForm);
    for (auto _ : state)
    {
        // Factor 2 runs through the IIR bank and factors 4 and 8 through the FIR oversampler. Both
        // are prepared either way.
        if (factor == 2)
        {
            bank.upsample (inL.data(), inR.data(), kBlock, upL.data(), upR.data());
            // The downsampled result is written back into the buffers it reads.
            bank.downsample (upL.data(), upR.data(), kBlock, upL.data(), upR.data());
        }
        else
        {
            fir.upsample (inL.data(), inR.data(), kBlock, upL.data(), upR.data());
            fir.downsample (upL.data(), upR.data(), kBlock, upL.data(), upR.data());
        }
        benchmark::DoNotOptimize (upL.data());
        benchmark::DoNotOptimize (upR.data());
    }
    allowAvxPaths (true);
    setPerSample (state, kBlock);
}

// The 2x dry-path round trip: one call per sample pair (arg 0), one per block (arg 1), one
// per block in the fast form (arg 2).
void BM_IirRoundTrip (benchmark::State& state)
{
    const bool block = state.range (0) != 0;
    std::vector<float> inL = detectorInput (kBlock, kBaseRate, 0.5f), inR = detectorInput (kBlock, kBaseRate, 0.3f);
    std::vector<float> l ((size_t) kBlock), r ((size_t) kBlock);
    PolyphaseIirBank bank;
    bank.load (iirHalfbandDesign());
    // Only argument 2 selects the fast form; arguments 0 and 1 both run the reference form.
    bank.setReferenceForm (state.range (0) != 2);
    for (auto _ : state)
    {
        // roundTrip works in place, so the input is restored each iteration. The copy sits inside
        // the timed loop and counts toward per_sample.
        l = inL;
        r = inR;
        if (block)
            bank.roundTrip (l.data(), r.data(), kBlock);
        else
            for (int i = 0; i < kBlock; ++i)
                bank.roundTrip (l[(size_t) i], r[(size_t) i]);
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
    }
    setPerSample (state, kBlock);
}
} // namespace

// ArgsProduct registers every pair: factors 2 and 8 with ratios 4, 5 and 7, six cases.
BENCHMARK (BM_DetectorMono)->ArgsProduct ({ { 2, 8 }, { 4, 5, 7 } });
BENCHMARK (BM_DetectorStereoActive)->ArgsProduct ({ { 2, 8 }, { 4, 5, 7 } });
// The idle case runs ratio 4 only.
BENCHMARK (BM_DetectorStereoIdle)->ArgsProduct ({ { 2, 8 }, { 4 } });
BENCHMARK (BM_DetectorStereoScalar)->ArgsProduct ({ { 2, 8 }, { 4, 5, 7 } });
BENCHMARK (BM_DetectorRunStereo)->ArgsProduct ({ { 2, 8 }, { 4, 5, 7 } });
// The mono oversampler is not run with form 2.
BENCHMARK (BM_OversamplerMono)->ArgsProduct ({ { 2, 4, 8 }, { 0, 1 } });
BENCHMARK (BM_OversamplerStereo)->ArgsProduct ({ { 2, 4, 8 }, { 0, 1, 2 } });
BENCHMARK (BM_IirRoundTrip)->Arg (0)->Arg (1)->Arg (2);
