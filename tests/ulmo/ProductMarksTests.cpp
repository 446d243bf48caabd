#include "GuiFixture.h"

#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/ProductMarks.h"
#include "ulmo/ui/SystemOpener.h"

namespace
{
using namespace ulmo;

TEST (ProductLogo, SizeFollowsTheScaleAndTheTextWidths)
{
    const auto big = fontFor (3, 23.0f, 0.0f);
    const auto small = fontFor (2, 10.5f, 0.08f);
    // e is the logical x where the edition text starts: 18.5 units, then the width of "RAX", then
    // a 3-unit gap.
    const auto e = 18.5f + big.getStringWidthFloat ("RAX") + 3.0f;
    // The logical width is the edition text width plus e plus 1. The image width is this value
    // times the scale, rounded.
    const auto logicalWidth = small.getStringWidthFloat ("TX9") + e + 1.0f;

    // The heights show a logical height of 22 units times the scale: 22 × 8 = 176, 22 × 12 = 264
    // and 22 × 1 = 22.
    const struct { float scale; int height; } rows[] = { { 8.0f, 176 }, { 12.0f, 264 }, { 1.0f, 22 } };
    for (const auto& row : rows)
    {
        const auto logo = drawProductLogo (row.scale);
        EXPECT_EQ (logo.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (logo.getHeight(), row.height);
        EXPECT_EQ (logo.getWidth(), juce::roundToInt (logicalWidth * row.scale));
    }

    // The box, the letters and the edition in their colours; clear outside them.
    const auto logo = drawProductLogo (8.0f);
    // At scale 8, row 88 is half of 176, the vertical middle, and column 8 is one logical unit in
    // from the left.
    EXPECT_EQ (logo.getPixelAt (8, 88), juce::Colour (0xffe2622au));              // box edge
    EXPECT_EQ (logo.getPixelAt (logo.getWidth() - 1, 4).getAlpha(), 0);          // above the edition
    // The edition area starts at e × 8 and runs 112 pixels down from row 56. Any single matching
    // pixel is enough, because anti-aliasing changes the colour of pixels at the glyph edges.
    const auto edition = juce::Rectangle<int> (juce::roundToInt (e * 8.0f), 56, juce::roundToInt (small.getStringWidthFloat ("TX9") * 8.0f), 112);
    bool editionColourFound = false;
    for (int y = edition.getY(); y < edition.getBottom(); ++y)
        for (int x = edition.getX(); x < edition.getRight(); ++x)
            editionColourFound = editionColourFound || logo.getPixelAt (x, y) == juce::Colour (0xffffb25au);
    EXPECT_TRUE (editionColourFound);

    auto drawable = makeProductLogoDrawable (8.0f);
    ASSERT_NE (drawable, nullptr);
    // The drawable holds an image the same size as a fresh drawProductLogo at the same scale.
    EXPECT_EQ (drawable->getImage().getBounds(), drawProductLogo (8.0f).getBounds());
    // Drawable bounds equal to the image bounds mean the drawable is drawn at one image pixel per
    // unit.
    EXPECT_EQ (drawable->getDrawableBounds().toNearestInt(), drawable->getImage().getBounds());
}

TEST (MakerMarks, PathsFitTheirSquareAndHaveCounters)
{
    const auto& monogram = makerMonogramPath();
    const auto bounds = monogram.getBounds();
    // The monogram must lie inside a 256-unit square and fill more than half its width.
    EXPECT_TRUE (juce::Rectangle<float> (0, 0, 256, 256).contains (bounds));
    EXPECT_GT (bounds.getWidth(), 128.0f);
    // Even-odd filling is what leaves the letters' inner holes empty; the contains checks below
    // depend on it.
    EXPECT_FALSE (monogram.isUsingNonZeroWinding());
    EXPECT_TRUE (monogram.contains (46.0f, 100.0f));    // the U's left stem
    EXPECT_FALSE (monogram.contains (82.0f, 100.0f));   // between the U's stems
    EXPECT_FALSE (monogram.contains (160.0f, 128.0f));  // the D's counter
    // The same address on both calls shows the path is built once and then handed out by
    // reference.
    EXPECT_EQ (&monogram, &makerMonogramPath());        // built once

    const auto& wordmark = makerWordmarkPath();
    EXPECT_FALSE (wordmark.isUsingNonZeroWinding());
    EXPECT_GT (wordmark.getBounds().getWidth(), 2.0f * bounds.getWidth());
    // The wordmark has the same height as the monogram, so both line up when set side by side.
    EXPECT_EQ (wordmark.getBounds().getHeight(), bounds.getHeight());
    EXPECT_TRUE (wordmark.contains (46.0f, 100.0f));
    EXPECT_FALSE (wordmark.contains (160.0f, 128.0f));
    EXPECT_FALSE (wordmark.contains (552.0f, 128.0f));  // the O's counter
    EXPECT_TRUE (wordmark.contains (530.0f, 128.0f));   // the O's left side

    const auto mark = makeMakerMark();
    EXPECT_EQ (mark->getPath().getBounds(), bounds);
    // The mark's path bounds equal the monogram bounds, so it draws that shape unscaled.
    EXPECT_EQ (mark->getFill().colour, juce::Colour (0xffeee4c8u));

    juce::Path parsed;
    // A move, two lines and a close in SVG path syntax give a 10 by 10 square.
    parseSvgPath (parsed, "M0 0 L10 0 L10 10 Z");
    EXPECT_EQ (parsed.getBounds(), juce::Rectangle<float> (0, 0, 10, 10));
}

//==============================================================================
class UserManual : public ::testing::Test
{
protected:
    // In this program's own HOME (a fresh folder): the shared temporary folder would be
    // shared with the other test programs that run at the same time.
    juce::File root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("manual", {}, false);
    // The two search roots sit below the per-test root, so a single deleteRecursively clears both.
    juce::File documents = root.getChildFile ("Documents");
    juce::File programs = root.getChildFile ("programs");

    // Deleting the whole tree after each test means no test sees manuals left behind by another.
    void TearDown() override { root.deleteRecursively(); }

    juce::File manualIn (const juce::File& base) const
    {
        // Builds the path where a manual is looked for below a search folder.
        return base.getChildFile ("Ulmo DSP").getChildFile ("BRAX TX9").getChildFile ("BRAX-TX9-User-Manual.pdf");
    }

    static juce::File placeFile (const juce::File& f)
    {
        // The parent folder must exist first, or writing the file fails.
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("%PDF-1.4");
        return f;
    }
};

TEST_F (UserManual, SearchOrderAndFallbackToTheWebPage)
{
    EXPECT_EQ (manualFileName(), "BRAX-TX9-User-Manual.pdf");
    EXPECT_EQ (manualWebAddress(), "https://www.ulmodsp.com/brax/manual");
    EXPECT_TRUE (isSafeWebAddress (manualWebAddress()));

    const auto web = openerArguments (manualWebAddress());
    const auto docsCopy = manualIn (documents), programCopy = manualIn (programs);

    // Each row says where copies exist and what must be found: Documents comes before program
    // files, a folder with the manual's name is skipped, and an empty File means nothing was
    // found.
    const struct { const char* name; bool inDocuments, inPrograms, documentsIsFolder; juce::File expected; } rows[] = {
        { "only in program files", false, true, false, programCopy },
        { "in both: Documents wins", true, true, false, docsCopy },
        { "only in Documents", true, false, false, docsCopy },
        { "a folder with the manual's name is skipped", false, true, true, programCopy },
        { "none", false, false, false, {} },
        { "only a folder of that name", false, false, true, {} },
    };

    for (const auto& row : rows)
    {
        // Clears the previous row's files so each row starts from an empty tree.
        root.deleteRecursively();
        if (row.inDocuments) placeFile (docsCopy);
        if (row.inPrograms) placeFile (programCopy);
        if (row.documentsIsFolder) docsCopy.createDirectory();

        // Folders are searched in the order given, and the first existing file wins.
        EXPECT_EQ (findUserManual ({ documents, programs }), row.expected) << row.name;

        ScopedLaunchRecorder recorder;
        openUserManualFrom ({ documents, programs });
        const auto launches = recorder.launches();
        ASSERT_EQ (launches.size(), 1u) << row.name;
        // Exactly one launch happens: the found copy's path when there is one, otherwise the web
        // page.
        EXPECT_EQ (launches[0], row.expected == juce::File() ? web
                                                             : openerArguments (row.expected.getFullPathName()))
            << row.name;
    }
}

TEST_F (UserManual, ACopyTheDesktopRefusesFallsThroughOnceToTheWebPage)
{
    placeFile (manualIn (documents));
    placeFile (manualIn (programs));

    // A recorder built with false reports every launch as failed. Each failure moves on to the
    // next candidate: Documents, then program files, then the web page. That makes three launches.
    ScopedLaunchRecorder recorder (false);
    openUserManualFrom ({ documents, programs });

    const auto launches = recorder.launches();
    ASSERT_EQ (launches.size(), 3u);
    // Element 1 of each recorded argument list is the target, after the opener's program name.
    EXPECT_EQ (launches[0][1], manualIn (documents).getFullPathName());
    EXPECT_EQ (launches[1][1], manualIn (programs).getFullPathName());
    EXPECT_EQ (launches[2][1], manualWebAddress());
}

TEST_F (UserManual, DefaultSearchFoldersAreDocumentsThenProgramFiles)
{
    const auto folders = manualSearchFolders();
    ASSERT_EQ (folders.size(), 2);
    EXPECT_EQ (folders[0], juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_EQ (folders[1], juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory));

    // HOME is a fresh folder in tests: no manual anywhere, so the page opens, once.
    ScopedLaunchRecorder recorder;
    // With no manual in either default folder, the single launch is the web page.
    openUserManual();
    ASSERT_EQ (recorder.launches().size(), 1u);
    EXPECT_EQ (recorder.launches()[0][1], manualWebAddress());
}
} // namespace
