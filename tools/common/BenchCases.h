#pragma once
// The options both benchmarks choose their cases with: --seconds S (audio per case, at least
// 1), --setting NAME, --factor F (1, 2, 4 or 8) and --block B (any block size).
#include "tools/common/CommandLine.h"

#include <cstddef>
#include <string>
#include <vector>

namespace brax::tools
{
struct BenchCases
{
    double seconds = 60.0;
    std::string setting;   // empty: every setting
    int factor = 0;        // 0: every factor
    int block = 0;         // 0: the benchmark's own list of block sizes

    /** Reads one of these options at the command line's current argument (false: another). */
    bool read (CommandLine& line, const std::vector<std::string>& settingNames)
    {
        return line.number ("--seconds", seconds, 1.0) || line.choice ("--setting", setting, settingNames)
            || line.wholeOf ("--factor", factor, { 1, 2, 4, 8 }) || line.whole ("--block", block, 1);
    }

    /** Whether the case of that setting and oversampling factor runs. */
    bool wants (const char* settingName, int caseFactor) const
    {
        return (setting.empty() || setting == settingName) && (factor == 0 || factor == caseFactor);
    }

    /** The names of a benchmark's settings, in its order. */
    template <typename Setting, std::size_t count>
    static std::vector<std::string> namesOf (const Setting (&settings)[count], const char* (*nameOf) (Setting))
    {
        std::vector<std::string> names;
        for (const auto s : settings)
            names.push_back (nameOf (s));
        return names;
    }
};
} // namespace brax::tools
