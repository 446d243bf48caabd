#pragma once
// Where the panel's controls are, read from the asset pack's layout file, in editor pixels at
// 100 %: the layout stores each region at three times the size, and the panel starts 51 pixels
// below the editor's top. Shared by the host tests and the screenshot tool, which click them.
#include <juce_graphics/juce_graphics.h>

namespace brax::hosttest
{

// The centre of a stored region [x, y, w, h], or the origin when the region is missing.
inline juce::Point<float> panelRegionCentre (const juce::var& region)
{
    const auto* r = region.getArray();
    if (r == nullptr || r->size() != 4)
        return {};
    const float x = (float) (*r)[0], y = (float) (*r)[1], w = (float) (*r)[2], h = (float) (*r)[3];
    return { (x + w * 0.5f) / 3.0f, 51.0f + (y + h * 0.5f) / 3.0f };
}

// The centre of a key or switch of the panel (one of the layout's state crops, such as "adv"
// or "r4"); the origin when the layout has no such control.
inline juce::Point<float> panelControlCentre (const juce::File& layout, const juce::String& key)
{
    return panelRegionCentre (juce::JSON::parse (layout)["state_crops"][juce::Identifier (key)]["region_3x"]);
}

// The centre of a knob of the panel (one of the layout's knob strips, such as "attack");
// the origin when the layout has no such knob.
inline juce::Point<float> panelKnobCentre (const juce::File& layout, const juce::String& key)
{
    return panelRegionCentre (juce::JSON::parse (layout)["knob_strips"][juce::Identifier (key)]["region_3x"]);
}

} // namespace brax::hosttest
