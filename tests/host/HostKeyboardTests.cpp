// The keyboard between the built VST3 module's editor and a host that keeps the keyboard in a
// small window of its own beside the plug-in's (as a GTK host does): what opens for keys takes
// them at once, and the host gets the keyboard back.
#include <gtest/gtest.h>

#include "HostSupport.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/KeyboardHost.h"
#include "tests/support/SamePixels.h"

#include <X11/keysym.h>

#include <cmath>
#include <functional>

using namespace brax::hosttest;
using brax::testsupport::KeyboardHost;

namespace
{
// Editor pixels at 100 %: the top bar's preset name and its menu key (the top bar is laid out
// 40 high and drawn 1.275 times larger).
const juce::Point<int> presetNameAt { 352, 25 };
const juce::Point<int> menuKeyAt = (juce::Point<float> (915.7f, 19.5f) * 1.275f).roundToInt();

// The module's editor in a host window, with the host's keyboard window beside the plug-in's.
struct KeyboardEditor
{
    std::unique_ptr<juce::AudioPluginInstance> instance = loadPreparedModule();
    XDisplay x;
    std::unique_ptr<EditorWindow> window;
    ::Window plugin = 0;
    std::unique_ptr<KeyboardHost> host;

    KeyboardEditor()
    {
        if (instance == nullptr)
            return;
        if (auto* editor = instance->createEditorIfNeeded())
            window = std::make_unique<EditorWindow> (editor);
        if (window == nullptr)
            return;
        pumpUntil ([&] { return x.screenBounds (x.deepestChild (window->nativeWindow())).getWidth() == 1200; });
        pumpMessages (300);
        plugin = x.deepestChild (window->nativeWindow());
        host = std::make_unique<KeyboardHost> (window->nativeWindow(), [] (int ms) { pumpMessages (ms); });
    }

    ~KeyboardEditor()
    {
        host.reset();
        if (window != nullptr)
            window->closeEditor();
        pumpMessages (50);
        window.reset();
        installOwnXErrorHandler();
    }

    bool ready() const { return host != nullptr && host->get() != nullptr && plugin != 0; }

    // The host program the instance reports, as the host reads it on its audio thread.
    int hostProgram() const
    {
        processSilence (*instance, 1, 512);
        return instance->getCurrentProgram();
    }

    // Whether a window of the host (its keyboard window, or another one of its top-level
    // window that is not the plug-in's) holds the keyboard.
    bool hostHasTheKeyboard() const
    {
        const auto f = focus();
        return f == host->window() || (isWithin (window->nativeWindow(), f) && ! isWithin (plugin, f));
    }

    ::Window focus() const
    {
        ::Window f = 0;
        int revert = 0;
        XGetInputFocus (x.get(), &f, &revert);
        return f;
    }

    bool isWithin (::Window ancestor, ::Window w) const
    {
        for (; w != 0; )
        {
            if (w == ancestor)
                return true;
            ::Window root = 0, parent = 0, *kids = nullptr;
            unsigned int n = 0;
            if (XQueryTree (x.get(), w, &root, &parent, &kids, &n) == 0)
                return false;
            if (kids != nullptr)
                XFree (kids);
            w = parent == root ? 0 : parent;
        }
        return false;
    }
};
} // namespace

