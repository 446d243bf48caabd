// The right-click menu of a panel control: the parameter's values (every choice, Off and
// On, or a reset and a typed value) and its MIDI-learn actions.
#include "editor/BraxEditor.h"

#include "core/BraxProcessor.h"
#include "editor/panel/PanelControls.h"
#include "editor/panel/ValueBubble.h"
#include "ulmo/ui/Looks.h"

// Builds the menu from the control's parameter. A control with no parameter callback, or whose
// callback gives null, yields an empty menu, and showControlMenu then shows nothing. The value
// rows depend on the parameter's kind, and the MIDI-learn rows follow a separator.
juce::PopupMenu BraxEditor::buildControlMenu (brax::ui::PanelControl& control)
{
    juce::PopupMenu menu;
    // The callback is tested before it is called, because an unset callback cannot be called.
    auto* p = control.getParameter != nullptr ? control.getParameter() : nullptr;

    if (p == nullptr)
        return menu;

    menu.addSectionHeader (p->getName (40));

    // The actions run after the menu closes, when the editor or the control may already be gone.
    // The safe pointers turn null then, and each action checks them before it does anything.
    const juce::Component::SafePointer<BraxEditor> safeEditor (this);
    const juce::Component::SafePointer<brax::ui::PanelControl> safeControl (&control);

    // setTo turns a normalised value into an action that sets p through setParameterFromMenu.
    // Every value row therefore becomes one undo step and one host gesture.
    const auto setTo = [safeEditor, p] (float value) {
        return [safeEditor, p, value] {
            if (safeEditor != nullptr)
                safeEditor->setParameterFromMenu (p, value);
        };
    };

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
    {
        const auto& range = choice->getNormalisableRange();
        const auto current = choice->getIndex();

        // Each choice index is snapped to the range and then mapped to 0..1. For example, with
        // three choices over 0..2, choice 1 gives 0.5. The row whose index equals the current
        // index is ticked.
        for (int i = 0; i < choice->choices.size(); ++i)
            menu.addItem (ulmo::makeMenuItem (choice->choices[i], {},
                                              setTo (range.convertTo0to1 (range.snapToLegalValue ((float) i))),
                                              true, i == current));
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
    {
        // A bool's normalised value is 0 or 1, so anything above 0.5 counts as on, and exactly one
        // of the two rows is ticked.
        const auto on = p->getValue() > 0.5f;
        menu.addItem (ulmo::makeMenuItem ("Off", {}, setTo (0.0f), true, ! on));
        menu.addItem (ulmo::makeMenuItem ("On", {}, setTo (1.0f), true, on));
    }
    else
    {
        const auto defaultValue = p->getDefaultValue();
        // The reset row shows the default value in the parameter's own text, cut to 20 characters.
        menu.addItem (ulmo::makeMenuItem ("Reset (" + p->getText (defaultValue, 20) + ")", {}, setTo (defaultValue),
                                          true, false));

        menu.addItem (ulmo::makeMenuItem (juce::String::fromUTF8 ("Type a value\xe2\x80\xa6"), {},
                                          [safeEditor, safeControl, p] {
                                              if (safeEditor != nullptr && safeControl != nullptr)
                                                  safeEditor->valueBubble.typeIn (*safeControl,
                                                                                  safeControl->bubbleArea(), p);
                                          },
                                          true, false));
    }

    menu.addSeparator();

    const auto id = p->getParameterID();
    // A cc below zero means no controller is mapped to this parameter. It decides the learn label
    // and whether the clear row appears.
    const auto cc = processor.findMidiCcForParameter (id);
    const auto armed = processor.getMidiLearnTargetName();

    // While this parameter is the armed learn target, the row offers cancelling instead of arming
    // it again.
    if (armed != id)
    {
        const auto text = cc < 0 ? juce::String ("MIDI learn") : "MIDI learn (now CC " + juce::String (cc) + ")";
        menu.addItem (ulmo::makeMenuItem (text, {}, [safeEditor, id] {
            if (safeEditor != nullptr)
                safeEditor->processor.armMidiLearn (id);
        }, true, false));
    }
    else
    {
        menu.addItem (ulmo::makeMenuItem ("Cancel MIDI learn", {}, [safeEditor] {
            if (safeEditor != nullptr)
                safeEditor->processor.cancelMidiLearn();
        }, true, false));
    }

    // The clear row depends only on an existing mapping, not on whether learning is armed.
    if (cc >= 0)
    {
        menu.addItem (ulmo::makeMenuItem ("Clear MIDI (CC " + juce::String (cc) + ")", {}, [safeEditor, id] {
            if (safeEditor != nullptr)
                safeEditor->processor.unmapMidiParameter (id);
        }, true, false));
    }

    return menu;
}

void BraxEditor::showControlMenu (brax::ui::PanelControl& control)
{
    auto menu = buildControlMenu (control);

    // An empty menu only happens when the control has no parameter, and then nothing opens.
    if (menu.getNumItems() == 0)
        return;

    showEditorMenu (menu, nullptr, 0);
}

void BraxEditor::setParameterFromMenu (juce::RangedAudioParameter* parameter, float value)
{
    // A null parameter changes nothing and records no undo step.
    if (parameter == nullptr)
        return;

    // The parameter tree records changes in the undo history when it copies parameter
    // values into its state: copy before the new step, so earlier edits stay out of it, and
    // after the change, so the step holds it at once.
    processor.parameters.copyState();
    processor.undoManager.beginNewTransaction();

    // Wrapping the single set in a begin and end gesture lets the host record it as one touch.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();

    processor.parameters.copyState();
}
