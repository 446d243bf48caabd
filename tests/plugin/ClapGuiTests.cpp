// The CLAP module's editor as a CLAP host shows it: the host dlopen()s "BRAX TX9.clap", runs the
// plug-in's main-thread work from its own event loop (timers and watched file descriptors),
// embeds the editor into an X11 window of its own on the virtual display, sizes it and
// destroys it again.
#include <gtest/gtest.h>

#include "plugin/clap/ClapAbi.h"
#include "tests/plugin/ClapTestEvents.h"
#include "tests/support/WaitLimit.h"
#include "tests/support/KeyboardHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using brax::testing::ByteStream;
using brax::testing::clapFactory;
using brax::testing::describeHost;
using brax::testing::extension;
using brax::testing::EventList;
using brax::testing::OutputEvents;

using brax::testsupport::waitLimitMs;

//==============================================================================
// X errors from either connection must never end the test process: the module's framework
// restores Xlib's default handler (which exits) when its window system shuts down.
// BadAtom is left out: without a window manager some window-manager atoms do not exist, and
// the framework's first read of one fails.
int xErrors = 0;
int countXError (Display*, XErrorEvent* e)
{
    if (e == nullptr || e->error_code != BadAtom)
        ++xErrors;
    return 0;
}
void installOwnXErrorHandler() { XSetErrorHandler (countXError); }

//==============================================================================
// A host with a main-thread event loop: timers and file descriptors the plug-in registers,
// the gui requests it makes, and what it is told about changes.
struct GuiHost
{
    clap_host_t host {};
    std::map<clap_id, uint32_t> timers;
    std::map<int, clap_posix_fd_flags_t> fds;
    int fdRegistrations = 0;
    int fdUnregistrations = 0;
    int hintChanges = 0;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    clap_id nextTimer = 1;
    bool offersFds = true;
    std::atomic<bool> callbackRequested { false };
    int rescans = 0;
    int dirtyMarks = 0;
    std::atomic<int> flushRequests { 0 };

    static GuiHost& of (const clap_host_t* h) { return *static_cast<GuiHost*> (h->host_data); }

    GuiHost()
    {
        describeHost (host, this, "BRAX gui test host");
        host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
        {
            if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timerExt;
            if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return of (h).offersFds ? &fdExt : nullptr;
            if (std::strcmp (id, CLAP_EXT_GUI) == 0) return &guiExt;
            if (std::strcmp (id, CLAP_EXT_PARAMS) == 0) return &paramsExt;
            if (std::strcmp (id, CLAP_EXT_STATE) == 0) return &stateExt;
            return nullptr;
        };
        host.request_restart = [] (const clap_host_t*) {};
        host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t* h) { of (h).callbackRequested = true; };
    }

    static const clap_host_timer_support_t timerExt;
    static const clap_host_posix_fd_support_t fdExt;
    static const clap_host_gui_t guiExt;
    static const clap_host_params_t paramsExt;
    static const clap_host_state_t stateExt;
};

