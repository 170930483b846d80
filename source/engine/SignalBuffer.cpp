#include "engine/SignalBuffer.h"

#include "engine/LinearRamp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tovalen
{

// The loops below are plain counted loops over restrict-qualified pointers so
// that the compiler turns them into four- and eight-wide vector code.

namespace
{
const float* sourceChannel (const SignalBuffer& src, int c)
{
    return src.channel[c % src.channels];
}

void multiplyInto (float* __restrict dst, float g, int n)
{
    for (int t = 0; t < n; ++t)
        dst[t] *= g;
}

void addInto (float* __restrict dst, const float* __restrict src, int n)
{
    for (int t = 0; t < n; ++t)
        dst[t] += src[t];
}

void addScaledInto (float* __restrict dst, const float* __restrict src, float g, int n)
{
    for (int t = 0; t < n; ++t)
        dst[t] += g * src[t];
}

// Samples of the ramp that still glide within n frames; the rest sit at target.
int rampingFrames (const LinearRamp& ramp, int n)
{
    return std::min (n, ramp.remaining);
}
} // namespace

void allocate (SignalBuffer& buffer, int channels, int frames, MemoryArena& arena)
{
    buffer = {};
    buffer.channels = std::clamp (channels, 0, maxChannels);
    buffer.frames = frames;
    // A byte count that does not fit 32 bits is refused, not wrapped.
    const uint64_t bytes = sizeof (float) * static_cast<uint64_t> (frames < 0 ? 0 : frames);
    for (int c = 0; c < buffer.channels; ++c)
    {
        if (frames < 0 || bytes > UINT32_MAX)
            arena.exhausted = true;
        else
            buffer.channel[c] = static_cast<float*> (allocSamples (arena, static_cast<uint32_t> (bytes)));
    }
}

void clone (SignalBuffer& buffer, const SignalBuffer& other, MemoryArena& arena)
{
    allocate (buffer, other.channels, other.frames, arena);
    // The arena may have been exhausted earlier by someone else: what counts
    // is whether this buffer got its memory.
    for (int c = 0; c < buffer.channels; ++c)
        if (buffer.channel[c] == nullptr)
            return;
    copyFrom (buffer, other);
}

SignalBuffer channelRange (const SignalBuffer& buffer, int first, int count)
{
    SignalBuffer view;
    view.channels = count;
    view.frames = buffer.frames;
    for (int c = 0; c < count; ++c)
        view.channel[c] = buffer.channel[first + c];
    return view;
}

SignalBuffer frameRange (const SignalBuffer& buffer, int offset, int count)
{
    SignalBuffer view;
    view.channels = buffer.channels;
    view.frames = count;
    for (int c = 0; c < buffer.channels; ++c)
        view.channel[c] = buffer.channel[c] + offset;
    return view;
}

void copyFrom (const SignalBuffer& dst, const SignalBuffer& src)
{
    if (src.channels <= 0)
        return;
    for (int c = 0; c < dst.channels; ++c)
    {
        const float* s = sourceChannel (src, c);
        if (s != dst.channel[c])
            std::memmove (dst.channel[c], s, sizeof (float) * static_cast<size_t> (dst.frames));
    }
}

void add (const SignalBuffer& dst, const SignalBuffer& src)
{
    if (src.channels <= 0)
        return;
    for (int c = 0; c < dst.channels; ++c)
        addInto (dst.channel[c], sourceChannel (src, c), dst.frames);
}

void scale (const SignalBuffer& dst, float x)
{
    for (int c = 0; c < dst.channels; ++c)
        multiplyInto (dst.channel[c], x, dst.frames);
}

void addScaled (const SignalBuffer& dst, const SignalBuffer& src, float x)
{
    if (src.channels <= 0)
        return;
    for (int c = 0; c < dst.channels; ++c)
        addScaledInto (dst.channel[c], sourceChannel (src, c), x, dst.frames);
}

void scaleRamped (const SignalBuffer& dst, LinearRamp& ramp, float x)
{
    const int n = dst.frames;
    const int gliding = rampingFrames (ramp, n);
    LinearRamp after = ramp;

    // Every channel receives the same gain sequence, so each replays the ramp
    // from the same starting state; the gliding part runs sample by sample.
    for (int c = 0; c < dst.channels; ++c)
    {
        LinearRamp local = ramp;
        float* d = dst.channel[c];
        for (int t = 0; t < gliding; ++t)
            d[t] *= next (local) * x;
        after = local;
    }
    if (dst.channels <= 0)
        for (int t = 0; t < gliding; ++t)
            next (after);

    if (gliding < n)
    {
        // Past the glide next() returns target exactly.
        const float g = after.target * x;
        for (int c = 0; c < dst.channels; ++c)
            multiplyInto (dst.channel[c] + gliding, g, n - gliding);
        after.current = after.target;
    }
    ramp = after;
}

void addRamped (const SignalBuffer& dst, const SignalBuffer& src, LinearRamp& ramp)
{
    const int n = dst.frames;
    const int gliding = rampingFrames (ramp, n);
    // An empty source adds nothing, but the ramp still advances by n.
    const int channels = src.channels > 0 ? dst.channels : 0;
    LinearRamp after = ramp;

    for (int c = 0; c < channels; ++c)
    {
        LinearRamp local = ramp;
        float* d = dst.channel[c];
        const float* s = sourceChannel (src, c);
        for (int t = 0; t < gliding; ++t)
            d[t] += next (local) * s[t];
        after = local;
    }
    if (channels <= 0)
        for (int t = 0; t < gliding; ++t)
            next (after);

    if (gliding < n)
    {
        const float g = after.target;
        for (int c = 0; c < channels; ++c)
            addScaledInto (dst.channel[c] + gliding, sourceChannel (src, c) + gliding, g, n - gliding);
        after.current = after.target;
    }
    ramp = after;
}

void clear (const SignalBuffer& dst)
{
    for (int c = 0; c < dst.channels; ++c)
        std::memset (dst.channel[c], 0, sizeof (float) * static_cast<size_t> (dst.frames));
}

namespace
{
// A float is NaN or infinite exactly when all its exponent bits are set.
// Testing the bits, not the value, keeps the check a branch-free integer
// loop the compiler vectorises, whatever the floating-point mode.
constexpr uint32_t exponentBits = 0x7f800000u;

bool isNonFinite (float v)
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return (bits & exponentBits) == exponentBits;
}
} // namespace

bool allFinite (const SignalBuffer& buffer)
{
    uint32_t bad = 0;
    for (int c = 0; c < buffer.channels; ++c)
    {
        const float* x = buffer.channel[c];
        for (int t = 0; t < buffer.frames; ++t)
            bad |= isNonFinite (x[t]) ? 1u : 0u;
    }
    return bad == 0;
}

void zeroNonFinite (const SignalBuffer& buffer)
{
    for (int c = 0; c < buffer.channels; ++c)
    {
        float* x = buffer.channel[c];
        for (int t = 0; t < buffer.frames; ++t)
            if (isNonFinite (x[t]))
                x[t] = 0.0f;
    }
}

} // namespace tovalen
