#pragma once

#include "engine/EngineInputs.h"

namespace tovalen
{

// An upper bound on how long the output goes on after the input stops: the
// time for the echoes, the shimmer loop and the feedback network to fall
// 90 dB below the level they reached while the input played, through the
// output filter's ringing. Infinite where it never dies away: repeats at the
// top of the range, shimmer at maximum holding the network, resonance at 1,
// or a shimmer loop whose gain can reach 1. A pure function of its
// arguments (of the inputs it reads only the ones that shape the tail):
// cheap, and safe on any thread.
double tailSeconds (const EngineInputs& inputs, float sampleRate, int maxBlock);

} // namespace tovalen
