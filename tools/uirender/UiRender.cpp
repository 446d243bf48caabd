// Renders the interface kit's pieces to PNG files in a folder, so their look can be judged
// at the sizes the product shows them:
//
//   brax_ui_render <output folder> [topbar] [menu] [overlay] [logo] [marks] [keys]
//                                  [mainmenu] [about] [alert]
//
// With no names it renders everything. Needs a display (xvfb-run on a headless machine).
// mainmenu, about and alert open the product's editor over a processor of their own, with
// settings in a fresh folder and the automatic update check off.
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/BraxProcessor.h"
#include "core/Settings.h"
#include "editor/BraxEditor.h"
#include "editor/assets/AssetPack.h"
#include "ulmo/ui/AboutCard.h"
#include "ulmo/ui/UpdateAlert.h"
#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/Glass.h"
#include "ulmo/ui/Looks.h"
#include "ulmo/ui/Palette.h"
#include "ulmo/ui/ProductMarks.h"
#include "ulmo/ui/ToolKey.h"
#include "ulmo/ui/TopBar.h"
#include "tests/support/IgnoreXErrors.h"
#include "tools/common/CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace ulmo;

// writePng adds one for each failed file, and main turns any nonzero count into exit status 1.
int failedWrites = 0; // the exit status says whether every picture was written

bool writePng (const juce::Image& image, const juce::File& file)
{
    // JUCE's FileOutputStream appends to a file that already exists, so the old file is removed
    // first. Without this, a rerun would add a second PNG after the first one's bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // The short-circuit means encoding only runs on a stream that opened. ok is true only if both
    // steps succeeded.
    const auto ok = out.openedOk() && png.writeImageToStream (image, out);
    // One line is printed per file, on success or failure, so the log shows every name and its
    // pixel size.
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << " (" << image.getWidth() << " x "
              << image.getHeight() << ")\n";
    failedWrites += ok ? 0 : 1;
    return ok;
}

juce::Image snapshot (juce::Component& c, float scale)
{
    // The snapshot is clipped to the component and multiplied by scale, so a 942 x 40 bar at 2.0
    // gives 1884 x 80 pixels.
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

/** Stacks pictures vertically on an opaque backing, with a gap between them. */
juce::Image stack (const std::vector<juce::Image>& images, int gap, juce::Colour backing)
{
    // Width is the widest picture and height sums each picture plus one gap. For 100 x 20 and 80 x
    // 30 with gap 6: w = 100, h = 26 + 36 = 62.
    int w = 0, h = 0;
    for (const auto& image : images)
    {
        w = juce::jmax (w, image.getWidth());
        h += image.getHeight() + gap;
    }

    // Adding the side gaps and one more gap below turns that example into 112 x 68. jmax keeps an
    // empty list with gap 0 at a valid 1 x 1 image.
    juce::Image sheet (juce::Image::ARGB, juce::jmax (1, w + 2 * gap), juce::jmax (1, h + gap), true);
    juce::Graphics g (sheet);
    g.fillAll (backing);
    int y = gap;
    for (const auto& image : images)
    {
        // Each picture is drawn unscaled and left-aligned at x = gap. y moves down by the
        // picture's height plus the gap.
        g.drawImageAt (image, gap, y);
        y += image.getHeight() + gap;
    }
    return sheet;
}

//==============================================================================
void renderTopBar (const juce::File& folder)
{
    // The states the editor shows, one bar each.
    auto makeBar = [] (int state)
    {
        auto bar = std::make_unique<TopBar> ("BRAX TX9");
        bar->setSize (942, 40);
        // State 3 gets no maker mark or logo, so that row shows the bar without them.
        if (state != 3)
            bar->setMarks (makeMakerMark(), makeProductLogoDrawable (8.0f));

        switch (state)
        {
            case 1:
                bar->setPreset ("Glue Bus Parallel Squeeze", "USER");
                bar->setStatus ("UPDATE 1.2.0");
                bar->setSlot (1, juce::String::fromUTF8 ("B \xe2\x86\x92 A"));
                break;
            case 2:
                bar->setPreset ("A very long preset name that does not fit the field at all", "FILE");
                bar->setUndoRedoEnabled (false, true);
                bar->showCopied();
                // This feeds the bar a synthetic mouse-move at (300, 20) in its own coordinates,
                // the same event a pointer there would deliver. An offscreen component never gets
                // real mouse events.
                bar->mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 300.0f, 20.0f },
                                                  {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, bar.get(), bar.get(),
                                                  juce::Time::getCurrentTime(), { 300.0f, 20.0f },
                                                  juce::Time::getCurrentTime(), 0, false));
                break;
            case 3:
                bar->setPreset ("Default", {});
                bar->setUndoRedoEnabled (false, false);
                break;
            default:
                bar->setPreset ("Default", "FACTORY");
                bar->setUndoRedoEnabled (true, false);
                break;
        }
        return bar;
    };

    // Each pair is a snapshot scale and the suffix in the file names. The 1.275 and 2.55 entries
    // are the sizes the editor renders at.
    for (const auto& [scale, name] : { std::pair<float, const char*> { 1.0f, "100" }, { 2.0f, "200" },
                                        { 1.275f, "editor-100" }, { 2.55f, "editor-200" } })
    {
        auto bar = makeBar (0);
        writePng (snapshot (*bar, scale), folder.getChildFile (juce::String ("topbar-") + name + ".png"));

        std::vector<juce::Image> states;
        // Each bar is a temporary that lives until the end of the full expression, so it is still
        // alive while snapshot reads it.
        for (int state = 0; state < 4; ++state)
            states.push_back (snapshot (*makeBar (state), scale));
        // The gap grows with the scale. At 1.275 it is roundToInt(7.65) = 8 pixels.
        writePng (stack (states, juce::roundToInt (6 * scale), juce::Colour (0xff141516u)),
                  folder.getChildFile (juce::String ("topbar-states-") + name + ".png"));
    }
}

