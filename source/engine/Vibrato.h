#pragma once

#include "engine/DelayLine.h"
#include "engine/LinearRamp.h"
#include "engine/QuadratureLfo.h"
#include "engine/SignalBuffer.h"

namespace tovalen
{

// A vibrato stage is a 2-channel delay line of 60 ms used in glide mode,
// one sine oscillator and one modulation ramp per channel. The members live
// in the engine record; this names one stage's share of them.
struct VibratoStage
{
    DelayLine* delay;
    QuadratureLfo* lfo;   // two: left, right
    LinearRamp* ramp;     // two: left, right
    float depthFactor;    // sweep as a fraction of the capacity
};

constexpr float vibratoCapacityMs = 60.0f;
constexpr float inputVibratoDepth = 0.1f;
constexpr float outputVibratoDepth = 0.075f;

// Delays io by half the line's capacity (30 ms) and sweeps that delay by
// up to +-depthFactor x capacity, scaled by the square of the ramped modulation.
void process (const VibratoStage& stage, const SignalBuffer& io, float modulation);

} // namespace tovalen
