#pragma once

#include <atomic>

// Counts heap allocations made while a guard is alive on any thread.
// The counting malloc lives in AllocationGuard.cpp and replaces the C
// library's for the whole plug-in test executable.
//
// Sanitizers bring their own malloc, which must be the one in force from the
// first instruction; a replacement breaks their start-up. Under a sanitizer
// the guard steps aside (countsAllocations is false) and tests that need it
// skip: the normal build checks the no-allocation property.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TOVALEN_ALLOCATION_GUARD 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define TOVALEN_ALLOCATION_GUARD 0
 #endif
#endif
#ifndef TOVALEN_ALLOCATION_GUARD
 #define TOVALEN_ALLOCATION_GUARD 1
#endif

namespace allocation_guard
{
constexpr bool countsAllocations = TOVALEN_ALLOCATION_GUARD != 0;

extern std::atomic<bool> counting;
extern std::atomic<long> allocations;

struct Scope
{
    Scope()
    {
        allocations.store (0);
        counting.store (true);
    }
    ~Scope() { counting.store (false); }
    long count() const { return allocations.load(); }
};
} // namespace allocation_guard