const clap_host_params_t GuiHost::paramsExt {
    [] (const clap_host_t* h, clap_param_rescan_flags) { ++of (h).rescans; },
    [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [] (const clap_host_t* h) { ++of (h).flushRequests; }
};

const clap_host_state_t GuiHost::stateExt { [] (const clap_host_t* h) { ++of (h).dirtyMarks; } };

const clap_host_timer_support_t GuiHost::timerExt {
    [] (const clap_host_t* h, uint32_t period, clap_id* id)
    {
        auto& self = of (h);
        *id = self.nextTimer++;
        self.timers[*id] = std::max (1u, period);
        return true;
    },
    [] (const clap_host_t* h, clap_id id) { return of (h).timers.erase (id) == 1; }
};

const clap_host_posix_fd_support_t GuiHost::fdExt {
    [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
    {
        auto& self = of (h);
        if (fd < 0 || self.fds.count (fd) != 0)
            return false;
        self.fds[fd] = flags;
        ++self.fdRegistrations;
        return true;
    },
    [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
    {
        auto& self = of (h);
        if (self.fds.count (fd) == 0)
            return false;
        self.fds[fd] = flags;
        return true;
    },
    [] (const clap_host_t* h, int fd)
    {
        auto& self = of (h);
        if (self.fds.erase (fd) != 1)
            return false;
        ++self.fdUnregistrations;
        return true;
    }
};

const clap_host_gui_t GuiHost::guiExt {
    [] (const clap_host_t* h) { ++of (h).hintChanges; },
    [] (const clap_host_t* h, uint32_t w, uint32_t hgt) { of (h).resizeRequests.emplace_back (w, hgt); return true; },
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t*, bool) {}
};

//==============================================================================
// The centre of a panel control in editor pixels at 100 %, from the asset pack's layout file
// (regions at three times the size, the panel 51 pixels below the top). Read with a plain
// search: the test has no JSON reader of its own.
std::pair<float, float> panelControlCentre (const std::string& key)
{
    std::ifstream in (BRAX_PANEL_LAYOUT);
    const std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    const auto at = text.find ("\"" + key + "\": {");
    if (at == std::string::npos)
        return { 0.0f, 0.0f };
    const auto region = text.find ("\"region_3x\": [", at);
    if (region == std::string::npos)
        return { 0.0f, 0.0f };
    float v[4] {};
    std::istringstream numbers (text.substr (region + 14, 64));
    char comma = 0;
    numbers >> v[0] >> comma >> v[1] >> comma >> v[2] >> comma >> v[3];
    return { (v[0] + v[2] * 0.5f) / 3.0f, 51.0f + (v[1] + v[3] * 0.5f) / 3.0f };
}

//==============================================================================
// The host's audio thread: blocks of a quiet stereo tone (and a quiet sidechain) every few
// milliseconds until stopped; the first block carries the given events. What the plug-in
// sends back is kept in `out`, to be read once the thread has stopped.
class AudioThread
{
public:
    AudioThread (const clap_plugin_t* p, const EventList& firstBlockEvents) : plugin (p), first (firstBlockEvents)
    {
        worker = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (worker.joinable())
            worker.join();
    }

    OutputEvents out;
    std::atomic<uint64_t> blocks { 0 }; // processed so far

private:
    void run()
    {
        constexpr uint32_t frames = 480;
        std::vector<std::vector<float>> buffers (6, std::vector<float> (frames, 0.0f));
        float* in[2] = { buffers[0].data(), buffers[1].data() };
        float* sidechain[2] = { buffers[2].data(), buffers[3].data() };
        float* outs[2] = { buffers[4].data(), buffers[5].data() };
        clap_audio_buffer_t inputs[2] = { { in, nullptr, 2, 0, 0 }, { sidechain, nullptr, 2, 0, 0 } };
        clap_audio_buffer_t outputs[1] = { { outs, nullptr, 2, 0, 0 } };
        const EventList none;
        auto process = brax::testing::processCall (frames, inputs, outputs, &first.list, &out.list);

        plugin->start_processing (plugin);
        for (uint64_t block = 0; running; ++block)
        {
            for (uint32_t i = 0; i < frames; ++i)
                buffers[0][i] = buffers[1][i] = 0.25f * (float) std::sin (0.13 * (double) (block * frames + i));
            process.steady_time = (int64_t) (block * frames);
            process.in_events = block == 0 ? &first.list : &none.list;
            plugin->process (plugin, &process);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        plugin->stop_processing (plugin);
    }

    const clap_plugin_t* plugin;
    const EventList& first;
    std::atomic<bool> running { true };
    std::thread worker;
};

// A pointer event sent through the X server to a window, so no other window can take it:
// motion, or a press or release of the first button, at (x, y) in the window.
void sendPointerEvent (Display* display, Window w, int type, int x, int y, unsigned int state, long mask)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates (display, w, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);

    // Motion and button events share their leading fields.
    XEvent ev {};
    ev.xbutton.type = type;
    ev.xbutton.send_event = True;
    ev.xbutton.display = display;
    ev.xbutton.window = w;
    ev.xbutton.root = DefaultRootWindow (display);
    ev.xbutton.time = CurrentTime;
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.x_root = rootX;
    ev.xbutton.y_root = rootY;
    ev.xbutton.state = state;
    ev.xbutton.same_screen = True;
    if (type == MotionNotify)
        ev.xmotion.is_hint = NotifyNormal;
    else
        ev.xbutton.button = Button1;
    XSendEvent (display, w, True, mask, &ev);
    XFlush (display);
}

//==============================================================================
// One instance and a top-level X window of the host's own to embed its editor into.
class ClapGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (clapFactory(), nullptr) << "could not load " << BRAX_CLAP_PATH;
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display";
        installOwnXErrorHandler();

        plugin = createPlugin();
        ASSERT_NE (plugin, nullptr);
        gui = extension<clap_plugin_gui_t> (plugin, CLAP_EXT_GUI);
        ASSERT_NE (gui, nullptr);

        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1800, 1000, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
        {
            plugin->destroy (plugin);
            installOwnXErrorHandler();
        }
        if (display != nullptr)
        {
            if (parent != 0)
                XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
    }

    const clap_plugin_t* createPlugin()
    {
        auto* p = brax::testing::createPlugin (&host.host);
        if (p != nullptr && ! p->init (p))
        {
            p->destroy (p);
            return nullptr;
        }
        return p;
    }

    // The host's event loop: waits on the watched descriptors, calls on_fd for the ready ones
    // and on_timer when a timer is due, until the time is up or the condition holds.
    bool runLoop (int milliseconds, const std::function<bool()>& until = {})
    {
        auto* fdSupport = extension<clap_plugin_posix_fd_support_t> (plugin, CLAP_EXT_POSIX_FD_SUPPORT);
        auto* timerSupport = extension<clap_plugin_timer_support_t> (plugin, CLAP_EXT_TIMER_SUPPORT);
        const auto end = Clock::now() + std::chrono::milliseconds (milliseconds);
        std::map<clap_id, Clock::time_point> due;

        while (Clock::now() < end)
        {
            if (until && until())
                return true;

            std::vector<pollfd> pfds;
            for (const auto& [fd, flags] : host.fds)
                pfds.push_back ({ fd, (short) (((flags & CLAP_POSIX_FD_READ) != 0 ? POLLIN : 0)
                                               | ((flags & CLAP_POSIX_FD_WRITE) != 0 ? POLLOUT : 0)), 0 });
            ::poll (pfds.data(), pfds.size(), 5);
            for (const auto& p : pfds)
                if (p.revents != 0 && fdSupport != nullptr && host.fds.count (p.fd) != 0)
                    fdSupport->on_fd (plugin, p.fd, ((p.revents & POLLIN) != 0 ? (uint32_t) CLAP_POSIX_FD_READ : 0u)
                                                        | ((p.revents & (POLLERR | POLLHUP)) != 0 ? (uint32_t) CLAP_POSIX_FD_ERROR : 0u));

            const auto now = Clock::now();
            for (const auto& [id, period] : std::map<clap_id, uint32_t> (host.timers))
            {
                auto& next = due[id];
                if (now >= next && timerSupport != nullptr)
                {
                    timerSupport->on_timer (plugin, id);
                    next = now + std::chrono::milliseconds (period);
                }
            }

            if (host.callbackRequested.exchange (false))
                plugin->on_main_thread (plugin);

            while (XPending (display) > 0)
            {
                XEvent ev;
                XNextEvent (display, &ev);
            }
        }
        return until && until();
    }

    std::vector<Window> children (Window w) const
    {
        Window root = 0, par = 0, *list = nullptr;
        unsigned int n = 0;
        std::vector<Window> result;
        if (XQueryTree (display, w, &root, &par, &list, &n) != 0 && list != nullptr)
        {
            result.assign (list, list + n);
            XFree (list);
        }
        return result;
    }

    // The size of the parent's one child window (the embedded editor), or 0 x 0.
    std::pair<int, int> embeddedSize() const
    {
        const auto kids = children (parent);
        if (kids.size() != 1)
            return { 0, 0 };
        XWindowAttributes a {};
        if (XGetWindowAttributes (display, kids.front(), &a) == 0 || a.map_state != IsViewable)
            return { 0, 0 };
        return { a.width, a.height };
    }

    // True once the embedded editor has drawn itself: its window's centre is no longer the
    // black of a fresh window. Drawing runs from the framework's message loop, so this holds
    // only when the host's event loop drives it.
    bool painted() const
    {
        const auto kids = children (parent);
        if (kids.size() != 1)
            return false;
        XWindowAttributes a {};
        if (XGetWindowAttributes (display, kids.front(), &a) == 0 || a.map_state != IsViewable)
            return false;
        XImage* image = XGetImage (display, kids.front(), a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        const unsigned long pixel = XGetPixel (image, 0, 0);
        XDestroyImage (image);
        return (pixel & 0xffffffUL) != 0;
    }

    // A click on a panel control of the embedded editor at a scale: motion, press and release
    // sent through the X server to the editor's window (no other window can take them).
    void clickPanelControl (const char* key, float scale)
    {
        const auto centre = panelControlCentre (key);
        ASSERT_GT (centre.first, 0.0f) << "no " << key << " in " << BRAX_PANEL_LAYOUT;
        const auto kids = children (parent);
        ASSERT_EQ (kids.size(), 1u);
        const Window w = kids.front();
        const int x = (int) std::lround (centre.first * scale), y = (int) std::lround (centre.second * scale);
        for (const auto& [type, state, mask] : { std::tuple<int, unsigned int, long> { MotionNotify, 0, PointerMotionMask },
                                                 { ButtonPress, 0, ButtonPressMask },
                                                 { ButtonRelease, Button1Mask, ButtonReleaseMask } })
        {
            sendPointerEvent (display, w, type, x, y, state, mask);
            runLoop (60);
        }
    }

    // The editor's window, embedded in the parent.
    Window editorWindow() const
    {
        const auto kids = children (parent);
        return kids.size() == 1 ? kids.front() : 0;
    }

    void sendPointer (int type, int x, int y, unsigned int state, long mask)
    {
        sendPointerEvent (display, editorWindow(), type, x, y, state, mask);
        runLoop (60);
    }

    // A click at (x, y) in the editor's window.
    void clickAt (float x, float y)
    {
        const int ix = (int) std::lround (x), iy = (int) std::lround (y);
        sendPointer (MotionNotify, ix, iy, 0, PointerMotionMask);
        sendPointer (ButtonPress, ix, iy, 0, ButtonPressMask);
        sendPointer (ButtonRelease, ix, iy, Button1Mask, ButtonReleaseMask);
    }

    void sendKey (KeySym symbol)
    {
        const Window w = editorWindow();
        XSetInputFocus (display, w, RevertToParent, CurrentTime);
        XFlush (display);
        runLoop (60);
        for (const int type : { KeyPress, KeyRelease })
        {
            XEvent ev {};
            ev.xkey.type = type;
            ev.xkey.send_event = True;
            ev.xkey.display = display;
            ev.xkey.window = w;
            ev.xkey.root = DefaultRootWindow (display);
            ev.xkey.time = CurrentTime;
            ev.xkey.keycode = XKeysymToKeycode (display, symbol);
            ev.xkey.same_screen = True;
            XSendEvent (display, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
            XFlush (display);
            runLoop (60);
        }
    }

    // The pixels of an area of the editor's window, or of another window (empty when there is
    // no window).
    struct Area
    {
        int x, y, w, h;
    };

    std::vector<unsigned long> capture (Area area, Window window = 0) const
    {
        std::vector<unsigned long> pixels;
        const Window w = window != 0 ? window : editorWindow();
        XImage* image = w != 0 ? XGetImage (display, w, area.x, area.y, (unsigned int) area.w, (unsigned int) area.h, AllPlanes, ZPixmap)
                               : nullptr;
        if (image == nullptr)
            return pixels;
        pixels.reserve ((size_t) (area.w * area.h));
        for (int row = 0; row < area.h; ++row)
            for (int col = 0; col < area.w; ++col)
                pixels.push_back (XGetPixel (image, col, row) & 0xffffffUL);
        XDestroyImage (image);
        return pixels;
    }

    // The area's pixels once its painting has settled: two captures in a row, with the
    // host's event loop running between them, agree. Empty when they never do.
    std::vector<unsigned long> settledPixels (Area area)
    {
        auto previous = capture (area);
        const auto end = Clock::now() + std::chrono::milliseconds (waitLimitMs);
        while (Clock::now() < end)
        {
            runLoop (100);
            auto next = capture (area);
            if (! next.empty() && next == previous)
                return next;
            previous = std::move (next);
        }
        return {};
    }

    // Opens the preset browser from the top bar's preset name (editor at 1.275) and loads the
    // second preset with the keyboard: "Kick Front Door", 4:1, release 120 ms.
    void loadTheSecondPresetFromTheBrowser()
    {
        ASSERT_NE (editorWindow(), 0u);
        // The rows of the browser's list at 100 % (the panel's knobs before it opens).
        const Area list { 300, 80, 860, 195 };
        const auto panel = settledPixels (list);
        ASSERT_FALSE (panel.empty()) << "the editor's picture never settled";

        // The preset name field: (141.9, 6.5, 276, 26) in the top bar, drawn at 1.275.
        const int x = (int) std::lround (279.9 * 1.275), y = (int) std::lround (19.5 * 1.275);
        sendPointer (MotionNotify, x, y, 0, PointerMotionMask);
        sendPointer (ButtonPress, x, y, 0, ButtonPressMask);
        sendPointer (ButtonRelease, x, y, Button1Mask, ButtonReleaseMask);
        ASSERT_TRUE (runLoop (waitLimitMs, [&] { return capture (list) != panel; })) << "the browser did not open";

        // Each arrow key moves the list's selection, which the list shows: the first preset
        // (nothing was selected), then the second.
        for (int key = 0; key < 2; ++key)
        {
            const auto shown = settledPixels (list);
            ASSERT_FALSE (shown.empty()) << "the browser's picture never settled";
            sendKey (XK_Down);
            ASSERT_TRUE (runLoop (waitLimitMs, [&] { return capture (list) != shown; })) << "the list did not take the key";
        }
        sendKey (XK_Return); // load it and close the list
    }

    // A drag on a panel knob at a scale: press at its centre, move up in steps (down for a
    // negative count), release. Returns the host's dirty marks counted while the button was
    // still down.
    int dragPanelKnob (const char* key, float scale, int steps)
    {
        const auto centre = panelControlCentre (key);
        EXPECT_GT (centre.first, 0.0f) << "no " << key << " in " << BRAX_PANEL_LAYOUT;
        const int x = (int) std::lround (centre.first * scale), y = (int) std::lround (centre.second * scale);
        sendPointer (MotionNotify, x, y, 0, PointerMotionMask);
        sendPointer (ButtonPress, x, y, 0, ButtonPressMask);
        for (int i = 1; i <= std::abs (steps); ++i)
            sendPointer (MotionNotify, x, y - 8 * (steps < 0 ? -i : i), Button1Mask, ButtonMotionMask | PointerMotionMask);
        runLoop (200);
        const int marksDuringDrag = host.dirtyMarks;
        sendPointer (ButtonRelease, x, y - 8 * steps, Button1Mask, ButtonReleaseMask);
        return marksDuringDrag;
    }

    // What the host reads of a parameter, by the parameter's name: its id and current value;
    // false when there is no such parameter.
    bool readParameter (const char* name, clap_id& id, double& value) const
    {
        auto* params = extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS);
        for (uint32_t i = 0; params != nullptr && i < params->count (plugin); ++i)
        {
            clap_param_info_t info {};
            if (params->get_info (plugin, i, &info) && std::strcmp (info.name, name) == 0)
            {
                id = info.id;
                return params->get_value (plugin, info.id, &value);
            }
        }
        return false;
    }

    // The plug-in's text for a parameter's current value, by the parameter's name; "?" when
    // there is no such parameter.
    std::string valueText (const char* name) const
    {
        auto* params = extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS);
        clap_id id = 0;
        double v = 0.0;
        char buffer[128] = {};
        if (readParameter (name, id, v) && params->value_to_text (plugin, id, v, buffer, sizeof (buffer)))
            return std::string (buffer);
        return std::string ("?");
    }

    // A parameter's current value as the host reads it, by the parameter's name; NaN when there
    // is no such parameter.
    double valueOf (const char* name) const
    {
        clap_id id = 0;
        double v = std::numeric_limits<double>::quiet_NaN();
        return readParameter (name, id, v) ? v : std::numeric_limits<double>::quiet_NaN();
    }

    // Embeds the editor and waits until it has painted itself; its window, or 0.
    Window embedPainted()
    {
        embed();
        if (HasFatalFailure() || ! runLoop (waitLimitMs, [&] { return painted(); }))
            return 0;
        return editorWindow();
    }

    // The host's keyboard around the embedded editor, on an X connection of its own.
    std::unique_ptr<brax::testsupport::KeyboardHost>
        hostKeyboard (brax::testsupport::KeyboardHost::Keeps keeps = brax::testsupport::KeyboardHost::Keeps::ownWindow)
    {
        auto keys = std::make_unique<brax::testsupport::KeyboardHost> (parent, [this] (int ms) { runLoop (ms); }, keeps);
        EXPECT_NE (keys->get(), nullptr) << "no X display";
        if (keys->get() != nullptr)
            keys->takeTheKeyboard();
        return keys;
    }

    void embed()
    {
        ASSERT_TRUE (gui->create (plugin, CLAP_WINDOW_API_X11, false));
        installOwnXErrorHandler();
        gui->set_scale (plugin, 1.0);
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (plugin, &window));
        ASSERT_TRUE (gui->show (plugin));
    }

    void close()
    {
        gui->destroy (plugin);
        installOwnXErrorHandler();
        runLoop (100);
    }

    std::pair<uint32_t, uint32_t> size() const
    {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE (gui->get_size (plugin, &w, &h));
        return { w, h };
    }

    GuiHost host;
    Display* display = nullptr;
    Window parent = 0;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
};

