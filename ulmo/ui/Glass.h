#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ulmo
{
/** Paints one rounded translucent key. An accent key is filled with the kit's accent
    colour; a lit key (a switched-on option) shows a stronger fill and full-strength text.
    A disabled key is drawn at 40 %. */
void drawGlassKey (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text,
                   bool highlighted, bool down, bool enabled, bool accent, bool lit, float fontSize);

/** A glass key with its name as text. */
class GlassButton : public juce::Button
{
public:
    explicit GlassButton (const juce::String& name) : juce::Button (name) {}

    bool accent = false;
    bool lit = false;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** Styles a text editor as a glass field (its owner draws drawGlassField behind it).
    hasIcon leaves room at the left for a glyph drawn by the owner. */
void styleGlassField (juce::TextEditor& editor, const juce::String& placeholder, bool hasIcon);

/** The glass field's plate: a dark rounded fill with a light hairline. */
void drawGlassField (juce::Graphics& g, juce::Rectangle<float> bounds);

/** A quarter-size ARGB copy of a picture, softened by three box blurs: the frosted glass
    that the overlay's card shows. Null in, null out; the argument is never changed. */
juce::Image makeFrostedBackdrop (const juce::Image& picture);

/** Box blur of radius 4 over the rows, then the columns, in place (ARGB only). */
void boxBlurInPlace (juce::Image& image);

/** Halves a picture (averages of 2 x 2 pixels, in ARGB) while it is at least twice the
    given size in both directions; the picture itself when it is not (or is null, or the
    size has no pixels). */
juce::Image halveWhileLarger (const juce::Image& picture, int width, int height);

/** A new ARGB image of the given size with the picture stretched over it at high quality. */
juce::Image stretchedTo (const juce::Image& picture, int width, int height);

/** Halves a picture while it is at least twice the target size, then stretches it to the
    target if it is not there yet. Returns a new ARGB image, or a null image for a target
    without pixels. */
juce::Image shrinkImage (const juce::Image& picture, int targetWidth, int targetHeight);

/** The modal sheet over a component: a frozen, frosted and darkened copy of what lay under
    it when it opened, with the content on a rounded glass card in the middle and a round
    close key at the card's top right. It asks its owner to close it (onClose) on Escape, a
    press outside the card and the close key; it never deletes itself. */
class GlassOverlay : public juce::Component
{
public:
    /** Takes the snapshot of the parent here, before the owner adds the overlay to it. */
    GlassOverlay (juce::Component& parent, std::unique_ptr<juce::Component> content,
                  juce::Point<int> cardSize, std::function<void()> onClose);
    ~GlassOverlay() override;

    class CloseButton : public juce::Button
    {
    public:
        CloseButton();

    protected:
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    juce::Component* getContent() const noexcept { return content.get(); }
    juce::Rectangle<int> getCardBounds() const noexcept { return card; }
    const juce::Image& getBackdrop() const noexcept { return backdrop; }
    CloseButton& getCloseButton() noexcept { return closeButton; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    juce::Image backdrop;
    std::unique_ptr<juce::Component> content;
    juce::Point<int> cardSize;
    juce::Rectangle<int> card;
    CloseButton closeButton;
    std::function<void()> onClose;

    void requestClose();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassOverlay)
};

/** Deletes an overlay: its close callback, close key, content and backdrop go, then the
    component itself. */
void deleteGlassOverlay (GlassOverlay* overlay) noexcept;

/** Deleter for an owner's pointer to an overlay. */
struct GlassOverlayDeleter
{
    void operator() (GlassOverlay* overlay) const noexcept { deleteGlassOverlay (overlay); }
};
} // namespace ulmo
