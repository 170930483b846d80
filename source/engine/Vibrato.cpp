#include "engine/Vibrato.h"

#include "engine/DspHelpers.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovalen
{

namespace
{
#if defined(__SSE2__)
// a where mask is set, else b.
inline __m128 select (__m128 mask, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); }
inline __m128i select (__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128 (_mm_and_si128 (mask, a), _mm_andnot_si128 (mask, b));
}

// delay_detail::clampDelay on each lane: NaN and negatives to 0, at most cap.
inline __m128 clampDelays (__m128 d, __m128 cap)
{
    const __m128 atLeastZero = _mm_and_ps (_mm_cmpge_ps (d, _mm_setzero_ps()), d);
    return select (_mm_cmpgt_ps (atLeastZero, cap), cap, atLeastZero);
}

// The settled stereo frame loop of process with the two channels in lanes 0
// and 1: the oscillators, the delay times, the glides' setTarget and next,
// the read positions and the interpolation are the same operations lane by
// lane as the plain loop, so they give the same bits; only the two ring
// reads and writes are done per channel. Needs both depth ramps at rest and
// both write heads at one position of one loop length.
void processSettledPair (const VibratoStage& stage, const SignalBuffer& io, float sweep, float centre)
{
    DelayLine& delay = *stage.delay;
    const int cap = capacity (delay);
    const int length = delay.currentLength[0];
    const float capF = static_cast<float> (cap);
    float* ring[2] = { delay.storage.channel[0], delay.storage.channel[1] };
    float* samples[2] = { io.channel[0], io.channel[1] };

    const __m128 capV = _mm_set1_ps (capF);
    const __m128i capI = _mm_set1_epi32 (cap);
    const __m128 m = _mm_setr_ps (stage.ramp[0].target, stage.ramp[1].target, 0.0f, 0.0f);
    const __m128 sweepV = _mm_set1_ps (sweep);
    const __m128 centreV = _mm_set1_ps (centre);
    const __m128 epsilon = _mm_set1_ps (1.1920929e-07f);
    const __m128 smallest = _mm_set1_ps (1.1754944e-38f);
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128 glideF = _mm_set1_ps (static_cast<float> (delay.glideSamples));
    const __m128i glideI = _mm_set1_epi32 (delay.glideSamples);
    const __m128i one = _mm_set1_epi32 (1);
    const __m128i zeroI = _mm_setzero_si128();

    __m128 x = _mm_setr_ps (stage.lfo[0].x, stage.lfo[1].x, 0.0f, 0.0f);
    __m128 y = _mm_setr_ps (stage.lfo[0].y, stage.lfo[1].y, 0.0f, 0.0f);
    const __m128 k = _mm_setr_ps (stage.lfo[0].k, stage.lfo[1].k, 0.0f, 0.0f);
    __m128 target = _mm_setr_ps (delay.glide[0].target, delay.glide[1].target, 0.0f, 0.0f);
    __m128 current = _mm_setr_ps (delay.glide[0].current, delay.glide[1].current, 0.0f, 0.0f);
    __m128 step = _mm_setr_ps (delay.glide[0].step, delay.glide[1].step, 0.0f, 0.0f);
    __m128i remaining = _mm_setr_epi32 (delay.glide[0].remaining, delay.glide[1].remaining, 0, 0);
    __m128 writeGain = _mm_setr_ps (delay.writeFade[0].gain, delay.writeFade[1].gain, 1.0f, 1.0f);
    int writeAt = delay.writePos[0];
    __m128 delayTimes = _mm_set1_ps (delay.delayTime);

    for (int t = 0; t < io.frames; ++t)
    {
        // Oscillators (the value before the update), then the delay times.
        const __m128 s = x;
        y = _mm_sub_ps (y, _mm_mul_ps (k, s));
        x = _mm_add_ps (s, _mm_mul_ps (k, y));
        const __m128 delayTime = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (m, m), sweepV), s), centreV);
        delayTimes = delayTime;

        // setTarget on the glides: a target not approximately the old one restarts them.
        const __m128 v = clampDelays (delayTime, capV);
        const __m128 difference = _mm_andnot_ps (signBit, _mm_sub_ps (v, target));
        const __m128 larger = select (_mm_cmplt_ps (v, target), target, v);
        const __m128 same = _mm_or_ps (_mm_cmple_ps (difference, _mm_mul_ps (larger, epsilon)),
                                       _mm_cmplt_ps (difference, smallest));
        const __m128i restart = _mm_castps_si128 (_mm_andnot_ps (same, _mm_castsi128_ps (_mm_cmpeq_epi32 (zeroI, zeroI))));
        step = select (_mm_castsi128_ps (restart), _mm_div_ps (_mm_sub_ps (v, current), glideF), step);
        target = select (_mm_castsi128_ps (restart), v, target);
        remaining = select (restart, glideI, remaining);

        // next on the glides.
        const __m128i running = _mm_cmpgt_epi32 (remaining, zeroI);
        const __m128 runningF = _mm_castsi128_ps (running);
        const __m128 value = _mm_add_ps (current, step);
        remaining = _mm_sub_epi32 (remaining, _mm_and_si128 (running, one));
        const __m128 ended = _mm_castsi128_ps (_mm_cmpeq_epi32 (remaining, zeroI));
        current = select (runningF, select (ended, target, value), target);
        const __m128 d = clampDelays (select (runningF, value, target), capV);

        // Read positions, as interpolateAt finds them.
        __m128 pos = _mm_sub_ps (_mm_set1_ps (static_cast<float> (writeAt)), d);
        pos = select (_mm_cmplt_ps (pos, _mm_setzero_ps()), _mm_add_ps (pos, capV), pos);
        __m128i i0 = _mm_cvttps_epi32 (pos);
        const __m128 frac = _mm_sub_ps (pos, _mm_cvtepi32_ps (i0));
        i0 = select (_mm_cmpgt_epi32 (capI, i0), i0, _mm_sub_epi32 (i0, capI));
        i0 = _mm_andnot_si128 (_mm_cmplt_epi32 (i0, zeroI), i0);
        __m128i i1 = _mm_add_epi32 (i0, one);
        i1 = _mm_and_si128 (_mm_cmpgt_epi32 (capI, i1), i1);

        alignas (16) int at0[4];
        alignas (16) int at1[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (at0), i0);
        _mm_store_si128 (reinterpret_cast<__m128i*> (at1), i1);
        const __m128 s0 = _mm_setr_ps (ring[0][at0[0]], ring[1][at0[1]], 0.0f, 0.0f);
        const __m128 s1 = _mm_setr_ps (ring[0][at1[0]], ring[1][at1[1]], 0.0f, 0.0f);
        const __m128 out = _mm_mul_ps (_mm_add_ps (s0, _mm_mul_ps (_mm_sub_ps (s1, s0), frac)), writeGain);

        // Write, then hand the read back.
        ring[0][writeAt] = samples[0][t];
        ring[1][writeAt] = samples[1][t];
        const int nextAt = writeAt + 1;
        writeAt = static_cast<unsigned> (nextAt) < static_cast<unsigned> (length) ? nextAt
                                                                                : delay_detail::foldInto (nextAt, length);
        writeGain = _mm_set1_ps (1.0f);
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, out);
        samples[0][t] = lanes[0];
        samples[1][t] = lanes[1];
    }

    alignas (16) float lanes[4];
    alignas (16) int counts[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (counts), remaining);
    for (int c = 0; c < 2; ++c)
    {
        _mm_store_ps (lanes, x);
        stage.lfo[c].x = lanes[c];
        _mm_store_ps (lanes, y);
        stage.lfo[c].y = lanes[c];
        LinearRamp& glide = delay.glide[c];
        _mm_store_ps (lanes, target);
        glide.target = lanes[c];
        _mm_store_ps (lanes, current);
        glide.current = lanes[c];
        _mm_store_ps (lanes, step);
        glide.step = lanes[c];
        glide.remaining = counts[c];
        if (io.frames > 0)
            stage.ramp[c].current = stage.ramp[c].target;
        delay.writePos[c] = writeAt;
        delay.writeFade[c].gain = 1.0f;
        delay.readFade[c].gain = 1.0f;
    }
    // The plain loop leaves the line's time at the right channel's last one.
    _mm_store_ps (lanes, delayTimes);
    delay.delayTime = lanes[1];
}
#endif
} // namespace

