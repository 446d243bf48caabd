// The oversampling filters as they are defined: the IIR and FIR halfband designs, the 2x
// latency, and each object with the plain form of its loops (one sample or one output at a
// time, in double over float buffers), readable as what the filter computes.
//
// The block loops also have SIMD forms, in OversamplingSimd.cpp: SSE2 and AVX register
// forms that give the same bits (AVX taken where the CPU has it, see allowAvxPaths), and
// the fast form for AVX2/FMA CPUs (the skewed 2x pipeline, the fused FIR sums), which an
// object runs only when it is not set to its reference form and cpuHasAvx2Fma() holds.
// tests/dsp/FastPathTest.cpp holds the register forms to the plain one bit for bit,
// tests/dsp/OversamplingTest.cpp the fast form to the reference form within rounding, and
// tests/dsp/EngineReferenceTest.cpp the whole fast engine to its reference form.

#include "Oversampling.h"
#include "OversamplingSimd.h"
#include "SimdSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace oversampling_simd;

namespace
{
constexpr double kPi = 3.141592653589793;

// Splits the interleaved design between the two branches: even indices 0, 2, ..., 10 go to branch
// a and odd indices 1, 3, ..., 11 go to branch b, six sections each. For example, coefs[4] becomes
// a's third coefficient and coefs[5] becomes b's third.
void loadBranches (AllpassChain& a, AllpassChain& b, const std::array<double, 12>& coefs) noexcept
{
    double ca[6], cb[6];
    for (int i = 0; i < 6; ++i)
    {
        ca[i] = coefs[(size_t) (2 * i)];
        cb[i] = coefs[(size_t) (2 * i + 1)];
    }
    a.setCoefficients (ca, 6);
    b.setCoefficients (cb, 6);
}

// Odd-indexed taps of a halfband design (tap 2k + 1 for k = 0..c-1), optionally scaled.
std::vector<double> oddTaps (const std::vector<double>& design, double scale)
{
    // Builds c = (N - 1) / 2 entries. For the 17-tap design that is 8 entries, taken from taps 1,
    // 3, ..., 15. Because N is 4k + 1, the centre index M is even, so the odd indices here are
    // exactly the odd offsets from the centre, which are the only nonzero taps apart from the
    // centre.
    const int c = ((int) design.size() - 1) / 2;
    std::vector<double> t ((size_t) c);
    for (int k = 0; k < c; ++k)
        t[(size_t) k] = design[(size_t) (2 * k + 1)] * scale;
    return t;
}
} // namespace

//==============================================================================
std::array<double, 12> designIirHalfband (double tw)
{
    // kt, k and kp follow from the transition width alone. The series q is cut off after its e^13
    // term and feeds both sums below. All twelve coefficients share these values.
    const double kt = std::tan ((1.0 - 2.0 * tw) * kPi / 4.0);
    const double k = kt * kt;
    const double kp = std::pow (1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - kp) / (1.0 + kp);
    const double q = e + 2.0 * std::pow (e, 5.0) + 15.0 * std::pow (e, 9.0) + 150.0 * std::pow (e, 13.0);
    const double q4 = std::pow (q, 0.25);

    std::array<double, 12> coefs {};
    // Each coefficient i comes from two alternating series. num runs over the odd multiples (2j +
    // 1), and den starts at 0.5 and runs over the even multiples. Either series stops early once a
    // term's magnitude is at most 1e-100, and otherwise after 100 terms. The divisor 25 is 2 * 12
    // + 1.
    for (int i = 1; i <= 12; ++i)
    {
        double num = 0.0;
        for (int j = 0; j < 100; ++j)
        {
            const double term = ((j & 1) ? -1.0 : 1.0) * std::pow (q, (double) (j * (j + 1)))
                              * std::sin ((2.0 * j + 1.0) * i * kPi / 25.0);
            num += term;
            if (std::abs (term) <= 1e-100)
                break;
        }
        double den = 0.5;
        for (int j = 1; j <= 100; ++j)
        {
            const double term = ((j & 1) ? -1.0 : 1.0) * std::pow (q, (double) (j * j))
                              * std::cos (2.0 * j * i * kPi / 25.0);
            den += term;
            if (std::abs (term) <= 1e-100)
                break;
        }
        const double r = q4 * num / den;
        const double ww = r * r;
        const double w = std::sqrt ((1.0 - ww / k) * (1.0 - ww * k)) / (1.0 + ww);
        // Stored in design order, so coefs[0] comes from i = 1. loadBranches later deals these
        // values alternately to branches A and B.
        coefs[(size_t) (i - 1)] = (1.0 - w) / (1.0 + w);
    }
    return coefs;
}

