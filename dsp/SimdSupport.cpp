#include "SimdSupport.h"

bool cpuHasAvx2Fma() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return has;
#else
    return false;
#endif
}

namespace
{
// Asked once while the module loads, so the first call never happens on the audio thread.
[[maybe_unused]] const bool avx2FmaCheckedAtLoad = cpuHasAvx2Fma();
} // namespace