TEST_F (ClapGui, OffersEmbeddedX11WindowsOnly)
{
    EXPECT_TRUE (gui->is_api_supported (plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (plugin, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE (gui->is_api_supported (plugin, CLAP_WINDOW_API_WIN32, false));

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (plugin, &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE (floating);
    EXPECT_NE (extension<clap_plugin_posix_fd_support_t> (plugin, CLAP_EXT_POSIX_FD_SUPPORT), nullptr);

    // Nothing works before create, and a floating window is refused.
    uint32_t w = 0, h = 0;
    EXPECT_FALSE (gui->get_size (plugin, &w, &h));
    EXPECT_FALSE (gui->show (plugin));
    EXPECT_FALSE (gui->create (plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->create (plugin, CLAP_WINDOW_API_WAYLAND, false));
    gui->destroy (plugin); // harmless without a window
}

TEST_F (ClapGui, EmbedsInAHostWindowResizesAndCloses)
{
    embed();
    ASSERT_FALSE (HasFatalFailure());

    // The framework's event-loop descriptors, the X connection's among them, are watched.
    EXPECT_GE (host.fds.size(), 2u);

    const auto fitted = size(); // named, not bound: lambdas below capture them
    const auto w = fitted.first, h = fitted.second;
    ASSERT_GT (w, 0u);
    ASSERT_GT (h, 0u);
    EXPECT_TRUE (runLoop (waitLimitMs, [&] { return embeddedSize() == std::pair<int, int> ((int) w, (int) h); }))
        << "embedded window " << embeddedSize().first << " x " << embeddedSize().second;
    EXPECT_TRUE (runLoop (waitLimitMs, [&] { return painted(); }));

    // The editor's fixed shape, drawer closed: 1200 : 329, from 75 % to 200 %.
    EXPECT_EQ (std::make_pair (w, h), std::make_pair (1200u, 329u));
    EXPECT_TRUE (gui->can_resize (plugin));
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (gui->get_resize_hints (plugin, &hints));
    EXPECT_TRUE (hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
    EXPECT_EQ (std::make_pair (hints.aspect_ratio_width, hints.aspect_ratio_height), std::make_pair (1200u, 329u));

    struct Row { uint32_t w, h, fitW, fitH; };
    const Row rows[] = {
        { 1500, 1000, 1500, 411 }, // width decides
        { 3000, 411, 1500, 411 },  // height decides
        { 100, 100, 900, 247 },    // the smallest size, 75 %
        { 5000, 5000, 2400, 658 }, // the largest, 200 %
    };
    for (const auto& row : rows)
    {
        uint32_t aw = row.w, ah = row.h;
        ASSERT_TRUE (gui->adjust_size (plugin, &aw, &ah));
        EXPECT_EQ (std::make_pair (aw, ah), std::make_pair (row.fitW, row.fitH)) << row.w << " x " << row.h;
    }

    ASSERT_TRUE (gui->set_size (plugin, 1500, 411));
    EXPECT_EQ (size(), std::make_pair (1500u, 411u));
    EXPECT_TRUE (runLoop (waitLimitMs, [&] { return embeddedSize() == std::pair<int, int> (1500, 411); }))
        << "embedded window " << embeddedSize().first << " x " << embeddedSize().second;

    // A click on the ADVANCED key opens the drawer at the same scale: the host hears of
    // the new shape and is asked for the new size.
    host.resizeRequests.clear();
    const int hintChangesBefore = host.hintChanges;
    clickPanelControl ("adv", 1.25f);
    EXPECT_TRUE (runLoop (waitLimitMs, [&] { return ! host.resizeRequests.empty() && size() == std::make_pair (1500u, 702u); }))
        << size().first << " x " << size().second;
    ASSERT_FALSE (host.resizeRequests.empty());
    EXPECT_EQ (host.resizeRequests.back(), std::make_pair (1500u, 702u));
    EXPECT_GT (host.hintChanges, hintChangesBefore);
    ASSERT_TRUE (gui->get_resize_hints (plugin, &hints));
    EXPECT_EQ (std::make_pair (hints.aspect_ratio_width, hints.aspect_ratio_height), std::make_pair (600u, 281u)); // 1200 : 562
    EXPECT_TRUE (runLoop (waitLimitMs, [&] { return embeddedSize() == std::pair<int, int> (1500, 702); }));

    clickPanelControl ("adv", 1.25f);
    EXPECT_TRUE (runLoop (waitLimitMs, [&] { return size() == std::make_pair (1500u, 411u); }));

    EXPECT_TRUE (gui->hide (plugin));
    EXPECT_TRUE (runLoop (waitLimitMs, [&] { return embeddedSize().first == 0; }));
    EXPECT_TRUE (gui->show (plugin));
    EXPECT_TRUE (runLoop (waitLimitMs, [&] { return embeddedSize().first > 0; }));

    close();
    EXPECT_TRUE (children (parent).empty());
    EXPECT_TRUE (host.fds.empty());
    EXPECT_EQ (host.fdRegistrations, host.fdUnregistrations);
    EXPECT_EQ (xErrors, 0);
}

TEST_F (ClapGui, RepeatedOpenAndCloseLeavesNothingBehind)
{
    const auto inUse = [] { return (long long) mallinfo2().uordblks; };
    constexpr int warmUp = 2, measured = 6;
    long long baseline = 0;

    for (int round = 0; round < warmUp + measured; ++round)
    {
        embed();
        ASSERT_FALSE (HasFatalFailure());
        EXPECT_TRUE (runLoop (waitLimitMs, [&] { return embeddedSize().first > 0 && painted(); })) << "round " << round;
        close();
        EXPECT_TRUE (children (parent).empty()) << "round " << round;
        EXPECT_TRUE (host.fds.empty()) << "round " << round;
        if (round == warmUp - 1)
            baseline = inUse();
    }

    // The first rounds fill process-wide caches (pictures, fonts); after them each round gives
    // back what it takes, to within a little bookkeeping. An editor left behind would keep its
    // whole component tree (about 75 kB) every round.
    EXPECT_LT ((inUse() - baseline) / measured, 32 * 1024);
    EXPECT_EQ (xErrors, 0);
}

// The preset browser under CLAP: a click on the preset name opens it, the keyboard picks the
// second factory preset, and the host reads its values back.
TEST_F (ClapGui, PresetNameOpensTheBrowserAndTheKeyboardLoadsAPreset)
{
    embed();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_TRUE (runLoop (waitLimitMs, [&] { return painted(); }));
    loadTheSecondPresetFromTheBrowser();
    ASSERT_FALSE (HasFatalFailure());

    ASSERT_NE (extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS), nullptr);
    EXPECT_TRUE (runLoop (waitLimitMs, [&] { return valueText ("Ratio") == "4:1"; })) << valueText ("Ratio");
    EXPECT_EQ (valueText ("Release"), "120 ms");

    close();
    EXPECT_EQ (xErrors, 0);
}

// The editor in a host that keeps the keyboard in a small window of its own beside the
// plug-in's: quick real clicks (XTest) open the save plate and the typed-value field, real keys
// type into them, none reaches the host, and the host gets the keyboard back after.
TEST_F (ClapGui, TextFieldsTakeTheKeyboardFromTheHostWhileEditedAndGiveItBack)
{
    const Window w = embedPainted();
    ASSERT_NE (w, 0u);
    ASSERT_NE (extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS), nullptr);
    auto keys = hostKeyboard();
    const auto hostHasTheKeyboard = [&] { return keys->holdsTheKeyboard(); };
    const auto saved = [] (const std::string& name)
    {
        const char* home = std::getenv ("HOME");
        if (home == nullptr)
            return false;
        for (const auto& entry : std::filesystem::recursive_directory_iterator (home))
            if (entry.path().filename() == name + ".brax8")
                return true;
        return false;
    };

    // The save plate's name field (editor pixels at 100 %: SAVE AS in the top bar), then Escape.
    // SAVE AS, clicked once the editor shows the pointer over it (the key's outline), as a hand
    // rests before it clicks: the editor notes the window that holds the keyboard when it sees
    // the pointer come in, and a loaded machine can give it the pointer's arrival only after
    // the host has reacted to the click. The host must still hold the keyboard then: the window
    // manager activates the host's new window on its own time, which may come after the host
    // took the keyboard; then the pointer goes away and comes back.
    const auto clickSaveAs = [&]
    {
        const Area key { 707 - 35, 25 - 15, 70, 30 };
        const auto resting = capture (key, w); // the host's keyboard window is the parent's child too
        for (int approach = 1;; ++approach)
        {
            keys->restPointerOn (w, 707, 25);
            EXPECT_TRUE (runLoop (waitLimitMs, [&] { return capture (key, w) != resting; })) << "the key did not show the pointer";
            if (hostHasTheKeyboard())
                break;
            if (approach == 3)
            {
                ADD_FAILURE() << "the host's window kept losing the keyboard before the pointer came in";
                break;
            }
            keys->parkPointerBelow (w, 707);
            EXPECT_TRUE (runLoop (waitLimitMs, [&] { return capture (key, w) == resting; })) << "the key kept showing the pointer";
            keys->takeTheKeyboard();
        }
        keys->quickClick (w, 707, 25);
    };

    clickSaveAs();
    keys->expectTheEditorTakesTheKeyboard (w);
    keys->type ({ XK_s, XK_n, XK_a, XK_r, XK_e, XK_Return });
    EXPECT_TRUE (keys->waitUntil ([&] { return saved ("snare"); }, waitLimitMs)) << "no preset saved under the typed name";
    EXPECT_TRUE (keys->waitUntil (hostHasTheKeyboard, waitLimitMs)) << "the host did not get the keyboard back";

    keys->takeTheKeyboard();
    clickSaveAs();
    keys->expectTheEditorTakesTheKeyboard (w);
    keys->type ({ XK_t, XK_o, XK_m, XK_Escape });
    EXPECT_TRUE (keys->waitUntil (hostHasTheKeyboard, waitLimitMs)) << "Escape did not end the editing";
    keys->type ({ XK_Return }); // reaches the host: the plate is closed and saves nothing
    EXPECT_TRUE (keys->waitUntil ([&] { return keys->keysAtHost() > 0; }, waitLimitMs)) << "the key did not reach the host";
    EXPECT_FALSE (saved ("tom"));

    // The typed-value field: Ctrl-click on the ATTACK knob, a number and Return.
    keys->takeTheKeyboard();
    keys->key (XK_Control_L, true);
    keys->quickClick (w, 742, 164);
    keys->key (XK_Control_L, false);
    keys->expectTheEditorTakesTheKeyboard (w);
    keys->type ({ XK_5, XK_Return });
    EXPECT_TRUE (keys->waitUntil ([&] { return valueText ("Attack").rfind ("5", 0) == 0; }, waitLimitMs)) << valueText ("Attack");
    EXPECT_TRUE (keys->waitUntil (hostHasTheKeyboard, waitLimitMs)) << "the host did not get the keyboard back";

    close();
    EXPECT_EQ (xErrors, 0);
}

// A quick click on the preset name opens the browser with the keyboard: its list takes the
// arrows and Return at once, with no further click, and the host gets the keyboard back.
TEST_F (ClapGui, TheBrowserTakesTheKeyboardAsItOpensAndGivesItBack)
{
    const Window w = embedPainted();
    ASSERT_NE (w, 0u);
    ASSERT_NE (extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS), nullptr);
    auto keys = hostKeyboard();

    // The preset name field, (141.9, 6.5, 276, 26) in the top bar drawn at 1.275; then the
    // second factory preset: "Kick Front Door", 4:1, release 120 ms.
    keys->quickClick (w, (int) std::lround (279.9 * 1.275), (int) std::lround (19.5 * 1.275));
    keys->type ({ XK_Down, XK_Down, XK_Return });
    EXPECT_TRUE (keys->waitUntil ([&] { return valueText ("Ratio") == "4:1"; }, waitLimitMs)) << valueText ("Ratio");
    EXPECT_EQ (valueText ("Release"), "120 ms");
    EXPECT_EQ (keys->keysAtHost(), 0);
    EXPECT_TRUE (keys->waitUntil ([&] { return keys->holdsTheKeyboard(); }, waitLimitMs)) << "the host did not get the keyboard back";

    close();
    EXPECT_EQ (xErrors, 0);
}

// After a click on a knob the editor's window has the keyboard (the framework's answer to any
// click): the next key it does not use reaches the host's keyboard window, press and release,
// and the host keeps the keyboard. A host that keeps the keyboard on its top-level window (as
// Qt does) gets the keys that come to the editor while the pointer rests over it.
TEST_F (ClapGui, KeysTheEditorDoesNotUseReachTheHost)
{
    const Window w = embedPainted();
    ASSERT_NE (w, 0u);
    using Keeps = brax::testsupport::KeyboardHost::Keeps;

    for (const auto keeps : { Keeps::ownWindow, Keeps::topLevelWindow })
    {
        SCOPED_TRACE (keeps == Keeps::ownWindow ? "keyboard window of its own" : "keyboard on the top-level window");
        auto keys = hostKeyboard (keeps);
        if (keeps == Keeps::ownWindow)
        {
            keys->quickClick (w, 742, 164); // the ATTACK knob, at 100 %
            EXPECT_TRUE (keys->waitUntil ([&] { return keys->holdsTheKeyboard (w); }, waitLimitMs)) << "the click gave the editor no keyboard";
        }
        else
        {
            keys->restPointerOn (w, 600, 200);
        }

        keys->type ({ XK_space });
        EXPECT_TRUE (keys->waitUntil ([&] { return keys->keysAtHost() == 1 && keys->releasesAtHost() == 1; }, waitLimitMs))
            << keys->keysAtHost() << " presses and " << keys->releasesAtHost() << " releases at the host";
        EXPECT_TRUE (keys->holdsTheKeyboard()) << "the host did not keep the keyboard";
    }

    close();
    EXPECT_EQ (xErrors, 0);
}

// After a drag on a knob the editor has the keyboard: Ctrl+Z undoes the drag as the UNDO key
// does and Ctrl+Y redoes it, neither reaches the host, and the next key the editor does not use
// still does.
TEST_F (ClapGui, CtrlZUndoesAKnobDragAndTheHostKeepsItsKeys)
{
    const Window w = embedPainted();
    ASSERT_NE (w, 0u);
    ASSERT_NE (extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS), nullptr);
    auto keys = hostKeyboard();

    const auto before = valueText ("Attack");
    keys->drag (w, 742, 164, 0, -40); // the ATTACK knob, at 100 %
    ASSERT_TRUE (keys->waitUntil ([&] { return valueText ("Attack") != before; }, waitLimitMs)) << "the drag moved nothing";
    const auto dragged = valueText ("Attack");

    keys->typeWith ({ XK_Control_L }, XK_z);
    EXPECT_TRUE (keys->waitUntil ([&] { return valueText ("Attack") == before; }, waitLimitMs)) << valueText ("Attack");
    keys->typeWith ({ XK_Control_L }, XK_y);
    EXPECT_TRUE (keys->waitUntil ([&] { return valueText ("Attack") == dragged; }, waitLimitMs)) << valueText ("Attack");
    EXPECT_EQ (keys->keysAtHost(), 0);

    keys->type ({ XK_space });
    EXPECT_TRUE (keys->waitUntil ([&] { return keys->keysAtHost() == 1 && keys->releasesAtHost() == 1; }, waitLimitMs))
        << keys->keysAtHost() << " presses and " << keys->releasesAtHost() << " releases at the host";
    EXPECT_TRUE (keys->holdsTheKeyboard());

    close();
    EXPECT_EQ (xErrors, 0);
}

TEST_F (ClapGui, ClosingTheInstanceClosesAnOpenEditor)
{
    embed();
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_TRUE (runLoop (waitLimitMs, [&] { return embeddedSize().first > 0; }));

    plugin->destroy (plugin); // the host forgot gui->destroy
    plugin = nullptr;
    installOwnXErrorHandler();
    XSync (display, False);
    EXPECT_TRUE (children (parent).empty());
    EXPECT_TRUE (host.fds.empty());
}

// Opening a saved session: the host makes the instance, activates it, gives it its state,
// sends back the parameter values it keeps itself, opens and sizes the editor and runs its
// event loop and the audio. None of that may reach the host as a change (it would ask to save
// an untouched session); a change the user then makes does.
TEST_F (ClapGui, OpeningASavedSessionTellsTheHostOfNoChange)
{
    auto* params = extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS);
    auto* state = extension<clap_plugin_state_t> (plugin, CLAP_EXT_STATE);
    ASSERT_TRUE (params != nullptr && state != nullptr);
    const auto idOf = [&] (const char* name)
    {
        for (uint32_t i = 0; i < params->count (plugin); ++i)
        {
            clap_param_info_t info {};
            if (params->get_info (plugin, i, &info) && std::strcmp (info.name, name) == 0)
                return info.id;
        }
        ADD_FAILURE() << "no parameter " << name;
        return CLAP_INVALID_ID;
    };

    // The session as it was saved: settings away from their defaults (the oversampling among
    // them, so the restored delay differs from the activated one), the editor at 125 %.
    EventList settings;
    settings.addParam (idOf ("Ratio"), 5.0, 0);
    settings.addParam (idOf ("Input"), 4.5, 0);
    settings.addParam (idOf ("SC EQ Freq"), 2500.0, 0);
    settings.addParam (idOf ("Oversampling"), 2.0, 0);
    OutputEvents ignored;
    params->flush (plugin, &settings.list, &ignored.list);
    embed();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_TRUE (gui->set_size (plugin, 1500, 411));
    EXPECT_TRUE (runLoop (waitLimitMs, [&] { return embeddedSize() == std::pair<int, int> (1500, 411); }));
    close();
    ByteStream saved;
    ASSERT_TRUE (state->save (plugin, &saved.out));

    // The host keeps the values of the automatable parameters itself and sends them back.
    EventList hostValues;
    for (uint32_t i = 0; i < params->count (plugin); ++i)
    {
        clap_param_info_t info {};
        double value = 0.0;
        if (params->get_info (plugin, i, &info) && (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0
            && params->get_value (plugin, info.id, &value))
            hostValues.addParam (info.id, value, 0);
    }
    plugin->destroy (plugin);
    installOwnXErrorHandler();

    // The session opens.
    host.rescans = 0;
    host.dirtyMarks = 0;
    host.flushRequests = 0;
    plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    gui = extension<clap_plugin_gui_t> (plugin, CLAP_EXT_GUI);
    params = extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS);
    state = extension<clap_plugin_state_t> (plugin, CLAP_EXT_STATE);
    ASSERT_TRUE (plugin->activate (plugin, 48000.0, 32, 1024));
    ASSERT_TRUE (state->load (plugin, &saved.in));
    double ratio = 0.0;
    EXPECT_TRUE (params->get_value (plugin, idOf ("Ratio"), &ratio) && ratio == 5.0);
    {
        AudioThread audio (plugin, hostValues);
        embed();
        ASSERT_FALSE (HasFatalFailure());
        uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (plugin, &w, &h));
        EXPECT_EQ (std::make_pair (w, h), std::make_pair (1500u, 411u));
        ASSERT_TRUE (gui->adjust_size (plugin, &w, &h));
        ASSERT_TRUE (gui->set_size (plugin, w, h)); // the host fits its window to the editor
        EXPECT_TRUE (runLoop (waitLimitMs, [&] { return painted(); }));
        runLoop (1000);
        close(); // and the user closes the editor again
        audio.stop();
        EXPECT_TRUE (audio.out.types.empty()) << audio.out.types.size() << " events, the first of type " << audio.out.types.front();
    }
    EXPECT_EQ (host.dirtyMarks, 0);
    EXPECT_EQ (host.rescans, 0);
    EXPECT_EQ (host.flushRequests.load(), 0);

    // The user opens the editor and switches ALL-IN on: the host is asked for a flush and hears
    // of the new value.
    {
        const EventList none;
        AudioThread audio (plugin, none);
        embed();
        ASSERT_FALSE (HasFatalFailure());
        ASSERT_TRUE (runLoop (waitLimitMs, [&] { return painted(); }));
        const auto scale = (float) size().first / 1200.0f;
        clickPanelControl ("k_allin", scale);
        EXPECT_TRUE (runLoop (waitLimitMs, [&] { return host.flushRequests > 0; }));
        const auto asked = audio.blocks.load();
        EXPECT_TRUE (runLoop (waitLimitMs, [&] { return audio.blocks.load() > asked + 1; })) << "no block came after the request";
        audio.stop();
        const auto& ids = audio.out.valueIds;
        EXPECT_NE (std::find (ids.begin(), ids.end(), idOf ("ALL-IN")), ids.end());
    }
    close();
    plugin->deactivate (plugin);
    EXPECT_EQ (xErrors, 0);
}