//==============================================================================
/** Draws a menu as the popup window would, with MenuLook at the current menuScale. */
juce::Image drawMenu (const juce::PopupMenu& menu, float physicalScale)
{
    // Rows are first measured in logical units, then painted under a scale transform. The physical
    // image is the logical size times physicalScale.
    MenuLook look;
    const juce::PopupMenu::Options options;
    const auto border = look.getPopupMenuBorderSizeWithOptions (options);

    struct Row { juce::PopupMenu::Item item; int height; };
    std::vector<Row> rows;
    int width = 0, height = 0;

    // The iterator walks only this menu's own items. Sub-menus are never expanded, which is why
    // renderMainMenu draws them as separate sheets.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        // These starting values are overwritten through the references passed to the look. 24 is
        // the standard item height given to it.
        int w = 80, h = 16;
        // The shortcut text is appended after three spaces, so the measured width leaves room for
        // it.
        const auto text = item.shortcutKeyDescription.isEmpty() ? item.text : item.text + "   " + item.shortcutKeyDescription;
        look.getIdealPopupMenuItemSizeWithOptions (text, item.isSeparator, 24, w, h, options);
        if (item.isSectionHeader)
        {
            // Section headers are enlarged with integer arithmetic. An 80 x 16 header becomes 100
            // x 24.
            h += h / 2;
            w += w / 4;
        }
        rows.push_back ({ item, h });
        width = juce::jmax (width, w);
        height += h;
    }

    // The border is added on both sides. Every row then spans the widest measured width.
    const auto W = width + 2 * border, H = height + 2 * border;
    // For example, a logical width of 200 at scale 1.275 gives 255 pixels.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) W * physicalScale), juce::roundToInt ((float) H * physicalScale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (physicalScale));
    look.drawPopupMenuBackgroundWithOptions (g, W, H, options);

    int y = border;
    int index = 0;
    for (const auto& row : rows)
    {
        const juce::Rectangle<int> area (border, y, width, row.height);
        if (row.item.isSectionHeader)
            look.drawPopupMenuSectionHeaderWithOptions (g, area, row.item.text, options);
        else
            look.drawPopupMenuItemWithOptions (g, area, index == 3, row.item, options); // one row hovered
        y += row.height;
        ++index;
    }
    return image;
}

