#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "ulmo/ui/ToolKey.h"

#include <functional>
#include <memory>

namespace ulmo
{
/** Brightens and darkens the first rows of a picture with the top bar's sheen: two soft
    vertical light bands right of the middle and a slope from darker at the left to lighter
    at the right, fading downwards. rows is capped at the height; negative means all. */
void applyTopBarSheen (juce::Image& image, int rows);

/** The preset and tool strip above the panel, laid out 40 pixels high (scaled from
    outside). It holds no product logic: every key and click calls one of its callbacks
    (an absent callback does nothing) and the owner pushes what to show through the setters. */
class TopBar : public juce::Component,
               public juce::TooltipClient
{
public:
    explicit TopBar (juce::String title);
    ~TopBar() override;

    std::function<void()> onPrev, onNext, onLoadDefault, onSave, onSaveAs, onUndo, onRedo,
                          onCopy, onMenu, onPresetsClick, onStatusClick;
    std::function<void (int)> onSlot; // 0 = A, 1 = B

    /** Preset name and its source label ("FACTORY", "USER", "FILE" or empty). */
    void setPreset (const juce::String& name, const juce::String& source);

    /** Non-empty text shows the status badge inside the name field. */
    void setStatus (const juce::String& text);

    /** Lights the active slot key and sets the copy key's label (kept behind "COPIED"). */
    void setSlot (int slot, const juce::String& copyLabel);

    void setUndoRedoEnabled (bool canUndo, bool canRedo);

    /** Takes the maker's mark and the product logo (either may be null). */
    void setMarks (std::unique_ptr<juce::Drawable> makerMark, std::unique_ptr<juce::Drawable> productLogo);

    /** Shows "COPIED" on the copy key for 900 ms. */
    void showCopied();

    /** The menu key, where the owner anchors the main menu. */
    juce::Component& getMenuKey() noexcept { return menuKey; }

    /** The tooltip under the mouse: the update text over the badge, the presets text over
        the name field, else empty. */
    juce::String getTooltip() override;

    /** The tooltip for a position in the bar's own coordinates. */
    juce::String tooltipAt (juce::Point<float> position) const;

    const juce::String& getPresetName() const noexcept { return presetName; }
    const juce::String& getSourceLabel() const noexcept { return sourceLabel; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    int getSlot() const noexcept { return slot; }

    /** The name field, and the status badge inside it (empty while there is no status). */
    static juce::Rectangle<float> nameFieldBounds() noexcept { return { 141.9f, 6.5f, 276.0f, 26.0f }; }
    juce::Rectangle<float> statusBadgeBounds() const;

    /** The physical scale the cached background was last built for, and how often it was built. */
    float getBackgroundScale() const noexcept { return backgroundScale; }
    int getBackgroundBuilds() const noexcept { return backgroundBuilds; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::String title;
    juce::String presetName { "Default" };
    juce::String sourceLabel { "FACTORY" };
    juce::String statusText;
    juce::String copyLabel;
    int slot = 0;
    bool nameHover = false;
    std::unique_ptr<juce::Drawable> makerMark, productLogo;
    juce::Image background;
    float backgroundScale = 0.0f;
    juce::Image logoCache; // the product logo picture reduced to its drawn pixel size
    float logoCacheScale = 0.0f;
    int backgroundBuilds = 0;

    parts::ToolKey prevKey { "prev", false }, nextKey { "next", false }, defaultKey { "default", false },
                   saveKey { "SAVE", false }, saveAsKey { "SAVE AS", false }, undoKey { "undo", false },
                   redoKey { "redo", false }, slotAKey { "A", true }, slotBKey { "B", true },
                   copyKey { "A > B", false }, menuKey { "menu", false };

    void setNameHover (bool hover);
    void repaintNameField();
    void rebuildBackground (float scale);
    void drawLogoPicture (juce::Graphics&, juce::Rectangle<float> area, float scale);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
} // namespace ulmo
