#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "ulmo/ui/TextField.h"

#include <functional>
#include <vector>

namespace ulmo
{
/** A small plate for a preset's name, category, tags and description, drawn 480 x 296 over
    a blurred, dimmed copy of the component it covers. Tags are chips with an input that
    completes known tags with Tab. It owns itself: it deletes itself (later) when it closes
    and at once when its parent goes. Message thread only. */
class PresetMetaPlate : public juce::Component,
                        public juce::TextEditor::Listener,
                        public juce::ComponentListener
{
public:
    struct Values
    {
        juce::String name;
        juce::String category;
        juce::StringArray tags;
        juce::String description;
    };

    struct Options
    {
        juce::StringArray categories;                                  // empty: just "User"
        std::function<juce::StringArray (const juce::String&)> splitTags; // empty: defaultSplitTags
        juce::StringArray knownTags;                                   // offered for completion
    };

    using SaveFunction = std::function<void (const Values&)>;

    /** Covers parent with a new plate drawn `scale` times larger, or as much smaller as it takes
        for the whole plate to show in the parent (fittedScale); returns it (it owns itself). */
    static PresetMetaPlate* show (juce::Component& parent, const juce::String& title, bool isNew,
                                  const Values& initial, Options options, SaveFunction onSave, float scale);

    /** The requested scale (1 when not positive), lowered where the parent cannot hold the
        480 x 296 plate that large with 8 pixels to spare on every side. */
    static float fittedScale (int parentWidth, int parentHeight, float requested);

    PresetMetaPlate (juce::Image backdrop, const juce::String& title, bool isNew, const Values& initial,
                     Options options, SaveFunction onSave);
    ~PresetMetaPlate() override;

    /** A text box that repaints the plate when it gains or loses focus (the plate draws the rings). */
    class Box : public TextField
    {
    public:
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;
    };

    struct ChipLayout
    {
        std::vector<juce::Rectangle<float>> rects; // placed chips, the overflow piece if any, the slot last
        int shown = 0;
    };

    Values currentValues() const;
    void commitTagInput();
    void addTags (const juce::String& text);
    void removeTag (int index);
    juce::String tagSuggestion() const;
    juce::StringArray splitTags (const juce::String& text) const;
    static juce::StringArray defaultSplitTags (const juce::String& text);
    ChipLayout chipBounds() const;
    void setCategoryIndex (int index);

    // Geometry in the plate's own coordinates.
    juce::Point<int> origin() const;
    juce::Rectangle<float> plateBounds() const;
    juce::Rectangle<float> nameBounds() const;
    juce::Rectangle<float> categoryBounds() const;
    juce::Rectangle<float> tagsBounds() const;
    juce::Rectangle<float> descriptionBounds() const;
    juce::Rectangle<float> saveBounds() const;
    juce::Rectangle<float> cancelBounds() const;

    // State, readable by tests.
    const juce::StringArray& getChips() const noexcept { return chips; }
    int getCategoryIndex() const noexcept { return categoryIndex; }
    bool isTagInputOpen() const noexcept { return tagInputOpen; }
    bool isClosing() const noexcept { return closing; }
    int getHover() const noexcept { return hover; }
    const juce::Image& getBackdrop() const noexcept { return backdrop; }
    const Options& getOptions() const noexcept { return options; }
    Box& getNameBox() noexcept { return name; }
    Box& getDescriptionBox() noexcept { return description; }
    Box& getTagInput() noexcept { return tagInput; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void componentBeingDeleted (juce::Component&) override;

private:
    juce::Component::SafePointer<juce::Component> parent;
    juce::Image backdrop;
    juce::String title;
    bool isNew = false;
    Options options;
    SaveFunction onSave;
    Box name, description, tagInput;
    juce::StringArray chips;
    int categoryIndex = 0;
    bool tagInputOpen = false;
    int hover = 0;
    bool closing = false;

    void save();
    void close();
    void showCategoryMenu();
    void openTagInput();
    void drawField (juce::Graphics&, juce::Rectangle<float>, bool focused) const;
    void drawPlateKey (juce::Graphics&, juce::Rectangle<float>, const juce::String& text, bool hovered, bool primary) const;
    static void drawScrew (juce::Graphics&, float cx, float cy);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMetaPlate)
};
} // namespace ulmo
