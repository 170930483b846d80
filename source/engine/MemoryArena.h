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
};

// Allocates `size` zeroed bytes; on failure the arena stays empty.
void create (MemoryArena& arena, uint32_t size);
// Returns `size` bytes from the arena, or null (and marks it exhausted) when they do not fit.
void* alloc (MemoryArena& arena, uint32_t size);
void release (MemoryArena& arena);

template <typename T>
T* allocArray (MemoryArena& arena, int count)
{
    return static_cast<T*> (alloc (arena, static_cast<uint32_t> (sizeof (T) * static_cast<size_t> (count))));
}

} // namespace tovalen
