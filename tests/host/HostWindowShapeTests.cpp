// The built VST3 module's editor in host windows that do not take the size the plug-in asks
// for. Ardour 7 on Linux keeps its plug-in window no narrower than its own toolbar (about 1200
// pixels) and tells the view the sizes its window takes without asking the view's size check:
// after the plug-in asks for 900 x 422 the view hears 900 x 422 at once, then the window's old
// size and 1200 x 422 as its toolkit allocates them. JUCE's hosting always asks the size check
// first, so this program frames the module's view itself through the VST3 interfaces, as such
// a host does.
#include <gtest/gtest.h>

#include "HostSupport.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/PanelLayout.h"
#include "tests/support/SettledPicture.h"

// (The interface headers of the VST3 SDK that comes with the framework shadow a member.)
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <dlfcn.h>

#include <list>
#include <map>
#include <vector>

using namespace brax::hosttest;

namespace
{
namespace shapetest
{
    using namespace Steinberg;

    void pump (int ms) { pumpMessages (ms); }

    // The host's run loop: the module's file descriptors and timers, served by this program's
    // event loop as a host's own loop serves them.
    class RunLoop final : public Linux::IRunLoop
    {
    public:
        RunLoop() = default;

        ~RunLoop()
        {
            for (const auto& entry : handlers)
                juce::LinuxEventLoop::unregisterFdCallback (entry.first);
        }

        tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
        {
            if (handler == nullptr)
                return kInvalidArgument;

            auto& list = handlers[fd];
            if (list.empty())
                juce::LinuxEventLoop::registerFdCallback (fd, [this] (int ready)
                {
                    const auto now = handlers[ready]; // a handler may leave while it runs
                    for (auto* h : now)
                        h->onFDIsSet (ready);
                });
            list.push_back (handler);
            return kResultTrue;
        }

        tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
        {
            for (auto it = handlers.begin(); it != handlers.end();)
            {
                auto& list = it->second;
                list.erase (std::remove (list.begin(), list.end(), handler), list.end());
                if (list.empty())
                {
                    juce::LinuxEventLoop::unregisterFdCallback (it->first);
                    it = handlers.erase (it);
                }
                else
                {
                    ++it;
                }
            }
            return kResultTrue;
        }

        tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
        {
            if (handler == nullptr || ms == 0)
                return kInvalidArgument;
            timers.emplace_back (handler, (int) ms);
            return kResultTrue;
        }

        tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
        {
            timers.remove_if ([handler] (const Ticker& t) { return t.handler == handler; });
            return kResultTrue;
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }

    private:
        struct Ticker final : juce::Timer
        {
            Ticker (Linux::ITimerHandler* h, int ms) : handler (h) { startTimer (ms); }
            ~Ticker() override { stopTimer(); }
            void timerCallback() override { handler->onTimer(); }
            Linux::ITimerHandler* handler;
        };

        std::map<Linux::FileDescriptor, std::vector<Linux::IEventHandler*>> handlers;
        std::list<Ticker> timers;
    };

    // The host's window, whatever size the window manager gives it: the plug-in's own window
    // lies at its top left at the size the view was told.
    class TopWindow final : public juce::Component
    {
    public:
        TopWindow()
        {
            setOpaque (true);
            setBounds (0, 0, 2600, 1300);
            addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            setVisible (true);
            installOwnXErrorHandler();
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

        ::Window nativeWindow() const
        {
            auto* peer = getPeer();
            return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
        }
    };

    // A host's frame around the module's view, as Ardour 7 frames it. The host's window holds
    // the view at no less than minimumWidth and no more than the maximum size. It answers a
    // resize at once with the size asked for; then, as its toolkit's size allocations come,
    // with the size its window had and with the size the window has taken, each when the
    // view's size differs, without asking the view's size check.
    class Frame final : public IPlugFrame, private juce::AsyncUpdater
    {
    public:
        Frame (int minimum, juce::Point<int> maximum) : minimumWidth (minimum), maximumSize (maximum) {}
        ~Frame() override { cancelPendingUpdate(); }

        void setView (IPlugView* v) { view = v; }

        // The size the host's window gives the view now, once the view has heard it.
        juce::Rectangle<int> given() const { return toTell.empty() ? window : juce::Rectangle<int>(); }