// While the host does not process (a stopped transport, a track it does not monitor) it reads
// none of the changes the plug-in holds for it, so the user's edits in the editor also mark its
// state dirty: once per gesture, once per preset load or undo. The held changes still follow with the
// next process, each inside its gesture.
TEST_F (ClapGui, EditsWhileTheHostDoesNotProcessMarkTheStateDirty)
{
    ASSERT_TRUE (plugin->activate (plugin, 48000.0, 32, 1024));
    embed();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_TRUE (runLoop (waitLimitMs, [&] { return painted(); }));
    runLoop (300);
    EXPECT_EQ (host.dirtyMarks, 0) << "opening the editor";
    const auto scale = (float) size().first / 1200.0f;

    // The top bar's undo key, off while there is nothing to undo: at (602, 19.5) in the bar,
    // which is laid out 40 high and drawn 1.275 times larger.
    const auto bar = [scale] (float v) { return v * 1.275f * scale; };
    const Area undoKey { (int) bar (592.0f), (int) bar (9.5f), (int) bar (20.0f), (int) bar (20.0f) };
    const auto undoOff = settledPixels (undoKey);
    ASSERT_FALSE (undoOff.empty()) << "the editor's picture never settled";
    const auto clickUndo = [&]
    {
        EXPECT_TRUE (runLoop (waitLimitMs, [&] { return capture (undoKey) != undoOff; })) << "the undo key did not come on";
        clickAt (bar (602.0f), bar (19.5f));
    };

    struct Case { const char* what; std::function<void()> edit; };
    const Case cases[] = {
        { "a knob drag", [&] { EXPECT_EQ (dragPanelKnob ("input", scale, 6), 0) << "marked while the button was down"; } },
        { "a key click", [&] { clickPanelControl ("k_allin", scale); } },
        // UNDO takes the key click back, and only it (LOAD DEFAULT, beside it, would take the
        // drag back too).
        { "undo", [&]
          {
              ASSERT_EQ (valueOf ("ALL-IN"), 1.0) << "the key click did not switch ALL-IN on";
              const auto dragged = valueOf ("Input");
              clickUndo();
              EXPECT_TRUE (runLoop (waitLimitMs, [&] { return valueOf ("ALL-IN") == 0.0; }))
                  << "ALL-IN after UNDO: " << valueOf ("ALL-IN");
              EXPECT_EQ (valueOf ("Input"), dragged) << "the drag was taken back too";
          } },
        { "a preset from the browser", [&] { loadTheSecondPresetFromTheBrowser(); } },
    };
    int expected = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.edit();
        ++expected;
        runLoop (waitLimitMs, [&] { return host.dirtyMarks >= expected; });
        runLoop (300);
        EXPECT_EQ (host.dirtyMarks, expected);
    }

    {
        const EventList none;
        AudioThread audio (plugin, none);
        EXPECT_TRUE (runLoop (waitLimitMs, [&] { return audio.blocks.load() > 1; })) << "no block came";
        audio.stop();
        const auto& types = audio.out.types;
        ASSERT_FALSE (types.empty());
        EXPECT_EQ (types.front(), CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ (types.back(), CLAP_EVENT_PARAM_GESTURE_END);
        const auto count = [&types] (uint16_t type) { return std::count (types.begin(), types.end(), type); };
        EXPECT_EQ (count (CLAP_EVENT_PARAM_GESTURE_BEGIN), count (CLAP_EVENT_PARAM_GESTURE_END));
        EXPECT_GE (count (CLAP_EVENT_PARAM_VALUE), 4);
    }
    runLoop (300);
    EXPECT_EQ (host.dirtyMarks, expected) << "the process that carried the changes marks nothing more";

    close();
    plugin->deactivate (plugin);
    EXPECT_EQ (xErrors, 0);
}