void renderMenu (const juce::File& folder)
{
    juce::PopupMenu sizes;
    // Only "200 %" passes false as the fourth argument, and only "100 %" passes true as the fifth.
    for (auto* s : { "75 %", "100 %", "125 %", "150 %", "200 %" })
        sizes.addItem (makeMenuItem (s, {}, [] {}, juce::String (s) != "200 %", juce::String (s) == "100 %"));

    juce::PopupMenu menu;
    menu.addSectionHeader ("PRESETS");
    menu.addItem (makeMenuItem ("Preset browser...", {}, [] {}, true, false));
    menu.addItem (makeMenuItem ("Save preset to file...", {}, [] {}, true, false));
    menu.addItem (makeMenuItem ("Load preset from file...", {}, [] {}, true, false));
    menu.addSeparator();
    menu.addSectionHeader ("SETTINGS");
    menu.addItem (makeSubMenuItem ("UI size", sizes, "100 %"));
    menu.addItem (makeMenuItem ("Tooltips", "ON", [] {}, true, false));
    menu.addItem (makeMenuItem ("Check for updates", "OFF", [] {}, true, false));
    menu.addItem (makeMenuItem ("Oversampling 4x", {}, [] {}, true, true));
    menu.addItem (makeMenuItem ("Clear MIDI mappings", {}, [] {}, false, false));
    menu.addSeparator();
    menu.addItem (makeMenuItem ("User manual", {}, [] {}, true, false));
    menu.addItem (makeMenuItem (juce::String::fromUTF8 ("About BRAX TX9\xe2\x80\xa6"), {}, [] {}, true, false));

    // menuScale is shared state that drawMenu's MenuLook reads. It is saved here and restored at
    // the end so later renders see the caller's value.
    const auto saved = menuScale;
    // Menus are translucent: shown over the editor's dark background, as in use.
    const juce::Colour editorBackground (0xff141516u);
    menuScale = 1.0f;
    // The margin is scaled with the picture: 12 at 1x, 24 at 2x, and 15 at 1.275, since 12 x 1.275
    // = 15.3 rounded.
    writePng (stack ({ drawMenu (menu, 1.0f) }, 12, editorBackground), folder.getChildFile ("menu-100.png"));
    writePng (stack ({ drawMenu (menu, 2.0f) }, 24, editorBackground), folder.getChildFile ("menu-200.png"));
    menuScale = 0.9f;
    // The editor variant combines menuScale 0.9 with the editor's 1.275 physical scale, and the
    // file name records the 0.9.
    writePng (stack ({ drawMenu (menu, 1.275f) }, 15, editorBackground), folder.getChildFile ("menu-editor-0.9.png"));
    menuScale = saved;
}

//==============================================================================
/** The product's own main menu and its sub-menus, as an editor builds them. */
void renderMainMenu (const juce::File& folder)
{
    BraxProcessor processor;
    // uiSize is set before the editor is constructed, so the editor starts at 100 %.
    processor.uiSize = 1.0f;
    BraxEditor editor (processor);

    const auto saved = menuScale;
    const juce::Colour editorBackground (0xff141516u);
    menuScale = 0.9f;
    // The size and MIDI sub-menus are stacked under the main menu in one sheet, because drawMenu
    // does not open sub-menus.
    writePng (stack ({ drawMenu (editor.buildMainMenu(), 1.0f), drawMenu (editor.sizeMenu(), 1.0f),
                       drawMenu (editor.midiMenu(), 1.0f) }, 12, editorBackground),
              folder.getChildFile ("mainmenu-100.png"));
    // The 2x sheet holds the main menu alone.
    writePng (stack ({ drawMenu (editor.buildMainMenu(), 2.0f) }, 24, editorBackground),
              folder.getChildFile ("mainmenu-200.png"));
    menuScale = saved;
}

/** The about card on the editor, with the drawer closed and open. */
void renderAbout (const juce::File& folder)
{
    // Each pass builds a fresh processor and editor, because advancedOpen must be set before the
    // editor is constructed.
    for (const bool open : { false, true })
    {
        BraxProcessor processor;
        processor.uiSize = 1.0f;
        processor.advancedOpen = open;
        BraxEditor editor (processor);
        editor.showAbout();
        // This is the whole editor with the card shown over it, at 1x.
        writePng (snapshot (editor, 1.0f), folder.getChildFile (juce::String ("about-") + (open ? "open" : "closed") + ".png"));
        if (open)
            writePng (snapshot (*editor.aboutCard, 2.0f), folder.getChildFile ("about-card-200.png"));
        // The overlay is closed while the editor is still alive; the editor is destroyed at the
        // end of the iteration.
        editor.closeOverlay();
    }
}

