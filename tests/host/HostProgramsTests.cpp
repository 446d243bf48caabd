// Host programs seen through the VST3 layer: "Default" then the 51 factory presets.
#include <gtest/gtest.h>

#include "HostSupport.h"

using namespace brax::hosttest;

TEST (HostPrograms, ListsAllProgramsAndSwitchesOne)
{
    juce::String error;
    auto instance = loadModule (48000.0, 512, &error);
    ASSERT_NE (instance, nullptr) << error;
    prepare (*instance, 48000.0, 512, 5);

    // Programs are numbered 0 to 51.
    ASSERT_EQ (instance->getNumPrograms(), 52);

    const struct { int program; const char* name; } rows[] = {
        { 0, "Default" },
        { 1, "Subtle - Start Here" },
        { 9, "Drums - Overhead Colour" },
        { 41, "Drums - Room Size + Cymbal Tame" },
        { 49, "Stereo - M/S Width Control" },
        { 51, "Mix Bus - Mix Bus Gentle" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (instance->getProgramName (r.program), r.name) << r.program;

    juce::StringArray names;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        names.add (instance->getProgramName (i));
    // The case-sensitive removal of duplicates leaves fewer than 52 names if any two programs
    // share one.
    names.removeDuplicates (false);
    EXPECT_EQ (names.size(), 52) << "every program has its own name";

    EXPECT_EQ (instance->getCurrentProgram(), 0);

    // "Overhead Colour": ratio 1:1, colour H2, output +0.1 dB; the rest at defaults.
    auto& params = instance->getParameters();
    // Parameter 1 is moved away from its default first, so the switch must overwrite it with the
    // preset's +0.1 dB.
    params[1]->setValueNotifyingHost (params[1]->getValueForText ("5.0"));
    instance->setCurrentProgram (9);
    // The program change arrives asynchronously, so silence is processed until the ratio shows the
    // preset's value.
    const bool switched = pumpUntil ([&]
    {
        processSilence (*instance, 1, 512);
        return params[4]->getCurrentValueAsText() == "1:1";
    });

    EXPECT_TRUE (switched);
    EXPECT_EQ (instance->getCurrentProgram(), 9);
    EXPECT_EQ (params[6]->getCurrentValueAsText(), "H2");
    EXPECT_EQ (params[1]->getCurrentValueAsText(), "+0.1 dB");
    EXPECT_EQ (params[3]->getCurrentValueAsText(), "420 ms");

    // Program 0 puts the default values back.
    instance->setCurrentProgram (0);
    // 6:1 is the ratio program 0 restores, and the wait ends when it appears.
    EXPECT_TRUE (pumpUntil ([&]
    {
        processSilence (*instance, 1, 512);
        return params[4]->getCurrentValueAsText() == "6:1";
    }));
    EXPECT_EQ (instance->getCurrentProgram(), 0);
    // Back to 0.0 dB, even though parameter 1 held 5.0 before program 9 was loaded.
    EXPECT_EQ (params[1]->getCurrentValueAsText(), "0.0 dB");
}
