// Loads the built "BRAX TX9.clap" with dlopen and drives it through the CLAP interface the way a
// host does: entry, factory, instance, ports, parameters, processing, latency and state.
#include <gtest/gtest.h>

#include "plugin/clap/ClapAbi.h"
#include "alloc/AllocationCounter.h"
#include "tests/plugin/ClapTestEvents.h"
#include "tests/support/DefaultParameterTexts.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using brax::testing::ByteStream;
using brax::testing::clapEntry;
using brax::testing::clapFactory;
using brax::testing::createPlugin;
using brax::testing::describeHost;
using brax::testing::extension;
using brax::testing::EventList;
using brax::testing::OutputEvents;
using brax::testing::processCall;

//==============================================================================
// A minimal host: records what the plug-in asks of it.
struct TestHost
{
    clap_host_t host {};
    int latencyChangedCalls = 0;
    int restartRequests = 0;
    int callbackRequests = 0;
    int flushRequests = 0;
    int rescans = 0;
    int dirtyMarks = 0;
    std::map<clap_id, uint32_t> timers;
    bool offersTimers = true;
    clap_id nextTimer = 1;
    // As the reference host: a timer is refused until the host has read the plug-in's
    // timer extension, which it does once init has returned (ClapInstance::create).
    bool knowsOnTimer = false;
    int refusedTimers = 0;

    static TestHost& of (const clap_host_t* h) { return *static_cast<TestHost*> (h->host_data); }

    TestHost()
    {
        describeHost (host, this, "BRAX test host");
        host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
        {
            if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)       return &latencyExt;
            if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)        return &paramsExt;
            if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0) return of (h).offersTimers ? &timerExt : nullptr;
            if (std::strcmp (id, CLAP_EXT_STATE) == 0)         return &stateExt;
            return nullptr;
        };
        host.request_restart = [] (const clap_host_t* h) { ++of (h).restartRequests; };
        host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t* h) { ++of (h).callbackRequests; };
    }

    static const clap_host_latency_t latencyExt;
    static const clap_host_params_t paramsExt;
    static const clap_host_timer_support_t timerExt;
    static const clap_host_state_t stateExt;
};

const clap_host_state_t TestHost::stateExt { [] (const clap_host_t* h) { ++of (h).dirtyMarks; } };

const clap_host_latency_t TestHost::latencyExt { [] (const clap_host_t* h) { ++of (h).latencyChangedCalls; } };