void process (const VibratoStage& stage, const SignalBuffer& io, float modulation)
{
    DelayLine& delay = *stage.delay;
    const float C = static_cast<float> (capacity (delay));
    const float centre = 0.5f * C;
    const float sweep = stage.depthFactor * C;
    // Beyond 0..1 the sweep would leave the line; NaN means no modulation.
    const float amount = modulation >= 0.0f ? std::min (modulation, 1.0f) : 0.0f;
    const int rampLength = static_cast<int> (millisecondsToSamples (delay.sampleRate, 50.0f));
    const int channels = std::min ({ io.channels, 2, delay.storage.channels });

    // The target is the same for the whole block, so aiming once is the
    // same as aiming on every frame.
    for (int c = 0; c < channels; ++c)
        setTarget (stage.ramp[c], amount, rampLength);

#if defined(__SSE2__)
    const auto settled = [&] (int c) {
        return readSettled (delay, c) && writeSettled (delay, c) && delay.glide[c].initialised
            && stage.ramp[c].remaining < 1;
    };
    if (channels == 2 && io.frames > 0 && settled (0) && settled (1) && delay.writePos[0] == delay.writePos[1]
        && delay.currentLength[0] == delay.currentLength[1])
    {
        processSettledPair (stage, io, sweep, centre);
        return;
    }
#endif

    for (int c = 0; c < channels; ++c)
    {
        LinearRamp& ramp = stage.ramp[c];
        QuadratureLfo& lfo = stage.lfo[c];
        float* samples = io.channel[c];

        if (! (readSettled (delay, c) && writeSettled (delay, c) && delay.glide[c].initialised) || io.frames <= 0)
        {
            for (int t = 0; t < io.frames; ++t)
            {
                const float m = next (ramp);
                const float s = next (lfo);
                delay.delayTime = m * m * sweep * s + centre;

                const float y = read (delay, c);
                write (delay, c, samples[t]);
                samples[t] = y;
            }
            continue;
        }

        // Settled read and write (the vibrato never jumps or changes length):
        // the same per-frame read and write with the oscillator, the ramp, the
        // glide and the write head held in locals.
        const int cap = capacity (delay);
        const int length = delay.currentLength[c];
        const int glideLength = delay.glideSamples;
        float* ring = delay.storage.channel[c];
        LinearRamp depth = ramp;
        QuadratureLfo osc = lfo;
        LinearRamp glide = delay.glide[c];
        int writeAt = delay.writePos[c];
        float writeGain = delay.writeFade[c].gain;
        float delayTime = delay.delayTime;
        for (int t = 0; t < io.frames; ++t)
        {
            const float m = next (depth);
            const float s = next (osc);
            delayTime = m * m * sweep * s + centre;

            setTarget (glide, delay_detail::clampDelay (delayTime, C), glideLength);
            const float d = delay_detail::clampDelay (next (glide), C);
            const float y = delay_detail::interpolateAt (ring, writeAt, cap, d) * writeGain;

            ring[writeAt] = samples[t];
            const int nextAt = writeAt + 1;
            writeAt = static_cast<unsigned> (nextAt) < static_cast<unsigned> (length) ? nextAt
                                                                                    : delay_detail::foldInto (nextAt, length);
            writeGain = 1.0f;
            samples[t] = y;
        }
        ramp = depth;
        lfo = osc;
        delay.glide[c] = glide;
        delay.writePos[c] = writeAt;
        delay.writeFade[c].gain = 1.0f;
        delay.readFade[c].gain = 1.0f;
        delay.delayTime = delayTime;
    }
}

} // namespace tovalen
