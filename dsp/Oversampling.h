#pragma once
// Oversampling: 2x by a polyphase IIR halfband pair (low latency, not linear phase),
// 4x and 8x by cascades of linear-phase FIR halfband stages. Filters compute in double
// over float buffers. Buffers are sized in prepare(); processing never allocates.

#include <array>
#include <cstdint>
#include <vector>

#include "Kernels.h"

//==============================================================================
// Designs (computed once per process, shared read-only).

// 12 allpass coefficients of the polyphase IIR halfband for a transition width.
std::array<double, 12> designIirHalfband (double transitionWidth);
// The design used by the engine (transition width 0.0465), built on first use.
const std::array<double, 12>& iirHalfbandDesign();

// Kaiser-window FIR halfband with the given number of taps (4k + 1) and attenuation.
std::vector<double> designFirHalfband (std::int32_t taps, double stopbandDb);
// Stage designs: 0 -> 137 taps, 1 -> 25 taps, 2 -> 17 taps, all 100 dB.
const std::vector<double>& firHalfbandDesigns (std::int32_t stage);

// Latency in base-rate samples: 0 at 1x, the measured IIR latency (5) at 2x, 74 at 4x,
// 76 at 8x, 0 for anything else. The 2x value is measured once (function-local static),
// first while the module loads; the audio thread only ever reads it.
int oversamplingLatency (int factor);
// Centroid of the impulse response of one IIR up/down round trip, rounded.
std::int32_t measureIirLatency();

// The FIR stages and the two-channel IIR bank have an AVX form of their loops, used
// when the CPU has AVX. Both forms give the same bits; tests and benchmarks switch the
// AVX form off to run the SSE2 one.
void allowAvxPaths (bool allowed) noexcept;
bool avxPathsActive() noexcept;

// PolyphaseIirBank, FirCascade, Oversampler and StereoFirOversampler also have a fast
// form for CPUs with AVX2 and FMA: the 2x chains run as a pipeline skewed by one sample
// per section, the FIR stages sum in double with fused multiply-adds. Products are
// rounded once instead of twice, so the fast form differs from the reference form by
// rounding only (far below one float step, see the tests). Objects start in their
// reference form; the engine hands each its own choice (setReferenceForm (false) for
// the fast form). Switch between blocks only. The per-sample objects (IirHalfbandPair,
// the single-stage FIR objects, DryAligner) have the reference form only.

//==============================================================================
// One channel's 2x IIR up/down pair. Branch A takes coefficients 0, 2, 4, ... of the
// design (zero-based), branch B coefficients 1, 3, 5, ...
struct IirHalfbandPair
{
    AllpassChain upA, upB, downA, downB;
    float held = 0.0f;   // odd sample of the previous pair (down branch B input)

    void load (const std::array<double, 12>& coefs) noexcept;   // also clears
    void clear() noexcept;

    void upSample (float x, float& even, float& odd) noexcept
    {
        even = (float) upA.process (x, 0);
        odd = (float) upB.process (x, 0);
    }

    float downSample (float even, float odd) noexcept
    {
        const double a = downA.process (even, 0);
        const double b = downB.process (held, 0);
        held = odd;
        return (float) ((a + b) * 0.5);
    }

    void upsample (const float* in, int n, float* out) noexcept;     // out: 2n samples
    void downsample (const float* in, int n, float* out) noexcept;   // in: 2n samples
};

// The 2x IIR pair for two channels together.
struct PolyphaseIirBank
{
    AllpassChain upA, upB, downA, downB;
    float held[2] {};
    bool referenceForm = true;   // not part of the filter state (see samePolyphaseIirBank)

    void setReferenceForm (bool on) noexcept { referenceForm = on; }

    void load (const std::array<double, 12>& coefs) noexcept;   // also clears
    void clear() noexcept;

    // outL/outR receive 2n samples each.
    void upsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept;
    // inL/inR hold 2n samples; outL/outR receive n. out may equal in.
    void downsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept;
    // One base-rate sample pair through up and down, as the wet path does (dry alignment).
    void roundTrip (float& l, float& r) noexcept;
    // The same for a block, in place: equal to calling roundTrip (l[i], r[i]) for
    // i = 0 .. n-1, with the filter states kept in registers (much faster).
    void roundTrip (float* l, float* r, int n) noexcept;
};

bool samePolyphaseIirBank (const PolyphaseIirBank& a, const PolyphaseIirBank& b) noexcept;

//==============================================================================
// FIR halfband stages using only the odd taps; the centre tap is a plain delay.
struct HalfbandInterpolator
{
    std::vector<double> taps2;  // odd taps times 2 (c entries)
    std::vector<float> line;    // 2c history, written twice
    int pos = 0;
    int delay = 0;              // (N - 1) / 4 input samples

    void setup (const std::vector<double>& design);   // allocates; also clears
    void clear() noexcept;
    int size() const noexcept { return (int) taps2.size(); }
    // One input -> (even, odd) output pair.
    void process (float x, float& even, float& odd) noexcept;
};

