#include "engine/Pcg32.h"

#include <utility>

namespace tovalen
{

uint32_t next32 (Pcg32& rng)
{
    const uint64_t old = rng.state;
    rng.state = old * pcgMultiplier + (rng.increment | 1u);
    const auto x = static_cast<uint32_t> (((old >> 18u) ^ old) >> 27u);
    const auto rotation = static_cast<uint32_t> (old >> 59u);
    return (x >> rotation) | (x << ((32u - rotation) & 31u));
}

float nextUnit (Pcg32& rng)
{
    // The top 128 outputs round to 1.0f whatever the arithmetic; clamp them to
    // the largest float below 1 so that the result stays in [0, 1).
    constexpr float belowOne = 0.99999994f;
    const auto unit = static_cast<float> (static_cast<double> (next32 (rng)) / 4294967296.0);
    return unit < belowOne ? unit : belowOne;
}

uint32_t nextBelow (Pcg32& rng, uint32_t n)
{
    return next32 (rng) % n;
}

void seed (Pcg32& rng, uint64_t s)
{
    rng.increment = 109;
    rng.state = (s + 109u) * pcgMultiplier + 109u;
}

void shuffle (Pcg32& rng, int* values, int n)
{
    for (int t = 0; t < n - 1; ++t)
        std::swap (values[t], values[next32 (rng) % static_cast<uint32_t> (n)]);
}

} // namespace tovalen