const clap_host_params_t TestHost::paramsExt {
    [] (const clap_host_t* h, clap_param_rescan_flags) { ++of (h).rescans; },
    [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [] (const clap_host_t* h) { ++of (h).flushRequests; }
};

const clap_host_timer_support_t TestHost::timerExt {
    [] (const clap_host_t* h, uint32_t period, clap_id* id)
    {
        auto& self = of (h);
        if (! self.knowsOnTimer)
        {
            ++self.refusedTimers;
            return false;
        }
        *id = self.nextTimer++;
        self.timers[*id] = period;
        return true;
    },
    [] (const clap_host_t* h, clap_id id) { return of (h).timers.erase (id) == 1; }
};

//==============================================================================
// The loaded module is shared by all tests (a host keeps a module loaded while it uses it).

// One plug-in instance, created and initialised; destroyed with the fixture.
class ClapInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (clapEntry(), nullptr) << "could not load " << BRAX_CLAP_PATH;
        ASSERT_NE (clapFactory(), nullptr);
        plugin = create (host);
        ASSERT_NE (plugin, nullptr);
        params = extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS);
        ASSERT_NE (params, nullptr);
        for (uint32_t i = 0; i < params->count (plugin); ++i)
        {
            clap_param_info_t info {};
            ASSERT_TRUE (params->get_info (plugin, i, &info));
            infos.push_back (info);
        }
    }

    void TearDown() override
    {
        if (plugin != nullptr)
        {
            if (active)
                plugin->deactivate (plugin);
            plugin->destroy (plugin);
        }
        for (auto* extra : others)
            extra->destroy (extra);
    }

    // An instance made as a host makes one: init, then the host reads the plug-in's timer
    // extension and (unless told not to) answers a request for a main-thread callback.
    static const clap_plugin_t* create (TestHost& h, bool answerCallbacks = true)
    {
        auto* p = createPlugin (&h.host);
        if (p != nullptr && ! p->init (p))
        {
            p->destroy (p);
            return nullptr;
        }
        if (p != nullptr)
        {
            auto* timer = extension<clap_plugin_timer_support_t> (p, CLAP_EXT_TIMER_SUPPORT);
            h.knowsOnTimer = timer != nullptr && timer->on_timer != nullptr;
            if (answerCallbacks && h.callbackRequests > 0)
            {
                h.callbackRequests = 0;
                p->on_main_thread (p);
            }
        }
        return p;
    }

    const clap_param_info_t& info (const char* name) const
    {
        for (const auto& i : infos)
            if (std::strcmp (i.name, name) == 0)
                return i;
        ADD_FAILURE() << "no parameter " << name;
        return infos.front();
    }

    double value (const clap_plugin_t* p, const char* name) const
    {
        double v = -1.0e9;
        EXPECT_TRUE (params->get_value (p, info (name).id, &v));
        return v;
    }

    std::string text (const clap_param_info_t& i, double v) const
    {
        char buffer[256] = {};
        EXPECT_TRUE (params->value_to_text (plugin, i.id, v, buffer, sizeof (buffer)));
        return buffer;
    }

    void activate (double rate = 48000.0, uint32_t maxFrames = 512)
    {
        ASSERT_TRUE (plugin->activate (plugin, rate, 1, maxFrames));
        ASSERT_TRUE (plugin->start_processing (plugin));
        active = true;
    }

    // Runs the plug-in's main-thread work as a host's event loop would.
    static void runMainThread (const clap_plugin_t* p, TestHost& h)
    {
        auto* timer = extension<clap_plugin_timer_support_t> (p, CLAP_EXT_TIMER_SUPPORT);
        for (const auto& t : h.timers)
            timer->on_timer (p, t.first);
        if (h.callbackRequests > 0)
        {
            h.callbackRequests = 0;
            p->on_main_thread (p);
        }
    }

    // Runs the main-thread work every few milliseconds for three periods of the processor's
    // own 33 ms timer (which hands over what the audio thread found): long enough for a check
    // that something did not happen to see what would have come.
    static void settleMainThread (const clap_plugin_t* p, TestHost& h)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (3 * 33);
        do
        {
            runMainThread (p, h);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        } while (std::chrono::steady_clock::now() < end);
        runMainThread (p, h);
    }

    // Processes one block of a 1 kHz stereo tone with a quiet sidechain; returns the output peak
    // (and the left output channel when asked).
    float processBlock (uint32_t frames, EventList& events, OutputEvents* out = nullptr,
                        const clap_plugin_t* target = nullptr, std::vector<float>* left = nullptr)
    {
        std::vector<std::vector<float>> in (2, std::vector<float> (frames)), sc (2, std::vector<float> (frames, 0.01f)),
                                        outs (2, std::vector<float> (frames, 0.0f));
        for (uint32_t i = 0; i < frames; ++i)
            in[0][i] = in[1][i] = toneLevel * (float) std::sin (2.0 * M_PI * 1000.0 * (double) (phase + i) / 48000.0);
        phase += frames;
        if (target == nullptr)
            target = plugin;

        float* inPtrs[2] = { in[0].data(), in[1].data() };
        float* scPtrs[2] = { sc[0].data(), sc[1].data() };
        float* outPtrs[2] = { outs[0].data(), outs[1].data() };
        clap_audio_buffer_t inputs[2] = { { inPtrs, nullptr, 2, 0, 0 }, { scPtrs, nullptr, 2, 0, 0 } };
        clap_audio_buffer_t outputs[1] = { { outPtrs, nullptr, 2, 0, 0 } };

        OutputEvents ignored;
        auto process = processCall (frames, inputs, outputs, &events.list, out != nullptr ? &out->list : &ignored.list);
        process.steady_time = (int64_t) phase;
        EXPECT_EQ (target->process (target, &process), CLAP_PROCESS_CONTINUE);
        if (left != nullptr)
            *left = outs[0];

        float peak = 0.0f;
        for (const auto& channel : outs)
            for (float s : channel)
            {
                EXPECT_TRUE (std::isfinite (s));
                peak = std::max (peak, std::abs (s));
            }
        return peak;
    }

    // Processes one block of a 1 kHz tone on a mono main bus, with the same tone at scLevel on a
    // mono sidechain; returns the output peak.
    float processMono (uint32_t frames, float mainLevel, float scLevel, EventList& events, const clap_plugin_t* target)
    {
        std::vector<float> in (frames), sc (frames), out (frames, 0.0f);
        for (uint32_t i = 0; i < frames; ++i)
        {
            const auto tone = (float) std::sin (2.0 * M_PI * 1000.0 * (double) (phase + i) / 48000.0);
            in[i] = mainLevel * tone;
            sc[i] = scLevel * tone;
        }
        phase += frames;

        float* inPtrs[1] = { in.data() };
        float* scPtrs[1] = { sc.data() };
        float* outPtrs[1] = { out.data() };
        clap_audio_buffer_t inputs[2] = { { inPtrs, nullptr, 1, 0, 0 }, { scPtrs, nullptr, 1, 0, 0 } };
        clap_audio_buffer_t outputs[1] = { { outPtrs, nullptr, 1, 0, 0 } };

        OutputEvents ignored;
        auto process = processCall (frames, inputs, outputs, &events.list, &ignored.list);
        EXPECT_EQ (target->process (target, &process), CLAP_PROCESS_CONTINUE);

        float peak = 0.0f;
        for (float s : out)
        {
            EXPECT_TRUE (std::isfinite (s));
            peak = std::max (peak, std::abs (s));
        }
        return peak;
    }

    // The channel count and type of each audio port: main input, sidechain, main output.
    static std::vector<std::pair<uint32_t, std::string>> portLayout (const clap_plugin_t* p)
    {
        auto* ports = extension<clap_plugin_audio_ports_t> (p, CLAP_EXT_AUDIO_PORTS);
        std::vector<std::pair<uint32_t, std::string>> layout;
        for (const auto& [input, index] : { std::pair { true, 0u }, std::pair { true, 1u }, std::pair { false, 0u } })
        {
            clap_audio_port_info_t info {};
            EXPECT_TRUE (ports->get (p, index, input, &info));
            layout.emplace_back (info.channel_count, info.port_type != nullptr ? info.port_type : "");
        }
        return layout;
    }

    // Selects a port configuration by its name.
    static bool selectConfig (const clap_plugin_t* p, const char* name)
    {
        auto* configs = extension<clap_plugin_audio_ports_config_t> (p, CLAP_EXT_AUDIO_PORTS_CONFIG);
        for (uint32_t i = 0; configs != nullptr && i < configs->count (p); ++i)
        {
            clap_audio_ports_config_t config {};
            if (configs->get (p, i, &config) && std::strcmp (config.name, name) == 0)
                return configs->select (p, config.id);
        }
        return false;
    }

    TestHost host;
    TestHost otherHost; // for a second instance; outlives it
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    std::vector<clap_param_info_t> infos;
    std::vector<const clap_plugin_t*> others;
    bool active = false;
    uint64_t phase = 0;
    float toneLevel = 0.5f; // level of processBlock's tone
};

} // namespace

//==============================================================================
TEST (ClapModule, EntryAndFactoryDescribeOnePlugin)
{
    ASSERT_NE (clapEntry(), nullptr) << "could not load " << BRAX_CLAP_PATH;
    EXPECT_EQ (clapEntry()->clap_version.major, 1u);
    EXPECT_TRUE (clap_version_is_compatible (clapEntry()->clap_version));
    EXPECT_EQ (clapEntry()->get_factory ("clap.no-such-factory"), nullptr);

    auto* f = clapFactory();
    ASSERT_NE (f, nullptr);
    ASSERT_EQ (f->get_plugin_count (f), 1u);
    EXPECT_EQ (f->get_plugin_descriptor (f, 1), nullptr);

    auto* d = f->get_plugin_descriptor (f, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_STREQ (d->id, "com.ulmodsp.brax");
    EXPECT_STREQ (d->name, "BRAX TX9");
    EXPECT_STREQ (d->vendor, "Ulmo DSP");
    EXPECT_STREQ (d->version, "1.0.1");

    std::vector<std::string> features;
    for (auto* const* feature = d->features; *feature != nullptr; ++feature)
        features.emplace_back (*feature);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "mono", "stereo" }));

    TestHost host;
    EXPECT_EQ (f->create_plugin (f, &host.host, "com.example.other"), nullptr);
}

