#pragma once
#include <cstdint>

// Every audio parameter in the engine's own units. Filled by the processor once per
// block and handed to CompressorEngine::setParams by value. Plain data: no JUCE.
// Flags are one-byte bools (0 or 1).
struct EngineParams
{
    float        inputDb      = 0.0f;         // dB, -12..36
    float        outputDb     = 0.0f;         // dB, -36..18
    float        attackMs     = 1.2f;         // ms, 0.05..40
    float        releaseMs    = 420.0f;       // ms, 50..3501; 420 while auto release is on
    bool         autoRelease  = false;
    std::int32_t ratioIndex   = 4;            // 0 "1:1" .. 6 "20:1", 7 "SLAM"
    bool         allIn        = false;
    std::int32_t linkMode     = 2;            // 0 Off, 1 Classic, 2 Image
    float        linkAmount   = 1.0f;         // 0..1
    float        mix          = 1.0f;         // 0..1 wet share
    std::int32_t colour       = 0;            // 0 Clean, 1 H2, 2 H3
    float        headroomDb   = 0.0f;         // dB, -12..12
    float        colourMix    = 1.0f;         // 0..1
    std::int32_t oversampling = 2;            // 1, 2, 4 or 8; anything else means 2
    float        scHpfHz      = 0.0f;         // Hz, 0..400; below 1 Hz the filter is off
    bool         scBand       = false;
    float        scEqFreq     = 1000.0f;      // Hz, 20..18000
    float        scEqGainDb   = 0.0f;         // dB, -18..18
    float        scEqQ        = 1.0f;         // 0.3..4
    bool         extSidechain = false;
    bool         scListen     = false;
    bool         hotLink      = false;
    std::int32_t stereoMode   = 0;            // 0 Stereo, 1 Dual, 2 M/S
    float        attackShape  = 0.0f;         // -1 soft .. +1 punch
    bool         softKnee     = false;
    float        lookaheadMs  = 0.0f;         // 0, 1, 2 or 5
    bool         autoGain     = false;
    bool         lowCut       = false;
    bool         softClip     = false;
    float        wetLowDb     = 0.0f;         // dB, -6..6
    float        wetHighDb    = 0.0f;         // dB, -6..6
    bool         delta        = false;
    std::int32_t unit         = 412;          // unit number, selects the unit tolerance
    bool         skipColour   = false;        // the processor always leaves it 0
};
