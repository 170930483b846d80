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
using delay_detail::clampDelay;
using delay_detail::foldInto;

// Sample count of `ms` at the line's rate, truncated, never below 1 so that
// a fade always ends and never divides by zero.
int lengthOf (float sampleRate, float ms)
{
    const float samples = millisecondsToSamples (sampleRate, ms);
    if (! (samples >= 1.0f))
        return 1;
    return samples < 1.0e8f ? static_cast<int> (samples) : 100000000;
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

void copyFromRing (float* dst, const float* ring, int start, int n, int cap)
{
    forEachRingRun (start, n, cap, [=] (int at, int offset, int run) { copyRun (dst + offset, ring + at, run); });
}

void copyToRing (float* ring, const float* src, int start, int n, int cap)
{
    forEachRingRun (start, n, cap, [=] (int at, int offset, int run) { copyRun (ring + at, src + offset, run); });
}
} // namespace

void init (DelayLine& line, int channels, int capacityFrames, float sampleRate, MemoryArena& arena)
{
    line = DelayLine {};
    const int cap = std::max (1, capacityFrames);
    const int count = std::clamp (channels, 1, maxChannels);

    line.sampleRate = sampleRate;
    line.fadeSamples = fadeLength (line);
    line.jumpFadeSamples = 10 * line.fadeSamples;
    line.glideSamples = lengthOf (sampleRate, 10.0f);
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

void writeChangingLength (DelayLine& line, int c, float x)
{
    FadeState& fade = line.writeFade[c];
    const int cap = capacity (line);
    const int F = line.fadeSamples;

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

float readFading (DelayLine& line, int c)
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
                setTarget (glide, clampDelay (line.delayTime, capF), line.glideSamples);
                d = next (glide);
            }
            else
            {
                fade.state = FadeMode::fade_out;
                fade.counter = line.jumpFadeSamples;
            }
            break;
        case FadeMode::fade_out:
        {
            const int J = line.jumpFadeSamples;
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
            const int J = line.jumpFadeSamples;
            fade.counter -= 1;
            fade.gain = 1.0f - static_cast<float> (fade.counter) / static_cast<float> (J);
            if (fade.counter <= 0)
                fade.state = FadeMode::stable;
            break;
        }
    }

    d = clampDelay (d, capF);
    return delay_detail::interpolate (line, c, d) * line.writeFade[c].gain * fade.gain;
}

