#include "Oversampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double kPi = 3.141592653589793;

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
    const double kt = std::tan ((1.0 - 2.0 * tw) * kPi / 4.0);
    const double k = kt * kt;
    const double kp = std::pow (1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - kp) / (1.0 + kp);
    const double q = e + 2.0 * std::pow (e, 5.0) + 15.0 * std::pow (e, 9.0) + 150.0 * std::pow (e, 13.0);
    const double q4 = std::pow (q, 0.25);

    std::array<double, 12> coefs {};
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
        coefs[(size_t) (i - 1)] = (1.0 - w) / (1.0 + w);
    }
    return coefs;
}

const std::array<double, 12>& iirHalfbandDesign()
{
    static const std::array<double, 12> design = designIirHalfband (0.0465);
    return design;
}

std::vector<double> designFirHalfband (std::int32_t taps, double A)
{
    const int N = std::max ((int) taps, 3);
    const double beta = A > 50.0 ? 0.1102 * (A - 8.7)
                                 : 0.5842 * std::pow (A - 21.0, 0.4) + 0.07886 * (A - 21.0);
    const int M = (N - 1) / 2;
    const double i0Beta = besselI0 (beta);

    std::vector<double> h ((size_t) N, 0.0);
    double oddSum = 0.0;
    for (int j = 0; j < N; ++j)
    {
        const int i = j - M;
        if ((i & 1) == 0)
            continue;
        const double r = (double) i / (double) M;
        const double w = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        h[(size_t) j] = w * std::sin (i * kPi / 2.0) / (i * kPi);
        oddSum += h[(size_t) j];
    }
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
    return designs[std::min (std::max ((int) stage, 0), 2)];
}

std::int32_t measureIirLatency()
{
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

int oversamplingLatency (int factor)
{
    switch (factor)
    {
        case 2:
        {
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

void IirHalfbandPair::upsample (const float* in, int n, float* out) noexcept
{
    for (int i = 0; i < n; ++i)
        upSample (in[i], out[2 * i], out[2 * i + 1]);
}

void IirHalfbandPair::downsample (const float* in, int n, float* out) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float e = in[2 * i], o = in[2 * i + 1];
        out[i] = downSample (e, o);
    }
}

//==============================================================================
void PolyphaseIirBank::load (const std::array<double, 12>& coefs) noexcept
{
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

void PolyphaseIirBank::upsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float l = inL[i], r = inR[i];
        outL[2 * i] = (float) upA.process (l, 0);
        outR[2 * i] = (float) upA.process (r, 1);
        outL[2 * i + 1] = (float) upB.process (l, 0);
        outR[2 * i + 1] = (float) upB.process (r, 1);
    }
}

void PolyphaseIirBank::downsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float eL = inL[2 * i], oL = inL[2 * i + 1];
        const float eR = inR[2 * i], oR = inR[2 * i + 1];
        const double aL = downA.process (eL, 0), aR = downA.process (eR, 1);
        const double bL = downB.process (held[0], 0), bR = downB.process (held[1], 1);
        held[0] = oL;
        held[1] = oR;
        outL[i] = (float) ((aL + bL) * 0.5);
        outR[i] = (float) ((aR + bR) * 0.5);
    }
}

void PolyphaseIirBank::roundTrip (float& l, float& r) noexcept
{
    const float eL = (float) upA.process (l, 0), eR = (float) upA.process (r, 1);
    const float oL = (float) upB.process (l, 0), oR = (float) upB.process (r, 1);
    const double aL = downA.process (eL, 0), aR = downA.process (eR, 1);
    const double bL = downB.process (held[0], 0), bR = downB.process (held[1], 1);
    held[0] = oL;
    held[1] = oR;
    l = (float) ((aL + bL) * 0.5);
    r = (float) ((aR + bR) * 0.5);
}

bool samePolyphaseIirBank (const PolyphaseIirBank& a, const PolyphaseIirBank& b) noexcept
{
    return sameAllpassChain (a.upA, b.upA) && sameAllpassChain (a.upB, b.upB)
        && sameAllpassChain (a.downA, b.downA) && sameAllpassChain (a.downB, b.downB)
        && a.held[0] == b.held[0] && a.held[1] == b.held[1];
}

