#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/SizeConstrainer.h"
#include "editor/panel/ValueBubble.h"
#include "ulmo/online/EditorLink.h"
#include "ulmo/ui/HostKeyboard.h"
#include "ulmo/ui/Glass.h"
#include "ulmo/ui/Looks.h"
#include "ulmo/ui/PresetBrowser.h"
#include "ulmo/ui/PresetMetaPlate.h"
#include "ulmo/ui/TopBar.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BraxProcessor;

namespace brax::presets { struct UserMeta; }

namespace brax::ui
{
class PanelView;
class PanelControl;
} // namespace brax::ui

namespace ulmo
{
class AboutCard;
class PresetBrowser;
} // namespace ulmo

/** The plug-in's editor window: one fixed logical layout 1200 pixels wide (the top bar,
    the photoreal panel with its ADVANCED drawer, the value bubble and the MIDI-learn
    overlay), scaled as a whole by the processor's uiSize (0.75 to 2.0). A frame every 16 ms,
    taken from the refreshes of the window that shows the editor, turns the processor's
    meters into meter, lamp and light levels and keeps every panel control in step with its
    parameter. */
class BraxEditor : public juce::AudioProcessorEditor
{
public:
    explicit BraxEditor (BraxProcessor& owner);
    ~BraxEditor() override;

    //==============================================================================
    static constexpr int layoutWidth = 1200;
    static constexpr int topBarHeight = 51;
    static constexpr int photoHeight = 278;
    static constexpr int drawerHeight = 233;
    static constexpr int closedHeight = topBarHeight + photoHeight;             // 329
    static constexpr int openHeight = topBarHeight + photoHeight + drawerHeight; // 562
    static constexpr float minScale = 0.75f;
    static constexpr float maxScale = 2.0f;
    static constexpr std::array<float, 5> kScaleSteps { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };
    static constexpr int marginWidth = 40;
    static constexpr int marginHeight = 120;

    /** Content height for a drawer state. */
    static int contentHeightFor (bool advanced) noexcept { return advanced ? openHeight : closedHeight; }

    /** Sets the window scale; a scale of 0 or less picks 100 % when it fits, else 75 %.
        With fit, a scale above 100 % shrinks to what the display holds (never below 100 %). */
    void setScale (float scale, bool fit);

    /** The scale that fits a display area: the request when it fits, else the largest step
        that does (75 % when none does). */
    static float fitScale (juce::Rectangle<int> area, float scale, bool advanced);

    /** The usable area of the display that shows the editor (1920 x 1040 without displays). */
    juce::Rectangle<int> displayArea() const;

    /** Content size, resize limits and aspect ratio for the drawer state. Keeps the scale. */
    void updateLayout();

    /** Places the content in the editor's bounds and sets uiSize to the scale it shows at.
        Bounds of the layout's shape (to a pixel) are filled and the scale follows the width.
        Other bounds, which a host gives when it keeps its window larger or smaller than asked,
        show the content whole, centred on the editor's background, at the largest scale they
        hold (75 % to 200 %). */
    void placeContent();

    /** Opens or closes the ADVANCED drawer at the same scale. */
    void toggleAdvanced();

    /** The "UI size" sub-menu. */
    juce::PopupMenu sizeMenu();

    /** Stores the "tooltips" setting. The tooltip window exists while the setting is on
        and the pointer is over the editor. */
    void setTooltipsEnabled (bool on);

    /** Sets the kit's menu scale to 0.9 (times uiSize when asked) and returns it. */
    float menuScaleFor (bool withUiSize);

    /** Appends a safe pointer to a panel control to panelControls. */
    void registerControl (juce::Component& control);

    /** One animation frame of dt seconds. */
    void tickAnimation (double dt);

    /** A refresh of the window that shows the editor: runs a frame when one is due (one per
        16 ms on average, however fast the display refreshes), and the processor's periodic
        work about every 33 ms. */
    void windowRefreshed();

    /** One frame now: dt is the time since the last frame, clamped to 0.001..0.1 s. */
    void animationFrame();

    static constexpr double framePeriodMs = 16.0;
    static constexpr double processorWorkPeriodMs = 33.0;

    /** The control menu of a panel control (right-click): its values, reset or typed value,
        and MIDI learn. No menu for a control without a parameter. */
    void showControlMenu (brax::ui::PanelControl& control);

    /** The control menu as showControlMenu opens it; empty for a control without a parameter. */
    juce::PopupMenu buildControlMenu (brax::ui::PanelControl& control);

    /** Sets a parameter to a normalised value as one undo step inside one change gesture. */
    void setParameterFromMenu (juce::RangedAudioParameter* parameter, float value);

    /** Installs the top bar's twelve callbacks. */
    void wireTopBar();

    /** The editor's keyboard shortcuts, for keys no part of it used: Ctrl+Z undoes as the top
        bar's UNDO key does, Ctrl+Y and Ctrl+Shift+Z redo as its REDO key does. Answers whether
        the key was one of them. */
    bool keyShortcut (const juce::KeyPress& key);

