#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ulmo
{
/** Size factor of every popup menu drawn by MenuLook (1.0 at load). Whoever opens a menu
    writes it just before opening it. Message thread only. */
extern float menuScale;

/** The colour scheme every kit component starts from, and the kit's alert windows: the
    menus' dark surface, engraved title and text, an amber icon drawn whole inside the
    window, and keys in the kit's style. */
class UlmoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    UlmoLookAndFeel();

    // Alert windows (AlertLook.cpp).
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOverButton, bool isButtonDown) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    /** The area an alert's icon takes, inside the window's top-left corner. */
    static juce::Rectangle<float> alertIconArea() noexcept { return { 22.0f, 24.0f, 40.0f, 40.0f }; }

    /** The kit's dark surface (the menus' and the alerts' background) over an area of w x h:
        a solid body inside a rounded outline; outside it the outline's colour with
        opaqueCorners, else nothing (what lies under it shows). */
    static void drawPanelSurface (juce::Graphics& g, float w, float h, bool opaqueCorners);

    /** The size factor on the screen of the alerts drawn in this look (ScaledAlertWindow),
        asked whenever an alert takes the look. Set by an owner that draws its own components
        larger than their layout (an editor at 200 %), so its alerts match them; empty: the
        framework's choice, the scale of the component an alert belongs to. */
    std::function<float()> alertScale;
};

/** The kit's alert window: drawn at the alert scale of its look (UlmoLookAndFeel::alertScale),
    or smaller where that would not fit, so it always lies whole on its display. The kit's
    createAlertWindow makes one for every message box of the framework, and the kit's own
    alerts are ones. An alert whose component went away while it waits to be deleted is no
    longer laid out (the framework would look for that component). */
class ScaledAlertWindow : public juce::AlertWindow
{
public:
    ScaledAlertWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType iconType,
                       juce::Component* belongsTo = nullptr);

    /** The size factor it is drawn at on the screen (without the desktop's global scale). */
    float getScale() const noexcept { return scale; }

    /** The largest scale, at most wanted, at which a window of a size (in unscaled pixels)
        lies in an area with 12 pixels to spare on every side. */
    static float fittingScale (float wanted, juce::Point<int> size, juce::Rectangle<int> area);

    float getDesktopScaleFactor() const override;
    void lookAndFeelChanged() override;
    void visibilityChanged() override;

private:
    bool updateScale();

    juce::Component::SafePointer<juce::Component> associated;
    bool belongsToComponent = false;
    float scale = 1.0f;
};

/** A one-line text field of the kit's dialogs, drawn by its owner or its look: the font and
    text colour given, left-aligned and vertically centred 10 pixels in, no border, background
    or outline of its own, text on an amber selection in its own colour, and a honey caret
    that, under the kit's look, stands in front of its character (so it never covers a
    letter) and hides while text is selected. */
void styleBox (juce::TextEditor& field, const juce::Font& font, juce::Colour text);

/** Adds a one-line text field to an alert window in the kit's look: a sunken field, light text
    on an amber selection, and a caret that stands in front of its character (so it never
    covers a letter) and hides while text is selected. Returns the field. */
juce::TextEditor& addAlertField (juce::AlertWindow& alert, const juce::String& name, const juce::String& text);

/** The product's dark, engraved popup menus, sized by menuScale. A row's value text
    ("ON", "OFF", a setting) travels as the item's shortcut-key text and is drawn
    right-aligned. */
class MenuLook : public UlmoLookAndFeel
{
public:
    MenuLook();

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                       bool isHighlighted, const juce::PopupMenu::Item& item,
                                       const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName,
                                                const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                               int standardMenuItemHeight, int& idealWidth,
                                               int& idealHeight, const juce::PopupMenu::Options&) override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;
    void preparePopupMenuWindow (juce::Component& window) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;
};

/** The tooltip window's look; its owner sets the tooltip colours. */
class TooltipLook : public juce::LookAndFeel_V4
{
public:
    TooltipLook() = default;
};

/** A menu row: its value text is shown right-aligned ("ON" in honey, anything else dimmed). */
juce::PopupMenu::Item makeMenuItem (juce::String text, juce::String valueText,
                                    std::function<void()> action, bool enabled, bool ticked);

/** A row that opens a sub-menu, with an optional value text before the arrow. */
juce::PopupMenu::Item makeSubMenuItem (juce::String text, const juce::PopupMenu& subMenu,
                                       juce::String valueText);

/** The size a menu takes in one column with a look and feel, as the framework lays it out:
    every row at its ideal size (a section header half as high again and a quarter wider), the
    widest row and the sum of the heights, with the look's border around them. Sub-menus are
    not included. */
juce::Point<int> menuSizeInOneColumn (const juce::PopupMenu& menu, juce::LookAndFeel& look, int minimumWidth = 0);

/** Gives a menu, its sub-menus and their custom rows one look and feel, so that neither the
    menu windows nor the rows measured before they open fall back on the process default. */
void setMenuLook (juce::PopupMenu& menu, juce::LookAndFeel* look);

/** The window of the menu the framework opened last, while it is open (a menu window is the
    top modal component once shown); null when the top modal component is no menu. */
juce::Component* topMenuWindow();

/** Whether a component is one of the framework's open menu windows. */
bool isOpenMenuWindow (const juce::Component& component);

/** Closes an open menu window and its sub-menus at once, as its Escape key does: the window
    leaves the screen now, the menu's callback runs later with 0 and no row acts. */
void dismissMenuWindow (juce::Component& window);

/** Menu text with its engraving: a dark copy one pixel up, then the text, both shortened
    with an ellipsis when too long. Font fontFor(2, size, 0.12). */
void drawEngravedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification, juce::Colour colour, float size);
} // namespace ulmo
