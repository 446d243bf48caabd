#include "GuiFixture.h"

#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/Palette.h"
#include "ulmo/ui/ProductMarks.h"
#include "ulmo/ui/TopBar.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
using namespace ulmo;
using namespace ulmo::test;

juce::Button& key (TopBar& bar, const juce::String& name)
{
    for (auto* child : bar.getChildren())
        if (child->getName() == name)
            if (auto* button = dynamic_cast<juce::Button*> (child))
                return *button;

    ADD_FAILURE() << "no key " << name;
    static juce::TextButton none;
    return none;
}

const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
const juce::String presetsTip = "PRESETS" + dot + "Click the name for the list; the arrows step through.";

class TopBarTest : public GuiTest
{
protected:
    TopBar bar { "BRAX TX9" };
    std::map<juce::String, int> calls;
    std::vector<int> slots;

    void SetUp() override
    {
        GuiTest::SetUp();
        bar.setSize (942, 40);
        auto count = [this] (const char* name) { return [this, name] { ++calls[name]; }; };
        bar.onPrev = count ("prev");
        bar.onNext = count ("next");
        bar.onLoadDefault = count ("default");
        bar.onSave = count ("save");
        bar.onSaveAs = count ("saveAs");
        bar.onUndo = count ("undo");
        bar.onRedo = count ("redo");
        bar.onCopy = count ("copy");
        bar.onMenu = count ("menu");
        bar.onPresetsClick = count ("presets");
        bar.onStatusClick = count ("status");
        bar.onSlot = [this] (int s) { slots.push_back (s); };
    }

    void release (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, bool dragged = false)
    {
        bar.mouseUp (mouseAt (bar, at, mods, dragged));
    }
};

