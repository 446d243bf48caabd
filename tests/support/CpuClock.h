#pragma once
// CPU time of the calling thread and of the whole process, for the benchmarks and the host
// programs (plain C++: the engine bench has no framework).
#include <ctime>

namespace brax::testsupport
{
inline double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

inline double processCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}
} // namespace brax::testsupport