const std::array<double, 12>& iirHalfbandDesign()
{
    // A function-local static, so it is built on the first call and only read afterwards. C++
    // makes that first initialisation happen once, even when several threads call at the same
    // time.
    static const std::array<double, 12> design = designIirHalfband (0.0465);
    return design;
}

std::vector<double> designFirHalfband (std::int32_t taps, double A)
{
    // N is clamped to at least 3. Every design this file requests uses 100 dB, which takes the
    // first branch: beta = 0.1102 * (100 - 8.7), about 10.06.
    const int N = std::max ((int) taps, 3);
    const double beta = A > 50.0 ? 0.1102 * (A - 8.7)
                                 : 0.5842 * std::pow (A - 21.0, 0.4) + 0.07886 * (A - 21.0);
    const int M = (N - 1) / 2;
    const double i0Beta = besselI0 (beta);

    std::vector<double> h ((size_t) N, 0.0);
    double oddSum = 0.0;
    for (int j = 0; j < N; ++j)
    {
        // i is the offset from the centre tap M. Even offsets, including the centre itself, are
        // left at zero, which is the halfband structure. Odd offsets get a Kaiser-windowed sinc: i
        // = 1 gives w / pi and i = 3 gives -w / (3 pi).
        const int i = j - M;
        if ((i & 1) == 0)
            continue;
        const double r = (double) i / (double) M;
        // The outermost taps have r = ±1, and so get a window of I0(0) / I0(beta). The max guards
        // against 1 - r*r rounding just below zero.
        const double w = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        h[(size_t) j] = w * std::sin (i * kPi / 2.0) / (i * kPi);
        oddSum += h[(size_t) j];
    }
    // Rescales so that the odd taps sum to exactly 0.5. The centre is still zero at this point, so
    // scaling leaves it untouched. Setting it to 0.5 afterwards makes the whole response sum to 1
    // (unit gain at DC).
    const double scale = 0.5 / oddSum;
    for (auto& v : h)
        v *= scale;
    h[(size_t) M] = 0.5;
    return h;
}

const std::vector<double>& firHalfbandDesigns (std::int32_t stage)
{
    static const std::vector<double> designs[3] = { designFirHalfband (137, 100.0),
                                                    designFirHalfband (25, 100.0),
                                                    designFirHalfband (17, 100.0) };
    // Stage numbers outside 0..2 are clamped, so stage -1 gets the 137-tap design and stage 7 the
    // 17-tap one. The three designs are built together on the first call.
    return designs[std::min (std::max ((int) stage, 0), 2)];
}

std::int32_t measureIirLatency()
{
    // Runs a unit impulse through one up/down round trip for 4096 base-rate samples. The latency
    // is the centroid of that response, sum(i * y) / sum(y), rounded to the nearest sample.
    IirHalfbandPair p;
    p.load (iirHalfbandDesign());
    double sumIy = 0.0, sumY = 0.0;
    for (int i = 0; i < 4096; ++i)
    {
        float even, odd;
        p.upSample (i == 0 ? 1.0f : 0.0f, even, odd);
        const float y = p.downSample (even, odd);
        sumIy += (double) i * y;
        sumY += y;
    }
    return (std::int32_t) std::lround (sumIy / sumY);
}

namespace
{
// Measure the 2x latency while the module loads, so no audio thread ever pays for it.
[[maybe_unused]] const int measuredAtLoad = oversamplingLatency (2);
} // namespace

int oversamplingLatency (int factor)
{
    switch (factor)
    {
        case 2:
        {
            // Only the 2x value is computed. The first caller, normally the namespace-scope
            // initialiser above, pays for it, and later calls just read the static. The 4x and 8x
            // values are fixed numbers, and any other factor reports no latency.
            static const int measured = (int) measureIirLatency();
            return measured;
        }
        case 4: return 74;
        case 8: return 76;
        default: return 0;
    }
}

//==============================================================================
void IirHalfbandPair::load (const std::array<double, 12>& coefs) noexcept
{
    // The up pair and the down pair get identical coefficients. Only held is reset here.
    loadBranches (upA, upB, coefs);
    loadBranches (downA, downB, coefs);
    held = 0.0f;
}

void IirHalfbandPair::clear() noexcept
{
    upA.clear();
    upB.clear();
    downA.clear();
    downB.clear();
    held = 0.0f;
}

namespace
{
// One channel's six-section branch chain with its state in locals for a block: the
// same invariant as the two-channel form (input memory of section i + 1 = output
// memory of section i), checked on load.
struct MonoChain6
{
    double a[6], x0, y[6];

