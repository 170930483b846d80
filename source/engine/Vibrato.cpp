#include "engine/Vibrato.h"

#include "engine/DspHelpers.h"

#include <algorithm>

namespace tovalen
{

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

    for (int c = 0; c < channels; ++c)
    {
        LinearRamp& ramp = stage.ramp[c];
        QuadratureLfo& lfo = stage.lfo[c];
        float* samples = io.channel[c];

        // The target is the same for the whole block, so aiming once is the
        // same as aiming on every frame.
        setTarget (ramp, amount, rampLength);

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
