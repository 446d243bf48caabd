#pragma once
#include <cstdint>
#include <vector>

#include "Detector.h"
#include "EngineParams.h"
#include "GainCurves.h"
#include "Kernels.h"
#include "Oversampling.h"   // oversamplingLatency (factor): 0 / 5 / 74 / 76 for 1x / 2x / 4x / 8x
#include "UnitTolerance.h"

// True when every float field compares equal (a NaN never does) and every integer
// and flag field is identical.
bool sameEngineParams (const EngineParams& a, const EngineParams& b) noexcept;

// The colour activity (percent) as a 0..1 lamp value: 0 up to 0.25 %, then
// logarithmic up to 1 at 3 %.
float colourMeterToUnit (float percent) noexcept;

// The whole audio computation of the plug-in. Held by value in the processor;
// no virtual operations, no locks, no allocation outside prepare().
//
// Calling order: construct, prepare, setParams, then per block (setParams when changed) + process.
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

    // Once right after prepare(), then before any process() whose parameters differ from
    // the last ones given: a repeat of an unchanged record leaves the engine as it is.
    void setParams (const EngineParams& p);

    // Processes min (numChannels, 2) channels in place. sidechain may be null.
    // Returns the largest gain reduction in dB over the whole call (0 when nothing ran).
    // The channels must be distinct buffers: each channel's dry signal is read back from its
    // own buffer after the other channel's output was written, so one buffer given for both
    // would be processed twice (delayed twice at 4x and 8x). Callers that may be handed one
    // buffer for two channels copy one of them first.
    float process (float* const* channels, int numChannels, int numSamples, bool bypassed,
                   const float* const* sidechain, int numSidechainChannels);

    // Read by the processor after process(). Reported latency is
    // oversamplingLatency (factor()) + lookaheadSamples().
    int factor() const noexcept { return factor_; }
    int lookaheadSamples() const noexcept { return lookaheadSamples_; }
    float colourPercent() const noexcept { return sm.colourPercent; }

    // The per-channel state that a silent sub-block must leave exactly as it is. The silence
    // shortcut captures and compares it whole (byte for byte), so a field that belongs to
    // the signal path's fixed point only has to be declared here to be covered. Every byte
    // is a member with a starting value (the spare bytes stand where padding would): the
    // processor makes its engine without zeroing the memory first, and padding would leave
    // bytes nobody wrote in the comparison.
    struct ChainState
    {
        Biquad scHpf, scBandEq, scEq;                              // sidechain filters
        Biquad lowCut1, lowCut2, h3Pre, h3De, wetLow, wetHigh;     // low cut, H3 pair, wet shelves
        AdaaSaturator saturator;
        float inGuardThreshold = 10.0f, inGuardPrev = 0.0f;
        float outGuardThreshold = 6.0f, outGuardPrev = 0.0f;
        float dcGainR = 1.0f, dcGainX = 0.0f, dcGainY = 0.0f;      // 1 Hz blocker on the gain change
        float dcColourR = 1.0f, dcColourX = 0.0f, dcColourY = 0.0f; // 10 Hz blocker on the colour
        float lfLevel = 0.0f, lfEnvelope = 0.0f;                   // colour drive envelope
        float meterDist = 0.0f, meterSignal = 0.0f, meterCross = 0.0f;
        bool scHpfOn = false, scBandOn = false, scEqOn = false;
        std::uint8_t spare[5] {};
    };

    // Per-channel processing state. Public only so that tests and tools can name it.
    struct ChannelChain
    {
        ChainState state;
        Oversampler mainOs, scOs;
        DryAligner dry;
        float lastGr = 0.0f;   // moves on in the silent advance, so it is not part of `state`
        std::vector<float> wetBuf, scBuf;   // the dry signal is read in the channel buffers
        std::vector<float> osRing, baseRing;
        int osRingIndex = 0, baseRingIndex = 0;
    };

    // Smoothed values and fades; all floats (so no padding) so a settle comparison can walk
    // them.
    struct Smoothed
    {
        float inputDbNow = 0.0f, outputDbNow = 0.0f, mixNow = 1.0f, bypassMix = 0.0f;
        float classicLinkNow = 0.0f, imageLinkNow = 0.0f, hotLinkNow = 0.0f, softClipNow = 0.0f;
        float logAttackNow = 0.0f, logReleaseNow = 0.0f, headroomDbNow = 0.0f, colourMixNow = 1.0f;
        float driveNow = 0.03f, biasNow = 0.01f, h3Now = 0.0f, lowCutNow = 0.0f;
        float autoGainDbNow = 0.0f, wetLowDbNow = 0.0f, wetHighDbNow = 0.0f;
        float outGainLNow = 1.0f, outGainRNow = 1.0f, detGainLNow = 1.0f, detGainRNow = 1.0f;
        float driveL = 1.0f, driveR = 1.0f;
        float slotFade = 1.0f, makeupFrom = 0.0f, makeupTo = 0.0f;
        float colourPercent = 0.0f, fadeGain = 1.0f;
    };

    // Everything of the signal path that the silent advance leaves alone.
    struct SettleSnapshot
    {
        ChainState chains[2];
        Smoothed values;
        PolyphaseIirBank osBank, dryBank;
        EngineParams params;
        std::int32_t activeSlot = 0, holdSamples = 0;
        bool reconfigPending = false, bypassed = false;
    };

    // The reference form runs every stage sample by sample as written, without the AVX2
    // forms that compute across samples or fuse multiply and add (the bit-identical SSE2
    // forms stay). Tests compare the fast form against it. Set between blocks only.
    void setReferenceForm (bool on) noexcept
    {
        referenceForm = on;
        passFormToOversamplers();
    }
    bool isReferenceForm() const noexcept { return referenceForm; }

    // True while the silence shortcut runs: the last sub-block was digital silence that
    // left the signal path in a fixed point (for tests and benchmarks).
    bool isSettled() const noexcept { return settled; }

