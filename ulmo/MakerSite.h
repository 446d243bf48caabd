#pragma once
#include <juce_core/juce_core.h>

namespace ulmo
{
/** The maker's web site ("https://" ... "/"), from the plug-in's manufacturer site: the
    one address the about card, the main menu, the manual page and the update feed's
    default location are built on. */
juce::String makerWebAddress();
} // namespace ulmo