        tresult PLUGIN_API resizeView (IPlugView* v, ViewRect* asked) override
        {
            if (v == nullptr || asked == nullptr)
                return kInvalidArgument;
            const auto before = window;
            window = { juce::jlimit (minimumWidth, maximumSize.x, asked->getWidth()), juce::jmin (maximumSize.y, asked->getHeight()) };
            v->onSize (asked);
            if (! before.isEmpty())
                toTell.push_back (before);
            toTell.push_back (window);
            triggerAsyncUpdate();
            return kResultTrue;
        }

        tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (wanted, Linux::IRunLoop::iid))
            {
                *obj = static_cast<Linux::IRunLoop*> (&runLoop);
                return kResultOk;
            }
            if (FUnknownPrivate::iidEqual (wanted, IPlugFrame::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
            {
                *obj = static_cast<IPlugFrame*> (this);
                return kResultOk;
            }
            *obj = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

    private:
        void handleAsyncUpdate() override
        {
            if (toTell.empty())
                return;
            const auto size = toTell.front();
            toTell.erase (toTell.begin());
            if (! toTell.empty())
                triggerAsyncUpdate();

            ViewRect now;
            if (view == nullptr || view->getSize (&now) != kResultTrue || (now.getWidth() == size.getWidth() && now.getHeight() == size.getHeight()))
                return;
            ViewRect told (0, 0, size.getWidth(), size.getHeight());
            view->onSize (&told);
        }

        RunLoop runLoop;
        IPlugView* view = nullptr;
        int minimumWidth;
        juce::Point<int> maximumSize;
        juce::Rectangle<int> window;
        std::vector<juce::Rectangle<int>> toTell;
    };

    // The module's editor view in a host window of the given limits. It comes from an edit
    // controller of this program's own, connected to the instance's component (the instance
    // keeps its own controller: the framework's hosting offers no way to its view's size).
    class FramedEditor
    {
    public:
        FramedEditor (juce::AudioPluginInstance& instance, int minimumWidth, juce::Point<int> maximumSize = { 4000, 4000 })
            : frame (minimumWidth, maximumSize)
        {
            struct : juce::ExtensionsVisitor
            {
                void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
                Vst::IComponent* component = nullptr;
            } visitor;
            instance.getExtensions (visitor);
            if (visitor.component == nullptr)
            {
                ADD_FAILURE() << "no VST3 component";
                return;
            }

            const auto binary = moduleFile().getChildFile ("Contents/x86_64-linux")
                                    .getChildFile (moduleFile().getFileNameWithoutExtension() + ".so");
            library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOLOAD | RTLD_NOW);
            auto* entry = library != nullptr ? dlsym (library, "GetPluginFactory") : nullptr;
            if (entry == nullptr)
            {
                ADD_FAILURE() << "the module is not loaded: " << binary.getFullPathName();
                return;
            }
            factory = reinterpret_cast<IPluginFactory* (PLUGIN_API*)()> (entry)();

            TUID controllerClass {};
            if (factory == nullptr || visitor.component->getControllerClassId (controllerClass) != kResultTrue
                || factory->createInstance (controllerClass, Vst::IEditController::iid, (void**) &controller) != kResultOk
                || controller == nullptr)
            {
                ADD_FAILURE() << "no edit controller";
                return;
            }
            controller->initialize (nullptr);

            visitor.component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
            controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
            if (componentPoint == nullptr || controllerPoint == nullptr)
            {
                ADD_FAILURE() << "no connection points";
                return;
            }
            controllerPoint->connect (componentPoint);

            view = controller->createView (Vst::ViewType::kEditor);
            if (view == nullptr)
            {
                ADD_FAILURE() << "no editor view";
                return;
            }
            frame.setView (view);
            view->setFrame (&frame);
            pump (50);
            if (view->attached ((void*) (juce::pointer_sized_uint) window.nativeWindow(), kPlatformTypeX11EmbedWindowID) == kResultOk)
                attached = true;
            else
                ADD_FAILURE() << "the view did not attach";
        }

        ~FramedEditor()
        {
            if (view != nullptr)
            {
                if (attached)
                    view->removed();
                view->setFrame (nullptr);
                frame.setView (nullptr);
                view->release();
            }
            if (controllerPoint != nullptr)
            {
                controllerPoint->disconnect (componentPoint);
                controllerPoint->release();
            }
            if (componentPoint != nullptr)
                componentPoint->release();
            if (controller != nullptr)
            {
                controller->terminate();
                controller->release();
            }
            if (factory != nullptr)
                factory->release();
            if (library != nullptr)
                dlclose (library);
            pump (50);
            installOwnXErrorHandler();
        }

        bool isOpen() const { return attached; }

        // The plug-in's own window on the screen.
        juce::Rectangle<int> pluginWindow() const { return x.screenBounds (x.deepestChild (window.nativeWindow())); }

        // Whether the plug-in's window has the size the host's window gives it.
        bool settled() const { return ! frame.given().isEmpty() && pluginWindow().withZeroOrigin() == frame.given(); }

        // Waits until the plug-in's window has that size, and it is this one.
        bool waitForSize (juce::Rectangle<int> size) const
        {
            return pumpUntil ([&] { return frame.given() == size && settled(); });
        }

        // The plug-in's window as the screen shows it once its painting has settled and it
        // shows what is waited for (a slow editor may show an earlier picture a while): an
        // invalid image when it never does.
        juce::Image pictureWhere (const std::function<bool (const juce::Image&)>& shows) const
        {
            juce::Image shot;
            const auto seen = pumpUntil ([&]
            {
                shot = settledPicture ([this] { return x.capture (pluginWindow()); }, pump).image;
                return shot.isValid() && shows (shot);
            });
            return seen ? shot : juce::Image();
        }

        void click (juce::Point<int> inPluginWindow) const
        {
            x.click (x.deepestChild (window.nativeWindow()), inPluginWindow, pump);
        }

        XDisplay x;

    private:
        TopWindow window;
        Frame frame;
        void* library = nullptr;
        IPluginFactory* factory = nullptr;
        Vst::IEditController* controller = nullptr;
        Vst::IConnectionPoint* componentPoint = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;
        IPlugView* view = nullptr;
        bool attached = false;
    };

