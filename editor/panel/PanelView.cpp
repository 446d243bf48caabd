/*
 * Builds the panel's controls from the pictures `AssetPack` indexes, binds each to a processor
 * parameter or to editor state, and paints the panel and drawer backgrounds beneath them. The
 * constructor creates knobs, then state crops, then the two mix click areas, and adds the serial
 * tag last. `add` gives every control the editor's value bubble, the context menu, a tooltip from
 * the help table and registration with the editor. The view keeps ownership of each control.
 * Button handlers change choices through `setParameterValue`, a one-shot undoable change in plain
 * units. The state functions read parameters or editor levels each time a control refreshes.
 */
#include "editor/panel/PanelView.h"

#include "core/BraxProcessor.h"
#include "editor/BraxEditor.h"
#include "editor/panel/HelpTexts.h"
#include "editor/panel/ValueBubble.h"

namespace brax::ui
{
namespace
{
// Each entry is both a knob strip key and a parameter ID. An entry without a strip in the pack is
// skipped.
const char* const knobKeys[] = { "input", "attack", "release", "output", "schpf", "mix", "sceqfreq", "sceqgain",
                                 "sceqq", "attackshape", "linkamt", "headroom", "satmix", "wetlow", "wethigh" };

// The SC EQ and wet-tone knobs share one tooltip per group. For example, "sceqgain" becomes "sceq"
// and "wethigh" becomes "wet".
juce::String knobHelpKey (const juce::String& key)
{
    if (key.startsWith ("sceq"))
        return "sceq";
    if (key.startsWith ("wet"))
        return "wet";
    return key;
}

// Label areas: the printed caption beside a lamp is part of its clickable area.
juce::Rectangle<float> up (juce::Rectangle<float> r, float d)    { return { r.getX(), r.getY() - d, r.getWidth(), r.getHeight() + d }; }
// `left` grows the area leftwards and keeps its right edge. `right` grows it rightwards. Either
// way the printed caption becomes part of the clickable area.
juce::Rectangle<float> left (juce::Rectangle<float> r, float d)  { return { r.getX() - d, r.getY(), r.getWidth() + d, r.getHeight() }; }
juce::Rectangle<float> right (juce::Rectangle<float> r, float d) { return r.withWidth (r.getWidth() + d); }

// Display-only crops get this as their click handler, so `CropControl::mouseUp` takes the handler
// path and never steps a state.
void nothing (const juce::MouseEvent&) {}
} // namespace

//==============================================================================
void setParameterValue (BraxProcessor& processor, const juce::String& parameterId, float plainValue)
{
    auto* p = processor.parameters.getParameter (parameterId);
    // An unknown ID stops debug builds here. Release builds simply return.
    jassert (p != nullptr);
    if (p == nullptr)
        return;

    const auto& range = p->getNormalisableRange();
    processor.undoManager.beginNewTransaction();
    p->beginChangeGesture();
    // The plain value is snapped to the range's legal values before it is normalised. A choice
    // index such as 3 therefore lands exactly on a choice. Each call is its own undo transaction
    // and host gesture.
    p->setValueNotifyingHost (p->convertTo0to1 (range.snapToLegalValue (plainValue)));
    p->endChangeGesture();
}

int parameterChoiceIndex (BraxProcessor& processor, const juce::String& parameterId)
{
    return parameterChoiceIndex (processor.parameters.getParameter (parameterId));
}

int parameterChoiceIndex (const juce::RangedAudioParameter* p)
{
    // A missing parameter reads as choice 0.
    if (p == nullptr)
        return 0;

    const auto& range = p->getNormalisableRange();
    // The value is clamped to 0..1, converted to plain units, snapped and rounded. This turns a
    // choice parameter's value back into its index.
    return juce::roundToInt (range.snapToLegalValue (p->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue()))));
}

//==============================================================================
PanelView::PanelView (BraxEditor& owner)
    : editor (owner),
      serialTag (owner)
{
    // Not opaque, so whatever lies behind shows where the panel pictures are transparent or
    // missing.
    setOpaque (false);
    buildKnobs();
    buildCrops();
    buildClickAreas();

    // Last, so the tag lies above everything.
    addAndMakeVisible (serialTag);
}

PanelView::~PanelView() = default;

juce::RangedAudioParameter* PanelView::parameterFor (const juce::String& parameterId) const
{
    // Null for an unknown ID, which leaves a control with no parameter.
    return editor.processor.parameters.getParameter (parameterId);
}

ParameterGetter PanelView::getterFor (const juce::String& parameterId) const
{
    auto* p = parameterFor (parameterId);
    // The lookup is done once. The getter then keeps returning that same pointer.
    return [p] { return p; };
}

