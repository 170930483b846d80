#pragma once

#include "engine/LinearRamp.h"
#include "engine/MemoryArena.h"
#include "engine/SignalBuffer.h"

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
    SignalBuffer scratch;                 // 1 x capacity, for processInPlace
    int writePos[maxChannels];
    LinearRamp glide[maxChannels];        // read delay actually in force
    FadeState readFade[maxChannels];
    float jumpTarget;
    float committedTime[maxChannels];     // jump target last reached
    int currentLength[maxChannels];       // wrap length of write and pitched read
    FadeState writeFade[maxChannels];
    float sampleRate;
};

// Zeroes the record and takes channels x capacity floats plus one scratch
// channel from the arena. A refused allocation leaves null channel pointers.
void init (DelayLine& line, int channels, int capacity, float sampleRate, MemoryArena& arena);

// Jump mode: a new time fades out (~200 ms), jumps, and fades back in.
void setTime (DelayLine& line, float t);

// Per-sample write; call after the read of the same frame.
void write (DelayLine& line, int channel, float x);
// Fractional read at delayTime (glide mode) or behind a jump fade.
float read (DelayLine& line, int channel);
// Read head travelling through the current loop at `speed` (negative plays backwards).
float pitchedRead (DelayLine& line, int channel, float speed, PitchedReadState& st);

// Block operations at the whole-sample delay (int) delayTime; call readAdd before blockWrite.
void readAdd (DelayLine& line, const SignalBuffer& dst, float gain);
void blockWrite (DelayLine& line, const SignalBuffer& src);
void processInPlace (DelayLine& line, const SignalBuffer& io);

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

} // namespace tovalen
