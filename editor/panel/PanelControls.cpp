/*
 * Implements the controls drawn over the panel picture. `PanelControl` reads its parameter through
 * a getter and writes it inside a host change gesture that opens a fresh undo transaction. The
 * call order is `beginGesture`, then any number of `setNormalised`, then `endGesture`, and
 * `setWithGesture` does all three for a one-shot change. `FilmKnob` turns drags, wheel notches,
 * Alt-clicks and double clicks into normalised values and paints the matching film-strip frame
 * from `AssetPack`. `CropControl` chooses a state index, paints that state's picture faded by its
 * light level, and steps or picks its parameter on release. `ClickArea` only forwards a release
 * inside its bounds.
 */
#include "editor/panel/PanelControls.h"

#include "core/ApproximatelyEqual.h"
#include "editor/panel/ValueBubble.h"

#include <cmath>

namespace brax::ui
{
float physicalScaleOf (juce::Graphics& g)
{
    // The floor of 0.25 keeps a zero or odd context scale from producing a zero or negative pixel
    // size when pictures are requested.
    return juce::jmax (0.25f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

//==============================================================================
PanelControl::PanelControl (ParameterGetter getter, juce::UndoManager* undo)
    : getParameter (std::move (getter)), undoManager (undo)
{
}

PanelControl::~PanelControl()
{
    // `endGesture` does nothing when no gesture is open, so this is harmless after a normal
    // mouse-up.
    endGesture();
}

juce::RangedAudioParameter* PanelControl::parameter() const
{
    // An empty getter means the control drives no parameter.
    return getParameter ? getParameter() : nullptr;
}

float PanelControl::currentValue() const
{
    if (auto* p = parameter())
        return p->getValue();
    // -1 lies outside every normalised value. With no parameter, this equals the initial
    // `lastValue`, so `refresh` never repaints.
    return -1.0f;
}

void PanelControl::refresh()
{
    const auto value = currentValue();
    // Repaint only on a real change, because the editor calls this every tick for every control.
    if (brax::approximatelyEqual (value, lastValue))
        return;

    lastValue = value;
    repaint();
}

juce::Rectangle<float> PanelControl::bubbleArea() const
{
    return getLocalBounds().toFloat();
}

void PanelControl::beginGesture()
{
    // Never leave a gesture open behind a new one.
    endGesture();

    // The parameter is captured at the start so that `setNormalised` and `endGesture` act on the
    // same parameter the gesture opened, whatever the getter returns later.
    gestureParameter = parameter();
    if (gestureParameter == nullptr)
        return;

    // Each gesture begins its own undo transaction, so two separate drags are not merged into one
    // undo step.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    gestureParameter->beginChangeGesture();
}

void PanelControl::setNormalised (float value)
{
    // Writes outside an open gesture are dropped.
    if (gestureParameter == nullptr)
        return;

    // Values that barely differ are not sent, so the host is not notified of no-change. The value
    // is clamped to 0..1 before it is sent.
    if (! brax::approximatelyEqual (gestureParameter->getValue(), value))
        gestureParameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
}

void PanelControl::endGesture()
{
    // `std::exchange` clears the pointer before the host is told. A second call, such as the
    // destructor after a `mouseUp`, finds null and does not end the gesture twice.
    if (auto* p = std::exchange (gestureParameter, nullptr))
        p->endChangeGesture();
}

void PanelControl::setWithGesture (float value)
{
    // A one-shot change: its own gesture and undo transaction around a single write.
    beginGesture();
    setNormalised (value);
    endGesture();
}

void PanelControl::showValue()
{
    auto* p = parameter();
    // The bubble needs both a bubble to show in and a parameter to describe. The parameter name is
    // cut to 40 characters.
    if (bubble == nullptr || p == nullptr)
        return;

    bubble->show (*this, bubbleArea(), p->getName (40), p->getCurrentValueAsText());
}

void PanelControl::hideBubbleAfter (double milliseconds)
{
    if (bubble != nullptr)
        bubble->hideAfter (milliseconds);
}

//==============================================================================
FilmKnob::FilmKnob (const AssetPack::KnobStrip& knobStrip, ParameterGetter getter, juce::UndoManager* undo)
    : PanelControl (std::move (getter), undo),
      strip (knobStrip),
      frameCount (AssetPack::instance().frameCount (knobStrip.key))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

FilmKnob::~FilmKnob() = default;

bool FilmKnob::hitTest (int x, int y)
{
    // The hit area is a circle around the component's centre with radius 0.36 × strip width + 4.
    // For a 100 px strip that is 40 px, so clicks in the corners of the bounds go to whatever lies
    // beneath.
    const auto rw = strip.region.getWidth();
    const auto dx = (float) x - (float) getWidth() / 2.0f;
    const auto dy = (float) y - (float) getHeight() / 2.0f;
    return std::sqrt (dx * dx + dy * dy) <= 0.36f * rw + 4.0f;
}

juce::Rectangle<float> FilmKnob::bubbleArea() const
{
    // 0.72 × width is the diameter of the hit circle without its 4 px margin, so the bubble points
    // at the knob face.
    const auto side = 0.72f * strip.region.getWidth();
    return juce::Rectangle<float> (side, side).withCentre ({ (float) getWidth() / 2.0f, (float) getHeight() / 2.0f });
}

void FilmKnob::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first, so a drag or release after a menu, type-in or reset is ignored.
    dragging = false;

    if (e.mods.isRightButtonDown())
    {
        if (onContextMenu)
            onContextMenu (*this);
        return;
    }

    auto* p = parameter();

    if (e.mods.isCtrlDown() && bubble != nullptr && p != nullptr)
    {
        bubble->typeIn (*this, bubbleArea(), p);
        return;
    }

    // Alt-click resets to the default in one gesture instead of starting a drag.
    if (e.mods.isAltDown())
    {
        if (p != nullptr)
            setWithGesture (p->getDefaultValue());
        showValue();
        hideBubbleAfter (700.0);
        return;
    }

    dragging = true;
    // The gesture stays open until `mouseUp`, so a whole drag is one host touch and one undo step.
    beginGesture();
    lastDragY = e.position.y;
    // The drag value is kept apart from the parameter. Moves accumulate on it even when
    // `setNormalised` skips a write because the parameter value barely differs.
    dragValue = p != nullptr ? p->getValue() : 0.0f;
    showValue();
}

void FilmKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // The full range takes 200 px of vertical travel, or 1000 px with Shift. Moving up 50 px adds
    // 0.25, or 0.05 with Shift. Moving up increases the value because screen y grows downward.
    const auto range = e.mods.isShiftDown() ? 1000.0f : 200.0f;
    dragValue = juce::jlimit (0.0f, 1.0f, dragValue + (lastDragY - e.position.y) / range);
    lastDragY = e.position.y;
    setNormalised (dragValue);
    showValue();
}

void FilmKnob::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    dragging = false;
    endGesture();
    hideBubbleAfter (700.0);
}

void FilmKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A right-button double click is left to the context menu.
    if (e.mods.isRightButtonDown())
        return;

    if (auto* p = parameter())
        setWithGesture (p->getDefaultValue());

    showValue();
    hideBubbleAfter (700.0);
}

void FilmKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;

    // Only the wheel's direction is used, not how far it turned. One notch changes the value by
    // 0.04, so 25 notches cover the range, or by 0.008 with Shift. Each notch is its own gesture.
    const auto magnitude = e.mods.isShiftDown() ? 0.008f : 0.04f;
    const auto step = wheel.deltaY > 0.0f ? magnitude : -magnitude;
    auto* p = parameter();
    const auto current = p != nullptr ? p->getValue() : 0.0f;
    setWithGesture (juce::jlimit (0.0f, 1.0f, current + step));
    showValue();
    hideBubbleAfter (700.0);
}

int FilmKnob::frameFor (float value) const
{
    // The frame is round((frames − 1) × value), clamped. With 8 frames and value 0.3, 7 × 0.3 =
    // 2.1 gives frame 2. `jmax` keeps the upper bound at 0 when there are no frames.
    return juce::jlimit (0, juce::jmax (0, frameCount - 1), juce::roundToInt ((float) (frameCount - 1) * value));
}

void FilmKnob::paint (juce::Graphics& g)
{
    if (frameCount <= 0)
        return;

    auto* p = parameter();
    const auto v = p != nullptr ? p->getValue() : 0.0f;
    // The logical size is the strip region rounded to whole pixels. The pack picks and scales the
    // stored resolution for the physical scale.
    const auto image = AssetPack::instance().knobFrame (strip.key, frameFor (v),
                                                        juce::roundToInt (strip.region.getWidth()),
                                                        juce::roundToInt (strip.region.getHeight()),
                                                        physicalScaleOf (g));
    if (! image.isValid())
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The region is in @1x panel pixels, so it is shifted by the component's position to land in
    // local coordinates.
    g.drawImage (image, strip.region.translated ((float) -getX(), (float) -getY()),
                 juce::RectanglePlacement::stretchToFit);
}

//==============================================================================
CropControl::CropControl (const AssetPack::StateCrop& stateCrop, ParameterGetter getter, juce::UndoManager* undo)
    : PanelControl (std::move (getter), undo), crop (stateCrop)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // Named once here: a paint only looks them up.
    for (const auto& state : crop.states)
        stateImageNames.add (crop.key + "_" + state);
}

