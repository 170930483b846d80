#pragma once

#include <cstddef>
#include <cstdint>

namespace tovalen
{

// Bump allocator that holds every sample and record of the engine. Created
// and zeroed once per prepare; nothing is ever freed piecemeal.
struct MemoryArena
{
    uint32_t capacity = 0; // bytes
    uint32_t used = 0;     // bytes
    uint8_t* base = nullptr;
    bool exhausted = false; // an alloc was refused: the owner must grow the arena
    // A measuring arena counts in `used` what a real one would hand out, but
    // gives memory to records only (from its own block, `placed` bytes so
    // far); sample storage is counted and left null, as prepare never
    // writes to it.
    bool measuring = false;
    uint32_t placed = 0;
};

// Allocates `size` zeroed bytes; on failure the arena stays empty.
void create (MemoryArena& arena, uint32_t size);
// Returns `size` bytes from the arena, or null (and marks it exhausted) when they do not fit.
void* alloc (MemoryArena& arena, uint32_t size);
// Sample storage: the same as alloc, except that a measuring arena only counts it.
void* allocSamples (MemoryArena& arena, uint32_t size);
void release (MemoryArena& arena);
// A measuring arena with `recordBytes` of memory for the records.
void createMeasuring (MemoryArena& arena, uint32_t recordBytes);

template <typename T>
T* allocArray (MemoryArena& arena, int count)
{
    // A byte count that does not fit 32 bits must be refused, not wrapped
    // into a small request that would succeed.
    const uint64_t bytes = sizeof (T) * static_cast<uint64_t> (count < 0 ? 0 : count);
    if (count < 0 || bytes > UINT32_MAX)
    {
        arena.exhausted = true;
        return nullptr;
    }
    return static_cast<T*> (alloc (arena, static_cast<uint32_t> (bytes)));
}

} // namespace tovalen
