#include "engine/LowPassFilter.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace tovalen
{

namespace
{
constexpr float twoPi = 6.2831855f;

// The cutoff stops just short of Nyquist, where the integrator gain
// tan(pi fc / fs) reaches 1000. Nearer, an undamped filter's poles sit so
// close to z = -1 that float rounding can push them past it and the states
// run away: at rates up to 40 kHz a 20 kHz cutoff landed there. 1000 keeps
// them 0.2 % inside, and the response differs from Nyquist's by far less
// than anyone hears.
constexpr float highestCutoff = 0.4996817f; // of the sample rate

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
    filter.cutoff = std::min (filter.cutoff, highestCutoff * filter.sampleRate);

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

// True when the cutoff follower of this channel sits on its fixed point and
// its gain is the one in force: then nothing but the two states changes
// within the block.
bool settled (const ChannelRun& r, const Coefficients& k, float cutoff)
{
    const float fc = r.fc + k.smoothing * (cutoff - r.fc);
    return fc == r.fc && fc * k.radiansPerHz == r.argument;
}

// Beyond this gain the cutoff sits within a hair of Nyquist, where the poles
// near z = -1 cancel against the zeros there and the states wander far from
// the signal; only the per-frame form keeps that cancellation as it was.
constexpr float largestLinearGain = 100.0f;

// True when a channel may run as a fixed linear system this block.
bool linear (const ChannelRun& r, const Coefficients& k, float cutoff)
{
    return k.r2 == 0.0f && settled (r, k, cutoff) && std::abs (r.g) <= largestLinearGain;
}

// A settled, unshaped channel is a fixed linear system in its two states:
// per frame S' = S + M S + B x and y = C S + d x, with (D = 1 + 2Rg + g^2)
//   M = [-2g(2R + g)/D, -2g/D; 2g/D, -2g^2/D], B = [2g/D; 2g^2/D],
//   C = [g/D, 1 - g^2/D], d = g^2/D,
// the same filter as step<false> to float rounding. Two frames at a time,
//   S'' = S + (2M + M^2) S + (I + M) B x0 + B x1,
//   y0 = C S + d x0, y1 = C (I + M) S + C B x0 + d x1,
// the loop-carried chain is four operations for two frames instead of eight
// for one, so the recursion no longer bounds the filter. The states stay
// the trapezoidal integrators' (in increment form, which keeps the poles
// exact near DC), so a later step<> carries on from them.
struct SettledCoefficients
{
    float m11, m12, m21, m22, b1, b2; // one frame
    float c1, c2, d;                  // output
    float n11, n12, n21, n22;         // 2M + M^2
    float p1, p2;                     // (I + M) B
    float e1, e2, f;                  // C (I + M), C B
};

SettledCoefficients settledCoefficients (const ChannelRun& r, float twoR)
{
    const double g = r.g;
    const double R2 = twoR;
    const double D = 1.0 + R2 * g + g * g;
    const double m11 = -2.0 * g * (R2 + g) / D, m12 = -2.0 * g / D, m21 = 2.0 * g / D, m22 = -2.0 * g * g / D;
    const double b1 = 2.0 * g / D, b2 = 2.0 * g * g / D;
    const double c1 = g / D, c2 = 1.0 - g * g / D, d = g * g / D;

    SettledCoefficients k;
    k.m11 = static_cast<float> (m11);
    k.m12 = static_cast<float> (m12);
    k.m21 = static_cast<float> (m21);
    k.m22 = static_cast<float> (m22);
    k.b1 = static_cast<float> (b1);
    k.b2 = static_cast<float> (b2);
    k.c1 = static_cast<float> (c1);
    k.c2 = static_cast<float> (c2);
    k.d = static_cast<float> (d);
    k.n11 = static_cast<float> (2.0 * m11 + m11 * m11 + m12 * m21);
    k.n12 = static_cast<float> (2.0 * m12 + m11 * m12 + m12 * m22);
    k.n21 = static_cast<float> (2.0 * m21 + m21 * m11 + m22 * m21);
    k.n22 = static_cast<float> (2.0 * m22 + m21 * m12 + m22 * m22);
    k.p1 = static_cast<float> (b1 + m11 * b1 + m12 * b2);
    k.p2 = static_cast<float> (b2 + m21 * b1 + m22 * b2);
    k.e1 = static_cast<float> (c1 + c1 * m11 + c2 * m21);
    k.e2 = static_cast<float> (c2 + c1 * m12 + c2 * m22);
    k.f = static_cast<float> (c1 * b1 + c2 * b2);
    return k;
}

// One frame.
inline float settledStep (float& s1, float& s2, const SettledCoefficients& k, float x)
{
    const float y = (k.c1 * s1 + k.c2 * s2) + k.d * x;
    const float next1 = s1 + ((k.m11 * s1 + k.m12 * s2) + k.b1 * x);
    s2 = s2 + ((k.m21 * s1 + k.m22 * s2) + k.b2 * x);
    s1 = next1;
    return y;
}

// Frames t and t + 1 in place.
inline void settledTwoSteps (float& s1, float& s2, const SettledCoefficients& k, float* x)
{
    const float x0 = x[0];
    const float x1 = x[1];
    const float u1 = k.p1 * x0 + k.b1 * x1;
    const float u2 = k.p2 * x0 + k.b2 * x1;
    x[0] = (k.c1 * s1 + k.c2 * s2) + k.d * x0;
    x[1] = (k.e1 * s1 + k.e2 * s2) + (k.f * x0 + k.d * x1);
    const float next1 = s1 + ((k.n11 * s1 + k.n12 * s2) + u1);
    s2 = s2 + ((k.n21 * s1 + k.n22 * s2) + u2);
    s1 = next1;
}

void processSettledChannel (ChannelRun& r, float twoR, float* a, int frames)
{
    const SettledCoefficients k = settledCoefficients (r, twoR);
    int t = 0;
    for (; t + 2 <= frames; t += 2)
        settledTwoSteps (r.s1, r.s2, k, a + t);
    if (t < frames)
        a[t] = settledStep (r.s1, r.s2, k, a[t]);
}

#if defined(__SSE2__)
// Both channels of a settled pair in one vector (lanes 0 and 1), two frames
// at a time: settledTwoSteps' operations in its order, lane by lane, so the
// same bits as channel by channel.
void processSettledPair (ChannelRun& ra, ChannelRun& rb, float twoR, float* a, float* b, int frames)
{
    const SettledCoefficients ka = settledCoefficients (ra, twoR);
    const SettledCoefficients kb = settledCoefficients (rb, twoR);
    const auto pair = [] (float l, float r) { return _mm_setr_ps (l, r, 0.0f, 0.0f); };
    const __m128 c1 = pair (ka.c1, kb.c1), c2 = pair (ka.c2, kb.c2), d = pair (ka.d, kb.d);
    const __m128 e1 = pair (ka.e1, kb.e1), e2 = pair (ka.e2, kb.e2), f = pair (ka.f, kb.f);
    const __m128 n11 = pair (ka.n11, kb.n11), n12 = pair (ka.n12, kb.n12);
    const __m128 n21 = pair (ka.n21, kb.n21), n22 = pair (ka.n22, kb.n22);
    const __m128 p1 = pair (ka.p1, kb.p1), p2 = pair (ka.p2, kb.p2);
    const __m128 b1 = pair (ka.b1, kb.b1), b2 = pair (ka.b2, kb.b2);
    __m128 s1 = pair (ra.s1, rb.s1);
    __m128 s2 = pair (ra.s2, rb.s2);
    int t = 0;
    for (; t + 2 <= frames; t += 2)
    {
        // [a t, a t+1] and [b t, b t+1] to x0 = [a t, b t], x1 = [a t+1, b t+1].
        const __m128 inA = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (a + t));
        const __m128 inB = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (b + t));
        const __m128 x0 = _mm_unpacklo_ps (inA, inB);
        const __m128 x1 = _mm_movehl_ps (x0, x0);

        const __m128 u1 = _mm_add_ps (_mm_mul_ps (p1, x0), _mm_mul_ps (b1, x1));
        const __m128 u2 = _mm_add_ps (_mm_mul_ps (p2, x0), _mm_mul_ps (b2, x1));
        const __m128 y0 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (c1, s1), _mm_mul_ps (c2, s2)), _mm_mul_ps (d, x0));
        const __m128 y1 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (e1, s1), _mm_mul_ps (e2, s2)),
                                      _mm_add_ps (_mm_mul_ps (f, x0), _mm_mul_ps (d, x1)));
        const __m128 next1 = _mm_add_ps (s1, _mm_add_ps (_mm_add_ps (_mm_mul_ps (n11, s1), _mm_mul_ps (n12, s2)), u1));
        s2 = _mm_add_ps (s2, _mm_add_ps (_mm_add_ps (_mm_mul_ps (n21, s1), _mm_mul_ps (n22, s2)), u2));
        s1 = next1;

        // [y0 a, y1 a, y0 b, y1 b]: the low half to a, the high half to b.
        const __m128 out = _mm_unpacklo_ps (y0, y1);
        _mm_storel_pi (reinterpret_cast<__m64*> (a + t), out);
        _mm_storeh_pi (reinterpret_cast<__m64*> (b + t), out);
    }
    float lanes[4];
    _mm_storeu_ps (lanes, s1);
    ra.s1 = lanes[0];
    rb.s1 = lanes[1];
    _mm_storeu_ps (lanes, s2);
    ra.s2 = lanes[0];
    rb.s2 = lanes[1];
    if (t < frames)
    {
        a[t] = settledStep (ra.s1, ra.s2, ka, a[t]);
        b[t] = settledStep (rb.s1, rb.s2, kb, b[t]);
    }
}
#else
// Both channels of a settled pair, one after the other.
void processSettledPair (ChannelRun& ra, ChannelRun& rb, float twoR, float* a, float* b, int frames)
{
    processSettledChannel (ra, twoR, a, frames);
    processSettledChannel (rb, twoR, b, frames);
}
#endif

