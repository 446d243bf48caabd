#include "editor/BraxEditor.h"

#include "core/ApproximatelyEqual.h"
#include "core/BraxProcessor.h"
#include "core/Settings.h"
#include "editor/panel/PanelView.h"
#include "ulmo/ui/Palette.h"
#include "ulmo/ui/ProductMarks.h"

#include <cmath>

namespace
{
std::optional<juce::Rectangle<int>>& testDisplayArea()
{
    static std::optional<juce::Rectangle<int>> area;
    return area;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

bool fits (juce::Rectangle<int> area, float scale, int contentHeight)
{
    return (float) (area.getWidth() - BraxEditor::marginWidth) >= (float) BraxEditor::layoutWidth * scale
        && (float) (area.getHeight() - BraxEditor::marginHeight) >= (float) contentHeight * scale;
}
} // namespace

//==============================================================================
BraxEditor::BraxEditor (BraxProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processor (owner)
{
    unitValue = processor.parameters.getRawParameterValue ("unit");

    tooltipLook.setColour (juce::TooltipWindow::backgroundColourId, ulmo::palette::cream);
    tooltipLook.setColour (juce::TooltipWindow::textColourId, ulmo::palette::soot);
    tooltipLook.setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0x00000000));

    ulmo::setAccentColour (juce::Colour (0xffffb25a));

    setLookAndFeel (&menuLook);
    juce::LookAndFeel::setDefaultLookAndFeel (&menuLook);

    setTooltipsEnabled (ulmo::settings::getBool (ulmo::settings::key::tooltips, ulmo::settings::defaults::tooltips));

    panel = std::make_unique<brax::ui::PanelView> (*this);

    addAndMakeVisible (content);
    content.addAndMakeVisible (*panel);
    panel->setBounds (0, topBarHeight, layoutWidth, photoHeight + drawerHeight);

    // The top bar's artwork: the maker's mark and the product logo drawn at 8 x.
    topBar.setMarks (ulmo::makeMakerMark(), ulmo::makeProductLogoDrawable (8.0f));
    wireTopBar();

    topBarHolder.setInterceptsMouseClicks (false, true);
    content.addAndMakeVisible (topBarHolder);
    topBarHolder.addAndMakeVisible (topBar);
    topBarHolder.setSize (942, 40);
    topBar.setBounds (0, 0, 942, 40);
    topBarHolder.setTransform (juce::AffineTransform::scale (1.275f));

    content.addChildComponent (valueBubble);

    midiOverlay = std::make_unique<brax::ui::MidiOverlay> (*this);
    midiOverlay->wasLearning = false;
    content.addAndMakeVisible (*midiOverlay);

    setResizable (true, true);

    const auto stored = processor.uiSize.load();
    updateLayout();
    setScale (stored, true);

    wireUpdateAnswers();
    refreshTopBar();
    editorLink.opened();

    lastTickMs = nowMs();
    startTimer (16);
}

BraxEditor::~BraxEditor()
{
    stopTimer();

    // Monitoring modes never outlive the window.
    for (const auto* id : { "sclisten", "delta" })
        if (auto* p = processor.parameters.getParameter (id); p != nullptr && p->getValue() > 0.5f)
            p->setValueNotifyingHost (0.0f);

    closeOverlay();
    dismissPresetQuestions();
    fileChooser.reset();

    // Alerts own themselves and may stay open after the window closed: they must not
    // keep drawing with this editor's look.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            if (&alert->getLookAndFeel() == &menuLook)
                alert->setLookAndFeel (nullptr);

    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &menuLook)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    if (tooltipWindow != nullptr)
    {
        tooltipWindow->setLookAndFeel (nullptr);
        tooltipWindow.reset();
    }

    setLookAndFeel (nullptr);

    // The panel goes before the bubble its controls point at.
    midiOverlay.reset();
    panel.reset();
}

//==============================================================================
void BraxEditor::setDisplayAreaForTesting (std::optional<juce::Rectangle<int>> area)
{
    testDisplayArea() = area;
}

float BraxEditor::fitScale (juce::Rectangle<int> area, float scale, bool advanced)
{
    const auto h = contentHeightFor (advanced);

    if (scale > 0.0f && fits (area, scale, h))
        return scale;

    const auto request = (scale <= 0.0f ? 1.0f : scale) + 0.0001f;
    auto result = kScaleSteps.front();

    for (const auto step : kScaleSteps)
        if (step <= request && fits (area, step, h))
            result = step;

    return result;
}

juce::Rectangle<int> BraxEditor::displayArea() const
{
    if (testDisplayArea().has_value())
        return *testDisplayArea();

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;

    if (isShowing())
        display = displays.getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return { 0, 0, 1920, 1040 };

    const auto& a = display->userArea;
    const auto x = juce::roundToInt (a.getX()), y = juce::roundToInt (a.getY());
    return { x, y, juce::roundToInt (a.getRight()) - x, juce::roundToInt (a.getBottom()) - y };
}

void BraxEditor::setScale (float scale, bool fit)
{
    if (scale <= 0.0f)
        scale = fitScale (displayArea(), 0.0f, processor.advancedOpen);

    scale = juce::jlimit (minScale, maxScale, scale);

    if (fit && scale > 1.0f)
        scale = juce::jmax (fitScale (displayArea(), scale, processor.advancedOpen), 1.0f);

    processor.uiSize = scale;
    content.setTransform (juce::AffineTransform::scale (scale));

    const auto h = contentHeightFor (processor.advancedOpen);
    setSize (juce::roundToInt ((float) layoutWidth * scale), juce::roundToInt ((float) h * scale));

    // resized() derives the scale from the width; the width is exact for every step, but
    // keep the value asked for whatever the host did with the size.
    processor.uiSize = scale;
    content.setTransform (juce::AffineTransform::scale (scale));
    content.repaint();
}

