#pragma once

#include <cstdint>

namespace tovalen
{

// PCG32 (XSH-RR). Used only while building the engine, to fix its
// pseudo-random delay lengths and channel orders; never while audio runs.
struct Pcg32
{
    uint64_t state = 0;
    uint64_t increment = 109;
};

constexpr uint64_t pcgMultiplier = 6364136223846793005ULL;

uint32_t next32 (Pcg32& rng);
// next32 / 2^32: uniform in [0, 1).
float nextUnit (Pcg32& rng);
uint32_t nextBelow (Pcg32& rng, uint32_t n);
// increment 109; from state 0, one step, add s, one more step.
void seed (Pcg32& rng, uint64_t s);
// For t = 0 .. n-2, swaps values[t] with values[next32 % n] (any position, not Fisher-Yates).
void shuffle (Pcg32& rng, int* values, int n);

} // namespace tovalen
