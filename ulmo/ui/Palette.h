#pragma once
#include <juce_graphics/juce_graphics.h>

namespace ulmo
{
/** Warmer variant of a colour: pulled 35 % of the way toward a colour that has the hue
    and HSL saturation of the palette's umber, at the lightness and alpha of the original.
    Self-contained (reads no other static), so it is safe during static initialisation. */
inline juce::Colour warmTint (juce::Colour c) noexcept
{
    const juce::Colour tint { 0xff3a342cu }; // umber
    const auto target = juce::Colour::fromHSL (tint.getHue(), tint.getSaturationHSL(),
                                               c.getLightness(), c.getFloatAlpha());
    return c.interpolatedWith (target, 0.35f);
}

/** The maker's colour words. Every translation unit that includes this header holds its
    own copies (const at namespace scope), so no unit depends on another one's static
    initialisation. Apply alphas with juce::Colour::withAlpha. */
namespace palette
{
    const juce::Colour navy   { 0xff172036u };
    const juce::Colour indigo { 0xff222d48u };
    const juce::Colour ink    { 0xff0e1424u };
    const juce::Colour slate  { 0xff323e5cu };
    const juce::Colour chalk  { 0xfff4f1eau };
    const juce::Colour amber  { 0xffe4a43cu };
    const juce::Colour honey  { 0xfff5deaeu };
    const juce::Colour paper  { 0xffeee8dcu };
    const juce::Colour cream  { 0xfff3ead3u };
    const juce::Colour soot   { 0xff1d1a10u };
    const juce::Colour umber  { 0xff3a342cu };
    const juce::Colour steel  { 0xff68728au };
    const juce::Colour mist   { 0xffd5d8dfu };
    const juce::Colour dusk   { 0xff4a5672u };
    const juce::Colour silver { 0xffb3b9c6u };
    const juce::Colour frost  { 0xffebecefu };
    const juce::Colour pewter { 0xff8c95a8u };

    // Warm variants, computed once per translation unit at load.
    const juce::Colour navyWarm   = warmTint (navy);
    const juce::Colour indigoWarm = warmTint (indigo);
    const juce::Colour inkWarm    = warmTint (ink);
    const juce::Colour slateWarm  = warmTint (slate);
    const juce::Colour steelWarm  = warmTint (steel);
    const juce::Colour duskWarm   = warmTint (dusk);
    const juce::Colour pewterWarm = warmTint (pewter);
    const juce::Colour silverWarm = warmTint (silver);
    const juce::Colour mistWarm   = warmTint (mist);
    const juce::Colour frostWarm  = warmTint (frost);
    const juce::Colour chalkWarm  = warmTint (chalk);
} // namespace palette

/** The kit-wide accent colour (amber until an editor sets its own). Message thread only. */
juce::Colour& accentColour();

/** Stores a new accent colour. */
void setAccentColour (juce::Colour newAccent);

/** Text colour for use on top of the current accent: dark warm ink on bright accents,
    white on dark ones. */
juce::Colour accentTextColour();
} // namespace ulmo
