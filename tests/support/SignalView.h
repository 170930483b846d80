#pragma once

// Test signals held as one vector per channel, and engine views of them.

#include "engine/SignalBuffer.h"

#include <algorithm>
#include <vector>

namespace test_support
{

using Signal = std::vector<std::vector<float>>; // [channel][frame]

// The engine's view of `frames` frames of every channel of x from `start`
// (to the end when frames is negative).
inline tovalen::SignalBuffer viewOf (Signal& x, int start = 0, int frames = -1)
{
    tovalen::SignalBuffer view;
    view.channels = std::min (static_cast<int> (x.size()), tovalen::maxChannels);
    if (frames < 0)
        frames = x.empty() ? 0 : static_cast<int> (x[0].size()) - start;
    view.frames = frames;
    for (int c = 0; c < view.channels; ++c)
        view.channel[c] = x[static_cast<size_t> (c)].data() + start;
    return view;
}

// The engine's view of `frames` frames of a left and a right channel from `start`.
inline tovalen::SignalBuffer stereoViewOf (std::vector<float>& left, std::vector<float>& right, int start, int frames)
{
    tovalen::SignalBuffer view;
    view.channels = 2;
    view.frames = frames;
    view.channel[0] = left.data() + start;
    view.channel[1] = right.data() + start;
    return view;
}

} // namespace test_support
