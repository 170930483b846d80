#include "AllocationGuard.h"

#include <cstddef>

namespace allocation_guard
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };
} // namespace allocation_guard

#if TOVALEN_ALLOCATION_GUARD

// glibc's own allocator entry points; defining malloc and friends here
// interposes them for the whole process, so allocations through new, the
// framework's HeapBlock and the C library are all seen.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);

namespace
{
void noteAllocation()
{
    if (allocation_guard::counting.load (std::memory_order_relaxed))
        allocation_guard::allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

extern "C" void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    *out = __libc_memalign (alignment, size);
    return *out != nullptr ? 0 : 12; // ENOMEM
}

#endif
