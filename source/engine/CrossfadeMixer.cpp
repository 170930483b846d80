/*
 * Blends a kept copy of a block back into the processed block. capture stores the copy, and mix
 * reads whatever the last capture stored. Each mix aims one ramp at 1 - amount and the other at
 * amount over the length set by init. It then writes the blend into io in place and keeps both
 * ramps where the block ended.
 */
#include "engine/CrossfadeMixer.h"

#include "engine/DspHelpers.h"

#include <algorithm>

namespace tovalen
{

void init (CrossfadeMixer& mixer, int channels, int maxBlock, float sampleRate, MemoryArena& arena)
{
    mixer = CrossfadeMixer {};
    // At 48000 Hz this is 2400 samples; a zero or negative rate gives 0.
    mixer.rampLength = std::max (0, roundHalfAway (sampleRate * 0.05f));
    allocate (mixer.captured, channels, maxBlock, arena);
}

void capture (CrossfadeMixer& mixer, const SignalBuffer& src)
{
    // Frames beyond the captured capacity are dropped.
    const int n = std::min (src.frames, mixer.captured.frames);
    copyFrom (frameRange (mixer.captured, 0, n), src);
}

void mix (CrossfadeMixer& mixer, const SignalBuffer& io)
{
    // An amount outside 0..1 (or NaN) would boost one side instead of blending.
    const float x = std::clamp (mixer.amount == mixer.amount ? mixer.amount : 0.0f, 0.0f, 1.0f);
    const int n = std::min (io.frames, mixer.captured.frames);

    setTarget (mixer.capturedRamp, 1.0f - x, mixer.rampLength);
    setTarget (mixer.processedRamp, x, mixer.rampLength);

    const int keptChannels = mixer.captured.channels;
    // The channel loop picks captured channels by c % keptChannels, so it needs at least one
    // channel on each side.
    if (io.channels <= 0 || keptChannels <= 0)
    {
        const SignalBuffer kept = frameRange (mixer.captured, 0, n);
        const SignalBuffer processed = frameRange (io, 0, n);
        scaleRamped (kept, mixer.capturedRamp, 1.0f);
        scaleRamped (processed, mixer.processedRamp, 1.0f);
        add (processed, kept);
        return;
    }

    // One pass: io = g * io + h * captured. Every channel replays both ramps
    // from the same start; once neither moves, both weights are constants.
    const int gliding = std::max (0, std::min (n, std::max (mixer.capturedRamp.remaining, mixer.processedRamp.remaining)));
    LinearRamp capturedAfter = mixer.capturedRamp;
    LinearRamp processedAfter = mixer.processedRamp;
    for (int c = 0; c < io.channels; ++c)
    {
        float* __restrict out = io.channel[c];
        // Spare io channels reuse captured channels in turn; with 2 captured channels, io channel
        // 3 blends captured channel 1.
        const float* __restrict kept = mixer.captured.channel[c % keptChannels];
        LinearRamp h = mixer.capturedRamp;
        LinearRamp g = mixer.processedRamp;
        for (int t = 0; t < gliding; ++t)
        {
            const float keptWeight = next (h);
            const float processedWeight = next (g);
            out[t] = out[t] * processedWeight + kept[t] * keptWeight;
        }
        // Each channel starts from the same ramps and takes the same steps, so the last channel's
        // copy holds the state for all of them.
        capturedAfter = h;
        processedAfter = g;

        const float keptWeight = h.target;
        const float processedWeight = g.target;
        for (int t = gliding; t < n; ++t)
            out[t] = out[t] * processedWeight + kept[t] * keptWeight;
    }
    if (gliding < n)
    {
        // Past its glide a ramp rests on its target.
        capturedAfter.current = capturedAfter.target;
        processedAfter.current = processedAfter.target;
    }
    mixer.capturedRamp = capturedAfter;
    mixer.processedRamp = processedAfter;
}

} // namespace tovalen