    // Whether the whole window is painted: the framework's wrapper and the window show black
    // where the editor has not painted yet, a colour the editor does not draw.
    bool painted (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getARGB() == 0xff000000u)
                    return false;
        return true;
    }

    // Pixels of an area that are not the editor's background.
    int notBackground (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getARGB() != 0xff141516u ? 1 : 0;
        return n;
    }

    // The framework's resize corner in the bottom right corner of the plug-in's window.
    constexpr int resizeCorner = 18;

    // Pixels of a picture that differ from another's placed at an offset in it (but for the
    // other's resize corner), and by how much the most different one does (largest
    // difference of a colour channel).
    std::pair<int, int> difference (const juce::Image& whole, juce::Point<int> at, const juce::Image& part)
    {
        const juce::Rectangle<int> corner (part.getWidth() - resizeCorner, part.getHeight() - resizeCorner, resizeCorner, resizeCorner);
        int differing = 0, worst = 0;
        for (int y = 0; y < part.getHeight(); ++y)
            for (int x = 0; x < part.getWidth(); ++x)
            {
                if (corner.contains (x, y))
                    continue;
                const auto a = part.getPixelAt (x, y), b = whole.getPixelAt (x + at.x, y + at.y);
                const auto d = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                           std::abs (a.getBlue() - b.getBlue()));
                differing += d > 0 ? 1 : 0;
                worst = juce::jmax (worst, d);
            }
        return { differing, worst };
    }

    juce::String sizeText (juce::Rectangle<int> r) { return juce::String (r.getWidth()) + " x " + juce::String (r.getHeight()); }
} // namespace shapetest
} // namespace

