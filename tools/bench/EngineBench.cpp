// Engine benchmark: runs CompressorEngine alone over stereo music-like noise at 48 kHz and
// prints, per case, the CPU seconds spent per audio second (real-time factor), the worst
// block time and the time 99.9 % of the blocks stay within (less shaken by a busy machine
// than the single worst), against the block duration.
//
//   brax_engine_bench [--seconds S] [--quick] [--setting NAME] [--factor F] [--block B]
//
// S defaults to 60 (at least 1). --quick runs only the 512-sample blocks; --setting (default,
// heavy, silence, settled, mono) and --factor (1, 2, 4, 8) keep only the cases with that
// setting or oversampling factor, --block runs that one block size (any size, not only those
// of the default list); handy under a profiler or an instruction counter.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
#endif

#include "CompressorEngine.h"

#include "tests/support/CpuClock.h"
#include "tools/common/BenchCases.h"

namespace
{
constexpr double kRate = 48000.0;

using brax::testsupport::threadCpuSeconds;

// Noise through a slowly wandering envelope with occasional louder phrases, two
// decorrelated channels.
void musicLikeNoise (int n, std::vector<float>& L, std::vector<float>& R, unsigned seed)
{
    L.resize ((size_t) n);
    R.resize ((size_t) n);
    unsigned s = seed;
    float lpL = 0.0f, lpR = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        s = s * 1664525u + 1013904223u;
        const float a = (float) (s >> 8) / 16777216.0f * 2.0f - 1.0f;
        s = s * 1664525u + 1013904223u;
        const float b = (float) (s >> 8) / 16777216.0f * 2.0f - 1.0f;
        lpL += (a - lpL) * 0.2f;
        lpR += (b - lpR) * 0.2f;
        const double t = i / kRate;
        const double env = 0.25 * (1.2 + std::sin (2.0 * M_PI * 0.7 * t)) * (0.6 + 0.4 * std::sin (2.0 * M_PI * 5.3 * t))
                         * ((int) (t * 0.5) % 3 == 2 ? 2.0 : 1.0);
        L[(size_t) i] = (float) (env * (0.7 * lpL + 0.3 * a));
        R[(size_t) i] = (float) (env * (0.7 * lpR + 0.3 * b));
    }
}

enum class Setting { defaults, heavy, silence, settled, mono };
constexpr Setting allSettings[] = { Setting::defaults, Setting::heavy, Setting::silence, Setting::settled, Setting::mono };

EngineParams paramsFor (Setting s, int factor)
{
    EngineParams p;
    p.oversampling = factor;
    if (s == Setting::heavy)
    {
        // The heaviest setting we measure: ALL-IN SLAM, H3, soft knee, 5 ms lookahead, M/S,
        // soft clip, both wet shelves and the external sidechain through all its filters.
        p.ratioIndex = 7;
        p.allIn = 1;
        p.colour = 2;
        p.softKnee = 1;
        p.lookaheadMs = 5.0f;
        p.stereoMode = 2;
        p.softClip = 1;
        p.wetLowDb = 2.0f;
        p.wetHighDb = -1.5f;
        p.extSidechain = 1;
        p.scHpfHz = 80.0f;
        p.scBand = 1;
        p.scEqGainDb = 4.0f;
    }
    return p;
}

const char* nameOf (Setting s)
{
    switch (s)
    {
        case Setting::defaults: return "default";
        case Setting::heavy: return "heavy";
        case Setting::silence: return "silence";
        case Setting::settled: return "settled";
        case Setting::mono: return "mono";
    }
    return "?";
}

struct Result { double rtf; double worstBlock; double p999Block; double blockDuration; };

