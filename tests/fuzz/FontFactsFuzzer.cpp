// The font file facts: the reader behind the embedded typefaces must read any bytes
// without reading outside them, and give sane numbers.
#include "FuzzSupport.h"
#include "ulmo/ui/FontFileFacts.h"

#include <cmath>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes (data, data + size); // exact size: reads past it are seen
    const ulmo::FontFileFacts facts (bytes.data(), bytes.size());

    const auto em = facts.emInHeightUnits();
    if (! std::isfinite (em))
        brax::fuzz::fail ("the em size is not finite");

    static const juce::juce_wchar probes[] = { 0, 9, ' ', 'A', 'V', 'a', 'o', 0x7f, 0xb7, 0xb5, 0xff, 0x100,
                                               0x2190, 0x2192, 0x25b2, 0x25bc, 0x2605, 0x2713, 0xfffd, 0xffff,
                                               0x10000, 0x1f600, 0x10ffff };
    int pairs = 0;
    for (auto c : probes)
    {
        (void) facts.covers (c);
        facts.forEachKerningPair (c, [&pairs] (juce::juce_wchar, float amount)
        {
            if (! std::isfinite (amount))
                brax::fuzz::fail ("a kerning amount is not finite");
            ++pairs;
        });
    }
    return pairs < 0 ? 1 : 0;
}
