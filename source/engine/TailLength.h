#pragma once

namespace tovalen
{

// The engine inputs that decide how long the output rings on.
struct TailSettings
{
    float spread = 1.0f;
    float repeats = 0.0f;
    int delayBase = 0;   // samples
    int delayOffset = 0; // samples
    float speedLeft = 1.0f;
    float speedRight = 1.0f;
    float shimmer = 0.0f;
    float diffusion = 0.0f;
    float filterCutoff = 20000.0f; // Hz
    float filterResonance = 0.0f;
};

// An upper bound on how long the output goes on after the input stops: the
// time for the echoes, the shimmer loop and the feedback network to fall
// 90 dB below the level they reached while the input played, through the
// output filter's ringing. Infinite where it never dies away: repeats at the
// top of the range, shimmer at maximum holding the network, resonance at 1,
// or a shimmer loop whose gain can reach 1. A pure function of its
// arguments: cheap, and safe on any thread.
double tailSeconds (const TailSettings& settings, float sampleRate, int maxBlock);

} // namespace tovalen
