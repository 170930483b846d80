#pragma once

#include "engine/DspHelpers.h"
#include "engine/LinearRamp.h"
#include "engine/MemoryArena.h"
#include "engine/SignalBuffer.h"

#include <algorithm>
#include <cstdint>

namespace tovalen
{

enum class FadeMode : int
{
    stable = 0,
    fade_out = 1,
    clear = 2,
    fade_in = 3
};

struct FadeState
{
    int counter;
    float gain;
    FadeMode state;
};

// Read head of a pitched read; owned by the caller, one per channel and
// reader, zeroed before first use.
struct PitchedReadState
{
    int readIndex;
    float phase;
    float history[4];
    uint8_t historyPos;
    int fadeOutCount;
    int fadeInCount;
};

// The engine's one store of past samples: up to 16 channels sharing one
// capacity (storage.frames). Per-sample write with a length-change cycle,
// fractional read (gliding or jumping), pitched read, and whole-block
// read/write at a fixed integer delay.
struct DelayLine
{
    float delayTime;                      // samples; glide target of the fractional read
    int requestedLength[maxChannels];     // loop length the owner asks for
    SignalBuffer storage;                 // channels x capacity
    int writePos[maxChannels];
    LinearRamp glide[maxChannels];        // read delay actually in force
    FadeState readFade[maxChannels];
    float jumpTarget;
    float committedTime[maxChannels];     // jump target last reached
    int currentLength[maxChannels];       // wrap length of write and pitched read
    FadeState writeFade[maxChannels];
    float sampleRate;
    // Lengths in samples at sampleRate, fixed by init so that the per-sample
    // paths need no division: length-change fade (20 ms), jump fade (200 ms)
    // and glide (10 ms).
    int fadeSamples;
    int jumpFadeSamples;
    int glideSamples;
};

// Zeroes the record and takes channels x capacity floats from the arena. A
// refused allocation leaves null channel pointers.
void init (DelayLine& line, int channels, int capacity, float sampleRate, MemoryArena& arena);

// Jump mode: a new time fades out (~200 ms), jumps, and fades back in.
void setTime (DelayLine& line, float t);

// Per-sample write; call after the read of the same frame.
inline void write (DelayLine& line, int channel, float x);
// Fractional read at delayTime (glide mode) or behind a jump fade.
inline float read (DelayLine& line, int channel);
// Read head travelling through the current loop at `speed` (negative plays backwards).
float pitchedRead (DelayLine& line, int channel, float speed, PitchedReadState& st);
// For each of the n samples: y = pitchedRead (line, channel, speed, st),
// write (line, channel, samples[t]), samples[t] = y. The same arithmetic as
// those calls, with the per-call constants worked out once.
void pitchedReadWrite (DelayLine& line, int channel, float speed, PitchedReadState& st, float* samples, int n);

// The write and read state machines while a length change or a jump is under
// way; write and read handle the settled state inline and hand over to these.
void writeChangingLength (DelayLine& line, int channel, float x);
float readFading (DelayLine& line, int channel);

// Block operations at the whole-sample delay (int) delayTime; call readAdd before blockWrite.
void readAdd (DelayLine& line, const SignalBuffer& dst, float gain);
void blockWrite (DelayLine& line, const SignalBuffer& src);
void processInPlace (DelayLine& line, const SignalBuffer& io);

// The settled echo path of a per-sample line, one block at a time. True when
// channel c glides at rest on a whole-sample delay longer than n, loops its
// full capacity and writes at gain 1: then no read of the next n frames sees
// a slot written in them, so all n reads may come before the writes.
bool readsAheadOfWrites (const DelayLine& line, int c, int n);
// While readsAheadOfWrites holds: the next n per-sample reads of channel c,
// to the bit. Follow with blockWrite of the same n frames.
void readBlock (DelayLine& line, int c, float* out, int n);

// The 20 ms fade length in samples at the rate given to init, never below 1
// so that a fade always ends. Inline: the per-sample paths ask for it.
inline int fadeLength (const DelayLine& line)
{
    const float samples = line.sampleRate / 1000.0f * 20.0f;
    if (! (samples >= 1.0f))
        return 1;
    return samples < 1.0e8f ? static_cast<int> (samples) : 100000000;
}
// min((int) delayTime, capacity); a delayTime outside the int range counts as INT_MIN.
int integerTime (const DelayLine& line);

inline int capacity (const DelayLine& line) { return line.storage.frames; }

namespace delay_detail
{
// Keeps a read delay inside 0..capacity; NaN counts as 0.
inline float clampDelay (float d, float cap)
{
    if (! (d >= 0.0f))
        return 0.0f;
    return d > cap ? cap : d;
}

// Position in [0, length) after advancing from a position in [0, length] or beyond
// (a shortened loop folds the old position back into the new one). One step
// covers the usual case; the remainder only a position more than a loop away.
inline int foldInto (int position, int length)
{
    if (position >= length)
    {
        position -= length;
        if (position >= length)
            position %= length;
    }
    else if (position < 0)
    {
        position += length;
        if (position < 0)
        {
            position %= length;
            if (position < 0)
                position += length;
        }
    }
    return position;
}

// Linear interpolation at d (already within 0..capacity) behind the write
// head at writePos in the ring s of cap samples.
inline float interpolateAt (const float* s, int writePos, int cap, float d)
{
    const float capF = static_cast<float> (cap);
    float pos = static_cast<float> (writePos) - d;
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
    return s[i0] + (s[i1] - s[i0]) * frac;
}

inline float interpolate (const DelayLine& line, int c, float d)
{
    return interpolateAt (line.storage.channel[c], line.writePos[c], capacity (line), d);
}
} // namespace delay_detail

// The write is settled while no length change is pending or under way; it
// then stays settled until requestedLength changes.
inline bool writeSettled (const DelayLine& line, int c)
{
    return line.writeFade[c].state == FadeMode::stable
        && line.currentLength[c] == std::clamp (line.requestedLength[c], 1, capacity (line));
}

// The read is settled while it glides with no jump pending or under way; it
// then stays settled until setTime.
inline bool readSettled (const DelayLine& line, int c)
{
    return line.readFade[c].state == FadeMode::stable && line.committedTime[c] == line.jumpTarget;
}

// A settled read whose glide rests on delayTime reads at that fixed delay
// until delayTime changes.
inline bool glideAtRest (const DelayLine& line, int c)
{
    const LinearRamp& glide = line.glide[c];
    return glide.initialised && glide.remaining < 1 && glide.current == glide.target
        && glide.target == delay_detail::clampDelay (line.delayTime, static_cast<float> (capacity (line)));
}

inline void write (DelayLine& line, int c, float x)
{
    if (writeSettled (line, c))
    {
        const int length = line.currentLength[c];
        line.writeFade[c].gain = 1.0f;
        int& position = line.writePos[c];
        line.storage.channel[c][position] = x; // x times the settled gain of 1
        const int next = position + 1;
        position = static_cast<unsigned> (next) < static_cast<unsigned> (length) ? next
                                                                                : delay_detail::foldInto (next, length);
        return;
    }
    writeChangingLength (line, c, x);
}

inline float read (DelayLine& line, int c)
{
    if (readSettled (line, c))
    {
        LinearRamp& glide = line.glide[c];
        const float capF = static_cast<float> (capacity (line));
        line.readFade[c].gain = 1.0f;
        const float target = delay_detail::clampDelay (line.delayTime, capF);
        setTarget (glide, target, line.glideSamples);
        const float d = delay_detail::clampDelay (next (glide), capF);
        // The settled read fade's gain of 1 leaves the product as it is.
        return delay_detail::interpolate (line, c, d) * line.writeFade[c].gain;
    }
    return readFading (line, c);
}

} // namespace tovalen
