// Loads the built "BRAX TX9.vst3" through the framework's VST3 hosting, opens its editor in a
// real window on the X display, moves a few knobs and switches through their parameters while
// a signal plays (so the meters move), and writes what the screen shows as PNGs at 75 %, 100 %
// and 200 %, with the ADVANCED drawer closed and open. The drawer is opened by a real click
// on its key (XTest). Then, at 100 %, a right-click on a ratio button opens its control menu
// and a click on the serial plate its unit menu (the pointer resting on a row, so its tooltip
// shows), then unit 733 chosen from it: brax-100-control-menu.png, brax-100-unit-menu.png
// and brax-100-unit-0733.png.
// Then the preset browser and the "Save preset" dialog at 100 % and 200 %, opened by real clicks
// on the preset name and on SAVE AS: brax-100-browser.png, brax-100-save.png, ...; the
// typing field of the ATTACK knob (a real Ctrl-click on it) showing the value with its unit,
// the number selected, and then a number typed over it, the unit following the number:
// brax-100-typed.png, brax-100-typed-number.png, brax-200-typed.png, ...; and the question before a
// preset is replaced (SAVE AS and SAVE, twice): brax-100-replace.png, ...
// Last, at 75 %, 100 % and 200 % with the drawer closed and open: the main menu (a click on the
// menu key) with its "UI size" sub-menu open from the keyboard, the control menu of a ratio
// button (a right-click) and the "Save preset" plate (a click on SAVE AS), each with any menu
// window of its own in the picture: brax-100-closed-main-menu.png, brax-100-closed-control-menu.png,
// brax-100-closed-save.png, ...; at 100 % also the MIDI mappings sub-menu, and at 100 % and
// 200 % the MIDI-learn marks of the MIX knob (armed from its control menu):
// brax-100-closed-midi-menu.png, brax-100-closed-learn.png, brax-200-open-learn.png, ...
// Between them, at 100 % and 200 %, the alerts drawn at the editor's scale: the answer of the
// main menu's "Check now" and the preset browser's rename and delete dialogs
// (brax-100-message.png, brax-200-rename.png, brax-200-delete.png, ...). After them the corners
// of the main and control menus at 200 %, inside the window and in a window of their own, four
// times larger (brax-200-open-main-menu-corners.png, ...), and the MIDI-learn ring round the
// INPUT knob and round the drawer's EQ GAIN knob at 100 % and 200 % (brax-100-learn-input.png,
// brax-200-learn-eq-gain.png, ...).
// (brax_ui_render draws the about card and the update alert.)
// Each group of pictures is a scene of its own, a function over the shared Session (the hosted
// plug-in, its editor's window, the output folder); run calls the scenes in this order.
//
//   brax_screenshot [--out DIR] [--module "path/to/BRAX TX9.vst3"] [--layout layout.json]
//                   [--measure SECONDS] [--silent] [--menus-only]
//
// The screen must hold the largest window (2400 x 1124), for example:
//   xvfb-run -a -s "-screen 0 2560x1440x24" scripts/with-window-manager.sh brax_screenshot --out shots
//
// --measure also prints the time to open the editor and the CPU an open editor takes while
// the meters move (the message thread and the whole process without the audio thread).
#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/support/EditorWindow.h"
#include "tests/support/FreshHome.h"
#include "tests/support/HostedAudio.h"
#include "tests/support/PanelLayout.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ModuleLookup.h"
#include "tests/support/SettledPicture.h"

#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <string>

using namespace brax::hosttest;

namespace juce
{
    // Runs one batch of pending events; with false it first sleeps until an event arrives.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (condition())
            return true;
        pump (10);
    }
    return condition();
}

