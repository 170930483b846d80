#pragma once

#include "engine/SignalBuffer.h"

#include <algorithm>

namespace tovalen
{

// Cuts a host block into sub-blocks no longer than the engine's cap and
// marks the points where the engine inputs are refreshed: the start of the
// block and every time the countdown of `period` frames returns exactly to 0.
struct SubBlockSplitter
{
    SignalBuffer whole;
    int position = 0;
    int cap = 1;
    int period = 1;
    int countdown = 0;
    bool refresh = false;

    SubBlockSplitter (const SignalBuffer& block, int capFrames, int periodFrames)
        : whole (block), cap (std::max (1, capFrames)), period (std::max (1, periodFrames))
    {
    }

    // Hands out the next sub-block; false once the block is used up.
    bool next (SignalBuffer& sub)
    {
        const int remaining = whole.frames - position;
        if (remaining < 1)
            return false;

        refresh = (countdown == 0);
        int n = std::min ({ whole.frames, remaining, cap });
        if (countdown > 0)
            n = std::min (n, countdown);

        sub = frameRange (whole, position, n);
        position += n;
        countdown -= n;
        if (countdown < 0)
            countdown += period;
        return true;
    }
};

} // namespace tovalen