//==============================================================================
void HalfbandInterpolator::setup (const std::vector<double>& design)
{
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

    oddPos = oddPos == 0 ? c - 1 : oddPos - 1;
    oddLine[(size_t) oddPos] = odd;
    oddLine[(size_t) (oddPos + c)] = odd;
    return (float) acc;
}

//==============================================================================
Oversampler::Oversampler()
{
    iir.load (iirHalfbandDesign());
    for (int s = 0; s < 3; ++s)
    {
        interp[s].setup (firHalfbandDesigns (s));
        decim[s].setup (firHalfbandDesigns (s));
    }
}

void Oversampler::prepare (int maxBlockSize)
{
    maxBlock = std::max (maxBlockSize, 1);
    workA.assign ((size_t) (8 * maxBlock), 0.0f);
    workB.assign ((size_t) (8 * maxBlock), 0.0f);
    (void) oversamplingLatency (2);   // measure once, off the audio thread
    clear();
}

void Oversampler::setFactor (int f) noexcept
{
    factor = (f == 2 || f == 4 || f == 8) ? f : 1;
    clear();
}

void Oversampler::clear() noexcept
{
    iir.clear();
    for (int s = 0; s < 3; ++s)
    {
        interp[s].clear();
        decim[s].clear();
    }
}

float* Oversampler::upsample (const float* in, int n) noexcept
{
    float* A = workA.data();
    float* B = workB.data();
    const auto up = [this] (int s, const float* src, int count, float* dst)
    {
        for (int i = 0; i < count; ++i)
            interp[s].process (src[i], dst[2 * i], dst[2 * i + 1]);
    };

    switch (factor)
    {
        case 2: iir.upsample (in, n, A); break;
        case 4: up (0, in, n, B); up (1, B, 2 * n, A); break;
        case 8: up (0, in, n, A); up (1, A, 2 * n, B); up (2, B, 4 * n, A); break;
        default: if (A != in) std::memmove (A, in, sizeof (float) * (size_t) n); break;
    }
    return A;
}

void Oversampler::downsample (float* out, int n) noexcept
{
    float* A = workA.data();
    float* B = workB.data();
    const auto down = [this] (int s, const float* src, int count, float* dst)
    {
        for (int i = 0; i < count; ++i)
            dst[i] = decim[s].process (src[2 * i], src[2 * i + 1]);
    };

    switch (factor)
    {
        case 2: iir.downsample (A, n, out); break;
        case 4: down (1, A, 2 * n, B); down (0, B, n, out); break;
        case 8: down (2, A, 4 * n, B); down (1, B, 2 * n, A); down (0, A, n, out); break;
        default: if (out != A) std::memmove (out, A, sizeof (float) * (size_t) n); break;
    }
}

//==============================================================================
StereoFirOversampler::StereoFirOversampler()
{
    for (int s = 0; s < 3; ++s)
    {
        const auto& d = firHalfbandDesigns (s);
        up[s].taps = oddTaps (d, 2.0);
        down[s].taps = oddTaps (d, 1.0);
        up[s].c = down[s].c = (int) up[s].taps.size();
        up[s].delay = down[s].delay = ((int) d.size() - 1) / 4;
    }
}

void StereoFirOversampler::prepare (int maxBlockSize)
{
    maxBlock = std::max (maxBlockSize, 1);
    for (int s = 0; s < 3; ++s)
    {
        const size_t inCount = (size_t) maxBlock << s;   // base-rate samples entering stage s (up)
        for (int ch = 0; ch < 2; ++ch)
        {
            upExt[s][ch].assign ((size_t) up[s].c + inCount, 0.0f);
            downOddExt[s][ch].assign ((size_t) down[s].c + inCount, 0.0f);
            downEvenExt[s][ch].assign ((size_t) down[s].delay + inCount, 0.0f);
        }
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int w = 0; w < 2; ++w)
            work[ch][w].assign ((size_t) (8 * maxBlock), 0.0f);
    acc.assign ((size_t) (4 * maxBlock), 0.0);
    clear();
}

void StereoFirOversampler::setFactor (int f) noexcept
{
    factor = f == 8 ? 8 : 4;
    stages = f == 8 ? 3 : 2;
    clear();
}

