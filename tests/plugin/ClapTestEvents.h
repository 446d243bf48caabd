#pragma once
// What a test host hands a CLAP plug-in: input event lists, an output event recorder, state
// streams over bytes and the description of a block. Shared by the CLAP host tests.
#include "plugin/clap/ClapAbi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace brax::testing
{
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
