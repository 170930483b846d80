#pragma once

#include "engine/SignalBuffer.h"

namespace tovalen
{

// Two-pole resonant low-pass in trapezoidal state-variable form. Both
// integrator states pass through a sine shaper that grows with the
// resonance, so a fully resonant filter rings but stays within [-1, 1].
struct LowPassFilter
{
    float cutoff;     // Hz; set by the owner, clamped just below Nyquist on use
    float resonance;  // 0..1; set by the owner
    float sampleRate; // rate the filter runs at
    float state[maxChannels][2];     // per channel: s1, s2
    float smoothedCutoff[maxChannels]; // cutoff in force per channel
    float g;       // last integrator gain
    // Per channel: the tan argument last evaluated and its tan, so that a
    // settled cutoff does not pay for tan every sample. Zeroed: tan(0) = 0.
    float gainArgument[maxChannels];
    float gainOfArgument[maxChannels];
    float damping; // last damping R
};

// Zeroes the filter (the cutoff then opens from 0 Hz), cutoff 20000 Hz, resonance 0.
void init (LowPassFilter& filter, float sampleRate);
// Filters every channel of the buffer in place.
void process (LowPassFilter& filter, const SignalBuffer& buffer);
// True when the next process call runs this channel as a fixed linear
// system, two frames at a time: cutoff follower settled, no shaper, cutoff
// not at Nyquist. Within float rounding of processSample, not to the bit.
bool runsLinearly (const LowPassFilter& filter, int channel);
// One sample of one channel; a channel outside 0..15 passes x through.
float processSample (LowPassFilter& filter, float x, int channel);
// v + r^2 (sin(sqrt(r) v) - v): identity at r = 0, sin(v) at r = 1.
float shape (float v, float r);

} // namespace tovalen
