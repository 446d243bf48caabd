#include "CompressorEngine.h"

#include <algorithm>
#include <cmath>

// Temporary pass-through body: delays the input by exactly the latency the engine reports.

CompressorEngine::CompressorEngine() = default;
CompressorEngine::~CompressorEngine() = default;

void CompressorEngine::prepare (double sampleRate, int maxBlockSize)
{
    sampleRate_ = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 48000.0;
    maxBlock_ = maxBlockSize < 2 ? 1 : maxBlockSize;
    const int ring = (int) std::ceil (sampleRate_ * 0.005) + 1 + 80;
    for (auto& d : delay_)
        d.assign ((size_t) ring, 0.0f);
    reset();
}

void CompressorEngine::reset()
{
    for (auto& d : delay_)
        std::fill (d.begin(), d.end(), 0.0f);
    delayWrite_ = 0;
    colourPercent_ = 0.0f;
}

void CompressorEngine::setParams (const EngineParams& p)
{
    params_ = p;
    const int f = p.oversampling;
    factor_ = (f == 1 || f == 2 || f == 4 || f == 8) ? f : 2;
    float ms = p.lookaheadMs;
    if (! (ms > 0.0f)) ms = 0.0f;
    if (ms > 5.0f) ms = 5.0f;
    lookaheadSamples_ = (int) std::round ((double) ms * 0.001 * sampleRate_);
}

float CompressorEngine::process (float* const* channels, int numChannels, int numSamples, bool,
                                 const float* const*, int)
{
    if (maxBlock_ == 0 || numChannels < 1 || channels == nullptr)
        return 0.0f;
    const int n = std::min (numChannels, 2);
    const int size = (int) delay_[0].size();
    const int delay = oversamplingLatency (factor_) + lookaheadSamples_;
    for (int i = 0; i < numSamples; ++i)
    {
        int read = delayWrite_ - delay;
        if (read < 0) read += size;
        for (int c = 0; c < n; ++c)
        {
            delay_[c][(size_t) delayWrite_] = channels[c][i];
            channels[c][i] = delay_[c][(size_t) read];
        }
        if (++delayWrite_ == size) delayWrite_ = 0;
    }
    return 0.0f;
}
