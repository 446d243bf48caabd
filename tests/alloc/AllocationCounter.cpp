#include "AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// Under the address or thread sanitizer its allocator stands behind malloc, free and the
// aligned forms (__libc_memalign included), so the C functions are left to it (a block must
// go back to the heap it came from) and its allocation hook does the counting.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define BRAX_SANITIZER_HEAP 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define BRAX_SANITIZER_HEAP 1
 #endif
#endif
#ifndef BRAX_SANITIZER_HEAP
 #define BRAX_SANITIZER_HEAP 0
#endif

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

#if BRAX_SANITIZER_HEAP
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));
namespace
{
    void onSanitizerMalloc (const volatile void*, std::size_t) { note(); }
    void onSanitizerFree (const volatile void*) {}
    [[maybe_unused]] const int sanitizerHooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitizerMalloc, onSanitizerFree);
}
#else
// The framework allocates both with operator new and with malloc (its heap blocks), so
// the C allocation functions are replaced too; they forward to the C library's own.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)                 { note(); return __libc_malloc (size); }
    void* calloc (std::size_t count, std::size_t size) { note(); return __libc_calloc (count, size); }
    void* realloc (void* p, std::size_t size)       { note(); return __libc_realloc (p, size); }
    void free (void* p)                             { __libc_free (p); }
}
#endif

namespace
{
    void* allocatePlain (std::size_t size) noexcept
    {
        return malloc (size == 0 ? 1 : size);
    }

    void* allocate (std::size_t size)
    {
        if (void* p = allocatePlain (size))
            return p;

        throw std::bad_alloc();
    }

    // Over-aligned types take these; counted like every other allocation.
    void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
    {
       #if BRAX_SANITIZER_HEAP
        void* p = nullptr;
        return posix_memalign (&p, (std::size_t) alignment, size == 0 ? 1 : size) == 0 ? p : nullptr;
       #else
        note();
        return __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size);
       #endif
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

// The compiler declares the sized forms only with sized deallocation on (clang leaves it off),
// but libraries built with it on (the test framework) call them: declared here then.
#if ! __cpp_sized_deallocation
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
void operator delete (void* p, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept;
#endif

void* operator new (std::size_t size)                                   { return allocate (size); }
void* operator new[] (std::size_t size)                                 { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { return allocatePlain (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocatePlain (size); }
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
