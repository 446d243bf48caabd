#include "core/BraxProcessor.h"

#include "core/Log.h"
#include "core/Parameters.h"
#include "core/SystemReport.h"
#include "editor/BraxEditor.h"
#include "editor/assets/AssetPack.h"
#include "ulmo/online/JobSlots.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
    // Live processors in the process, for the asset pack's caches. Only construction and
    // destruction touch it, but hosts may create and delete instances on several threads.
    std::atomic<int> assetCacheUsers { 0 };

    // Empties the asset pack's image caches when the last processor goes away.
    void clearAssetCaches()
    {
        brax::ui::AssetPack::instance().clearCaches();
    }

    void releaseAssetCaches()
    {
        if (assetCacheUsers-- == 1)
            clearAssetCaches();
    }
}

int BraxProcessor::liveAssetCacheUsers() noexcept
{
    return assetCacheUsers.load();
}

//==============================================================================
BraxProcessor::BraxProcessor()
    : juce::AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                              .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      parameters (*this, &undoManager, juce::Identifier ("BRAX"), brax::createParameterLayout())
{
    ulmo::online::liveInstanceCount().fetch_add (1);

    bypassParameter = parameters.getParameter ("bypass");
    bypassValue = parameters.getRawParameterValue ("bypass");
    jassert (bypassParameter != nullptr && bypassValue != nullptr);

    for (size_t i = 0; i < rawValues.size(); ++i)
    {
        rawValues[i] = parameters.getRawParameterValue (brax::parameterTable[i].id);
        jassert (rawValues[i] != nullptr);
        parameters.addParameterListener (brax::parameterTable[i].id, &parameterChanges);
    }

    assetCacheUsers.fetch_add (1);

    for (size_t cc = 0; cc < ccTable.size(); ++cc)
    {
        ccTable[cc].store (-1);
        ccValue[cc].store (0.0f);
        ccPending[cc].store (false);
    }

    try
    {
        rescanUserPresets();
    }
    catch (...)
    {
        // The destructor will not run: give back both process-wide counts.
        releaseAssetCaches();
        ulmo::online::releaseOnlineServices();
        throw;
    }

    startTimer (33);

    brax::diagnostics::logLine ("Instance created (" + brax::diagnostics::wrapperName (*this) + ", "
                                + brax::diagnostics::hostDescription() + ")");
}

BraxProcessor::~BraxProcessor()
{
    // Nothing deferred may run against a half-destroyed processor, and nothing may ask the
    // host for a restart of an instance that is going away.
    latencyReportsOpen.store (false);
    pendingLatency.exchange (-1);
    stopTimer();
    cancelPendingUpdate();

    for (const auto& info : brax::parameterTable)
        parameters.removeParameterListener (info.id, &parameterChanges);

    releaseAssetCaches();
    ulmo::online::releaseOnlineServices();
}

//==============================================================================
const juce::String BraxProcessor::getName() const           { return "BRAX TX9"; }
void BraxProcessor::releaseResources()
{
    // A host may delete the instance right after this. A latency change reported now would
    // reach it as a restart request queued for an instance that is gone (a VST3 host handles
    // a request from the module's own message thread later, on its own thread), so a change
    // found by the last blocks is dropped: the next prepareToPlay reports the latency anew.
    latencyReportsOpen.store (false);
    pendingLatency.exchange (-1);
    cancelPendingUpdate();
}

void BraxProcessor::reset()
{
    // Outside processing (VST3: processing switched off; CLAP: reset on the audio thread).
    engine.reset();
    engine.setParams (makeEngineParamsForBlock());
    handOverValid = false;
    gainReductionDb.store (0.0f);
    colourLevel.store (0.0f);
}
double BraxProcessor::getTailLengthSeconds() const           { return 0.0; }
bool BraxProcessor::acceptsMidi() const                      { return true; }
bool BraxProcessor::producesMidi() const                     { return false; }
juce::AudioProcessorParameter* BraxProcessor::getBypassParameter() const { return bypassParameter; }
bool BraxProcessor::hasEditor() const                        { return true; }
void BraxProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* BraxProcessor::createEditor()
{
    return new BraxEditor (*this);
}