PanelControl* PanelView::add (std::unique_ptr<PanelControl> control, const juce::String& helpKey)
{
    // The raw pointer stays valid while `controls` owns the control, which is for the view's
    // lifetime.
    auto* c = control.get();
    c->bubble = &editor.valueBubble;
    c->onContextMenu = [this] (PanelControl& target) { editor.showControlMenu (target); };
    // A help key missing from the table gives an empty tooltip.
    c->setTooltip (helpText (helpKey));
    editor.registerControl (*c);
    addAndMakeVisible (*c);
    controls.push_back (std::move (control));
    return c;
}

std::unique_ptr<FilmKnob> PanelView::makeKnob (const AssetPack::KnobStrip& strip, ParameterGetter getter,
                                               juce::UndoManager* undo)
{
    auto knob = std::make_unique<FilmKnob> (strip, std::move (getter), undo);
    // The component ID is the strip key, which `findControl` searches by.
    knob->setComponentID (strip.key);
    return knob;
}

CropControl* PanelView::makeCrop (const juce::String& cropKey, ParameterGetter getter, const juce::String& helpKey,
                                  juce::Rectangle<float> labelArea)
{
    const auto* crop = AssetPack::instance().findStateCrop (cropKey);
    // A crop missing from the pack makes no control. Callers test for null and skip the wiring.
    if (crop == nullptr)
        return nullptr;

    auto control = std::make_unique<CropControl> (*crop, std::move (getter), &editor.processor.undoManager);
    control->setComponentID (cropKey);

    auto area = crop->region;
    // A label area is added only when it has size, so passing `{}` leaves the bounds at the crop
    // itself.
    if (labelArea.getWidth() > 0.0f && labelArea.getHeight() > 0.0f)
        area = area.getUnion (labelArea);
    control->setBounds (area.getSmallestIntegerContainer());

    // `add` returns the `CropControl` made just above, so the downcast keeps its real type.
    return static_cast<CropControl*> (add (std::move (control), helpKey));
}

PanelControl* PanelView::findControl (const juce::String& key) const
{
    // A linear search. The first control with that ID wins.
    for (const auto& c : controls)
        if (c->getComponentID() == key)
            return c.get();
    return nullptr;
}

void PanelView::setLinkOn (bool on)
{
    // Choice 0 means link off. Any other index is a link mode.
    const auto index = parameterChoiceIndex (editor.processor, "link");
    if ((index != 0) == on)
        return;

    if (! on)
    {
        // The current mode is remembered before switching off. For example, with link at 2,
        // turning off stores 2 and sets 0, and turning on later sets 2 again.
        savedLinkMode = index;
        setParameterValue (editor.processor, "link", 0.0f);
    }
    else
    {
        setParameterValue (editor.processor, "link", (float) savedLinkMode);
    }
}

//==============================================================================
void PanelView::buildKnobs()
{
    auto& pack = AssetPack::instance();
    auto* undo = &editor.processor.undoManager;

    for (const auto* key : knobKeys)
    {
        if (const auto* strip = pack.findKnobStrip (key))
        {
            auto knob = makeKnob (*strip, getterFor (key), undo);
            knob->setBounds (strip->region.getSmallestIntegerContainer());
            add (std::move (knob), knobHelpKey (key));
        }
    }
}

