/*
 * Implements the CLAP gui and posix-fd extensions for the processor's JUCE editor, embedded in an
 * X11 parent window. Host calls arrive through the static tables at the end of the file, which
 * find the instance's Gui with guiOf and forward to it through withGui. create builds a Holder
 * that owns the editor, plus a DescriptorWatch. syncDescriptors then registers the framework's
 * event-loop descriptors with the host, and the host calls onFd back so the framework can run its
 * callbacks. Resizes that the editor starts reach the host through Holder's async update and
 * editorBoundsChanged. Sizes cross to the host in physical pixels, converted with physicalScale.
 */
#include "plugin/clap/ClapGui.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brax::clap
{
namespace
{
    // Never creates a MessageManager; with none in existence, every caller treats the thread as
    // wrong and refuses.
    bool onMessageThread() noexcept
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

    // A null api or any id other than X11 gives false.
    bool isX11 (const char* api) noexcept
    {
        return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0;
    }
}

// Walks the continued-fraction convergents p1/q1 of ratio. For 1.5: the first term gives 1/1, then
// x becomes 2 and gives 3/2, which matches exactly, so the result is 3 : 2. A non-finite or
// non-positive ratio leaves 0 : 0.
void aspectRatioFraction (double ratio, uint32_t& numerator, uint32_t& denominator)
{
    numerator = 0;
    denominator = 0;
    if (! std::isfinite (ratio) || ratio <= 0.0)
        return;

    // Convergents of the continued fraction; the first one within rounding noise wins.
    double x = ratio;
    double p0 = 0.0, p1 = 1.0, q0 = 1.0, q1 = 0.0;
    for (int i = 0; i < 32; ++i)
    {
        const double a = std::floor (x);
        const double p = a * p1 + p0;
        const double q = a * q1 + q0;
        // Stops before a term above 100000 and keeps the previous convergent, so both outputs stay
        // small.
        if (q > 100000.0 || p > 100000.0)
            break;
        p0 = p1; p1 = p;
        q0 = q1; q1 = q;
        // An exact fractional part of zero also stops the loop here, which keeps the next line
        // from dividing by zero.
        if (std::abs (p / q - ratio) <= 1.0e-9 * ratio || x - a < 1.0e-12)
            break;
        x = 1.0 / (x - a);
    }
    // Happens when no usable convergent was accepted. For example, ratio 1e-6 gives a first term
    // of 0, then a second term too large, leaving p1 = 0. The fallback is a fixed denominator of
    // 10000, with the numerator at least 1, giving 1 : 10000.
    if (q1 < 1.0 || p1 < 1.0)
    {
        numerator = (uint32_t) std::max (1L, std::lround (ratio * 10000.0));
        denominator = 10000;
        return;
    }
    numerator = (uint32_t) p1;
    denominator = (uint32_t) q1;
}

//==============================================================================
// The host window's one child: holds the editor at (0, 0), follows the editor's size when the
// editor resizes itself (drawer, size menu, corner) and gives the editor the size the host sets.
class Gui::Holder final : public juce::Component,
                          private juce::AsyncUpdater
{
public:
    // Takes ownership of the editor and starts at the editor's current size.
    Holder (Gui& o, juce::AudioProcessorEditor* e) : owner (o), editor (e)
    {
        setOpaque (true);
        addAndMakeVisible (editor.get());
        editor->setTopLeftPosition (0, 0);
        fitToEditor();
    }

    // Cancelling first keeps handleAsyncUpdate from reaching the owner after destruction. The
    // processor is told about the editor before the editor is deleted.
    ~Holder() override
    {
        cancelPendingUpdate();
        if (editor != nullptr)
        {
            juce::PopupMenu::dismissAllActiveMenus();
            editor->processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    juce::AudioProcessorEditor& getEditor() const { return *editor; }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    // A host-driven size goes down to the editor. The fitting guard makes the resulting
    // childBoundsChanged return early, so the holder is not resized back and the host is not asked
    // again.
    void resized() override
    {
        if (fitting || editor == nullptr)
            return;
        const juce::ScopedValueSetter<bool> guard (fitting, true);
        editor->setBounds (getLocalBounds());
    }

    // Only resizes the editor makes itself get here. Those the holder causes are filtered by
    // fitting.
    void childBoundsChanged (juce::Component* child) override
    {
        if (fitting || editor == nullptr || child != editor.get())
            return;
        fitToEditor();
        // A drawer toggle resizes in several steps; the host hears the final size once.
        triggerAsyncUpdate();
    }

private:
    void fitToEditor()
    {
        const juce::ScopedValueSetter<bool> guard (fitting, true);
        setSize (editor->getWidth(), editor->getHeight());
    }

    void handleAsyncUpdate() override { owner.editorBoundsChanged(); }

    // Gui owns the Holder, so this reference outlives every async callback that
    // cancelPendingUpdate leaves.
    Gui& owner;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // True while one side is being sized to match the other; it breaks the holder/editor feedback
    // loop in both directions.
    bool fitting = false;
};

//==============================================================================
class Gui::DescriptorWatch final : private juce::LinuxEventLoopInternal::Listener
{
public:
    // Listens only between create and destroy, since Gui owns it for exactly that span.
    explicit DescriptorWatch (Gui& o) : owner (o) { juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this); }
    ~DescriptorWatch() override { juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this); }

private:
    // Calls from other threads are skipped because syncDescriptors calls into the host.
    void fdCallbacksChanged() override
    {
        if (onMessageThread())
            owner.syncDescriptors();
    }

    Gui& owner;
};

//==============================================================================
Gui::Gui (const clap_host_t* h, juce::AudioProcessor& p) : host (h), processor (p)
{
    // Each host extension may be null; the methods below check before use.
    hostGui = static_cast<const clap_host_gui_t*> (host->get_extension (host, CLAP_EXT_GUI));
    hostFds = static_cast<const clap_host_posix_fd_support_t*> (host->get_extension (host, CLAP_EXT_POSIX_FD_SUPPORT));
    hostTimers = static_cast<const clap_host_timer_support_t*> (host->get_extension (host, CLAP_EXT_TIMER_SUPPORT));
    // A descriptor table missing either call counts as absent, so syncDescriptors never calls a
    // null pointer.
    if (hostFds != nullptr && (hostFds->register_fd == nullptr || hostFds->unregister_fd == nullptr))
        hostFds = nullptr;
}

Gui::~Gui()
{
    // Does nothing if the host already destroyed the GUI.
    destroy();
}

bool Gui::isApiSupported (const char* api, bool floating) const
{
    // Only embedded X11 windows; floating windows are refused for every API.
    return isX11 (api) && ! floating;
}

bool Gui::create (const char* api, bool floating)
{
    // Refuses a second create, a wrong API, or a call off the message thread.
    if (holder != nullptr || ! isApiSupported (api, floating) || ! onMessageThread())
        return false;

    // Without descriptors or a timer from the host nothing would run the editor's messages.
    if (hostFds == nullptr && (hostTimers == nullptr || hostTimers->register_timer == nullptr))
        return false;

    auto* editor = processor.createEditorIfNeeded();
    if (editor == nullptr)
        return false;

    // visible starts true, and lastHints is recorded so that editorBoundsChanged reports only
    // later changes. The descriptor sync comes last because it needs the holder to exist.
    holder = std::make_unique<Holder> (*this, editor);
    visible = true;
    getResizeHints (&lastHints);
    watch = std::make_unique<DescriptorWatch> (*this);
    syncDescriptors();
    return true;
}

void Gui::destroy()
{
    if (holder == nullptr)
        return;

    holder.reset(); // the editor goes first, then the embedded window
    // With the holder gone, syncDescriptors wants nothing and unregisters every watched descriptor
    // from the host.
    watch.reset();
    syncDescriptors();
}

bool Gui::setScale (double)
{
    // Under X11 the framework already follows the display's scale; the host's factor would
    // apply it twice. Returning false tells the host that the editor scales itself.
    return false;
}

double Gui::physicalScale() const
{
    const double global = (double) juce::Desktop::getInstance().getGlobalScaleFactor();
    if (holder != nullptr)
        if (auto* peer = holder->getPeer())
            return peer->getPlatformScaleFactor() * global;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->scale * global;
    return global;
}

// Logical size times scale, rounded and at least 1: 600 x 400 at 1.5 reports 900 x 600.
bool Gui::getSize (uint32_t* width, uint32_t* height) const
{
    if (holder == nullptr || width == nullptr || height == nullptr)
        return false;
    const double scale = physicalScale();
    *width = (uint32_t) std::max (1, juce::roundToInt (holder->getWidth() * scale));
    *height = (uint32_t) std::max (1, juce::roundToInt (holder->getHeight() * scale));
    return true;
}

bool Gui::canResize() const
{
    return holder != nullptr && holder->getEditor().isResizable();
}

// Both directions follow isResizable. The aspect ratio is only set when the editor is resizable
// and its constrainer has a fixed ratio.
bool Gui::getResizeHints (clap_gui_resize_hints_t* hints) const
{
    if (holder == nullptr || hints == nullptr)
        return false;
    auto& editor = holder->getEditor();
    *hints = {};
    hints->can_resize_horizontally = editor.isResizable();
    hints->can_resize_vertically = editor.isResizable();
    const double ratio = editor.getConstrainer() != nullptr ? editor.getConstrainer()->getFixedAspectRatio() : 0.0;
    if (editor.isResizable() && ratio > 0.0)
    {
        hints->preserve_aspect_ratio = true;
        aspectRatioFraction (ratio, hints->aspect_ratio_width, hints->aspect_ratio_height);
    }
    return true;
}

// A fixed-size editor answers with its current size. Otherwise the request goes to logical pixels,
// is clamped to the constrainer's limits (1 to 32768 without one), is fitted to the ratio, and is
// scaled back.
bool Gui::adjustSize (uint32_t* width, uint32_t* height) const
{
    if (holder == nullptr || width == nullptr || height == nullptr)
        return false;

    auto& editor = holder->getEditor();
    if (! editor.isResizable())
        return getSize (width, height);

    const double scale = physicalScale();
    const int w = juce::roundToInt ((double) *width / scale);
    const int h = juce::roundToInt ((double) *height / scale);

    int minW = 1, maxW = 1 << 15, minH = 1, maxH = 1 << 15;
    double ratio = 0.0;
    if (auto* c = editor.getConstrainer())
    {
        minW = std::max (1, c->getMinimumWidth());
        maxW = std::max (minW, c->getMaximumWidth());
        minH = std::max (1, c->getMinimumHeight());
        maxH = std::max (minH, c->getMaximumHeight());
        ratio = c->getFixedAspectRatio();
    }

    int fw = juce::jlimit (minW, maxW, w);
    int fh = juce::jlimit (minH, maxH, h);
    if (ratio > 0.0)
    {
        // The largest size of the editor's shape inside the request, within the limits.
        fh = juce::roundToInt (fw / ratio);
        if (fh > h)
        {
            // The widest size whose rounded height still fits (411 high takes 1500 x 411).
            const int limitH = juce::jlimit (minH, maxH, h);
            // Height limitH + 0.5 is where rounding would step up to limitH + 1, so the last
            // integer width below it still rounds to limitH or less.
            fw = (int) std::ceil ((limitH + 0.5) * ratio) - 1;
            fh = juce::roundToInt (fw / ratio);
        }
        // Clamping here can make the height exceed the request, since the limits win over the
        // requested box.
        if (fw < minW || fw > maxW)
        {
            fw = juce::jlimit (minW, maxW, fw);
            fh = juce::roundToInt (fw / ratio);
        }
    }

    *width = (uint32_t) std::max (1, juce::roundToInt (fw * scale));
    *height = (uint32_t) std::max (1, juce::roundToInt (fh * scale));
    return true;
}

// A fixed-size editor accepts only its exact current physical size. Otherwise the request is first
// adjusted to an allowed size and applied in logical pixels; Holder::resized passes it on to the
// editor. It returns true even when the size was changed.
bool Gui::setSize (uint32_t width, uint32_t height)
{
    if (holder == nullptr || width == 0 || height == 0 || ! onMessageThread())
        return false;

    uint32_t w = width, h = height;
    if (! canResize())
    {
        uint32_t cw = 0, ch = 0;
        return getSize (&cw, &ch) && cw == width && ch == height;
    }
    adjustSize (&w, &h);
    const double scale = physicalScale();
    holder->setSize (juce::roundToInt (w / scale), juce::roundToInt (h / scale));
    return true;
}

// Embeds the holder under the X11 window id. The stored flag keeps a hide made before setParent in
// effect.
bool Gui::setParent (const clap_window_t* window)
{
    if (holder == nullptr || window == nullptr || ! isX11 (window->api) || window->x11 == 0 || ! onMessageThread())
        return false;

    holder->addToDesktop (0, reinterpret_cast<void*> ((juce::pointer_sized_uint) window->x11));
    holder->setVisible (visible);
    syncDescriptors(); // the X connection exists now
    return true;
}

// The stored flag lets a later setParent apply this state; the flush makes the X server see it
// now.
bool Gui::show()
{
    if (holder == nullptr)
        return false;
    visible = true;
    holder->setVisible (true);
    flushWindowRequests();
    return true;
}

bool Gui::hide()
{
    if (holder == nullptr)
        return false;
    visible = false;
    holder->setVisible (false);
    flushWindowRequests();
    return true;
}

// Ignores calls off the message thread and descriptors not currently registered, such as callbacks
// arriving after an unregister.
void Gui::onFd (int fd)
{
    if (onMessageThread() && std::find (watchedFds.begin(), watchedFds.end(), fd) != watchedFds.end())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

// Diffs the framework's descriptors against watchedFds: gone ones are unregistered and new ones
// registered. A descriptor the host refuses is not kept, so the next sync tries it again. With no
// holder the wanted set is empty.
void Gui::syncDescriptors()
{
    if (hostFds == nullptr)
        return;

    std::vector<int> wanted;
    if (holder != nullptr)
        wanted = juce::LinuxEventLoopInternal::getRegisteredFds();
    // binary_search below needs wanted sorted.
    std::sort (wanted.begin(), wanted.end());

    std::vector<int> kept;
    for (int fd : watchedFds)
    {
        if (std::binary_search (wanted.begin(), wanted.end(), fd))
            kept.push_back (fd);
        else
            hostFds->unregister_fd (host, fd);
    }
    for (int fd : wanted)
        if (std::find (kept.begin(), kept.end(), fd) == kept.end())
            if (hostFds->register_fd (host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
                kept.push_back (fd);

    // watchedFds stays sorted.
    std::sort (kept.begin(), kept.end());
    watchedFds = std::move (kept);
}

// Reached asynchronously after the editor resizes itself. The host hears about hints only when a
// field differs from lastHints, then gets a resize request for the current physical size.
void Gui::editorBoundsChanged()
{
    if (holder == nullptr || hostGui == nullptr)
        return;

    clap_gui_resize_hints_t hints {};
    if (getResizeHints (&hints)
        && (hints.can_resize_horizontally != lastHints.can_resize_horizontally
            || hints.can_resize_vertically != lastHints.can_resize_vertically
            || hints.preserve_aspect_ratio != lastHints.preserve_aspect_ratio
            || hints.aspect_ratio_width != lastHints.aspect_ratio_width
            || hints.aspect_ratio_height != lastHints.aspect_ratio_height))
    {
        lastHints = hints;
        if (hostGui->resize_hints_changed != nullptr)
            hostGui->resize_hints_changed (host);
    }

    uint32_t w = 0, h = 0;
    if (getSize (&w, &h) && hostGui->request_resize != nullptr)
        hostGui->request_resize (host, w, h);
}

//==============================================================================
namespace
{
    // A null Gui or any exception returns fallback, so exceptions never cross the noexcept
    // boundary into the host.
    template <typename Fn, typename Result>
    Result withGui (const clap_plugin_t* plugin, Result fallback, Fn&& fn) noexcept
    {
        try
        {
            if (auto* gui = guiOf (plugin))
                return fn (*gui);
        }
        catch (...)
        {
        }
        return fallback;
    }

    // Shared by every instance; each entry finds its own Gui through the plugin pointer.
    const clap_plugin_gui_t guiExtension {
        [] (const clap_plugin_t* p, const char* api, bool floating)
            { return withGui (p, false, [=] (Gui& g) { return g.isApiSupported (api, floating); }); },
        [] (const clap_plugin_t*, const char** api, bool* floating)
        {
            // Needs no Gui: the preferred API is always embedded X11.
            if (api == nullptr || floating == nullptr)
                return false;
            *api = CLAP_WINDOW_API_X11;
            *floating = false;
            return true;
        },
        [] (const clap_plugin_t* p, const char* api, bool floating)
            { return withGui (p, false, [=] (Gui& g) { startHostTimerOf (p); return g.create (api, floating); }); },
        [] (const clap_plugin_t* p) { withGui (p, false, [] (Gui& g) { g.destroy(); return true; }); },
        [] (const clap_plugin_t* p, double scale) { return withGui (p, false, [=] (Gui& g) { return g.setScale (scale); }); },
        [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h) { return withGui (p, false, [=] (Gui& g) { return g.getSize (w, h); }); },
        [] (const clap_plugin_t* p) { return withGui (p, false, [] (Gui& g) { return g.canResize(); }); },
        [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
            { return withGui (p, false, [=] (Gui& g) { return g.getResizeHints (hints); }); },
        [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h) { return withGui (p, false, [=] (Gui& g) { return g.adjustSize (w, h); }); },
        [] (const clap_plugin_t* p, uint32_t w, uint32_t h) { return withGui (p, false, [=] (Gui& g) { return g.setSize (w, h); }); },
        [] (const clap_plugin_t* p, const clap_window_t* window)
            { return withGui (p, false, [=] (Gui& g) { return g.setParent (window); }); },
        [] (const clap_plugin_t*, const clap_window_t*) { return false; }, // no floating windows
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p) { return withGui (p, false, [] (Gui& g) { return g.show(); }); },
        [] (const clap_plugin_t* p) { return withGui (p, false, [] (Gui& g) { return g.hide(); }); },
    };

    // Flags are ignored; onFd filters descriptors itself.
    const clap_plugin_posix_fd_support_t fdExtension {
        [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t)
            { withGui (p, false, [fd] (Gui& g) { g.onFd (fd); return true; }); }
    };
}

// Returns null for a null id or an unknown one.
const void* Gui::extension (const char* id)
{
    if (id == nullptr)
        return nullptr;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &guiExtension;
    if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
        return &fdExtension;
    return nullptr;
}

} // namespace brax::clap