struct HalfbandDecimator
{
    std::vector<double> taps;   // odd taps (c entries)
    std::vector<float> oddLine; // 2c odd-input history, written twice
    std::vector<float> evenLine;// 2c even-input history, written twice
    int oddPos = 0;
    int evenPos = 0;
    int delay = 0;

    void setup (const std::vector<double>& design);
    void clear() noexcept;
    int size() const noexcept { return (int) taps.size(); }
    float process (float even, float odd) noexcept;
};

//==============================================================================
// One channel's FIR halfband stages computed by block convolution over a copy of each
// stage's history followed by the new block. Same results as HalfbandInterpolator /
// HalfbandDecimator run sample by sample.
class FirCascade
{
public:
    FirCascade();

    void prepare (int maxBlock);   // allocates; also clears
    void clear() noexcept;
    void setReferenceForm (bool on) noexcept { referenceForm = on; }

    // Stage s (0: base <-> 2x, 1: 2x <-> 4x, 2: 4x <-> 8x); n is the stage's low-rate count.
    void upStage (int s, const float* in, int n, float* out) noexcept;     // n in, 2n out
    void downStage (int s, const float* in, int n, float* out) noexcept;   // 2n in, n out

private:
    struct Stage
    {
        std::vector<double> taps2;   // odd taps times 2 (interpolation)
        std::vector<double> taps;    // odd taps (decimation)
        int c = 0, delay = 0;
        std::vector<float> upExt;    // (c - 1) history + input block
        std::vector<float> oddExt;   // c odd history + odd block
        std::vector<float> evenExt;  // D even history + even block
    };
    Stage stage[3];
    std::vector<double> acc;         // per-output sums of one stage
    std::vector<double> wide;        // the fast form's input window, widened to double
    bool referenceForm = true;

    bool fastForm() const noexcept;
};

//==============================================================================
// One channel's up/down sampler for factor 1, 2 (IIR), 4 or 8 (FIR stages).
class Oversampler
{
public:
    Oversampler();

    void prepare (int maxBlock);          // allocates; also clears
    void setFactor (int f) noexcept;      // anything but 2, 4, 8 means 1; then clear
    void clear() noexcept;
    int getFactor() const noexcept { return factor; }
    void setReferenceForm (bool on) noexcept;

    // Returns buffer A holding n * factor samples (valid until the next call).
    float* upsample (const float* in, int n) noexcept;
    // l.upsample (inL, n) and r.upsample (inR, n) in one two-channel pass, when both run
    // the 2x IIR pair with the same coefficients; returns false (and does nothing)
    // otherwise. Results and states are those of the two single calls.
    static bool upsamplePair (Oversampler& l, Oversampler& r, const float* inL, const float* inR, int n) noexcept;
    // Reads n * factor samples from buffer A, writes n samples to out.
    void downsample (float* out, int n) noexcept;

    float* bufferA() noexcept { return workA.data(); }

private:
    int factor = 1;
    int maxBlock = 0;
    bool referenceForm = true;
    IirHalfbandPair iir;
    FirCascade fir;
    std::vector<float> workA, workB;

    bool iirFastForm() const noexcept;
};

//==============================================================================
// 4x / 8x FIR oversampling for two channels in one pass. Equal to two Oversamplers.
class StereoFirOversampler
{
public:
    StereoFirOversampler();

    void prepare (int maxBlock);          // allocates; also clears
    void setFactor (int f) noexcept;      // 8 -> 3 stages, anything else -> 4x, 2 stages; clears
    void clear() noexcept;
    int getFactor() const noexcept { return factor; }
    int getStages() const noexcept { return stages; }
    void setReferenceForm (bool on) noexcept;

    // outL/outR receive n * factor samples.
    void upsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept;
    // inL/inR hold n * factor samples; outL/outR receive n. out may equal in.
    void downsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept;

private:
    int factor = 4;
    int stages = 2;
    int maxBlock = 0;
    FirCascade fir[2];
    std::vector<float> work[2][2];      // ping-pong buffers per channel
};

//==============================================================================
// Brings the dry signal in line with the wet path: the 2x IIR round trip at factor 2,
// a pure delay (74 or 76 samples) at 4x / 8x, nothing at 1x.
struct DryAligner
{
    int factor = 1;
    int delay = 0;
    int writeIndex = 0;
    IirHalfbandPair iir;
    std::array<float, 256> ring {};

    void prepare();                        // loads the IIR design, clears
    void setFactor (int f) noexcept;       // delay = oversamplingLatency (f) for 4 / 8, else 0; clears
    void clear() noexcept;
    float process (float x) noexcept;
    // x[i] = process (x[i]) for i = 0 .. n-1, in place; the delay of 4x / 8x as block
    // copies through the ring (same outputs, ring and index).
    void processRun (float* x, int n) noexcept;
};
