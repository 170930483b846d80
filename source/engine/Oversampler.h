#pragma once

#include "engine/SignalBuffer.h"

namespace tovalen
{

// One polyphase IIR half-band filter of one channel for one direction: two
// branches of first-order allpass sections. Even-indexed coefficients form
// branch 0, odd-indexed ones branch 1. Within a branch the previous input of
// a section is the previous output of the section before it, so a branch of
// S sections keeps S + 1 state values.
struct HalfbandStage
{
    static constexpr int maxCoefficients = 12;
    static constexpr int maxSections = maxCoefficients / 2;

    float a[maxCoefficients];
    int count;
    float branch[2][maxSections + 1];
};

void init (HalfbandStage& stage, const float* coefficients, int count);
// One input sample gives two output samples: branch 0 first, branch 1 second.
void doubleSample (HalfbandStage& stage, float x, float& even, float& odd);
// Two input samples give one output sample: u1 feeds branch 0, u0 branch 1.
float halveSample (HalfbandStage& stage, float u0, float u1);

// Raises the rate of a stereo block by up to three doublings (steep, medium,
// light) and brings it back by as many halvings (light, medium, steep).
struct Oversampler
{
    int exponent; // 0..3; set by the owner before each up

    HalfbandStage steepUp[2], steepDown[2];
    HalfbandStage mediumUp[2], mediumDown[2];
    HalfbandStage lightUp[2], lightDown[2];

    SignalBuffer buffer2x, buffer4x, buffer8x; // 2 x (8 maxBlock) each
    SignalBuffer lastUp;
};

void init (Oversampler& os, int maxBlock, MemoryArena& arena);
// Returns src itself at exponent 0, else a view of n 2^exponent frames.
SignalBuffer up (Oversampler& os, const SignalBuffer& src);
// Brings the view returned by the last up back to n frames in dst; does nothing at exponent 0.
void down (Oversampler& os, const SignalBuffer& dst);

} // namespace tovalen
