// The preset browser through the built VST3 module, as a musician reaches it in a host: a real
// click on the preset name opens it, the keyboard picks a preset, and the host hears the new
// program and its parameter values.
#include <gtest/gtest.h>

#include "HostSupport.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/SettledPicture.h"

#include <X11/keysym.h>

using namespace brax::hosttest;

namespace
{
// A key into a window, which gets the keyboard first as a window manager would arrange. Press
// and release reach the server together: a release held back while a slow build (the
// sanitizers') paints would let the server's key repeat add presses of its own.
void pressKey (Display* display, ::Window window, KeySym symbol)
{
    XSetInputFocus (display, window, RevertToParent, CurrentTime);
    const auto code = XKeysymToKeycode (display, symbol);
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    XFlush (display);
}

std::vector<float> valuesOf (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (auto* p : instance.getParameters())
        values.push_back (p->getValue());
    return values;
}
} // namespace

TEST (HostPresetBrowser, NameFieldOpensTheBrowserAndTheKeyboardLoadsAProgramTheHostSees)
{
    juce::String error;
    auto instance = loadModule (48000.0, 512, &error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 512);
    ASSERT_EQ (instance->getCurrentProgram(), 0);

    XDisplay x;
    ASSERT_NE (x.get(), nullptr);
    auto* editor = instance->createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    auto window = std::make_unique<EditorWindow> (editor);
    const auto pluginWindow = [&] { return x.deepestChild (window->nativeWindow()); };
    ASSERT_TRUE (pumpUntil ([&] { return x.screenBounds (pluginWindow()).getWidth() == 1200; }));
    const auto pump = [] (int ms) { pumpMessages (ms); };

    // The rows of the browser's list at 100 % (the panel's knobs before it opens), and the
    // picture there once it has settled.
    const auto captureList = [&] { return x.capture (juce::Rectangle<int> (300, 80, 860, 195) + x.screenBounds (pluginWindow()).getPosition()); };
    const auto settledList = [&]
    {
        const auto settled = settledPicture (captureList, pump);
        EXPECT_TRUE (settled.image.isValid()) << settled.why;
        return settled.image;
    };

    // The preset name field: (141.9, 6.5, 276, 26) in the top bar, drawn at 1.275.
    const auto panel = settledList();
    const juce::Point<float> nameField ((141.9f + 138.0f) * 1.275f, (6.5f + 13.0f) * 1.275f);
    x.click (pluginWindow(), nameField.roundToInt(), pump);
    ASSERT_TRUE (pumpUntil ([&] { return ! samePixels (captureList(), panel); })) << "the browser did not open";

    // Each arrow key moves the list's selection, which the list shows.
    for (const auto* step : { "no selection yet: the first preset", "the second" })
    {
        SCOPED_TRACE (step);
        const auto shown = settledList();
        pressKey (x.get(), pluginWindow(), XK_Down);
        EXPECT_TRUE (pumpUntil ([&] { return ! samePixels (captureList(), shown); })) << "the list did not take the key";
    }
    pressKey (x.get(), pluginWindow(), XK_Return); // load it and close the list

    const bool heard = pumpUntil ([&]
    {
        processSilence (*instance, 1, 512);
        return instance->getCurrentProgram() == 2;
    });
    EXPECT_TRUE (heard) << "program " << instance->getCurrentProgram();

    window->closeEditor();
    pumpMessages (50);
    window.reset();
    installOwnXErrorHandler();
    EXPECT_EQ (xErrorCount(), 0);

    // What program 2 (the second factory preset) sets, from a second instance switched by the host.
    auto reference = loadModule (48000.0, 512, &error);
    ASSERT_NE (reference, nullptr) << error;
    reference->prepareToPlay (48000.0, 512);
    const auto defaults = valuesOf (*reference);
    reference->setCurrentProgram (2);
    ASSERT_TRUE (pumpUntil ([&] { processSilence (*reference, 1, 512); return valuesOf (*reference) != defaults; }));
    pumpMessages (100);
    const auto expected = valuesOf (*reference);

    const auto now = valuesOf (*instance);
    ASSERT_EQ (now.size(), expected.size());
    for (size_t i = 0; i < now.size(); ++i)
        EXPECT_NEAR (now[i], expected[i], 1e-6f) << instance->getParameters()[(int) i]->getName (40);
}