    /** Loads the next (+1) or previous (-1) preset of the whole list, wrapping around;
        the user presets are rescanned first. */
    void stepPreset (int delta);

    /** Pushes preset name and source, undo and redo availability, the slot with its copy
        label and the update badge into the top bar. */
    void refreshTopBar();

    /** The top bar's source label for the current preset: "USER", "FILE" or "FACTORY". */
    juce::String presetSourceLabel() const;

    /** Closes the open glass overlay, if any. */
    void closeOverlay();

    //==============================================================================
    // Main menu.
    /** Opens the main menu under the top bar's menu key. */
    void showMainMenu();

    /** The whole main menu, built from the current state; every row carries its action. */
    juce::PopupMenu buildMainMenu();

    /** Opens one of the editor's menus in one column: inside the content at the menu scale 0.9
        when the content holds it with every sub-menu beside it (menuFitsContent), else in a
        window of its own at the size it would have inside. It opens under the target, or at
        the mouse position when the target is null. minimumWidth is at menu scale 1. */
    void showEditorMenu (juce::PopupMenu menu, juce::Component* target, int minimumWidth);

    /** Shows a menu of this editor (or of one of its parts): the menu, its sub-menus and rows
        are drawn in menuLook whatever the process default look is, and the menu closes when
        the editor closes or stops showing. done, when set, gets the menu's result. */
    void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                   std::function<void (int)> done = nullptr);

    /** Closes every menu this editor or one of its parts opened that is still open: the ones
        in windows of their own, any inside the editor, and the preset browser's row menu. */
    void dismissMenus();

    /** Whether a menu of this editor is open (in its own window or inside the editor). */
    bool hasOpenMenu() const;

    /** Whether a menu at the menu scale 0.9 fits the content in one column, opened under a
        target area of the screen (or beside it when the area is empty), with each sub-menu
        beside it and covering none of its rows. */
    bool menuFitsContent (const juce::PopupMenu& menu, juce::Rectangle<int> targetOnScreen, int minimumWidth);

    /** The area of the content (in its coordinates) that a menu parented to it can take. */
    juce::Rectangle<int> menuRoom (juce::Point<int> targetOnScreen);

    /** The MIDI mappings sub-menu. */
    juce::PopupMenu midiMenu();

    /** The asynchronous file dialog that loads or saves a preset file. */
    void chooseFile (bool save);

    /** Saves the current settings to a preset file the user chose: the written name ends in
        ".brax8"; a different existing file is only replaced after a question; a failed
        write is reported. */
    void saveChosenFile (const juce::File& chosen);

    /** Loads a chosen preset file. */
    void loadChosenFile (const juce::File& chosen);

    /** The text that "Copy system info" puts on the clipboard. */
    juce::String systemInfoText() const;

    //==============================================================================
    // About card and update answers.
    /** Opens the about card (nothing when it is open). */
    void showAbout();

    /** The editor's message box: titled with the product name, one "OK" key. */
    void showMessage (const juce::String& text);

    /** A click on the top bar's status badge: the update badge opens the update alert. */
    void statusBadgeClicked();

    /** Installs the editor link's three callbacks. */
    void wireUpdateAnswers();

    //==============================================================================
    // Overlays and preset dialogs (PresetDialogs.cpp).

    /** Replaces any overlay by a glass overlay over the content holding the component on a
        card of the given size, scaled to fit the content less the margin (at most 36/35). */
    void openOverlay (std::unique_ptr<juce::Component> component, juce::Point<int> cardSize, float margin);

    /** Runs a function later on the message thread, if this editor still exists then. */
    void closeLater (std::function<void (BraxEditor&)> function);

    /** Opens the preset browser in the overlay, or closes it. */
    void showPresetBrowser (bool show);

    /** "Save preset": a new user preset from the current settings. */
    void showSavePanel();

    /** The "Save preset" plate with these values in it. */
    void showSavePlate (const ulmo::PresetMetaPlate::Values& values);

    /** The SAVE key: overwrites the current user preset, else opens "Save preset". */
    void quickSave();

    /** "Edit preset": category, tags and description of user preset k. */
    void showEditMeta (int userIndex);

    /** Saves a user preset; asks before replacing an existing file unless overwrite.
        notReplaced, when set, runs when that question is answered otherwise than REPLACE. */
    void saveAsWith (const juce::String& name, const brax::presets::UserMeta& meta, bool overwrite,
                     std::function<void()> notReplaced = {});

    /** What both preset dialogs offer: categories, tag splitting and known tags. */
    ulmo::PresetMetaPlate::Options plateOptions() const;

    /** Dismisses a replace question still open (its answer then does nothing). */
    void dismissPresetQuestions();

    /** The dialog window just opened over the editor (the top modal component, when it is a
        window of its own) takes the keyboard as soon as it can, its text field when it has one,
        and the host gets the keyboard back when it closes. */
    void giveKeyboardToNewDialog();

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    /** Tests only: the display area fitScale works with, instead of the real display's. */
    static void setDisplayAreaForTesting (std::optional<juce::Rectangle<int>> area);

    //==============================================================================
    std::vector<juce::Component::SafePointer<juce::Component>> panelControls;
    // The product's own processor, under the name the framework gives its base reference:
    // the same object, typed, so clang's warning about the shadowed base member is off here.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow-field")
    BraxProcessor& processor;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    ulmo::HostKeyboard hostKeyboard { *this }; // the keyboard shared with the host
    ulmo::MenuLook menuLook;
    ulmo::TooltipLook tooltipLook;
    juce::Component content;
    juce::Component topBarHolder;
    ulmo::TopBar topBar { "BRAX TX9" };
    std::unique_ptr<brax::ui::PanelView> panel;
    std::unique_ptr<brax::ui::MidiOverlay> midiOverlay;
    std::unique_ptr<ulmo::GlassOverlay, ulmo::GlassOverlayDeleter> overlay;
    juce::Component::SafePointer<ulmo::PresetBrowser> presetBrowser; // the browser in the overlay, if any
    ulmo::AboutCard* aboutCard = nullptr;
    ulmo::online::EditorLink editorLink;
    std::function<void (juce::String)> pendingReply;
    juce::Component::SafePointer<juce::Component> replaceQuestion;   // an open "Replace it?" question
    std::unique_ptr<juce::FileChooser> fileChooser;
    brax::ui::ValueBubble valueBubble;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<juce::TooltipWindow> menuTooltipWindow; // while a menu shows in its own window
    std::vector<juce::Component::SafePointer<juce::Component>> menuWindows; // the menus showMenu opened
    bool hierarchySeen = false;
    double lastTickMs = 0.0;
    double clipHold = 0.0;
    float grDisplay = 0.0f;
    float powerLevel = 1.0f;
    float glowLevel = 0.0f;
    int frameCount = 0;
    double nextFrameMs = 0.0;          // when windowRefreshed runs the next frame
    double nextProcessorWorkMs = 0.0;  // when it runs the processor's periodic work next
    bool drivingProcessor = false;     // this editor runs the processor's periodic work

