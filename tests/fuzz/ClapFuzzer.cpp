// The CLAP module as a host drives it, through dlopen and the CLAP interface: state streams
// read in odd pieces, and event lists (parameter values, MIDI, gestures, truncated and
// foreign events, any times and values) with blocks of any size up to 512 frames, more
// than the 64 the instance was activated with.
//
// Input: the first byte picks the operation.
//   below 64   the rest is a state stream, read in pieces of 1 + 13 x byte 0 bytes;
//   otherwise  bytes 1-2 are the block size (little-endian, modulo 513), byte 3 the input
//              level, then 12-byte event records: kind, time (2 bytes), a, 8 value bytes.
//              Bits of byte 0: 1 reset first, 2 flush instead of process, 4 the events go
//              unsorted as they are (else the host's order by time is kept).
#include "FuzzSupport.h"
#include "plugin/clap/ClapAbi.h"
#include "tests/plugin/ClapTestEvents.h"


#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// The fuzz target creates one plugin instance, activates it in LLVMFuzzerInitialize and drives it
// with every input passed to LLVMFuzzerTestOneInput. Host answers the plugin's host callbacks and
// records only a request for a main-thread callback, which the input function acts on at the end
// of each run. Events presents a vector of raw byte records as a CLAP input event list, and Reader
// hands a state stream out in pieces of a fixed size. The plugin pointer, its extensions, paramIds
// and the audio channels are shared by all inputs, so whatever one input leaves in the plugin
// carries into the next.
struct Host
{
    clap_host_t host {};
    Host()
    {
        brax::testing::describeHost (host, this, "BRAX fuzz host");
        host.get_extension = [] (const clap_host_t*, const char*) -> const void* { return nullptr; };
        host.request_restart = [] (const clap_host_t*) {};
        host.request_process = [] (const clap_host_t*) {};
        // The request only sets a flag here; the input function clears it and calls on_main_thread
        // once the load, flush or process has returned.
        host.request_callback = [] (const clap_host_t* h) { static_cast<Host*> (h->host_data)->callbackWanted = true; };
    }
    bool callbackWanted = false;
};

Host host;
const clap_plugin_t* plugin = nullptr;
const clap_plugin_params_t* params = nullptr;
const clap_plugin_state_t* state = nullptr;
// Filled once, in parameter index order, during initialisation; the event builders pick from it
// with a modulo of its size.
std::vector<clap_id> paramIds;
constexpr uint32_t maxFrames = 512;
// Channels 0 and 1 are the main pair, which also serves as the output, and channels 2 and 3 are
// the sidechain; each holds maxFrames samples, so any block size from 0 to 512 fits.
std::vector<float> audio[4];

