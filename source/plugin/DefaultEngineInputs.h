#pragma once

#include "engine/Engine.h"

// The engine inputs that the plug-in's default parameters give at 48 kHz
// (500 ms echo, 750 ms offset), for the engine tests and benchmarks, which
// build without the framework; a plug-in test holds them to the mapping.
inline void setPluginDefaults (tovalen::EngineState& e, int oversample)
{
    e.inputs.wet = 0.5f;
    e.inputs.spread = 1.0f;
    e.inputs.repeats = 0.5f;
    e.inputs.delayBase = 24000;
    e.inputs.delayOffset = 36000;
    e.inputs.speedLeft = -0.5f;
    e.inputs.speedRight = 2.0f;
    e.inputs.shimmer = 0.75f;
    e.inputs.diffusion = 0.75f;
    e.inputs.filterCutoff = 20000.0f;
    e.inputs.filterResonance = 0.0f;
    e.inputs.modulation = 0.5f;
    e.inputs.oversample = oversample;
}
