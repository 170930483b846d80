#pragma once

#include <atomic>

// Counts heap allocations made while a guard is alive on any thread.
// The counting operator new lives in AllocationGuard.cpp and replaces the
// global one for the whole plug-in test executable.
namespace allocation_guard
{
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
