#pragma once
// Helpers for the engine tests: a heap-held engine with a fixed block size, signal
// generators and level measurements. Every rig switches flush-to-zero on itself.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "CompressorEngine.h"
#include "DspTestSupport.h"

// Unit 101 (no deviations), link off, Clean: the reference setting of the engine tests.
inline EngineParams referenceParams (int oversampling = 2)
{
    EngineParams p;
    p.unit = 101;
    p.linkMode = 0;
    p.oversampling = oversampling;
    return p;
}

struct EngineRig
{
    ScopedFlushDenormals ftz;
    std::unique_ptr<CompressorEngine> engine = std::make_unique<CompressorEngine>();
    EngineParams params;
    int blockSize;
    bool bypassed = false;

    explicit EngineRig (const EngineParams& p, double rate = 48000.0, int block = 64)
        : params (p), blockSize (block)
    {
        engine->prepare (rate, block);
        engine->setParams (params);
    }

    int latency() const { return oversamplingLatency (engine->factor()) + engine->lookaheadSamples(); }

    // Runs whole blocks (the last may be short) over the buffers in place. Returns the
    // gain reduction of each block.
    std::vector<float> run (std::vector<float>& left, std::vector<float>* right = nullptr,
                            const std::vector<float>* scL = nullptr, const std::vector<float>* scR = nullptr)
    {
        std::vector<float> gr;
        const int n = (int) left.size();
        for (int pos = 0; pos < n; pos += blockSize)
        {
            const int len = std::min (blockSize, n - pos);
            float* ch[2] = { left.data() + pos, right != nullptr ? right->data() + pos : nullptr };
            const float* sc[2] = { scL != nullptr ? scL->data() + pos : nullptr,
                                   scR != nullptr ? scR->data() + pos : nullptr };
            const int nsc = scL == nullptr ? 0 : (scR == nullptr ? 1 : 2);
            engine->setParams (params);
            gr.push_back (engine->process (ch, right != nullptr ? 2 : 1, len, bypassed,
                                           nsc > 0 ? sc : nullptr, nsc));
        }
        return gr;
    }
};

inline std::vector<float> sine (int n, double freq, double dbfs, double rate = 48000.0)
{
    std::vector<float> v ((size_t) n);
    const double amp = std::pow (10.0, dbfs / 20.0);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (amp * std::sin (2.0 * M_PI * freq * i / rate));
    return v;
}

// Deterministic noise (a plain LCG) with a slowly moving envelope: music-like enough to
// make the compressor work.
inline std::vector<float> noise (int n, double dbfs, unsigned seed = 1)
{
    std::vector<float> v ((size_t) n);
    const double amp = std::pow (10.0, dbfs / 20.0);
    unsigned s = seed;
    for (int i = 0; i < n; ++i)
    {
        s = s * 1664525u + 1013904223u;
        const double r = (double) (s >> 8) / 16777216.0 * 2.0 - 1.0;
        const double env = 0.6 + 0.4 * std::sin (2.0 * M_PI * 3.0 * i / 48000.0);
        v[(size_t) i] = (float) (amp * env * r);
    }
    return v;
}

inline double rms (const std::vector<float>& v, int from, int to)
{
    double s = 0.0;
    for (int i = from; i < to; ++i)
        s += (double) v[(size_t) i] * v[(size_t) i];
    return std::sqrt (s / std::max (1, to - from));
}

inline float peak (const std::vector<float>& v, int from, int to)
{
    float m = 0.0f;
    for (int i = from; i < to; ++i)
        m = std::max (m, std::abs (v[(size_t) i]));
    return m;
}
