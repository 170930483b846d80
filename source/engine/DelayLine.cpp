#include "engine/DelayLine.h"

#include "engine/DspHelpers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace tovalen
{

namespace
{
// Sample count of `ms` at the line's rate, truncated, never below 1 so that
// a fade always ends and never divides by zero.
int lengthOf (const DelayLine& line, float ms)
{
    const float samples = millisecondsToSamples (line.sampleRate, ms);
    if (! (samples >= 1.0f))
        return 1;
    return samples < 1.0e8f ? static_cast<int> (samples) : 100000000;
}

int jumpFadeLength (const DelayLine& line) { return 10 * fadeLength (line); }
int glideLength (const DelayLine& line) { return lengthOf (line, 10.0f); }

// Keeps a read delay inside 0..capacity; NaN counts as 0.
float clampDelay (float d, float cap)
{
    if (! (d >= 0.0f))
        return 0.0f;
    return d > cap ? cap : d;
}

int clampLength (int length, int cap)
{
    return std::clamp (length, 1, cap);
}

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

// Position in [0, length) after advancing from a position in [0, length] or beyond
// (a shortened loop folds the old position back into the new one).
int foldInto (int position, int length)
{
    if (position >= length)
        position %= length;
    else if (position < 0)
    {
        position %= length;
        if (position < 0)
            position += length;
    }
    return position;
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

// Copies n samples out of a ring of `cap` samples starting at `start`,
// in contiguous runs split at the end of the ring.
void copyFromRing (float* dst, const float* ring, int start, int n, int cap)
{
    while (n > 0)
    {
        const int run = std::min (n, cap - start);
        copyRun (dst, ring + start, run);
        dst += run;
        n -= run;
        start = 0;
    }
}

void copyToRing (float* ring, const float* src, int start, int n, int cap)
{
    while (n > 0)
    {
        const int run = std::min (n, cap - start);
        copyRun (ring + start, src, run);
        src += run;
        n -= run;
        start = 0;
    }
}
} // namespace

void init (DelayLine& line, int channels, int capacityFrames, float sampleRate, MemoryArena& arena)
{
    line = DelayLine {};
    const int cap = std::max (1, capacityFrames);
    const int count = std::clamp (channels, 1, maxChannels);

    line.sampleRate = sampleRate;
    line.delayTime = static_cast<float> (cap);
    for (int c = 0; c < maxChannels; ++c)
    {
        line.requestedLength[c] = cap;
        line.currentLength[c] = cap;
    }

    allocate (line.storage, count, cap, arena);
    allocate (line.scratch, 1, cap, arena);
}

void setTime (DelayLine& line, float t)
{
    const float d = clampDelay (t, static_cast<float> (capacity (line)));
    line.delayTime = d;
    line.jumpTarget = d;
}

int integerTime (const DelayLine& line)
{
    const float d = line.delayTime;
    // The float nearest INT_MAX is 2^31, which no longer fits.
    if (! (d > -2147483648.0f && d < 2147483648.0f))
        return INT_MIN;
    return std::min (static_cast<int> (d), capacity (line));
}

void write (DelayLine& line, int c, float x)
{
    FadeState& fade = line.writeFade[c];
    const int cap = capacity (line);
    const int F = fadeLength (line);

    switch (fade.state)
    {
        case FadeMode::stable:
            fade.gain = 1.0f;
            if (line.currentLength[c] != clampLength (line.requestedLength[c], cap))
            {
                fade.state = FadeMode::fade_out;
                fade.counter = F;
            }
            break;
        case FadeMode::fade_out:
            fade.counter -= 1;
            fade.gain = static_cast<float> (fade.counter) / static_cast<float> (F);
            if (fade.counter <= 0)
            {
                // Take the newest request; the next pass of the loop is written as silence.
                const int length = clampLength (line.requestedLength[c], cap);
                fade.state = FadeMode::clear;
                fade.counter = length;
                line.currentLength[c] = length;
            }
            break;
        case FadeMode::clear:
            fade.counter -= 1;
            fade.gain = 0.0f;
            if (fade.counter <= 0)
            {
                fade.state = FadeMode::fade_in;
                fade.counter = F;
            }
            break;
        case FadeMode::fade_in:
            fade.counter -= 1;
            fade.gain = 1.0f - static_cast<float> (fade.counter) / static_cast<float> (F);
            if (fade.counter <= 0)
                fade.state = FadeMode::stable;
            break;
    }

    const int length = line.currentLength[c];
    line.storage.channel[c][line.writePos[c]] = x * fade.gain;
    line.writePos[c] = foldInto (line.writePos[c] + 1, length);
}

float read (DelayLine& line, int c)
{
    FadeState& fade = line.readFade[c];
    LinearRamp& glide = line.glide[c];
    const int cap = capacity (line);
    const float capF = static_cast<float> (cap);

    fade.gain = 1.0f;
    float d = glide.current;

    switch (fade.state)
    {
        case FadeMode::stable:
            if (line.committedTime[c] == line.jumpTarget)
            {
                setTarget (glide, clampDelay (line.delayTime, capF), glideLength (line));
                d = next (glide);
            }
            else
            {
                fade.state = FadeMode::fade_out;
                fade.counter = jumpFadeLength (line);
            }
            break;
        case FadeMode::fade_out:
        {
            const int J = jumpFadeLength (line);
            fade.counter -= 1;
            fade.gain = static_cast<float> (fade.counter) / static_cast<float> (J);
            if (fade.counter <= 0)
            {
                // Silent now: move the read to the new time without a glide.
                fade.state = FadeMode::fade_in;
                fade.counter = J;
                resetTo (glide, line.jumpTarget);
                line.committedTime[c] = line.jumpTarget;
            }
            break;
        }
        case FadeMode::clear: // never entered on the read side
        case FadeMode::fade_in:
        {
            const int J = jumpFadeLength (line);
            fade.counter -= 1;
            fade.gain = 1.0f - static_cast<float> (fade.counter) / static_cast<float> (J);
            if (fade.counter <= 0)
                fade.state = FadeMode::stable;
            break;
        }
    }

    d = clampDelay (d, capF);
    float pos = static_cast<float> (line.writePos[c]) - d;
    if (pos < 0.0f)
        pos += capF;
    // pos + capacity can round up to exactly capacity in float: fold the
    // integer index back into the buffer rather than trusting the float.
    int i0 = static_cast<int> (pos);
    const float frac = pos - static_cast<float> (i0);
    if (i0 >= cap)
        i0 -= cap;
    if (i0 < 0)
        i0 = 0;
    int i1 = i0 + 1;
    if (i1 >= cap)
        i1 = 0;

    const float* s = line.storage.channel[c];
    return (s[i0] + (s[i1] - s[i0]) * frac) * line.writeFade[c].gain * fade.gain;
}

float pitchedRead (DelayLine& line, int c, float v, PitchedReadState& st)
{
    const int cap = capacity (line);
    const int L = line.currentLength[c];
    const int F = fadeLength (line);

    // A speed outside the octave range (or NaN) would stall or race the head.
    if (! (v >= -4.0f && v <= 4.0f))
        v = v > 4.0f ? 4.0f : (v < -4.0f ? -4.0f : 0.0f);

    // Collision point: a head at e moving at v meets the write head F samples later.
    const int r = roundHalfAway (static_cast<float> (F) * v);
    const int e = foldInto (line.writePos[c] + F - r, L);

    if (st.phase >= 1.0f)
    {
        const int step = v > 0.0f ? 1 : -1;
        const bool crossing = std::fabs (v - 1.0f) > 0.001f;
        const float* s = line.storage.channel[c];
        while (st.phase >= 1.0f)
        {
            if (st.fadeOutCount == 0 && st.fadeInCount == 0 && crossing
                && std::fabs (static_cast<float> (st.readIndex) - static_cast<float> (e)) <= 2.0f)
            {
                st.fadeOutCount = F;
                st.fadeInCount = F;
            }

            if (st.readIndex < 0 || st.readIndex >= cap)
                st.readIndex = foldInto (st.readIndex, L);
            st.history[st.historyPos] = s[st.readIndex];
            st.historyPos = static_cast<uint8_t> ((st.historyPos + 1u) & 3u);

            st.readIndex = foldInto (st.readIndex + step, L);
            st.phase -= 1.0f;
        }
    }

    // Catmull-Rom between y1 and y2, oldest sample first in playback order.
    const unsigned p = st.historyPos;
    const float y0 = st.history[p & 3u];
    const float y1 = st.history[(p + 1u) & 3u];
    const float y2 = st.history[(p + 2u) & 3u];
    const float y3 = st.history[(p + 3u) & 3u];
    const float f = st.phase;
    const float out = y1 + f * (0.5f * (y2 - y0)
                                + f * ((y0 + 2.0f * y2) - (2.5f * y1 + 0.5f * y3)
                                       + f * ((1.5f * y1 + 0.5f * y3) - (1.5f * y2 + 0.5f * y0))));

    float g = 1.0f;
    if (st.fadeOutCount > 0)
    {
        g = static_cast<float> (st.fadeOutCount) / static_cast<float> (F);
        st.fadeOutCount -= 1;
    }
    else if (st.fadeInCount > 0)
    {
        g = 1.0f - static_cast<float> (st.fadeInCount) / static_cast<float> (F);
        st.fadeInCount -= 1;
    }

    st.phase += std::fabs (v);
    return out * line.writeFade[c].gain * g;
}

void readAdd (DelayLine& line, const SignalBuffer& dst, float gain)
{
    const int cap = capacity (line);
    const int d = blockDelay (line);
    const int channels = std::min (line.storage.channels, dst.channels);

    for (int c = 0; c < channels; ++c)
    {
        const float* ring = line.storage.channel[c];
        float* out = dst.channel[c];
        int start = startOf (line.writePos[c], d, cap);
        int n = dst.frames;
        while (n > 0)
        {
            const int run = std::min (n, cap - start);
            addScaledRun (out, ring + start, gain, run);
            out += run;
            n -= run;
            start = 0;
        }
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
        int remaining = io.frames;

        // The scratch holds at most one capacity, so longer blocks go in pieces.
        while (remaining > 0)
        {
            const int n = std::min (remaining, cap);
            const int w = line.writePos[c];
            const int start = startOf (w, d, cap);

            if (start == w)
            {
                // Delay of exactly one capacity: each slot gives its old sample
                // to the block and takes the new one, so a swap does both.
                int pos = w;
                int left = n;
                float* chunk = samples;
                while (left > 0)
                {
                    const int run = std::min (left, cap - pos);
                    swapRun (ring + pos, chunk, run);
                    chunk += run;
                    left -= run;
                    pos = 0;
                }
            }
            else
            {
                float* held = line.scratch.channel[0];
                copyRun (held, samples, n);
                copyFromRing (samples, ring, start, n, cap);
                copyToRing (ring, held, w, n, cap);
            }

            line.writePos[c] = (w + n) % cap;
            samples += n;
            remaining -= n;
        }
    }
}

} // namespace tovalen