TEST_F (TopBarTest, EveryKeyCallsItsOwnCallbackOnce)
{
    const struct { const char* key; const char* callback; } rows[] = {
        { "prev", "prev" }, { "next", "next" }, { "default", "default" }, { "SAVE", "save" },
        { "SAVE AS", "saveAs" }, { "undo", "undo" }, { "redo", "redo" }, { "A > B", "copy" }, { "menu", "menu" },
    };

    for (const auto& row : rows)
    {
        calls.clear();
        key (bar, row.key).triggerClick();
        pumpUntil ([&] { return ! calls.empty(); });
        pumpMessages (20);
        EXPECT_EQ (calls.size(), 1u) << row.key;
        EXPECT_EQ (calls[row.callback], 1) << row.key;
        EXPECT_TRUE (slots.empty());
    }

    calls.clear();
    key (bar, "A").triggerClick();
    key (bar, "B").triggerClick();
    pumpUntil ([&] { return slots.size() == 2; });
    pumpMessages (20);
    EXPECT_EQ (slots, (std::vector<int> { 0, 1 }));
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (bar.getSlot(), 0); // the owner decides: a click only asks
    EXPECT_TRUE (key (bar, "A").getToggleState());

    // Without callbacks a click does nothing and nothing breaks.
    TopBar bare ("BRAX TX9");
    for (auto* child : bare.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            button->triggerClick();
    pumpMessages (50);
}

TEST_F (TopBarTest, KeysSitWhereTheLayoutSaysAndCarryTheirTooltips)
{
    const struct { const char* name; juce::Rectangle<int> at942, at1000; const char* tip; } rows[] = {
        { "prev", { 114, 8, 22, 23 }, { 114, 8, 22, 23 }, "PRESETS" },
        { "next", { 424, 8, 22, 23 }, { 424, 8, 22, 23 }, "PRESETS" },
        { "default", { 452, 8, 24, 23 }, { 452, 8, 24, 23 }, "LOAD DEFAULT" },
        { "SAVE", { 482, 8, 40, 23 }, { 482, 8, 40, 23 }, "SAVE" },
        { "SAVE AS", { 528, 8, 54, 23 }, { 528, 8, 54, 23 }, "SAVE AS" },
        { "undo", { 588, 8, 28, 24 }, { 588, 8, 28, 24 }, "UNDO" },
        { "redo", { 622, 8, 28, 24 }, { 622, 8, 28, 24 }, "REDO" },
        { "A", { 781, 8, 24, 23 }, { 839, 8, 24, 23 }, "A" },
        { "B", { 811, 8, 24, 23 }, { 869, 8, 24, 23 }, "B" },
        { "A > B", { 841, 8, 52, 23 }, { 899, 8, 52, 23 }, "COPY" },
        { "menu", { 901, 7, 29, 25 }, { 959, 7, 29, 25 }, "MENU" },
    };

    ASSERT_EQ (bar.getNumChildComponents(), 11);
    for (const auto& row : rows)
    {
        auto& k = key (bar, row.name);
        EXPECT_EQ (k.getBounds(), row.at942) << row.name;
        EXPECT_TRUE (k.isVisible());
        EXPECT_TRUE (k.getTooltip().startsWith (juce::String (row.tip) + dot)) << row.name;
        EXPECT_GT (k.getTooltip().length(), juce::String (row.tip).length() + 10) << row.name;
    }
    EXPECT_EQ (key (bar, "prev").getTooltip(), presetsTip);
    EXPECT_EQ (key (bar, "undo").getTooltip(), "UNDO" + dot + "Undo the last change (Ctrl/Cmd+Z).");
    EXPECT_EQ (&bar.getMenuKey(), &key (bar, "menu"));

    bar.setSize (1000, 40);
    for (const auto& row : rows)
        EXPECT_EQ (key (bar, row.name).getBounds(), row.at1000) << row.name;
}

TEST_F (TopBarTest, BadgeAndNameFieldClicksAndTooltipsFollowTheStatus)
{
    const auto inName = juce::Point<float> (300.0f, 20.0f);
    const auto atBadgePlace = juce::Point<float> (405.0f, 20.0f);

    // No status: no badge, the whole field opens the list.
    EXPECT_TRUE (bar.statusBadgeBounds().isEmpty());
    release (atBadgePlace);
    release (inName);
    EXPECT_EQ (calls["presets"], 2);
    EXPECT_EQ (calls["status"], 0);

    // A status shows the badge, ending at 412.9, as wide as its text + 16; it takes clicks first.
    const auto status = "UPDATE 1.2.0";
    bar.setStatus (status);
    const auto badge = bar.statusBadgeBounds();
    EXPECT_FLOAT_EQ (badge.getRight(), 412.9f);
    EXPECT_FLOAT_EQ (badge.getWidth(), fontFor (2, 10.0f, 0.12f).getStringWidthFloat (status) + 16.0f);
    EXPECT_FLOAT_EQ (badge.getY(), 11.5f);
    EXPECT_FLOAT_EQ (badge.getHeight(), 16.0f);
    calls.clear();
    release (atBadgePlace);
    EXPECT_EQ (calls["status"], 1);
    EXPECT_EQ (calls["presets"], 0);
    release (inName);
    EXPECT_EQ (calls["presets"], 1);

    // A right-button release, a drag, and a release outside the field call nothing.
    calls.clear();
    release (inName, juce::ModifierKeys::rightButtonModifier);
    release (atBadgePlace, juce::ModifierKeys::rightButtonModifier);
    release (inName, juce::ModifierKeys::leftButtonModifier, true);
    release ({ 60.0f, 20.0f });
    release ({ 300.0f, 35.0f });
    EXPECT_TRUE (calls.empty());

    // Tooltips follow the position: badge, field, elsewhere.
    const auto tooltipAt = [&] (juce::Point<float> p) { return bar.tooltipAt (p); };
    EXPECT_EQ (tooltipAt (atBadgePlace), "UPDATE" + dot + "A newer version is available: what is new, and the download link.");
    EXPECT_EQ (tooltipAt (inName), presetsTip);
    EXPECT_EQ (tooltipAt ({ 60.0f, 20.0f }), juce::String());
    EXPECT_EQ (bar.getTooltip(), tooltipAt (bar.getMouseXYRelative().toFloat()));
    bar.setStatus ({});
    EXPECT_EQ (tooltipAt (atBadgePlace), presetsTip);
}

TEST_F (TopBarTest, SettersShowTheirStateOnTheKeys)
{
    EXPECT_EQ (bar.getPresetName(), "Default");
    EXPECT_EQ (bar.getSourceLabel(), "FACTORY");
    EXPECT_EQ (key (bar, "A > B").getButtonText(), juce::String::fromUTF8 ("A \xe2\x86\x92 B"));

    bar.setPreset ("Glue Bus", "USER");
    EXPECT_EQ (bar.getPresetName(), "Glue Bus");
    EXPECT_EQ (bar.getSourceLabel(), "USER");

    const auto bToA = juce::String::fromUTF8 ("B \xe2\x86\x92 A");
    bar.setSlot (1, bToA);
    EXPECT_FALSE (key (bar, "A").getToggleState());
    EXPECT_TRUE (key (bar, "B").getToggleState());
    EXPECT_EQ (key (bar, "A > B").getButtonText(), bToA);

    bar.setUndoRedoEnabled (false, true);
    EXPECT_FALSE (key (bar, "undo").isEnabled());
    EXPECT_TRUE (key (bar, "redo").isEnabled());

    // COPIED stays until the delayed restore, which shows the newest label.
    bar.showCopied();
    EXPECT_EQ (key (bar, "A > B").getButtonText(), "COPIED");
    bar.setSlot (0, "A > B!");
    EXPECT_EQ (key (bar, "A > B").getButtonText(), "COPIED");
    EXPECT_TRUE (key (bar, "A").getToggleState());
    EXPECT_TRUE (pumpUntil ([&] { return key (bar, "A > B").getButtonText() != "COPIED"; }));
    EXPECT_EQ (key (bar, "A > B").getButtonText(), "A > B!");

    // The restore holds only a safe pointer: a bar deleted before it fires is left alone.
    auto doomed = std::make_unique<TopBar> ("BRAX TX9");
    doomed->showCopied();
    doomed.reset();
    pumpMessages (1100);
}

TEST_F (TopBarTest, NameHoverChangesTheCursorAndOutline)
{
    bar.mouseMove (mouseAt (bar, { 300.0f, 20.0f }));
    EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    const auto hovered = snapshot (bar);
    bar.mouseExit (mouseAt (bar, { 300.0f, 20.0f }));
    EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    const auto plain = snapshot (bar);

    // The outline's top edge straddles rows 6 and 7: lighter slate while hovered, indigo otherwise.
    const auto lit = hovered.getPixelAt (200, 7), unlit = plain.getPixelAt (200, 7);
    EXPECT_GT (lit.getBlue(), unlit.getBlue() + 5);
    EXPECT_GT (lit.getGreen(), unlit.getGreen() + 5);
    EXPECT_EQ (hovered.getPixelAt (200, 20), plain.getPixelAt (200, 20)); // only the outline changes

    bar.mouseMove (mouseAt (bar, { 141.0f, 20.0f })); // just left of the field
    EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (TopBarTest, BackgroundIsBuiltOncePerScaleAndWidth)
{
    bar.setMarks (makeMakerMark(), makeProductLogoDrawable (8.0f));
    const auto small = snapshot (bar, 1.0f);
    snapshot (bar, 1.0f);

    // The logo is drawn 17 high from its scale-8 picture, reduced by averaging: the box
    // keeps its colour at the left edge.
    EXPECT_TRUE (closeColours (small.getPixelAt (45, 19), juce::Colour (0xffe2622au), 3));
    EXPECT_EQ (bar.getBackgroundBuilds(), 1);
    EXPECT_FLOAT_EQ (bar.getBackgroundScale(), 1.0f);

    const auto big = snapshot (bar, 2.0f);
    EXPECT_EQ (big.getWidth(), 1884);
    EXPECT_EQ (bar.getBackgroundBuilds(), 2);
    EXPECT_FLOAT_EQ (bar.getBackgroundScale(), 2.0f);
    snapshot (bar, 2.0f);
    EXPECT_EQ (bar.getBackgroundBuilds(), 2);

    bar.setSize (1000, 40);
    snapshot (bar, 2.0f);
    EXPECT_EQ (bar.getBackgroundBuilds(), 3);

    // The strip under the bar's lower edge is the darkened ink, untouched by the sheen.
    TopBar tall ("BRAX TX9");
    tall.setSize (942, 44);
    const auto image = snapshot (tall, 1.0f);
    EXPECT_EQ (image.getPixelAt (100, 41), juce::Colour (0xff0b0d13u));
}

TEST_F (TopBarTest, NameFieldTextMakesRoomForTheLabelAndTheBadge)
{
    // Glyphs drawn in the name's colour and font: the preset name only.
    auto nameGlyphs = [&]
    {
        const auto glyphs = recordGlyphs (942, 40, [&] (juce::Graphics& g) { bar.paint (g); });
        std::vector<DrawnGlyph> name;
        for (const auto& glyph : glyphs)
            if (glyph.colour == palette::chalkWarm && std::abs (glyph.font.getHeightInPoints() - 12.5f) < 1e-3f)
                name.push_back (glyph);
        return name;
    };
    auto colourCount = [&] (juce::Colour colour)
    {
        const auto glyphs = recordGlyphs (942, 40, [&] (juce::Graphics& g) { bar.paint (g); });
        return std::count_if (glyphs.begin(), glyphs.end(), [&] (const DrawnGlyph& d) { return d.colour == colour; });
    };

    const juce::String longName = "Smooth Vocal Leveller With A Much Too Long Name For The Field";
    bar.setPreset (longName, "FACTORY");
    const auto withLabel = nameGlyphs();
    EXPECT_EQ (colourCount (palette::steelWarm), 7);                       // FACTORY
    ASSERT_FALSE (withLabel.empty());
    EXPECT_NEAR (withLabel.front().origin.x, 154.9f, 1e-3);

    bar.setPreset (longName, {});
    const auto withoutLabel = nameGlyphs();
    EXPECT_EQ (colourCount (palette::steelWarm), 0);
    EXPECT_GT (withoutLabel.size(), withLabel.size());                      // the label's room goes to the name

    bar.setStatus ("UPDATE 1.2.0");
    EXPECT_LT (nameGlyphs().size(), withoutLabel.size());                   // the badge takes room
    EXPECT_EQ (colourCount (palette::honey), 11);                           // UPDATE 1.2.0 without the space

    // A short name is drawn whole.
    bar.setStatus ({});
    bar.setPreset ("Default", "FACTORY");
    EXPECT_EQ (nameGlyphs().size(), 7u);
}

/** A bar that counts its paints, shown in a window so repaints really happen. */
struct CountingBar : TopBar
{
    CountingBar() : TopBar ("BRAX TX9") {}
    void paint (juce::Graphics& g) override { ++paints; TopBar::paint (g); }
    int paints = 0;
};

TEST_F (TopBarTest, UnchangedStateRepaintsNothing)
{
    // Placed away from the corner where other test programs open their windows, so no
    // expose from elsewhere repaints it.
    CountingBar shown;
    ShownOnDesktop window (shown, { 960, 1020, 942, 40 });
    ASSERT_TRUE (pumpUntil ([&] { return shown.paints > 0; }));
    pumpMessages (100);

    auto paintsAfter = [&] (const std::function<void()>& change)
    {
        const auto before = shown.paints;
        change();
        pumpMessages (150);
        return shown.paints - before;
    };

    // Windows that other test programs open and close on the same display can expose this
    // one now and then, which paints it without any change of ours. An unchanged state
    // passes when one of a few tries paints nothing; a bar that repaints on every call
    // paints in all of them.
    auto paintsNothingAfter = [&] (const std::function<void()>& change)
    {
        for (int attempt = 0; attempt < 4; ++attempt)
            if (paintsAfter (change) == 0)
                return true;
        return false;
    };

    EXPECT_TRUE (paintsNothingAfter ([&] { shown.setPreset ("Default", "FACTORY"); }));
    EXPECT_TRUE (paintsNothingAfter ([&] { shown.setStatus ({}); }));
    EXPECT_GT (paintsAfter ([&] { shown.setPreset ("Default", "USER"); }), 0);
    EXPECT_GT (paintsAfter ([&] { shown.setStatus ("UPDATE 1.2.0"); }), 0);
    EXPECT_TRUE (paintsNothingAfter ([&] { shown.setStatus ("UPDATE 1.2.0"); }));
}

TEST (TopBarSheen, BrightensTheBandsDarkensTheLeftAndKeepsAlpha)
{
    const auto grey = juce::Colour (0xff404040u);
    juce::Image image (juce::Image::ARGB, 1000, 10, true);
    image.clear (image.getBounds(), grey);
    image.setPixelAt (900, 9, juce::Colour (0x00000000u));
    applyTopBarSheen (image, 5);

    EXPECT_LT (image.getPixelAt (10, 0).getRed(), grey.getRed());       // darker at the left
    EXPECT_GT (image.getPixelAt (730, 0).getRed(), grey.getRed() + 12); // first light band
    EXPECT_GT (image.getPixelAt (900, 0).getRed(), image.getPixelAt (730, 0).getRed()); // the second is stronger
    EXPECT_GE (image.getPixelAt (900, 0).getRed(), image.getPixelAt (900, 0).getBlue()); // warm: blue lags
    EXPECT_GT (image.getPixelAt (730, 0).getRed(), image.getPixelAt (730, 4).getRed());  // fades downwards
    EXPECT_EQ (image.getPixelAt (730, 5), grey);                        // rows past n untouched
    EXPECT_EQ (image.getPixelAt (900, 9).getAlpha(), 0);
    for (int x = 0; x < 1000; x += 37)
        EXPECT_EQ (image.getPixelAt (x, 2).getAlpha(), 255);

    juce::Image rgb (juce::Image::RGB, 100, 4, true);
    rgb.clear (rgb.getBounds(), grey);
    applyTopBarSheen (rgb, -1);
    EXPECT_NE (rgb.getPixelAt (90, 3), grey);

    juce::Image mask (juce::Image::SingleChannel, 100, 4, true);
    applyTopBarSheen (mask, 100);
}
} // namespace