void StereoFirOversampler::clear() noexcept
{
    for (int s = 0; s < 3; ++s)
        for (int ch = 0; ch < 2; ++ch)
        {
            std::fill (upExt[s][ch].begin(), upExt[s][ch].end(), 0.0f);
            std::fill (downOddExt[s][ch].begin(), downOddExt[s][ch].end(), 0.0f);
            std::fill (downEvenExt[s][ch].begin(), downEvenExt[s][ch].end(), 0.0f);
        }
}

// Stage s, one channel: n inputs -> 2n outputs. ext = [c - 1 previous inputs | block].
void StereoFirOversampler::upStage (int s, int ch, const float* in, int n, float* out) noexcept
{
    const Stage& st = up[s];
    const int hist = st.c - 1;
    float* ext = upExt[s][ch].data();
    std::memcpy (ext + hist, in, sizeof (float) * (size_t) n);

    double* a = acc.data();
    std::fill (a, a + n, 0.0);
    for (int k = 0; k < st.c; ++k)
    {
        const double h = st.taps[(size_t) k];
        const float* x = ext + hist - k;
        for (int i = 0; i < n; ++i)
            a[i] += h * (double) x[i];
    }
    const float* centre = ext + hist - st.delay;
    for (int i = 0; i < n; ++i)
    {
        out[2 * i] = centre[i];
        out[2 * i + 1] = (float) a[i];
    }
    std::memmove (ext, ext + n, sizeof (float) * (size_t) hist);
}

// Stage s, one channel: 2n inputs -> n outputs. Odd history of c samples, even of D.
void StereoFirOversampler::downStage (int s, int ch, const float* in, int n, float* out) noexcept
{
    const Stage& st = down[s];
    float* odd = downOddExt[s][ch].data();
    float* even = downEvenExt[s][ch].data();
    for (int i = 0; i < n; ++i)
    {
        even[st.delay + i] = in[2 * i];
        odd[st.c + i] = in[2 * i + 1];
    }

    double* a = acc.data();
    for (int i = 0; i < n; ++i)
        a[i] = 0.5 * (double) even[i];   // even[n - D]
    for (int k = 0; k < st.c; ++k)
    {
        const double h = st.taps[(size_t) k];
        const float* o = odd + st.c - 1 - k;   // odd[n - 1 - k]
        for (int i = 0; i < n; ++i)
            a[i] += h * (double) o[i];
    }
    for (int i = 0; i < n; ++i)
        out[i] = (float) a[i];
    std::memmove (even, even + n, sizeof (float) * (size_t) st.delay);
    std::memmove (odd, odd + n, sizeof (float) * (size_t) st.c);
}

void StereoFirOversampler::upsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept
{
    const float* in[2] = { inL, inR };
    float* out[2] = { outL, outR };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* w0 = work[ch][0].data();
        float* w1 = work[ch][1].data();
        if (stages == 3)
        {
            upStage (0, ch, in[ch], n, w0);
            upStage (1, ch, w0, 2 * n, w1);
            upStage (2, ch, w1, 4 * n, out[ch]);
        }
        else
        {
            upStage (0, ch, in[ch], n, w0);
            upStage (1, ch, w0, 2 * n, out[ch]);
        }
    }
}

void StereoFirOversampler::downsample (const float* inL, const float* inR, int n, float* outL, float* outR) noexcept
{
    const float* in[2] = { inL, inR };
    float* out[2] = { outL, outR };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* w0 = work[ch][0].data();
        float* w1 = work[ch][1].data();
        if (stages == 3)
        {
            downStage (2, ch, in[ch], 4 * n, w0);
            downStage (1, ch, w0, 2 * n, w1);
            downStage (0, ch, w1, n, out[ch]);
        }
        else
        {
            downStage (1, ch, in[ch], 2 * n, w0);
            downStage (0, ch, w0, n, out[ch]);
        }
    }
}

//==============================================================================
void DryAligner::prepare()
{
    iir.load (iirHalfbandDesign());
    (void) oversamplingLatency (2);
    clear();
}

void DryAligner::setFactor (int f) noexcept
{
    factor = f;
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
        writeIndex = (w + 1) & 255;
        return ring[(size_t) ((w - delay) & 255)];
    }
    return x;
}