TEST_F (ClapInstance, AudioAndNotePorts)
{
    auto* ports = extension<clap_plugin_audio_ports_t> (plugin, CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
    ASSERT_EQ (ports->count (plugin, true), 2u);
    ASSERT_EQ (ports->count (plugin, false), 1u);

    struct Row { bool input; uint32_t index; const char* name; bool main; clap_id pair; };
    const Row rows[] = {
        { true, 0, "Input", true, 0 },
        { true, 1, "Sidechain", false, CLAP_INVALID_ID },
        { false, 0, "Output", true, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        clap_audio_port_info_t info {};
        ASSERT_TRUE (ports->get (plugin, row.index, row.input, &info));
        EXPECT_STREQ (info.name, row.name);
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_EQ ((info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0, row.main);
        EXPECT_EQ (info.in_place_pair, row.pair);
    }
    clap_audio_port_info_t none {};
    EXPECT_FALSE (ports->get (plugin, 1, false, &none));

    auto* notes = extension<clap_plugin_note_ports_t> (plugin, CLAP_EXT_NOTE_PORTS);
    ASSERT_NE (notes, nullptr);
    ASSERT_EQ (notes->count (plugin, true), 1u);
    EXPECT_EQ (notes->count (plugin, false), 0u);
    clap_note_port_info_t noteInfo {};
    ASSERT_TRUE (notes->get (plugin, 0, true, &noteInfo));
    EXPECT_NE (noteInfo.supported_dialects & CLAP_NOTE_DIALECT_MIDI, 0u);
    EXPECT_EQ (noteInfo.preferred_dialect, (uint32_t) CLAP_NOTE_DIALECT_MIDI);

    EXPECT_NE (extension<clap_plugin_state_t> (plugin, CLAP_EXT_STATE), nullptr);
    EXPECT_NE (extension<clap_plugin_latency_t> (plugin, CLAP_EXT_LATENCY), nullptr);
    EXPECT_NE (plugin->get_extension (plugin, "clap.gui"), nullptr);
    EXPECT_EQ (host.timers.size(), 1u);
}

TEST_F (ClapInstance, TimerIsRegisteredOnceTheHostCanDeliverIt)
{
    // SetUp made the instance as the reference host does, which refuses a timer asked for
    // before init has returned: the timer came with the main-thread callback after it.
    EXPECT_EQ (host.refusedTimers, 0);
    EXPECT_EQ (host.timers.size(), 1u);

    // A host that never answers request_callback: the first main-thread call after init (here
    // the activation) registers it, once.
    auto* other = create (otherHost, false);
    ASSERT_NE (other, nullptr);
    others.push_back (other);
    EXPECT_TRUE (otherHost.timers.empty());
    ASSERT_TRUE (other->activate (other, 48000.0, 1, 512));
    other->deactivate (other);
    ASSERT_TRUE (other->activate (other, 48000.0, 1, 512));
    other->deactivate (other);
    EXPECT_EQ (otherHost.refusedTimers, 0);
    EXPECT_EQ (otherHost.timers.size(), 1u);
}

// The log names the host by the name it gives in clap_host.name; a host without a usable
// name is named as the framework describes it.
TEST_F (ClapInstance, LogNamesTheHostByItsOwnName)
{
    const auto logFile = std::filesystem::path (std::getenv ("HOME")) / ".config" / "Ulmo DSP" / "BRAX TX9" / "logs" / "brax.log";
    const auto lastCreationLine = [&]
    {
        std::ifstream in (logFile);
        std::string line, last;
        while (std::getline (in, line))
            if (line.find ("Instance created") != std::string::npos)
                last = line.substr (std::min<size_t> (line.size(), 20)); // without the time stamp
        return last;
    };

    struct Case { const char* name; const char* logged; };
    const Case cases[] = {
        { "Tracker Studio \xc2\xb7 7", "Instance created (CLAP, Tracker Studio \xc2\xb7 7)" },
        { "  Spaced  ", "Instance created (CLAP, Spaced)" },
        { "Bad \xff name", "Instance created (CLAP, Unknown)" },
        { nullptr, "Instance created (CLAP, Unknown)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.logged);
        TestHost named;
        named.host.name = c.name;
        auto* p = create (named);
        ASSERT_NE (p, nullptr);
        p->destroy (p);
        EXPECT_EQ (lastCreationLine(), c.logged);
    }
}

TEST_F (ClapInstance, PortConfigurationsSwitchTheReportedPorts)
{
    auto* configs = extension<clap_plugin_audio_ports_config_t> (plugin, CLAP_EXT_AUDIO_PORTS_CONFIG);
    ASSERT_NE (configs, nullptr);
    ASSERT_EQ (configs->count (plugin), 2u);

    struct Row { const char* name; uint32_t channels; const char* type; };
    const Row rows[] = { { "Stereo", 2, CLAP_PORT_STEREO }, { "Mono", 1, CLAP_PORT_MONO } };
    std::vector<clap_id> ids;
    for (uint32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (rows[i].name);
        clap_audio_ports_config_t config {};
        ASSERT_TRUE (configs->get (plugin, i, &config));
        ids.push_back (config.id);
        EXPECT_STREQ (config.name, rows[i].name);
        EXPECT_EQ (config.input_port_count, 2u);
        EXPECT_EQ (config.output_port_count, 1u);
        EXPECT_TRUE (config.has_main_input && config.has_main_output);
        EXPECT_EQ (config.main_input_channel_count, rows[i].channels);
        EXPECT_EQ (config.main_output_channel_count, rows[i].channels);
        EXPECT_STREQ (config.main_input_port_type, rows[i].type);
        EXPECT_STREQ (config.main_output_port_type, rows[i].type);
    }
    clap_audio_ports_config_t none {};
    EXPECT_FALSE (configs->get (plugin, 2, &none));
    EXPECT_NE (ids[0], ids[1]);

    using Layout = std::vector<std::pair<uint32_t, std::string>>;
    const Layout stereo (3, { 2u, CLAP_PORT_STEREO }), mono (3, { 1u, CLAP_PORT_MONO });
    EXPECT_EQ (portLayout (plugin), stereo);

    ASSERT_TRUE (configs->select (plugin, ids[1]));
    EXPECT_EQ (portLayout (plugin), mono);
    EXPECT_FALSE (configs->select (plugin, 12345));
    EXPECT_EQ (portLayout (plugin), mono);

    // Only a deactivated plug-in changes its ports.
    activate();
    EXPECT_FALSE (configs->select (plugin, ids[0]));
    EXPECT_EQ (portLayout (plugin), mono);
    plugin->deactivate (plugin);
    active = false;
    ASSERT_TRUE (configs->select (plugin, ids[0]));
    EXPECT_EQ (portLayout (plugin), stereo);
}

TEST_F (ClapInstance, MonoInstanceCompressesFromMonoSidechainAndKeepsItsState)
{
    ASSERT_TRUE (selectConfig (plugin, "Mono"));
    activate();

    // With the external sidechain on, a loud sidechain pulls a quiet main signal down.
    EventList extSc;
    extSc.addParam (info ("Ext SC").id, 1.0, 0);
    EventList none;
    const float mainLevel = 0.05f;
    auto gainWithSidechain = [&] (float scLevel)
    {
        float peak = 0.0f;
        for (int i = 0; i < 40; ++i)
            peak = processMono (480, mainLevel, scLevel, i == 0 ? extSc : none, plugin);
        return peak / mainLevel;
    };
    const float quietGain = gainWithSidechain (0.001f);
    const float loudGain = gainWithSidechain (0.9f);
    EXPECT_NEAR (quietGain, 1.0f, 0.1f);
    EXPECT_LT (loudGain, 0.7f * quietGain) << "quiet " << quietGain << ", loud " << loudGain;

    // The state moves to another mono instance; its ports stay as selected.
    auto* state = extension<clap_plugin_state_t> (plugin, CLAP_EXT_STATE);
    ByteStream saved;
    ASSERT_TRUE (state->save (plugin, &saved.out));
    auto* other = create (otherHost);
    ASSERT_NE (other, nullptr);
    others.push_back (other);
    ASSERT_TRUE (selectConfig (other, "Mono"));
    ASSERT_TRUE (state->load (other, &saved.in));
    EXPECT_DOUBLE_EQ (value (other, "Ext SC"), 1.0);
    EXPECT_EQ (portLayout (other), portLayout (plugin));
    EXPECT_EQ (portLayout (other).front().first, 1u);
}

// The parameters with continuous values; every other one is stepped.
const char* const continuousParameters[] = { "Input", "Output", "Attack", "Release", "Headroom", "SC HPF",
                                             "SC EQ Freq", "SC EQ Gain", "SC EQ Q", "Link %", "Colour Mix",
                                             "Wet Low", "Wet High", "Mix", "Attack Shape" };

TEST_F (ClapInstance, ParametersWithDefaultTexts)
{
    const auto& rows = defaultParameterTexts;

    ASSERT_EQ (infos.size(), 33u);
    std::map<clap_id, int> ids;
    for (size_t i = 0; i < infos.size(); ++i)
    {
        const auto& p = infos[i];
        SCOPED_TRACE (rows[i].name);
        EXPECT_STREQ (p.name, rows[i].name);
        EXPECT_LE (p.min_value, p.default_value);
        EXPECT_LE (p.default_value, p.max_value);
        EXPECT_EQ (text (p, p.default_value), rows[i].text);
        EXPECT_DOUBLE_EQ (value (plugin, p.name), p.default_value);

        const bool monitoring = std::strcmp (p.name, "SC Listen") == 0 || std::strcmp (p.name, "Delta") == 0;
        EXPECT_EQ ((p.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, ! monitoring);
        // Choices, switches and the integer "Unit" take whole values only.
        const bool continuous = std::find_if (std::begin (continuousParameters), std::end (continuousParameters),
                                              [&] (const char* name) { return std::strcmp (name, p.name) == 0; })
                                != std::end (continuousParameters);
        EXPECT_EQ ((p.flags & CLAP_PARAM_IS_STEPPED) != 0, ! continuous);
        EXPECT_EQ (p.flags & CLAP_PARAM_IS_BYPASS, 0u); // "bypass" is an ordinary parameter here
        ++ids[p.id];
    }
    EXPECT_EQ (ids.size(), infos.size()) << "parameter ids must be unique";

    // Plain values and texts both ways.
    const auto& ratio = info ("Ratio");
    EXPECT_EQ (ratio.min_value, 0.0);
    EXPECT_EQ (ratio.max_value, 7.0);
    EXPECT_NE (ratio.flags & CLAP_PARAM_IS_STEPPED, 0u);
    EXPECT_EQ (text (ratio, 7.0), "SLAM");
    double parsed = -1.0;
    ASSERT_TRUE (params->text_to_value (plugin, ratio.id, "SLAM", &parsed));
    EXPECT_EQ (parsed, 7.0);

    const auto& unit = info ("Unit");
    EXPECT_EQ (std::make_pair (unit.min_value, unit.max_value), std::make_pair (1.0, 9999.0));
    EXPECT_EQ (unit.flags & CLAP_PARAM_IS_ENUM, 0u); // a number, not a list of names

    const auto& attack = info ("Attack");
    EXPECT_EQ (text (attack, attack.min_value), "50 \xc2\xb5s");
    EXPECT_EQ (info ("Oversampling").max_value, 3.0);
}

TEST_F (ClapInstance, ProcessesAudioWithParameterAndMidiEvents)
{
    activate();
    auto* latency = extension<clap_plugin_latency_t> (plugin, CLAP_EXT_LATENCY);
    EXPECT_EQ (latency->get (plugin), 5u); // 2x oversampling by default
    EXPECT_EQ (host.latencyChangedCalls, 1);

    EventList none;
    float peak = 0.0f;
    for (int i = 0; i < 8; ++i)
        peak = processBlock (480, none);
    EXPECT_GT (peak, 0.01f);

    // A parameter change in the middle of a block and a controller message.
    EventList events;
    events.addMidi (0xB0, 7, 100, 10);
    events.addParam (info ("Output").id, -6.0, 200);
    events.addMidi (0xB0, 1, 64, 300);
    events.addParam (info ("Mix").id, 50.0, 333);
    OutputEvents out;
    processBlock (480, events, &out);
    EXPECT_DOUBLE_EQ (value (plugin, "Output"), -6.0);
    EXPECT_DOUBLE_EQ (value (plugin, "Mix"), 50.0);
    EXPECT_TRUE (out.types.empty()) << "host changes are not echoed back";

    // Blocks of odd sizes up to the maximum keep working.
    for (uint32_t frames : { 1u, 17u, 512u })
        processBlock (frames, none);
}

TEST_F (ClapInstance, ParameterChangeTakesEffectAtItsSample)
{
    // Two identical instances get the same audio; only one gets an output gain change at
    // sample 200. Everything before that sample must match exactly.
    auto* other = create (otherHost);
    ASSERT_NE (other, nullptr);
    others.push_back (other);
    activate();
    ASSERT_TRUE (other->activate (other, 48000.0, 1, 512));
    ASSERT_TRUE (other->start_processing (other));

    EventList none;
    for (int i = 0; i < 4; ++i)
    {
        const auto start = phase;
        processBlock (480, none);
        phase = start;
        processBlock (480, none, nullptr, other);
    }

    EventList change;
    change.addParam (info ("Output").id, -12.0, 200);
    std::vector<float> changed, unchanged;
    const auto start = phase;
    processBlock (480, change, nullptr, plugin, &changed);
    phase = start;
    processBlock (480, none, nullptr, other, &unchanged);

    for (size_t i = 0; i < 200; ++i)
        ASSERT_EQ (changed[i], unchanged[i]) << "sample " << i;
    bool differs = false;
    for (size_t i = 200; i < changed.size(); ++i)
        differs = differs || changed[i] != unchanged[i];
    EXPECT_TRUE (differs);

    other->deactivate (other);
}

TEST_F (ClapInstance, ProcessDoesNotAllocate)
{
    activate (48000.0, 512);

    // Input buffers and events are prepared outside the guard; only process() is counted.
    std::vector<std::vector<float>> in (4, std::vector<float> (512, 0.25f)), outs (2, std::vector<float> (512));
    float* inPtrs[2] = { in[0].data(), in[1].data() };
    float* scPtrs[2] = { in[2].data(), in[3].data() };
    float* outPtrs[2] = { outs[0].data(), outs[1].data() };
    clap_audio_buffer_t inputs[2] = { { inPtrs, nullptr, 2, 0, 0 }, { scPtrs, nullptr, 2, 0, 0 } };
    clap_audio_buffer_t outputs[1] = { { outPtrs, nullptr, 2, 0, 0 } };

    EventList events;
    for (uint32_t t = 0; t < 512; t += 64)
        events.addParam (info ("Input").id, (double) (t % 128) / 32.0, t);
    events.addMidi (0xB0, 20, 90, 100);
    OutputEvents out;
    out.types.reserve (64);

    auto process = processCall (512, inputs, outputs, &events.list, &out.list);

    for (int i = 0; i < 20; ++i) // settle: the engine's first blocks after activation
        plugin->process (plugin, &process);

    long allocations = 0;
    {
        brax::testing::AllocationGuard guard;
        for (int i = 0; i < 50; ++i)
            plugin->process (plugin, &process);
        allocations = guard.count();
    }
    EXPECT_EQ (allocations, 0);

    // The counter does see the module's allocations: saving state allocates.
    auto* state = extension<clap_plugin_state_t> (plugin, CLAP_EXT_STATE);
    ByteStream saved;
    saved.bytes.reserve (1 << 20);
    brax::testing::AllocationGuard guard;
    state->save (plugin, &saved.out);
    EXPECT_GT (guard.count(), 0);
}

TEST_F (ClapInstance, LatencyChangeAsksForRestartAndIsReportedOnActivation)
{
    // With the host's timer, and for a host without timers through request_callback alone.
    otherHost.offersTimers = false;
    auto* other = create (otherHost);
    ASSERT_NE (other, nullptr);
    others.push_back (other);

    struct Case { const clap_plugin_t* p; TestHost& h; };
    for (const Case& c : { Case { plugin, host }, Case { other, otherHost } })
    {
        SCOPED_TRACE (c.h.offersTimers ? "host timer" : "no host timer");
        EXPECT_EQ (c.h.timers.size(), c.h.offersTimers ? 1u : 0u);
        ASSERT_TRUE (c.p->activate (c.p, 48000.0, 1, 512));
        auto* latency = extension<clap_plugin_latency_t> (c.p, CLAP_EXT_LATENCY);
        ASSERT_EQ (latency->get (c.p), 5u);

        EventList events;
        events.addParam (info ("Oversampling").id, 2.0, 0); // 4x
        processBlock (256, events, nullptr, c.p);

        EventList none;
        for (int i = 0; i < 200 && c.h.restartRequests == 0; ++i)
        {
            processBlock (256, none, nullptr, c.p);
            runMainThread (c.p, c.h);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        ASSERT_EQ (c.h.restartRequests, 1);

        // The host restarts the plug-in and hears of the new latency while it activates.
        c.p->deactivate (c.p);
        const int before = c.h.latencyChangedCalls;
        ASSERT_TRUE (c.p->activate (c.p, 48000.0, 1, 512));
        EXPECT_EQ (c.h.latencyChangedCalls, before + 1);
        EXPECT_EQ (latency->get (c.p), 74u);
        c.p->deactivate (c.p);
    }
}

TEST_F (ClapInstance, BlockLongerThanTheActivatedSizeIsSplit)
{
    // A host may pass more frames than it activated with; the plug-in must still never make
    // a segment longer than its scratch buffers (the sanitizer run checks the writes).
    activate (48000.0, 64);
    EventList events;
    events.addParam (info ("Output").id, -3.0, 10);
    events.addParam (info ("Mix").id, 50.0, 3000);
    events.addMidi (0xB0, 1, 64, 4000);
    std::vector<float> left;
    const float peak = processBlock (4096, events, nullptr, nullptr, &left);
    EXPECT_GT (peak, 0.01f);
    EXPECT_DOUBLE_EQ (value (plugin, "Output"), -3.0);
    EXPECT_DOUBLE_EQ (value (plugin, "Mix"), 50.0);

    // The same with the sidechain in use and events only beyond the first segments.
    EventList late;
    late.addParam (info ("Ext SC").id, 1.0, 0);
    late.addParam (info ("Input").id, 6.0, 4095);
    processBlock (4096, late);
    EXPECT_DOUBLE_EQ (value (plugin, "Input"), 6.0);
    EventList none;
    processBlock (1000, none);
}

TEST_F (ClapInstance, LatencyStaysAsActivatedUntilTheHostRestarts)
{
    // Two instances at 1x get the same audio; one is switched to 2x while active. Until the
    // host restarts it, its delay and its sound must stay those it was activated with.
    auto* other = create (otherHost);
    ASSERT_NE (other, nullptr);
    others.push_back (other);
    EventList oneX;
    oneX.addParam (info ("Oversampling").id, 0.0, 0);
    OutputEvents ignored;
    for (auto* p : { plugin, other })
    {
        params->flush (p, &oneX.list, &ignored.list);
        ASSERT_TRUE (p->activate (p, 48000.0, 1, 512));
        ASSERT_TRUE (p->start_processing (p));
    }
    active = true;
    auto* latency = extension<clap_plugin_latency_t> (plugin, CLAP_EXT_LATENCY);
    ASSERT_EQ (latency->get (plugin), 0u);

    EventList twoX, none;
    twoX.addParam (info ("Oversampling").id, 1.0, 0);
    for (int block = 0; block < 40; ++block)
    {
        std::vector<float> changed, unchanged;
        const auto start = phase;
        processBlock (480, block == 2 ? twoX : none, nullptr, plugin, &changed);
        phase = start;
        processBlock (480, none, nullptr, other, &unchanged);
        ASSERT_EQ (changed, unchanged) << "block " << block;
        runMainThread (plugin, host);
        EXPECT_EQ (latency->get (plugin), 0u);
    }
    EXPECT_DOUBLE_EQ (value (plugin, "Oversampling"), 1.0);

    // The restart was asked for through the main-thread callback, once.
    EXPECT_EQ (host.restartRequests, 1);
    EXPECT_EQ (otherHost.restartRequests, 0);

    plugin->deactivate (plugin);
    const int before = host.latencyChangedCalls;
    ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 512));
    EXPECT_EQ (latency->get (plugin), 5u);
    EXPECT_EQ (host.latencyChangedCalls, before + 1);
    other->deactivate (other);
}

TEST_F (ClapInstance, ChannelsThatShareHostBuffersSoundAsSeparateBuffersAt4x)
{
    // A host may hand one buffer to several channels. Each arrangement of host buffers runs on
    // one instance and separate buffers with the same signals on another, both at 4x with the
    // dry signal mixed in (where a dry signal read from a buffer the other channel already
    // wrote is delayed twice); an output buffer both channels share gets the first channel's
    // output.
    struct Case
    {
        const char* name;
        int in[2], out[2];   // buffer numbers
    };
    const Case cases[] = {
        { "one buffer for both inputs and outputs", { 0, 0 }, { 0, 0 } },
        { "one buffer for both outputs", { 0, 1 }, { 2, 2 } },
        { "one input buffer and one output buffer", { 0, 0 }, { 1, 1 } },
        { "the second input is the first output", { 0, 1 }, { 1, 2 } },
        { "inputs and outputs crossed", { 0, 1 }, { 1, 0 } },
    };

    EventList fourX, none;
    fourX.addParam (info ("Oversampling").id, 2.0, 0);
    fourX.addParam (info ("Input").id, 12.0, 0);
    fourX.addParam (info ("Mix").id, 50.0, 0);   // the dry signal is read back from the buffers
    OutputEvents ignored;
    constexpr uint32_t frames = 256;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        struct Instances
        {
            TestHost hosts[2];   // outlive the instances
            const clap_plugin_t* p[2] {};
            ~Instances()
            {
                for (auto* instance : p)
                    if (instance != nullptr)
                        instance->destroy (instance);
            }
        } instances;
        auto& pair = instances.p;
        pair[0] = create (instances.hosts[0]);
        pair[1] = create (instances.hosts[1]);
        ASSERT_NE (pair[0], nullptr);
        ASSERT_NE (pair[1], nullptr);
        for (auto* p : pair)
        {
            params->flush (p, &fourX.list, &ignored.list);
            ASSERT_TRUE (p->activate (p, 48000.0, 1, frames));
            ASSERT_TRUE (p->start_processing (p));
        }

        const bool oneInput = c.in[0] == c.in[1];
        for (uint32_t block = 0; block < 12; ++block)
        {
            std::vector<float> left (frames), right (frames);
            for (uint32_t i = 0; i < frames; ++i)
            {
                const double t = (double) (block * frames + i) / 48000.0;
                left[i] = 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * t);
                right[i] = oneInput ? left[i] : 0.4f * (float) std::sin (2.0 * M_PI * 1700.0 * t);
            }
            std::vector<std::vector<float>> sc (2, std::vector<float> (frames, 0.0f));
            float* scPtrs[2] = { sc[0].data(), sc[1].data() };

            // Separate buffers.
            std::vector<std::vector<float>> ins { left, right }, outs (2, std::vector<float> (frames, 0.0f));
            float* inPtrs[2] = { ins[0].data(), ins[1].data() };
            float* outPtrs[2] = { outs[0].data(), outs[1].data() };
            clap_audio_buffer_t inputs[2] = { { inPtrs, nullptr, 2, 0, 0 }, { scPtrs, nullptr, 2, 0, 0 } };
            clap_audio_buffer_t outputs[1] = { { outPtrs, nullptr, 2, 0, 0 } };
            auto separate = processCall (frames, inputs, outputs, &none.list, &ignored.list);
            ASSERT_EQ (pair[0]->process (pair[0], &separate), CLAP_PROCESS_CONTINUE);

            // The case's arrangement.
            std::vector<std::vector<float>> pool (3, std::vector<float> (frames, 0.0f));
            pool[(size_t) c.in[1]] = right;
            pool[(size_t) c.in[0]] = left;
            float* sharedIn[2] = { pool[(size_t) c.in[0]].data(), pool[(size_t) c.in[1]].data() };
            float* sharedOut[2] = { pool[(size_t) c.out[0]].data(), pool[(size_t) c.out[1]].data() };
            clap_audio_buffer_t hostInputs[2] = { { sharedIn, nullptr, 2, 0, 0 }, { scPtrs, nullptr, 2, 0, 0 } };
            clap_audio_buffer_t hostOutputs[1] = { { sharedOut, nullptr, 2, 0, 0 } };
            auto shared = processCall (frames, hostInputs, hostOutputs, &none.list, &ignored.list);
            ASSERT_EQ (pair[1]->process (pair[1], &shared), CLAP_PROCESS_CONTINUE);

            const bool firstSame = pool[(size_t) c.out[0]] == outs[0];
            const bool secondSame = c.out[1] == c.out[0] || pool[(size_t) c.out[1]] == outs[1];
            EXPECT_TRUE (firstSame && secondSame) << "block " << block << ": the " << (firstSame ? "second" : "first")
                                                  << " channel's output differs";
            if (! (firstSame && secondSame))
                break;
        }
        for (auto* p : pair)
            p->deactivate (p);
    }
}

TEST_F (ClapInstance, ResetClearsTheDelayLinesAndGainReduction)
{
    activate();
    EventList loudSettings, none;
    loudSettings.addParam (info ("Lookahead").id, 3.0, 0); // 5 ms
    loudSettings.addParam (info ("Input").id, 12.0, 0);
    toneLevel = 0.9f;
    for (int i = 0; i < 20; ++i)
        processBlock (480, i == 0 ? loudSettings : none);

    plugin->reset (plugin);

    // Silence in gives exact silence out: nothing of the old audio is left to play.
    toneLevel = 0.0f;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (processBlock (480, none), 0.0f) << "block " << i;
}

TEST_F (ClapInstance, BadParameterEventsChangeNothingElse)
{
    // Values that are not numbers are refused; a cookie handed out for another parameter
    // (or pointing into the middle of one) never redirects the change.
    EventList events;
    events.addParam (info ("Output").id, std::nan (""), 0);
    events.addParam (info ("Input").id, HUGE_VAL, 0);
    events.addParam (info ("Mix").id, 40.0, 0);
    clap_event_param_value_t withCookie {};
    withCookie.header = { sizeof (withCookie), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    withCookie.param_id = info ("Headroom").id;
    withCookie.cookie = info ("Output").cookie;
    withCookie.note_id = withCookie.port_index = withCookie.channel = withCookie.key = -1;
    withCookie.value = 3.0;
    events.add (withCookie);
    withCookie.param_id = info ("Attack").id;
    withCookie.cookie = static_cast<char*> (info ("Attack").cookie) + 1;
    withCookie.value = 20.0;
    events.add (withCookie);

    const double outputBefore = value (plugin, "Output"), inputBefore = value (plugin, "Input");
    OutputEvents out;
    params->flush (plugin, &events.list, &out.list);
    EXPECT_EQ (value (plugin, "Output"), outputBefore);
    EXPECT_EQ (value (plugin, "Input"), inputBefore);
    EXPECT_DOUBLE_EQ (value (plugin, "Mix"), 40.0);
    EXPECT_DOUBLE_EQ (value (plugin, "Headroom"), 3.0);
    EXPECT_NEAR (value (plugin, "Attack"), 20.0, 1.0e-3);

    // Through process too, with audio staying finite.
    activate();
    processBlock (256, events);
    EXPECT_EQ (value (plugin, "Output"), outputBefore);
}

TEST_F (ClapInstance, StateRoundTripAndBadState)
{
    auto* state = extension<clap_plugin_state_t> (plugin, CLAP_EXT_STATE);
    ASSERT_NE (state, nullptr);

    // Change a few values the way a host does while the plug-in is inactive.
    EventList changes;
    changes.addParam (info ("Ratio").id, 7.0, 0);
    changes.addParam (info ("Input").id, 4.5, 0);
    changes.addParam (info ("Power / bypass").id, 1.0, 0);
    changes.addParam (info ("Oversampling").id, 3.0, 0);
    OutputEvents out;
    params->flush (plugin, &changes.list, &out.list);
    EXPECT_DOUBLE_EQ (value (plugin, "Ratio"), 7.0);
    EXPECT_TRUE (out.types.empty()) << "host changes are not echoed back";

    ByteStream saved;
    ASSERT_TRUE (state->save (plugin, &saved.out));
    ASSERT_FALSE (saved.bytes.empty());

    auto* other = create (otherHost);
    ASSERT_NE (other, nullptr);
    others.push_back (other);
    ASSERT_TRUE (state->load (other, &saved.in));
    settleMainThread (other, otherHost);
    EXPECT_EQ (otherHost.rescans, 0) << "the host asked for the state: it is not told of it again";
    EXPECT_EQ (otherHost.flushRequests, 0);
    for (const auto& p : infos)
    {
        SCOPED_TRACE (p.name);
        // Plain values travel through the float parameter storage.
        const double expected = value (plugin, p.name);
        EXPECT_NEAR (value (other, p.name), expected, 1.0e-5 * std::max (1.0, std::abs (expected)));
    }

    // Garbage is refused by the processor and loses nothing.
    ByteStream garbage;
    garbage.bytes.assign (300, 'x');
    EXPECT_FALSE (state->load (other, &garbage.in));
    EXPECT_DOUBLE_EQ (value (other, "Ratio"), 7.0);
    EXPECT_DOUBLE_EQ (value (other, "Input"), 4.5);

    ByteStream empty;
    EXPECT_FALSE (state->load (other, &empty.in));
}

// A host that does not process hears of the user's changes only through mark_dirty; its own
// changes (values it sends, a state it loads) must never read to it as a change of the state.
TEST_F (ClapInstance, OnlyChangesTheHostDidNotMakeMarkTheStateDirty)
{
    auto* state = extension<clap_plugin_state_t> (plugin, CLAP_EXT_STATE);
    ASSERT_NE (state, nullptr);

    // A state with another preset name and a learned controller (7 drives "mix").
    ByteStream saved;
    ASSERT_TRUE (state->save (plugin, &saved.out));
    ASSERT_GT (saved.bytes.size(), 9u);
    std::string xml (saved.bytes.data() + 8);
    const auto replaceFirst = [&xml] (const std::string& from, const std::string& to)
    {
        const auto at = xml.find (from);
        ASSERT_NE (at, std::string::npos) << from << " in " << xml;
        xml.replace (at, from.size(), to);
    };
    replaceFirst ("<MIDI/>", "<MIDI><CC cc=\"7\" param=\"mix\"/></MIDI>");
    replaceFirst ("presetName=\"Default\"", "presetName=\"Opened session\"");
    ByteStream session;
    const auto textSize = (uint32_t) xml.size();
    session.bytes.resize (8 + xml.size() + 1, 0);
    std::memcpy (session.bytes.data(), "VC2!", 4);
    std::memcpy (session.bytes.data() + 4, &textSize, 4);
    std::memcpy (session.bytes.data() + 8, xml.data(), xml.size());

    // The host's own changes, each followed by its main-thread turns.
    EventList hostValues;
    hostValues.addParam (info ("Ratio").id, 6.0, 0);
    hostValues.addParam (info ("Input").id, 3.0, 0);
    OutputEvents out;
    params->flush (plugin, &hostValues.list, &out.list); // inactive, on the main thread
    settleMainThread (plugin, host);
    EXPECT_EQ (host.dirtyMarks, 0) << "flush";

    ASSERT_TRUE (state->load (plugin, &session.in));
    settleMainThread (plugin, host);
    EXPECT_EQ (host.dirtyMarks, 0) << "state load";

    activate();
    EventList automation;
    automation.addParam (info ("Ratio").id, 3.0, 0);
    automation.addParam (info ("Input").id, -2.0, 100);
    processBlock (480, automation, &out);
    std::thread ([&] { EventList more; more.addParam (info ("Output").id, 1.5, 0); params->flush (plugin, &more.list, &out.list); }).join();
    settleMainThread (plugin, host);
    EXPECT_EQ (host.dirtyMarks, 0) << "values sent with the audio";
    EXPECT_TRUE (out.types.empty());

    // A learned controller moves "mix": a change of the user's, told once, and still sent as a
    // gesture with its value at the next process.
    EventList cc;
    cc.addMidi (0xB0, 7, 0, 10);
    processBlock (480, cc);
    for (int i = 0; i < 100 && value (plugin, "Mix") != 0.0; ++i)
    {
        runMainThread (plugin, host);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    ASSERT_DOUBLE_EQ (value (plugin, "Mix"), 0.0);
    settleMainThread (plugin, host);
    EXPECT_EQ (host.dirtyMarks, 1);

    EventList none;
    OutputEvents held;
    processBlock (64, none, &held);
    const std::vector<uint16_t> gesture { CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END };
    EXPECT_EQ (held.types, gesture);
    EXPECT_EQ (held.valueIds, std::vector<clap_id> { info ("Mix").id });
    settleMainThread (plugin, host);
    EXPECT_EQ (host.dirtyMarks, 1) << "the process that carried the change marks nothing more";
}

TEST_F (ClapInstance, LearnedControllerDrivesParameterAndTellsTheHost)
{
    // Learn controller 7 for "mix" through the state chunk (the framework's binary XML:
    // magic, text size, single-line XML text, terminating zero).
    auto* state = extension<clap_plugin_state_t> (plugin, CLAP_EXT_STATE);
    ByteStream saved;
    ASSERT_TRUE (state->save (plugin, &saved.out));
    ASSERT_GT (saved.bytes.size(), 9u);
    ASSERT_EQ (std::memcmp (saved.bytes.data(), "VC2!", 4), 0);
    std::string xml (saved.bytes.data() + 8);
    const std::string mapping = "<CC cc=\"7\" param=\"mix\"/>";
    if (const auto empty = xml.find ("<MIDI/>"); empty != std::string::npos)
        xml.replace (empty, 7, "<MIDI>" + mapping + "</MIDI>");
    else if (const auto open = xml.find ("<MIDI>"); open != std::string::npos)
        xml.insert (open + 6, mapping);
    else
        FAIL() << "no MIDI element in " << xml;

    ByteStream learned;
    const auto textSize = (uint32_t) xml.size();
    learned.bytes.resize (8 + xml.size() + 1, 0);
    std::memcpy (learned.bytes.data(), "VC2!", 4);
    std::memcpy (learned.bytes.data() + 4, &textSize, 4);
    std::memcpy (learned.bytes.data() + 8, xml.data(), xml.size());
    ASSERT_TRUE (state->load (plugin, &learned.in));

    activate();
    EventList cc;
    cc.addMidi (0xB0, 7, 0, 10); // "mix" is 100 % by default; the controller takes it to 0
    processBlock (480, cc);

    // The processor applies learned values on its message-thread timer; the change is a
    // plug-in change, so the host is asked for a flush and receives the value in process().
    EventList none;
    for (int i = 0; i < 100 && value (plugin, "Mix") != 0.0; ++i)
    {
        runMainThread (plugin, host);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    EXPECT_DOUBLE_EQ (value (plugin, "Mix"), 0.0);
    EXPECT_GE (host.flushRequests, 1);

    OutputEvents out;
    processBlock (64, none, &out);
    EXPECT_NE (std::find (out.types.begin(), out.types.end(), (uint16_t) CLAP_EVENT_PARAM_VALUE), out.types.end());
}

int main (int argc, char** argv)
{
    // Keep the plug-in's settings, log and presets out of the user's folders.
    std::string home = "/tmp/brax-clap-test-home-XXXXXX";
    if (char* made = ::mkdtemp (home.data()))
    {
        ::setenv ("HOME", made, 1);
        ::unsetenv ("XDG_CONFIG_HOME");
        ::unsetenv ("XDG_DATA_HOME");
    }

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    if (auto* loaded = clapEntry())
        loaded->deinit();

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
