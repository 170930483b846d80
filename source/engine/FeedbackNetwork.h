#pragma once

#include "engine/CrossMix.h"
#include "engine/DelayLine.h"
#include "engine/LinearRamp.h"
#include "engine/SignalBuffer.h"

namespace tovalen
{

// Eight long delays (0.2375 s to 0.5375 s), a Householder mix whose strength
// follows diffusion, and a loop of exactly one maximum block that feeds the
// mixed output, scaled by feedback, back into the next block's input.
struct FeedbackNetwork
{
    float feedback;  // loop gain; set by the owner before each process call
    float diffusion; // mixing strength 0..1; set by the owner
    DelayLine delays[8];        // 1 channel each, delayTime = capacity = drawn length
    LinearRamp feedbackRamps[8];
    CrossMix mix;
    DelayLine loopDelay;        // 8 channels, capacity maxBlock
    bool ready;                 // every allocation of init succeeded
};

// Draws the eight line lengths and takes all storage from the arena. A refused
// allocation leaves the network inert: process then does nothing.
void init (FeedbackNetwork& network, float sampleRate, int maxBlock, MemoryArena& arena);
// io: 8 channels of n <= maxBlock frames, replaced by the network's output.
void process (FeedbackNetwork& network, const SignalBuffer& io);
// Smallest whole-sample delay of the eight long lines: no block may be longer.
int shortestDelay (const FeedbackNetwork& network);
// Upper bound, in seconds, on one trip round the network's loop: the longest
// line plus the loop delay of one maximum block.
float longestLoopSeconds (float sampleRate, int maxBlock);
// The mean of the eight lines' bands plus the loop delay.
float meanLoopSeconds (float sampleRate, int maxBlock);

} // namespace tovalen