void PanelView::buildCrops()
{
    auto& proc = editor.processor;
    // Display-only crops drive no parameter, so clicks on them open no gesture.
    const auto none = [] { return (juce::RangedAudioParameter*) nullptr; };
    const auto regionOf = [] (const char* key) {
        const auto* crop = AssetPack::instance().findStateCrop (key);
        return crop != nullptr ? crop->region : juce::Rectangle<float>();
    };
    // Lamps dim together with the editor's power level.
    const auto powerLight = [this] { return editor.powerLevel; };

    // The state functions run every frame something moved: they hold their parameters
    // instead of looking them up by ID each time.
    auto* const ratio = parameterFor ("ratio");
    auto* const link = parameterFor ("link");
    auto* const colour = parameterFor ("colour");
    auto* const bypass = parameterFor ("bypass");

    // Gain-reduction meter: a segment lights from its threshold.
    for (const auto dB : { 1, 2, 3, 4, 6, 8, 10, 12, 15, 20, 25, 30 })
    {
        const auto key = "gr" + juce::String (dB);
        if (auto* c = makeCrop (key, none, "gr", up (regionOf (key.toRawUTF8()), 18.0f)))
        {
            c->stateFn = [this, dB] { return editor.grDisplay >= (float) dB - 0.05f ? 1 : 0; };
            c->onClick = nothing;
            c->setMouseCursor (juce::MouseCursor::NormalCursor);
            meterControls.push_back (c);
        }
    }

    if (auto* c = makeCrop ("clip", none, "clip", up (regionOf ("clip"), 18.0f)))
    {
        // The clip lamp stays lit while the editor's clip hold is above zero.
        c->stateFn = [this] { return editor.clipHold > 0.0 ? 1 : 0; };
        c->onClick = nothing;
        c->setMouseCursor (juce::MouseCursor::NormalCursor);
        meterControls.push_back (c);
    }

    if (auto* c = makeCrop ("k_allin", getterFor ("allin"), "allin", {}))
    {
        c->momentary = true;
        // The ALL-IN key flips the parameter: on when it is at or below 0.5, off when above.
        c->onClick = [this, &proc] (const juce::MouseEvent&) {
            auto* p = parameterFor ("allin");
            setParameterValue (proc, "allin", p != nullptr && p->getValue() > 0.5f ? 0.0f : 1.0f);
        };
    }

    if (auto* c = makeCrop ("allin", getterFor ("allin"), "allin", right (regionOf ("allin"), 34.0f)))
        c->light = powerLight;

    const char* const ratioKeys[] = { "r1", "r2", "r3", "r4", "r6", "r10", "r20", "rslam" };
    // The loop index is the ratio's choice index. The lamp at position `i` is lit only when the
    // ratio equals `i`, and clicking it sets choice `i`.
    for (int i = 0; i < 8; ++i)
    {
        if (auto* c = makeCrop (ratioKeys[i], getterFor ("ratio"), "ratio", up (regionOf (ratioKeys[i]), 17.0f)))
        {
            c->stateFn = [ratio, i] { return parameterChoiceIndex (ratio) == i ? 1 : 0; };
            c->onClick = [&proc, i] (const juce::MouseEvent&) { setParameterValue (proc, "ratio", (float) i); };
            c->light = powerLight;
        }
    }

    if (auto* c = makeCrop ("k_ratio", getterFor ("ratio"), "ratiokey", {}))
    {
        c->momentary = true;
        c->onClick = [&proc] (const juce::MouseEvent& e) {
            const auto index = parameterChoiceIndex (proc, "ratio");
            // The ratio steps through 8 choices. Adding 7 modulo 8 steps back one, so Shift on
            // choice 0 gives 7.
            setParameterValue (proc, "ratio", (float) ((index + (e.mods.isShiftDown() ? 7 : 1)) % 8));
        };
    }

    if (auto* c = makeCrop ("sc_band", getterFor ("scband"), "scband", left (regionOf ("sc_band"), 46.0f)))
        c->light = powerLight;

    if (auto* c = makeCrop ("sc_link", getterFor ("link"), "sclink", left (regionOf ("sc_link"), 46.0f)))
    {
        c->stateFn = [link] { return parameterChoiceIndex (link) != 0 ? 1 : 0; };
        // The lamp toggles through `setLinkOn`, so turning link back on restores the mode that was
        // in use.
        c->onClick = [this, link] (const juce::MouseEvent&) { setLinkOn (parameterChoiceIndex (link) == 0); };
        c->light = powerLight;
    }

    if (auto* c = makeCrop ("k_sc", getterFor ("scband"), "sckey", {}))
    {
        c->momentary = true;
        // Each press moves one step through the cycle off, BAND, LINK, both, off. For example,
        // with BAND off and LINK on, BAND goes on and LINK stays on.
        c->onClick = [this, &proc] (const juce::MouseEvent&) {
            auto* band = parameterFor ("scband");
            const auto bandOn = band != nullptr && band->getValue() > 0.5f;
            const auto linkIndex = parameterChoiceIndex (proc, "link");
            setParameterValue (proc, "scband", bandOn ? 0.0f : 1.0f);
            setLinkOn ((bandOn && linkIndex == 0) || (! bandOn && linkIndex != 0));
        };
    }

    const char* const colourKeys[] = { "col_clean", "col_h2", "col_h3" };
    for (int i = 0; i < 3; ++i)
    {
        // Here the help key is the crop key itself, giving each colour lamp its own tooltip.
        if (auto* c = makeCrop (colourKeys[i], getterFor ("colour"), colourKeys[i], left (regionOf (colourKeys[i]), 46.0f)))
        {
            c->stateFn = [colour, i] { return parameterChoiceIndex (colour) == i ? 1 : 0; };
            c->onClick = [&proc, i] (const juce::MouseEvent&) { setParameterValue (proc, "colour", (float) i); };
            c->light = powerLight;
        }
    }

    if (auto* c = makeCrop ("col_hot", none, "hot", left (regionOf ("col_hot"), 46.0f)))
    {
        c->stateFn = [this] { return editor.glowLevel > 0.02f ? 1 : 0; };
        c->onClick = nothing;
        // This lamp's brightness follows the colour stage's glow, scaled by power, rather than a
        // fixed on state.
        c->light = [this] { return editor.glowLevel * editor.powerLevel; };
        c->setMouseCursor (juce::MouseCursor::NormalCursor);
        meterControls.push_back (c);
    }

    if (auto* c = makeCrop ("k_col", getterFor ("colour"), "colkey", {}))
    {
        c->momentary = true;
        c->onClick = [&proc] (const juce::MouseEvent&) {
            // The colour key cycles through the choices 0, 1 and 2.
            setParameterValue (proc, "colour", (float) ((parameterChoiceIndex (proc, "colour") + 1) % 3));
        };
    }

    if (auto* c = makeCrop ("power", getterFor ("bypass"), "power", {}))
    {
        // The power crop is in its lit state while bypass is at or above 0.5. A click flips
        // bypass.
        c->stateFn = [bypass] { return bypass != nullptr && bypass->getValue() >= 0.5f ? 1 : 0; };
        c->onClick = [&proc, bypass] (const juce::MouseEvent&) {
            setParameterValue (proc, "bypass", bypass != nullptr && bypass->getValue() < 0.5f ? 1.0f : 0.0f);
        };
    }

    if (auto* c = makeCrop ("adv", none, "adv", {}))
    {
        // The drawer state lives in the processor. The editor's toggle opens or closes it.
        c->stateFn = [&proc] { return proc.advancedOpen ? 1 : 0; };
        c->onClick = [this] (const juce::MouseEvent&) { editor.toggleAdvanced(); };
    }

    const std::pair<const char*, const char*> segments[] = {
        { "seg_source", "extsc" },          { "seg_knee", "knee" },
        { "seg_lookahead", "lookahead" },   { "seg_mode", "stereomode" },
        { "seg_link", "link" },             { "seg_os", "oversampling" },
    };
    // Segmented crops pick a choice from the click's x position. The drawer's link switch uses its
    // own tooltip key.
    for (const auto& [key, id] : segments)
    {
        const juce::String helpKey = juce::String (id) == "link" ? "linkdrawer" : id;
        if (auto* c = makeCrop (key, getterFor (id), helpKey, {}))
            c->segmented = true;
    }

    const std::pair<const char*, const char*> lamps[] = {
        { "lp_sclisten", "sclisten" }, { "lp_hotlink", "hotlink" }, { "lp_autogain", "autogain" },
        { "lp_lowcut", "hpf" },        { "lp_softclip", "softclip" }, { "lp_delta", "delta" },
    };
    // Lamps use the default `CropControl` click, which steps to the next state. With two states,
    // that is a toggle.
    for (const auto& [key, id] : lamps)
        if (auto* c = makeCrop (key, getterFor (id), id, {}))
            c->light = powerLight;
}

