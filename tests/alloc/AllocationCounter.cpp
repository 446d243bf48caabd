#include "AllocationCounter.h"

#include <cstddef>
#include <new>

// The framework allocates both with operator new and with malloc (its heap blocks), so
// the C allocation functions are replaced too; they forward to the C library's own.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
    thread_local bool counting = false;
    thread_local long allocations = 0;

    inline void note() noexcept
    {
        if (counting)
            ++allocations;
    }
}

extern "C"
{
    void* malloc (std::size_t size)                 { note(); return __libc_malloc (size); }
    void* calloc (std::size_t count, std::size_t size) { note(); return __libc_calloc (count, size); }
    void* realloc (void* p, std::size_t size)       { note(); return __libc_realloc (p, size); }
    void free (void* p)                             { __libc_free (p); }
}

namespace
{
    void* allocate (std::size_t size)
    {
        if (void* p = malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    // Over-aligned types take these; counted like every other allocation.
    void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
    {
        note();
        return __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size);
    }
}

namespace brax::testing
{
    AllocationGuard::AllocationGuard() noexcept
        : startCount (allocations), wasCounting (counting)
    {
        counting = true;
    }

    AllocationGuard::~AllocationGuard()
    {
        counting = wasCounting;
    }

    long AllocationGuard::count() const noexcept
    {
        return allocations - startCount;
    }
}

void* operator new (std::size_t size)                                   { return allocate (size); }
void* operator new[] (std::size_t size)                                 { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { return malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept                                 { free (p); }
void operator delete[] (void* p) noexcept                               { free (p); }
void operator delete (void* p, std::size_t) noexcept                    { free (p); }
void operator delete[] (void* p, std::size_t) noexcept                  { free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept          { free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept        { free (p); }

void* operator new (std::size_t size, std::align_val_t a)
{
    if (void* p = allocateAligned (size, a))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t a)                         { return operator new (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept   { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (size, a); }
void operator delete (void* p, std::align_val_t) noexcept                              { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                            { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept                 { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept               { free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept       { free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept     { free (p); }
