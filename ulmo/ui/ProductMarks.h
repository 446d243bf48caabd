#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "ulmo/MakerSite.h"

namespace ulmo
{
/** The product logo at a scale: the product word with its first letter in an orange box,
    then the edition in small type; round(22 x scale) pixels high. */
juce::Image drawProductLogo (float scale);

/** drawProductLogo(scale) in a drawable of the image's size. */
std::unique_ptr<juce::DrawableImage> makeProductLogoDrawable (float scale);

/** The maker's monogram: straight outlines in a 256 x 256 unit square (even-odd fill). */
const juce::Path& makerMonogramPath();

/** The monogram followed by the maker's name in outline (even-odd fill). */
const juce::Path& makerWordmarkPath();

/** The monogram as a drawable filled in the logo's letter colour (the top bar's mark). */
std::unique_ptr<juce::DrawablePath> makeMakerMark();

/** Fills a path from SVG path data. */
void parseSvgPath (juce::Path& path, const juce::String& svgPathData);

/** The maker's web domain as people write it, without scheme, "www." and slashes
    (for example "ulmodsp.com"). */
juce::String makerWebDomain();

/** The manual's file name: the product name with "-" for spaces + "-User-Manual.pdf". */
juce::String manualFileName();

/** The maker's manual page for this product. */
juce::String manualWebAddress();

/** Where the manual is looked for, in order: Documents, then the program-files folder,
    each followed by "Ulmo DSP/BRAX TX9". */
juce::Array<juce::File> manualSearchFolders();

/** The first regular file named manualFileName() in the given folders (each followed by
    "Ulmo DSP/BRAX TX9"), or an invalid file. */
juce::File findUserManual (const juce::Array<juce::File>& baseFolders);

/** Opens the manual from manualSearchFolders(); when none is found, or none could be
    handed to the desktop, opens the manual page in the browser instead. Everything goes
    through the system opener: the file is opened by the desktop, never run. */
void openUserManual();

/** openUserManual over other base folders (tests). */
void openUserManualFrom (const juce::Array<juce::File>& baseFolders);
} // namespace ulmo