void BraxEditor::updateLayout()
{
    const auto keptScale = processor.uiSize.load();
    const juce::ScopedValueSetter<bool> guard (layoutInProgress, true);

    const auto h = contentHeightFor (processor.advancedOpen);
    content.setBounds (0, 0, layoutWidth, h);
    midiOverlay->setBounds (0, 0, layoutWidth, h);

    sizeConstrainer.setLayout (h, processor.wrapperType == juce::AudioProcessor::wrapperType_VST3);
    setConstrainer (&sizeConstrainer);

    processor.uiSize = keptScale;
}

void BraxEditor::toggleAdvanced()
{
    processor.advancedOpen = ! processor.advancedOpen;
    updateLayout();
    setScale (processor.uiSize, false);
    panel->repaint();
}

juce::PopupMenu BraxEditor::sizeMenu()
{
    juce::PopupMenu menu;
    const auto area = displayArea();
    const auto h = contentHeightFor (processor.advancedOpen);

    for (const auto step : kScaleSteps)
    {
        menu.addItem (ulmo::makeMenuItem (juce::String (juce::roundToInt (step * 100.0f)) + " %", {},
                                          [safe = juce::Component::SafePointer<BraxEditor> (this), step] {
                                              if (safe != nullptr)
                                                  safe->setScale (step, false);
                                          },
                                          fits (area, step, h), brax::approximatelyEqual (step, processor.uiSize.load())));
    }

    return menu;
}

void BraxEditor::setTooltipsEnabled (bool on)
{
    ulmo::settings::setValue (ulmo::settings::key::tooltips, on);

    if (on)
    {
        if (tooltipWindow == nullptr)
        {
            tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 700);
            tooltipWindow->setLookAndFeel (&tooltipLook);
            tooltipWindow->setAlwaysOnTop (true);
        }
    }
    else if (tooltipWindow != nullptr)
    {
        tooltipWindow->setLookAndFeel (nullptr);
        tooltipWindow.reset();
    }
}

float BraxEditor::menuScaleFor (bool withUiSize)
{
    ulmo::menuScale = withUiSize ? 0.9f * processor.uiSize : 0.9f;
    return ulmo::menuScale;
}

void BraxEditor::registerControl (juce::Component& control)
{
    panelControls.emplace_back (&control);
}



//==============================================================================
void BraxEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff141516));
}

void BraxEditor::resized()
{
    if (getWidth() <= 0 || layoutInProgress)
        return;

    processor.uiSize = (float) getWidth() / (float) layoutWidth;
    content.setTransform (juce::AffineTransform::scale (processor.uiSize));
    content.repaint();
}

void BraxEditor::parentHierarchyChanged()
{
    if (! hierarchySeen && getPeer() != nullptr)
    {
        hierarchySeen = true;
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<BraxEditor> (this)] {
            if (safe != nullptr && safe->isShowing())
                safe->setScale (safe->processor.uiSize, true);
        });
    }
}

void BraxEditor::timerCallback()
{
    const auto now = nowMs();
    const auto dt = (now - lastTickMs) / 1000.0;
    lastTickMs = now;
    tickAnimation (juce::jlimit (0.001, 0.1, dt));
}

void BraxEditor::tickAnimation (double dt)
{
    const auto fdt = (float) dt;

    // Gain-reduction meter: instant rise, 40 dB per second fall.
    const auto grTarget = juce::jmax (processor.gainReductionDb.load(), 0.0f);
    grDisplay = grDisplay <= grTarget ? grTarget : juce::jmax (grDisplay - 40.0f * fdt, grTarget);

    // CLIP holds 1 s after the last clip flag.
    if (processor.clipLatch.exchange (false))
        clipHold = 1.0;
    clipHold = juce::jmax (clipHold - dt, 0.0);

    // Colour glow: instant rise, falls 2 per second.
    const auto glowTarget = juce::jlimit (0.0f, 1.0f, processor.colourLevel.load());
    glowLevel = glowTarget >= glowLevel ? glowTarget : juce::jmax (glowLevel - 2.0f * fdt, glowTarget);

    // Panel light: dims to 0.15 in bypass, a full swing in 0.3 s.
    const auto bypassed = processor.bypassValue != nullptr && processor.bypassValue->load() >= 0.5f;
    const auto lightTarget = bypassed ? 0.15f : 1.0f;
    const auto step = (fdt / 0.3f) * 0.85f;
    powerLevel = lightTarget > powerLevel ? juce::jmin (powerLevel + step, lightTarget)
                                          : juce::jmax (powerLevel - step, lightTarget);

    for (auto& control : panel->controls)
        control->refresh();

    if (unitValue != nullptr)
    {
        const auto u = juce::roundToInt (unitValue->load());
        if (u != panel->lastUnit)
        {
            panel->lastUnit = u;
            panel->repaint (brax::ui::PanelView::serialTagArea());
        }
    }

    const auto armed = processor.getMidiLearnTargetName().isNotEmpty();
    if (armed || armed != midiOverlay->wasLearning)
        midiOverlay->repaint();
    midiOverlay->wasLearning = armed;

    if (++frameCount % 4 == 0)
        refreshTopBar();
}
