// A preset chosen inside the plug-in is a program change: the host is told, once per change.
#include "core/BraxProcessor.h"
#include "core/Presets.h"

#include <gtest/gtest.h>

namespace
{
// Counts program-change notices while presets are loaded from inside the processor, and ignores
// parameter notices. After each step the test checks the reported program number and the running
// count. Loading the same preset twice sends one notice. The default preset is program 0.
struct ProgramNotices : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++count;
    }
    int count = 0;
};
} // namespace

TEST (PresetProgramNotice, LoadingAnotherProgramTellsTheHostOnce)
{
    brax::presets::presetsFolder().deleteRecursively();
    BraxProcessor p;
    ProgramNotices notices;
    p.addListener (&notices);

    struct Step { int preset; int program; int notices; };
    // Each step gives the preset to load (-1 for the default), the program expected, and the total
    // notices so far: preset 4 is program 5, and repeating it adds nothing.
    const Step steps[] { { 4, 5, 1 }, { 4, 5, 1 }, { 0, 1, 2 }, { -1, 0, 3 } };

    for (const auto& s : steps)
    {
        if (s.preset < 0)
            p.loadDefaultPreset();
        else
            p.loadPreset (s.preset);

        EXPECT_EQ (p.getCurrentProgram(), s.program);
        EXPECT_EQ (notices.count, s.notices) << "after preset " << s.preset;
    }

    p.removeListener (&notices);
}