/** The update alert and the message alert in the editor's look. */
void renderAlert (const juce::File& folder)
{
    MenuLook look;
    // This parent is never put on screen. It only gives the alerts the editor's 1200 x 562 size to
    // sit over.
    juce::Component parent;
    parent.setSize (1200, 562);

    online::UpdateInfo info;
    info.latest = "1.0.2";
    info.released = "2026-12-01";
    info.download = "https://www.ulmodsp.com/brax/download";
    info.notes = { "Faster meters at large sizes", "Preset browser remembers its scroll position" };

    // shoot snapshots every modal AlertWindow at 2x, then dismisses it with exitModalState(0). It
    // then runs the message loop for 50 ms so the dismissal is processed before the next alert
    // opens. Each show call must be followed by shoot.
    const auto shoot = [&] (const juce::String& name)
    {
        auto& modal = *juce::ModalComponentManager::getInstance();
        // If no AlertWindow is modal at this point, no file is written and failedWrites is
        // unchanged.
        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            {
                writePng (snapshot (*alert, 2.0f), folder.getChildFile (name));
                alert->exitModalState (0);
            }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    };

    showUpdateAlert (&parent, &look, info);
    shoot ("alert-update.png");
    // The second alert differs only in the download field's scheme; every other field of info is
    // kept.
    info.download = "http://www.ulmodsp.com/brax/download";
    showUpdateAlert (&parent, &look, info);
    shoot ("alert-update-no-download.png");
    showMessageAlert (&parent, &look, "BRAX TX9", juce::String ("You're up to date: BRAX TX9 1.0.1 is the latest version."));
    shoot ("alert-message.png");
}

//==============================================================================
/** The panel photo when the pack has it, else a stand-in with strong shapes. */
struct SampleBackground : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        // The dark fill comes first, so the 51-pixel strip above the photo, and the whole card
        // when there is no photo, sit on it.
        g.fillAll (juce::Colour (0xff141516u));
        const auto photo = brax::ui::AssetPack::instance().decodeImage ("panel", 1.0f);
        if (photo.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // The photo is stretched, ignoring its aspect ratio, into the full width below y = 51.
            g.drawImage (photo, juce::Rectangle<float> (0.0f, 51.0f, (float) getWidth(), (float) getHeight() - 51.0f),
                         juce::RectanglePlacement::stretchToFit);
        }
        else
        {
            for (int i = 0; i < 12; ++i)
            {
                // There are twelve circles with hue stepping by 1/12. x runs from 10 to 1110, so
                // the last circle ends at 1190 inside the 1200-wide parent. y cycles through 120,
                // 160 and 200.
                g.setColour (juce::Colour::fromHSV ((float) i / 12.0f, 0.6f, 0.8f, 1.0f));
                g.fillEllipse ((float) (i * 100 + 10), 120.0f + 40.0f * (float) (i % 3), 80.0f, 80.0f);
            }
        }
    }
};

// The card contents shown inside the overlay are a title, a glass search field and three glass
// buttons, in the accent, lit and plain looks.
struct SampleCard : juce::Component
{
    SampleCard()
    {
        for (auto* key : { &cancel, &save, &lit })
            addAndMakeVisible (key);
        save.accent = true;
        lit.lit = true;
        styleGlassField (search, "Search presets", false);
        addAndMakeVisible (search);
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (palette::chalkWarm);
        g.setFont (ulmo::fontFor (3, 22.0f, 0.04f));
        g.drawText ("SAVE PRESET", 28, 22, 300, 30, juce::Justification::centredLeft);
        // The glass field is painted in the card's paint, which runs before its children. It
        // therefore lies behind the TextEditor at the same bounds.
        drawGlassField (g, search.getBounds().toFloat());
    }

    void resized() override
    {
        search.setBounds (28, 70, getWidth() - 56, 34);
        // The buttons are right-aligned in 104-pixel steps: 96 wide plus an 8-pixel gap. On a card
        // 560 x 260 they sit at x = 220, 324 and 428, all at y = 202.
        cancel.setBounds (getWidth() - 28 - 3 * 104, getHeight() - 58, 96, 34);
        lit.setBounds (getWidth() - 28 - 2 * 104, getHeight() - 58, 96, 34);
        save.setBounds (getWidth() - 28 - 104, getHeight() - 58, 96, 34);
    }

    // These members are constructed before the constructor body runs, so they can be added and
    // styled there.
    GlassButton cancel { "CANCEL" }, save { "SAVE" }, lit { "KEEP OPEN" };
    juce::TextEditor search;
};

