#include "editor/SizeConstrainer.h"

#include "editor/BraxEditor.h"

#include <cmath>
#include <limits>

// vst3SizeCheckRatio answers the framework's VST3 layer, whose size check it reasons about:
// juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp, JuceVST3Editor::checkSizeConstraint
// (limits, then the side derived through the fixed aspect ratio, then the editor's area in
// the wrapper's component as its smallest integer container) with convertFromHostBounds and
// convertToHostBounds around it. Another framework version may check sizes differently:
// compare that function again before moving the version on.
static_assert (JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5,
               "The VST3 size-check ratio mirrors JUCE 7.0.5's JuceVST3Editor::checkSizeConstraint "
               "(juce_VST3_Wrapper.cpp): check it against this framework version, then update this check");

namespace brax::ui
{
namespace
{
constexpr int layoutWidth = BraxEditor::layoutWidth;

int roundedProduct (int length, float scale)
{
    return juce::roundToInt ((float) length * scale);
}
} // namespace

SizeConstrainer::SizeConstrainer()
    : contentHeight (BraxEditor::closedHeight)
{
}

void SizeConstrainer::setLayout (int height, bool forVst3SizeCheck)
{
    contentHeight = height;

    // The smallest height is rounded down (246 and 421, not 247 and 422): the VST3 layer
    // clamps a checked size's derived side to the limits, and the exact height of 900 pixels
    // (246.75) must stay inside them. Sizes still come out whole: 900 x 247.
    setSizeLimits (roundedProduct (layoutWidth, BraxEditor::minScale), (int) std::floor (BraxEditor::minScale * (float) height),
                   roundedProduct (layoutWidth, BraxEditor::maxScale), roundedProduct (height, BraxEditor::maxScale));

    setFixedAspectRatio (forVst3SizeCheck ? vst3SizeCheckRatio (height) : (double) layoutWidth / (double) height);
}

int SizeConstrainer::heightFor (int width) const
{
    return roundedProduct (contentHeight, (float) width / (float) layoutWidth);
}

double SizeConstrainer::vst3SizeCheckRatio (int height)
{
    // The layer keeps a checked width W whenever W / H is not above the ratio, and derives the
    // height as the smallest whole number not below W / ratio: H comes back exactly for a
    // ratio r with W / H <= r < W / (H - 1). The middle of what all steps allow.
    double lowest = 0.0, highest = std::numeric_limits<double>::max();

    for (const auto step : BraxEditor::kScaleSteps)
    {
        const auto w = (double) roundedProduct (layoutWidth, step);
        const auto h = (double) roundedProduct (height, step);
        lowest = juce::jmax (lowest, w / h);
        highest = juce::jmin (highest, w / (h - 1.0));
    }

    return lowest < highest ? (lowest + highest) / 2.0 : (double) layoutWidth / (double) height;
}

void SizeConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                   const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                   bool isStretchingBottom, bool isStretchingRight)
{
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);

    if (bounds.isEmpty())
        return;

    // The base class derives one side from the other through the ratio; the height of the
    // width it settled on is the layout's own.
    const auto width = juce::jlimit (getMinimumWidth(), getMaximumWidth(), bounds.getWidth());
    auto shaped = bounds.withSize (width, heightFor (width));

    if (isStretchingLeft)
        shaped.setX (bounds.getRight() - shaped.getWidth());
    if (isStretchingTop)
        shaped.setY (bounds.getBottom() - shaped.getHeight());

    bounds = shaped;
}
} // namespace brax::ui
