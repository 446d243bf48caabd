#pragma once

// Counts heap allocations made by the current thread while a guard is alive.
// The allocation test executable replaces operator new and the C allocation
// functions (malloc, calloc, realloc) so that both kinds are counted.
namespace brax::testing
{
    class AllocationGuard
    {
    public:
        AllocationGuard() noexcept;
        ~AllocationGuard();

        // Allocations made by this thread since the guard was created.
        long count() const noexcept;

        AllocationGuard (const AllocationGuard&) = delete;
        AllocationGuard& operator= (const AllocationGuard&) = delete;

    private:
        long startCount;
        bool wasCounting;
    };
}
