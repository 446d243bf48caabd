#include "editor/BraxEditor.h"

#include "core/ApproximatelyEqual.h"
#include "core/BraxProcessor.h"
#include "core/Settings.h"
#include "editor/panel/PanelView.h"
#include "ulmo/ui/Palette.h"
#include "ulmo/ui/ProductMarks.h"
#include "ulmo/ui/HostKeyboard.h"
#include "ulmo/ui/X11Windows.h"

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

// Timers on the message thread jitter by a millisecond or so: a refresh that comes this
// much before a frame or the processor's work is due runs it all the same.
constexpr double refreshSlackMs = 2.0;

bool fits (juce::Rectangle<int> area, float scale, int contentHeight)
{
    return (float) (area.getWidth() - BraxEditor::marginWidth) >= (float) BraxEditor::layoutWidth * scale
        && (float) (area.getHeight() - BraxEditor::marginHeight) >= (float) contentHeight * scale;
}
} // namespace

//==============================================================================
struct BraxEditor::PointerWatch final : juce::MouseListener
{
    explicit PointerWatch (BraxEditor& e) : editor (e) { editor.addMouseListener (this, true); }
    ~PointerWatch() override { editor.removeMouseListener (this); }

    // The framework names the component that now holds the pointer before either event.
    // The host's window that holds the keyboard as the pointer comes in (or moves about) is
    // where the keyboard goes back to the host.
    void mouseEnter (const juce::MouseEvent&) override
    {
        editor.hostKeyboard.noteHostFocus();
        editor.updateTooltipWindow();
    }
    void mouseExit (const juce::MouseEvent&) override { editor.updateTooltipWindow(); }
    void mouseMove (const juce::MouseEvent&) override { editor.hostKeyboard.pointerMoved(); }

    BraxEditor& editor;
};

//==============================================================================
struct BraxEditor::ShowingWatch final : juce::ComponentMovementWatcher
{
    explicit ShowingWatch (BraxEditor& e) : juce::ComponentMovementWatcher (&e), editor (e) {}

    // The watcher's listener overloads (which take the component) stay as the framework has them.
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { closeMenusWhenHidden(); }
    void componentVisibilityChanged() override { closeMenusWhenHidden(); }

    void closeMenusWhenHidden()
    {
        if (! editor.isShowing())
            editor.dismissMenus();
    }

    BraxEditor& editor;
};

namespace
{
// The editors alive in this module, oldest first: the process default look and feel is the
// menu look of one of them.
juce::Array<BraxEditor*>& liveEditors()
{
    static juce::Array<BraxEditor*> editors;
    return editors;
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

    // Alerts over the editor are drawn at the size its content has on the screen.
    menuLook.alertScale = [this] { return juce::Component::getApproximateScaleFactorForComponent (&content); };

    setLookAndFeel (&menuLook);
    juce::LookAndFeel::setDefaultLookAndFeel (&menuLook);
    liveEditors().add (this);

    pointerWatch = std::make_unique<PointerWatch> (*this);
    setTooltipsEnabled (ulmo::settings::getBool (ulmo::settings::key::tooltips, ulmo::settings::defaults::tooltips));

    panel = std::make_unique<brax::ui::PanelView> (*this);

    addAndMakeVisible (content);
    content.addAndMakeVisible (*panel);
    panel->setBounds (0, topBarHeight, layoutWidth, photoHeight + drawerHeight);

    // The top bar's artwork: the maker's mark and the product logo drawn at 8 x.
    topBar.setMarks (ulmo::makeMakerMark(), ulmo::makeProductLogoDrawable (8.0f));
    wireTopBar();
    hostKeyboard.onUnusedKey = [this] (const juce::KeyPress& key) { return keyShortcut (key); };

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
    windowRefresh = std::make_unique<juce::VBlankAttachment> (this, [this] { windowRefreshed(); });
    showingWatch = std::make_unique<ShowingWatch> (*this);
}

BraxEditor::~BraxEditor()
{
    // Alerts that outlive the window no longer ask it for their size.
    menuLook.alertScale = nullptr;

    // No menu outlives the window: one left open would show rows that do nothing.
    showingWatch.reset();
    dismissMenus();

    windowRefresh.reset();
    releaseProcessorWork();
    pointerWatch.reset();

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

    // The default look passes to another editor's menu look while one is open.
    liveEditors().removeAllInstancesOf (this);

    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &menuLook)
        juce::LookAndFeel::setDefaultLookAndFeel (liveEditors().isEmpty() ? nullptr : &liveEditors().getLast()->menuLook);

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