    // A chain qualifies only with exactly six sections whose channel-0 memories satisfy xPrev[i]
    // == yPrev[i - 1] for i = 1..5, compared bit for bit with memcmp. MonoChain6 keeps only x0 and
    // y[], and rebuilds each later section's input memory from the previous section's output, so a
    // chain that breaks this rule must take the general per-sample route.
    static bool fits (const AllpassChain& c) noexcept
    {
        if (c.count != 6)
            return false;
        for (int i = 1; i < 6; ++i)
            if (std::memcmp (&c.xPrev[i][0], &c.yPrev[i - 1][0], sizeof (double)) != 0)
                return false;
        return true;
    }

    void load (const AllpassChain& c) noexcept
    {
        for (int i = 0; i < 6; ++i)
        {
            a[i] = c.coef[i];
            y[i] = c.yPrev[i][0];
        }
        x0 = c.xPrev[0][0];
    }

    // Writes xPrev[i] = y[i - 1] back for sections 1..5. This keeps the invariant that fits()
    // checks, so the next block can again take the register form.
    void store (AllpassChain& c) const noexcept
    {
        c.xPrev[0][0] = x0;
        for (int i = 0; i < 6; ++i)
        {
            c.yPrev[i][0] = y[i];
            if (i > 0)
                c.xPrev[i][0] = y[i - 1];
        }
    }

    double run (double x) noexcept
    {
        // Each section computes out = (x - y_prev) * a + x_prev. For sections after the first,
        // x_prev is the previous section's old output, which is why xp takes y[i] before y[i] is
        // overwritten. Only the first section's own past input needs to be kept, in x0.
        double xp = x0;
        x0 = x;
        for (int i = 0; i < 6; ++i)
        {
            const double out = (x - y[i]) * a[i] + xp;
            xp = y[i];
            y[i] = out;
            x = out;
        }
        return x;
    }
};
} // namespace

void IirHalfbandPair::upsample (const float* in, int n, float* out) noexcept
{
    // The register form also requires that in (n samples) and out (2n samples) do not overlap.
    // Otherwise the loop falls back to upSample on each sample through the chains' own process
    // calls.
    if (MonoChain6::fits (upA) && MonoChain6::fits (upB) && (out + 2 * n <= in || in + n <= out))
    {
        MonoChain6 a, b;
        a.load (upA);
        b.load (upB);
        for (int i = 0; i < n; ++i)
        {
            const double x = in[i];
            out[2 * i] = (float) a.run (x);
            out[2 * i + 1] = (float) b.run (x);
        }
        a.store (upA);
        b.store (upB);
        return;
    }
    for (int i = 0; i < n; ++i)
        upSample (in[i], out[2 * i], out[2 * i + 1]);
}

void IirHalfbandPair::downsample (const float* in, int n, float* out) noexcept
{
    // There is no overlap test here. out[i] is written only after in[2i] and in[2i + 1] have been
    // read, and i <= 2i, so out may equal in.
    if (MonoChain6::fits (downA) && MonoChain6::fits (downB))
    {
        MonoChain6 a, b;
        a.load (downA);
        b.load (downB);
        float h = held;
        for (int i = 0; i < n; ++i)
        {
            // Branch A filters the current even sample, while branch B filters the previous pair's
            // odd sample carried in h. For pairs (e0, o0) and (e1, o1), output 1 averages A(e1)
            // with B(o0), and output 0 uses whatever held carried in.
            const float e = in[2 * i], o = in[2 * i + 1];
            const double ya = a.run (e);
            const double yb = b.run (h);
            h = o;
            out[i] = (float) ((ya + yb) * 0.5);
        }
        a.store (downA);
        b.store (downB);
        held = h;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float e = in[2 * i], o = in[2 * i + 1];
        out[i] = downSample (e, o);
    }
}

//==============================================================================
void PolyphaseIirBank::load (const std::array<double, 12>& coefs) noexcept
{
    // The same coefficients go to both pairs, and both channels' held values are reset.
    loadBranches (upA, upB, coefs);
    loadBranches (downA, downB, coefs);
    held[0] = held[1] = 0.0f;
}

void PolyphaseIirBank::clear() noexcept
{
    upA.clear();
    upB.clear();
    downA.clear();
    downB.clear();
    held[0] = held[1] = 0.0f;
}

