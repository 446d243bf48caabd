/*
 * Defines the table of engine configurations behind the pinned output hashes, and the code that
 * runs them. For each case, setup is applied on top of referenceParams at one factor, and
 * runCaseFull feeds one engine block by block. It applies the case's events before their blocks
 * and folds each block's meters, then every output sample, into an Fnv hash. allHashConfigs and
 * hashConfigName expand the table into one configuration per case and factor. printHashTable
 * prints rows in the layout of the pinned tables, whose rows are matched to cases by position in
 * hashCases.
 */
#pragma once
// The engine configurations the output hashes pin: a broad table of settings, factors,
// block sizes and mid-stream changes, each run over the same music-like stereo noise;
// every output sample (and each block's gain reduction, the colour meter and the reported
// latency) goes into one 64-bit FNV-1a hash per case.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EngineTestRig.h"

namespace engine_cases
{
// Incremental 64-bit FNV-1a: h starts at the offset basis, and each byte is xored in and then
// multiplied by the prime, so the result depends on every byte and its order. value hashes the raw
// bytes of a float or int, so 0.0f and -0.0f, or NaNs with different payloads, hash differently.
struct Fnv
{
    std::uint64_t h = 1469598103934665603ull;
    void bytes (const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*> (p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    }
    void value (float v) { bytes (&v, sizeof (v)); }
    void value (int v) { bytes (&v, sizeof (v)); }
};

// A change applied before the block that starts at `at` (in samples).
struct Event
{
    // Sample position of the change. It applies before the first block whose start is at or past
    // it, so with 64-sample blocks an event at 3000 takes effect at 3008.
    int at;
    // Edits the running record and may set the bypass flag that is passed to process().
    std::function<void (EngineParams&, bool&)> apply;
};

// Built by aggregate initialisation in field order. For example, { name, setup, 2, 64, 0, 48000.0,
// 2 } means stereo, 64-sample blocks, prepared at 64, 48 kHz and a stereo sidechain; trailing
// fields left out keep their defaults.
struct HashCase
{
    const char* name;
    std::function<void (EngineParams&)> setup;
    int channels = 2;
    int block = 64;             // samples per process() call
    int maxBlock = 0;           // prepare size; 0 means `block`
    double rate = 48000.0;
    int sidechain = 0;          // 0 none, 1 mono, 2 stereo
    int signal = 0;             // 0 noise, 1 loud then silence, 2 noise with bad samples, 3 slow tones
    // Must be sorted by at: the runner walks them in order and stops at the first one still ahead,
    // so an earlier event placed after it would apply late.
    std::vector<Event> events {};
};

// Samples per channel in every run, which is half a second at 48 kHz.
constexpr int kLength = 24000;

// Builds one input channel, and seed makes the channels differ (1 left, 2 right). Kinds 0 to 2 add
// a tone at 220 + 110 * seed Hz (330 and 440 Hz, at -14) to noise at -10. Kind 1 then zeroes
// everything from sample 8000 on, and kind 2 plants a NaN, an infinity, -2e6 and 1.5 at fixed
// indices.
inline std::vector<float> makeSignal (int kind, unsigned seed)
{
    // Kind 3 returns before the noise path: 40 Hz on the left and 80 Hz on the right at -6, each
    // with 2500 Hz added at -40.
    if (kind == 3)
    {
        // Slow, smooth tones: small steps between samples, for the saturator's series branch.
        auto v = sine (kLength, 40.0 * seed, -6.0);
        const auto high = sine (kLength, 2500.0, -40.0);
        for (int i = 0; i < kLength; ++i)
            v[(size_t) i] += high[(size_t) i];
        return v;
    }
    std::vector<float> v = noise (kLength, -10.0, seed);
    const auto tone = sine (kLength, 220.0 + 110.0 * seed, -14.0);
    for (int i = 0; i < kLength; ++i)
        v[(size_t) i] += tone[(size_t) i];
    if (kind == 1)
        for (int i = kLength / 3; i < kLength; ++i)
            v[(size_t) i] = 0.0f;
    if (kind == 2)
    {
        // Fixed indices, so each case meets the bad samples at the same point of the stream
        // whatever its block size.
        v[1000] = std::numeric_limits<float>::quiet_NaN();
        v[2001] = std::numeric_limits<float>::infinity();
        v[3003] = -2.0e6f;
        v[4004] = 1.5f;
    }
    return v;
}

// What one run of a case leaves: the hash, every output sample and each block's gain
// reduction.
struct CaseRun
{
    std::uint64_t hash = 0;
    // Only the first `channels` entries are filled; for a mono case out[1] stays empty.
    std::vector<float> out[2];
    // One entry per process() call, so for 37-sample blocks it holds 649 values.
    std::vector<float> gr;
};

// Runs a case at one oversampling factor, in the engine's reference form when asked.
inline CaseRun runCaseFull (const HashCase& c, int factor, bool referenceForm = false)
{
    // The factor comes first and setup may override it. The defaults and silenceAfterLoud setups
    // reset the record but copy the factor back, so the column still applies.
    EngineParams p = referenceParams (factor);
    c.setup (p);
    bool bypassed = false;

    ScopedFlushDenormals ftz;
    auto engine = std::make_unique<CompressorEngine>();
    // maxBlock lets a case call process() with more samples than it was prepared for, as
    // block4097Split does: 4097 per call, prepared at 1000.
    engine->prepare (c.rate, c.maxBlock > 0 ? c.maxBlock : c.block);
    engine->setParams (p);
    engine->setReferenceForm (referenceForm);

    CaseRun run;
    std::vector<float> x[2] = { makeSignal (c.signal, 1), makeSignal (c.signal, 2) };
    // A mono-sidechain case passes count 1 with this same two-pointer array.
    std::vector<float> s[2] = { noise (kLength, -6.0, 7), noise (kLength, -20.0, 8) };

    Fnv h;
    size_t next = 0;
    // The last block is cut by len. With 37-sample blocks, 648 full blocks cover 23976 samples and
    // the 649th has 24.
    for (int pos = 0; pos < kLength; pos += c.block)
    {
        while (next < c.events.size() && c.events[next].at <= pos)
            c.events[next++].apply (p, bypassed);
        const int len = std::min (c.block, kLength - pos);
        float* ch[2] = { x[0].data() + pos, x[1].data() + pos };
        const float* sc[2] = { s[0].data() + pos, s[1].data() + pos };
        // The record is handed over before every block, whether or not an event changed it.
        engine->setParams (p);
        // Processing is in place in x, which is why x is what gets hashed and moved out
        // afterwards. bypassed starts false and only events change it.
        const float gr = engine->process (ch, c.channels, len, bypassed, c.sidechain > 0 ? sc : nullptr, c.sidechain);
        run.gr.push_back (gr);
        // Per-block values go in first and all output after the loop, so a change in a meter alone
        // also changes the hash.
        h.value (gr);
        h.value (engine->colourPercent());
        h.value (engine->factor());
        h.value (engine->lookaheadSamples());
    }
    // Only processed channels are hashed; a mono case leaves its second signal out.
    for (int k = 0; k < c.channels; ++k)
        h.bytes (x[k].data(), x[k].size() * sizeof (float));
    run.hash = h.h;
    for (int k = 0; k < c.channels; ++k)
        run.out[k] = std::move (x[k]);
    return run;
}

// Hash only, in the normal form (referenceForm false).
inline std::uint64_t runCase (const HashCase& c, int factor) { return runCaseFull (c, factor).hash; }

inline const std::vector<HashCase>& hashCases()
{
    // Built on first call and then shared. Pinned rows match cases by position, so a case inserted
    // or moved shifts the match of every later row. midStreamReconfigure reads the column's
    // factor: its 8x column switches to 4, the others to 8.
    static const std::vector<HashCase> cases = {
        { "reference", [] (EngineParams&) {} },
        { "defaults", [] (EngineParams& p) { const int f = p.oversampling; p = EngineParams(); p.oversampling = f; }, 2, 512 },
        { "ratio1to1", [] (EngineParams& p) { p.ratioIndex = 0; }, 2, 37 },
        { "slamAllIn", [] (EngineParams& p) { p.ratioIndex = 7; p.allIn = true; p.inputDb = 12.0f; }, 2, 128 },
        { "kneeAllIn4", [] (EngineParams& p) { p.ratioIndex = 2; p.allIn = true; p.softKnee = true; p.attackMs = 0.05f; } },
        { "softShapeAuto", [] (EngineParams& p) { p.attackShape = -1.0f; p.autoRelease = true; p.ratioIndex = 5; }, 2, 97 },
        { "punchClassicHot", [] (EngineParams& p) { p.attackShape = 1.0f; p.linkMode = 1; p.linkAmount = 0.5f; p.hotLink = true; p.releaseMs = 80.0f; } },
        { "imageLinkMsH2", [] (EngineParams& p) { p.linkMode = 2; p.linkAmount = 0.7f; p.stereoMode = 2; p.colour = 1; }, 2, 256 },
        { "dualH3Headroom", [] (EngineParams& p) { p.stereoMode = 1; p.colour = 2; p.headroomDb = 6.0f; p.colourMix = 0.5f; p.inputDb = 6.0f; }, 2, 13 },
        { "extScFilters", [] (EngineParams& p) { p.extSidechain = true; p.scHpfHz = 120.0f; p.scBand = true; p.scEqFreq = 3000.0f; p.scEqGainDb = 9.0f; p.scEqQ = 2.0f; }, 2, 64, 0, 48000.0, 2 },
        { "monoScListen", [] (EngineParams& p) { p.extSidechain = true; p.scListen = true; p.scHpfHz = 60.0f; }, 2, 200, 0, 48000.0, 1 },
        { "lookaheadLowCutClip", [] (EngineParams& p) { p.lookaheadMs = 5.0f; p.lowCut = true; p.softClip = true; p.inputDb = 18.0f; p.outputDb = 3.0f; }, 2, 64 },
        { "shelvesAutoGain", [] (EngineParams& p) { p.lookaheadMs = 2.0f; p.wetLowDb = 3.0f; p.wetHighDb = -4.0f; p.autoGain = true; p.unit = 412; }, 2, 333, 128 },
        { "deltaMix", [] (EngineParams& p) { p.delta = true; p.mix = 0.5f; p.colour = 1; } },
        { "monoHeavy", [] (EngineParams& p) { p.ratioIndex = 7; p.allIn = true; p.colour = 2; p.softKnee = true; p.lookaheadMs = 1.0f; p.softClip = true; p.wetHighDb = 2.0f; p.lowCut = true; }, 1, 50 },
        { "rate44kSkipColour", [] (EngineParams& p) { p.skipColour = true; p.lookaheadMs = 5.0f; p.unit = 7; p.linkMode = 2; }, 2, 64, 0, 44100.0 },
        { "silenceAfterLoud", [] (EngineParams& p) { const int f = p.oversampling; p = EngineParams(); p.oversampling = f; p.inputDb = 12.0f; }, 2, 32, 0, 48000.0, 0, 1 },
        { "badSamples", [] (EngineParams& p) { p.colour = 2; p.softClip = true; }, 2, 1000, 250, 48000.0, 0, 2 },
        { "midStreamBypassMix", [] (EngineParams&) {}, 2, 64, 0, 48000.0, 0, 0,
          { { 3000, [] (EngineParams&, bool& b) { b = true; } },
            { 6000, [] (EngineParams& p, bool&) { p.mix = 0.3f; } },
            { 6400, [] (EngineParams&, bool& b) { b = false; } },
            { 9000, [] (EngineParams& p, bool&) { p.outputDb = -6.0f; p.inputDb = 9.0f; } },
            { 12000, [] (EngineParams&, bool& b) { b = true; } },
            { 12300, [] (EngineParams&, bool& b) { b = false; } } } },
        { "midStreamRatioColour", [] (EngineParams&) {}, 2, 41, 0, 48000.0, 0, 0,
          { { 2000, [] (EngineParams& p, bool&) { p.ratioIndex = 7; } },
            { 2300, [] (EngineParams& p, bool&) { p.allIn = true; p.softKnee = true; } },
            { 6000, [] (EngineParams& p, bool&) { p.colour = 2; p.attackMs = 10.0f; p.releaseMs = 1500.0f; } },
            { 9000, [] (EngineParams& p, bool&) { p.colour = 1; p.headroomDb = -6.0f; p.colourMix = 0.2f; p.hotLink = true; } },
            { 12000, [] (EngineParams& p, bool&) { p.linkMode = 1; p.linkAmount = 1.0f; p.lowCut = true; p.softClip = true; } },
            { 15000, [] (EngineParams& p, bool&) { p.wetLowDb = -5.0f; p.wetHighDb = 5.0f; p.autoGain = true; p.unit = 33; } },
            { 18000, [] (EngineParams& p, bool&) { p.autoRelease = true; p.attackShape = 0.5f; p.linkMode = 2; } } } },
        { "midStreamReconfigure", [] (EngineParams&) {}, 2, 96, 0, 48000.0, 0, 0,
          { { 3000, [] (EngineParams& p, bool&) { p.oversampling = p.oversampling == 8 ? 4 : 8; } },
            { 8000, [] (EngineParams& p, bool&) { p.lookaheadMs = 2.0f; } },
            { 13000, [] (EngineParams& p, bool&) { p.stereoMode = 2; } },
            { 17000, [] (EngineParams& p, bool&) { p.oversampling = 1; p.delta = true; } },
            { 21000, [] (EngineParams& p, bool&) { p.delta = false; p.oversampling = 3; } } } },
        { "monoMidStream", [] (EngineParams& p) { p.colour = 1; }, 1, 77, 0, 48000.0, 0, 0,
          { { 4000, [] (EngineParams& p, bool&) { p.ratioIndex = 1; p.softClip = true; } },
            { 9000, [] (EngineParams&, bool& b) { b = true; } },
            { 10000, [] (EngineParams& p, bool& b) { b = false; p.mix = 0.6f; p.lookaheadMs = 1.0f; } } } },
        { "monoScHeavy", [] (EngineParams& p) { p.extSidechain = true; p.scBand = true; p.scEqGainDb = -12.0f; p.scEqFreq = 200.0f; p.ratioIndex = 6; }, 1, 64, 0, 48000.0, 1 },
        { "deltaShelvesToggle", [] (EngineParams& p) { p.delta = true; p.wetLowDb = 4.0f; p.wetHighDb = -3.0f; p.lookaheadMs = 1.0f; }, 2, 64, 0, 48000.0, 0, 0,
          { { 9000, [] (EngineParams& p, bool&) { p.delta = false; } },
            { 16000, [] (EngineParams& p, bool&) { p.delta = true; p.softClip = true; } } } },
        { "listenShelvesToggle", [] (EngineParams& p) { p.extSidechain = true; p.scListen = true; p.wetHighDb = 5.0f; p.softClip = true; }, 2, 128, 0, 48000.0, 2, 0,
          { { 8000, [] (EngineParams& p, bool&) { p.scListen = false; } },
            { 15000, [] (EngineParams& p, bool&) { p.scListen = true; p.colour = 1; } } } },
        { "slowTonesH2", [] (EngineParams& p) { p.colour = 1; p.inputDb = 12.0f; }, 2, 64, 0, 48000.0, 0, 3 },
        { "slowTonesH3Mono", [] (EngineParams& p) { p.colour = 2; p.headroomDb = 9.0f; p.ratioIndex = 6; }, 1, 100, 0, 48000.0, 0, 3 },
        { "monoCleanLookahead", [] (EngineParams& p) { p.lookaheadMs = 2.0f; p.softClip = true; p.inputDb = 9.0f; p.mix = 0.8f; }, 1, 61, 0, 48000.0, 0, 0,
          { { 12000, [] (EngineParams& p, bool&) { p.lowCut = true; p.ratioIndex = 7; } } } },
        { "unit412Image", [] (EngineParams& p) { p.unit = 412; p.linkMode = 2; p.linkAmount = 1.0f; p.ratioIndex = 3; p.attackMs = 3.0f; }, 2, 2048 },
        // Block sizes at the edges: one sample (every glide, fade and stretch cut at each
        // sample), sizes that leave a tail past every multiple of 4 and 8, and blocks longer
        // than 2048 (whole and cut into sub-blocks by a smaller prepare size).
        { "block1Glides", [] (EngineParams& p) { p.colour = 1; p.lookaheadMs = 1.0f; p.linkMode = 1; p.linkAmount = 0.6f; }, 2, 1, 0, 48000.0, 0, 0,
          { { 6000, [] (EngineParams& p, bool& b) { b = true; p.ratioIndex = 6; p.wetLowDb = 3.0f; } },
            { 6600, [] (EngineParams& p, bool& b) { b = false; p.hotLink = true; p.softClip = true; } },
            { 15000, [] (EngineParams& p, bool&) { p.stereoMode = 2; p.colour = 2; p.mix = 0.5f; } } } },
        { "block1MonoSc", [] (EngineParams& p) { p.extSidechain = true; p.scHpfHz = 150.0f; p.autoGain = true; p.delta = true; }, 1, 1, 0, 48000.0, 1 },
        { "block3Image", [] (EngineParams& p) { p.linkMode = 2; p.linkAmount = 0.8f; p.allIn = true; p.wetHighDb = -3.0f; p.softClip = true; }, 2, 3, 0, 48000.0, 0, 0,
          { { 9000, [] (EngineParams& p, bool&) { p.ratioIndex = 4; p.colour = 2; p.lowCut = true; } } } },
        { "block3MonoLookahead", [] (EngineParams& p) { p.lookaheadMs = 2.0f; p.colour = 2; p.softKnee = true; }, 1, 3 },
        { "block17Listen", [] (EngineParams& p) { p.extSidechain = true; p.scBand = true; p.scEqGainDb = 6.0f; p.scHpfHz = 90.0f; }, 2, 17, 0, 48000.0, 2, 0,
          { { 8000, [] (EngineParams& p, bool&) { p.scListen = true; } },
            { 14000, [] (EngineParams& p, bool&) { p.scListen = false; p.autoRelease = true; p.attackShape = -0.5f; } } } },
        { "block17MonoBad", [] (EngineParams& p) { p.colour = 1; p.softClip = true; p.inputDb = 6.0f; }, 1, 17, 0, 48000.0, 0, 2 },
        { "block4097", [] (EngineParams& p) { p.lookaheadMs = 5.0f; p.mix = 0.8f; p.colour = 2; p.wetLowDb = -2.0f; p.wetHighDb = 2.5f; p.linkMode = 2; p.linkAmount = 0.4f; }, 2, 4097, 0, 48000.0, 0, 0,
          { { 12291, [] (EngineParams& p, bool&) { p.ratioIndex = 7; p.allIn = true; p.hotLink = true; } } } },
        { "block4097Split", [] (EngineParams& p) { p.lookaheadMs = 2.0f; p.colour = 1; p.mix = 0.7f; p.softClip = true; p.inputDb = 9.0f; }, 2, 4097, 1000, 48000.0, 0, 0,
          { { 8194, [] (EngineParams&, bool& b) { b = true; } },
            { 12291, [] (EngineParams&, bool& b) { b = false; } } } },
        { "block4097Mono", [] (EngineParams& p) { p.ratioIndex = 5; p.lowCut = true; p.autoGain = true; p.wetHighDb = 4.0f; }, 1, 4097, 0, 48000.0, 0, 3 },
        { "block3000Silence", [] (EngineParams& p) { p.colour = 1; p.scHpfHz = 80.0f; }, 2, 3000, 0, 48000.0, 0, 1 },
    };
    return cases;
}

// Column index to factor: column 2 runs at 4x.
constexpr int kFactors[4] = { 1, 2, 4, 8 };   // the table's columns

// One configuration: a case of the table at one oversampling factor.
struct HashConfig
{
    size_t caseIndex;
    // Column 0 to 3 of a pinned row, not the factor itself; kFactors maps it.
    int column;
};

// Case-major order, four configurations per case: case 0 at 1x, 2x, 4x and 8x, then case 1, and so
// on.
inline std::vector<HashConfig> allHashConfigs()
{
    std::vector<HashConfig> configs;
    for (size_t i = 0; i < hashCases().size(); ++i)
        for (int f = 0; f < 4; ++f)
            configs.push_back ({ i, f });
    return configs;
}

// "name_2x": the case and the factor, as a test's name.
inline std::string hashConfigName (const HashConfig& c)
{
    // Case 0 in column 2 gives "reference_4x".
    return std::string (hashCases()[c.caseIndex].name) + "_" + std::to_string (kFactors[c.column]) + "x";
}

// True when the environment variable is set to something other than empty or "0".
inline bool printRequested (const char* variable)
{
    // Only the first character is tested. "1" or "yes" enable it; unset, "" and "0" do not, and
    // neither does "01".
    const char* v = std::getenv (variable);
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

// Prints the hashes of every case at every factor as the rows of a hash table file.
inline void printHashTable (bool referenceForm)
{
    // Runs every case at all four factors in the requested form. Each row is printed as a C
    // initialiser with the case name as a trailing comment, in the layout the .inc tables use.
    for (const auto& c : hashCases())
    {
        std::uint64_t row[4];
        for (int f = 0; f < 4; ++f)
            row[f] = runCaseFull (c, kFactors[f], referenceForm).hash;
        std::printf ("    { 0x%016llxull, 0x%016llxull, 0x%016llxull, 0x%016llxull },   // %s\n",
                     (unsigned long long) row[0], (unsigned long long) row[1],
                     (unsigned long long) row[2], (unsigned long long) row[3], c.name);
    }
}
} // namespace engine_cases
