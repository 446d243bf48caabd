#pragma once
#include <gtest/gtest.h>

#include "core/BraxProcessor.h"
#include "editor/BraxEditor.h"
#include "editor/panel/PanelView.h"
#include "tests/support/Waits.h"

#include <map>
#include <memory>
#include <vector>

namespace brax::test
{
/** A processor with an editor built over it, as a host would open it, and a recorder of
    what the host hears: gesture begins and ends and value changes per parameter index. */
struct EditorRig : public juce::AudioProcessorListener
{
    explicit EditorRig (float uiSize = 1.0f, bool advanced = false)
    {
        BraxEditor::setDisplayAreaForTesting (juce::Rectangle<int> (0, 0, 2560, 1400));
        processor = std::make_unique<BraxProcessor>();
        processor->uiSize = uiSize;
        processor->advancedOpen = advanced;
        processor->addListener (this);
        editor = std::make_unique<BraxEditor> (*processor);
    }

    ~EditorRig() override
    {
        editor.reset();
        processor->removeListener (this);
        processor.reset();
        BraxEditor::setDisplayAreaForTesting (std::nullopt);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }

    void clearRecord() { changes.clear(); begins.clear(); ends.clear(); }

    juce::RangedAudioParameter& param (const juce::String& id) const
    {
        auto* p = processor->parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    int indexOf (const juce::String& id) const { return param (id).getParameterIndex(); }

    /** Sets a parameter's plain value the way a host's automation reaches it through the
        framework's wrapper: the value, then the parameter's listeners; no gesture, no undo. */
    void automate (const juce::String& id, float plain) const
    {
        auto& p = param (id);
        p.setValue (p.convertTo0to1 (plain));
        p.sendValueChangedMessageToListeners (p.getValue());
    }

    float plain (const juce::String& id) const
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getValue());
    }

    brax::ui::PanelView& panel() const { return *editor->panel; }

    brax::ui::PanelControl& control (const juce::String& key) const
    {
        auto* c = panel().findControl (key);
        EXPECT_NE (c, nullptr) << key;
        return *c;
    }

    std::unique_ptr<BraxProcessor> processor;
    std::unique_ptr<BraxEditor> editor;
    std::map<int, int> changes, begins, ends;
};

inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position,
                                    juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                    int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, now, position, now, clicks, false);
}

/** A press and release at one point of a component. */
inline void click (juce::Component& c, juce::Point<float> position,
                   juce::ModifierKeys extra = {})
{
    const auto mods = extra.withFlags (juce::ModifierKeys::leftButtonModifier);
    c.mouseDown (mouseEvent (c, position, mods));
    c.mouseUp (mouseEvent (c, position, extra));
}

/** A vertical drag of a knob from its centre: down, one drag step per offset, up. */
inline void dragKnob (brax::ui::FilmKnob& knob, std::initializer_list<float> offsets, juce::ModifierKeys extra = {})
{
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    knob.mouseDown (mouseEvent (knob, centre, extra.withFlags (juce::ModifierKeys::leftButtonModifier)));
    for (const auto dy : offsets)
        knob.mouseDrag (mouseEvent (knob, centre.translated (0.0f, dy), extra.withFlags (juce::ModifierKeys::leftButtonModifier)));
    knob.mouseUp (mouseEvent (knob, centre.translated (0.0f, offsets.size() > 0 ? *(offsets.end() - 1) : 0.0f), extra));
}

/** What a window shows: a component on the desktop painted by its window peer, at the peer's
    size (a scale the window is drawn at included). Invalid without a peer. */
inline juce::Image paintedByPeer (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return {};
    juce::Image image (juce::Image::ARGB, peer->getBounds().getWidth(), peer->getBounds().getHeight(), true);
    juce::LowLevelGraphicsSoftwareRenderer context (image);
    peer->handlePaint (context);
    return image;
}

/** A host's window around the editor. The tests run with a window manager, which may size a
    top-level window as it likes (a full-screen one maximises it): as in a host, the editor sits
    inside the window and keeps its own size. With windowIsTemporary the window manager leaves
    the window alone, as it leaves a plug-in's window embedded in a host's. */
struct HostWindow final : juce::Component
{
    explicit HostWindow (juce::Component& e, int styleFlags = juce::ComponentPeer::windowIsResizable) : editor (e)
    {
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
        addToDesktop (styleFlags);
        setVisible (true);
    }

    ~HostWindow() override
    {
        removeChildComponent (&editor);
        removeFromDesktop();
    }

    juce::Component& editor;
};

inline void pumpMessages (int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs the message loop until every message posted so far has been handled: messages run in
    order, so once one posted now has run, so have those before it. */
inline void handlePostedMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    while (! reached)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

/** The message boxes open now (the framework's modal alert windows). */
inline std::vector<juce::AlertWindow*> openAlerts()
{
    std::vector<juce::AlertWindow*> alerts;
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* a = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            alerts.push_back (a);
    return alerts;
}

/** Dismisses every open message box, as its first key would. */
inline void closeAlerts()
{
    for (auto* a : openAlerts())
        a->exitModalState (0);
    pumpMessages (30);
}

/** Moves the framework's mouse (no button held) to a point of a window, as the window's
    pointer events do; a point outside the window leaves it. Nothing reaches the display. */
inline void movePointer (juce::Component& window, juce::Point<int> inWindow)
{
    if (auto* peer = window.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow.toFloat(), juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    else
        ADD_FAILURE() << "the window has no peer";
}
} // namespace brax::test
