#pragma once
// A fresh HOME for a host program, so the developer's own settings neither change what the
// program does nor get changed by it. The editor checks for updates when it opens: the
// settings written here switch that off, so nothing reaches the network.
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace brax::hosttest
{

// Makes the folder, points HOME at it and returns it; delete it when done.
inline juce::File makeFreshHome (const juce::String& prefix)
{
    const auto home = juce::File::createTempFile (prefix);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");

    const auto settingsFolder = home.getChildFile (".config/Ulmo DSP/BRAX TX9");
    settingsFolder.createDirectory();
    settingsFolder.getChildFile ("settings.xml")
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                          "  <VALUE name=\"checkForUpdates\" val=\"0\"/>\n</PROPERTIES>\n");
    return home;
}

} // namespace brax::hosttest