// 75 % chosen in a host whose window is never narrower than 1200 pixels: the editor shows
// whole at 75 %, as a window of 900 x 422 shows it, with its background beside it; the
// state (and so the size menu) keeps 75 %, and the drawer's key, clicked there, works at 75 %.
TEST (HostWindowShape, AWindowKeptWiderThanAskedShowsTheChosenSizeWhole)
{
    using namespace shapetest;
    auto instance = loadPreparedModule();
    ASSERT_NE (instance, nullptr);
    storeWindowState (*instance, 0.75f, true);

    // What a host that gives the size asked for shows.
    juce::Image asked;
    {
        FramedEditor editor (*instance, 1);
        ASSERT_TRUE (editor.isOpen());
        ASSERT_TRUE (editor.waitForSize ({ 900, 422 })) << sizeText (editor.pluginWindow());
        asked = editor.pictureWhere ([] (const juce::Image& shot) { return shot.getWidth() == 900 && painted (shot); });
        ASSERT_TRUE (asked.isValid()) << "never painted whole at 900 x 422";
    }

    FramedEditor editor (*instance, 1200);
    ASSERT_TRUE (editor.isOpen());
    ASSERT_TRUE (editor.waitForSize ({ 1200, 422 })) << sizeText (editor.pluginWindow());
    const auto besideIsBackground = [] (const juce::Image& shot)
    {
        return shot.getWidth() == 1200 && painted (shot) && notBackground (shot, { 0, 0, 150, shot.getHeight() }) == 0
            && notBackground (shot, { 1050, 0, 150, shot.getHeight() - resizeCorner }) == 0;
    };
    auto wide = editor.pictureWhere (besideIsBackground);
    ASSERT_TRUE (wide.isValid()) << "the editor's background never showed beside the content";
    ASSERT_EQ (wide.getBounds(), juce::Rectangle<int> (1200, 422));

    EXPECT_EQ (storedUiSize (*instance), 0.75);
    const auto [differing, worst] = difference (wide, { 150, 0 }, asked);
    EXPECT_LT (differing, 200) << "worst channel difference " << worst;
    EXPECT_LT (worst, 48);

    // The drawer closes at 75 %: 900 x 247 asked, 1200 x 247 given, the content whole again.
    const auto key = panelControlCentre (juce::File (BRAX_PANEL_LAYOUT), "adv");
    ASSERT_FALSE (key.isOrigin()) << "no ADVANCED key in " << BRAX_PANEL_LAYOUT;
    editor.click ((key * 0.75f).roundToInt() + juce::Point<int> (150, 0));
    ASSERT_TRUE (pumpUntil ([&] { return ! storedDrawerOpen (*instance); }));
    ASSERT_TRUE (editor.waitForSize ({ 1200, 247 })) << sizeText (editor.pluginWindow());
    wide = editor.pictureWhere (besideIsBackground);
    ASSERT_TRUE (wide.isValid()) << "the editor's background never showed beside the content";
    EXPECT_EQ (storedUiSize (*instance), 0.75);
    EXPECT_GT (notBackground (wide, { 150, 200, 900, 47 }), 900 * 47 / 2) << "the panel's lower edge is not drawn";
    EXPECT_EQ (xErrorCount(), 0);
}

// 200 % chosen in a host whose window stops at 900 pixels high: the editor shows whole at the
// largest size the window holds (900 / 562, 160 %), centred, and the state says so. (The window
// may end at that size's own width when the editor asks for it again as it refits itself to
// the display.)
TEST (HostWindowShape, AWindowThatStopsGrowingShowsTheLargestSizeItHolds)
{
    using namespace shapetest;
    auto instance = loadPreparedModule();
    ASSERT_NE (instance, nullptr);
    storeWindowState (*instance, 2.0f, true);

    const auto largest = 900.0 / 562.0;
    const auto contentWidth = juce::roundToInt (1200.0 * largest); // 1922
    FramedEditor editor (*instance, 1, { 4000, 900 });
    ASSERT_TRUE (editor.isOpen());
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (storedUiSize (*instance) - largest) < 1.0e-4 && editor.settled(); }))
        << storedUiSize (*instance) << ", " << sizeText (editor.pluginWindow());

    // The content in the middle, the editor's background beside it.
    const auto margins = [contentWidth] (const juce::Image& shot)
    {
        const auto left = (shot.getWidth() - contentWidth) / 2, right = left + contentWidth;
        return std::pair<juce::Rectangle<int>, juce::Rectangle<int>> { { 0, 0, left, shot.getHeight() },
                                                                        { right, 0, shot.getWidth() - right, shot.getHeight() - resizeCorner } };
    };
    const auto shown = editor.pictureWhere ([&] (const juce::Image& shot)
    {
        const auto [left, right] = margins (shot);
        return shot.getHeight() == 900 && (shot.getWidth() == 2400 || shot.getWidth() == contentWidth) && painted (shot)
            && notBackground (shot, left) == 0 && notBackground (shot, right) == 0;
    });
    ASSERT_TRUE (shown.isValid()) << "never shown whole, centred, in a window 900 high at 2400 or " << contentWidth << " wide";
    const auto left = margins (shown).first.getRight();
    EXPECT_GT (notBackground (shown, { left, 860, contentWidth, 40 }), contentWidth * 40 / 2) << "the drawer's lower edge is not drawn";
    EXPECT_EQ (xErrorCount(), 0);
}
