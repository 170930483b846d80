#include "engine/CrossfadeMixer.h"

#include "engine/DspHelpers.h"

#include <algorithm>

namespace tovalen
{

void init (CrossfadeMixer& mixer, int channels, int maxBlock, float sampleRate, MemoryArena& arena)
{
    mixer = CrossfadeMixer {};
    mixer.rampLength = std::max (0, roundHalfAway (sampleRate * 0.05f));
    allocate (mixer.captured, channels, maxBlock, arena);
}

void capture (CrossfadeMixer& mixer, const SignalBuffer& src)
{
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

    const SignalBuffer kept = frameRange (mixer.captured, 0, n);
    const SignalBuffer processed = frameRange (io, 0, n);
    scaleRamped (kept, mixer.capturedRamp, 1.0f);
    scaleRamped (processed, mixer.processedRamp, 1.0f);
    add (processed, kept);
}

} // namespace tovalen