// A quick click on the preset name opens the browser with the keyboard: its list takes the
// arrows and Return (or Escape) at once, with no further click, and the host gets the keyboard
// back when it closes. The framework's "Save preset file" dialog takes a typed name at once.
TEST (HostKeyboard, TheBrowserAndTheFileDialogTakeTheKeyboardAsTheyOpenAndGiveItBack)
{
    KeyboardEditor e;
    ASSERT_TRUE (e.ready());
    auto& host = *e.host;
    const auto hostHasTheKeyboard = [&] { return e.hostHasTheKeyboard(); };
    ASSERT_EQ (e.hostProgram(), 0);

    // Down selects the first preset, Down the second, Return loads it and closes the list.
    host.takeTheKeyboard();
    host.quickClick (e.plugin, presetNameAt.x, presetNameAt.y);
    host.type ({ XK_Down, XK_Down, XK_Return });
    EXPECT_TRUE (pumpUntil ([&] { return e.hostProgram() == 2; })) << "program " << e.hostProgram();
    EXPECT_EQ (host.keysAtHost(), 0);
    EXPECT_TRUE (pumpUntil (hostHasTheKeyboard)) << "the host did not get the keyboard back";

    // Escape closes it; the next key is the host's.
    host.takeTheKeyboard();
    host.quickClick (e.plugin, presetNameAt.x, presetNameAt.y);
    host.type ({ XK_Escape });
    EXPECT_EQ (host.keysAtHost(), 0);
    EXPECT_TRUE (pumpUntil (hostHasTheKeyboard)) << "the host did not get the keyboard back";
    host.takeTheKeyboard();
    host.type ({ XK_space });
    EXPECT_TRUE (pumpUntil ([&] { return host.keysAtHost() == 1; })) << host.keysAtHost() << " keys at the host";

    // The main menu's "Save preset file...": the dialog's name box takes the name typed at once
    // (the dialog starts in the Documents folder while there is no presets folder).
    juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).createDirectory();
    ::Window dialog = 0;
    const auto openFileDialog = [&]
    {
        const auto pump = [] (int ms) { pumpMessages (ms); };
        const auto row = menuKeyAt + juce::Point<int> (30, 121);
        const auto rowOnScreen = juce::Rectangle<int> (40, 8).withCentre (row) + e.x.screenBounds (e.plugin).getPosition();
        const auto before = e.x.capture (rowOnScreen);
        host.takeTheKeyboard();
        e.x.click (e.plugin, menuKeyAt, pump);
        EXPECT_TRUE (pumpUntil ([&] { return ! brax::testsupport::samePixels (e.x.capture (rowOnScreen), before); })) << "no menu";
        e.x.click (e.plugin, row, pump);
        dialog = 0;
        EXPECT_TRUE (pumpUntil ([&] { return (dialog = e.x.windowTitled ("Save preset file")) != 0; })) << "no file dialog";
        EXPECT_TRUE (pumpUntil ([&] { return e.isWithin (dialog, e.focus()); })) << "the dialog did not take the keyboard";
    };

    openFileDialog();
    ASSERT_NE (dialog, 0u);
    host.type (KeyboardHost::keysOf ("snare"));
    host.type ({ XK_Return });
    EXPECT_TRUE (pumpUntil ([&] { return savedPresetNames().contains ("snare"); })) << savedPresetNames().joinIntoString (", ");
    EXPECT_TRUE (pumpUntil ([&] { return e.x.windowTitled ("Save preset file") == 0; })) << "the dialog is still open";
    EXPECT_EQ (host.keysAtHost(), 0);
    EXPECT_TRUE (pumpUntil (hostHasTheKeyboard)) << "the host did not get the keyboard back: 0x" << juce::String::toHexString ((juce::int64) e.focus());

    // Escape, typed into its name box as well, closes it and saves nothing.
    openFileDialog();
    ASSERT_NE (dialog, 0u);
    host.type (KeyboardHost::keysOf ("tom"));
    host.type ({ XK_Escape });
    EXPECT_TRUE (pumpUntil ([&] { return e.x.windowTitled ("Save preset file") == 0; })) << "Escape did not close the dialog";
    EXPECT_FALSE (savedPresetNames().contains ("tom"));
    EXPECT_TRUE (pumpUntil (hostHasTheKeyboard)) << "the host did not get the keyboard back";
    EXPECT_EQ (xErrorCount(), 0);
}

