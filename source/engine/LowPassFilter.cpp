#include "engine/LowPassFilter.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // A multiply by the reciprocal keeps the division off the loop's chain.
    const float u = g * (x - (twoR + g) * s1 - s2) * (1.0f / (1.0f + twoR * g + g * g));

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

// Running values of one channel within a block.
struct ChannelRun
{
    float s1, s2, fc, argument, g, feedback, reciprocal; // reciprocal: 1 / (1 + 2R g + g^2)
};

ChannelRun load (const LowPassFilter& filter, float twoR, int channel)
{
    ChannelRun r;
    r.s1 = filter.state[channel][0];
    r.s2 = filter.state[channel][1];
    r.fc = filter.smoothedCutoff[channel];
    r.argument = filter.gainArgument[channel];
    r.g = filter.gainOfArgument[channel];
    r.feedback = twoR + r.g;
    r.reciprocal = 1.0f / (1.0f + twoR * r.g + r.g * r.g);
    return r;
}

void store (LowPassFilter& filter, const ChannelRun& r, int channel, int frames)
{
    filter.state[channel][0] = r.s1;
    filter.state[channel][1] = r.s2;
    filter.smoothedCutoff[channel] = r.fc;
    filter.gainArgument[channel] = r.argument;
    filter.gainOfArgument[channel] = r.g;
    if (frames > 0)
        filter.g = r.g;
}

// The same steps as tick, with the gain and its derived terms kept while the
// tan argument stays put (the follower reaches a fixed point in float), and
// without the shaper when its depth r^2 is exactly zero: w + 0 x (sin(a w) - w)
// is w + 0 for any finite w.
template <bool shaped>
inline float step (ChannelRun& r, const Coefficients& k, float twoR, float cutoff, float x)
{
    r.fc += k.smoothing * (cutoff - r.fc);
    const float argument = r.fc * k.radiansPerHz;
    if (! (argument == r.argument))
    {
        r.argument = argument;
        r.g = std::tan (argument);
        r.feedback = twoR + r.g;
        r.reciprocal = 1.0f / (1.0f + twoR * r.g + r.g * r.g);
    }

    const float g = r.g;
    const float u = g * (x - r.feedback * r.s1 - r.s2) * r.reciprocal;
    const float bp = r.s1 + u;
    const float w1 = bp + u;
    const float lp = r.s2 + g * bp;
    const float w2 = lp + g * bp;
    if (shaped)
    {
        r.s1 = w1 + k.r2 * (std::sin (k.a * w1) - w1);
        r.s2 = w2 + k.r2 * (std::sin (k.a * w2) - w2);
    }
    else
    {
        r.s1 = w1 + 0.0f;
        r.s2 = w2 + 0.0f;
    }
    return lp;
}

template <bool shaped>
void processChannel (LowPassFilter& filter, const Coefficients& k, float* samples, int frames, int channel)
{
    const float twoR = 2.0f * k.damping;
    const float cutoff = filter.cutoff;
    ChannelRun r = load (filter, twoR, channel);
    for (int t = 0; t < frames; ++t)
        samples[t] = step<shaped> (r, k, twoR, cutoff, samples[t]);
    store (filter, r, channel, frames);
}

// True when the cutoff follower of this channel sits on its fixed point and
// its gain is the one in force: then nothing but the two states changes
// within the block.
bool settled (const ChannelRun& r, const Coefficients& k, float cutoff)
{
    const float fc = r.fc + k.smoothing * (cutoff - r.fc);
    return fc == r.fc && fc * k.radiansPerHz == r.argument;
}

#if defined(__SSE2__)
// processPair<false> for two settled channels, the pair in one vector (lanes
// 0 and 1): the same operations lane by lane, so the same bits.
void processSettledPair (ChannelRun& ra, ChannelRun& rb, float* a, float* b, int frames)
{
    const __m128 g = _mm_setr_ps (ra.g, rb.g, 0.0f, 0.0f);
    const __m128 feedback = _mm_setr_ps (ra.feedback, rb.feedback, 0.0f, 0.0f);
    const __m128 reciprocal = _mm_setr_ps (ra.reciprocal, rb.reciprocal, 0.0f, 0.0f);
    const __m128 zero = _mm_setzero_ps();
    __m128 s1 = _mm_setr_ps (ra.s1, rb.s1, 0.0f, 0.0f);
    __m128 s2 = _mm_setr_ps (ra.s2, rb.s2, 0.0f, 0.0f);
    for (int t = 0; t < frames; ++t)
    {
        const __m128 x = _mm_unpacklo_ps (_mm_load_ss (a + t), _mm_load_ss (b + t));
        const __m128 u = _mm_mul_ps (_mm_mul_ps (g, _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (feedback, s1)), s2)), reciprocal);
        const __m128 bp = _mm_add_ps (s1, u);
        const __m128 w1 = _mm_add_ps (bp, u);
        const __m128 gbp = _mm_mul_ps (g, bp);
        const __m128 lp = _mm_add_ps (s2, gbp);
        const __m128 w2 = _mm_add_ps (lp, gbp);
        s1 = _mm_add_ps (w1, zero);
        s2 = _mm_add_ps (w2, zero);
        _mm_store_ss (a + t, lp);
        _mm_store_ss (b + t, _mm_shuffle_ps (lp, lp, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    float lanes[4];
    _mm_storeu_ps (lanes, s1);
    ra.s1 = lanes[0];
    rb.s1 = lanes[1];
    _mm_storeu_ps (lanes, s2);
    ra.s2 = lanes[0];
    rb.s2 = lanes[1];
}
#endif

// Two channels side by side: each sample is a long chain of dependent
// operations, so two independent chains keep the core busier.
template <bool shaped>
void processPair (LowPassFilter& filter, const Coefficients& k, float* a, float* b, int frames, int channel)
{
    const float twoR = 2.0f * k.damping;
    const float cutoff = filter.cutoff;
    ChannelRun ra = load (filter, twoR, channel);
    ChannelRun rb = load (filter, twoR, channel + 1);
#if defined(__SSE2__)
    if (! shaped && settled (ra, k, cutoff) && settled (rb, k, cutoff))
    {
        processSettledPair (ra, rb, a, b, frames);
        store (filter, ra, channel, frames);
        store (filter, rb, channel + 1, frames);
        return;
    }
#endif
    for (int t = 0; t < frames; ++t)
    {
        const float ya = step<shaped> (ra, k, twoR, cutoff, a[t]);
        const float yb = step<shaped> (rb, k, twoR, cutoff, b[t]);
        a[t] = ya;
        b[t] = yb;
    }
    store (filter, ra, channel, frames);
    store (filter, rb, channel + 1, frames);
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
    const bool shaped = k.r2 != 0.0f;
    int c = 0;
    // Distinct channels only: a view may repeat a channel, which must then be filtered twice in turn.
    for (; c + 1 < channels && buffer.channel[c] != buffer.channel[c + 1]; c += 2)
    {
        if (shaped)
            processPair<true> (filter, k, buffer.channel[c], buffer.channel[c + 1], buffer.frames, c);
        else
            processPair<false> (filter, k, buffer.channel[c], buffer.channel[c + 1], buffer.frames, c);
    }
    for (; c < channels; ++c)
    {
        if (shaped)
            processChannel<true> (filter, k, buffer.channel[c], buffer.frames, c);
        else
            processChannel<false> (filter, k, buffer.channel[c], buffer.frames, c);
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