CropControl::~CropControl() = default;

int CropControl::stateIndex() const
{
    // `n` is the last state index. It is -1 when there are no states, and `jmax` keeps the clamp
    // bounds ordered.
    const auto n = crop.states.size() - 1;

    // A momentary key shows 0 or 1 whatever its states list holds. `paint` skips an index out of
    // range.
    if (momentary)
        return pressed ? 1 : 0;

    if (stateFn)
        return juce::jlimit (0, juce::jmax (0, n), stateFn());

    // The parameter maps evenly onto the states. With 3 states, value 0.5 gives round(1.0) = 1.
    if (auto* p = parameter())
        return juce::jlimit (0, juce::jmax (0, n), juce::roundToInt (p->getValue() * (float) n));

    // If the still state is not in the list, this returns -1, and `paint` then draws nothing.
    return crop.states.indexOf (crop.still);
}

float CropControl::lightLevel() const
{
    return light ? light() : 1.0f;
}

void CropControl::refresh()
{
    const auto s = stateIndex();
    const auto l = lightLevel();

    // Both the state and the light level count as a change, because a lamp can dim without
    // changing state.
    if (s == lastState && brax::approximatelyEqual (l, lastLight))
        return;

    lastState = s;
    lastLight = l;
    repaint();
}

void CropControl::drawState (juce::Graphics& g, int state, float alpha)
{
    auto& pack = AssetPack::instance();
    const auto& name = stateImageNames.getReference (state);

    // This checks that any stored variant exists before asking for a scaled picture.
    if (pack.pickVariant (name, 1.0f) == nullptr)
        return;

    const auto image = pack.stateImage (name, juce::roundToInt (crop.region.getWidth()),
                                        juce::roundToInt (crop.region.getHeight()), physicalScaleOf (g));
    if (! image.isValid())
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (alpha);
    g.drawImage (image, crop.region.translated ((float) -getX(), (float) -getY()),
                 juce::RectanglePlacement::stretchToFit);
    // Opacity is restored so later drawing in the same context is not faded.
    g.setOpacity (1.0f);
}

void CropControl::paint (juce::Graphics& g)
{
    const auto s = stateIndex();
    // This also covers -1 from a still state that was not found.
    if (! juce::isPositiveAndBelow (s, crop.states.size()))
        return;

    const auto l = lightLevel();

    if (s == 0)
    {
        drawState (g, 0, 1.0f);
        return;
    }

    // A dimmed lit state is laid over an opaque state 0. With light 0.4, state 0 is drawn fully
    // and state `s` at 40 %, so the picture blends between off and on instead of showing the panel
    // through.
    if (l < 0.999f)
        drawState (g, 0, 1.0f);
    drawState (g, s, l);
}

void CropControl::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (onContextMenu)
            onContextMenu (*this);
        return;
    }

    if (momentary)
    {
        // `stateIndex` reports 1 while this flag is set, so the key shows as held down.
        pressed = true;
        repaint();
    }
}

void CropControl::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // The key is released even when the mouse left the bounds, but the action below needs the
    // release to be inside.
    if (pressed)
    {
        pressed = false;
        repaint();
    }

    if (! getLocalBounds().contains (e.getPosition()))
        return;

    // A custom click handler replaces the default stepping or picking entirely.
    if (onClick)
    {
        onClick (e);
        repaint();
        return;
    }

    const auto m = crop.states.size();
    int index = 0;

    if (segmented)
    {
        // This is the crop region's left edge in local coordinates, since the bounds may include a
        // label area on the left.
        const auto offset = crop.region.getX() - (float) getX();
        // The region's width is split into `m` equal parts. With `m` = 3, width 90 and a click 50
        // px into the region: 50 / 90 × 3 = 1.67, which picks segment 1.
        const auto raw = (e.position.x - offset) / crop.region.getWidth() * (float) m;
        index = raw < 0.0f ? 0 : juce::jmin (m - 1, (int) raw);
    }
    else
    {
        // Without segments, a click moves to the next state and wraps from the last state to 0.
        index = m > 0 ? (stateIndex() + 1) % m : 0;
    }

    // The state index is mapped back to a normalised value. With 3 states, index 2 gives 1.0. One
    // state or none always gives 0.
    const auto value = m < 2 ? 0.0f : (float) index / (float) (m - 1);
    setWithGesture (value);
    showValue();
    hideBubbleAfter (900.0);
}

//==============================================================================
void ClickArea::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // Only a left-button release inside the area counts, so pressing and dragging off cancels the
    // click.
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}
} // namespace brax::ui