// RELEASE dragged to 16 places with real pointer events, each step undone and redone with
// real clicks on the top bar's keys: the host reads the value from before the step after UNDO
// and the value after it after REDO, exactly.
TEST_F (ClapGui, UndoAndRedoKeysGiveBackEachDragOfAKnob)
{
    embed();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_TRUE (runLoop (waitLimitMs, [&] { return painted(); }));
    const auto scale = (float) size().first / 1200.0f;
    // A click on a key of the top bar (laid out 40 high, drawn 1.275 times larger), again while
    // the host does not read `want`: UNDO is enabled only once the parameter tree has recorded
    // the step on its timer and a frame has shown it.
    const auto clickTopBarKeyFor = [&] (float xInBar, double want)
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            clickAt (xInBar * 1.275f * scale, 20.0f * 1.275f * scale);
            if (runLoop (1500, [&] { return valueOf ("Release") == want; }))
                return true;
        }
        return false;
    };

    std::vector<double> values { valueOf ("Release") };
    for (int place = 0; place < 16; ++place)
    {
        SCOPED_TRACE (place);
        dragPanelKnob ("release", scale, place % 2 == 0 ? 2 + place % 3 : -1 - place % 3);
        ASSERT_TRUE (runLoop (waitLimitMs, [&] { return valueOf ("Release") != values.back(); })) << "the drag changed nothing";
        values.push_back (valueOf ("Release"));

        const auto before = values[values.size() - 2];
        EXPECT_TRUE (clickTopBarKeyFor (602.0f, before)) // UNDO (588 to 616)
            << "after UNDO: " << valueOf ("Release") << ", want " << before;
        EXPECT_TRUE (clickTopBarKeyFor (636.0f, values.back())) // REDO (622 to 650)
            << "after REDO: " << valueOf ("Release") << ", want " << values.back();
    }

    close();
    EXPECT_EQ (xErrors, 0);
}