bool BraxProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOut = layouts.getMainOutputChannelSet();

    if (layouts.getMainInputChannelSet() != mainOut)
        return false;

    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.inputBuses.getReference (1);
        if (! sidechain.isDisabled()
            && sidechain != juce::AudioChannelSet::mono()
            && sidechain != juce::AudioChannelSet::stereo())
            return false;
    }

    return true;
}

//==============================================================================
void BraxProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare (sampleRate, juce::jmax (maximumExpectedSamplesPerBlock, 1));
    sharedChannelCopy.assign ((size_t) juce::jmax (maximumExpectedSamplesPerBlock, 1), 0.0f);
    engine.setParams (makeEngineParams());
    handOverValid = false;
    pendingLatency.exchange (-1);
    latencyReportsOpen.store (true);
    reportLatency (oversamplingLatency (engine.factor()) + engine.lookaheadSamples());
    gainReductionDb.exchange (0.0f);

    brax::diagnostics::logLine ("Prepared: " + juce::String (sampleRate) + " Hz, block size "
                                + juce::String (maximumExpectedSamplesPerBlock) + ", latency "
                                + juce::String (getLatencySamples()) + " samples");
}

void BraxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockInternal (buffer, midi, bypassValue->load() >= 0.5f);
}

void BraxProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockInternal (buffer, midi, true);
}

void BraxProcessor::processBlockInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    const juce::ScopedNoDenormals noDenormals;

    handleMidiCc (midi);

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int n = getBusCount (false) > 0 ? juce::jmin (numChannels, getChannelCountOfBus (false, 0)) : 0;

    const int totalIn = getTotalNumInputChannels();
    const int totalOut = juce::jmin (getTotalNumOutputChannels(), numChannels);
    for (int ch = totalIn; ch < totalOut; ++ch)
        buffer.clear (ch, 0, numSamples);

    handOverParameters();

    // Latency hand-over: the audio thread only publishes the new value; the message
    // thread tells the host (see timerCallback).
    const int latency = oversamplingLatency (engine.factor()) + engine.lookaheadSamples();
    if (latency != reportedLatency.load (std::memory_order_relaxed))
        pendingLatency.exchange (latency);

    const auto [scFirst, numSidechain] = findSidechainChannels (numChannels);
    const float* const* sidechain = numSidechain > 0 ? buffer.getArrayOfReadPointers() + scFirst : nullptr;

    // A caller may hand one buffer for both main channels (the framework's own wrappers
    // copy into buffers of their own, a direct caller need not).
    float* const* channels = buffer.getArrayOfWritePointers();
    const int engineChannels = juce::jmin (n, 2);
    if (engineChannels == 2 && channels[0] == channels[1] && ! sharedChannelCopy.empty())
        gainReductionDb.store (processSharedChannels (channels[0], numSamples, bypassed, sidechain, numSidechain));
    else
        gainReductionDb.store (engine.process (channels, engineChannels, numSamples, bypassed, sidechain, numSidechain));

    colourLevel.store (colourMeterToUnit (engine.colourPercent()));

    for (int ch = 0; ch < n; ++ch)
        if (buffer.getMagnitude (ch, 0, numSamples) >= 1.0f)
            clipLatch.store (true);
}

float BraxProcessor::processSharedChannels (float* shared, int numSamples, bool bypassed,
                                           const float* const* sidechain, int numSidechain) noexcept
{
    // The pieces are the engine's own sub-blocks (both are the prepared block size), so the
    // result is that of one call on two distinct buffers.
    const int room = (int) sharedChannelCopy.size();
    const int scChannels = sidechain != nullptr ? juce::jlimit (0, 2, numSidechain) : 0;
    float reduction = 0.0f;
    for (int pos = 0; pos < numSamples; pos += room)
    {
        const int length = juce::jmin (room, numSamples - pos);
        std::copy (shared + pos, shared + pos + length, sharedChannelCopy.begin());
        float* pair[2] = { shared + pos, sharedChannelCopy.data() };
        const float* sc[2] = { scChannels > 0 ? sidechain[0] + pos : nullptr, scChannels > 1 ? sidechain[1] + pos : nullptr };
        reduction = juce::jmax (reduction, engine.process (pair, 2, length, bypassed, scChannels > 0 ? sc : nullptr, scChannels));
    }
    return reduction;
}