// Any click, drag or menu in the editor gives its window the keyboard (the framework's answer to
// a click): the next key the editor does not use reaches the host's window, press and release,
// and the host keeps the keyboard from then on. While the browser is open it keeps the keys it
// uses; the host gets the keyboard back as it closes.
TEST (HostKeyboard, AfterAClickDragOrMenuTheKeysTheEditorDoesNotUseReachTheHost)
{
    KeyboardEditor e;
    ASSERT_TRUE (e.ready());
    auto& host = *e.host;

    // Editor pixels at 100 %: the ATTACK knob, and the slot B key of the top bar.
    const juce::Point<int> attackKnob { 742, 164 };
    const auto slotBKey = (juce::Point<float> (823.0f, 19.5f) * 1.275f).roundToInt();

    // What each case leaves: the editor's window with the keyboard, the browser open with it,
    // or the keyboard back with the host (a menu in a window of its own took it as it went).
    enum class Leaves { editorWindow, browser, hostWindow };
    struct Case
    {
        const char* name;
        std::function<void()> act;
        Leaves leaves;
    };
    const Case cases[] = {
        { "knob", [&] { host.quickClick (e.plugin, attackKnob.x, attackKnob.y); }, Leaves::editorWindow },
        { "drag", [&] { host.drag (e.plugin, attackKnob.x, attackKnob.y, 0, -40); }, Leaves::editorWindow },
        { "key", [&] { host.quickClick (e.plugin, slotBKey.x, slotBKey.y); }, Leaves::editorWindow },
        { "menu", [&]
          {
              host.quickClick (e.plugin, menuKeyAt.x, menuKeyAt.y);
              host.type ({ XK_Escape }); // the menu's
          },
          Leaves::hostWindow },
        { "preset name", [&] { host.quickClick (e.plugin, presetNameAt.x, presetNameAt.y); }, Leaves::browser },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.takeTheKeyboard();
        c.act();
        if (c.leaves == Leaves::hostWindow)
            EXPECT_TRUE (host.waitUntil ([&] { return host.holdsTheKeyboard(); })) << "the host did not get the keyboard back";
        else
            EXPECT_TRUE (host.waitUntil ([&] { return host.holdsTheKeyboard (e.plugin); })) << "the editor has no keyboard";
        EXPECT_EQ (host.keysAtHost(), 0);

        host.type ({ XK_space });
        EXPECT_TRUE (host.waitUntil ([&] { return host.keysAtHost() == 1 && host.releasesAtHost() == 1; }))
            << host.keysAtHost() << " presses and " << host.releasesAtHost() << " releases at the host";
        EXPECT_EQ (host.lastKeyAtHost().first, (KeySym) XK_space);

        if (c.leaves == Leaves::browser)
        {
            // Its keys are still its own: Escape closes it, then the host has the keyboard.
            host.type ({ XK_Escape });
            EXPECT_TRUE (pumpUntil ([&] { return host.holdsTheKeyboard(); })) << "the host did not get the keyboard back";
            EXPECT_EQ (host.keysAtHost(), 1);
        }

        // The host keeps the keyboard: the next key goes to it straight.
        EXPECT_TRUE (host.holdsTheKeyboard());
        host.type ({ XK_space });
        EXPECT_TRUE (host.waitUntil ([&] { return host.keysAtHost() == 2 && host.releasesAtHost() == 2; }))
            << host.keysAtHost() << " presses and " << host.releasesAtHost() << " releases at the host";
    }
    EXPECT_EQ (xErrorCount(), 0);
}

// After a drag on a knob the editor has the keyboard: Ctrl+Z undoes the drag as the UNDO key
// does, Ctrl+Y and Ctrl+Shift+Z redo it as the REDO key does, none of them reaches the host,
// and the next key the editor does not use still does (and gives the host the keyboard).
TEST (HostKeyboard, CtrlZUndoesAKnobDragCtrlYAndCtrlShiftZRedoItAndTheHostKeepsItsKeys)
{
    KeyboardEditor e;
    ASSERT_TRUE (e.ready());
    auto& host = *e.host;
    auto* attack = parameterNamed (*e.instance, "Attack");
    ASSERT_NE (attack, nullptr);
    const auto is = [&] (float value) { return pumpUntil ([&] { return std::abs (attack->getValue() - value) < 1.0e-4f; }); };

    const auto before = attack->getValue();
    host.takeTheKeyboard();
    host.drag (e.plugin, 742, 164, 0, -40); // the ATTACK knob, at 100 %
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (attack->getValue() - before) > 0.05f; })) << "the drag moved nothing";
    const auto dragged = attack->getValue();

    host.typeWith ({ XK_Control_L }, XK_z);
    EXPECT_TRUE (is (before)) << "undo: " << attack->getValue();
    host.typeWith ({ XK_Control_L }, XK_y);
    EXPECT_TRUE (is (dragged)) << "redo: " << attack->getValue();
    host.typeWith ({ XK_Control_L }, XK_z);
    EXPECT_TRUE (is (before)) << "undo again: " << attack->getValue();
    host.typeWith ({ XK_Control_L, XK_Shift_L }, XK_z);
    EXPECT_TRUE (is (dragged)) << "redo with Shift: " << attack->getValue();
    EXPECT_EQ (host.keysAtHost(), 0);

    host.type ({ XK_space });
    EXPECT_TRUE (host.waitUntil ([&] { return host.keysAtHost() == 1 && host.releasesAtHost() == 1; }))
        << host.keysAtHost() << " presses and " << host.releasesAtHost() << " releases at the host";
    EXPECT_TRUE (host.holdsTheKeyboard());
    EXPECT_EQ (xErrorCount(), 0);
}