    askedScale = scale;
    processor.uiSize = scale;

    const auto h = contentHeightFor (processor.advancedOpen);
    setSize (juce::roundToInt ((float) layoutWidth * scale), juce::roundToInt ((float) h * scale));

    // Again when the size did not change (resized() placed it otherwise).
    placeContent();
}

void BraxEditor::placeContent()
{
    const auto w = getWidth(), h = getHeight();
    const auto width = (float) layoutWidth, height = (float) contentHeightFor (processor.advancedOpen);
    auto scale = (float) w / width;

    if (std::abs ((float) h - height * scale) <= 1.5f)
    {
        // The layout's shape, to the pixel that a host's size check may round by: the
        // content fills the window. The value asked for stays when the width is its own.
        if (askedScale > 0.0f && juce::roundToInt (width * askedScale) == w)
            scale = askedScale;
    }
    else
    {
        // A host that keeps its window wider or taller than asked (one that never makes it
        // smaller than it first was, say), or smaller: the content shows whole, never clipped
        // at the bottom, at the largest scale the window holds. That is the size asked for,
        // or a size step, when the window holds it and it fills the window to a pixel one way
        // (422 pixels hold 75 % of 562: 421.5).
        const auto fillsToAPixel = [&] (float s)
        {
            return s > 0.0f && juce::roundToInt (width * s) <= w && juce::roundToInt (height * s) <= h
                && ((float) w - width * s < 1.0f || (float) h - height * s < 1.0f);
        };

        scale = juce::jlimit (minScale, maxScale, juce::jmin ((float) w / width, (float) h / height));

        for (const auto step : kScaleSteps)
            if (fillsToAPixel (step))
                scale = step;

        if (fillsToAPixel (askedScale))
            scale = askedScale;
    }

    processor.uiSize = scale;

    // Whole pixels around the content, so it draws as it does at the window's corner.
    const auto x = juce::jmax (0, (w - juce::roundToInt (width * scale)) / 2);
    const auto y = juce::jmax (0, (h - juce::roundToInt (height * scale)) / 2);
    content.setTransform (juce::AffineTransform::scale (scale).translated ((float) x, (float) y));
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
    tooltipsOn = on;
    updateTooltipWindow();
}

bool BraxEditor::pointerIsOverEditor() const
{
    // The component the framework last saw under the pointer: no query of the display.
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    return under != nullptr && (under == this || isParentOf (under));
}

void BraxEditor::updateTooltipWindow()
{
    // A tooltip window polls the pointer several times a second (and makes the framework
    // poll it too) for as long as it exists: keep it only while a tip can show, that is
    // while the pointer is over the editor.
    if (tooltipsOn && pointerIsOverEditor())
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

    placeContent();
}

void BraxEditor::parentHierarchyChanged()
{
    // Keys that no part of the editor uses reach its top-level component: they go to the host.
    hostKeyboard.attach();

    // Out of its window the editor's frames stop, and the processor's timer takes over again.
    if (getPeer() == nullptr)
        releaseProcessorWork();

    if (! hierarchySeen && getPeer() != nullptr)
    {
        hierarchySeen = true;
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<BraxEditor> (this)] {
            if (safe != nullptr && safe->isShowing())
                safe->setScale (safe->processor.uiSize, true);
        });
    }
}

