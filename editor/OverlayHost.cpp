// The editor's one glass overlay: opened over the whole content, closed later.
#include "editor/BraxEditor.h"

// Runs the function on a later message-loop turn, and only if the editor still exists then. This
// lets a callback of the overlay close the overlay without deleting the component whose code is
// still running.
void BraxEditor::closeLater (std::function<void (BraxEditor&)> function)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<BraxEditor> (this), function = std::move (function)]
    {
        if (safe != nullptr && function)
            function (*safe);
    });
}

void BraxEditor::openOverlay (std::unique_ptr<juce::Component> component, juce::Point<int> cardSize, float margin)
{
    closeOverlay();
    valueBubble.setVisible (false);

    overlay.reset (new ulmo::GlassOverlay (content, std::move (component), cardSize, [this]
    {
        closeLater ([] (BraxEditor& e)
        {
            e.closeOverlay();
            if (e.isShowing())
                e.grabKeyboardFocus();
        });
    }));

    content.addAndMakeVisible (*overlay);

    const auto ch = (float) content.getHeight();
    // f fits the card plus margin into both the layout width and the content height, and is
    // capped. The overlay is sized at 1/f of the content, so scaling it by f covers the whole
    // content. Example: width 1000, margin 8 and a card 1160 wide give (1000 - 8) / 1160 ≈ 0.855,
    // if the height allows it.
    const auto f = juce::jmin (((float) layoutWidth - margin) / (float) cardSize.x,
                               (ch - margin) / (float) cardSize.y, 1.0285715f);

    overlay->setBounds (0, 0, juce::roundToInt ((float) layoutWidth / f), juce::roundToInt (ch / f));
    overlay->setTransform (juce::AffineTransform::scale (f));
    overlay->toFront (overlay->isShowing());
}
