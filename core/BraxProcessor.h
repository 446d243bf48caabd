#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/Parameters.h"
#include "dsp/CompressorEngine.h"
#include "dsp/EngineParams.h"

namespace brax::presets { struct UserMeta; }

// One learned MIDI controller binding.
struct MidiMapping
{
    int cc = -1;              // controller number 0..127
    juce::String parameterId; // the parameter it drives
};

// The plug-in instance the host talks to.
class BraxProcessor : public juce::AudioProcessor,
                      public juce::Timer,
                      public juce::AsyncUpdater
{
public:
    BraxProcessor();
    ~BraxProcessor() override;

    //==============================================================================
    using juce::AudioProcessor::processBlock;          // double precision: not supported
    using juce::AudioProcessor::processBlockBypassed;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // Clears the engine's delay lines, filters and gain reduction (transport stop, seek).
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // Restores a state chunk; false when it was refused (the current state is then kept whole).
    bool restoreStateChunk (const void* data, int sizeInBytes);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // The block worker, shared by processBlock and processBlockBypassed.
    void processBlockInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);

    // The current parameter values in engine units. Audio-thread safe, no allocation.
    EngineParams makeEngineParams() const noexcept;
    // makeEngineParams with the held factor and lookahead while the latency is held.
    EngineParams makeEngineParamsForBlock() const noexcept;

    // The sidechain's run of channels in a buffer of numChannels under the current
    // layout: {first channel, channel count}, or {0, 0} when there is none.
    // Audio-thread safe (reads bus channel counts, copies no layout).
    std::pair<int, int> findSidechainChannels (int numChannels) const noexcept;

    // Runs the engine on two main channels that are one and the same buffer: the second
    // channel runs in sharedChannelCopy (the engine needs distinct buffers), in pieces of
    // its size; the buffer keeps the first channel's result.
    float processSharedChannels (float* shared, int numSamples, bool bypassed,
                                 const float* const* sidechain, int numSidechain) noexcept;

    // True when a preset index addresses a user preset file.
    bool isUserProgram (int presetIndex) const;

    //==============================================================================
    // Host programs and A/B compare slots (message thread unless stated).
    juce::ValueTree captureSnapshot() const;
    juce::ValueTree captureDefaultSnapshot() const;
    void applySnapshot (const juce::ValueTree& snapshot);
    void selectSlot (int slot);
    void copySlotToOther();

    //==============================================================================
    // Preset store (message thread).
    void loadPreset (int presetIndex);
    void loadDefaultPreset();
    bool readPresetFile (const juce::File& file);
    bool writePresetFile (const juce::File& file);
    bool saveUserPreset (const juce::String& name, const brax::presets::UserMeta& meta);
    bool renameUserPreset (int presetIndex, const juce::String& newName);
    bool deleteUserPreset (int presetIndex);
    bool updateUserPresetMeta (int presetIndex, const brax::presets::UserMeta& meta);
    void rescanUserPresets();
    void setCurrentPreset (int presetIndex, const juce::String& name);
    // The current preset's name, safe on any thread; storePresetName replaces it whole.
    juce::String getPresetName() const;
    void storePresetName (const juce::String& name);

    //==============================================================================
    // MIDI learn.
    void handleMidiCc (const juce::MidiBuffer& midi) noexcept; // audio thread
    void flushMidiLearnValues();                                // message thread, periodic work
    void armMidiLearn (const juce::String& parameterId);
    void cancelMidiLearn();
    juce::String getMidiLearnTargetName() const;
    bool isMidiLearnArmed() const noexcept;
    juce::Array<MidiMapping> getMidiMappings() const;
    int findMidiCcForParameter (const juce::String& parameterId) const;
    void unmapMidiParameter (const juce::String& parameterId);
    void clearMidiMappings();

    //==============================================================================
    // Members, in construction order (destroyed in reverse).
    juce::UndoManager undoManager;
    // Written by the editor, read by state saves on any thread.
    std::atomic<float> uiSize { 0.0f };       // editor scale last set by the editor, 0 = never set
    std::atomic<bool> advancedOpen { false }; // the editor shows its advanced section

    std::atomic<float> gainReductionDb { 0.0f }; // largest gain reduction of the last block, dB
    std::atomic<bool> clipLatch { false };       // a main output sample reached 1.0; cleared by the reader
    std::atomic<float> colourLevel { 0.0f };     // colour lamp level 0..1

    juce::ChangeBroadcaster presetChanged;
    int activeSlot = 0;                          // 0 = A, 1 = B
    juce::ChangeBroadcaster midiMapChanged;

    juce::AudioProcessorValueTreeState parameters;

    // A copy of the parameter tree's layout for state saves off the message thread: its
    // children in order with every property, the parameters' values aside (those are read
    // from the parameters). Such a save must not touch the live tree, which the framework
    // writes through the undo manager. Whichever thread changes the layout (a restored
    // state, the framework connecting its parameters) refreshes the copy under its lock;
    // the audio thread never does.
    class StateTreeMirror : private juce::ValueTree::Listener
    {
    public:
        explicit StateTreeMirror (juce::ValueTree& treeToFollow);
        ~StateTreeMirror() override;

        // A deep copy of the tree's layout, safe on any thread but the audio thread.
        juce::ValueTree copy() const;

    private:
        void refresh();
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { refresh(); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { refresh(); }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { refresh(); }
        void valueTreeRedirected (juce::ValueTree&) override { refresh(); }

        juce::ValueTree& followed;
        juce::ValueTree layout;
        mutable juce::CriticalSection lock;

        JUCE_DECLARE_NON_COPYABLE (StateTreeMirror)
    };

    StateTreeMirror stateTreeMirror { parameters.state };
    CompressorEngine engine;
    std::vector<float> sharedChannelCopy;   // the prepared block size (prepareToPlay)

    std::array<std::atomic<float>*, brax::numParameters> rawValues {}; // layout order (brax::ParameterIndex)
    std::atomic<int> pendingLatency { -1 };           // latency found on the audio thread, -1 = none

    juce::AudioProcessorParameter* bypassParameter = nullptr;
    std::atomic<float>* bypassValue = nullptr;

    juce::Array<juce::File> userPresetFiles;
    int currentPresetIndex = -1;
    juce::String presetName { "Default" };
    // Guards presetName for readers off the message thread (the host's state calls):
    // use getPresetName / storePresetName there.
    mutable juce::SpinLock presetNameLock;
    juce::ValueTree slots[2];
    std::atomic<int> requestedProgram { -1 };
    std::atomic<int> loadingProgram { -1 }; // a host program being loaded now, -1 = none

    std::array<std::atomic<int>, 128> ccTable;
    std::array<std::atomic<float>, 128> ccValue;
    std::array<std::atomic<bool>, 128> ccPending;
    std::atomic<bool> anyCcPending { false };     // some ccPending entry may be set
    std::atomic<int> learnTarget { -1 };
    std::atomic<bool> mappingDirty { false };

    // Mirror of the latency reported to the host, readable on the audio thread.
    std::atomic<int> reportedLatency { 0 };
    // Latency changes may be reported: from prepareToPlay until releaseResources.
    std::atomic<bool> latencyReportsOpen { false };

    std::atomic<bool> latencyHeld { false };
    std::atomic<int> heldOversampling { 2 };     // factor 1, 2, 4 or 8
    std::atomic<float> heldLookaheadMs { 0.0f };

    // Live processors in this process, for the asset caches.
    static int liveAssetCacheUsers() noexcept;

    //==============================================================================
    // Latency hold. A CLAP host compensates the latency it read at activation, so while
    // the hold is on the engine keeps the oversampling factor and lookahead that were
    // current when it began, whatever the parameters say; the host takes new ones by
    // restarting the plug-in. Switch it only while no block is being processed.
    void holdLatency (bool shouldHold) noexcept;
    bool isLatencyHeld() const noexcept { return latencyHeld.load (std::memory_order_relaxed); }
    // Any thread: the parameters ask for another factor or lookahead than the held ones.
    bool latencyHoldIsStale() const noexcept;

    // Every 33 ms on the message thread: runPeriodicWork, unless an editor drives it.
    void timerCallback() override;

    // The message thread's periodic work: learned controller values and mapping changes,
    // and a latency change or host program handed over by the audio thread.
    void runPeriodicWork();

    // An editor showing in a window runs runPeriodicWork from its own frames, so the timer
    // need not wake the message thread as well: the timer stops while a driver holds the
    // work and starts again when that driver lets go (message thread; one driver at a time,
    // a later one takes over from an earlier one).
    void drivePeriodicWorkFrom (const void* driver);
    void releasePeriodicWork (const void* driver);

    // The parameters' change count: it moves with every change of a parameter's value, on
    // any thread. Equal counts mean no value changed in between.
    std::uint32_t parameterChangeCount() const noexcept { return parameterChanges.count.load (std::memory_order_acquire); }

    // Moves whenever the preset name is stored (any thread).
    std::uint32_t presetNameChangeCount() const noexcept { return presetNameChanges.load (std::memory_order_acquire); }

    // Message thread: reports a pending latency, then applies a requested host program.
    void handleAsyncUpdate() override;

    // Reports a latency to the host and mirrors it for the audio thread. Use this rather
    // than setLatencySamples, so the block worker compares against the right value.
    void reportLatency (int samples);

private:
    // The parameter tree with the current values flushed into it, as the state chunk is
    // made from. On the message thread the framework's own copy; on any other thread one
    // built from the mirror and the parameters, without touching the live tree.
    juce::ValueTree copyStateForChunk();

    // Applies a program requested by the host (message thread).
    void applyRequestedProgram();
    int loadedProgram() const;

    // Tells the host that the current program may have changed, unless the host itself
    // asked for the change (message thread).
    void notifyHostOfProgramChange();

    // Set while a program the host asked for is applied: the host knows of it already.
    bool applyingHostProgram = false;

    // Counts parameter changes. The tree calls it right after a raw value is stored, on
    // the thread that made the change (the audio thread included: one atomic add).
    struct ParameterChangeCounter : juce::AudioProcessorValueTreeState::Listener
    {
        std::atomic<std::uint32_t> count { 0 };
        void parameterChanged (const juce::String&, float) override { count.fetch_add (1, std::memory_order_release); }
    };

    // What the engine's parameter record was last built from: the change count and the
    // latency hold. Four-byte fields only, so two keys compare byte for byte.
    struct HandOverKey
    {
        std::uint32_t changes = 0;
        std::int32_t held = 0, heldFactor = 0;
        float heldLookaheadMs = 0.0f;
    };

    // Audio thread, every block: hands the engine a new record when a parameter changed or
    // the latency hold moved since the last one, and skips it otherwise (setParams with an
    // unchanged record leaves the engine as it is).
    void handOverParameters() noexcept;

    ParameterChangeCounter parameterChanges;
    std::atomic<std::uint32_t> presetNameChanges { 0 };
    const void* periodicWorkDriver = nullptr; // message thread
    HandOverKey handedOver;      // audio thread (and prepareToPlay / reset, outside processing)
    bool handOverValid = false;  // false: the next block hands the record over whatever it holds

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BraxProcessor)
};
