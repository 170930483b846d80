#pragma once

#include "engine/Engine.h"

// The engine inputs that the plug-in's default parameters give at 48 kHz
// (500 ms echo, 750 ms offset), shared by the engine tests and benchmarks.
inline void setPluginDefaults (tovalen::EngineState& e, int oversample)
{
    e.wet = 0.5f;
    e.spread = 1.0f;
    e.repeats = 0.5f;
    e.delayBase = 24000;
    e.delayOffset = 36000;
    e.speedLeft = -0.5f;
    e.speedRight = 2.0f;
    e.shimmer = 0.75f;
    e.diffusion = 0.75f;
    e.filterCutoff = 20000.0f;
    e.filterResonance = 0.0f;
    e.modulation = 0.5f;
    e.oversample = oversample;
}