namespace
{
// What a pitched read works out from the speed and the rate alone.
struct PitchedSpeed
{
    float speed;     // within -4..4
    float advance;   // |speed|, the read head's phase step per output sample
    int fade;        // F, the crossing fade length
    int lead;        // round (F x speed): how far the head travels during a fade
    int step;        // +1 or -1
    bool crossing;   // a head not at unit speed meets the write head
};

PitchedSpeed pitchedSpeed (const DelayLine& line, float v)
{
    // A speed outside the octave range (or NaN) would stall or race the head.
    if (! (v >= -4.0f && v <= 4.0f))
        v = v > 4.0f ? 4.0f : (v < -4.0f ? -4.0f : 0.0f);
    PitchedSpeed ps {};
    ps.speed = v;
    ps.advance = std::fabs (v);
    ps.fade = line.fadeSamples;
    ps.lead = roundHalfAway (static_cast<float> (ps.fade) * v);
    ps.step = v > 0.0f ? 1 : -1;
    ps.crossing = std::fabs (v - 1.0f) > 0.001f;
    return ps;
}

inline float pitchedStep (DelayLine& line, int c, const PitchedSpeed& ps, PitchedReadState& st)
{
    const int L = line.currentLength[c];
    const int F = ps.fade;

    if (st.phase >= 1.0f)
    {
        const int cap = capacity (line);
        // Collision point: a head at e moving at v meets the write head F samples later.
        const int e = foldInto (line.writePos[c] + F - ps.lead, L);
        const float* s = line.storage.channel[c];
        while (st.phase >= 1.0f)
        {
            if (st.fadeOutCount == 0 && st.fadeInCount == 0 && ps.crossing
                && std::fabs (static_cast<float> (st.readIndex) - static_cast<float> (e)) <= 2.0f)
            {
                st.fadeOutCount = F;
                st.fadeInCount = F;
            }

            if (st.readIndex < 0 || st.readIndex >= cap)
                st.readIndex = foldInto (st.readIndex, L);
            st.history[st.historyPos] = s[st.readIndex];
            st.historyPos = static_cast<uint8_t> ((st.historyPos + 1u) & 3u);

            st.readIndex = foldInto (st.readIndex + ps.step, L);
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

    st.phase += ps.advance;
    return out * line.writeFade[c].gain * g;
}
} // namespace

float pitchedRead (DelayLine& line, int c, float v, PitchedReadState& st)
{
    return pitchedStep (line, c, pitchedSpeed (line, v), st);
}

void pitchedReadWrite (DelayLine& line, int c, float v, PitchedReadState& st, float* samples, int n)
{
    const PitchedSpeed ps = pitchedSpeed (line, v);
    if (! writeSettled (line, c))
    {
        for (int t = 0; t < n; ++t)
        {
            const float y = pitchedStep (line, c, ps, st);
            write (line, c, samples[t]);
            samples[t] = y;
        }
        return;
    }
    if (n <= 0)
        return;

    // Settled write: nothing inside this loop can start a length change, so
    // the loop length stays put and the write gain is 1 after the first write.
    // The heads and the history live in locals; history y0..y3 is the ring
    // read oldest first, so a new sample shifts it along.
    const int cap = capacity (line);
    const int L = line.currentLength[c];
    const int F = ps.fade;
    const float Ff = static_cast<float> (F);
    float* s = line.storage.channel[c];
    int writeAt = line.writePos[c];
    float writeGain = line.writeFade[c].gain;
    int readIndex = st.readIndex;
    float phase = st.phase;
    int fadeOut = st.fadeOutCount;
    int fadeIn = st.fadeInCount;
    unsigned ringPos = st.historyPos;
    float y0 = st.history[ringPos & 3u];
    float y1 = st.history[(ringPos + 1u) & 3u];
    float y2 = st.history[(ringPos + 2u) & 3u];
    float y3 = st.history[(ringPos + 3u) & 3u];

    for (int t = 0; t < n; ++t)
    {
        if (phase >= 1.0f)
        {
            const int e = foldInto (writeAt + F - ps.lead, L);
            while (phase >= 1.0f)
            {
                if (fadeOut == 0 && fadeIn == 0 && ps.crossing
                    && std::fabs (static_cast<float> (readIndex) - static_cast<float> (e)) <= 2.0f)
                {
                    fadeOut = F;
                    fadeIn = F;
                }
                if (readIndex < 0 || readIndex >= cap)
                    readIndex = foldInto (readIndex, L);
                y0 = y1;
                y1 = y2;
                y2 = y3;
                y3 = s[readIndex];
                ++ringPos;
                readIndex = foldInto (readIndex + ps.step, L);
                phase -= 1.0f;
            }
        }

        const float f = phase;
        const float out = y1 + f * (0.5f * (y2 - y0)
                                    + f * ((y0 + 2.0f * y2) - (2.5f * y1 + 0.5f * y3)
                                           + f * ((1.5f * y1 + 0.5f * y3) - (1.5f * y2 + 0.5f * y0))));
        float g = 1.0f;
        if (fadeOut > 0)
        {
            g = static_cast<float> (fadeOut) / Ff;
            fadeOut -= 1;
        }
        else if (fadeIn > 0)
        {
            g = 1.0f - static_cast<float> (fadeIn) / Ff;
            fadeIn -= 1;
        }
        phase += ps.advance;
        const float y = out * writeGain * g;

        s[writeAt] = samples[t];
        const int next = writeAt + 1;
        writeAt = static_cast<unsigned> (next) < static_cast<unsigned> (L) ? next : foldInto (next, L);
        writeGain = 1.0f;
        samples[t] = y;
    }

    line.writePos[c] = writeAt;
    line.writeFade[c].gain = 1.0f;
    st.readIndex = readIndex;
    st.phase = phase;
    st.fadeOutCount = fadeOut;
    st.fadeInCount = fadeIn;
    ringPos &= 3u;
    st.historyPos = static_cast<uint8_t> (ringPos);
    st.history[ringPos] = y0;
    st.history[(ringPos + 1u) & 3u] = y1;
    st.history[(ringPos + 2u) & 3u] = y2;
    st.history[(ringPos + 3u) & 3u] = y3;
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
                forEachRingRun (w, n, cap, [=] (int at, int offset, int run) { swapRun (ring + at, samples + offset, run); });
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