void renderOverlay (const juce::File& folder)
{
    SampleBackground parent;
    parent.setSize (1200, 562);

    // The overlay is built over the sample background with a 560 x 260 card and an empty callback,
    // then sized to cover the whole parent.
    GlassOverlay overlay (parent, std::make_unique<SampleCard>(), { 560, 260 }, [] {});
    parent.addAndMakeVisible (overlay);
    overlay.setBounds (parent.getLocalBounds());

    writePng (snapshot (parent, 1.0f), folder.getChildFile ("overlay-100.png"));
    writePng (snapshot (parent, 2.0f), folder.getChildFile ("overlay-200.png"));
    // The backdrop image is written as the overlay holds it, with no snapshot scaling.
    writePng (overlay.getBackdrop(), folder.getChildFile ("overlay-backdrop.png"));
}

//==============================================================================
void renderLogo (const juce::File& folder)
{
    for (auto scale : { 8, 12 })
    {
        // Each logo scale is written twice: bare, then on navy with a 16-pixel margin from stack.
        const auto logo = drawProductLogo ((float) scale);
        writePng (logo, folder.getChildFile ("logo-" + juce::String (scale) + ".png"));
        writePng (stack ({ logo }, 16, palette::navyWarm), folder.getChildFile ("logo-" + juce::String (scale) + "-on-navy.png"));
    }
}

