#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

// The system report that the main menu copies to the clipboard: six lines about the
// product build, the host, the computer and the processor's audio state.
namespace brax::diagnostics
{
    // The plug-in format of a processor: the framework's wrapper description
    // ("VST3"), or "CLAP" where the wrapper type is undefined.
    juce::String wrapperName (const juce::AudioProcessor& processor);
    juce::String wrapperName (juce::AudioProcessor::WrapperType type);

    // The name of the host that the plug-in format layer was given, for the processors made
    // from now on (the CLAP layer passes clap_host.name before it makes one); empty when the
    // format gives none.
    void setFormatHostName (const juce::String& name);

    // The host as the log names it: the name the format layer gave, else the framework's
    // host description (which knows no CLAP host).
    juce::String hostDescription();

    // The report's lines, free of personal data: the home folder's path reads "~" and the
    // user's login and full names (as whole words) read "<user>".
    juce::StringArray systemReport (const juce::AudioProcessor& processor);

    // One line with the home path and the given names (whole words, any case) replaced.
    juce::String withoutPersonalData (const juce::String& line, const juce::String& homePath,
                                      const juce::StringArray& userNames);

    // The processor brand string from CPUID extended functions 80000002h..80000004h,
    // trimmed; empty when the processor does not offer them.
    juce::String cpuModel();
}
