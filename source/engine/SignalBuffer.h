#pragma once

#include "engine/MemoryArena.h"

namespace tovalen
{

struct LinearRamp;

constexpr int maxChannels = 16;

// Non-owning view of up to 16 channels of samples. Operations that write
// samples take the view by const reference: the view itself never changes.
struct SignalBuffer
{
    float* channel[maxChannels] = {};
    int channels = 0;
    int frames = 0;
};

// Clears the view, sets its shape and takes channels x frames floats from the arena.
void allocate (SignalBuffer& buffer, int channels, int frames, MemoryArena& arena);
// Allocates the shape of `other` and copies its samples.
void clone (SignalBuffer& buffer, const SignalBuffer& other, MemoryArena& arena);

SignalBuffer channelRange (const SignalBuffer& buffer, int first, int count);
SignalBuffer frameRange (const SignalBuffer& buffer, int offset, int count);

// In all of the following, n = dst.frames and source channel c is
// src.channel[c % src.channels], so a stereo source feeds wider targets L, R, L, R...
void copyFrom (const SignalBuffer& dst, const SignalBuffer& src);
void add (const SignalBuffer& dst, const SignalBuffer& src);
void scale (const SignalBuffer& dst, float x);
void addScaled (const SignalBuffer& dst, const SignalBuffer& src, float x);
// dst[c][t] *= g(t) * x, where g is what n calls of next(ramp) give; the ramp advances by n.
void scaleRamped (const SignalBuffer& dst, LinearRamp& ramp, float x);
// dst[c][t] += g(t) * src[c][t], same g; the ramp advances by n.
void addRamped (const SignalBuffer& dst, const SignalBuffer& src, LinearRamp& ramp);
// Sets the first n samples of every channel to zero.
void clear (const SignalBuffer& dst);
// True when no sample of the first n of any channel is NaN or infinite.
bool allFinite (const SignalBuffer& buffer);
// Sets every NaN or infinite sample to zero; the others are left as they are.
void zeroNonFinite (const SignalBuffer& buffer);

} // namespace tovalen
