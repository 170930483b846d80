#include "engine/MemoryArena.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
 #include <malloc.h>
#endif

namespace tovalen
{

namespace
{
// Cache-line alignment of the base lets the block loops use aligned loads.
constexpr size_t baseAlignment = 64;
constexpr uint64_t allocationAlignment = 16;

// The Windows C runtime has no aligned_alloc; its aligned blocks come from
// _aligned_malloc and must go back through _aligned_free.
void* allocateAligned (size_t alignment, size_t size)
{
#if defined(_WIN32)
    return _aligned_malloc (size, alignment);
#else
    return std::aligned_alloc (alignment, size);
#endif
}

void freeAligned (void* block)
{
#if defined(_WIN32)
    _aligned_free (block);
#else
    std::free (block);
#endif
}
}

void create (MemoryArena& arena, uint32_t size)
{
    arena = {};
    if (size == 0)
        return;

    const size_t rounded = (static_cast<size_t> (size) + baseAlignment - 1) / baseAlignment * baseAlignment;
    auto* block = static_cast<uint8_t*> (allocateAligned (baseAlignment, rounded));
    if (block == nullptr)
        return;

    std::memset (block, 0, rounded);
    arena.base = block;
    arena.capacity = size;
}

namespace
{
uint64_t aligned (uint64_t bytes)
{
    return (bytes + allocationAlignment - 1) / allocationAlignment * allocationAlignment;
}

// Counts `size` more bytes in a measuring arena, as a real one would place them.
bool count (MemoryArena& arena, uint32_t size)
{
    const uint64_t end = aligned (arena.used) + size;
    if (end > UINT32_MAX)
    {
        arena.exhausted = true;
        return false;
    }
    arena.used = static_cast<uint32_t> (end);
    return true;
}
} // namespace

void* alloc (MemoryArena& arena, uint32_t size)
{
    if (arena.measuring)
    {
        const uint64_t start = aligned (arena.placed);
        if (! count (arena, size) || arena.base == nullptr || start + size > arena.capacity)
        {
            arena.exhausted = true;
            return nullptr;
        }
        arena.placed = static_cast<uint32_t> (start + size);
        return arena.base + start;
    }

    // Every allocation starts on a 16-byte boundary: records holding pointers
    // stay naturally aligned and sample buffers suit four-wide vector loads.
    const uint64_t start = aligned (arena.used);
    if (arena.base == nullptr || start + size > arena.capacity)
    {
        arena.exhausted = true;
        return nullptr;
    }
    void* p = arena.base + start;
    arena.used = static_cast<uint32_t> (start + size);
    return p;
}

void* allocSamples (MemoryArena& arena, uint32_t size)
{
    if (arena.measuring)
    {
        count (arena, size);
        return nullptr;
    }
    return alloc (arena, size);
}

void createMeasuring (MemoryArena& arena, uint32_t recordBytes)
{
    create (arena, recordBytes);
    arena.measuring = true;
    if (arena.base == nullptr)
        arena.exhausted = true;
}

void release (MemoryArena& arena)
{
    freeAligned (arena.base);
    arena = {};
}

} // namespace tovalen
