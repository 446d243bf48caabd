/*
 * Builds the brand artwork and finds the user manual. The monogram and wordmark outlines are
 * parsed from SVG path data once, into function-local statics. The wordmark path starts as a copy
 * of the monogram path, with the name's outlines appended. The logo image is laid out from
 * measured text widths in fixed logo units, then scaled. Manual lookup walks the base folders in
 * order and falls back to the manual web page.
 */
#include "ulmo/ui/ProductMarks.h"

#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/SystemOpener.h"

namespace ulmo
{
namespace
{
const juce::Colour logoBox { 0xffe2622au };
const juce::Colour logoLetters { 0xffeee4c8u };
const juce::Colour logoEdition { 0xffffb25au };

const char* const productName = "BRAX TX9";
const char* const productWord = "BRAX";
const char* const productEdition = "TX9";
const char* const makerName = "Ulmo DSP";

// The maker's initials as one ligature: a U whose right stem is the stem of a D.
const char* const monogramData =
    "M28 40 L64 40 L64 180 L100 180 L100 40 L176 40 L228 92 L228 164 L176 216 L60 216 L28 184 Z "
    "M136 76 L136 180 L162 180 L192 150 L192 106 L162 76 Z";

// The maker's name in the same squared, chamfered letters, right of the monogram.
const char* const wordmarkData =
    "M276 80 L296 80 L296 156 L320 156 L320 80 L340 80 L340 160 L324 176 L292 176 L276 160 Z "
    "M354 80 L374 80 L374 156 L412 156 L412 176 L354 176 Z "
    "M426 176 L426 80 L446 80 L466 110 L486 80 L506 80 L506 176 L486 176 L486 116 L466 144 L446 116 L446 176 Z "
    "M536 80 L568 80 L584 96 L584 160 L568 176 L536 176 L520 160 L520 96 Z "
    "M544 100 L540 104 L540 152 L544 156 L560 156 L564 152 L564 104 L560 100 Z "
    "M624 80 L668 80 L688 100 L688 156 L668 176 L624 176 Z "
    "M644 100 L644 156 L660 156 L668 148 L668 108 L660 100 Z "
    "M718 80 L766 80 L766 100 L726 100 L722 104 L722 114 L726 118 L750 118 L766 134 L766 160 L750 176 "
    "L702 176 L702 156 L742 156 L746 152 L746 142 L742 138 L718 138 L702 122 L702 96 Z "
    "M780 80 L826 80 L842 96 L842 126 L826 142 L800 142 L800 176 L780 176 Z "
    "M800 100 L800 122 L818 122 L822 118 L822 104 L818 100 Z";
} // namespace

// Assigns rather than appends, so whatever the path held before is replaced by the parsed
// outlines.
void parseSvgPath (juce::Path& path, const juce::String& svgPathData)
{
    path = juce::Drawable::parseSVGPath (svgPathData);
}

const juce::Path& makerMonogramPath()
{
    // Built on first call only; C++ makes this initialisation thread-safe, and the returned
    // reference stays valid for the program's lifetime.
    static const juce::Path path = []
    {
        juce::Path p;
        parseSvgPath (p, monogramData);
        // With even-odd filling, an enclosed subpath such as the second one in the data becomes a
        // hole, whatever its drawing direction.
        p.setUsingNonZeroWinding (false);
        return p;
    }();
    return path;
}

const juce::Path& makerWordmarkPath()
{
    static const juce::Path path = []
    {
        juce::Path words;
        parseSvgPath (words, wordmarkData);
        // A copy, so appending the name's outlines leaves the cached monogram path untouched.
        auto p = makerMonogramPath();
        p.addPath (words);
        p.setUsingNonZeroWinding (false);
        return p;
    }();
    return path;
}

std::unique_ptr<juce::DrawablePath> makeMakerMark()
{
    auto mark = std::make_unique<juce::DrawablePath>();
    mark->setPath (makerMonogramPath());
    mark->setFill (logoLetters);
    return mark;
}

// Layout in logo units: the box is 17 x 22, and the first letter is centred on its middle (8.5).
// The rest of the word starts at 18.5, and the edition starts 3 units after the word. Example:
// scale 2, restWidth 40, editionWidth 20 give e = 61.5, an image width of round(82.5 x 2) = 165
// and a height of 44.
juce::Image drawProductLogo (float scale)
{
    const auto big = fontFor (3, 23.0f, 0.0f);
    const auto small = fontFor (2, 10.5f, 0.08f);

    const juce::String word (productWord), edition (productEdition);
    const auto first = word.substring (0, 1), rest = word.substring (1);
    const auto firstWidth = big.getStringWidthFloat (first);
    const auto restWidth = big.getStringWidthFloat (rest);
    const auto editionWidth = small.getStringWidthFloat (edition);
    // The edition's left edge.
    const auto e = 18.5f + restWidth + 3.0f;

    // jmax keeps the image at least 1 x 1 when the scale rounds to zero pixels.
    juce::Image image (juce::Image::ARGB,
                       juce::jmax (1, juce::roundToInt ((editionWidth + e + 1.0f) * scale)),
                       juce::jmax (1, juce::roundToInt (22.0f * scale)), true);

    juce::Graphics g (image);
    // All coordinates below are in unscaled logo units.
    g.addTransform (juce::AffineTransform::scale (scale));

    g.setColour (logoBox);
    g.fillRoundedRectangle (0.0f, 0.0f, 17.0f, 22.0f, 1.5f);

    g.setColour (logoLetters);
    g.setFont (big);
    // Each text box gets 4 units of slack beyond the measured width, so the glyphs are not cut
    // off.
    g.drawText (first, juce::Rectangle<float> (8.5f - firstWidth / 2.0f, -0.5f, firstWidth + 4.0f, 22.0f),
                juce::Justification::centredLeft, false);
    g.drawText (rest, juce::Rectangle<float> (18.5f, -0.5f, restWidth + 4.0f, 22.0f),
                juce::Justification::centredLeft, false);

    g.setColour (logoEdition);
    g.setFont (small);
    g.drawText (edition, juce::Rectangle<float> (e, 7.0f, editionWidth + 4.0f, 14.0f),
                juce::Justification::centredLeft, false);

    return image;
}

std::unique_ptr<juce::DrawableImage> makeProductLogoDrawable (float scale)
{
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (drawProductLogo (scale));
    return drawable;
}

juce::String manualFileName()
{
    // Every space becomes "-"; for example "A B" gives "A-B-User-Manual.pdf".
    return juce::String (productName).replace (" ", "-") + "-User-Manual.pdf";
}

juce::String makerWebDomain()
{
    auto domain = makerWebAddress().fromFirstOccurrenceOf ("://", false, false)
                             .upToFirstOccurrenceOf ("/", false, false);
    if (domain.startsWithIgnoreCase ("www."))
        domain = domain.substring (4);
    return domain;
}

juce::String manualWebAddress()
{
    // No separator is inserted before the product segment; any slash has to come from
    // makerWebAddress().
    return makerWebAddress() + "brax" + "/manual";
}

juce::Array<juce::File> manualSearchFolders()
{
    // Order matters: findUserManual and openUserManualFrom try the Documents folder before the
    // applications folder.
    return { juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
             juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory) };
}

juce::File findUserManual (const juce::Array<juce::File>& baseFolders)
{
    const auto relative = juce::String (makerName) + "/" + productName;

    for (const auto& base : baseFolders)
    {
        // An empty-path folder is skipped, so it is never used as a base for the relative path.
        if (base.getFullPathName().isEmpty())
            continue;

        const auto file = base.getChildFile (relative).getChildFile (manualFileName());
        if (file.existsAsFile())
            return file;
    }

    // Reached when the list is empty or no folder holds the file.
    return {};
}

void openUserManualFrom (const juce::Array<juce::File>& baseFolders)
{
    const auto relative = juce::String (makerName) + "/" + productName;

    // Each copy in turn: a copy the desktop cannot take falls through to the next one.
    for (const auto& base : baseFolders)
    {
        if (base.getFullPathName().isEmpty())
            continue;

        const auto file = base.getChildFile (relative).getChildFile (manualFileName());
        if (file.existsAsFile() && openFile (file))
            return;
    }

    // Reached when the list is empty, no copy exists, or openFile refused every copy.
    openWebAddress (manualWebAddress());
}

void openUserManual()
{
    openUserManualFrom (manualSearchFolders());
}
} // namespace ulmo