Result runCase (Setting setting, int factor, int block, double seconds,
                const std::vector<float>& srcL, const std::vector<float>& srcR)
{
    const int n = (int) (seconds * kRate);
    auto engine = std::make_unique<CompressorEngine>();
    engine->prepare (kRate, block);
    const EngineParams p = paramsFor (setting, factor);
    engine->setParams (p);

    std::vector<float> L (srcL.begin(), srcL.begin() + n), R (srcR.begin(), srcR.begin() + n);
    std::vector<float> scL = srcR, scR = srcL;   // sidechain: the other channel
    const int channels = setting == Setting::mono ? 1 : 2;

    // Silence: a loud passage of 2 s first (not timed), then digital silence. Settled: the
    // same, with 45 s of untimed silence before the timed part, so the release memory has
    // emptied and the engine has reached its fixed point.
    if (setting == Setting::silence || setting == Setting::settled)
    {
        std::vector<float> warmL (srcL.begin(), srcL.begin() + 2 * (int) kRate);
        std::vector<float> warmR (srcR.begin(), srcR.begin() + 2 * (int) kRate);
        if (setting == Setting::settled)
        {
            warmL.resize ((size_t) (47 * kRate), 0.0f);
            warmR.resize ((size_t) (47 * kRate), 0.0f);
        }
        for (int pos = 0; pos < (int) warmL.size(); pos += block)
        {
            const int len = std::min (block, (int) warmL.size() - pos);
            float* ch[2] = { warmL.data() + pos, warmR.data() + pos };
            engine->setParams (p);
            engine->process (ch, 2, len, false, nullptr, 0);
        }
        std::fill (L.begin(), L.end(), 0.0f);
        std::fill (R.begin(), R.end(), 0.0f);
    }

    double total = 0.0, worst = 0.0;
    std::vector<double> times;
    times.reserve ((size_t) (n / block + 1));
    for (int pos = 0; pos < n; pos += block)
    {
        const int len = std::min (block, n - pos);
        float* ch[2] = { L.data() + pos, R.data() + pos };
        const float* sc[2] = { scL.data() + pos, scR.data() + pos };
        const double t0 = threadCpuSeconds();
        engine->setParams (p);
        engine->process (ch, channels, len, false, p.extSidechain ? sc : nullptr, p.extSidechain ? 2 : 0);
        const double dt = threadCpuSeconds() - t0;
        total += dt;
        worst = std::max (worst, dt);
        times.push_back (dt);
    }
    std::sort (times.begin(), times.end());
    const double p999 = times.empty() ? 0.0 : times[(size_t) ((double) (times.size() - 1) * 0.999)];
    return { total / seconds, worst, p999, block / kRate };
}

double plainCopyRtf (int block, double seconds, const std::vector<float>& srcL, const std::vector<float>& srcR)
{
    const int n = (int) (seconds * kRate);
    std::vector<float> L ((size_t) n), R ((size_t) n);
    double t = 0.0;   // timed per block like the engine, so the clock's own cost is in both
    for (int pos = 0; pos < n; pos += block)
    {
        const int len = std::min (block, n - pos);
        const double t0 = threadCpuSeconds();
        std::memcpy (L.data() + pos, srcL.data() + pos, sizeof (float) * (size_t) len);
        std::memcpy (R.data() + pos, srcR.data() + pos, sizeof (float) * (size_t) len);
        t += threadCpuSeconds() - t0;
    }
    volatile float sink = L[(size_t) n / 2] + R[(size_t) n / 3];
    (void) sink;
    return t / seconds;
}
} // namespace

int main (int argc, char** argv)
{
    brax::tools::BenchCases cases;
    const auto settingNames = brax::tools::BenchCases::namesOf (allSettings, nameOf);
    bool quick = false;
    brax::tools::CommandLine line (argc, argv,
                                   "usage: brax_engine_bench [--seconds S] [--quick] [--setting default|heavy|silence|settled|mono]"
                                   " [--factor 1|2|4|8] [--block B]");
    while (line.more())
        cases.read (line, settingNames) || line.flag ("--quick", quick) || line.refuseUnknown();
    if (const int status = line.verdict(); status >= 0)
        return status;
    const double seconds = cases.seconds;

#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr (_mm_getcsr() | 0x8040u);   // flush-to-zero and denormals-are-zero, as the host block does
#endif

    std::vector<float> srcL, srcR;
    // (At least the 2 s of loud passage that the silence cases play first.)
    musicLikeNoise ((int) (std::max (seconds, 2.0) * kRate) + 1, srcL, srcR, 12345u);

    std::vector<int> blocks = { 32, 512, 2048, 441 };
    if (quick)
        blocks = { 512 };
    if (cases.block > 0)
        blocks = { cases.block };   // any size, also one the default list leaves out
    const int factors[] = { 1, 2, 4, 8 };

    std::printf ("engine alone, 48 kHz, %.0f s of audio per case\n", seconds);
    std::printf ("%-8s %6s %6s %12s %14s %14s %12s\n", "setting", "factor", "block", "rtf", "worst block", "99.9% block",
                 "block dur");
    for (int block : blocks)
    {
        const double copy = plainCopyRtf (block, seconds, srcL, srcR);
        std::printf ("%-8s %6s %6d %12.7f\n", "copy", "-", block, copy);
        for (Setting s : allSettings)
            for (int f : factors)
            {
                if (! cases.wants (nameOf (s), f))
                    continue;
                const Result r = runCase (s, f, block, seconds, srcL, srcR);
                std::printf ("%-8s %6d %6d %12.7f %11.1f us %11.1f us %9.1f us\n", nameOf (s), f, block, r.rtf,
                             r.worstBlock * 1e6, r.p999Block * 1e6, r.blockDuration * 1e6);
                std::fflush (stdout);
            }
    }
    return 0;
}
