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
        for (int t = 0; t < io.frames; ++t)
        {
            const float m = next (ramp);
            const float s = next (lfo);
            delay.delayTime = m * m * sweep * s + centre;

            const float y = read (delay, c);
            write (delay, c, samples[t]);
            samples[t] = y;
        }
    }
}

} // namespace tovalen