// Each channel through the up pair and the down pair as IirHalfbandPair does it.
void PolyphaseIirBank::roundTrip (float& l, float& r) noexcept
{
    // Channel ch uses lane ch of every chain. The even and odd results are rounded to float before
    // the down branches, as IirHalfbandPair's float outputs are, so each channel matches a
    // separate IirHalfbandPair sample for sample.
    float* const x[2] = { &l, &r };
    for (int ch = 0; ch < 2; ++ch)
    {
        const double even = upA.process (*x[ch], ch);
        const double odd = upB.process (*x[ch], ch);
        const double a = downA.process ((float) even, ch);
        const double b = downB.process (held[ch], ch);
        held[ch] = (float) odd;
        *x[ch] = (float) ((a + b) * 0.5);
    }
}

bool samePolyphaseIirBank (const PolyphaseIirBank& a, const PolyphaseIirBank& b) noexcept
{
    // Compares filter state only. referenceForm is left out, so a bank in its fast form and one in
    // its reference form still compare equal when their memories match.
    return sameAllpassChain (a.upA, b.upA) && sameAllpassChain (a.upB, b.upB)
        && sameAllpassChain (a.downA, b.downA) && sameAllpassChain (a.downB, b.downB)
        && a.held[0] == b.held[0] && a.held[1] == b.held[1];
}

//==============================================================================
void HalfbandInterpolator::setup (const std::vector<double>& design)
{
    // The odd taps are doubled to make up for the zeros an interpolator inserts. The centre tap,
    // 0.5 * 2 = 1, becomes the plain copy in even. delay is M / 2 input samples: for 17 taps, M =
    // 8 and delay = 4, which is always below c = M.
    taps2 = oddTaps (design, 2.0);
    line.assign (2 * taps2.size(), 0.0f);
    delay = ((int) design.size() - 1) / 4;
    pos = 0;
}

void HalfbandInterpolator::clear() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
    pos = 0;
}

void HalfbandInterpolator::process (float x, float& even, float& odd) noexcept
{
    const int c = (int) taps2.size();
    // pos steps backwards through 0..c-1. Each sample is written both at pos and at pos + c, so h
    // = line + pos reads c consecutive newest-first samples without a wrap test.
    pos = pos == 0 ? c - 1 : pos - 1;
    line[(size_t) pos] = x;
    line[(size_t) (pos + c)] = x;
    const float* h = line.data() + pos;   // h[k] = x[n - k]
    double acc = 0.0;
    for (int k = 0; k < c; ++k)
        acc += taps2[(size_t) k] * (double) h[k];
    even = h[delay];
    odd = (float) acc;
}

void HalfbandDecimator::setup (const std::vector<double>& design)
{
    taps = oddTaps (design, 1.0);
    oddLine.assign (2 * taps.size(), 0.0f);
    evenLine.assign (2 * taps.size(), 0.0f);
    delay = ((int) design.size() - 1) / 4;
    oddPos = evenPos = 0;
}

void HalfbandDecimator::clear() noexcept
{
    std::fill (oddLine.begin(), oddLine.end(), 0.0f);
    std::fill (evenLine.begin(), evenLine.end(), 0.0f);
    oddPos = evenPos = 0;
}

// Branch order matters. The even sample is stored first and contributes 0.5 * even[n - delay]. The
// odd sum is taken before the new odd sample is stored, so it sees odd[n - 1 - k], one sample
// behind.
float HalfbandDecimator::process (float even, float odd) noexcept
{
    const int c = (int) taps.size();
    evenPos = evenPos == 0 ? c - 1 : evenPos - 1;
    evenLine[(size_t) evenPos] = even;
    evenLine[(size_t) (evenPos + c)] = even;

    const float* o = oddLine.data() + oddPos;   // o[k] = odd[n - 1 - k]
    double acc = 0.5 * (double) evenLine[(size_t) (evenPos + delay)];
    for (int k = 0; k < c; ++k)
        acc += taps[(size_t) k] * (double) o[k];

    // The current odd sample only enters the sum on the next call.
    oddPos = oddPos == 0 ? c - 1 : oddPos - 1;
    oddLine[(size_t) oddPos] = odd;
    oddLine[(size_t) (oddPos + c)] = odd;
    return (float) acc;
}

//==============================================================================
// The FIR sums one output at a time. Every output is one chain of double adds in tap
// order; the SIMD forms take several outputs at once with the same chain for each.
void oversampling_simd::firAccumulatePlain (const double* h, int c, const float* x, int n, double* acc) noexcept
{
    // x[i - k] reaches back c - 1 samples before x[0], so callers must place that much history
    // just in front of x. Sums are added onto whatever acc already holds: zero for interpolation,
    // the half-weighted even sample for decimation.
    for (int i = 0; i < n; ++i)
    {
        double a = acc[i];
        for (int k = 0; k < c; ++k)
            a += h[k] * (double) x[i - k];
        acc[i] = a;
    }
}

