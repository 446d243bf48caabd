// What an open editor does while nothing moves: its frames leave the panel's controls alone
// until a parameter or a meter level moves, the top bar is refreshed only on a change, the
// tooltip window exists only while the pointer is over the editor, and the processor's
// periodic work runs from the editor's frames while a window shows it. (The windows these
// tests open take the display's keyboard focus: they take turns with the tests that type.)
#include "EditorTestSupport.h"

#include "core/FactoryPresets.h"
#include "core/Presets.h"
#include "core/Settings.h"

namespace
{
using brax::test::EditorRig;
using brax::test::HostWindow;
using brax::testsupport::pumpUntil;

/** A panel control that counts how often a frame asks it to look again. */
struct CountingControl final : brax::ui::PanelControl
{
    using PanelControl::PanelControl;
    void refresh() override
    {
        ++refreshes;
        PanelControl::refresh();
    }
    int refreshes = 0;
};

/** What every control of the panel last drew from. */
std::vector<std::tuple<float, int, float>> shownStates (brax::ui::PanelView& panel)
{
    std::vector<std::tuple<float, int, float>> states;
    for (const auto& c : panel.controls)
    {
        const auto* crop = dynamic_cast<const brax::ui::CropControl*> (c.get());
        states.emplace_back (c->lastValue, crop != nullptr ? crop->lastState : 0, crop != nullptr ? crop->lastLight : 0.0f);
    }
    return states;
}

TEST (EditorFrames, NoControlLooksAgainUntilAParameterOrALevelMoves)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    auto* mix = &rig.param ("mix");
    auto* spy = static_cast<CountingControl*> (
        rig.panel().add (std::make_unique<CountingControl> ([mix] { return mix; }, nullptr), "mix"));

    editor.tickAnimation (0.016);
    ASSERT_EQ (spy->refreshes, 1);

    // Nothing moves: no control is asked.
    for (int i = 0; i < 20; ++i)
        editor.tickAnimation (0.016);
    EXPECT_EQ (spy->refreshes, 1);