template <bool shaped>
void processChannel (LowPassFilter& filter, const Coefficients& k, float* samples, int frames, int channel)
{
    const float twoR = 2.0f * k.damping;
    const float cutoff = filter.cutoff;
    ChannelRun r = load (filter, twoR, channel);
    if (! shaped && linear (r, k, cutoff))
        processSettledChannel (r, twoR, samples, frames);
    else
        for (int t = 0; t < frames; ++t)
            samples[t] = step<shaped> (r, k, twoR, cutoff, samples[t]);
    store (filter, r, channel, frames);
}

// Two channels side by side: each sample is a long chain of dependent
// operations, so two independent chains keep the core busier.
template <bool shaped>
void processPair (LowPassFilter& filter, const Coefficients& k, float* a, float* b, int frames, int channel)
{
    const float twoR = 2.0f * k.damping;
    const float cutoff = filter.cutoff;
    ChannelRun ra = load (filter, twoR, channel);
    ChannelRun rb = load (filter, twoR, channel + 1);
    if (! shaped && linear (ra, k, cutoff) && linear (rb, k, cutoff))
    {
        processSettledPair (ra, rb, twoR, a, b, frames);
        store (filter, ra, channel, frames);
        store (filter, rb, channel + 1, frames);
        return;
    }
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

bool runsLinearly (const LowPassFilter& filter, int channel)
{
    if (channel < 0 || channel >= maxChannels)
        return false;
    LowPassFilter copy = filter;
    const Coefficients k = prepareBlock (copy);
    return linear (load (copy, 2.0f * k.damping, channel), k, copy.cutoff);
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