std::pair<int, int> BraxProcessor::findSidechainChannels (int numChannels) const noexcept
{
    // Bus channel counts are cached ints; copying a layout would allocate.
    if (getBusCount (true) < 2)
        return { 0, 0 };

    const auto* scBus = getBus (true, 1);
    if (scBus == nullptr || ! scBus->isEnabled() || scBus->getNumberOfChannels() < 1)
        return { 0, 0 };

    const int first = getChannelCountOfBus (true, 0);
    const int count = scBus->getNumberOfChannels();
    if (first + count > numChannels)
        return { 0, 0 };

    return { first, count };
}

EngineParams BraxProcessor::makeEngineParamsForBlock() const noexcept
{
    auto p = makeEngineParams();
    if (latencyHeld.load (std::memory_order_acquire))
    {
        p.oversampling = heldOversampling.load (std::memory_order_relaxed);
        p.lookaheadMs = heldLookaheadMs.load (std::memory_order_relaxed);
    }
    return p;
}

void BraxProcessor::handOverParameters() noexcept
{
    static_assert (std::is_trivially_copyable_v<HandOverKey> && sizeof (HandOverKey) == 16,
                   "compared byte for byte: no padding");

    // The change count is read before the values: a change that lands while this block
    // reads them bumps the count after its value is stored, so the next block takes it.
    HandOverKey key;
    key.changes = parameterChanges.count.load (std::memory_order_acquire);
    key.held = latencyHeld.load (std::memory_order_acquire) ? 1 : 0;
    key.heldFactor = key.held != 0 ? heldOversampling.load (std::memory_order_relaxed) : 0;
    key.heldLookaheadMs = key.held != 0 ? heldLookaheadMs.load (std::memory_order_relaxed) : 0.0f;

    if (handOverValid && std::memcmp (&key, &handedOver, sizeof (key)) == 0)
        return;

    auto p = makeEngineParams();
    if (key.held != 0)
    {
        p.oversampling = key.heldFactor;
        p.lookaheadMs = key.heldLookaheadMs;
    }
    engine.setParams (p);

    handedOver = key;
    handOverValid = true;
}

void BraxProcessor::holdLatency (bool shouldHold) noexcept
{
    if (shouldHold)
    {
        // What the engine runs with now (prepareToPlay applied the current parameters).
        const auto p = makeEngineParamsForBlock();
        heldOversampling.store (p.oversampling, std::memory_order_relaxed);
        heldLookaheadMs.store (p.lookaheadMs, std::memory_order_relaxed);
    }
    latencyHeld.store (shouldHold, std::memory_order_release);
}

bool BraxProcessor::latencyHoldIsStale() const noexcept
{
    if (! latencyHeld.load (std::memory_order_acquire))
        return false;
    const auto p = makeEngineParams();
    return p.oversampling != heldOversampling.load (std::memory_order_relaxed)
        || ! (p.lookaheadMs == heldLookaheadMs.load (std::memory_order_relaxed));
}

//==============================================================================
void BraxProcessor::timerCallback()
{
    runPeriodicWork();
}

void BraxProcessor::drivePeriodicWorkFrom (const void* driver)
{
    jassert (driver != nullptr);
    periodicWorkDriver = driver;
    stopTimer();
}

void BraxProcessor::releasePeriodicWork (const void* driver)
{
    if (driver == nullptr || driver != periodicWorkDriver)
        return;

    periodicWorkDriver = nullptr;
    startTimer (33);
}

void BraxProcessor::runPeriodicWork()
{
    flushMidiLearnValues();

    // Work handed over by the audio thread (a latency change or a host program) is run
    // here: posting an async update from the audio thread would take the message
    // queue's lock and may allocate.
    if (pendingLatency.load() >= 0 || requestedProgram.load() >= 0)
        handleAsyncUpdate();
}

void BraxProcessor::handleAsyncUpdate()
{
    const int latency = pendingLatency.exchange (-1);
    if (latency >= 0 && latencyReportsOpen.load())
        reportLatency (latency);

    applyRequestedProgram();
}

void BraxProcessor::reportLatency (int samples)
{
    reportedLatency.store (samples);
    // Only a new value reaches the host (each report is a restart request to a VST3 host).
    if (samples != getLatencySamples())
        setLatencySamples (samples);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BraxProcessor();
}
