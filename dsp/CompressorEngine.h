#pragma once
#include <cstdint>
#include <vector>

#include "EngineParams.h"
#include "Oversampling.h"   // oversamplingLatency (factor): 0 / 5 / 74 / 76 for 1x / 2x / 4x / 8x

// The whole audio computation of the plug-in. Held by value in the processor;
// no virtual operations, no locks, no allocation outside prepare().
//
// Calling order: construct, prepare, setParams, then per block setParams + process.
// prepare() may be called again at any time outside process().
class CompressorEngine
{
public:
    CompressorEngine();
    ~CompressorEngine();

    CompressorEngine (const CompressorEngine&) = delete;
    CompressorEngine& operator= (const CompressorEngine&) = delete;

    // maxBlockSize below 2 is taken as 1; a non-finite or non-positive rate as 48000.
    void prepare (double sampleRate, int maxBlockSize);
    void reset();

    // Every block, before process(); also once right after prepare().
    void setParams (const EngineParams& p);

    // Processes min (numChannels, 2) channels in place. sidechain may be null.
    // Returns the largest gain reduction in dB over the whole call (0 when nothing ran).
    float process (float* const* channels, int numChannels, int numSamples, bool bypassed,
                   const float* const* sidechain, int numSidechainChannels);

    // Read by the processor after process(). Reported latency is
    // oversamplingLatency (factor()) + lookaheadSamples().
    int factor() const noexcept { return factor_; }
    int lookaheadSamples() const noexcept { return lookaheadSamples_; }
    float colourPercent() const noexcept { return colourPercent_; }

private:
    double sampleRate_ = 48000.0;
    int maxBlock_ = 0;
    int factor_ = 2;
    int lookaheadSamples_ = 0;
    float colourPercent_ = 0.0f;
    EngineParams params_ {};

    // Pass-through delay line (replaced by the real signal path).
    std::vector<float> delay_[2];
    int delayWrite_ = 0;
};
