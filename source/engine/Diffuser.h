#pragma once

#include "engine/DelayLine.h"
#include "engine/LinearRamp.h"
#include "engine/SignalBuffer.h"

namespace tovalen
{

// Eight cascaded stages, each delaying its 8 channels by fixed lengths,
// mixing them through a normalised 8 x 8 Hadamard matrix and scattering the
// results over the outputs in a fixed order. amount slides a triangular
// window over (input, stage 1, ..., stage 8): 0 is the input untouched, 1 is
// the last stage alone.
struct Diffuser
{
    float amount;      // 0..1; set by the owner before each process call
    DelayLine* delays; // index stage x channels + channel; 1 channel each
    int channels;
    int stages;
    SignalBuffer bufferA; // input of the current stage
    SignalBuffer bufferB; // output being built
    LinearRamp inputGain;
    LinearRamp* stageGains;
    int* permutation; // stage x 8 + k: output channel of mixed slot k
    float* matrix;    // row x 8 + column
    bool ready;       // every allocation of init succeeded
};

// Draws the 64 delay lengths (each at least maxBlock) and the 8 channel orders
// and takes all storage from the arena. A refused allocation leaves the
// diffuser inert: process then does nothing.
void init (Diffuser& diffuser, float scale, float sampleRate, int maxBlock, MemoryArena& arena);
// io: 8 channels of n <= maxBlock frames, replaced by the diffuser output.
void process (Diffuser& diffuser, const SignalBuffer& io);
// Smallest whole-sample delay of the 64 lines: no block may be longer.
int shortestDelay (const Diffuser& diffuser);
// Upper bound, in seconds, on how long a sound takes through the stages a
// diffuser built with these settings lets be heard at this amount.
float longestHeardDelaySeconds (float amount, float scale, float sampleRate, int maxBlock);

} // namespace tovalen
