/*
 * Declares, as plain C structs, enums and constants, the function tables through which a CLAP host
 * and a plug-in call each other. Control runs from the entry table to its factory, which hands out
 * a clap_plugin_t; after that each side fetches the other's optional tables by passing an
 * extension ID string to a get_extension function and casting the untyped pointer it returns to
 * the matching struct. For each block, clap_process_t carries the audio buffers and the input and
 * output event lists, whose entries share clap_event_header_t and are told apart by space_id and
 * type. Both sides read these structs by raw layout, so field order, types and sizes cannot
 * change; the static_asserts at the end pin the expected sizes and offsets.
 */
#pragma once
// The part of the CLAP 1.2 plug-in interface that this module uses: plain C-compatible
// declarations whose layouts, constants and identifier strings follow the published binary
// interface. Only what the module and its host tests need is declared here.
#include <cstddef>
#include <cstdint>

#if defined (_WIN32)
 // On Windows the exported entry symbol must be marked dllexport, or the host cannot find it in
 // the DLL.
 #define BRAX_CLAP_EXPORT __declspec(dllexport)
#else
 // Default visibility keeps the exported symbol visible even when the rest of the build hides
 // symbols by default.
 #define BRAX_CLAP_EXPORT __attribute__ ((visibility ("default")))
#endif

