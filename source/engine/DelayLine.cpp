/*
 * Sets up the multi-channel delay line and runs the slow paths of its per-sample write and read.
 * Each path is a state machine stepped once per call. A new loop length fades the write out,
 * writes one full new loop of silence, then fades back in. A new jump time fades the read out,
 * moves it, then fades it in. The inline write and read hand over here only while such a change is
 * pending or under way.
 */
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
    // Values at or above 1e8, including infinity, are capped so the int cast stays in range.
    return samples < 1.0e8f ? static_cast<int> (samples) : 100000000;
}

int clampLength (int length, int cap)
{
    return std::clamp (length, 1, cap);
}

} // namespace

void init (DelayLine& line, int channels, int capacityFrames, float sampleRate, MemoryArena& arena)
{
    line = DelayLine {};
    const int cap = std::max (1, capacityFrames);
    const int count = std::clamp (channels, 1, maxChannels);

    line.sampleRate = sampleRate;
    line.fadeSamples = fadeLength (line);
    // At 48000 Hz, fadeSamples is 960 and a jump fade lasts 9600 samples.
    line.jumpFadeSamples = 10 * line.fadeSamples;
    line.glideSamples = lengthOf (sampleRate, 10.0f);
    // jumpTarget and committedTime stay 0 from the reset, so each read starts in glide mode rather
    // than with a jump.
    line.delayTime = static_cast<float> (cap);
    for (int c = 0; c < maxChannels; ++c)
    {
        line.requestedLength[c] = cap;
        line.currentLength[c] = cap;
    }

    allocate (line.storage, count, cap, arena);
}

void setTime (DelayLine& line, float t)
{
    // A clamped time unequal to a channel's committedTime sends that read into a jump fade; an
    // equal one only glides.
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
            // The request is clamped to 1..capacity before the comparison, so a request outside
            // that range that clamps to the current length starts no fade.
            if (line.currentLength[c] != clampLength (line.requestedLength[c], cap))
            {
                fade.state = FadeMode::fade_out;
                fade.counter = F;
            }
            break;
        case FadeMode::fade_out:
            fade.counter -= 1;
            // Example: with F = 960 the gain steps from 959/960 down to 0.
            fade.gain = static_cast<float> (fade.counter) / static_cast<float> (F);
            if (fade.counter <= 0)
            {
                // Take the newest request; the next pass of the loop is written as silence.
                const int length = clampLength (line.requestedLength[c], cap);
                fade.state = FadeMode::clear;
                // The silent pass lasts exactly one new loop, so every slot of the new loop is
                // written with 0 before the fade-in.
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
            // The gain climbs from 1/F to 1; the final fade_in sample writes at full level.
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
            // The sample that starts the fade is still read at gain 1 from the unchanged glide
            // position.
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
                // The last silent sample still read the old position; from the next sample the
                // read sits at the new time.
                line.committedTime[c] = line.jumpTarget;
            }
            break;
        }
        case FadeMode::clear: // never entered on the read side
        case FadeMode::fade_in:
        {
            const int J = line.jumpFadeSamples;
            fade.counter -= 1;
            // The glide does not advance here, so the read holds at the jump target until the
            // stable state resumes gliding toward delayTime.
            fade.gain = 1.0f - static_cast<float> (fade.counter) / static_cast<float> (J);
            if (fade.counter <= 0)
                fade.state = FadeMode::stable;
            break;
        }
    }

    d = clampDelay (d, capF);
    // The write fade's gain also mutes the read while the loop length changes.
    return delay_detail::interpolate (line, c, d) * line.writeFade[c].gain * fade.gain;
}

} // namespace tovalen