    struct Step
    {
        const char* what;
        std::function<void()> change;
        int refreshes; // asked of a control that shows a parameter
    };
    const Step steps[] = {
        { "automation", [&] { rig.automate ("mix", 40.0f); }, 1 },
        { "a value set back to what it was", [&] { rig.automate ("mix", 40.0f); }, 0 },
        { "another parameter", [&] { rig.automate ("ratio", 3.0f); }, 1 },
        { "gain reduction (only the meter looks)", [&] { rig.processor->gainReductionDb.store (9.0f); }, 0 },
        { "a clip", [&] { rig.processor->clipLatch.store (true); }, 0 },
        { "colour activity", [&] { rig.processor->colourLevel.store (0.7f); }, 0 },
        { "bypass (the light dims on every lamp)", [&] { rig.automate ("bypass", 1.0f); }, 1 },
        { "the drawer", [&] { rig.processor->advancedOpen = true; }, 1 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto before = spy->refreshes;
        step.change();
        editor.tickAnimation (0.001);
        EXPECT_EQ (spy->refreshes - before, step.refreshes);
    }

    // The meters fall and the light swings over later frames: only while they move.
    rig.processor->gainReductionDb.store (0.0f);
    rig.processor->colourLevel.store (0.0f);
    for (int i = 0; i < 30; ++i)
        editor.tickAnimation (0.1);
    const auto settled = spy->refreshes;
    for (int i = 0; i < 20; ++i)
        editor.tickAnimation (0.016);
    EXPECT_EQ (spy->refreshes, settled);
    EXPECT_EQ (editor.grDisplay, 0.0f);
    EXPECT_EQ (editor.clipHold, 0.0);
}

TEST (EditorFrames, EveryFrameLeavesEveryControlShowingItsState)
{
    // Whatever a frame skips, asking every control again afterwards finds nothing to repaint:
    // the panel shows after each frame what refreshing all of its controls would show.
    EditorRig rig;
    auto& editor = *rig.editor;
    auto& panel = rig.panel();

    const std::vector<std::pair<const char*, std::function<void()>>> script = {
        { "nothing", [] {} },
        { "input knob", [&] { rig.automate ("input", 6.0f); } },
        { "ratio", [&] { rig.automate ("ratio", 5.0f); } },
        { "link", [&] { rig.automate ("link", 0.0f); } },
        { "colour", [&] { rig.automate ("colour", 2.0f); } },
        { "lamps", [&] { rig.automate ("hpf", 1.0f); rig.automate ("softclip", 1.0f); } },
        { "segments", [&] { rig.automate ("oversampling", 3.0f); rig.automate ("knee", 1.0f); } },
        { "meter up", [&] { rig.processor->gainReductionDb.store (14.0f); } },
        { "meter falling", [&] { rig.processor->gainReductionDb.store (0.0f); } },
        { "clip", [&] { rig.processor->clipLatch.store (true); } },
        { "glow", [&] { rig.processor->colourLevel.store (0.9f); } },
        { "glow falling", [&] { rig.processor->colourLevel.store (0.0f); } },
        { "bypass on", [&] { rig.automate ("bypass", 1.0f); } },
        { "bypass off", [&] { rig.automate ("bypass", 0.0f); } },
        { "drawer", [&] { editor.toggleAdvanced(); } },
        { "a preset", [&] { rig.processor->loadPreset (7); } },
        { "undo", [&] { rig.processor->undoManager.undo(); } },
    };

    for (const auto& [what, change] : script)
    {
        change();
        for (int frame = 0; frame < 12; ++frame)
        {
            SCOPED_TRACE (std::string (what) + ", frame " + std::to_string (frame));
            editor.tickAnimation (frame < 6 ? 0.016 : 0.1);
            const auto afterFrame = shownStates (panel);
            for (auto& c : panel.controls)
                c->refresh();
            ASSERT_EQ (shownStates (panel), afterFrame);
        }
    }
}

TEST (EditorFrames, TheTopBarFollowsChangesMadeOutsideTheEditor)
{
    brax::presets::presetsFolder().deleteRecursively();
    EditorRig rig;
    auto& p = *rig.processor;
    auto& editor = *rig.editor;
    auto& bar = editor.topBar;
    const auto frames = [&] {
        for (int i = 0; i < 4; ++i)
            editor.tickAnimation (0.016);
    };

    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<bool()> shown;
    };
    const auto undoKeyEnabled = [&] {
        for (auto* child : bar.getChildren())
            if (child->getName() == "undo")
                return child->isEnabled();
        return false;
    };
    juce::MemoryBlock chunk;
    const auto files = juce::File::createTempFile ("presets");
    ASSERT_TRUE (files.createDirectory());
    ASSERT_TRUE (p.writePresetFile (files.getChildFile ("Drum Bus.brax8")));
    ASSERT_TRUE (p.writePresetFile (files.getChildFile ("Vocal Bus.brax8")));
    const Case cases[] = {
        { "a preset file", [&] { p.readPresetFile (files.getChildFile ("Drum Bus.brax8")); },
          [&] { return bar.getPresetName() == "Drum Bus" && bar.getSourceLabel() == "FILE"; } },
        { "another preset file: only the name differs", [&] { p.readPresetFile (files.getChildFile ("Vocal Bus.brax8")); },
          [&] { return bar.getPresetName() == "Vocal Bus"; } },
        { "a host program", [&] { p.setCurrentProgram (4); }, [&] { return bar.getPresetName() == p.getPresetName(); } },
        { "a user preset saved elsewhere, then loaded", [&] {
              ASSERT_TRUE (p.saveUserPreset ("Elsewhere", {}));
              p.loadPreset (brax::presets::factoryPresetCount());
          }, [&] { return bar.getSourceLabel() == "USER"; } },
        { "a state saved, then a slot", [&] { p.getStateInformation (chunk); p.selectSlot (1); }, [&] { return bar.getSlot() == 1; } },
        { "a restored state", [&] { p.setStateInformation (chunk.getData(), (int) chunk.getSize()); },
          [&] { return bar.getSlot() == 0 && bar.getPresetName() == "Elsewhere"; } },
        { "a change that can be undone", [&] {
              p.undoManager.clearUndoHistory();
              editor.refreshTopBar();
              brax::ui::setParameterValue (p, "mix", 55.0f);
              p.parameters.copyState();
          }, [&] { return undoKeyEnabled(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.change();
        frames();
        EXPECT_TRUE (c.shown());
        EXPECT_EQ (bar.getPresetName(), p.getPresetName());
        EXPECT_EQ (bar.getSourceLabel(), editor.presetSourceLabel());
    }

    files.deleteRecursively();
    brax::presets::presetsFolder().deleteRecursively();
}

TEST (EditorFrames, RefreshesRunAFrameNoMoreOftenThanEvery16Milliseconds)
{
    // However fast the window refreshes, frames keep the 16 ms cadence: in a burst of
    // refreshes the frame count is bounded by the time the burst took, whatever that was.
    // The first refresh runs one frame, and so does the first refresh after a pause: never
    // two back to back. (A refresh up to 2 ms early runs the frame it is close to, so frames
    // after the first may come 12 ms apart, and 16 ms apart on average.)
    EditorRig rig;
    auto& editor = *rig.editor;
    editor.tickAnimation (0.016); // the first look of every control, which takes a while, out of the bursts

    for (const auto pauseMs : { 0, 40, 20 }) // each pause makes a frame due
    {
        SCOPED_TRACE ("after a pause of " + std::to_string (pauseMs) + " ms");
        juce::Thread::sleep (pauseMs);
        const auto framesBefore = editor.frameCount;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (int i = 0; i < 1000; ++i)
            editor.windowRefreshed();
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        const auto frames = editor.frameCount - framesBefore;
        EXPECT_GE (frames, 1);
        EXPECT_LE (frames, 1 + (int) ((elapsed + 2.0 * 2.0) / BraxEditor::framePeriodMs)) << elapsed << " ms";
    }
}

//==============================================================================
TEST (EditorWindow, TooltipsFollowTheSetting)
{
    EditorRig rig;
    {
        auto& editor = *rig.editor;
        HostWindow window (editor);
        brax::test::movePointer (window, { 600, 150 }); // tooltips show while the pointer is over the editor
        ASSERT_NE (editor.tooltipWindow, nullptr);      // on by default
        EXPECT_EQ (&editor.tooltipWindow->getLookAndFeel(), &editor.tooltipLook);
        EXPECT_EQ (editor.tooltipLook.findColour (juce::TooltipWindow::backgroundColourId), juce::Colour (0xfff3ead3));
        EXPECT_EQ (editor.tooltipLook.findColour (juce::TooltipWindow::textColourId), juce::Colour (0xff1d1a10));

        editor.setTooltipsEnabled (false);
        EXPECT_EQ (editor.tooltipWindow, nullptr);
        EXPECT_FALSE (ulmo::settings::getBool (ulmo::settings::key::tooltips, true));
    }

    // A new window reads the setting.
    rig.editor.reset();
    rig.editor = std::make_unique<BraxEditor> (*rig.processor);
    HostWindow window (*rig.editor);
    brax::test::movePointer (window, { 600, 150 });
    EXPECT_EQ (rig.editor->tooltipWindow, nullptr);
    rig.editor->setTooltipsEnabled (true);
    EXPECT_NE (rig.editor->tooltipWindow, nullptr);
    EXPECT_TRUE (ulmo::settings::getBool (ulmo::settings::key::tooltips, false));
    brax::test::movePointer (window, { -100, -100 });
}

TEST (EditorTooltips, TheWindowExistsOnlyWhileThePointerIsOverTheEditor)
{
    ulmo::settings::setValue (ulmo::settings::key::tooltips, true);
    EditorRig rig;
    auto& editor = *rig.editor;
    HostWindow window (editor);
    const auto knob = [&] (const char* key) { return rig.control (key).getBounds().getCentre().translated (0, 51); };

    brax::test::movePointer (window, { -50, -50 });
    EXPECT_EQ (editor.tooltipWindow, nullptr) << "tooltips on, pointer elsewhere";

    brax::test::movePointer (window, knob ("input"));
    ASSERT_NE (editor.tooltipWindow, nullptr);
    EXPECT_EQ (&editor.tooltipWindow->getLookAndFeel(), &editor.tooltipLook);
    EXPECT_EQ (editor.tooltipWindow->getParentComponent(), &editor);

    brax::test::movePointer (window, knob ("output")); // from one control to another
    EXPECT_NE (editor.tooltipWindow, nullptr);
    brax::test::movePointer (window, { 600, 20 }); // the top bar
    EXPECT_NE (editor.tooltipWindow, nullptr);

    brax::test::movePointer (window, { editor.getWidth() + 40, 100 });
    EXPECT_EQ (editor.tooltipWindow, nullptr) << "the pointer left the window";

    // Off: hovering makes none; switched on while the pointer is over the editor: one at once.
    editor.setTooltipsEnabled (false);
    brax::test::movePointer (window, knob ("mix"));
    EXPECT_EQ (editor.tooltipWindow, nullptr);
    editor.setTooltipsEnabled (true);
    EXPECT_NE (editor.tooltipWindow, nullptr);

    brax::test::movePointer (window, { -50, -50 });
    EXPECT_EQ (editor.tooltipWindow, nullptr);
}

//==============================================================================
/** Plays blocks with MIDI on the calling thread, as a host's audio thread would. */
void playBlock (BraxProcessor& p, std::initializer_list<juce::MidiMessage> messages = {})
{
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    for (const auto& m : messages)
        midi.addEvent (m, 0);
    p.processBlock (buffer, midi);
}

/** What the periodic work carries to the message thread: a learned controller's value and
    a latency change found by the block worker. Both must arrive while messages run. */
void expectPeriodicWorkArrives (EditorRig& rig, float mixValue, int oversamplingIndex, int latency)
{
    auto& p = *rig.processor;
    playBlock (p, { juce::MidiMessage::controllerEvent (1, 21, juce::roundToInt (mixValue * 127.0f)) });

    // The factor changes after a fade; the block after the change hands the latency over.
    rig.automate ("oversampling", (float) oversamplingIndex);
    for (int i = 0; i < 400 && p.engine.factor() != (1 << oversamplingIndex); ++i)
        playBlock (p);
    playBlock (p);

    const auto arrived = [&] {
        return std::abs (rig.param ("mix").getValue() - mixValue) < 0.01f && p.getLatencySamples() == latency;
    };
    EXPECT_TRUE (pumpUntil (arrived)) << "mix " << rig.param ("mix").getValue() << ", latency " << p.getLatencySamples();
}

TEST (EditorFrames, TheProcessorsWorkRunsFromTheFramesWhileAWindowShowsTheEditor)
{
    EditorRig rig;
    auto& p = *rig.processor;
    rig.automate ("oversampling", 1.0f); // 2x
    p.prepareToPlay (48000.0, 256);
    ASSERT_EQ (p.getLatencySamples(), 5);
    p.armMidiLearn ("mix");
    playBlock (p, { juce::MidiMessage::controllerEvent (1, 21, 0) });
    ASSERT_EQ (p.findMidiCcForParameter ("mix"), 21);

    // Never shown: the processor's own timer does the work.
    brax::test::pumpMessages (100);
    EXPECT_TRUE (p.isTimerRunning());
    expectPeriodicWorkArrives (rig, 0.25f, 0, 0); // 1x

    {
        HostWindow window (*rig.editor);
        EXPECT_TRUE (pumpUntil ([&] { return ! p.isTimerRunning(); })) << "the editor's frames took the work over";
        EXPECT_TRUE (rig.editor->drivingProcessor);
        expectPeriodicWorkArrives (rig, 0.75f, 2, 74); // 4x
        EXPECT_FALSE (p.isTimerRunning());
    }

    // Out of its window, the editor gives the work back at once.
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_FALSE (rig.editor->drivingProcessor);
    expectPeriodicWorkArrives (rig, 0.5f, 1, 5); // 2x

    // Shown again, then closed while showing.
    auto window = std::make_unique<HostWindow> (*rig.editor);
    EXPECT_TRUE (pumpUntil ([&] { return ! p.isTimerRunning(); })) << "the editor's frames took the work over";
    rig.editor.reset();
    window.reset();
    EXPECT_TRUE (p.isTimerRunning());
    playBlock (p, { juce::MidiMessage::controllerEvent (1, 21, 127) });
    EXPECT_TRUE (pumpUntil ([&] { return rig.param ("mix").getValue() >= 1.0f; })) << rig.param ("mix").getValue();
    EXPECT_EQ (rig.param ("mix").getValue(), 1.0f);
}
} // namespace
