#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class BraxEditor;

namespace brax::ui
{
/** A named unit of the unit menu. */
struct UnitInfo
{
    const char* description;
    const char* title;
    int number;
};

/** The four named units, in menu order: 101, 412 (the default), 733, 1104. */
const std::array<UnitInfo, 4>& namedUnits();

/** The small vertical serial plate on the left edge of the panel: renders the plate of
    the current unit into the panel photo (the photo itself shows unit 412) and is the click
    target over it, opening the unit menu. Paints nothing itself. */
class SerialTag : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    explicit SerialTag (BraxEditor& owner);
    ~SerialTag() override;

    /** Released inside the tag, with any button: the unit menu. */
    void mouseUp (const juce::MouseEvent& e) override;

    /** Opens the unit menu beside the tag. */
    void showMenu();

    /** The unit menu, built from the current unit. */
    juce::PopupMenu buildMenu();

    /** The plate to draw into (30, 98, 12, 66) of the panel for the decoded panel photo
        standing for logicalWidth pixels, or a null image when the photo's own plate is
        right (unit 412). Cached by unit and image scale. */
    juce::Image renderPlate (const juce::Image& panelImage, float logicalWidth);

    /** The "unit" parameter's plain value, rounded. */
    int currentUnit() const;

    /** A unit from 1 to 9999 that is none of the named ones, from this thread's own generator. */
    static int randomUnit();

    static juce::Rectangle<int> tagBounds() { return { 12, 76, 33, 131 }; }
    static juce::Rectangle<float> plateArea() { return { 30.0f, 98.0f, 12.0f, 66.0f }; }

    BraxEditor& editor;
    juce::Image cachedPlate;
    int cachedUnit = -1;
    float cachedScale = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SerialTag)
};
} // namespace brax::ui