// C linkage keeps the names of exported symbols unmangled, so a C host can look them up by their
// plain name.
extern "C"
{

//==============================================================================
// Basics
typedef uint32_t clap_id;
// The all-ones id is kept apart from real ids to mean "none", as in
// clap_audio_port_info::in_place_pair when a port has no partner.
static constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// Fixed buffer sizes for the name and module fields; text written into them must fit together with
// its terminating null, so a name holds at most 255 characters.
static constexpr std::size_t CLAP_NAME_SIZE = 256;
static constexpr std::size_t CLAP_PATH_SIZE = 1024;

typedef struct clap_version
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

static constexpr uint32_t CLAP_VERSION_MAJOR = 1;
static constexpr uint32_t CLAP_VERSION_MINOR = 2;
static constexpr uint32_t CLAP_VERSION_REVISION = 7;
// The version stamped into descriptors and the entry table; a reader checks it with
// clap_version_is_compatible, which accepts any 1.x.
static constexpr clap_version_t CLAP_VERSION = { CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION };

// Versions 0.x were pre-release and are not binary compatible.
inline constexpr bool clap_version_is_compatible (clap_version_t v) { return v.major >= 1; }

//==============================================================================
// Events
typedef struct clap_event_header
{
    uint32_t size;      // whole event size in bytes, header included
    uint32_t time;      // sample offset inside the process block
    // A type number means something only within its space; an event whose space_id is not
    // CLAP_CORE_EVENT_SPACE_ID must not be cast by its type alone.
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

// Space of the core event types listed below.
static constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum clap_event_flags
{
    // Set when the event comes from a live user action rather than from playback.
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

enum
{
    // These numbers go into clap_event_header::type and must match the interface exactly; a reader
    // checks type (and space) before casting the header to a fuller event struct.
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

typedef struct clap_event_param_value
{
    clap_event_header_t header;
    clap_id param_id;
    // Carries back the cookie the plug-in reported in clap_param_info, so the plug-in can find the
    // parameter without looking up param_id.
    void* cookie;
    // A value of -1 in note_id, port_index, channel or key matches every note, port, channel or
    // key.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // Plain value inside the parameter's own min_value..max_value, not a normalised 0..1 value.
    double value;
} clap_event_param_value_t;

typedef struct clap_event_param_gesture
{
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

typedef struct clap_event_midi
{
    clap_event_header_t header;
    uint16_t port_index;
    // One short MIDI message: status byte, then up to two data bytes.
    uint8_t data[3];
} clap_event_midi_t;

// Transport details are not read by this module; only pointers to it are passed around.
typedef struct clap_event_transport clap_event_transport_t;

typedef struct clap_input_events
{
    void* ctx;
    uint32_t (*size) (const struct clap_input_events* list);
    // Events are read by index from 0 to size()-1; get returns only the header, so the reader
    // checks it before reading the rest.
    const clap_event_header_t* (*get) (const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events
{
    void* ctx;
    // Returns false when the host did not accept the event.
    bool (*try_push) (const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

//==============================================================================
// Audio and processing
typedef struct clap_audio_buffer
{
    // Only one of data32 and data64 is used per buffer; each points to channel_count channel
    // pointers.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit i set means every sample of channel i has the same value, which lets a reader skip the
    // work for that channel.
    uint64_t constant_mask;
} clap_audio_buffer_t;

enum
{
    // Tells the host whether it may stop calling process: CONTINUE keeps it running,
    // CONTINUE_IF_NOT_QUIET and TAIL let it stop once output is silent or the tail ends, SLEEP
    // allows stopping until new events arrive.
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

typedef struct clap_process
{
    // Sample counter that keeps increasing across blocks; -1 when the host has none.
    int64_t steady_time;
    uint32_t frames_count;
    // May be null when the host gives no transport for this block.
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    // Counts of entries in the audio_inputs and audio_outputs arrays, one clap_audio_buffer per
    // port.
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

//==============================================================================
// Host
typedef struct clap_host
{
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Returns the host's table for an extension ID, or null if the host lacks it; the caller casts
    // it to the matching clap_host_* struct.
    const void* (*get_extension) (const struct clap_host* host, const char* extension_id);
    void (*request_restart) (const struct clap_host* host);
    void (*request_process) (const struct clap_host* host);
    // Asks the host to call the plug-in's on_main_thread later on the main thread.
    void (*request_callback) (const struct clap_host* host);
} clap_host_t;

//==============================================================================
// Plug-in
typedef struct clap_plugin_descriptor
{
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features; // null-terminated list
} clap_plugin_descriptor_t;

typedef struct clap_plugin
{
    const clap_plugin_descriptor_t* desc;
    // Free for the plug-in's own instance pointer; the host does not read it.
    void* plugin_data;
    // Expected order of calls: init, then activate, then start_processing and process on the audio
    // thread, then stop_processing, deactivate, and finally destroy.
    bool (*init) (const struct clap_plugin* plugin);
    void (*destroy) (const struct clap_plugin* plugin);
    // The sample rate and the range of block sizes are fixed until deactivate; process never
    // receives more than max_frames_count frames.
    bool (*activate) (const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count, uint32_t max_frames_count);
    void (*deactivate) (const struct clap_plugin* plugin);
    bool (*start_processing) (const struct clap_plugin* plugin);
    void (*stop_processing) (const struct clap_plugin* plugin);
    void (*reset) (const struct clap_plugin* plugin);
    clap_process_status (*process) (const struct clap_plugin* plugin, const clap_process_t* process);
    const void* (*get_extension) (const struct clap_plugin* plugin, const char* id);
    void (*on_main_thread) (const struct clap_plugin* plugin);
} clap_plugin_t;

static constexpr const char CLAP_PLUGIN_FEATURE_AUDIO_EFFECT[] = "audio-effect";
static constexpr const char CLAP_PLUGIN_FEATURE_MONO[] = "mono";
static constexpr const char CLAP_PLUGIN_FEATURE_STEREO[] = "stereo";

//==============================================================================
// Factory and entry
static constexpr const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// Handed out by the entry's get_factory for CLAP_PLUGIN_FACTORY_ID; create_plugin returns null for
// an unknown plugin_id.
typedef struct clap_plugin_factory
{
    uint32_t (*get_plugin_count) (const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor) (const struct clap_plugin_factory* factory, uint32_t index);
    const clap_plugin_t* (*create_plugin) (const struct clap_plugin_factory* factory, const clap_host_t* host, const char* plugin_id);
} clap_plugin_factory_t;

// The table the plug-in exports; init runs once before get_factory is used, and deinit runs last.
typedef struct clap_plugin_entry
{
    clap_version_t clap_version;
    bool (*init) (const char* plugin_path);
    void (*deinit) (void);
    const void* (*get_factory) (const char* factory_id);
} clap_plugin_entry_t;

//==============================================================================
// Streams
typedef struct clap_istream
{
    void* ctx;
    // A read may return fewer bytes than asked, so a loader keeps calling until it has the whole
    // state or gets 0 or a negative value.
    int64_t (*read) (const struct clap_istream* stream, void* buffer, uint64_t size); // bytes read, 0 at end, < 0 on error
} clap_istream_t;

typedef struct clap_ostream
{
    void* ctx;
    // A write may take fewer bytes than offered, so a saver loops until all are written or a
    // negative value comes back.
    int64_t (*write) (const struct clap_ostream* stream, const void* buffer, uint64_t size); // bytes written, < 0 on error
} clap_ostream_t;

//==============================================================================
// Extension "clap.audio-ports"
static constexpr const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
static constexpr const char CLAP_PORT_MONO[] = "mono";
static constexpr const char CLAP_PORT_STEREO[] = "stereo";

enum
{
    // The main port carries the plug-in's primary signal; the 64-bit flags say whether data64
    // buffers can or should be used.
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // Id of the port on the other side whose buffer may be shared for in-place processing, or
    // CLAP_INVALID_ID when there is none.
    clap_id in_place_pair;
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports
{
    uint32_t (*count) (const clap_plugin_t* plugin, bool is_input);
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

//==============================================================================
// Extension "clap.audio-ports-config": named port configurations the host may pick from while
// the plug-in is deactivated. A configuration describes the main ports; the other ports are then
// read through "clap.audio-ports".
static constexpr const char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

typedef struct clap_audio_ports_config
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    // When has_main_input is false, the two main_input fields that follow are not read.
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
} clap_audio_ports_config_t;

typedef struct clap_plugin_audio_ports_config
{
    uint32_t (*count) (const clap_plugin_t* plugin);
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
    bool (*select) (const clap_plugin_t* plugin, clap_id config_id); // only while deactivated
} clap_plugin_audio_ports_config_t;

//==============================================================================
// Extension "clap.note-ports"
static constexpr const char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

enum clap_note_dialect
{
    // Bits for supported_dialects; preferred_dialect holds exactly one of them.
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

typedef struct clap_note_port_info
{
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports
{
    uint32_t (*count) (const clap_plugin_t* plugin, bool is_input);
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

//==============================================================================
// Extension "clap.params"
static constexpr const char CLAP_EXT_PARAMS[] = "clap.params";

enum
{
    // Flags in clap_param_info::flags; stepped values are whole numbers, and IS_ENUM applies only
    // together with IS_STEPPED.
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;

typedef struct clap_param_info
{
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    // Slash-separated group path under which a host may list the parameter.
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params
{
    uint32_t (*count) (const clap_plugin_t* plugin);
    bool (*get_info) (const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value) (const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // Writes null-terminated text into out_buffer, whose size out_buffer_capacity includes the
    // terminator.
    bool (*value_to_text) (const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer, uint32_t out_buffer_capacity);
    bool (*text_to_value) (const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text, double* out_value);
    // Exchanges parameter events while process is not running, so value changes still reach the
    // plug-in.
    void (*flush) (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;

enum
{
    // Tells the host what to read again after parameters change; RESCAN_INFO and RESCAN_ALL are
    // only allowed while the plug-in is deactivated.
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

typedef uint32_t clap_param_clear_flags;

typedef struct clap_host_params
{
    void (*rescan) (const clap_host_t* host, clap_param_rescan_flags flags);
    void (*clear) (const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    void (*request_flush) (const clap_host_t* host);
} clap_host_params_t;

//==============================================================================
// Extension "clap.state"
static constexpr const char CLAP_EXT_STATE[] = "clap.state";

typedef struct clap_plugin_state
{
    bool (*save) (const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load) (const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state
{
    // Tells the host the saved state no longer matches, so it should ask for a new save.
    void (*mark_dirty) (const clap_host_t* host);
} clap_host_state_t;

//==============================================================================
// Extension "clap.latency"
static constexpr const char CLAP_EXT_LATENCY[] = "clap.latency";

typedef struct clap_plugin_latency
{
    // Latency in samples that the host should compensate for.
    uint32_t (*get) (const clap_plugin_t* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency
{
    void (*changed) (const clap_host_t* host); // only while the plug-in is being activated
} clap_host_latency_t;

//==============================================================================
// Extension "clap.timer-support"
static constexpr const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

typedef struct clap_plugin_timer_support
{
    void (*on_timer) (const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support
{
    // On success the host writes the new timer's id into timer_id; on_timer later receives that
    // id.
    bool (*register_timer) (const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer) (const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

//==============================================================================
// Extension "clap.posix-fd-support": the plug-in asks the host's main-thread event loop to
// watch file descriptors and call on_fd when one is ready.
static constexpr const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

enum
{
    // Readiness bits used both when registering a descriptor and in on_fd's report.
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support
{
    void (*on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support
{
    bool (*register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (*modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    // Each registered descriptor should be unregistered before the plug-in is destroyed.
    bool (*unregister_fd) (const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

//==============================================================================
// Extension "clap.gui". For the "x11" API sizes are physical pixels and the parent is an X
// window id; the plug-in's window is embedded into it.
static constexpr const char CLAP_EXT_GUI[] = "clap.gui";
static constexpr const char CLAP_WINDOW_API_WIN32[] = "win32";
static constexpr const char CLAP_WINDOW_API_COCOA[] = "cocoa";
static constexpr const char CLAP_WINDOW_API_X11[] = "x11";
static constexpr const char CLAP_WINDOW_API_WAYLAND[] = "wayland";

typedef void* clap_hwnd;
typedef void* clap_nsview;
// An X window id is an integer, not a pointer, so it has its own type.
typedef unsigned long clap_xwnd;

typedef struct clap_window
{
    // One of the CLAP_WINDOW_API_* strings; it picks which union member is valid.
    const char* api;
    union
    {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
} clap_window_t;

typedef struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio; // then width / height stays aspect_ratio_width / aspect_ratio_height
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

typedef struct clap_plugin_gui
{
    bool (*is_api_supported) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api) (const clap_plugin_t* plugin, const char** api, bool* is_floating);
    // Calls run from create, through set_parent or set_transient and show, to hide and destroy;
    // sizes passed to get_size and set_size are in the units of the chosen api.
    bool (*create) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy) (const clap_plugin_t* plugin);
    bool (*set_scale) (const clap_plugin_t* plugin, double scale);
    bool (*get_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize) (const clap_plugin_t* plugin);
    bool (*get_resize_hints) (const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    bool (*adjust_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size) (const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent) (const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient) (const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title) (const clap_plugin_t* plugin, const char* title);
    bool (*show) (const clap_plugin_t* plugin);
    bool (*hide) (const clap_plugin_t* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui
{
    void (*resize_hints_changed) (const clap_host_t* host);
    // Returns false when the host refuses the new size.
    bool (*request_resize) (const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show) (const clap_host_t* host);
    bool (*request_hide) (const clap_host_t* host);
    // was_destroyed is true when the host destroyed the window, so the plug-in must call destroy
    // and not reuse it.
    void (*closed) (const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

} // extern "C"

// Layout checks for the x86_64 / AArch64 ABIs this module is built for.
static_assert (sizeof (clap_event_header_t) == 16);
// Header 16 plus param_id 4, padded to 24 for the cookie pointer; note_id sits at 32, port_index
// at 36, channel at 38 and key at 40, padded to 48 for the double, which makes 56 in all.
static_assert (sizeof (clap_event_param_value_t) == 56 && offsetof (clap_event_param_value_t, value) == 48);
static_assert (offsetof (clap_event_param_value_t, cookie) == 24);
// Header 16, port_index 2 and three data bytes make 21, padded to 24 for 4-byte alignment.
static_assert (sizeof (clap_event_midi_t) == 24);
// Two pointers (16), two uint32 (8) and one uint64 (8) make 32.
static_assert (sizeof (clap_audio_buffer_t) == 32);
// id and flags make 8, the cookie pointer 8, the name 256, the module 1024 and three doubles 24,
// which is 1320 in total.
static_assert (sizeof (clap_param_info_t) == 8 + 8 + 256 + 1024 + 24);
// id 4 and name 256 end at 260, flags and channel_count at 268, and the pointer is padded to 272.
static_assert (offsetof (clap_audio_port_info_t, port_type) == 4 + 256 + 8 + 4);
// steady_time 8, frames_count 4 plus 4 of padding, three pointers to 40, the two counts to 48,
// then two pointers end at 64.
static_assert (sizeof (clap_process_t) == 64);
// id and name end at 260, the two port counts at 268, and has_main_input sits at 268, padded to
// 272.
static_assert (offsetof (clap_audio_ports_config_t, main_input_channel_count) == 272);
// The channel count ends at 276, so the pointer is padded to 280; has_main_output at 288 is padded
// to 292 for the output count, so its port type pointer starts at 296 and the struct ends at 304.
static_assert (offsetof (clap_audio_ports_config_t, main_input_port_type) == 280);
static_assert (offsetof (clap_audio_ports_config_t, main_output_port_type) == 296);
static_assert (sizeof (clap_audio_ports_config_t) == 304);
static_assert (sizeof (clap_plugin_timer_support_t) == 8 && sizeof (clap_host_timer_support_t) == 16);
static_assert (sizeof (clap_plugin_posix_fd_support_t) == 8 && sizeof (clap_host_posix_fd_support_t) == 24);
// api pointer 8 plus the union of pointer-sized members 8; every union member starts at offset 8.
static_assert (sizeof (clap_window_t) == 16 && offsetof (clap_window_t, x11) == 8);
// Three bools at 0 to 2, padded to 4 for the two uint32 values, which end at 12.
static_assert (sizeof (clap_gui_resize_hints_t) == 12 && offsetof (clap_gui_resize_hints_t, aspect_ratio_width) == 4);
static_assert (sizeof (clap_plugin_gui_t) == 15 * sizeof (void*));
// set_parent is the eleventh function pointer, after ten earlier entries.
static_assert (offsetof (clap_plugin_gui_t, set_parent) == 10 * sizeof (void*));
static_assert (sizeof (clap_host_gui_t) == 5 * sizeof (void*));
