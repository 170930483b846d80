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

namespace
{
// The straightforward block: loop read, line delays, cross mix, and the loop
// written sample by sample. Taken whenever the fused form below does not apply.
void processPlain (FeedbackNetwork& network, const SignalBuffer& block)
{
    const int n = block.frames;
    readAdd (network.loopDelay, block, 1.0f);
    for (int i = 0; i < lineCount; ++i)
        processInPlace (network.delays[i], channelRange (block, i, 1));

    setTarget (network.mix.amount, network.diffusion, rampLength);
    process (network.mix, block);

    for (int i = 0; i < lineCount; ++i)
    {
        LinearRamp& gain = network.feedbackRamps[i];
        setTarget (gain, network.feedback, rampLength);
        const float* y = block.channel[i];
        for (int t = 0; t < n; ++t)
            write (network.loopDelay, i, next (gain) * y[t]);
    }
}

// Whole-sample delay of a block read, within 0..capacity, as readAdd takes it.
int blockDelayOf (const DelayLine& line)
{
    const int cap = capacity (line);
    const float d = delay_detail::clampDelay (line.delayTime, static_cast<float> (cap));
    return std::min (static_cast<int> (d), cap);
}

// The fused form needs every line to delay by exactly its capacity (its block
// read and write cover the same ring region) and the loop to do the same with
// settled writes wrapping at its capacity.
bool fusible (const FeedbackNetwork& network)
{
    const DelayLine& loop = network.loopDelay;
    const int loopCap = capacity (loop);
    if (blockDelayOf (loop) != loopCap)
        return false;
    for (int i = 0; i < lineCount; ++i)
    {
        if (! writeSettled (loop, i) || loop.currentLength[i] != loopCap)
            return false;
        if (blockDelayOf (network.delays[i]) != capacity (network.delays[i]))
            return false;
    }
    return true;
}

// x = io + loop; io = line; line = x, over a run with no wrap in either ring.
void loopAndSwapRun (float* __restrict io, const float* __restrict loop, float* __restrict line, int n)
{
    for (int t = 0; t < n; ++t)
    {
        const float x = io[t] + loop[t];
        io[t] = line[t];
        line[t] = x;
    }
}

// The cross-mix sum in channel order onto a cleared slot, times the gain.
void mixSumRun (float* __restrict sum, const float* const* ch, float g, int from, int to)
{
    const float* __restrict c0 = ch[0];
    const float* __restrict c1 = ch[1];
    const float* __restrict c2 = ch[2];
    const float* __restrict c3 = ch[3];
    const float* __restrict c4 = ch[4];
    const float* __restrict c5 = ch[5];
    const float* __restrict c6 = ch[6];
    const float* __restrict c7 = ch[7];
    for (int t = from; t < to; ++t)
    {
        float s = 0.0f + c0[t];
        s += c1[t];
        s += c2[t];
        s += c3[t];
        s += c4[t];
        s += c5[t];
        s += c6[t];
        s += c7[t];
        sum[t] = s * g;
    }
}

// io += sum; loop = g x io, over a run with no wrap in the loop ring.
void addAndFeedRun (float* __restrict io, const float* __restrict sum, float* __restrict loop, float g, int n)
{
    for (int t = 0; t < n; ++t)
    {
        const float y = io[t] + sum[t];
        io[t] = y;
        loop[t] = g * y;
    }
}

// The same arithmetic as processPlain in three passes: loop read fused with
// the line swap, the cross-mix sum, and the mix add fused with the loop write.
void processFused (FeedbackNetwork& network, const SignalBuffer& block)
{
    const int n = block.frames;
    DelayLine& loop = network.loopDelay;
    const int loopCap = capacity (loop);

    for (int i = 0; i < lineCount; ++i)
    {
        DelayLine& line = network.delays[i];
        const int cap = capacity (line);
        float* ring = line.storage.channel[0];
        const float* loopRing = loop.storage.channel[i];
        float* io = block.channel[i];
        int p = line.writePos[0];
        int q = loop.writePos[i];
        int left = n;
        while (left > 0)
        {
            const int run = std::min ({ left, cap - p, loopCap - q });
            loopAndSwapRun (io, loopRing + q, ring + p, run);
            io += run;
            left -= run;
            p = p + run == cap ? 0 : p + run;
            q = q + run == loopCap ? 0 : q + run;
        }
        line.writePos[0] = p;
    }

    // Cross mix: the sum of all channels times -2/8 of the ramped amount.
    LinearRamp& amount = network.mix.amount;
    setTarget (amount, network.diffusion, rampLength);
    constexpr float mixScale = -2.0f / static_cast<float> (lineCount);
    float* sum = network.mix.scratch.channel[0];
    const int gliding = std::min (n, std::max (amount.remaining, 0));
    for (int t = 0; t < gliding; ++t)
        mixSumRun (sum, block.channel, next (amount) * mixScale, t, t + 1);
    if (gliding < n)
    {
        amount.current = amount.target;
        mixSumRun (sum, block.channel, amount.target * mixScale, gliding, n);
    }

    for (int i = 0; i < lineCount; ++i)
    {
        LinearRamp& gain = network.feedbackRamps[i];
        setTarget (gain, network.feedback, rampLength);
        float* io = block.channel[i];
        float* loopRing = loop.storage.channel[i];
        int q = loop.writePos[i];
        const int glide = std::min (n, std::max (gain.remaining, 0));
        int t = 0;
        for (; t < glide; ++t)
        {
            addAndFeedRun (io + t, sum + t, loopRing + q, next (gain), 1);
            q = q + 1 == loopCap ? 0 : q + 1;
        }
        if (t < n)
        {
            gain.current = gain.target;
            const float g = gain.target;
            while (t < n)
            {
                const int run = std::min (n - t, loopCap - q);
                addAndFeedRun (io + t, sum + t, loopRing + q, g, run);
                t += run;
                q = q + run == loopCap ? 0 : q + run;
            }
        }
        loop.writePos[i] = q;
        loop.writeFade[i].gain = 1.0f;
    }
}
} // namespace

void process (FeedbackNetwork& network, const SignalBuffer& io)
{
    const int n = io.frames;
    if (! network.ready || n <= 0 || n > capacity (network.loopDelay) || io.channels < lineCount)
        return;

    const SignalBuffer block = channelRange (io, 0, lineCount);
    if (fusible (network))
        processFused (network, block);
    else
        processPlain (network, block);
}

float longestLoopSeconds (float sampleRate, int maxBlock)
{
    // Line 0 draws from the longest band, which ends at 0.2 + 9 x 0.0375 s.
    constexpr float longestLine = 0.5375f;
    return longestLine + static_cast<float> (maxBlock) / sampleRate;
}

float meanLoopSeconds (float sampleRate, int maxBlock)
{
    // The bands tile [0.2375, 0.5375) s, one line each.
    constexpr float meanLine = 0.3875f;
    return meanLine + static_cast<float> (maxBlock) / sampleRate;
}

int shortestDelay (const FeedbackNetwork& network)
{
    int shortest = INT_MAX;
    for (const DelayLine& line : network.delays)
        shortest = std::min (shortest, integerTime (line));
    return shortest;
}

} // namespace tovalen