struct Events
{
    // Each record is a self-contained event whose header sits at the start of its bytes; the
    // list's get returns null for an index past the end.
    std::vector<std::vector<unsigned char>> storage;
    clap_input_events_t list { this,
                               [] (const clap_input_events_t* l) { return (uint32_t) static_cast<Events*> (l->ctx)->storage.size(); },
                               [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t*
                               {
                                   auto& s = static_cast<Events*> (l->ctx)->storage;
                                   return i < s.size() ? reinterpret_cast<const clap_event_header_t*> (s[i].data()) : nullptr;
                               } };
};

// Accepts every output event and throws it away.
clap_output_events_t outEvents { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };

struct Reader
{
    const uint8_t* data;
    // size is the number of stream bytes, pos counts the bytes handed out so far, and piece caps
    // how many one read call may return.
    size_t size, pos = 0, piece;
};

double readDouble (const uint8_t* p)
{
    double v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    brax::fuzz::usePrivateHome(); // the module runs its own framework
    if (brax::testing::clapFactory() == nullptr)
        brax::fuzz::fail ("cannot load the CLAP module");
    plugin = brax::testing::createPlugin (&host.host);
    if (plugin == nullptr || ! plugin->init (plugin))
        brax::fuzz::fail ("no CLAP instance");
    params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    for (uint32_t i = 0; i < params->count (plugin); ++i)
    {
        clap_param_info_t info {};
        params->get_info (plugin, i, &info);
        paramIds.push_back (info.id);
    }
    for (auto& channel : audio)
        channel.assign (maxFrames, 0.0f);
    // The instance is activated for at most 64 frames, but process is later called with blocks of
    // up to 512.
    if (! plugin->activate (plugin, 48000.0, 1, 64) || ! plugin->start_processing (plugin))
        brax::fuzz::fail ("cannot activate");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    const uint8_t op = data[0];
    if (op < 64)
    {
        // Example: op 3 gives pieces of 1 + 39 = 40 bytes, and op 63 gives 820.
        Reader reader { data + 1, size - 1, 0, 1u + 13u * op };
        clap_istream_t in { &reader, [] (const clap_istream_t* s, void* buffer, uint64_t n) -> int64_t
                                     {
                                         auto& r = *static_cast<Reader*> (s->ctx);
                                         // Each read returns the smallest of the request, the
                                         // bytes left and the piece size, so it returns 0 once the
                                         // stream is used up.
                                         const auto take = std::min<uint64_t> ({ n, (uint64_t) (r.size - r.pos), (uint64_t) r.piece });
                                         std::memcpy (buffer, r.data + r.pos, take);
                                         r.pos += take;
                                         return (int64_t) take;
                                     } };
        state->load (plugin, &in);
    }
    else if (size >= 4)
    {
        // Example: bytes 0xFF 0xFF give 65535 % 513 = 384 frames, and a result of 0 gives an empty
        // block.
        const uint32_t frames = ((uint32_t) data[1] | ((uint32_t) data[2] << 8)) % (maxFrames + 1);
        const uint8_t levelByte = data[3];
        // Levels run from 0 to about 1.98; byte 255 feeds infinite samples instead.
        float level = (float) levelByte / 128.0f;
        if (levelByte == 255)
            level = std::numeric_limits<float>::infinity();

        Events events;
        // Parsing stops after 512 events or when fewer than 12 bytes are left, and any trailing
        // bytes are ignored.
        for (size_t pos = 4; pos + 12 <= size && events.storage.size() < 512; pos += 12)
        {
            const uint8_t kind = data[pos];
            const uint32_t time = (uint32_t) data[pos + 1] | ((uint32_t) data[pos + 2] << 8);
            const uint8_t a = data[pos + 3];
            const uint8_t* value = data + pos + 4;
            std::vector<unsigned char> bytes;
            switch (kind % 6)
            {
                case 0: case 1: // parameter value (known id, or any id)
                {
                    clap_event_param_value_t ev {};
                    ev.header = { sizeof (ev), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                    uint32_t anyId;
                    std::memcpy (&anyId, value, sizeof (anyId));
                    // Kind 0 chooses a known id by a and reads the value from all 8 value bytes,
                    // which may be NaN or infinite; kind 1 takes the id from the first 4 value
                    // bytes and uses a itself as the value.
                    ev.param_id = kind % 6 == 0 ? paramIds[a % paramIds.size()] : anyId;
                    ev.note_id = ev.port_index = ev.channel = ev.key = -1;
                    ev.value = kind % 6 == 0 ? readDouble (value) : (double) a;
                    bytes.resize (sizeof (ev));
                    std::memcpy (bytes.data(), &ev, sizeof (ev));
                    break;
                }
                case 2: // MIDI
                {
                    clap_event_midi_t ev {};
                    ev.header = { sizeof (ev), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
                    ev.port_index = a;
                    std::memcpy (ev.data, value, 3);
                    bytes.resize (sizeof (ev));
                    std::memcpy (bytes.data(), &ev, sizeof (ev));
                    break;
                }
                case 3: // gesture
                {
                    clap_event_param_gesture_t ev {};
                    ev.header = { sizeof (ev), time, CLAP_CORE_EVENT_SPACE_ID,
                                  (uint16_t) ((a & 1) ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END), 0 };
                    ev.param_id = paramIds[a % paramIds.size()];
                    bytes.resize (sizeof (ev));
                    std::memcpy (bytes.data(), &ev, sizeof (ev));
                    break;
                }
                default: // any type and space, with only as many bytes as its size says
                {
                    // The size is the header plus 0 to 23 bytes, the space is core for kind 4 and
                    // a for kind 5, and the type comes from value[0] % 16.
                    clap_event_header_t header { (uint32_t) sizeof (clap_event_header_t) + (a % 24), time,
                                                 (uint16_t) (kind % 6 == 4 ? CLAP_CORE_EVENT_SPACE_ID : a),
                                                 (uint16_t) (value[0] % 16), 0 };
                    bytes.assign (header.size, 0);
                    std::memcpy (bytes.data(), &header, sizeof (header));
                    // Example: a = 5 gives 5 extra bytes, all copied from value; a = 20 gives 20
                    // extra bytes, of which only the first 8 come from value and the rest stay
                    // zero.
                    std::memcpy (bytes.data() + sizeof (header), value, std::min<size_t> (8, header.size - sizeof (header)));
                    break;
                }
            }
            events.storage.push_back (std::move (bytes));
        }
        // The sort is stable, so events with equal times keep the order they had in the input.
        if ((op & 4) == 0)
            std::stable_sort (events.storage.begin(), events.storage.end(), [] (const auto& x, const auto& y)
                              { return reinterpret_cast<const clap_event_header_t*> (x.data())->time
                                     < reinterpret_cast<const clap_event_header_t*> (y.data())->time; });

        if (op & 1)
            plugin->reset (plugin);

        if (op & 2)
        {
            params->flush (plugin, &events.list, &outEvents);
        }
        else
        {
            for (uint32_t i = 0; i < frames; ++i)
                audio[0][i] = audio[1][i] = level * (float) std::sin (0.03 * (double) i);
            // The sidechain carries half of the main signal.
            for (uint32_t i = 0; i < frames; ++i)
                audio[2][i] = audio[3][i] = 0.5f * audio[0][i];
            float* mainPtrs[2] = { audio[0].data(), audio[1].data() };
            float* scPtrs[2] = { audio[2].data(), audio[3].data() };
            clap_audio_buffer_t inputs[2] = { { mainPtrs, nullptr, 2, 0, 0 }, { scPtrs, nullptr, 2, 0, 0 } };
            // The output shares the main pointers, so the plugin reads and writes the same memory.
            clap_audio_buffer_t outputs[1] = { { mainPtrs, nullptr, 2, 0, 0 } }; // in place, as hosts may
            const auto process = brax::testing::processCall (frames, inputs, outputs, &events.list, &outEvents);
            // Any status other than continue stops the run, and that includes empty blocks.
            if (plugin->process (plugin, &process) != CLAP_PROCESS_CONTINUE)
                brax::fuzz::fail ("process refused a block");
        }
    }

    // This is checked after every branch, including state loads and inputs too short to do
    // anything.
    if (host.callbackWanted)
    {
        host.callbackWanted = false;
        plugin->on_main_thread (plugin);
    }
    return 0;
}
