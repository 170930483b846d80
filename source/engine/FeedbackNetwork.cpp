#include "engine/FeedbackNetwork.h"

#include "engine/Pcg32.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tovalen
{

namespace
{
constexpr int lineCount = 8;
constexpr uint64_t lengthSeed = 0xceedd2ea55313896ULL;
constexpr uint64_t pcgIncrement = 109;

// Gains glide over a fixed sample count, whatever the rate.
constexpr int rampLength = 500;

// Line i draws from its own band [lo, hi): line 0 from [0.5, 0.5375) s down to
// line 7 from [0.2375, 0.275) s. The bands touch without overlapping, so no
// two lines can share a length. The tabled lengths come out the same whether
// the band arithmetic runs in float or double; double keeps more margin.
int drawLength (Pcg32& rng, int line, float sampleRate)
{
    const int q = 9 - line;
    const double lo = 0.2 + (q - 1) * 0.0375;
    const double hi = 0.2 + q * 0.0375;
    const double r = static_cast<double> (nextUnit (rng));
    return static_cast<int> (std::round (((hi - lo) * r + lo) * static_cast<double> (sampleRate)));
}
} // namespace

void init (FeedbackNetwork& network, float sampleRate, int maxBlock, MemoryArena& arena)
{
    network = FeedbackNetwork {};
    network.feedback = 0.5f;
    network.diffusion = 1.0f;
    bool ok = true;

    // The eight long lines; each delays by exactly its capacity.
    Pcg32 rng { lengthSeed, pcgIncrement };
    for (int i = 0; i < lineCount; ++i)
    {
        init (network.delays[i], 1, drawLength (rng, i, sampleRate), sampleRate, arena);
        ok = ok && network.delays[i].storage.channel[0] != nullptr;
    }

    // The mix starts at rest at full strength; the feedback ramps start uninitialised.
    init (network.mix, maxBlock, arena);
    resetTo (network.mix.amount, 1.0f);
    ok = ok && network.mix.scratch.channel[0] != nullptr;

    // The loop is one maximum block long, whatever length the blocks have.
    init (network.loopDelay, lineCount, maxBlock, sampleRate, arena);
    for (int c = 0; c < lineCount; ++c)
        ok = ok && network.loopDelay.storage.channel[c] != nullptr;

    network.ready = ok && maxBlock > 0;
}

void process (FeedbackNetwork& network, const SignalBuffer& io)
{
    const int n = io.frames;
    if (! network.ready || n <= 0 || n > capacity (network.loopDelay) || io.channels < lineCount)
        return;

    const SignalBuffer block = channelRange (io, 0, lineCount);

    // Read the loop delay: what was written one maximum block ago.
    readAdd (network.loopDelay, block, 1.0f);

    // Delay each line.
    for (int i = 0; i < lineCount; ++i)
        processInPlace (network.delays[i], channelRange (block, i, 1));

    // Mix across channels.
    setTarget (network.mix.amount, network.diffusion, rampLength);
    process (network.mix, block);

    // Write the feedback.
    for (int i = 0; i < lineCount; ++i)
    {
        LinearRamp& gain = network.feedbackRamps[i];
        setTarget (gain, network.feedback, rampLength);
        const float* y = block.channel[i];
        for (int t = 0; t < n; ++t)
            write (network.loopDelay, i, next (gain) * y[t]);
    }
}

int shortestDelay (const FeedbackNetwork& network)
{
    int shortest = INT_MAX;
    for (const DelayLine& line : network.delays)
        shortest = std::min (shortest, integerTime (line));
    return shortest;
}

} // namespace tovalen