private:
    /** Creates the tooltip window when tooltips are on and the pointer is over the editor,
        and deletes it otherwise. */
    void updateTooltipWindow();
    bool pointerIsOverEditor() const;
    bool tooltipsOn = false; // the setting, as this editor last stored it

    /** Hands the processor's periodic work back to its own timer. */
    void releaseProcessorWork();

    /** The windows that may hold a menu of this editor: the ones showMenu opened and every
        modal component inside the editor (topmost first). */
    std::vector<juce::Component::SafePointer<juce::Component>> ownMenuWindows() const;

    // What the panel's controls show besides their own parameters and keys: when none of it
    // moved since the last frame, no control needs to look again.
    struct ControlInputs
    {
        std::uint32_t parameterChanges = 0;
        float grDisplay = 0.0f, glowLevel = 0.0f, powerLevel = 0.0f;
        bool clipLit = false, advancedOpen = false;
    };
    std::optional<ControlInputs> shownInputs;

    // What the top bar shows, in numbers that are cheap to read: it is refreshed when one moved.
    struct TopBarInputs
    {
        std::uint32_t nameChanges = 0;
        int presetIndex = -1, userPresets = 0, slot = 0;
        bool canUndo = false, canRedo = false;
        bool operator== (const TopBarInputs& o) const noexcept
        {
            return nameChanges == o.nameChanges && presetIndex == o.presetIndex && userPresets == o.userPresets
                && slot == o.slot && canUndo == o.canUndo && canRedo == o.canRedo;
        }
    };
    TopBarInputs topBarInputs() const;
    TopBarInputs shownTopBar;

    // Follows the pointer into and out of the editor (it hears the editor's and its
    // children's enter and exit events) for the tooltip window.
    struct PointerWatch;
    std::unique_ptr<PointerWatch> pointerWatch;

    // Closes the editor's menus when the editor stops showing (it, or a window it is in, is
    // hidden or taken off the screen).
    struct ShowingWatch;
    std::unique_ptr<ShowingWatch> showingWatch;

    // Delivers the refreshes of the window that shows the editor.
    std::unique_ptr<juce::VBlankAttachment> windowRefresh;

    // Set while updateLayout runs: a size the window passes through while the limits
    // change must not become the scale.
    bool layoutInProgress = false;

    // The scale setScale last asked for: bounds that hold it exactly show it exactly.
    float askedScale = 0.0f;

    // Limits and shape of the window for the drawer state.
    brax::ui::SizeConstrainer sizeConstrainer;

    // The raw value of the "unit" parameter, looked up once.
    std::atomic<float>* unitValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BraxEditor)
};
