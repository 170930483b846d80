#pragma once

#include "engine/LinearRamp.h"
#include "engine/SignalBuffer.h"

namespace tovalen
{

// Householder blend across the channels of a block:
// buffer[c] -= (2 / N) * g(t) * sum of all channels, g from the amount ramp.
// g = 1 is the reflection I - (2/N) 11^T; g = 0 leaves the block alone.
struct CrossMix
{
    LinearRamp amount;
    SignalBuffer scratch; // 1 channel x maxBlock
};

void init (CrossMix& mix, int maxBlock, MemoryArena& arena);
// The owner aims mix.amount with setTarget first.
void process (CrossMix& mix, const SignalBuffer& buffer);

} // namespace tovalen