TEST_F (ClapGui, RunsOnHostTimersAloneWithoutDescriptorSupport)
{
    plugin->destroy (plugin);
    host.offersFds = false;
    plugin = createPlugin();
    ASSERT_NE (plugin, nullptr);
    gui = extension<clap_plugin_gui_t> (plugin, CLAP_EXT_GUI);

    embed();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_FALSE (host.timers.empty());
    const auto fitted = size(); // named, not bound: lambdas below capture them
    const auto w = fitted.first, h = fitted.second;
    EXPECT_TRUE (runLoop (waitLimitMs, [&] { return embeddedSize() == std::pair<int, int> ((int) w, (int) h); }));
    EXPECT_TRUE (runLoop (waitLimitMs, [&] { return painted(); }));
    close();
    EXPECT_TRUE (children (parent).empty());
}
} // namespace

int main (int argc, char** argv)
{
    // The module reads and writes its settings under HOME: a fresh folder for this run.
    std::string home = "/tmp/brax-clap-gui-home-XXXXXX";
    const bool madeHome = ::mkdtemp (home.data()) != nullptr;
    if (madeHome)
    {
        ::setenv ("HOME", home.c_str(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
        ::unsetenv ("XDG_DATA_HOME");

        // Editors start the automatic update check when they open: never in a test run.
        const auto folder = std::filesystem::path (home) / ".config" / "Ulmo DSP" / "BRAX TX9";
        std::filesystem::create_directories (folder);
        std::ofstream (folder / "settings.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
               "  <VALUE name=\"checkForUpdates\" val=\"0\"/>\n</PROPERTIES>\n";
    }
    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (madeHome)
    {
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }
    return result;
}