//==============================================================================
FirCascade::FirCascade()
{
    // Stage 0 gets c = 68 and delay = 34, stage 1 gets c = 12 and delay = 6, and stage 2 gets c =
    // 8 and delay = 4. Both tap sets are derived from the same shared design.
    for (int s = 0; s < 3; ++s)
    {
        const auto& d = firHalfbandDesigns (s);
        stage[s].taps2 = oddTaps (d, 2.0);
        stage[s].taps = oddTaps (d, 1.0);
        stage[s].c = (int) stage[s].taps.size();
        stage[s].delay = ((int) d.size() - 1) / 4;
    }
}

void FirCascade::prepare (int maxBlock)
{
    maxBlock = std::max (maxBlock, 1);
    for (int s = 0; s < 3; ++s)
    {
        Stage& st = stage[s];
        // Stage s runs at 2^s times the base rate, so stage 2 sees up to 4 * maxBlock low-rate
        // samples. The buffers are sized for that count plus each history: c - 1 for the up taps,
        // c for the odd line (one sample further back), and delay for the even line.
        const size_t count = (size_t) maxBlock << s;   // low-rate samples at stage s
        st.upExt.assign ((size_t) (st.c - 1) + count, 0.0f);
        st.oddExt.assign ((size_t) st.c + count, 0.0f);
        st.evenExt.assign ((size_t) st.delay + count, 0.0f);
    }
    acc.assign ((size_t) (4 * maxBlock), 0.0);
    size_t widest = 0;
    for (int s = 0; s < 3; ++s)
        widest = std::max (widest, (size_t) stage[s].c + ((size_t) maxBlock << s));
    wide.assign (widest, 0.0);
    clear();
}

bool FirCascade::fastForm() const noexcept
{
#if BRAX_HAVE_AVX_PATHS
    // The choice is made per call, from the object's flag and the CPU test, so switching between
    // blocks takes effect on the next stage call.
    return ! referenceForm && cpuHasAvx2Fma();
#else
    return false;
#endif
}

void FirCascade::clear() noexcept
{
    for (auto& st : stage)
    {
        std::fill (st.upExt.begin(), st.upExt.end(), 0.0f);
        std::fill (st.oddExt.begin(), st.oddExt.end(), 0.0f);
        std::fill (st.evenExt.begin(), st.evenExt.end(), 0.0f);
    }
}

void FirCascade::upStage (int s, const float* in, int n, float* out) noexcept
{
    Stage& st = stage[s];
    const int hist = st.c - 1;
    float* ext = st.upExt.data();
    // The block goes right after the c - 1 history samples. n must not exceed the count given to
    // prepare for this stage, because upExt is not grown here.
    std::memcpy (ext + hist, in, sizeof (float) * (size_t) n);
    // Even outputs: the centre tap, a plain delay of D input samples.
    const float* centre = ext + hist - st.delay;

#if BRAX_HAVE_AVX_PATHS
    if (fastForm())
    {
        firUpStageFused (st.taps2.data(), st.c, ext, hist, n, centre, out, wide.data());
        // Keeps the last hist samples of history plus block as the next call's history.
        std::memmove (ext, ext + n, sizeof (float) * (size_t) hist);
        return;
    }
#endif
    // Odd outputs: sum over k of 2 h_k x[i - k], summed in k order for every output.
    double* a = acc.data();
    // acc is cleared first, so the odd outputs hold only the tap sum. The even outputs are the
    // input delayed by delay samples: centre[i] = in[i - delay], reaching into history for i <
    // delay.
    std::fill (a, a + n, 0.0);
    firAccumulate (st.taps2.data(), st.c, ext + hist, n, a);
    for (int i = 0; i < n; ++i)
    {
        out[2 * i] = centre[i];
        out[2 * i + 1] = (float) a[i];
    }
    std::memmove (ext, ext + n, sizeof (float) * (size_t) hist);
}

