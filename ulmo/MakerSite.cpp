/*
 * Returns the maker's web address from the build's manufacturer setting, or a built-in fallback,
 * always ending with a slash.
 */
#include "ulmo/MakerSite.h"

namespace ulmo
{
juce::String makerWebAddress()
{
   #ifdef JucePlugin_ManufacturerWebsite
    juce::String site (JucePlugin_ManufacturerWebsite);
   #else
    juce::String site ("https://www.ulmodsp.com/");
   #endif
    if (! site.endsWithChar ('/'))
        site << '/';
    return site;
}
} // namespace ulmo