private:
    // What processSubBlock hands the oversampled core.
    struct CoreArgs
    {
        int n = 0;                                  // oversampled samples
        float* main[2] {};
        const float* sc[2] {};
        float classicTarget = 0, imageTarget = 0, hotLinkTarget = 0, lowCutTarget = 0;
        float driveTarget = 0, biasTarget = 0;
        float g[2] { 1.0f, 1.0f };
        bool linkAllowed = false, useSidechain = false, scFiltersOn = false;
        bool colourOn = true, softClipOn = false;
    };

    bool settled = false;
    bool referenceForm = false;
    SettleSnapshot snapshot;
    SettleSnapshot snapshotCheck;   // the fresh capture compared after a silent sub-block
    GainCurveBank curves;

    double sampleRate = 48000.0, osRate = 96000.0;
    int maxBlock = 0;
    int factor_ = 2;

    EngineParams params;

    DetectorSlot slots[2];
    DetectorState states[2][2];
    std::int32_t activeSlot = 0;
    float slotFadeStep = 0.0f;

    Smoothed sm;

    float coefBase30 = 0, coefAutoGain = 0;
    float coefOs30 = 0, coefOs50 = 0, coefOs20 = 0, coefTiming = 0, coefLf150 = 0, coefEnv20 = 0, coefMeter = 0;
    float bypassStep = 0, fadeStep = 0;

    bool initPending = true;
    float gainReductionMax = 0.0f;

    float scHpfHz = 0.0f, scEqFreq = 1000.0f, scEqGainDb = 0.0f, scEqQ = 1.0f;
    std::uint8_t scBand = 0;

    int lookaheadSamples_ = 0, lookaheadSamplesOs = 0;
    float lookaheadMsApplied = 0.0f;
    float attackShapeApplied = 0.0f;
    bool autoReleaseApplied = false;

    std::int32_t unitApplied = -1;
    UnitTolerance tolerance;
    float outGainL = 1, outGainR = 1, detGainL = 1, detGainR = 1;

    bool reconfigPending = false, msActive = false, listenActive = false, deltaActive = false;
    std::int32_t holdSamples = 0;

    ChannelChain chains[2];
    PolyphaseIirBank osBank, dryBank;
    StereoFirOversampler firOs;
    std::vector<float> osBuf[2];   // the two-channel upsampling paths work here

    void setOversampling (int f);
    void passFormToOversamplers() noexcept;   // the oversamplers follow referenceForm
    void setLookahead (float ms);
    void updateSidechainFilters();
    void designH3 (ChannelChain& c) const;
    void updateWetShelves();
    void updateTimings();
    float timingPosition() const noexcept;
    float releasePosition() const noexcept;
    void applyDeferred();
    void advanceSilent (int numSamples);

    void processSubBlock (float* const* ch, int numChannels, int n, bool bypassed,
                          const float* const* sc, int numSc);
    // The sub-block's stages (EngineSubBlock.cpp); SubBlock holds what they share.
    struct SubBlock;
    void subBlockInput (SubBlock& sb) noexcept;
    void subBlockUp (SubBlock& sb, CoreArgs& a, const float* const* sc, int numSc) noexcept;
    void updateColourMeter (int c, bool colourOn) noexcept;
    void subBlockDown (SubBlock& sb, const CoreArgs& a) noexcept;
    float autoGainTargetDb() const noexcept;
    void alignDry (SubBlock& sb) noexcept;
    void runWetShelvesPaired (SubBlock& sb, int count) noexcept;
    void stepBypassAndFade (float bypassTarget) noexcept;
    void subBlockOutputSteady (SubBlock& sb, bool bypassAndFadeAtRest) noexcept;
    void subBlockOutputGliding (SubBlock& sb, float autoGainTarget, float softClipTarget) noexcept;
    // The values the core derives per call and per timing group, as the output stage reads
    // them.
    struct CoreFrame
    {
        float driveScale = 1.0f, headroomGain = 1.0f, relBoost = 1.0f, grDrive = 0.02f;
    };
    static constexpr int kCoreChunk = 256;   // samples per stage-by-stage stretch of the core

    // The colour meters' one-pole over a whole stretch at once: after n samples x the meter
    // is decay[n] m + sum of weight[kCoreChunk - n + i] x[i], with weight[kCoreChunk - 1 - j]
    // = coefMeter (1 - coefMeter)^j (the newest sample weighs most) and decay[n] =
    // (1 - coefMeter)^n. Worked out again on the audio thread whenever coefMeter changes.
    struct MeterWeights
    {
        float coef = -1.0f;
        alignas (32) float weight[kCoreChunk + 8] {};
        float decay[kCoreChunk + 1] {};
    };
    MeterWeights meterWeights;

    // The natural logarithms of the attack and release times the timing glide heads for,
    // worked out again only when the times change (a NaN time never matches, so it is
    // worked out every time).
    struct TimeLogs
    {
        float attackMs = -1.0f, releaseMs = -1.0f, attack = 0.0f, release = 0.0f;
    };
    TimeLogs timeLogs;

    template <int C> void runCore (const CoreArgs& a);

    // The core's stages (EngineCore.cpp). CoreState holds what they read and the glides move
    // for one call of the core; a stretch is a run of samples over which nothing glides,
    // processed stage by stage.
    struct CoreState;
    void coreSampleGlide (CoreState& cs) noexcept;
    float coreSampleIn (CoreState& cs, int k, float xs, float& d) noexcept;
    template <int C> float coreSampleDetect (CoreState& cs, float* d, float* gr) noexcept;
    float coreSampleOut (CoreState& cs, int k, float xs, float GR, float m, float d) noexcept;
    template <int C> void coreStretch (CoreState& cs, int at, int len) noexcept;
    template <int C> void coreStretchInput (CoreState& cs, int at, int len, float (*X)[kCoreChunk],
                                            float (*Dd)[kCoreChunk], bool wide) noexcept;
    template <int C> void coreStretchSidechainFilters (CoreState& cs, int len, float (*Dd)[kCoreChunk]) noexcept;
    template <int C> void coreStretchLowCut (int len, float (*X)[kCoreChunk]) noexcept;
    template <int C> void coreStretchDetect (CoreState& cs, int len, float (*Dd)[kCoreChunk], float* const* GRs,
                                             float* M, bool wide) noexcept;
    void coreStretchDetectStereo (CoreState& cs, int len, float (*Dd)[kCoreChunk], float* const* GRs, float* M,
                                  bool wide) noexcept;
    bool coreStretchDetectMono (CoreState& cs, int len, const float (*Dd)[kCoreChunk], float* const* GRs,
                                float* M) noexcept;
    // The output stage reads GRs[k][-1] as the gain reduction before the stretch (it writes
    // it there) and pads each row past len to the next multiple of 4.
    static constexpr int kGainRowLead = 8;
    template <int C> void outputStagePacked (const CoreArgs& a, const CoreFrame& f, int at, int len,
                                             float (*X)[kCoreChunk], float* const* GRs,
                                             float* M, const float (*Dd)[kCoreChunk]) noexcept;
    template <int C> struct OutputPasses;   // the output stage's passes (EngineCoreOutput.cpp)
    void processStereoCore (const CoreArgs& a);
    void processScalarCore (const CoreArgs& a);

    void captureSettleSnapshot (SettleSnapshot& s, bool bypassed) const;
    static bool sameSettleSnapshot (const SettleSnapshot& a, const SettleSnapshot& b) noexcept;
};
