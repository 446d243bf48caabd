#pragma once
// The plug-in's editor under CLAP: the "clap.gui" extension for windows embedded into an X11
// parent, and the framework's message loop driven from the host's main-thread event loop
// through "clap.posix-fd-support" (the framework's event-loop descriptors, the X connection's
// among them) while an editor exists. The module's host timer (see ClapPlugin.cpp) also runs
// the framework's pending messages, so a host without descriptor support still works.
//
// The editor is the one the processor makes (createEditorIfNeeded), the same as under VST3.
// Every call runs on the host's main thread, which is the framework's message thread.
#include "plugin/clap/ClapAbi.h"

#include <memory>
#include <vector>

namespace juce
{
    class AudioProcessor;
}

namespace brax::clap
{

class Gui
{
public:
    Gui (const clap_host_t* host, juce::AudioProcessor& processor);
    ~Gui(); // closes a window the host left open

    // The "clap.gui" and "clap.posix-fd-support" extension tables; null for other ids.
    static const void* extension (const char* id);

    bool isApiSupported (const char* api, bool floating) const;
    bool create (const char* api, bool floating);
    void destroy();
    bool setScale (double scale);
    bool getSize (uint32_t* width, uint32_t* height) const;
    bool canResize() const;
    bool getResizeHints (clap_gui_resize_hints_t* hints) const;
    bool adjustSize (uint32_t* width, uint32_t* height) const;
    bool setSize (uint32_t width, uint32_t height);
    bool setParent (const clap_window_t* window);
    bool show();
    bool hide();
    void onFd (int fd);

    // Keeps the host's watched descriptors equal to the framework's event-loop descriptors.
    void syncDescriptors();

private:
    class Holder;
    class DescriptorWatch;

    double physicalScale() const;
    void editorBoundsChanged();

    const clap_host_t* host;
    juce::AudioProcessor& processor;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_posix_fd_support_t* hostFds = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;

    std::unique_ptr<Holder> holder;
    std::unique_ptr<DescriptorWatch> watch;
    std::vector<int> watchedFds;
    bool visible = true;
    clap_gui_resize_hints_t lastHints {};
};

// The editor of a plug-in instance made by this module; null while it has none.
Gui* guiOf (const clap_plugin_t* plugin) noexcept;

// Registers the instance's main-thread timer with the host unless that happened already
// (ClapPlugin.cpp). For main-thread calls after init, such as opening the editor.
void startHostTimerOf (const clap_plugin_t* plugin);

// The aspect ratio as a fraction of small integers (1200 / 329 stays 1200 : 329).
void aspectRatioFraction (double ratio, uint32_t& numerator, uint32_t& denominator);

// Sends the framework's queued X requests (a window shown or hidden) to the server now.
void flushWindowRequests();

} // namespace brax::clap
