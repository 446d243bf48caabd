#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace brax::ui
{
/** The editor window's bounds constrainer: widths of the layout's scale range and the layout's
    shape, the height of a width being the content height times width / 1200, rounded as the
    size steps round it (halves to even). A resize-corner drag and a host's constrained resize
    go through checkBounds and come out in that shape.

    The framework's VST3 layer answers a host's size check from the limits and the fixed aspect
    ratio alone, rounding the side it derives up to whole pixels. With the layout's own ratio
    that turns 1500 x 702 into 1499 x 702. For that layer the ratio is set a hair off the
    layout's, inside the window where every size step comes back unchanged. */
class SizeConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    SizeConstrainer();

    /** Limits and shape for a content height (329 or 562); forVst3SizeCheck picks the ratio
        that the VST3 layer's size check answers the size steps with. */
    void setLayout (int contentHeight, bool forVst3SizeCheck);

    /** The window height of a width in the layout's shape. */
    int heightFor (int width) const;

    /** The fixed aspect ratio with which the VST3 layer's size check gives back every size step
        of a content height unchanged (the layout's own ratio when there is none). */
    static double vst3SizeCheckRatio (int contentHeight);

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

private:
    int contentHeight;
};
} // namespace brax::ui