void renderMarks (const juce::File& folder)
{
    // Each mark path is filled with no transform, so its own coordinates must fit the fixed width
    // x 256 image.
    for (const auto& [path, name, width] : { std::tuple<const juce::Path*, const char*, int> { &makerMonogramPath(), "maker-monogram", 256 },
                                             { &makerWordmarkPath(), "maker-wordmark", 880 } })
    {
        juce::Image image (juce::Image::ARGB, width, 256, true);
        juce::Graphics g (image);
        g.fillAll (palette::navyWarm);
        g.setColour (juce::Colour (0xffeee4c8u));
        g.fillPath (*path);
        writePng (image, folder.getChildFile (juce::String (name) + ".png"));
    }

    // The monogram at the top bar's size, at 1x, 2x and 4x.
    for (auto scale : { 1, 2, 4 })
    {
        // The 48 x 40 logical cell is scaled, so 4x gives 192 x 160 pixels with the mark in a 24 x
        // 24 box at (12, 7.5).
        juce::Image image (juce::Image::ARGB, 48 * scale, 40 * scale, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        g.fillAll (palette::navyWarm);
        makeMakerMark()->drawWithin (g, { 12.0f, 7.5f, 24.0f, 24.0f }, juce::RectanglePlacement::centred, 1.0f);
        writePng (image, folder.getChildFile ("maker-mark-" + juce::String (scale) + "x.png"));
    }
}

//==============================================================================
struct OpenToolKey : parts::ToolKey
{
    using parts::ToolKey::ToolKey;
    using parts::ToolKey::paintButton;
};

// This wrapper and OpenToolKey re-expose the protected paintButton through using-declarations.
// renderKeys can then paint an offscreen key directly with chosen hover and down flags.
struct OpenGlassButton : GlassButton
{
    using GlassButton::GlassButton;
    using GlassButton::paintButton;
};

void renderKeys (const juce::File& folder)
{
    for (auto scale : { 1.0f, 2.0f })
    {
        // Rows: normal, hover, down, disabled. Columns: tool keys, then glass keys.
        const int cellW = 110, cellH = 44;
        // The sheet is eight 110 x 44 cells across and four down, giving 880 x 176 at 1x and 1760
        // x 352 at 2x.
        juce::Image image (juce::Image::ARGB, juce::roundToInt (cellW * 8 * scale), juce::roundToInt (cellH * 4 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (palette::navyWarm);

        for (int state = 0; state < 4; ++state)
        {
            const bool hover = state == 1, down = state == 2, enabled = state != 3;
            int column = 0;
            // place sizes the component and centres it in the cell at the current column and state
            // row, then advances the column. A 28 x 24 key in column 0, row 1 lands at (41, 54).
            auto place = [&] (juce::Component& c, int w, int h)
            {
                c.setSize (w, h);
                const auto x = column * cellW + (cellW - w) / 2, y = state * cellH + (cellH - h) / 2;
                ++column;
                return juce::AffineTransform::translation ((float) x, (float) y);
            };

            for (const auto& [name, glyph, toggle, on] : { std::tuple<const char*, const char*, bool, bool> { "undo", "\xe2\x86\xb6", false, false },
                                                          { "menu", "\xe2\x98\xb0", false, false },
                                                          { "SAVE AS", nullptr, false, false },
                                                          { "A", nullptr, true, true } })
            {
                // The four tool keys fill columns 0 to 3. The glass keys then continue from column
                // 4, because column is shared.
                OpenToolKey key (name, toggle);
                key.glyph = glyph;
                key.setToggleState (on, juce::dontSendNotification);
                key.setEnabled (enabled);
                // Keys with a glyph are 28 wide and text keys are 54.
                const auto t = place (key, glyph != nullptr ? 28 : 54, 24);
                // The saved state is restored after each key, so the per-key translations never
                // accumulate.
                juce::Graphics::ScopedSaveState s (g);
                g.addTransform (t);
                key.paintButton (g, hover, down);
            }

            for (const auto& [name, accent, lit] : { std::tuple<const char*, bool, bool> { "CANCEL", false, false },
                                                    { "KEEP OPEN", false, true },
                                                    { "SAVE", true, false },
                                                    { "MANUAL", false, false } })
            {
                OpenGlassButton key (name);
                key.accent = accent;
                key.lit = lit;
                key.setEnabled (enabled);
                const auto t = place (key, 96, 34);
                juce::Graphics::ScopedSaveState s (g);
                g.addTransform (t);
                key.paintButton (g, hover, down);
            }
        }

        // The name carries the scale as a percentage: keys-100 or keys-200.
        writePng (image, folder.getChildFile ("keys-" + juce::String (juce::roundToInt (scale * 100)) + ".png"));
    }

    GlassOverlay::CloseButton close;
    close.setSize (28, 28);
    // The 28 x 28 close key is painted at 4x into a 112 x 112 image. The inner block ends the
    // Graphics before the image is written.
    juce::Image image (juce::Image::ARGB, 28 * 4, 28 * 4, true);
    {
        juce::Graphics g (image);
        g.fillAll (palette::navyWarm);
        g.addTransform (juce::AffineTransform::scale (4.0f));
        close.paintEntireComponent (g, false);
    }
    writePng (image, folder.getChildFile ("close-key-4x.png"));
}
} // namespace

int main (int argc, char** argv)
{
    // Operands after the first must be one of these names.
    const std::vector<std::string> known { "topbar", "menu", "overlay", "logo", "marks", "keys", "mainmenu", "about", "alert" };
    std::vector<std::string> operands;
    brax::tools::CommandLine line (argc, argv,
                                   "usage: brax_ui_render <output folder> [topbar] [menu] [overlay] [logo] [marks] [keys]"
                                   " [mainmenu] [about] [alert]\n(no names: all of them)");
    while (line.more())
        line.operand (operands) || line.refuseUnknown();
    if (operands.empty())
        line.refuse ("no output folder");
    juce::StringArray names;
    // Operand 0 is the output folder, and every later operand is checked against known.
    for (size_t i = 1; i < operands.size(); ++i)
    {
        if (std::find (known.begin(), known.end(), operands[i]) == known.end())
            line.refuse ("unknown name " + operands[i]);
        names.add (operands[i]);
    }
    // A non-negative status from verdict ends the program with that status before any GUI starts.
    if (const int status = line.verdict(); status >= 0)
        return status;

    brax::testsupport::ignoreXErrors(); // alerts are windows of their own
    // The GUI initialiser must outlive every render below, since they use the desktop, fonts and
    // the message manager.
    juce::ScopedJuceInitialiser_GUI gui;
    // A relative folder is resolved against the working directory.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (operands[0].c_str()));
    // createDirectory also succeeds when the folder already exists.
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // With no names given, every render runs.
    const auto wants = [&] (const char* name) { return names.isEmpty() || names.contains (name); };

    if (wants ("topbar"))  renderTopBar (folder);
    if (wants ("menu"))    renderMenu (folder);
    if (wants ("overlay")) renderOverlay (folder);
    if (wants ("logo"))    renderLogo (folder);
    if (wants ("marks"))   renderMarks (folder);
    if (wants ("keys"))    renderKeys (folder);

    if (wants ("mainmenu") || wants ("about") || wants ("alert"))
    {
        // The editor reads and writes settings: a fresh folder, and no update check.
        const auto config = juce::File::createTempFile ("brax-ui-render-config");
        config.createDirectory();
        ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
        ulmo::settings::setValue (ulmo::settings::key::checkForUpdates, false);

        if (wants ("mainmenu")) renderMainMenu (folder);
        if (wants ("about"))    renderAbout (folder);
        if (wants ("alert"))    renderAlert (folder);

        // JUCE's default LookAndFeel is reset to the built-in one while the GUI initialiser is
        // still alive.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        config.deleteRecursively();
    }
    // The exit status is 0 only if every PNG was written.
    return failedWrites == 0 ? 0 : 1;
}