void BraxEditor::windowRefreshed()
{
    // Frames follow the window's refreshes, so what they repaint goes out with the refresh
    // that ran them. At most one frame per 16 ms on average: a refresh that comes early
    // waits for the next one, and a late frame does not bring the next one forward. The
    // next frame is due a period after the last one ran (less the slack), never sooner:
    // the first refresh, or one after a pause, runs one frame and not two back to back.
    const auto now = nowMs();

    // Window events left unread in the display connection's queue (the exposure after one of
    // our own windows over the editor closed) are handled through the event loop, not here.
    ulmo::x11::wakeQueuedEvents (ulmo::keyboard::windowOf (*this));

    if (now + refreshSlackMs >= nextFrameMs)
    {
        nextFrameMs = juce::jmax (nextFrameMs + framePeriodMs, now + framePeriodMs - refreshSlackMs);
        animationFrame();
    }

    // While the window shows the editor, its frames also run the processor's periodic
    // work, so the processor's own timer need not wake the message thread as well.
    if (! drivingProcessor)
    {
        drivingProcessor = true;
        processor.drivePeriodicWorkFrom (this);
        nextProcessorWorkMs = now;
    }

    if (now + refreshSlackMs >= nextProcessorWorkMs)
    {
        nextProcessorWorkMs = juce::jmax (nextProcessorWorkMs + processorWorkPeriodMs, now);
        processor.runPeriodicWork();
    }
}

void BraxEditor::releaseProcessorWork()
{
    if (std::exchange (drivingProcessor, false))
        processor.releasePeriodicWork (this);
}

void BraxEditor::animationFrame()
{
    const auto now = nowMs();
    const auto dt = (now - lastTickMs) / 1000.0;
    lastTickMs = now;
    tickAnimation (juce::jlimit (0.001, 0.1, dt));
}

BraxEditor::TopBarInputs BraxEditor::topBarInputs() const
{
    TopBarInputs in;
    in.nameChanges = processor.presetNameChangeCount();
    in.presetIndex = processor.currentPresetIndex;
    in.userPresets = processor.userPresetFiles.size();
    in.slot = processor.activeSlot;
    in.canUndo = processor.undoManager.canUndo();
    in.canRedo = processor.undoManager.canRedo();
    return in;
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

    // The controls show their parameters and the levels above; they look again only when
    // one of those moved (the parameters' change count tells), and when only the meters
    // moved, only the meter controls do.
    const ControlInputs inputs { processor.parameterChangeCount(), grDisplay, glowLevel, powerLevel,
                                 clipHold > 0.0, processor.advancedOpen.load() };
    const auto refreshAll = ! shownInputs.has_value()
                         || inputs.parameterChanges != shownInputs->parameterChanges
                         || inputs.powerLevel != shownInputs->powerLevel
                         || inputs.advancedOpen != shownInputs->advancedOpen;

    if (refreshAll)
    {
        for (auto& control : panel->controls)
            control->refresh();
    }
    else if (inputs.grDisplay != shownInputs->grDisplay || inputs.glowLevel != shownInputs->glowLevel
             || inputs.clipLit != shownInputs->clipLit)
    {
        for (auto* control : panel->meterControls)
            control->refresh();
    }

    shownInputs = inputs;

    if (unitValue != nullptr)
    {
        const auto u = juce::roundToInt (unitValue->load());
        if (u != panel->lastUnit)
        {
            panel->lastUnit = u;
            panel->repaint (brax::ui::PanelView::serialTagArea());
        }
    }

    const auto armed = processor.isMidiLearnArmed();
    if (armed || armed != midiOverlay->wasLearning)
        midiOverlay->repaint();
    midiOverlay->wasLearning = armed;

    if (++frameCount % 4 == 0 && ! (topBarInputs() == shownTopBar))
        refreshTopBar();
}
