// The CLAP module: the entry, the plug-in factory and one wrapper that drives the product's
// juce::AudioProcessor through the framework's public API.
//
// Threads: everything but process() (and flush() while active) runs on the host's main
// thread, which is also the framework's message thread (the framework is initialised there
// in init). The framework's pending messages (timers, async updates) are run from the host's
// timer callback and from on_main_thread.
#include "plugin/clap/ClapAbi.h"
#include "plugin/clap/ClapGui.h"
#include "core/BraxProcessor.h"
#include "core/SystemReport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace juce
{
    // Runs one batch of the framework's pending messages; false when nothing was waiting.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

#ifndef BRAX_CLAP_ID
 #define BRAX_CLAP_ID "com.ulmodsp.brax"
#endif
#ifndef BRAX_CLAP_NAME
 #define BRAX_CLAP_NAME "BRAX TX9"
#endif
#ifndef BRAX_CLAP_VENDOR
 #define BRAX_CLAP_VENDOR "Ulmo DSP"
#endif
#ifndef BRAX_CLAP_URL
 #define BRAX_CLAP_URL "https://www.ulmodsp.com/"
#endif
#ifndef BRAX_VERSION_STRING
 #define BRAX_VERSION_STRING "1.0.1"
#endif

namespace brax::clap
{
namespace
{
    const char* const features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_MONO,
                                     CLAP_PLUGIN_FEATURE_STEREO, nullptr };

    const clap_plugin_descriptor_t descriptor {
        CLAP_VERSION,
        BRAX_CLAP_ID,
        BRAX_CLAP_NAME,
        BRAX_CLAP_VENDOR,
        BRAX_CLAP_URL,
        "",
        "",
        BRAX_VERSION_STRING,
        "CHARACTER COMPRESSOR",
        features
    };

    // The port configurations a host may choose from: the main input and output and the
    // sidechain all have the configuration's channel count. The first one is the default.
    struct PortConfig
    {
        clap_id id;
        const char* name;
        int channels;
    };

    constexpr PortConfig portConfigs[] = { { 0, "Stereo", 2 }, { 1, "Mono", 1 } };

    // A stable 31-bit identifier for a parameter ID string (FNV-1a).
    clap_id hashParameterId (const juce::String& id)
    {
        uint32_t h = 2166136261u;
        for (auto* p = id.toRawUTF8(); *p != 0; ++p)
        {
            h ^= static_cast<uint8_t> (*p);
            h *= 16777619u;
        }
        return h & 0x7fffffffu;
    }

    // The host's own name from clap_host.name, for the log: valid UTF-8 only, at most 100
    // characters; empty otherwise.
    juce::String hostNameOf (const clap_host_t& h)
    {
        if (h.name == nullptr || ! juce::CharPointer_UTF8::isValidString (h.name, 4096))
            return {};
        return juce::String (juce::CharPointer_UTF8 (h.name)).substring (0, 100).trim();
    }

    void copyText (char* dest, std::size_t capacity, const juce::String& text)
    {
        if (capacity == 0)
            return;
        text.copyToUTF8 (dest, capacity);
    }

    // No exception may cross into the host: a failing call reports failure instead.
    template <typename Fn>
    bool guarded (Fn&& fn) noexcept
    {
        try
        {
            return fn();
        }
        catch (...)
        {
            return false;
        }
    }

    bool isMessageThread() noexcept
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

    void runPendingFrameworkMessages()
    {
        if (! isMessageThread())
            return;

        // Bounded, so a timer that keeps re-posting cannot hold the host's main thread.
        for (int i = 0; i < 64; ++i)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                break;
    }

    //==============================================================================
    class Instance final : private juce::AudioProcessorListener
    {
    public:
        explicit Instance (const clap_host_t* h) : host (h)
        {
            plugin.desc = &descriptor;
            plugin.plugin_data = this;
            plugin.init = [] (const clap_plugin_t* p) { return guarded ([p] { return self (p).init(); }); };
            plugin.destroy = [] (const clap_plugin_t* p) { delete &self (p); };
            plugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
                                  { return guarded ([=] { return self (p).activate (rate, minFrames, maxFrames); }); };
            plugin.deactivate = [] (const clap_plugin_t* p) { self (p).deactivate(); };
            plugin.start_processing = [] (const clap_plugin_t*) { return true; };
            plugin.stop_processing = [] (const clap_plugin_t*) {};
            plugin.reset = [] (const clap_plugin_t* p) { self (p).reset(); };
            plugin.process = [] (const clap_plugin_t* p, const clap_process_t* pr) { return self (p).process (*pr); };
            plugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return self (p).getExtension (id); };
            plugin.on_main_thread = [] (const clap_plugin_t* p) { self (p).onMainThread(); };
        }

        ~Instance() override
        {
            if (timerSupport != nullptr && timerId != CLAP_INVALID_ID)
                timerSupport->unregister_timer (host, timerId);

            userEditCheck.reset(); // the host hears of no edit while the instance goes
            gui.reset(); // an editor the host left open closes before its processor goes

            if (processor != nullptr)
            {
                if (active)
                    processor->releaseResources();
                processor->removeListener (this);
                brax = nullptr;
                processor.reset();
            }

            juceInit.reset(); // the last instance shuts the framework's message manager down
        }

        clap_plugin_t plugin {};

        Gui* editorGui() const noexcept { return gui.get(); }

        // For the host's main-thread calls after init: registers the main-thread timer that
        // runs the framework's messages, once. Without one, process() asks for main-thread
        // callbacks instead. Calls on other threads change nothing.
        void startHostTimer()
        {
            if (timerStarted || processor == nullptr || ! isMessageThread())
                return;
            timerStarted = true;
            if (timerSupport != nullptr && timerSupport->register_timer != nullptr)
                if (! timerSupport->register_timer (host, 20, &timerId))
                    timerId = CLAP_INVALID_ID;
            hostTimerRunning.store (timerId != CLAP_INVALID_ID);
        }

    private:
        static Instance& self (const clap_plugin_t* p) { return *static_cast<Instance*> (p->plugin_data); }

        //==============================================================================
        struct Param
        {
            juce::AudioProcessorParameter* parameter = nullptr;
            juce::NormalisableRange<float> range { 0.0f, 1.0f };
            clap_id id = 0;
            uint32_t flags = 0;
            juce::String name;

            double toPlain (float normalised) const
            {
                return (double) range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
            }
            float toNormalised (double plain) const
            {
                const auto clamped = juce::jlimit (range.start, range.end, (float) plain);
                return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (clamped));
            }
        };

        // A parameter change or gesture made inside the plug-in, waiting to be told to the host.
        struct Outgoing
        {
            uint16_t type = CLAP_EVENT_PARAM_VALUE;
            clap_id id = 0;
            double value = 0.0;
        };

        //==============================================================================
        bool init()
        {
            juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            brax::diagnostics::setFormatHostName (hostNameOf (*host));
            processor.reset (createPluginFilter());
            if (processor == nullptr)
                return false;
            brax = dynamic_cast<BraxProcessor*> (processor.get());

            applyPortConfig (portConfigs[0]);

            const auto& parameters = processor->getParameters();
            params.reserve ((size_t) parameters.size());
            for (auto* p : parameters)
            {
                Param entry;
                entry.parameter = p;
                juce::String idText = juce::String (p->getParameterIndex());
                if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                    idText = withId->paramID;
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                    entry.range = ranged->getNormalisableRange();
                entry.id = hashParameterId (idText);
                entry.name = p->getName ((int) CLAP_NAME_SIZE - 1);

                if (p->isAutomatable() && ! brax::isMonitoringParameter (idText))  // monitoring switches are not automated
                    entry.flags |= CLAP_PARAM_IS_AUTOMATABLE;
                if (p->isDiscrete() || p->isBoolean() || dynamic_cast<juce::AudioParameterInt*> (p) != nullptr)
                    entry.flags |= CLAP_PARAM_IS_STEPPED;
                if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr || p->isBoolean())
                    entry.flags |= CLAP_PARAM_IS_ENUM;
                params.push_back (entry);
            }

            processor->addListener (this);

            hostParams = static_cast<const clap_host_params_t*> (host->get_extension (host, CLAP_EXT_PARAMS));
            hostLatency = static_cast<const clap_host_latency_t*> (host->get_extension (host, CLAP_EXT_LATENCY));
            hostState = static_cast<const clap_host_state_t*> (host->get_extension (host, CLAP_EXT_STATE));
            timerSupport = static_cast<const clap_host_timer_support_t*> (host->get_extension (host, CLAP_EXT_TIMER_SUPPORT));

            reportedLatency = processor->getLatencySamples();
            userGestureOpen.assign (params.size(), false);
            userEditCheck = std::make_unique<DeferredCall> ([this] { markDirtyAfterUserEdit(); });
            noteSavedExtras();
            gui = std::make_unique<Gui> (host, *processor);

            // A host reads the plug-in's extensions only once init has returned, and may refuse
            // a timer before it knows where to deliver it: the timer is registered at the
            // host's next main-thread call (startHostTimer), such as the on_main_thread asked
            // for here, an activation or the editor's creation.
            if (timerSupport != nullptr)
                host->request_callback (host);
            return true;
        }

        bool activate (double sampleRate, uint32_t, uint32_t maxFrames)
        {
            if (processor == nullptr || maxFrames == 0)
                return false;
            startHostTimer();

            maxBlock = maxFrames;
            for (auto& channel : scratch)
                channel.assign (maxFrames, 0.0f);
            midi.ensureSize (8192);
            callbackInterval = (uint32_t) std::max (1.0, sampleRate / 30.0);
            samplesSinceCallback = 0;

            // The delay may change only here: prepare with the current parameters, then keep
            // that oversampling factor and lookahead until the host restarts the plug-in.
            if (brax != nullptr)
                brax->holdLatency (false);
            processor->setRateAndBufferSizeDetails (sampleRate, (int) maxFrames);
            processor->prepareToPlay (sampleRate, (int) maxFrames);
            if (brax != nullptr)
                brax->holdLatency (true);
            restartWanted.store (false);
            active = true;

            // Only during activation may the host be told that the latency changed.
            const int latency = processor->getLatencySamples();
            if (latency != reportedLatency)
            {
                reportedLatency = latency;
                if (hostLatency != nullptr)
                    hostLatency->changed (host);
            }
            latencyRestartRequested = false;
            return true;
        }

        void deactivate()
        {
            if (processor != nullptr && active)
                processor->releaseResources();
            active = false;
        }

        // Any thread: when the parameters ask for another delay than the one fixed at
        // activation, ask (once) for main-thread time, where the restart is requested.
        void checkLatencyHold() noexcept
        {
            if (! active || brax == nullptr || ! brax->latencyHoldIsStale())
                return;
            if (! restartWanted.exchange (true))
                host->request_callback (host);
        }

        void reset()
        {
            if (processor != nullptr)
                processor->reset();
        }

        //==============================================================================
        const Param* findParam (clap_id id, void* cookie) const noexcept
        {
            if (cookie != nullptr && ! params.empty())
            {
                // Only a cookie this plug-in handed out, for the same parameter, is taken.
                const auto first = reinterpret_cast<std::uintptr_t> (params.data());
                const auto address = reinterpret_cast<std::uintptr_t> (cookie);
                if (address >= first && address - first < params.size() * sizeof (Param)
                    && (address - first) % sizeof (Param) == 0)
                {
                    auto* p = params.data() + (address - first) / sizeof (Param);
                    if (p->id == id)
                        return p;
                }
            }
            for (const auto& p : params)
                if (p.id == id)
                    return &p;
            return nullptr;
        }

        void applyParamValue (const clap_event_param_value_t& ev) noexcept
        {
            // A value that is not a number would pass every clamp and reach the engine.
            if (! std::isfinite (ev.value))
                return;
            if (auto* p = findParam (ev.param_id, ev.cookie))
            {
                const auto normalised = p->toNormalised (ev.value);
                // The listeners (the parameter tree's value cache among them) hear of it; the
                // host, which made the change, is not told again.
                const bool onMessageThread = isMessageThread();
                if (onMessageThread)
                    applyingHostChange = true;
                p->parameter->setValue (normalised);
                p->parameter->sendValueChangedMessageToListeners (normalised);
                if (onMessageThread)
                    applyingHostChange = false;
            }
        }

        // Applies one event; MIDI goes into the block's buffer at sampleOffset.
        void handleEvent (const clap_event_header_t& header, int sampleOffset) noexcept
        {
            if (header.space_id != CLAP_CORE_EVENT_SPACE_ID)
                return;

            if (header.type == CLAP_EVENT_PARAM_VALUE && header.size >= sizeof (clap_event_param_value_t))
            {
                applyParamValue (reinterpret_cast<const clap_event_param_value_t&> (header));
            }
            else if (header.type == CLAP_EVENT_MIDI && header.size >= sizeof (clap_event_midi_t))
            {
                const auto& ev = reinterpret_cast<const clap_event_midi_t&> (header);
                const int length = juce::MidiMessage::getMessageLengthFromFirstByte (ev.data[0]);
                if ((ev.data[0] & 0x80) != 0 && length >= 1 && length <= 3)
                    midi.addEvent (ev.data, length, sampleOffset);
            }
        }

        void pushOutgoing (const clap_output_events_t* out) noexcept
        {
            int start1, size1, start2, size2;
            outgoingFifo.prepareToRead (outgoingFifo.getNumReady(), start1, size1, start2, size2);

            auto send = [out] (const Outgoing& o)
            {
                if (out == nullptr)
                    return;
                if (o.type == CLAP_EVENT_PARAM_VALUE)
                {
                    clap_event_param_value_t ev {};
                    ev.header = { sizeof (ev), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                    ev.param_id = o.id;
                    ev.note_id = -1;
                    ev.port_index = -1;
                    ev.channel = -1;
                    ev.key = -1;
                    ev.value = o.value;
                    out->try_push (out, &ev.header);
                }
                else
                {
                    clap_event_param_gesture_t ev {};
                    ev.header = { sizeof (ev), 0, CLAP_CORE_EVENT_SPACE_ID, o.type, 0 };
                    ev.param_id = o.id;
                    out->try_push (out, &ev.header);
                }
            };

            for (int i = 0; i < size1; ++i) send (outgoing[(size_t) (start1 + i)]);
            for (int i = 0; i < size2; ++i) send (outgoing[(size_t) (start2 + i)]);
            outgoingFifo.finishedRead (size1 + size2);
        }

        void flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
        {
            if (in != nullptr)
            {
                const uint32_t count = in->size (in);
                for (uint32_t i = 0; i < count; ++i)
                    if (auto* header = in->get (in, i))
                        if (header->space_id == CLAP_CORE_EVENT_SPACE_ID && header->type == CLAP_EVENT_PARAM_VALUE)
                            handleEvent (*header, 0);
            }
            pushOutgoing (out);
            checkLatencyHold();
        }

        //==============================================================================
        // A host buffer's channel, or null when the host left it out.
        static const float* hostChannel (const clap_audio_buffer_t* bus, int channel) noexcept
        {
            if (bus == nullptr || bus->data32 == nullptr || (uint32_t) channel >= bus->channel_count)
                return nullptr;
            return bus->data32[channel];
        }

        clap_process_status process (const clap_process_t& pr) noexcept
        {
            if (processor == nullptr || ! active)
                return CLAP_PROCESS_ERROR;

            const int numFrames = (int) pr.frames_count;
            const clap_audio_buffer_t* mainIn = pr.audio_inputs_count > 0 ? &pr.audio_inputs[0] : nullptr;
            const clap_audio_buffer_t* scIn = pr.audio_inputs_count > 1 ? &pr.audio_inputs[1] : nullptr;
            clap_audio_buffer_t* mainOut = pr.audio_outputs_count > 0 ? &pr.audio_outputs[0] : nullptr;

            // Main channels are processed in place in the host's output buffers, each piece
            // copied there just before it runs. The engine needs a buffer per channel: when the
            // host gives one buffer for both outputs, or the second input is the first output,
            // the second channel runs in scratch (its input read before the first output is
            // written) and goes to its output afterwards, when it has one of its own.
            const int mainChannels = std::min (processor->getMainBusNumOutputChannels(), 2);
            std::array<float*, 2> outputs {};
            std::array<const float*, 2> inputs {};
            for (int ch = 0; ch < mainChannels; ++ch)
            {
                outputs[(size_t) ch] = mainOut != nullptr && mainOut->data32 != nullptr && (uint32_t) ch < mainOut->channel_count
                                           ? mainOut->data32[ch] : nullptr;
                inputs[(size_t) ch] = hostChannel (mainIn, ch);
            }
            const bool secondInScratch = mainChannels == 2 && outputs[1] != nullptr
                                         && (outputs[1] == outputs[0] || (inputs[1] != nullptr && inputs[1] == outputs[0]));

            const int scChannels = processor->getBusCount (true) > 1
                                       ? std::min (processor->getChannelCountOfBus (true, 1), 2) : 0;
            const int totalChannels = mainChannels + scChannels;

            // Split the block at parameter change times so each change lands on its sample.
            const uint32_t numEvents = pr.in_events != nullptr ? pr.in_events->size (pr.in_events) : 0;
            uint32_t next = 0;
            int start = 0;
            std::array<float*, 4> segment {};

            while (start < numFrames)
            {
                const int limit = std::min (numFrames, start + (int) maxBlock);
                int end = limit;
                midi.clear();

                for (; next < numEvents; ++next)
                {
                    const auto* header = pr.in_events->get (pr.in_events, next);
                    if (header == nullptr)
                        continue;
                    const int time = std::max ((int) std::min<uint32_t> (header->time, (uint32_t) numFrames), start);
                    if (time >= limit)
                        break; // belongs to a later segment; this one ends at the limit
                    if (time > start && header->type == CLAP_EVENT_PARAM_VALUE)
                    {
                        end = time;
                        break;
                    }
                    handleEvent (*header, time - start);
                }

                const int length = end - start;

                // Every input of the piece is read before any output is written. Missing host
                // channels become scratch silence; the sidechain is copied, the host's inputs
                // are read-only.
                for (int ch = 0; ch < scChannels; ++ch)
                {
                    auto& copy = scratch[(size_t) ch];
                    if (const float* src = hostChannel (scIn, ch))
                        std::copy (src + start, src + end, copy.begin());
                    else
                        std::fill (copy.begin(), copy.begin() + length, 0.0f);
                    segment[(size_t) (mainChannels + ch)] = copy.data();
                }
                if (secondInScratch)
                {
                    auto& second = scratch[3];
                    if (inputs[1] != nullptr)
                        std::copy (inputs[1] + start, inputs[1] + end, second.begin());
                    else
                        std::fill (second.begin(), second.begin() + length, 0.0f);
                    segment[1] = second.data();
                }
                for (int ch = 0; ch < mainChannels; ++ch)
                {
                    if (ch == 1 && secondInScratch)
                        continue;
                    if (float* dest = outputs[(size_t) ch])
                    {
                        dest += start;
                        const float* src = inputs[(size_t) ch];
                        if (src == nullptr)
                            std::fill (dest, dest + length, 0.0f);
                        else if (src + start != dest)
                            std::memmove (dest, src + start, sizeof (float) * (size_t) length);
                        segment[(size_t) ch] = dest;
                    }
                    else
                    {
                        auto& pad = scratch[(size_t) (2 + ch)];
                        std::fill (pad.begin(), pad.begin() + length, 0.0f);
                        segment[(size_t) ch] = pad.data();
                    }
                }

                buffer.setDataToReferTo (segment.data(), totalChannels, 0, length);
                processor->processBlock (buffer, midi);
                if (secondInScratch && outputs[1] != outputs[0])
                    std::copy (scratch[3].begin(), scratch[3].begin() + length, outputs[1] + start);
                start = end;
            }

            // Events after the last sample still apply.
            for (; next < numEvents; ++next)
                if (const auto* header = pr.in_events->get (pr.in_events, next))
                    if (header->type == CLAP_EVENT_PARAM_VALUE)
                        handleEvent (*header, 0);

            pushOutgoing (pr.out_events);
            checkLatencyHold();

            // Without a host timer, ask for main-thread time about 30 times a second so the
            // processor's timer and deferred work (latency, MIDI learn) still run.
            if (! hostTimerRunning.load (std::memory_order_relaxed))
            {
                samplesSinceCallback += (uint32_t) numFrames;
                if (samplesSinceCallback >= callbackInterval)
                {
                    samplesSinceCallback = 0;
                    host->request_callback (host);
                }
            }
            return CLAP_PROCESS_CONTINUE;
        }

        //==============================================================================
        const void* getExtension (const char* id) const
        {
            if (id == nullptr)
                return nullptr;
            if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0) return &audioPortsExtension;
            if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS_CONFIG) == 0) return &audioPortsConfigExtension;
            if (std::strcmp (id, CLAP_EXT_NOTE_PORTS) == 0)  return &notePortsExtension;
            if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)      return &paramsExtension;
            if (std::strcmp (id, CLAP_EXT_STATE) == 0)       return &stateExtension;
            if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)     return &latencyExtension;
            if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timerExtension;
            return Gui::extension (id);
        }

        void onMainThread()
        {
            startHostTimer();
            runPendingFrameworkMessages();

            checkLatencyHold();
            if (restartWanted.load() && active && ! latencyRestartRequested)
            {
                // The host re-activates the plug-in, which then takes the new delay.
                latencyRestartRequested = true;
                host->request_restart (host);
            }

            if (latencyDirty.exchange (false) && processor != nullptr)
            {
                if (active && processor->getLatencySamples() != reportedLatency && ! latencyRestartRequested)
                {
                    // The host re-activates the plug-in and reads the new latency then.
                    latencyRestartRequested = true;
                    host->request_restart (host);
                }
            }

            if (stateDirty.exchange (false) && hostState != nullptr)
                hostState->mark_dirty (host);

            markDirtyAfterUserEdit();
        }

        //==============================================================================
        // Port configurations. The processor's bus layout follows the selected one, so the
        // audio ports, prepareToPlay and process all see it.
        bool applyPortConfig (const PortConfig& config)
        {
            const auto set = juce::AudioChannelSet::canonicalChannelSet (config.channels);
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            if (processor->getBusCount (true) > 1)
                layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            return processor->setBusesLayout (layout);
        }

        bool portConfigInfo (uint32_t index, clap_audio_ports_config_t* config) const
        {
            if (config == nullptr || processor == nullptr || index >= std::size (portConfigs))
                return false;
            const auto& c = portConfigs[index];
            const auto channels = (uint32_t) c.channels;
            const char* type = c.channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
            *config = {};
            config->id = c.id;
            copyText (config->name, sizeof (config->name), c.name);
            config->input_port_count = (uint32_t) processor->getBusCount (true);
            config->output_port_count = (uint32_t) processor->getBusCount (false);
            config->has_main_input = true;
            config->main_input_channel_count = channels;
            config->main_input_port_type = type;
            config->has_main_output = true;
            config->main_output_channel_count = channels;
            config->main_output_port_type = type;
            return true;
        }

        bool selectPortConfig (clap_id id)
        {
            if (processor == nullptr || active)
                return false;
            for (const auto& c : portConfigs)
                if (c.id == id)
                    return applyPortConfig (c);
            return false;
        }

        //==============================================================================
        // Audio ports: "Input" (main), "Sidechain" in; "Output" (main) out; each with the
        // selected configuration's channel count.
        uint32_t audioPortCount (bool isInput) const
        {
            if (processor == nullptr)
                return 0;
            return (uint32_t) processor->getBusCount (isInput);
        }

        bool audioPortInfo (uint32_t index, bool isInput, clap_audio_port_info_t* info) const
        {
            if (info == nullptr || index >= audioPortCount (isInput))
                return false;
            auto* bus = processor->getBus (isInput, (int) index);
            const int channels = std::max (1, bus->getLastEnabledLayout().size());
            *info = {};
            info->id = index;
            copyText (info->name, sizeof (info->name), bus->getName());
            info->flags = index == 0 ? (uint32_t) CLAP_AUDIO_PORT_IS_MAIN : 0u;
            info->channel_count = (uint32_t) channels;
            info->port_type = channels == 1 ? CLAP_PORT_MONO : channels == 2 ? CLAP_PORT_STEREO : nullptr;
            info->in_place_pair = index == 0 ? 0u : CLAP_INVALID_ID;
            return true;
        }

        uint32_t notePortCount (bool isInput) const { return isInput && processor != nullptr && processor->acceptsMidi() ? 1u : 0u; }

        bool notePortInfo (uint32_t index, bool isInput, clap_note_port_info_t* info) const
        {
            if (info == nullptr || index >= notePortCount (isInput))
                return false;
            *info = {};
            info->id = 0;
            info->supported_dialects = CLAP_NOTE_DIALECT_MIDI;
            info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
            copyText (info->name, sizeof (info->name), "MIDI In");
            return true;
        }

        //==============================================================================
        bool paramInfo (uint32_t index, clap_param_info_t* info) const
        {
            if (info == nullptr || index >= params.size())
                return false;
            const auto& p = params[index];
            *info = {};
            info->id = p.id;
            info->flags = p.flags;
            info->cookie = const_cast<Param*> (&p);
            copyText (info->name, sizeof (info->name), p.name);
            info->min_value = p.range.start;
            info->max_value = p.range.end;
            info->default_value = p.toPlain (p.parameter->getDefaultValue());
            return true;
        }

        bool paramValue (clap_id id, double* out) const
        {
            auto* p = findParam (id, nullptr);
            if (p == nullptr || out == nullptr)
                return false;
            *out = p->toPlain (p->parameter->getValue());
            return true;
        }

        bool valueToText (clap_id id, double value, char* out, uint32_t capacity) const
        {
            auto* p = findParam (id, nullptr);
            if (p == nullptr || out == nullptr || capacity == 0)
                return false;
            copyText (out, capacity, p->parameter->getText (p->toNormalised (value), (int) capacity - 1));
            return true;
        }

        bool textToValue (clap_id id, const char* text, double* out) const
        {
            auto* p = findParam (id, nullptr);
            if (p == nullptr || text == nullptr || out == nullptr)
                return false;
            *out = p->toPlain (p->parameter->getValueForText (juce::String (juce::CharPointer_UTF8 (text))));
            return true;
        }

        //==============================================================================
        bool saveState (const clap_ostream_t* stream)
        {
            if (processor == nullptr || stream == nullptr)
                return false;
            startHostTimer();
            juce::MemoryBlock data;
            processor->getStateInformation (data);
            auto* bytes = static_cast<const char*> (data.getData());
            uint64_t written = 0;
            while (written < data.getSize())
            {
                const auto n = stream->write (stream, bytes + written, data.getSize() - written);
                if (n <= 0)
                    return false;
                written += (uint64_t) n;
            }
            return true;
        }

        bool loadState (const clap_istream_t* stream)
        {
            if (processor == nullptr || stream == nullptr)
                return false;
            startHostTimer();
            constexpr uint64_t maxStateSize = 64u << 20; // far beyond any state this product writes
            juce::MemoryBlock data;
            char chunk[4096];
            for (;;)
            {
                const auto n = stream->read (stream, chunk, sizeof (chunk));
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                data.append (chunk, (size_t) n);
                if (data.getSize() > maxStateSize)
                    return false;
            }
            if (data.getSize() == 0)
                return false;
            // The host asked for this state, so it is not told of the new values again: a
            // values rescan here reads to a host as the plug-in's own change (Qtractor marks
            // a session that it is just opening as modified).
            applyingHostChange = true;
            bool accepted = true;
            if (brax != nullptr)
                accepted = brax->restoreStateChunk (data.getData(), (int) data.getSize());
            else
                processor->setStateInformation (data.getData(), (int) data.getSize());
            applyingHostChange = false;
            noteSavedExtras(); // the name and mappings the host just gave are no edit of the user's
            checkLatencyHold();
            return accepted;
        }

        //==============================================================================
        // Changes made inside the plug-in (MIDI learn, presets, A/B) happen on the message
        // thread: queue them for the host and ask it for a flush. Changes on other threads are
        // the host's own (process, flush while active) and are not echoed.
        void queueOutgoing (uint16_t type, int parameterIndex, float normalised)
        {
            if (applyingHostChange || ! isMessageThread() || ! juce::isPositiveAndBelow (parameterIndex, (int) params.size()))
                return;
            noteUserEdit (type, parameterIndex);
            const auto& p = params[(size_t) parameterIndex];
            int start1, size1, start2, size2;
            outgoingFifo.prepareToWrite (1, start1, size1, start2, size2);
            if (size1 > 0)
                outgoing[(size_t) start1] = { type, p.id, type == CLAP_EVENT_PARAM_VALUE ? p.toPlain (normalised) : 0.0 };
            outgoingFifo.finishedWrite (size1);
            if (hostParams != nullptr)
                hostParams->request_flush (host);
        }

        //==============================================================================
        // A host that does not process (a stopped transport, a track it does not monitor)
        // reads the queued changes only later, so it is also told through mark_dirty that the
        // state changed: once when a gesture of the user's ends, once for changes outside a
        // gesture (a preset, undo, A/B, learned controllers), after the message thread's
        // current work, so one preset load marks once. The host's own changes never reach
        // queueOutgoing and mark nothing.
        struct DeferredCall final : juce::AsyncUpdater
        {
            explicit DeferredCall (std::function<void()> f) : fn (std::move (f)) {}
            ~DeferredCall() override { cancelPendingUpdate(); }
            void handleAsyncUpdate() override { fn(); }
            std::function<void()> fn;
        };

        // Message thread: a change or gesture of the user's was queued for the host.
        void noteUserEdit (uint16_t type, int parameterIndex)
        {
            if (userEditCheck == nullptr)
                return;
            auto&& open = userGestureOpen[(size_t) parameterIndex];
            if (type == CLAP_EVENT_PARAM_GESTURE_BEGIN && ! open)
            {
                open = true;
                ++openUserGestures;
            }
            else if (type == CLAP_EVENT_PARAM_GESTURE_END && open)
            {
                open = false;
                --openUserGestures;
            }
            else if (type == CLAP_EVENT_PARAM_VALUE)
            {
                userEditPending = true;
            }
            userEditCheck->triggerAsyncUpdate();
        }

        // What the saved state holds besides the parameters and the editor's own settings:
        // the preset's name and the learned controllers.
        void noteSavedExtras()
        {
            if (brax == nullptr)
                return;
            savedPresetNameCount = brax->presetNameChangeCount();
            savedPresetName = brax->getPresetName();
            for (size_t cc = 0; cc < savedMappings.size(); ++cc)
                savedMappings[cc] = brax->ccTable[cc].load();
        }

        bool savedExtrasChanged() const
        {
            if (brax == nullptr)
                return false;
            for (size_t cc = 0; cc < savedMappings.size(); ++cc)
                if (savedMappings[cc] != brax->ccTable[cc].load())
                    return true;
            return brax->presetNameChangeCount() != savedPresetNameCount && brax->getPresetName() != savedPresetName;
        }

        // Message thread: tells the host once that the user changed the state, when no
        // gesture of the user's is still open.
        void markDirtyAfterUserEdit()
        {
            if (userEditCheck == nullptr || ! isMessageThread())
                return;
            if (savedExtrasChanged())
            {
                noteSavedExtras();
                userEditPending = true;
            }
            if (! userEditPending || openUserGestures > 0)
                return;
            userEditPending = false;
            if (hostState != nullptr && hostState->mark_dirty != nullptr)
                hostState->mark_dirty (host);
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            queueOutgoing (CLAP_EVENT_PARAM_VALUE, index, value);
            checkLatencyHold();
        }

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            queueOutgoing (CLAP_EVENT_PARAM_GESTURE_BEGIN, index, 0.0f);
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            queueOutgoing (CLAP_EVENT_PARAM_GESTURE_END, index, 0.0f);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            bool wake = false;
            if (details.latencyChanged)
            {
                latencyDirty = true;
                wake = true;
            }
            if (details.nonParameterStateChanged)
            {
                stateDirty = true;
                wake = true;
            }
            if (wake)
                host->request_callback (host);
        }

        //==============================================================================
        const clap_host_t* host;
        const clap_host_params_t* hostParams = nullptr;
        const clap_host_latency_t* hostLatency = nullptr;
        const clap_host_state_t* hostState = nullptr;
        const clap_host_timer_support_t* timerSupport = nullptr;
        clap_id timerId = CLAP_INVALID_ID;
        bool timerStarted = false;                  // startHostTimer has run (main thread)
        std::atomic<bool> hostTimerRunning { false }; // the host's timer runs the main-thread work

        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
        std::unique_ptr<juce::AudioProcessor> processor;
        BraxProcessor* brax = nullptr; // the same object, for the product's own calls
        std::unique_ptr<Gui> gui;
        std::vector<Param> params;

        bool active = false;
        uint32_t maxBlock = 0;
        uint32_t callbackInterval = 1600;   // samples between main-thread requests without a host timer
        uint32_t samplesSinceCallback = 0;  // audio thread only
        int reportedLatency = 0;
        bool latencyRestartRequested = false;
        std::atomic<bool> restartWanted { false }; // the parameters ask for another delay than the active one
        bool applyingHostChange = false; // message thread only: the host's own change is being applied

        // The user's edits, for mark_dirty (message thread only).
        std::unique_ptr<DeferredCall> userEditCheck;
        std::vector<bool> userGestureOpen; // per parameter: a gesture of the user's is open
        int openUserGestures = 0;
        bool userEditPending = false;      // a change waits to be told through mark_dirty
        std::uint32_t savedPresetNameCount = 0;
        juce::String savedPresetName;
        std::array<int, 128> savedMappings {};
        std::atomic<bool> latencyDirty { false };
        std::atomic<bool> stateDirty { false };

        // Audio-thread working storage, sized in activate.
        // Two sidechain copies, then two silence pads for main channels the host left out.
        std::array<std::vector<float>, 4> scratch;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;

        static constexpr int outgoingCapacity = 1024;
        std::array<Outgoing, (size_t) outgoingCapacity> outgoing {};
        juce::AbstractFifo outgoingFifo { outgoingCapacity }; // written on the message thread only

        //==============================================================================
        static const clap_plugin_audio_ports_t audioPortsExtension;
        static const clap_plugin_audio_ports_config_t audioPortsConfigExtension;
        static const clap_plugin_note_ports_t notePortsExtension;
        static const clap_plugin_params_t paramsExtension;
        static const clap_plugin_state_t stateExtension;
        static const clap_plugin_latency_t latencyExtension;
        static const clap_plugin_timer_support_t timerExtension;
    };

    const clap_plugin_audio_ports_t Instance::audioPortsExtension {
        [] (const clap_plugin_t* p, bool isInput) { return self (p).audioPortCount (isInput); },
        [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
            { return self (p).audioPortInfo (index, isInput, info); }
    };

    const clap_plugin_audio_ports_config_t Instance::audioPortsConfigExtension {
        [] (const clap_plugin_t*) { return (uint32_t) std::size (portConfigs); },
        [] (const clap_plugin_t* p, uint32_t index, clap_audio_ports_config_t* config)
            { return self (p).portConfigInfo (index, config); },
        [] (const clap_plugin_t* p, clap_id id) { return guarded ([=] { return self (p).selectPortConfig (id); }); }
    };

    const clap_plugin_note_ports_t Instance::notePortsExtension {
        [] (const clap_plugin_t* p, bool isInput) { return self (p).notePortCount (isInput); },
        [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_note_port_info_t* info)
            { return self (p).notePortInfo (index, isInput, info); }
    };

    const clap_plugin_params_t Instance::paramsExtension {
        [] (const clap_plugin_t* p) { return (uint32_t) self (p).params.size(); },
        [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) { return self (p).paramInfo (index, info); },
        [] (const clap_plugin_t* p, clap_id id, double* out) { return self (p).paramValue (id, out); },
        [] (const clap_plugin_t* p, clap_id id, double value, char* out, uint32_t capacity)
            { return self (p).valueToText (id, value, out, capacity); },
        [] (const clap_plugin_t* p, clap_id id, const char* text, double* out) { return self (p).textToValue (id, text, out); },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) { self (p).flush (in, out); }
    };

    const clap_plugin_state_t Instance::stateExtension {
        [] (const clap_plugin_t* p, const clap_ostream_t* s) { return guarded ([=] { return self (p).saveState (s); }); },
        [] (const clap_plugin_t* p, const clap_istream_t* s) { return guarded ([=] { return self (p).loadState (s); }); }
    };

    const clap_plugin_latency_t Instance::latencyExtension {
        [] (const clap_plugin_t* p)
        {
            auto& instance = self (p);
            return instance.processor != nullptr ? (uint32_t) std::max (0, instance.processor->getLatencySamples()) : 0u;
        }
    };

    const clap_plugin_timer_support_t Instance::timerExtension {
        [] (const clap_plugin_t* p, clap_id) { self (p).onMainThread(); }
    };

    //==============================================================================
    const clap_plugin_factory_t factory {
        [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
        [] (const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t*
            { return index == 0 ? &descriptor : nullptr; },
        [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId) -> const clap_plugin_t*
        {
            if (host == nullptr || pluginId == nullptr || std::strcmp (pluginId, descriptor.id) != 0
                || ! clap_version_is_compatible (host->clap_version))
                return nullptr;
            auto* instance = new Instance (host);
            return &instance->plugin;
        }
    };
} // namespace

Gui* guiOf (const clap_plugin_t* plugin) noexcept
{
    if (plugin == nullptr || plugin->plugin_data == nullptr)
        return nullptr;
    return static_cast<Instance*> (plugin->plugin_data)->editorGui();
}

void startHostTimerOf (const clap_plugin_t* plugin)
{
    if (plugin != nullptr && plugin->plugin_data != nullptr)
        static_cast<Instance*> (plugin->plugin_data)->startHostTimer();
}
} // namespace brax::clap

extern "C" BRAX_CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION,
    [] (const char*) { return true; },
    [] () {},
    [] (const char* factoryId) -> const void*
    {
        if (factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
            return &brax::clap::factory;
        return nullptr;
    }
};
