#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/panel/PanelControls.h"
#include "editor/panel/SerialTag.h"

#include <memory>
#include <vector>

class BraxEditor;
class BraxProcessor;

namespace brax::ui
{
/** Sets a parameter to a plain value (snapped to its range) as one undo transaction and
    one host change gesture. The ID must name an existing parameter. */
void setParameterValue (BraxProcessor& processor, const juce::String& parameterId, float plainValue);

/** The parameter's current plain value rounded to an integer: the index of a choice. */
int parameterChoiceIndex (BraxProcessor& processor, const juce::String& parameterId);

/** The same for a parameter at hand (0 without one): no look-up by ID. */
int parameterChoiceIndex (const juce::RangedAudioParameter* parameter);

/** The photoreal hardware panel: the panel photo (278 rows) and the ADVANCED drawer
    (233 rows) under the top bar, with every knob, switch, key, lamp and meter segment
    drawn over them. 1200 x 511 logical pixels. */
class PanelView : public juce::Component
{
public:
    explicit PanelView (BraxEditor& owner);
    ~PanelView() override;

    void paint (juce::Graphics& g) override;

    /** Wires a control (bubble, context menu, tooltip of the help key, registration with
        the editor), adds it as a child and takes ownership. */
    PanelControl* add (std::unique_ptr<PanelControl> control, const juce::String& helpKey);

    std::unique_ptr<FilmKnob> makeKnob (const AssetPack::KnobStrip& strip, ParameterGetter getter,
                                        juce::UndoManager* undo);

    /** A crop control over the state crop of a key, already added; null when the asset pack
        knows no such crop. */
    CropControl* makeCrop (const juce::String& cropKey, ParameterGetter getter, const juce::String& helpKey,
                           juce::Rectangle<float> labelArea);

    juce::RangedAudioParameter* parameterFor (const juce::String& parameterId) const;
    ParameterGetter getterFor (const juce::String& parameterId) const;

    /** Switches LINK on (restoring the mode it had when switched off) or off. */
    void setLinkOn (bool on);

    /** The control over a knob key or crop key, or null. */
    PanelControl* findControl (const juce::String& key) const;

    /** The serial tag's area on the panel. */
    static juce::Rectangle<int> serialTagArea() { return { 12, 76, 33, 131 }; }

    BraxEditor& editor;
    std::vector<std::unique_ptr<PanelControl>> controls;
    // The controls that follow the editor's meter levels (gain reduction, clip, colour
    // glow), also in controls: when only those levels moved, a frame refreshes just these.
    std::vector<PanelControl*> meterControls;
    std::vector<std::unique_ptr<juce::Component>> clickAreas;
    SerialTag serialTag;
    int lastUnit = -1;
    int savedLinkMode = 2;

private:
    void buildKnobs();
    void buildCrops();
    void buildClickAreas();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelView)
};
} // namespace brax::ui
