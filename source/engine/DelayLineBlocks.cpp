// Block operations of the delay line: whole blocks read and written at a
// fixed whole-sample delay, for the diffusers, the feedback network, the
// shimmer delay and the settled echo loop.
#include "engine/DelayLine.h"

#include <algorithm>
#include <cstring>

namespace tovalen
{

namespace
{
using delay_detail::clampDelay;

// Whole-sample delay of the block operations, kept within 0..capacity.
int blockDelay (const DelayLine& line)
{
    const int cap = capacity (line);
    const float d = clampDelay (line.delayTime, static_cast<float> (cap));
    return std::min (static_cast<int> (d), cap);
}

int startOf (int writePos, int d, int cap)
{
    int start = writePos - d;
    if (start < 0)
        start += cap;
    return start >= cap ? start - cap : start;
}

void addScaledRun (float* __restrict dst, const float* __restrict src, float gain, int n)
{
    for (int t = 0; t < n; ++t)
        dst[t] += gain * src[t];
}

void swapRun (float* __restrict a, float* __restrict b, int n)
{
    for (int t = 0; t < n; ++t)
    {
        const float held = a[t];
        a[t] = b[t];
        b[t] = held;
    }
}

void copyRun (float* dst, const float* src, int n)
{
    std::memcpy (dst, src, sizeof (float) * static_cast<size_t> (n));
}

// Splits n samples from `start` in a ring of `cap` samples into contiguous
// runs at the ring's end: fn (ringIndex, blockOffset, runLength) for each.
template <typename RunFn>
void forEachRingRun (int start, int n, int cap, RunFn&& fn)
{
    for (int offset = 0; offset < n;)
    {
        const int run = std::min (n - offset, cap - start);
        fn (start, offset, run);
        offset += run;
        start = 0;
    }
}

void copyToRing (float* ring, const float* src, int start, int n, int cap)
{
    forEachRingRun (start, n, cap, [=] (int at, int offset, int run) { copyRun (ring + at, src + offset, run); });
}

// n frames read at a whole-sample delay from slot `at` of a ring run that
// ends the ring when `endsRing`: the interpolation of interpolateAt with its
// fraction of exactly 0, so the sums are those of the per-sample read.
void readWholeRun (float* __restrict y, const float* __restrict ring, int at, int n, bool endsRing, int cap)
{
    const float frac = 0.0f;
    const float* __restrict s = ring + at;
    // Frames whose second tap stays inside the run.
    const int inside = endsRing ? n - 1 : n;
    for (int t = 0; t < inside; ++t)
        y[t] = s[t] + (s[t + 1] - s[t]) * frac;
    if (endsRing && n > 0)
        y[n - 1] = ring[cap - 1] + (ring[0] - ring[cap - 1]) * frac;
}
} // namespace

void readAdd (DelayLine& line, const SignalBuffer& dst, float gain)
{
    const int cap = capacity (line);
    const int d = blockDelay (line);
    const int channels = std::min (line.storage.channels, dst.channels);

    for (int c = 0; c < channels; ++c)
    {
        const float* ring = line.storage.channel[c];
        float* out = dst.channel[c];
        forEachRingRun (startOf (line.writePos[c], d, cap), dst.frames, cap, [=] (int at, int offset, int run) {
            addScaledRun (out + offset, ring + at, gain, run);
        });
    }
}

void blockWrite (DelayLine& line, const SignalBuffer& src)
{
    if (src.channels <= 0)
        return;
    const int cap = capacity (line);
    const int n = src.frames;

    for (int c = 0; c < line.storage.channels; ++c)
    {
        const float* in = src.channel[c % src.channels];
        // Only the newest `capacity` samples of an over-long block survive.
        const int kept = std::min (n, cap);
        const int skipped = n - kept;
        const int start = (line.writePos[c] + skipped) % cap;
        copyToRing (line.storage.channel[c], in + skipped, start, kept, cap);
        line.writePos[c] = static_cast<int> ((static_cast<long long> (line.writePos[c]) + n) % cap);
    }
}

void processInPlace (DelayLine& line, const SignalBuffer& io)
{
    const int cap = capacity (line);
    const int d = blockDelay (line);
    const int channels = std::min (line.storage.channels, io.channels);

    for (int c = 0; c < channels; ++c)
    {
        float* ring = line.storage.channel[c];
        float* samples = io.channel[c];
        const int n = io.frames;
        const int w = line.writePos[c];
        const int start = startOf (w, d, cap);

        if (start == w)
        {
            // Delay of exactly one capacity: each slot gives its old sample
            // to the block and takes the new one, so a swap does both.
            forEachRingRun (w, n, cap, [=] (int at, int offset, int run) { swapRun (ring + at, samples + offset, run); });
        }
        else
        {
            // Frame by frame, each read before its write: a delay shorter
            // than the block then reads what this block wrote.
            int r = start, at = w;
            for (int k = 0; k < n; ++k)
            {
                const float y = ring[r];
                ring[at] = samples[k];
                samples[k] = y;
                r = r + 1 == cap ? 0 : r + 1;
                at = at + 1 == cap ? 0 : at + 1;
            }
        }
        line.writePos[c] = static_cast<int> ((static_cast<long long> (w) + n) % cap);
    }
}

bool readsAheadOfWrites (const DelayLine& line, int c, int n)
{
    const int cap = capacity (line);
    const float d = clampDelay (line.glide[c].target, static_cast<float> (cap));
    return n > 0 && readSettled (line, c) && writeSettled (line, c) && glideAtRest (line, c)
        && line.currentLength[c] == cap && line.writeFade[c].gain == 1.0f
        && d == static_cast<float> (static_cast<int> (d)) && static_cast<int> (d) - 1 >= n;
}

void readBlock (DelayLine& line, int c, float* out, int n)
{
    const int cap = capacity (line);
    const int d = static_cast<int> (clampDelay (line.glide[c].target, static_cast<float> (cap)));
    const float* ring = line.storage.channel[c];
    forEachRingRun (startOf (line.writePos[c], d, cap), n, cap, [=] (int at, int offset, int run) {
        readWholeRun (out + offset, ring, at, run, at + run == cap, cap);
    });
    line.readFade[c].gain = 1.0f;
}

} // namespace tovalen