void FirCascade::downStage (int s, const float* in, int n, float* out) noexcept
{
    Stage& st = stage[s];
    float* odd = st.oddExt.data();
    float* even = st.evenExt.data();
    // Even samples land after delay history slots and odd samples after c slots. even[i] therefore
    // reads the even input delay samples back, and odd + c - 1 makes index i - k read odd[i - 1 -
    // k], matching HalfbandDecimator's one-sample lag.
    deinterleave (in, n, even + st.delay, odd + st.c, fastForm());

#if BRAX_HAVE_AVX_PATHS
    if (fastForm())
    {
        firDownStageFused (st.taps.data(), st.c, odd, n, even, out, wide.data());
    }
    else
#endif
    {
        double* a = acc.data();
        for (int i = 0; i < n; ++i)
            a[i] = 0.5 * (double) even[i];            // even[i - D]
        firAccumulate (st.taps.data(), st.c, odd + st.c - 1, n, a);   // odd[i - 1 - k]
        for (int i = 0; i < n; ++i)
            out[i] = (float) a[i];
    }
    // Both histories slide by n. Their lengths differ (delay for even, c for odd) because of the
    // offsets above.
    std::memmove (even, even + n, sizeof (float) * (size_t) st.delay);
    std::memmove (odd, odd + n, sizeof (float) * (size_t) st.c);
}

//==============================================================================
Oversampler::Oversampler()
{
    // Only the IIR pair needs its design loaded here. FirCascade's constructor fetches its own
    // stage designs.
    iir.load (iirHalfbandDesign());
}

void Oversampler::prepare (int maxBlockSize)
{
    maxBlock = std::max (maxBlockSize, 1);
    // Each work buffer holds 8 * maxBlock samples, enough for the 8x rate.
    workA.assign ((size_t) (8 * maxBlock), 0.0f);
    workB.assign ((size_t) (8 * maxBlock), 0.0f);
    fir.prepare (maxBlock);
    (void) oversamplingLatency (2);   // measure once, off the audio thread
    clear();
}

void Oversampler::setFactor (int f) noexcept
{
    // Any value other than 2, 4 or 8, including 0 or a negative number, selects the 1x
    // pass-through. Filter state is always cleared, even when the factor does not change.
    factor = (f == 2 || f == 4 || f == 8) ? f : 1;
    clear();
}

bool Oversampler::iirFastForm() const noexcept
{
#if BRAX_HAVE_AVX_PATHS
    // Besides the reference flag and the CPU test, all four chains must have kBranchSections
    // sections, which the skewed pipeline assumes.
    return ! referenceForm && cpuHasAvx2Fma() && iir.upA.count == kBranchSections && iir.upB.count == kBranchSections
        && iir.downA.count == kBranchSections && iir.downB.count == kBranchSections;
#else
    return false;
#endif
}

void Oversampler::setReferenceForm (bool on) noexcept
{
    referenceForm = on;
    fir.setReferenceForm (on);
}

void Oversampler::clear() noexcept
{
    iir.clear();
    fir.clear();
}

float* Oversampler::upsample (const float* in, int n) noexcept
{
    float* A = workA.data();
    float* B = workB.data();
    switch (factor)
    {
        case 2:
#if BRAX_HAVE_AVX_PATHS
            // The overlap test covers both A and B, because the second lane also writes 2n samples
            // to B.
            if (iirFastForm() && (in + n <= A || A + 2 * n <= in) && (in + n <= B || B + 2 * n <= in))
            {
                // The two-channel pipeline with this channel in both lanes; the second
                // lane's results go to buffer B and its memories to the chains' unused
                // second channel.
                upsampleSkewed (iir.upA, iir.upB, in, in, n, A, B);
                break;
            }
#endif
            iir.upsample (in, n, A);
            break;
        // The stages alternate between the two buffers so that the last one always lands in A. At
        // 4x the path is in to B (2n) to A (4n). At 8x it is in to A, A to B, then B to A (8n).
        case 4: fir.upStage (0, in, n, B); fir.upStage (1, B, 2 * n, A); break;
        case 8: fir.upStage (0, in, n, A); fir.upStage (1, A, 2 * n, B); fir.upStage (2, B, 4 * n, A); break;
        // memmove copes with an in that overlaps A. When in is A itself, nothing is copied.
        default: if (A != in) std::memmove (A, in, sizeof (float) * (size_t) n); break;
    }
    return A;
}

