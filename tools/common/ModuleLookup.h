#pragma once
// Which VST3 module a tool's command line names: a path (a relative one from the current
// folder), or else a bare name such as "BRAX TX9.vst3", looked for in the folders where hosts
// look for modules (the framework's list: ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3),
// so the module scripts/build.sh installed is found by its name.
#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace brax::tools
{
struct FoundModule
{
    juce::File file;        // the module, when found
    juce::String problem;   // else what was looked for, and where
};

inline FoundModule findVst3Module (const std::string& given)
{
    const auto name = juce::String::fromUTF8 (given.c_str());
    const auto here = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    if (here.exists())
        return { here, {} };
    if (name.containsChar ('/'))
        return { {}, "no module at " + here.getFullPathName() };

    const auto folders = juce::VST3PluginFormat().getDefaultLocationsToSearch();
    juce::StringArray places { "the current folder" };
    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        if (const auto file = folders[i].getChildFile (name); file.exists())
            return { file, {} };
        places.add (folders[i].getFullPathName());
    }
    return { {}, "no module \"" + name + "\" in " + places.joinIntoString (", ")
                     + " (scripts/build.sh installs it in ~/.vst3)" };
}

/** The plug-in in the module a command line names; false, with the reason, when there is none. */
inline bool findVst3Plugin (const std::string& given, juce::PluginDescription& plugin, juce::String& problem)
{
    const auto module = findVst3Module (given);
    problem = module.problem;
    if (problem.isNotEmpty())
        return false;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, module.file.getFullPathName());
    if (found.isEmpty())
    {
        problem = module.file.getFullPathName() + " holds no VST3 plug-in";
        return false;
    }
    plugin = *found.getFirst();
    return true;
}
} // namespace brax::tools
