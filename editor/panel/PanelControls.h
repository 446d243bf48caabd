#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/assets/AssetPack.h"

#include <functional>

namespace brax::ui
{
class ValueBubble;

using ParameterGetter = std::function<juce::RangedAudioParameter*()>;

/** The physical pixel scale of a drawing context, at least 0.25. */
float physicalScaleOf (juce::Graphics& g);

/** Common base of the controls drawn over the panel photo: parameter access inside host
    change gestures and undo transactions, the value bubble and the context menu hook. */
class PanelControl : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    PanelControl (ParameterGetter getter, juce::UndoManager* undo);

    /** Ends a gesture that is still open, so the host never stays in touch mode when a
        control goes away in the middle of a drag (the editor closed under the mouse). */
    ~PanelControl() override;

    /** Called by the editor's 16 ms tick; repaints when what the control shows changed. */
    virtual void refresh();

    /** Where the value bubble points, in the control's coordinates. */
    virtual juce::Rectangle<float> bubbleArea() const;

    void beginGesture();
    void setNormalised (float value);
    void endGesture();
    void setWithGesture (float value);
    void showValue();

    /** Asks the bubble (when there is one) to fade out after a delay. */
    void hideBubbleAfter (double milliseconds);

    /** The driven parameter, or null. */
    juce::RangedAudioParameter* parameter() const;

    /** The parameter's normalised value, or -1 without a parameter. */
    float currentValue() const;

    std::function<void (PanelControl&)> onContextMenu;
    ValueBubble* bubble = nullptr;
    ParameterGetter getParameter;
    juce::UndoManager* undoManager = nullptr;
    float lastValue = -1.0f;
    juce::RangedAudioParameter* gestureParameter = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelControl)
};

/** A knob that shows one frame of its photographed film strip. */
class FilmKnob : public PanelControl
{
public:
    FilmKnob (const AssetPack::KnobStrip& knobStrip, ParameterGetter getter, juce::UndoManager* undo);
    ~FilmKnob() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    juce::Rectangle<float> bubbleArea() const override;

    /** The film-strip frame shown for a normalised value. */
    int frameFor (float value) const;

    AssetPack::KnobStrip strip;
    int frameCount = 0;
    float dragValue = 0.0f;
    float lastDragY = 0.0f;
    bool dragging = false;
};

/** A switch, key, lamp or meter segment that shows the photographed crop of its state. */
class CropControl : public PanelControl
{
public:
    CropControl (const AssetPack::StateCrop& stateCrop, ParameterGetter getter, juce::UndoManager* undo);
    ~CropControl() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void refresh() override;

    /** The state to show: pressed for a momentary key, else the state function, the
        parameter or the still state. */
    int stateIndex() const;

    /** The current light (1 without a light function). */
    float lightLevel() const;

    /** Draws the picture of a state (an index into the crop's states). */
    void drawState (juce::Graphics& g, int state, float alpha);

    std::function<int()> stateFn;
    std::function<void (const juce::MouseEvent&)> onClick;
    std::function<float()> light;
    bool momentary = false;
    bool segmented = false;
    AssetPack::StateCrop crop;
    juce::StringArray stateImageNames; // the pack's picture of each state: key + "_" + state
    bool pressed = false;
    int lastState = -1;
    float lastLight = -1.0f;
};

/** An invisible area that calls onClick when clicked. */
class ClickArea : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    ClickArea() = default;
    void mouseUp (const juce::MouseEvent& e) override;

    std::function<void()> onClick;
};
} // namespace brax::ui
