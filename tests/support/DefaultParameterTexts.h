#pragma once

// What a host shows for every parameter of a fresh instance, in parameter order: the
// name and the text of the default value. Shared by the VST3 and CLAP host tests.
struct DefaultParameterText
{
    const char* name;
    const char* text;
};

inline constexpr DefaultParameterText defaultParameterTexts[] = {
    { "Input", "0.0 dB" },        { "Output", "0.0 dB" },      { "Attack", "1.20 ms" },
    { "Release", "420 ms" },      { "Ratio", "6:1" },          { "ALL-IN", "Off" },
    { "Colour", "Clean" },        { "Headroom", "0.0 dB" },    { "SC HPF", "Off" },
    { "BAND", "Off" },            { "SC EQ Freq", "1.00 kHz" }, { "SC EQ Gain", "0.0 dB" },
    { "SC EQ Q", "1.00" },        { "SC Listen", "Off" },      { "Ext SC", "Off" },
    { "Link %", "100 %" },        { "Link", "Image" },         { "HOT LINK", "Off" },
    { "Stereo Mode", "Stereo" },  { "Low Cut 80 Hz", "Off" },  { "Auto Gain", "Off" },
    { "Colour Mix", "100 %" },    { "Wet Low", "0.0 dB" },     { "Wet High", "0.0 dB" },
    { "Mix", "100 %" },           { "Attack Shape", "0" },     { "Knee", "Hard" },
    { "Lookahead", "Off" },       { "Soft Clip", "Off" },      { "Unit", "#0412" },
    { "Oversampling", "2x" },     { "Delta", "Off" },          { "Power / bypass", "Off" },
};