void PanelView::buildClickAreas()
{
    // The two fixed areas set mix to its plain ends, 0 and 100.
    const std::pair<juce::Rectangle<int>, float> ends[] = { { { 589, 257, 31, 17 }, 0.0f },
                                                            { { 640, 257, 31, 17 }, 100.0f } };
    for (const auto& [bounds, value] : ends)
    {
        auto area = std::make_unique<ClickArea>();
        area->setBounds (bounds);
        area->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        area->setTooltip (helpText ("mix"));
        // The init-capture copies the value, because C++17 does not allow a structured binding to
        // be named in a lambda capture.
        area->onClick = [this, v = value] { setParameterValue (editor.processor, "mix", v); };
        addAndMakeVisible (*area);
        clickAreas.push_back (std::move (area));
    }
}

//==============================================================================
void PanelView::paint (juce::Graphics& g)
{
    auto& pack = AssetPack::instance();
    const auto scale = physicalScaleOf (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // The pictures' names are made once: every repaint of a control paints this below it.
    static const juce::String panelName ("panel"), drawerName ("drawer");
    // The panel is requested at a logical size of 1200 × 278, and the pack scales it to the
    // physical scale.
    const auto panelImage = pack.stateImage (panelName, 1200, 278, scale);
    if (panelImage.isValid())
    {
        g.drawImage (panelImage, juce::Rectangle<float> (0.0f, 0.0f, 1200.0f, 278.0f), juce::RectanglePlacement::stretchToFit);

        // The plate is drawn only when the panel picture is valid, since it is rendered from that
        // picture.
        const auto plate = serialTag.renderPlate (panelImage, 1200.0f);
        if (plate.isValid())
            g.drawImage (plate, SerialTag::plateArea(), juce::RectanglePlacement::stretchToFit);
    }

    // The drawer is drawn only while the processor reports the drawer open, directly below the
    // panel at y = 278.
    if (editor.processor.advancedOpen)
    {
        const auto drawerImage = pack.stateImage (drawerName, 1200, 233, scale);
        if (drawerImage.isValid())
            g.drawImage (drawerImage, juce::Rectangle<float> (0.0f, 278.0f, 1200.0f, 233.0f),
                         juce::RectanglePlacement::stretchToFit);
    }
}
} // namespace brax::ui
