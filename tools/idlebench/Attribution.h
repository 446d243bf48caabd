#pragma once
// Names for code addresses inside the module under test, and whose code a recorded call
// stack is: ours (the product's), the framework's tooltip window (which runs for our
// editor), the rest of the framework compiled into the module, or the host's.
#include "Probes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace idlebench
{
// A module's functions, demangled, from its symbol table (nm).
struct Symbols
{
    struct Entry
    {
        std::uintptr_t offset, size;
        std::string name;
    };
    std::vector<Entry> entries; // by offset

    void read (const std::string& binaryPath);
    const std::string* nameAt (std::uintptr_t offset) const;
    std::vector<const Entry*> matching (const std::function<bool (const std::string&)>& wanted) const;
};

std::string withoutThunk (const std::string& name);
bool endsWith (const std::string& s, const std::string& end);
bool isOurs (const std::string& name);
bool isTooltipMachinery (const std::string& name);

// The loaded module: where it lies and its symbols.
struct LoadedModule
{
    std::uintptr_t base = 0, end = 0;
    Symbols symbols;

    bool contains (const void* address) const noexcept
    {
        return (std::uintptr_t) address >= base && (std::uintptr_t) address < end;
    }
};

// Whose a recorded event is ("ours", "tooltip window", "framework" or "host") and where it
// comes from: the first telling function and the callers above it up to the callback.
std::pair<std::string, std::string> attribute (const Record& r, const LoadedModule& module);
} // namespace idlebench
