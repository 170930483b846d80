#pragma once

namespace tovalen
{

// The engine's thirteen inputs, as the processor writes them at a refresh.
// The head of EngineState: the processor writes them in one assignment.
struct EngineInputs
{
    float wet = 0.0f;             // 0..1, weight of the wet signal in the final blend
    float spread = 0.0f;          // 0..1, echo cross-feed and pitch channel blend
    float repeats = 0.0f;         // 0..1, echo feedback and echo level
    int delayBase = 0;            // samples, left echo time
    int delayOffset = 0;          // samples, added to delayBase for the right echo
    float speedLeft = 0.0f;       // pitch loop read speeds, -2 .. 2
    float speedRight = 0.0f;
    float shimmer = 0.0f;         // 0..1
    float diffusion = 0.0f;       // 0..1
    float filterCutoff = 0.0f;    // Hz
    float filterResonance = 0.0f; // 0..1
    float modulation = 0.0f;      // 0..1, vibrato depth
    int oversample = 0;           // 0..3, oversampling exponent of the pitch path
};

} // namespace tovalen
