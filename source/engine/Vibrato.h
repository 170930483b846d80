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

// The delays two vibrato stages will read over their next block, worked out
// ahead in one pass. Each stage's oscillators and glides are a chain of
// dependent steps that bounds its speed; two stages side by side in one
// vector run both chains in the time of one. A stage that cannot take its
// plan (not settled, a delay time outside its line, a read that would meet
// a write) goes its own way as if there were none.
struct VibratoPlan
{
    float* delays; // four lanes a frame: first stage left, right, second stage left, right
    int maxFrames;
    int frames;      // frames of the last plan; 0: none
    bool usable[2];  // per stage
    bool readsClear[2]; // per stage: every planned delay keeps a whole stretch's reads clear of its writes
    bool taken[2];   // per stage: its last process call played the plan
    // Per lane, the oscillators and glides after the planned frames.
    float x[4], y[4], target[4], current[4], step[4], delayTime[4];
    int remaining[4];
};

// Room for plans of up to maxFrames frames, from the arena.
void init (VibratoPlan& plan, int maxFrames, MemoryArena& arena);
// Plans the next `frames` frames of both stages at this modulation; changes
// neither stage.
void plan (VibratoPlan& plan, const VibratoStage& first, const VibratoStage& second, float modulation, int frames);
// process, with stage `slot` (0: first, 1: second) of the plan: the same
// output and the same state, to the bit, as without it. Records in the plan
// whether the stage played it.
void process (const VibratoStage& stage, const SignalBuffer& io, float modulation, VibratoPlan* plan, int slot);

} // namespace tovalen
