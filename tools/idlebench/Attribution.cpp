#include "Attribution.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace idlebench
{
namespace
{
bool contains (const std::string& s, const char* part) { return s.find (part) != std::string::npos; }
bool startsWith (const std::string& s, const char* start) { return s.rfind (start, 0) == 0; }

// Helpers that say nothing about where an allocation comes from.
bool isGeneric (const std::string& name)
{
    for (const char* prefix : { "juce::String", "juce::HeapBlock", "juce::ArrayBase", "juce::Array<", "juce::OwnedArray",
                                "juce::MemoryBlock", "juce::CharPointer", "juce::StringHolder", "juce::ReferenceCounted",
                                "juce::ListenerList", "juce::Identifier", "juce::var", "std::", "operator new",
                                "juce::NamedValueSet", "juce::ValueTree", "juce::StringPool", "juce::Rectangle" })
        if (startsWith (name, prefix))
            return true;
    return false;
}

bool isEntryPoint (const std::string& name)
{
    return contains (name, "timerCallback()") || contains (name, "onVBlank") || contains (name, "handleAsyncUpdate")
        || contains (name, "messageCallback") || contains (name, "handleMessage") || contains (name, "::handle");
}

// A function's name without its parameter list.
std::string shortName (const std::string& name)
{
    auto n = withoutThunk (name);
    int depth = 0;
    for (size_t i = 0; i < n.size(); ++i)
    {
        depth += n[i] == '<' ? 1 : n[i] == '>' ? -1 : 0;
        if (n[i] == '(' && depth == 0 && i > 0 && ! startsWith (n, "operator") && n[i - 1] != ':'
            && n.find ("{lambda", i) == std::string::npos)
            return n.substr (0, i) + "()";
    }
    return n.size() > 120 ? n.substr (0, 120) : n;
}
} // namespace

void Symbols::read (const std::string& binaryPath)
{
    const auto command = "nm -C --defined-only -S '" + binaryPath + "'";
    if (FILE* pipe = popen (command.c_str(), "r"))
    {
        char line[4096];
        while (std::fgets (line, sizeof (line), pipe) != nullptr)
        {
            unsigned long offset = 0, size = 0;
            char type = 0;
            int consumed = 0;
            if (std::sscanf (line, "%lx %lx %c %n", &offset, &size, &type, &consumed) < 3 || consumed == 0)
                continue;
            if (type != 't' && type != 'T' && type != 'W' && type != 'w')
                continue;
            std::string name (line + consumed);
            while (! name.empty() && (name.back() == '\n' || name.back() == '\r'))
                name.pop_back();
            entries.push_back ({ offset, size, name });
        }
        pclose (pipe);
    }
    std::sort (entries.begin(), entries.end(), [] (auto& a, auto& b) { return a.offset < b.offset; });
}

const std::string* Symbols::nameAt (std::uintptr_t offset) const
{
    auto it = std::upper_bound (entries.begin(), entries.end(), offset, [] (auto o, auto& e) { return o < e.offset; });
    if (it == entries.begin())
        return nullptr;
    --it;
    return offset < it->offset + std::max<std::uintptr_t> (it->size, 1) ? &it->name : nullptr;
}

std::vector<const Symbols::Entry*> Symbols::matching (const std::function<bool (const std::string&)>& wanted) const
{
    std::vector<const Entry*> found;
    std::set<std::uintptr_t> seen;
    for (auto& e : entries)
        if (wanted (e.name) && seen.insert (e.offset).second)
            found.push_back (&e);
    return found;
}

std::string withoutThunk (const std::string& name)
{
    for (const char* prefix : { "non-virtual thunk to ", "virtual thunk to " })
        if (startsWith (name, prefix))
            return name.substr (std::strlen (prefix));
    return name;
}

bool endsWith (const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare (s.size() - end.size(), end.size(), end) == 0;
}

// Our own code, as opposed to the framework's compiled into the same module (a lambda or a
// template instance names the function or type it belongs to).
bool isOurs (const std::string& fullName)
{
    const auto name = withoutThunk (fullName);
    for (const char* mark : { "BraxEditor", "BraxProcessor", "brax::", "ulmo::", "CompressorEngine" })
        if (startsWith (name, mark) || contains (name, (std::string (" ") + mark).c_str())
            || contains (name, (std::string ("(") + mark).c_str()) || contains (name, (std::string ("<") + mark).c_str()))
            return true;
    return false;
}

bool isTooltipMachinery (const std::string& fullName)
{
    const auto name = withoutThunk (fullName);
    return startsWith (name, "juce::TooltipWindow::") || startsWith (name, "juce::Desktop::timerCallback");
}

std::pair<std::string, std::string> attribute (const Record& r, const LoadedModule& module)
{
    std::vector<const std::string*> names; // frames inside the module, innermost first
    for (int i = 1; i < r.depth; ++i)      // frame 0 is the probe itself
    {
        const auto* address = static_cast<const char*> (r.frames[i]) - 1; // inside the call
        if (module.contains (address))
            if (const auto* name = module.symbols.nameAt ((std::uintptr_t) address - module.base))
                names.push_back (name);
    }
    if (names.empty())
        return { "host", "the host's own framework and X calls" };

    const std::string* site = nullptr;
    std::string owner = "framework";
    for (const auto* n : names)
        if (isOurs (*n))
        {
            owner = "ours";
            site = n;
            break;
        }
    if (site == nullptr)
        for (const auto* n : names)
            if (isTooltipMachinery (*n))
            {
                owner = "tooltip window";
                break;
            }
    if (site == nullptr)
        for (const auto* n : names)
            if (! isGeneric (*n))
            {
                site = n;
                break;
            }
    if (site == nullptr)
        site = names.front();

    // The site and the callers above it that say something, up to the callback it runs in.
    auto text = shortName (*site);
    bool past = false;
    int shown = 0;
    for (const auto* n : names)
    {
        if (! past)
        {
            past = n == site;
            continue;
        }
        if (isGeneric (*n) || shortName (*n) == shortName (*site))
            continue;
        text += "  <-  " + shortName (*n);
        if (isEntryPoint (*n) || ++shown == 3)
            break;
    }
    return { owner, text };
}
} // namespace idlebench
