#include "engine/LowPassFilter.h"

#include <algorithm>
#include <cmath>

namespace tovalen
{

namespace
{
constexpr float twoPi = 6.2831855f;

// Values that stay fixed while a block runs.
struct Coefficients
{
    float smoothing; // one-pole coefficient of the cutoff follower
    float radiansPerHz;
    float a;         // sqrt(resonance): argument scale of the shaper
    float damping;   // R = 1 - resonance^(1/4)
    float r2;        // resonance^2: depth of the shaper
};

Coefficients prepareBlock (LowPassFilter& filter)
{
    // The clamped cutoff is stored back so that the owner sees what is in force.
    filter.cutoff = std::min (filter.cutoff, 0.5f * filter.sampleRate);

    // Outside 0..1 the damping turns negative (unstable) or the square roots
    // fail, so the filter treats such a resonance as the nearest valid one.
    const float resonance = std::clamp (filter.resonance, 0.0f, 1.0f);

    Coefficients k;
    // 0.001 at 48 kHz, scaled so the follower's time constant (about 20.8 ms) holds at any rate.
    k.smoothing = 48000.0f / filter.sampleRate * 0.001f;
    k.radiansPerHz = twoPi * (1.0f / filter.sampleRate) * 0.5f;
    k.a = std::sqrt (resonance);
    k.damping = 1.0f - std::sqrt (k.a);
    k.r2 = resonance * resonance;
    filter.damping = k.damping;
    return k;
}

float tick (LowPassFilter& filter, const Coefficients& k, float x, int channel)
{
    float& s1 = filter.state[channel][0];
    float& s2 = filter.state[channel][1];
    float& fc = filter.smoothedCutoff[channel];

    // Follow the cutoff.
    fc += k.smoothing * (filter.cutoff - fc);

    // Integrator gain tan(pi fc / fs).
    const float g = std::tan (fc * k.radiansPerHz);
    filter.g = g;

    // Solve the trapezoidal loop for the first integrator's input.
    const float twoR = 2.0f * k.damping;
    const float u = g * (x - (twoR + g) * s1 - s2) / (1.0f + twoR * g + g * g);

    // Band-pass integrator, then its shaped state.
    const float bp = s1 + u;
    const float w1 = bp + u;
    s1 = w1 + k.r2 * (std::sin (k.a * w1) - w1);

    // Low-pass integrator, then its shaped state.
    const float lp = s2 + g * bp;
    const float w2 = lp + g * bp;
    s2 = w2 + k.r2 * (std::sin (k.a * w2) - w2);

    return lp;
}
} // namespace

void init (LowPassFilter& filter, float sampleRate)
{
    filter = LowPassFilter {};
    filter.cutoff = 20000.0f;
    filter.resonance = 0.0f;
    filter.sampleRate = sampleRate;
}

void process (LowPassFilter& filter, const SignalBuffer& buffer)
{
    const Coefficients k = prepareBlock (filter);
    const int channels = std::min (buffer.channels, maxChannels);
    for (int c = 0; c < channels; ++c)
    {
        float* samples = buffer.channel[c];
        for (int t = 0; t < buffer.frames; ++t)
            samples[t] = tick (filter, k, samples[t], c);
    }
}

float processSample (LowPassFilter& filter, float x, int channel)
{
    if (channel < 0 || channel >= maxChannels)
        return x;
    return tick (filter, prepareBlock (filter), x, channel);
}

float shape (float v, float r)
{
    return v + r * r * (std::sin (std::sqrt (r) * v) - v);
}

} // namespace tovalen
