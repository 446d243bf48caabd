#pragma once
// The command lines of the tools, read one argument at a time. Every tool refuses what it
// does not know (an unknown option, a value out of its range, a name it has no use for)
// with the reason and its usage on standard error and exit status 2; --help prints the
// usage on standard output. Plain C++: the engine benchmark has no framework.
//
//   brax::tools::CommandLine line (argc, argv, "usage: brax_x [--seconds S] [--quick]");
//   while (line.more())
//       line.number ("--seconds", seconds, 0.001) || line.flag ("--quick", quick) || line.refuseUnknown();
//   if (const int status = line.verdict(); status >= 0)
//       return status;

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace brax::tools
{
class CommandLine
{
public:
    CommandLine (int argc, char** argv, std::string usageText)
        : args (argv + 1, argv + argc), usage (std::move (usageText))
    {
    }

    /** True while there is an argument left to read and nothing has been refused. */
    bool more()
    {
        if (problem.empty() && ! help && index < args.size() && (args[index] == "--help" || args[index] == "-h"))
            help = true;
        return problem.empty() && ! help && index < args.size();
    }

    /** A switch without a value. */
    bool flag (const char* name, bool& value)
    {
        if (args[index] != name)
            return false;
        value = true;
        ++index;
        return true;
    }

    /** An option with a value of any text. */
    bool text (const char* name, std::string& value)
    {
        std::string given;
        if (! valueOf (name, given))
            return false;
        if (problem.empty())
            value = given;
        return true;
    }

    /** An option whose value is one of a list of names. */
    bool choice (const char* name, std::string& value, const std::vector<std::string>& names)
    {
        std::string given;
        if (! valueOf (name, given))
            return false;
        for (const auto& n : names)
            if (n == given)
            {
                value = given;
                return true;
            }
        return refuse (std::string (name) + " " + given + ": not one of " + joined (names));
    }

    /** An option whose value is a number of at least the given least value. */
    bool number (const char* name, double& value, double least)
    {
        std::string given;
        if (! valueOf (name, given))
            return false;
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod (given.c_str(), &end);
        if (given.empty() || *end != '\0' || errno != 0 || ! (v >= least))
            return refuse (std::string (name) + " " + given + ": not a number of at least " + shortNumber (least));
        value = v;
        return true;
    }

    /** An option whose value is a whole number from least to most. */
    bool whole (const char* name, int& value, int least, int most = INT_MAX)
    {
        std::string given;
        if (! valueOf (name, given))
            return false;
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol (given.c_str(), &end, 10);
        if (given.empty() || *end != '\0' || errno != 0 || v < least || v > most)
            return refuse (std::string (name) + " " + given + ": not a whole number from " + std::to_string (least)
                           + (most == INT_MAX ? " up" : " to " + std::to_string (most)));
        value = (int) v;
        return true;
    }

    /** An option whose value is one of a list of whole numbers. */
    bool wholeOf (const char* name, int& value, const std::vector<int>& allowed)
    {
        std::string given;
        if (! valueOf (name, given))
            return false;
        std::vector<std::string> names;
        for (int a : allowed)
            names.push_back (std::to_string (a));
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == given)
            {
                value = allowed[i];
                return true;
            }
        return refuse (std::string (name) + " " + given + ": not one of " + joined (names));
    }

    /** An argument that is not an option (a file, a folder, a name). */
    bool operand (std::vector<std::string>& into)
    {
        const auto& a = args[index];
        if (a.size() > 1 && a[0] == '-')
            return false;
        into.push_back (a);
        ++index;
        return true;
    }

    /** What no reader above took. */
    bool refuseUnknown()
    {
        const auto& a = args[index];
        return refuse ((a.size() > 1 && a[0] == '-' ? "unknown option " : "unexpected argument ") + a);
    }

    /** Refuses the command line for a reason of the tool's own (say, a missing argument). */
    bool refuse (const std::string& why)
    {
        if (problem.empty())
            problem = why;
        return true;
    }

    /** After reading: the exit status when the tool stops here (2 after a refusal, 0 after
        --help, the usage printed), or -1 to go on. */
    int verdict() const
    {
        if (! problem.empty())
        {
            std::fprintf (stderr, "%s\n%s\n", problem.c_str(), usage.c_str());
            return 2;
        }
        if (help)
        {
            std::printf ("%s\n", usage.c_str());
            return 0;
        }
        return -1;
    }

private:
    // False when the current argument is not the option named (nothing read); else true,
    // with the option's value, or the command line refused when the value is missing.
    bool valueOf (const char* name, std::string& given)
    {
        if (args[index] != name)
            return false;
        if (index + 1 >= args.size())
            return refuse (std::string (name) + " needs a value");
        given = args[index + 1];
        index += 2;
        return true;
    }

    static std::string joined (const std::vector<std::string>& names)
    {
        std::string s;
        for (size_t i = 0; i < names.size(); ++i)
            s += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
        return s;
    }

    static std::string shortNumber (double v)
    {
        char buffer[32];
        std::snprintf (buffer, sizeof (buffer), "%g", v);
        return buffer;
    }

    std::vector<std::string> args;
    std::string usage, problem;
    size_t index = 0;
    bool help = false;
};
} // namespace brax::tools