bool Oversampler::upsamplePair (Oversampler& l, Oversampler& r, const float* inL, const float* inR, int n) noexcept
{
    if (l.factor != 2 || r.factor != 2)
        return false;
    AllpassChain* const chainsL[2] = { &l.iir.upA, &l.iir.upB };
    AllpassChain* const chainsR[2] = { &r.iir.upA, &r.iir.upB };
    for (int b = 0; b < 2; ++b)
    {
        // Pairing needs equal section counts and coefficients compared with ==, so a NaN
        // coefficient makes the call return false. Neither channel's state has been touched by
        // then.
        if (chainsL[b]->count != chainsR[b]->count)
            return false;
        for (int i = 0; i < chainsL[b]->count; ++i)
            if (! (chainsL[b]->coef[i] == chainsR[b]->coef[i]))
                return false;
    }

    // The two channels' up branches as the two channels of a bank, and back.
    PolyphaseIirBank bank;
    bank.setReferenceForm (l.referenceForm);
    AllpassChain* const bankChains[2] = { &bank.upA, &bank.upB };
    for (int b = 0; b < 2; ++b)
    {
        AllpassChain& c = *bankChains[b];
        c.count = chainsL[b]->count;
        // Every one of the maxSections slots is copied, not just count of them, and lane 0 comes
        // from l and lane 1 from r. The bank's down chains and held values stay unused, and the
        // oversamplers' held values are untouched.
        for (int i = 0; i < AllpassChain::maxSections; ++i)
        {
            c.coef[i] = chainsL[b]->coef[i];
            c.xPrev[i][0] = chainsL[b]->xPrev[i][0];
            c.yPrev[i][0] = chainsL[b]->yPrev[i][0];
            c.xPrev[i][1] = chainsR[b]->xPrev[i][0];
            c.yPrev[i][1] = chainsR[b]->yPrev[i][0];
        }
    }
    bank.upsample (inL, inR, n, l.workA.data(), r.workA.data());
    for (int b = 0; b < 2; ++b)
    {
        const AllpassChain& c = *bankChains[b];
        // Memories go back to each channel's lane 0, so later single-channel calls continue from
        // where the pass ended.
        for (int i = 0; i < AllpassChain::maxSections; ++i)
        {
            chainsL[b]->xPrev[i][0] = c.xPrev[i][0];
            chainsL[b]->yPrev[i][0] = c.yPrev[i][0];
            chainsR[b]->xPrev[i][0] = c.xPrev[i][1];
            chainsR[b]->yPrev[i][0] = c.yPrev[i][1];
        }
    }
    return true;
}

void Oversampler::downsample (float* out, int n) noexcept
{
    float* A = workA.data();
    float* B = workB.data();
    switch (factor)
    {
        case 2:
#if BRAX_HAVE_AVX_PATHS
            if (iirFastForm() && (out + n <= B || B + n <= out))
            {
                // Both lanes read A and start from the same held value. Lane 0's results go to out
                // and lane 1's to B, and only lane 0's new held is kept.
                float held[2] = { iir.held, iir.held };
                downsampleSkewed (iir.downA, iir.downB, held, A, A, n, out, B);
                iir.held = held[0];
                break;
            }
#endif
            iir.downsample (A, n, out);
            break;
        // The n passed to each stage is its low-rate count. At 4x, stage 1 reads 4n samples from A
        // and writes 2n to B, then stage 0 writes n to out.
        case 4: fir.downStage (1, A, 2 * n, B); fir.downStage (0, B, n, out); break;
        // At 8x, stage 2 reads 8n samples from A. The chain then alternates B, A and ends in out.
        case 8: fir.downStage (2, A, 4 * n, B); fir.downStage (1, B, 2 * n, A); fir.downStage (0, A, n, out); break;
        default: if (out != A) std::memmove (out, A, sizeof (float) * (size_t) n); break;
    }
}

//==============================================================================
StereoFirOversampler::StereoFirOversampler() = default;

void StereoFirOversampler::prepare (int maxBlockSize)
{
    maxBlock = std::max (maxBlockSize, 1);
    for (int ch = 0; ch < 2; ++ch)
    {
        fir[ch].prepare (maxBlock);
        for (int w = 0; w < 2; ++w)
            work[ch][w].assign ((size_t) (8 * maxBlock), 0.0f);
    }
    clear();
}

void StereoFirOversampler::setFactor (int f) noexcept
{
    // Unlike Oversampler, any value other than 8 falls to 4x with two stages, so a 2 or a 1 also
    // gives 4x.
    factor = f == 8 ? 8 : 4;
    stages = f == 8 ? 3 : 2;
    clear();
}

void StereoFirOversampler::setReferenceForm (bool on) noexcept
{
    fir[0].setReferenceForm (on);
    fir[1].setReferenceForm (on);
}

void StereoFirOversampler::clear() noexcept
{
    fir[0].clear();
    fir[1].clear();
}

// Each channel has its own cascade and work buffers, so the left pass leaves no state in the right
// one.
void StereoFirOversampler::upsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept
{
    const float* in[2] = { inL, inR };
    float* out[2] = { outL, outR };
    for (int ch = 0; ch < 2; ++ch)
    {
        FirCascade& f = fir[ch];
        float* w0 = work[ch][0].data();
        float* w1 = work[ch][1].data();
        f.upStage (0, in[ch], n, w0);
        if (stages == 3)
        {
            f.upStage (1, w0, 2 * n, w1);
            f.upStage (2, w1, 4 * n, out[ch]);
        }
        else
        {
            // With two stages, only w0 is used between the stages.
            f.upStage (1, w0, 2 * n, out[ch]);
        }
    }
}

