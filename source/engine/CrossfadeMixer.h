#pragma once

#include "engine/LinearRamp.h"
#include "engine/MemoryArena.h"
#include "engine/SignalBuffer.h"

namespace tovalen
{

// Keeps a copy of a block taken at one point of the chain and later blends
// it with the processed block; the weights glide over 50 ms.
struct CrossfadeMixer
{
    float amount;             // weight of the processed signal, 0..1; set before mix
    SignalBuffer captured;    // channels x maxBlock
    LinearRamp capturedRamp;  // weight of the captured copy
    LinearRamp processedRamp; // weight of the processed signal
    int rampLength;           // 50 ms at the rate given to init
};

void init (CrossfadeMixer& mixer, int channels, int maxBlock, float sampleRate, MemoryArena& arena);
// Copies the first src.frames frames of the mixer's channels of src.
void capture (CrossfadeMixer& mixer, const SignalBuffer& src);
// io = g * io + h * captured, g gliding to amount and h to 1 - amount.
// The captured copy is valid only until the next capture.
void mix (CrossfadeMixer& mixer, const SignalBuffer& io);

} // namespace tovalen
