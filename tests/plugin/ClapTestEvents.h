#pragma once
// What a test host hands a CLAP plug-in: its own description, input event lists, an output
// event recorder, state streams over bytes and the description of a block; and the module
// under test, loaded once. Shared by the CLAP host tests and the CLAP fuzzer.
#include "plugin/clap/ClapAbi.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace brax::testing
{
// A host's own description, the same for every test host but for its name; the callbacks
// are the host's to set.
inline void describeHost (clap_host_t& host, void* hostData, const char* name)
{
    host.clap_version = CLAP_VERSION;
    host.host_data = hostData;
    host.name = name;
    host.vendor = "Ulmo DSP";
    host.url = "";
    host.version = "1.0";
}

#ifdef BRAX_CLAP_PATH
// The module under test (BRAX_CLAP_PATH), loaded and its entry initialised once per process;
// null when it cannot be loaded.
inline const clap_plugin_entry_t* clapEntry()
{
    static const clap_plugin_entry_t* loaded = []
    {
        void* handle = ::dlopen (BRAX_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return static_cast<const clap_plugin_entry_t*> (nullptr);
        auto* e = static_cast<const clap_plugin_entry_t*> (::dlsym (handle, "clap_entry"));
        if (e == nullptr || ! e->init (BRAX_CLAP_PATH))
            return static_cast<const clap_plugin_entry_t*> (nullptr);
        return e;
    }();
    return loaded;
}

inline const clap_plugin_factory_t* clapFactory()
{
    return clapEntry() != nullptr ? static_cast<const clap_plugin_factory_t*> (clapEntry()->get_factory (CLAP_PLUGIN_FACTORY_ID))
                                  : nullptr;
}

// A new instance of the module's one plug-in for a host (not yet initialised).
inline const clap_plugin_t* createPlugin (const clap_host_t* host)
{
    auto* f = clapFactory();
    return f != nullptr ? f->create_plugin (f, host, f->get_plugin_descriptor (f, 0)->id) : nullptr;
}
#endif

template <typename Ext>
const Ext* extension (const clap_plugin_t* p, const char* id)
{
    return static_cast<const Ext*> (p->get_extension (p, id));
}
// Input events: a list of owned events in time order.
struct EventList
{
    std::vector<std::vector<unsigned char>> storage;
    clap_input_events_t list { this,
                               [] (const clap_input_events_t* l) { return (uint32_t) static_cast<EventList*> (l->ctx)->storage.size(); },
                               [] (const clap_input_events_t* l, uint32_t i)
                               {
                                   auto& s = static_cast<EventList*> (l->ctx)->storage;
                                   return i < s.size() ? reinterpret_cast<const clap_event_header_t*> (s[i].data()) : nullptr;
                               } };

    template <typename Event>
    void add (const Event& ev)
    {
        std::vector<unsigned char> bytes (sizeof (Event));
        std::memcpy (bytes.data(), &ev, sizeof (Event));
        storage.push_back (std::move (bytes));
    }

    void addParam (clap_id id, double value, uint32_t time)
    {
        clap_event_param_value_t ev {};
        ev.header = { sizeof (ev), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        ev.param_id = id;
        ev.note_id = -1;
        ev.port_index = ev.channel = ev.key = -1;
        ev.value = value;
        add (ev);
    }

    void addMidi (uint8_t status, uint8_t d1, uint8_t d2, uint32_t time)
    {
        clap_event_midi_t ev {};
        ev.header = { sizeof (ev), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
        ev.port_index = 0;
        ev.data[0] = status;
        ev.data[1] = d1;
        ev.data[2] = d2;
        add (ev);
    }
};

// Output events: the type of every event the plug-in pushes, and the parameter of every
// value event.
struct OutputEvents
{
    std::vector<uint16_t> types;
    std::vector<clap_id> valueIds;
    clap_output_events_t list { this, [] (const clap_output_events_t* l, const clap_event_header_t* e)
                                      {
                                          auto& self = *static_cast<OutputEvents*> (l->ctx);
                                          self.types.push_back (e->type);
                                          if (e->type == CLAP_EVENT_PARAM_VALUE && e->size >= sizeof (clap_event_param_value_t))
                                              self.valueIds.push_back (reinterpret_cast<const clap_event_param_value_t*> (e)->param_id);
                                          return true;
                                      } };
};

// State streams over a byte vector.
struct ByteStream
{
    std::vector<char> bytes;
    size_t readPos = 0;

    clap_ostream_t out { this, [] (const clap_ostream_t* s, const void* b, uint64_t n) -> int64_t
                               {
                                   auto& self = *static_cast<ByteStream*> (s->ctx);
                                   // Accept at most 1000 bytes per call, as some hosts do.
                                   const auto take = std::min<uint64_t> (n, 1000);
                                   self.bytes.insert (self.bytes.end(), static_cast<const char*> (b), static_cast<const char*> (b) + take);
                                   return (int64_t) take;
                               } };
    clap_istream_t in { this, [] (const clap_istream_t* s, void* b, uint64_t n) -> int64_t
                              {
                                  auto& self = *static_cast<ByteStream*> (s->ctx);
                                  const auto take = std::min<uint64_t> ({ n, (uint64_t) (self.bytes.size() - self.readPos), 777 });
                                  if (take > 0) // an empty stream has no data pointer
                                      std::memcpy (b, self.bytes.data() + self.readPos, take);
                                  self.readPos += take;
                                  return (int64_t) take;
                              } };
};

// One block for process(): the main input and the sidechain (two input buffers), the main
// output, and the event lists.
inline clap_process_t processCall (uint32_t frames, const clap_audio_buffer_t* inputs, clap_audio_buffer_t* outputs,
                                   const clap_input_events_t* in, const clap_output_events_t* out)
{
    clap_process_t process {};
    process.frames_count = frames;
    process.audio_inputs = inputs;
    process.audio_outputs = outputs;
    process.audio_inputs_count = 2;
    process.audio_outputs_count = 1;
    process.in_events = in;
    process.out_events = out;
    return process;
}
} // namespace brax::testing