void StereoFirOversampler::downsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept
{
    const float* in[2] = { inL, inR };
    float* out[2] = { outL, outR };
    for (int ch = 0; ch < 2; ++ch)
    {
        FirCascade& f = fir[ch];
        float* w0 = work[ch][0].data();
        float* w1 = work[ch][1].data();
        // The input is fully read by the first stage into w0 before out is written, so out may
        // equal in.
        if (stages == 3)
        {
            f.downStage (2, in[ch], 4 * n, w0);
            f.downStage (1, w0, 2 * n, w1);
            f.downStage (0, w1, n, out[ch]);
        }
        else
        {
            f.downStage (1, in[ch], 2 * n, w0);
            f.downStage (0, w0, n, out[ch]);
        }
    }
}

//==============================================================================
void DryAligner::prepare()
{
    // The oversamplingLatency call only triggers the one-time measurement, so later setFactor
    // calls never pay for it.
    iir.load (iirHalfbandDesign());
    (void) oversamplingLatency (2);
    clear();
}

void DryAligner::setFactor (int f) noexcept
{
    factor = f;
    // Only 4x and 8x use the ring. At 2x the IIR round trip itself supplies the delay, and every
    // other factor passes samples through unchanged.
    delay = (f == 4 || f == 8) ? oversamplingLatency (f) : 0;
    clear();
}

void DryAligner::clear() noexcept
{
    iir.clear();
    ring.fill (0.0f);
    writeIndex = 0;
}

float DryAligner::process (float x) noexcept
{
    if (factor == 2)
    {
        float even, odd;
        iir.upSample (x, even, odd);
        return iir.downSample (even, odd);
    }
    if (delay > 0)
    {
        const int w = writeIndex;
        ring[(size_t) w] = x;
        // The 256-slot ring wraps with & 255. The read comes after the write, so with delay 74 the
        // output is the input from 74 calls earlier, which requires delay < 256.
        writeIndex = (w + 1) & 255;
        return ring[(size_t) ((w - delay) & 255)];
    }
    return x;
}

void DryAligner::processRun (float* x, int n) noexcept
{
    if (factor == 2 || delay <= 0)
    {
        for (int i = 0; i < n; ++i)
            x[i] = process (x[i]);
        return;
    }
    // The size is a power of two, which is what lets (size - 1) serve as the wrap mask below.
    constexpr int size = (int) std::tuple_size<decltype (ring)>::value;   // a power of two
    // Copies count floats between the ring, from slot `at` on (wrapping), and a run.
    const auto fromRing = [this] (int at, float* dst, int count) noexcept
    {
        const int first = std::min (count, size - at);
        std::memcpy (dst, ring.data() + at, sizeof (float) * (size_t) first);
        std::memcpy (dst + first, ring.data(), sizeof (float) * (size_t) (count - first));
    };
    const auto toRing = [this] (int at, const float* src, int count) noexcept
    {
        const int first = std::min (count, size - at);
        std::memcpy (ring.data() + at, src, sizeof (float) * (size_t) first);
        std::memcpy (ring.data(), src + first, sizeof (float) * (size_t) (count - first));
    };
    // Pieces of at most the ring's size: output i of a piece is the ring's slot
    // writeIndex - delay + i while i < delay (read before the piece is written), else the
    // piece's own input i - delay; the piece's inputs then fill the ring from writeIndex on.
    std::array<float, size> leaving;
    for (int pos = 0; pos < n;)
    {
        float* const p = x + pos;
        const int m = std::min (n - pos, size);
        const int fromOld = std::min (m, delay);
        // The values leaving the ring are read before toRing writes over them. A full 256-sample
        // piece overwrites every slot, including the ones being read.
        fromRing ((writeIndex - delay) & (size - 1), leaving.data(), fromOld);
        toRing (writeIndex, p, m);
        // For example, with delay 74, a 100-sample piece and writeIndex 0: slots 182..255 give
        // outputs 0..73, and x[74..99] become the piece's own x[0..25]. A piece no longer than
        // delay is taken entirely from the ring.
        if (m > delay)
            std::memmove (p + delay, p, sizeof (float) * (size_t) (m - delay));
        std::memcpy (p, leaving.data(), sizeof (float) * (size_t) fromOld);
        writeIndex = (writeIndex + m) & (size - 1);
        pos += m;
    }
}

