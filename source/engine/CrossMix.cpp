/*
 * Sums every channel into the one-channel scratch, scales that sum by the amount ramp times -2/N,
 * and adds the result back into each channel.
 */
#include "engine/CrossMix.h"

namespace tovalen
{

void init (CrossMix& mix, int maxBlock, MemoryArena& arena)
{
    mix.amount = {};
    allocate (mix.scratch, 1, maxBlock, arena);
}

void process (CrossMix& mix, const SignalBuffer& buffer)
{
    const int n = buffer.frames;
    const int channels = buffer.channels;
    const SignalBuffer sum = frameRange (mix.scratch, 0, n);

    clear (sum);
    for (int c = 0; c < channels; ++c)
        add (sum, channelRange (buffer, c, 1));
    // Example with N = 2 and a ramp at 1: the sum a+b is scaled by -1, so channels (a, b) become
    // (-b, -a).
    scaleRamped (sum, mix.amount, -2.0f / static_cast<float> (channels));
    add (buffer, sum);
}

} // namespace tovalen