juce::String argument (const juce::StringArray& args, const juce::String& name, const juce::String& fallback)
{
    const int i = args.indexOf (name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

// One size step of the editor: its scale and the name the pictures carry ("brax-100-...").
struct Step { float scale; const char* name; };
constexpr Step allSteps[] { { 0.75f, "075" }, { 1.0f, "100" }, { 2.0f, "200" } };
constexpr Step largerSteps[] { { 1.0f, "100" }, { 2.0f, "200" } };

int closedHeight (float scale) { return juce::roundToInt (329.0f * scale); }
int openHeight (float scale) { return juce::roundToInt (562.0f * scale); }
int widthAt (float scale) { return juce::roundToInt (1200.0f * scale); }

// The panel's points that the scenes click, in editor pixels at 100 % (the origin when the
// layout has no such control).
struct PanelPoints
{
    explicit PanelPoints (const juce::File& layout)
        : advanced (panelControlCentre (layout, "adv")), ratio (panelControlCentre (layout, "r4")),
          attack (panelKnobCentre (layout, "attack")), mix (panelKnobCentre (layout, "mix")),
          input (panelKnobCentre (layout, "input")), eqGain (panelKnobCentre (layout, "sceqgain"))
    {
    }

    juce::Point<float> advanced, ratio, attack, mix, input, eqGain;
};

// What every scene works with: the hosted plug-in and its audio thread, the editor in its
// window on the X display, the panel's points, where the pictures go and how many failed; and
// the real clicks, key strokes and captures the scenes are made of.
struct Session
{
    Session (XDisplay& display, juce::AudioPluginInstance& plugin, AudioFeeder& audio, const PanelPoints& panel,
             const juce::File& folder, bool noSignal)
        : x (display), instance (plugin), feeder (audio), points (panel), outDir (folder), silent (noSignal)
    {
    }

    XDisplay& x;
    juce::AudioPluginInstance& instance;
    AudioFeeder& feeder;
    const PanelPoints points;
    const juce::File outDir;
    const bool silent;

    juce::AudioProcessorEditor* editor = nullptr;
    std::unique_ptr<EditorWindow> window;
    int failures = 0;

    juce::Rectangle<int> pluginBounds() const { return x.screenBounds (x.deepestChild (window->nativeWindow())); }

    juce::Rectangle<int> screen() const
    {
        return { 0, 0, DisplayWidth (x.get(), DefaultScreen (x.get())), DisplayHeight (x.get(), DefaultScreen (x.get())) };
    }

    // Opens the editor; its first frame is on screen when the plug-in's window shows the panel.
    bool openEditor (const char* label)
    {
        const double openStart = juce::Time::getMillisecondCounterHiRes();
        editor = instance.createEditorIfNeeded();
        const double constructed = juce::Time::getMillisecondCounterHiRes();
        if (editor == nullptr)
            return false;
        window = std::make_unique<EditorWindow> (editor);
        const bool ok = pumpUntil ([&]
        {
            const auto b = pluginBounds();
            if (b.getWidth() < 100 || b.getHeight() < 100)
                return false;
            const auto probe = x.capture ({ b.getX() + b.getWidth() / 2, b.getY() + b.getHeight() / 2, 1, 1 });
            return probe.isValid() && probe.getPixelAt (0, 0).getBrightness() > 0.02f;
        });
        const double shown = juce::Time::getMillisecondCounterHiRes();
        std::printf ("%s: editor constructed in %.1f ms, first frame on screen after %.1f ms%s\n", label,
                     constructed - openStart, shown - openStart, ok ? "" : " (no frame seen)");
        return true;
    }

    void closeEditor()
    {
        window->closeEditor();
        pump (100);
        window.reset();
        installOwnXErrorHandler();
        editor = nullptr;
    }

    bool waitForSize (int w, int h)
    {
        return pumpUntil ([&] { return editor->getWidth() == w && editor->getHeight() == h
                                       && pluginBounds().getWidth() == w && pluginBounds().getHeight() == h; });
    }

    // Sizes the editor (drawer closed) for a scale and lets it settle; false, counted as a
    // failure, when the editor does not take the size.
    bool showClosedAt (float scale)
    {
        const int w = widthAt (scale), h = closedHeight (scale);
        editor->setSize (w, h);
        if (! waitForSize (w, h))
        {
            ++failures;
            return false;
        }
        pump (300);
        return true;
    }

    void writePng (const juce::Image& image, const juce::String& name)
    {
        const auto file = outDir.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        if (! image.isValid() || ! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            ++failures;
            return;
        }
        std::printf ("wrote %s (%d x %d)\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    }

    // The plug-in's window as the screen shows it.
    void writeShot (const juce::String& name) { writePng (x.capture (pluginBounds()), name); }

    // The plug-in's window and every menu window over the screen: a menu that the window
    // cannot hold opens in a window of its own.
    juce::Rectangle<int> withPopups() const
    {
        auto area = pluginBounds();
        const auto whole = screen();
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned int n = 0;
        if (XQueryTree (x.get(), DefaultRootWindow (x.get()), &root, &parent, &kids, &n) != 0 && kids != nullptr)
        {
            for (unsigned int i = 0; i < n; ++i)
            {
                XWindowAttributes a {};
                if (XGetWindowAttributes (x.get(), kids[i], &a) == 0 || ! a.override_redirect || a.map_state != IsViewable)
                    continue;
                // (The window manager keeps one over the whole screen: not a menu.)
                const juce::Rectangle<int> bounds (a.x, a.y, a.width, a.height);
                if (bounds != whole)
                    area = area.getUnion (bounds);
            }
            XFree (kids);
        }
        return area.expanded (8).getIntersection (whole);
    }

    void clickAdvanced()
    {
        const auto scale = (float) editor->getWidth() / 1200.0f;
        x.click (x.deepestChild (window->nativeWindow()), (points.advanced * scale).roundToInt(), [] (int ms) { pump (ms); });
    }

    // A click on the top bar, at a point given in the top bar's own units.
    void clickTopBar (juce::Point<float> inBar)
    {
        const auto scale = (float) editor->getWidth() / 1200.0f;
        x.click (x.deepestChild (window->nativeWindow()), (inBar * 1.275f * scale).roundToInt(), [] (int ms) { pump (ms); });
    }

    void clickSaveAs() { clickTopBar ({ 555.0f, 19.5f }); }

    // A real click of a mouse button at a point of the plug-in's window.
    void press (juce::Point<float> at, unsigned int button)
    {
        const auto screenPoint = pluginBounds().getPosition() + at.roundToInt();
        XTestFakeMotionEvent (x.get(), -1, screenPoint.x, screenPoint.y, CurrentTime);
        XFlush (x.get());
        pump (60);
        XTestFakeButtonEvent (x.get(), button, True, CurrentTime);
        XFlush (x.get());
        pump (60);
        XTestFakeButtonEvent (x.get(), button, False, CurrentTime);
        XFlush (x.get());
        pump (400);
    }

    // A real key stroke with the keyboard given to a window first.
    void pressOn (::Window w, KeySym key)
    {
        XSetInputFocus (x.get(), w, RevertToParent, CurrentTime);
        const auto code = XKeysymToKeycode (x.get(), key);
        XTestFakeKeyEvent (x.get(), code, True, CurrentTime);
        XTestFakeKeyEvent (x.get(), code, False, CurrentTime);
        XFlush (x.get());
        pump (400);
    }

    void pressEscape() { pressOn (x.deepestChild (window->nativeWindow()), XK_Escape); }

    // A key struck that many times, the plug-in's window holding the keyboard.
    void pressKey (KeySym key, int times)
    {
        XSetInputFocus (x.get(), x.deepestChild (window->nativeWindow()), RevertToParent, CurrentTime);
        const auto code = XKeysymToKeycode (x.get(), key);
        for (int i = 0; i < times; ++i)
        {
            XTestFakeKeyEvent (x.get(), code, True, CurrentTime);
            XTestFakeKeyEvent (x.get(), code, False, CurrentTime);
            XFlush (x.get());
            pump (60);
        }
        pump (300);
    }

    // Text typed as key strokes into what holds the keyboard in the plug-in's window: letters,
    // digits and spaces.
    void typeText (const juce::String& text)
    {
        const auto shift = XKeysymToKeycode (x.get(), XK_Shift_L);
        for (const auto c : text)
        {
            const auto upper = juce::CharacterFunctions::isUpperCase (c);
            const auto keysym = c == ' ' ? (KeySym) XK_space
                                         : XStringToKeysym (juce::String::charToString (juce::CharacterFunctions::toLowerCase (c)).toRawUTF8());
            const auto code = XKeysymToKeycode (x.get(), keysym);
            if (upper)
                XTestFakeKeyEvent (x.get(), shift, True, CurrentTime);
            XTestFakeKeyEvent (x.get(), code, True, CurrentTime);
            XTestFakeKeyEvent (x.get(), code, False, CurrentTime);
            if (upper)
                XTestFakeKeyEvent (x.get(), shift, False, CurrentTime);
            XFlush (x.get());
            pump (40);
        }
        pump (300);
    }

    // The plug-in's window and a window of its own over it (an alert), as the screen shows them.
    void writeWithWindow (::Window other, const juce::String& name)
    {
        writePng (x.capture (pluginBounds().getUnion (x.screenBounds (other)).expanded (8).getIntersection (screen())), name);
    }

    // A real click on the top bar's menu key at a scale.
    void clickMenuKey (float scale)
    {
        const juce::Point<float> menuKeyCentre (915.7f * 1.275f, 19.5f * 1.275f);
        x.click (pluginBounds().getPosition() + (menuKeyCentre * scale).roundToInt(), [] (int ms) { pump (ms); });
        pump (500);
    }

    // The third row of a knob's control menu (Reset, Type a value, MIDI learn): arms MIDI
    // learn on the knob, or cancels it when it is armed.
    void thirdRowOfKnobMenu (juce::Point<float> knob, float scale)
    {
        press (knob * scale, 3);
        pressKey (XK_Down, 3);
        pressKey (XK_Return, 1);
        parkPointer();
    }

    // The pointer out of the way, in the screen's far corner.
    void parkPointer()
    {
        XTestFakeMotionEvent (x.get(), -1, DisplayWidth (x.get(), DefaultScreen (x.get())) - 2,
                              DisplayHeight (x.get(), DefaultScreen (x.get())) - 2, CurrentTime);
        XFlush (x.get());
        pump (60);
    }

    void selectFactoryPreset (int index)
    {
        instance.setCurrentProgram (index);
        pumpUntil ([&] { return instance.getCurrentProgram() == index; });
    }
};

// CPU while the host's loop sleeps until one of its descriptors has an event (the
// framework's own dispatch loop polls every millisecond, which would be measured too).
void measureCpu (Session& s, double seconds, const char* label)
{
    auto& x = s.x;
    // What the editor draws meanwhile, as the X server sees it (damage on its window).
    int damageEvent = 0, damageError = 0;
    Damage damage = 0;
    const ::Window drawn = s.window != nullptr ? x.deepestChild (s.window->nativeWindow()) : 0;
    if (drawn != 0 && XDamageQueryExtension (x.get(), &damageEvent, &damageError))
        damage = XDamageCreate (x.get(), drawn, XDamageReportRawRectangles);
    XSync (x.get(), False);

    const double wall0 = juce::Time::getMillisecondCounterHiRes();
    const double main0 = threadCpuSeconds(), proc0 = processCpuSeconds(), audio0 = s.feeder.cpuSeconds();
    const auto end = wall0 + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
    const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
    const double mainCpu = threadCpuSeconds() - main0;
    const double audioCpu = s.feeder.cpuSeconds() - audio0;
    const double otherCpu = (processCpuSeconds() - proc0) - audioCpu;
    std::printf ("%s, %s, %.1f s: message thread %.2f %% of a core, process without the audio thread %.2f %%, "
                 "audio thread %.2f %%\n", label, s.silent ? "no signal" : "meters moving", wall,
                 100.0 * mainCpu / wall, 100.0 * otherCpu / wall, 100.0 * audioCpu / wall);
    if (damage == 0)
        return;
    XSync (x.get(), False);
    double area = 0.0;
    long rects = 0;
    while (XPending (x.get()) > 0)
    {
        XEvent ev;
        XNextEvent (x.get(), &ev);
        if (ev.type == damageEvent + XDamageNotify)
        {
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&> (ev);
            area += (double) d.area.width * d.area.height;
            ++rects;
        }
    }
    XDamageDestroy (x.get(), damage);
    std::printf ("  drawn: %.0f rectangles/s, %.0f pixels/s (the window has %d)\n", rects / wall, area / wall,
                 s.editor != nullptr ? s.editor->getWidth() * s.editor->getHeight() : 0);
}

// --measure: the editor opened twice more, then the CPU of the open editor at 100 % against
// the host alone, and the editor opened a fourth time for the pictures. False when the
// plug-in made no editor.
bool measureOpeningAndCpu (Session& s, double seconds)
{
    for (const char* label : { "second open", "third open" })
    {
        s.closeEditor();
        pump (300);
        if (! s.openEditor (label))
            return false;
    }
    s.waitForSize (1200, 329);
    pump (1000);
    measureCpu (s, seconds, "open editor at 100 %");
    s.closeEditor();
    pump (1000);
    measureCpu (s, seconds, "no editor (the host alone)");
    if (! s.openEditor ("fourth open"))
        return false;
    s.waitForSize (1200, 329);
    return true;
}

// brax-075|100|200-closed|open.png: the panel at each size, the drawer opened by a real click
// on the ADVANCED key.
void panelAtEachSize (Session& s)
{
    for (const auto step : allSteps)
    {
        const int w = widthAt (step.scale), closedH = closedHeight (step.scale), openH = openHeight (step.scale);
        s.editor->setSize (w, closedH);
        if (! s.waitForSize (w, closedH))
        {
            std::fprintf (stderr, "%s %%: window is %d x %d (plug-in window %d x %d), not %d x %d\n", step.name,
                          s.editor->getWidth(), s.editor->getHeight(), s.pluginBounds().getWidth(),
                          s.pluginBounds().getHeight(), w, closedH);
            ++s.failures;
            continue;
        }
        for (const bool open : { false, true })
        {
            if (open)
            {
                s.clickAdvanced();
                if (! s.waitForSize (w, openH))
                {
                    std::fprintf (stderr, "%s %%: the drawer did not open (%d x %d)\n", step.name, s.editor->getWidth(),
                                  s.editor->getHeight());
                    ++s.failures;
                    break;
                }
            }
            pump (400); // meters and lamps settle into their frame
            s.writeShot (juce::String ("brax-") + step.name + (open ? "-open" : "-closed") + ".png");
        }
        if (s.editor->getHeight() == openH)
        {
            s.clickAdvanced();
            s.waitForSize (w, closedH);
        }
    }
}

// At 100 % with the drawer closed: a ratio button's control menu and the serial plate's unit
// menu, a row's tooltip showing (brax-100-control-menu.png, brax-100-unit-menu.png), and
// unit 733 chosen from it (brax-100-unit-0733.png).
void controlAndUnitMenus (Session& s)
{
    s.editor->setSize (1200, 329);
    if (! s.waitForSize (1200, 329) || s.points.ratio.isOrigin())
    {
        std::fprintf (stderr, "no menu pictures: the window is not at 100 %% or the layout has no ratio button\n");
        ++s.failures;
        return;
    }
    auto& x = s.x;
    const auto rest = [&] (juce::Point<float> at)
    {
        const auto screen = s.pluginBounds().getPosition() + at.roundToInt();
        XTestFakeMotionEvent (x.get(), -1, screen.x, screen.y, CurrentTime);
        XFlush (x.get());
        pump (1500); // long enough for a tooltip
    };
    const auto dismiss = [&]
    {
        XTestFakeMotionEvent (x.get(), -1, s.pluginBounds().getX() + 600, 1070, CurrentTime);
        XFlush (x.get());
        pump (60);
        XTestFakeButtonEvent (x.get(), 1, True, CurrentTime);
        XTestFakeButtonEvent (x.get(), 1, False, CurrentTime);
        XFlush (x.get());
        pump (400);
    };

    // Control menu of the ratio buttons; the menu opens at the pointer and, with no room
    // below, above it: rest the pointer on one of its rows.
    s.press (s.points.ratio, 3);
    rest ({ 210.0f, 122.0f });
    s.writeShot ("brax-100-control-menu.png");
    dismiss();

    // Unit menu of the serial plate, opened beside the plate; the pointer rests on the
    // #0101 row until its tooltip shows.
    const juce::Point<float> tagCentre (28.5f, 51.0f + 141.5f);
    s.press (tagCentre, 1);
    rest ({ 110.0f, 57.0f });
    s.writeShot ("brax-100-unit-menu.png");

    // Choosing #0733 prints that unit on the plate.
    s.press ({ 110.0f, 95.0f }, 1);
    dismiss();
    s.writeShot ("brax-100-unit-0733.png");
}

// The typing field of the ATTACK knob at 50 µs, opened by a Ctrl-click on the knob and closed
// again with Escape (nothing applied): brax-100-typed.png, brax-200-typed.png, and with a "2"
// typed over the number: brax-100-typed-number.png, ...
void typingField (Session& s, Step step)
{
    if (s.points.attack.isOrigin())
        return;
    auto& x = s.x;
    setByText (s.instance, "Attack", juce::String (juce::CharPointer_UTF8 ("50 \xc2\xb5s")), false);
    pump (300);
    const auto ctrl = XKeysymToKeycode (x.get(), XK_Control_L);
    const auto screen = s.pluginBounds().getPosition() + (s.points.attack * step.scale).roundToInt();
    XTestFakeMotionEvent (x.get(), -1, screen.x, screen.y, CurrentTime);
    XTestFakeKeyEvent (x.get(), ctrl, True, CurrentTime);
    XFlush (x.get());
    pump (60);
    XTestFakeButtonEvent (x.get(), 1, True, CurrentTime);
    XTestFakeButtonEvent (x.get(), 1, False, CurrentTime);
    XTestFakeKeyEvent (x.get(), ctrl, False, CurrentTime);
    XFlush (x.get());
    pump (500);
    s.writeShot (juce::String ("brax-") + step.name + "-typed.png");
    // A "2" typed over the selected number: 2 µs lies below the range, so the number reads,
    // and the field shows it, in ms.
    s.pressOn (s.x.deepestChild (s.window->nativeWindow()), XK_2);
    s.writeShot (juce::String ("brax-") + step.name + "-typed-number.png");
    s.pressEscape();
    setByText (s.instance, "Attack", "3.00 ms", false);
    pump (1200); // the bubble fades out
}

// At 100 % and 200 % with the drawer closed, a factory preset current: the preset browser (a
// real click on the preset name), the "Save preset" dialog (a real click on SAVE AS) and the
// typing field: brax-100-browser.png, brax-100-save.png, brax-100-typed.png, ...
void presetWindowsAndTyping (Session& s)
{
    s.selectFactoryPreset (13);
    pump (300);
    for (const auto step : largerSteps)
    {
        if (! s.showClosedAt (step.scale))
            continue;
        s.clickTopBar ({ 279.9f, 19.5f }); // the preset name field
        pump (500);
        s.writeShot (juce::String ("brax-") + step.name + "-browser.png");
        s.pressEscape();

        s.clickSaveAs();
        pump (500);
        s.writeShot (juce::String ("brax-") + step.name + "-save.png");
        s.pressEscape();

        typingField (s, step);
    }
}

// The replace question over the editor at 100 % and 200 %: SAVE AS and the plate's SAVE key
// save the current settings under the offered name (a new user preset the first time), and
// asked once more, the question comes up. Escape answers CANCEL. brax-100-replace.png, ...
void replaceQuestion (Session& s)
{
    for (const auto step : largerSteps)
    {
        if (! s.showClosedAt (step.scale))
            continue;

        ::Window question = 0;
        for (int attempt = 0; attempt < 2 && question == 0; ++attempt)
        {
            s.clickSaveAs();
            pump (500);
            s.x.click (s.x.deepestChild (s.window->nativeWindow()), (juce::Point<float> (789.0f, 285.0f) * step.scale).roundToInt(),
                       [] (int ms) { pump (ms); }); // the plate's SAVE key
            pumpUntil ([&] { return (question = s.x.windowTitled ("Save preset")) != 0; }, 1500);
        }

        if (question == 0)
        {
            std::fprintf (stderr, "%s %%: no replace question\n", step.name);
            ++s.failures;
            continue;
        }

        pump (300);
        s.writePng (s.x.capture (s.pluginBounds().getUnion (s.x.screenBounds (question)).expanded (8).getIntersection (s.screen())),
                    juce::String ("brax-") + step.name + "-replace.png");
        // CANCEL: the plate opens again with what was typed; Escape closes it too.
        s.pressOn (question, XK_Escape);
        pumpUntil ([&] { return s.x.windowTitled ("Save preset") == 0; }, 3000);
        pump (500);
        s.pressEscape();
    }
}

// The menus and the save plate at one size and drawer state, each picture with any menu window
// of its own: the main menu with its "UI size" sub-menu (and at 100 % the MIDI mappings one),
// a ratio button's control menu, the "Save preset" plate, and at 100 % and 200 % the MIDI-learn
// marks of the MIX knob. The pictures' names start with the prefix ("brax-100-closed").
void menusAt (Session& s, Step step, const juce::String& prefix)
{
    // The main menu with a sub-menu open: that many rows down, then right.
    const auto mainMenuWithSubMenu = [&] (int rowsDown, const juce::String& picture)
    {
        s.clickMenuKey (step.scale);
        s.pressKey (XK_Down, rowsDown);
        s.pressKey (XK_Right, 1);
        s.writePng (s.x.capture (s.withPopups()), prefix + picture);
        s.pressKey (XK_Escape, 1);
    };
    mainMenuWithSubMenu (8, "-main-menu.png"); // UI size
    if (step.scale == 1.0f)
        mainMenuWithSubMenu (11, "-midi-menu.png"); // MIDI mappings (none learned yet)

    // The control menu of a ratio button, opened at the pointer.
    s.press (s.points.ratio * step.scale, 3);
    s.writePng (s.x.capture (s.withPopups()), prefix + "-control-menu.png");
    s.pressKey (XK_Escape, 1);
    s.parkPointer();

    // The "Save preset" plate.
    s.clickSaveAs();
    pump (500);
    s.writePng (s.x.capture (s.withPopups()), prefix + "-save.png");
    s.pressEscape();

    // MIDI learn armed on MIX from its control menu (Reset, Type a value, MIDI learn), then
    // cancelled from it again.
    if ((step.scale == 1.0f || step.scale == 2.0f) && ! s.points.mix.isOrigin())
    {
        s.thirdRowOfKnobMenu (s.points.mix, step.scale);
        pump (300);
        s.writeShot (prefix + "-learn.png");
        s.thirdRowOfKnobMenu (s.points.mix, step.scale);
    }
}

// The menus and the save plate at 75 %, 100 % and 200 % with the drawer closed and open,
// a factory preset current: brax-100-closed-main-menu.png, brax-100-open-learn.png, ...
void menusAtEachSize (Session& s)
{
    s.selectFactoryPreset (13);
    for (const auto step : allSteps)
    {
        const int w = widthAt (step.scale), closedH = closedHeight (step.scale);
        for (const bool open : { false, true })
        {
            const int h = open ? openHeight (step.scale) : closedH;
            s.editor->setSize (w, closedH);
            if (! s.waitForSize (w, closedH) || (open && (s.clickAdvanced(), ! s.waitForSize (w, h))))
            {
                std::fprintf (stderr, "%s %%: the window is %d x %d, not %d x %d\n", step.name, s.editor->getWidth(),
                              s.editor->getHeight(), w, h);
                ++s.failures;
                continue;
            }
            s.parkPointer();
            pump (300);
            menusAt (s, step, juce::String ("brax-") + step.name + (open ? "-open" : "-closed"));

            if (open)
            {
                s.clickAdvanced();
                s.waitForSize (w, closedH);
            }
        }
    }
}

// Where a point of the preset browser (in its own pixels) lies in the plug-in's window at a
// scale with the drawer closed: the browser is a 1445 x 400 card in the middle of an overlay
// drawn at 321/400 over the whole content.
juce::Point<float> inBrowser (juce::Point<float> point, float scale)
{
    constexpr float fit = 321.0f / 400.0f;
    const juce::Point<int> card (juce::roundToInt (1200.0f / fit) / 2 - 1445 / 2, juce::roundToInt (329.0f / fit) / 2 - 400 / 2);
    return (point + card.toFloat()) * fit * scale;
}

// Waits for a window of its own with a title (an alert); 0 when none came.
::Window waitForWindow (Session& s, const char* title, int timeoutMs = 3000)
{
    ::Window found = 0;
    pumpUntil ([&] { return (found = s.x.windowTitled (title)) != 0; }, timeoutMs);
    if (found == 0)
    {
        std::fprintf (stderr, "no window \"%s\"\n", title);
        ++s.failures;
    }
    else
    {
        pump (300); // drawn
    }
    return found;
}

// The alerts over the editor at 100 % and 200 % (drawer closed), drawn at the editor's scale:
// the answer of a manual update check (the settings point the check at a closed port of this
// machine, so it cannot check) and the preset browser's rename and delete dialogs for a user
// preset saved for them: brax-100-message.png, brax-200-rename.png, brax-200-delete.png, ...
// The "Save preset" plate names the preset by typed keys; the browser finds it by a search
// and opens its row menu with a right-click.
void alerts (Session& s)
{
    const juce::String name ("Snare Room");
    bool saved = false;

    for (const auto step : largerSteps)
    {
        if (! s.showClosedAt (step.scale))
            continue;
        const auto prefix = juce::String ("brax-") + step.name;

        s.clickMenuKey (step.scale);
        s.pressKey (XK_Down, 13); // Check now
        s.pressKey (XK_Return, 1);
        if (const auto message = waitForWindow (s, "BRAX TX9", 8000))
        {
            s.writeWithWindow (message, prefix + "-message.png");
            s.pressOn (message, XK_Escape);
        }

        if (! saved)
        {
            s.clickSaveAs();
            pump (500);
            s.typeText (name); // over the offered name, which the plate selects
            s.pressKey (XK_Return, 1);
            saved = true;
        }

        // The browser, its search keeping the preset alone in the first row, and that row's
        // menu: Load, Add to favourites, Edit category / tags, Rename, Delete.
        const auto clickInBrowser = [&] (juce::Point<float> point)
        {
            s.x.click (s.x.deepestChild (s.window->nativeWindow()), inBrowser (point, step.scale).roundToInt(), [] (int ms) { pump (ms); });
        };
        s.clickTopBar ({ 279.9f, 19.5f }); // the preset name field
        pump (500);
        clickInBrowser ({ 400.0f, 35.0f }); // the search field
        s.typeText (name);

        for (const auto& [rowsDown, title, picture] : { std::tuple<int, const char*, const char*> { 4, "Rename preset", "-rename.png" },
                                                        std::tuple<int, const char*, const char*> { 5, "Delete preset", "-delete.png" } })
        {
            s.press (inBrowser ({ 536.0f, 116.0f }, step.scale), 3);
            s.pressKey (XK_Down, rowsDown);
            s.pressKey (XK_Return, 1);
            if (const auto dialog = waitForWindow (s, title))
            {
                s.writeWithWindow (dialog, prefix + picture);
                s.pressOn (dialog, XK_Escape);
            }
        }

        clickInBrowser ({ 60.0f, 35.0f }); // its title: the browser takes the keyboard
        s.pressEscape();
    }
}

// The four corners of an area of a picture, each `size` pixels square and drawn `zoom` times
// larger, side by side.
juce::Image cornersOf (const juce::Image& picture, juce::Rectangle<int> area, int size, int zoom)
{
    const int tile = size * zoom, gap = 8;
    juce::Image result (juce::Image::RGB, 4 * tile + 3 * gap, tile, true);
    juce::Graphics g (result);
    g.fillAll (juce::Colour (0xff808080u));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    const juce::Point<int> corners[] { area.getTopLeft(), area.getTopRight() - juce::Point<int> (size, 0),
                                       area.getBottomLeft() - juce::Point<int> (0, size), area.getBottomRight() - juce::Point<int> (size, size) };
    int x = 0;
    for (const auto corner : corners)
    {
        g.drawImage (picture, x, 0, tile, tile, corner.x, corner.y, size, size);
        x += tile + gap;
    }
    return result;
}

// Where two pictures of the same size differ (by more than a trace), left out an area.
juce::Rectangle<int> changedArea (const juce::Image& before, const juce::Image& after, juce::Rectangle<int> ignored)
{
    juce::Rectangle<int> changed;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
        {
            if (ignored.contains (x, y))
                continue;
            const auto a = before.getPixelAt (x, y), b = after.getPixelAt (x, y);
            if (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > 24)
                changed = changed.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : changed.getUnion ({ x, y, 1, 1 });
        }
    return changed;
}

// The corners of the main menu and of a ratio button's control menu at 200 %, four times
// larger: inside the window with the drawer open, in a window of their own with it closed.
// A menu is found as what changed on the screen when it opened (the menu key and the pointer's
// place left out), the signal stopped so the meters rest: brax-200-open-main-menu-corners.png,
// brax-200-closed-control-menu-corners.png, ...
void menuCornersAt200 (Session& s)
{
    constexpr float scale = 2.0f;
    s.feeder.setSilent (true);
    const auto settled = [&s] (juce::Rectangle<int> area)
    {
        return settledPicture ([&] { return s.x.capture (area); }, [] (int ms) { pump (ms); }).image;
    };

    for (const bool open : { true, false })
    {
        const int w = widthAt (scale), h = open ? openHeight (scale) : closedHeight (scale);
        s.editor->setSize (w, closedHeight (scale));
        if (! s.waitForSize (w, closedHeight (scale)) || (open && (s.clickAdvanced(), ! s.waitForSize (w, h))))
        {
            ++s.failures;
            continue;
        }
        const auto prefix = juce::String ("brax-200-") + (open ? "open" : "closed");
        const auto screen = s.screen();
        const auto window = s.pluginBounds();
        s.parkPointer();
        pump (1500); // the meters fall to rest
        const auto before = settled (screen);

        const auto menuKey = (juce::Rectangle<float> (915.7f - 16.0f, 3.0f, 32.0f, 33.0f) * 1.275f * scale)
                                 .getSmallestIntegerContainer() + window.getPosition();
        // The menu just opened: what changed since the picture without it, an area left out.
        const auto writeCorners = [&] (const juce::Image& closed, juce::Rectangle<int> ignored, const juce::String& picture)
        {
            s.parkPointer();
            const auto shown = settled (screen);
            const auto area = changedArea (closed, shown, ignored);
            if (area.getWidth() > 100)
                s.writePng (cornersOf (shown, area, 32, 4), prefix + picture);
            else
                ++s.failures;
            s.pressKey (XK_Escape, 1);
            s.parkPointer();
        };

        s.clickMenuKey (scale);
        writeCorners (before, menuKey, "-main-menu-corners.png");

        const auto pressed = (s.points.ratio * scale).roundToInt() + window.getPosition();
        const auto beforeControlMenu = settled (screen);
        s.press (s.points.ratio * scale, 3);
        writeCorners (beforeControlMenu, juce::Rectangle<int> (64, 64).withCentre (pressed), "-control-menu-corners.png");

        if (open)
        {
            s.clickAdvanced();
            s.waitForSize (w, closedHeight (scale));
        }
    }
    s.feeder.setSilent (s.silent);
}

// MIDI learn armed from a knob's control menu at 100 % and 200 %: on INPUT (drawer closed), the
// ring round the knob drawn whole and clear of the "dB" over it, "MOVE A CONTROLLER" under it;
// on the small EQ GAIN knob of the drawer (drawer open), the words clear of its printed caption.
// The knob and what is round it: brax-100-learn-input.png, brax-200-learn-eq-gain.png, ...
void learnRings (Session& s)
{
    struct Knob { juce::Point<float> centre; bool inDrawer; const char* name; };
    for (const auto& knob : { Knob { s.points.input, false, "input" }, Knob { s.points.eqGain, true, "eq-gain" } })
    {
        if (knob.centre.isOrigin())
            continue;
        for (const auto step : largerSteps)
        {
            if (! s.showClosedAt (step.scale))
                continue;
            if (knob.inDrawer && (s.clickAdvanced(), ! s.waitForSize (widthAt (step.scale), openHeight (step.scale))))
            {
                std::fprintf (stderr, "%s %%: the drawer did not open\n", step.name);
                ++s.failures;
                continue;
            }
            s.thirdRowOfKnobMenu (knob.centre, step.scale);
            pump (300);
            const auto around = (juce::Rectangle<float> (200.0f, 200.0f).withCentre (knob.centre + juce::Point<float> (0.0f, 10.0f))
                                 * step.scale).getSmallestIntegerContainer();
            s.writePng (s.x.capture (around + s.pluginBounds().getPosition()),
                        juce::String ("brax-") + step.name + "-learn-" + knob.name + ".png");
            s.thirdRowOfKnobMenu (knob.centre, step.scale);
            if (knob.inDrawer)
            {
                s.clickAdvanced();
                s.waitForSize (widthAt (step.scale), closedHeight (step.scale));
            }
        }
    }
}

// Loads the plug-in from its module and prepares it as a host would; nullptr, with the reason
// printed, when it cannot.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& module)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, module.getFullPathName());
    if (found.isEmpty())
    {
        std::fprintf (stderr, "no plug-in in %s\n", module.getFullPathName().toRawUTF8());
        return {};
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found.getFirst(), 48000.0, 512, error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "cannot load the module: %s\n", error.toRawUTF8());
        return {};
    }
    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 512);
    return instance;
}

int run (const juce::StringArray& args)
{
    const juce::File outDir = juce::File::getCurrentWorkingDirectory().getChildFile (argument (args, "--out", "screenshots"));
    const juce::File module (argument (args, "--module", juce::String (juce::CharPointer_UTF8 (BRAX_VST3_PATH))));
    const juce::File layoutFile (argument (args, "--layout", juce::String (juce::CharPointer_UTF8 (BRAX_PANEL_LAYOUT))));
    const double measureSeconds = argument (args, "--measure", "0").getDoubleValue();
    const bool silent = args.contains ("--silent"); // no signal: the meters rest
    const bool menusOnly = args.contains ("--menus-only");

    XDisplay x;
    if (x.get() == nullptr)
    {
        std::fprintf (stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    const PanelPoints points (layoutFile);
    if (points.advanced.isOrigin())
    {
        std::fprintf (stderr, "no ADVANCED key in %s\n", layoutFile.getFullPathName().toRawUTF8());
        return 1;
    }
    if (! outDir.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", outDir.getFullPathName().toRawUTF8());
        return 1;
    }

    auto instance = loadPlugin (module);
    if (instance == nullptr)
        return 1;

    std::printf ("parameters:\n");
    setByText (*instance, "Input", "6.0 dB");
    setByText (*instance, "Attack", "3.00 ms");
    setByText (*instance, "Release", "200 ms");
    setByText (*instance, "Ratio", "10:1");
    setByText (*instance, "Colour", "H2");
    setByText (*instance, "Mix", "70 %");
    setByText (*instance, "BAND", "On");
    setByText (*instance, "Knee", "Soft");
    setByText (*instance, "Oversampling", "4x");
    setByText (*instance, "Auto Gain", "On");

    AudioFeeder feeder (*instance);
    if (! silent)
        feeder.startThread();
    pump (300);

    Session s { x, *instance, feeder, points, outDir, silent };
    if (! s.openEditor ("first open"))
    {
        std::fprintf (stderr, "the plug-in made no editor\n");
        return 1;
    }
    if (measureSeconds > 0.0 && ! measureOpeningAndCpu (s, measureSeconds))
        return 1;

    // Later automation reaches the open editor too.
    setByText (*instance, "Output", "-3.0 dB");
    setByText (*instance, "ALL-IN", "On");
    setByText (*instance, "Low Cut 80 Hz", "On");

    if (! menusOnly)
        panelAtEachSize (s);
    controlAndUnitMenus (s);
    presetWindowsAndTyping (s);
    if (! menusOnly)
    {
        replaceQuestion (s);
        alerts (s);
        menusAtEachSize (s);
        menuCornersAt200 (s);
        learnRings (s);
    }

    s.closeEditor();
    feeder.stopThread (2000);
    instance->releaseResources();
    instance.reset();
    pump (100);
    return s.failures == 0 ? 0 : 2;
}
} // namespace

namespace
{
// The command line checked, with the module found (ModuleLookup.h), as run() reads it; the
// exit status when there is nothing to run.
int readCommandLine (int argc, char** argv, juce::StringArray& args)
{
    std::string out = "screenshots", module = BRAX_VST3_PATH, layout = BRAX_PANEL_LAYOUT;
    double measure = 0.0;
    bool silent = false, menusOnly = false;
    brax::tools::CommandLine line (argc, argv,
                                   "usage: brax_screenshot [--out DIR] [--module \"BRAX TX9.vst3\"] [--layout layout.json]"
                                   " [--measure SECONDS] [--silent] [--menus-only]");
    while (line.more())
        line.text ("--out", out) || line.text ("--module", module) || line.text ("--layout", layout)
            || line.number ("--measure", measure, 0.0) || line.flag ("--silent", silent)
            || line.flag ("--menus-only", menusOnly) || line.refuseUnknown();
    if (const int status = line.verdict(); status >= 0)
        return status;

    const auto found = brax::tools::findVst3Module (module);
    const auto layoutFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (layout.c_str()));
    if (found.problem.isNotEmpty() || ! layoutFile.existsAsFile())
    {
        std::fprintf (stderr, "%s\n", found.problem.isNotEmpty() ? found.problem.toRawUTF8()
                                      : ("no layout file " + layoutFile.getFullPathName()
                                         + " (the build writes it beside the panel pictures)").toRawUTF8());
        return 1;
    }
    args = { "--out", juce::String::fromUTF8 (out.c_str()), "--module", found.file.getFullPathName(),
             "--layout", layoutFile.getFullPathName(), "--measure", juce::String (measure) };
    if (silent)
        args.add ("--silent");
    if (menusOnly)
        args.add ("--menus-only");
    return -1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    if (const int status = readCommandLine (argc, argv, args); status >= 0)
        return status;

    // A fresh settings folder, so the developer's own settings neither change the pictures
    // nor get changed; no update check from this tool.
    const auto home = makeFreshHome ("brax-screenshot-home");

    // A manual update check asks a closed port of this machine, so it answers that it could not
    // check (the alerts scene shows the answer) and nothing reaches the network.
    const auto settings = home.getChildFile (".config/Ulmo DSP/BRAX TX9/settings.xml");
    settings.replaceWithText (settings.loadFileAsString().replace (
        "</PROPERTIES>", "  <VALUE name=\"updateUrl\" val=\"http://127.0.0.1:9/brax.json\"/>\n</PROPERTIES>"));

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI init;
        result = run (args);
    }
    home.deleteRecursively();
    return result;
}
