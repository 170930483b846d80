#include "engine/Diffuser.h"

#include "engine/DspHelpers.h"
#include "engine/Hadamard.h"
#include "engine/Pcg32.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace tovalen
{

namespace
{
constexpr int diffuserChannels = 8;
constexpr int diffuserStages = 8;
constexpr int delayCount = diffuserChannels * diffuserStages;

constexpr uint64_t lengthSeed = 0x3781a4ee940ef66aULL;
constexpr uint64_t orderSeed = 0xbc6d9c9627dd7b30ULL;
constexpr uint64_t pcgIncrement = 109;

// Gains glide over a fixed sample count, whatever the rate.
constexpr int gainRampLength = 500;

// Stage i spans [w, 2w) with w = scale / 512 x (2^(i+1) - 1) s, cut into
// eight equal slots with one random length per slot. Drawn in double: the
// lengths only feed integer capacities, and the tabled values come out the
// same in float and double arithmetic, so double keeps the most margin from
// the rounding boundaries.
int drawLength (Pcg32& rng, int stage, int channel, float scale, float sampleRate)
{
    const double w = static_cast<double> (scale) / 512.0 * static_cast<double> ((2 << stage) - 1);
    const double slot = w * 0.125;
    const double lo = w + slot * channel;
    const double r = static_cast<double> (next32 (rng)) / 4294967296.0;
    return static_cast<int> (std::round ((lo + slot * r) * static_cast<double> (sampleRate)));
}

bool parityIsOdd (int v)
{
    bool odd = false;
    for (; v != 0; v &= v - 1)
        odd = ! odd;
    return odd;
}
} // namespace

void init (Diffuser& diffuser, float scale, float sampleRate, int maxBlock, MemoryArena& arena)
{
    diffuser = Diffuser {};
    diffuser.amount = 1.0f;
    diffuser.channels = diffuserChannels;
    diffuser.stages = diffuserStages;
    bool ok = true;

    // Delay records and the channel orders.
    diffuser.delays = allocArray<DelayLine> (arena, delayCount);
    diffuser.permutation = allocArray<int> (arena, delayCount);
    ok = diffuser.delays != nullptr && diffuser.permutation != nullptr;

    // Delay lengths, stage by stage, channel by channel, from one generator.
    if (diffuser.delays != nullptr)
    {
        Pcg32 rng { lengthSeed, pcgIncrement };
        for (int i = 0; i < diffuserStages; ++i)
            for (int j = 0; j < diffuserChannels; ++j)
            {
                const int length = drawLength (rng, i, j, scale, sampleRate);
                // A block-mode line must be at least one block long, so short
                // drawn lengths give way to maxBlock.
                DelayLine& line = diffuser.delays[i * diffuserChannels + j];
                init (line, 1, std::max (maxBlock, length), sampleRate, arena);
                ok = ok && line.storage.channel[0] != nullptr;
            }
    }

    // Channel orders: a swap-with-any-position shuffle per stage, each from its own generator.
    if (diffuser.permutation != nullptr)
        for (int i = 0; i < diffuserStages; ++i)
        {
            Pcg32 rng { static_cast<uint64_t> (i) * pcgMultiplier + orderSeed, pcgIncrement };
            int* order = diffuser.permutation + i * diffuserChannels;
            for (int k = 0; k < diffuserChannels; ++k)
                order[k] = k;
            shuffle (rng, order, diffuserChannels);
        }

    // Hadamard matrix: the sign of (r, c) is the parity of the bits of r AND c.
    diffuser.matrix = allocArray<float> (arena, diffuserChannels * diffuserChannels);
    if (diffuser.matrix != nullptr)
        for (int r = 0; r < diffuserChannels; ++r)
            for (int c = 0; c < diffuserChannels; ++c)
                diffuser.matrix[r * diffuserChannels + c] = parityIsOdd (r & c) ? -hadamardNorm : hadamardNorm;

    allocate (diffuser.bufferA, diffuserChannels, maxBlock, arena);
    allocate (diffuser.bufferB, diffuserChannels, maxBlock, arena);
    // Zeroed and not initialised: the first process takes the gains at once.
    diffuser.stageGains = allocArray<LinearRamp> (arena, diffuserStages);
    if (diffuser.stageGains != nullptr)
        for (int i = 0; i < diffuserStages; ++i)
            diffuser.stageGains[i] = LinearRamp {};

    ok = ok && diffuser.matrix != nullptr && diffuser.stageGains != nullptr;
    for (int c = 0; c < diffuserChannels; ++c)
        ok = ok && diffuser.bufferA.channel[c] != nullptr && diffuser.bufferB.channel[c] != nullptr;
    diffuser.ready = ok;
}

namespace
{
// Whole-sample delay of a line's block read, kept within 0..capacity, as the
// line's own readAdd takes it.
int blockDelayOf (const DelayLine& line)
{
    const int cap = capacity (line);
    const float d = line.delayTime;
    if (! (d >= 0.0f))
        return 0;
    return d > static_cast<float> (cap) ? cap : std::min (static_cast<int> (d), cap);
}

// Where the delayed block of a line starts in its ring.
int blockStart (const DelayLine& line)
{
    const int cap = capacity (line);
    int start = line.writePos[0] - blockDelayOf (line);
    if (start < 0)
        start += cap;
    return start >= cap ? start - cap : start;
}

// Output slot k sums the eight delayed channels in channel order, each
// weighted by matrix[j][k]: a matrix other than the Hadamard one.
void mixRun (const float* const* in, float* const* out, const float* matrix, int n)
{
    for (int t = 0; t < n; ++t)
        for (int k = 0; k < diffuserChannels; ++k)
        {
            float y = 0.0f + matrix[k] * in[0][t];
            for (int j = 1; j < diffuserChannels; ++j)
                y += matrix[j * diffuserChannels + k] * in[j][t];
            out[k][t] = y;
        }
}

// True when the matrix holds the Sylvester Hadamard signs at the one
// magnitude hadamardNorm, so that the fast transform computes the same mix.
bool isSignedHadamard (const float* matrix)
{
    for (int j = 0; j < diffuserChannels; ++j)
        for (int k = 0; k < diffuserChannels; ++k)
            if (matrix[j * diffuserChannels + k] != (parityIsOdd (j & k) ? -hadamardNorm : hadamardNorm))
                return false;
    return true;
}

// Mixes the delayed blocks of stage i straight out of the rings into the
// scattered output slots. With `source` given (every line delays by exactly
// its capacity, so it reads the very slots the block write fills) each slot
// takes its new sample right after it is read; otherwise the caller writes
// the new blocks afterwards.
void mixStage (Diffuser& diffuser, int stage, const SignalBuffer& mixed, const SignalBuffer* source, bool hadamard)
{
    const int n = mixed.frames;
    const int* order = diffuser.permutation + stage * diffuserChannels;
    DelayLine* lines = diffuser.delays + stage * diffuserChannels;

    float* out[diffuserChannels];
    for (int k = 0; k < diffuserChannels; ++k)
        out[k] = mixed.channel[order[k]];

    // Each ring wraps at most once within a block (capacity >= maxBlock >= n),
    // so the block splits into at most nine runs with no wrap inside.
    int start[diffuserChannels];
    int wrapAt[diffuserChannels];
    for (int j = 0; j < diffuserChannels; ++j)
    {
        start[j] = blockStart (lines[j]);
        wrapAt[j] = capacity (lines[j]) - start[j];
    }

    int from = 0;
    while (from < n)
    {
        int to = n;
        for (int j = 0; j < diffuserChannels; ++j)
            if (wrapAt[j] > from && wrapAt[j] < to)
                to = wrapAt[j];

        float* in[diffuserChannels];
        for (int j = 0; j < diffuserChannels; ++j)
        {
            int pos = start[j] + from;
            const int cap = capacity (lines[j]);
            if (pos >= cap)
                pos -= cap;
            in[j] = lines[j].storage.channel[0] + pos;
        }
        float* dst[diffuserChannels];
        for (int k = 0; k < diffuserChannels; ++k)
            dst[k] = out[k] + from;
        const int count = to - from;
        if (hadamard)
            hadamard8 (in, dst, count);
        else
            mixRun (in, dst, diffuser.matrix, count);
        // Each ring slot takes its new sample once the run has been read.
        if (source != nullptr)
            for (int j = 0; j < diffuserChannels; ++j)
                std::memcpy (in[j], source->channel[j] + from, sizeof (float) * static_cast<size_t> (count));
        from = to;
    }

    if (source != nullptr)
        for (int j = 0; j < diffuserChannels; ++j)
        {
            DelayLine& line = lines[j];
            line.writePos[0] = static_cast<int> ((static_cast<long long> (line.writePos[0]) + n) % capacity (line));
        }
}

// True when every line of the stage reads the block it is about to overwrite.
bool readsWhereItWrites (const Diffuser& diffuser, int stage)
{
    const DelayLine* lines = diffuser.delays + stage * diffuserChannels;
    for (int j = 0; j < diffuserChannels; ++j)
        if (blockDelayOf (lines[j]) != capacity (lines[j]))
            return false;
    return true;
}

// A stage weight resting at exactly zero adds nothing.
bool restsAtZero (const LinearRamp& ramp)
{
    return ramp.remaining <= 0 && ramp.target == 0.0f;
}
} // namespace

void process (Diffuser& diffuser, const SignalBuffer& io)
{
    const int n = io.frames;
    if (! diffuser.ready || n <= 0 || n > diffuser.bufferA.frames || io.channels < diffuserChannels)
        return;

    const SignalBuffer out = channelRange (io, 0, diffuserChannels);
    const bool hadamard = isSignedHadamard (diffuser.matrix);

    // Position of the window on the chain (input, stage 1, ..., stage 8).
    const float m = static_cast<float> (diffuser.stages) * diffuser.amount;

    for (int i = 0; i < diffuserStages; ++i)
    {
        // The first stage takes the input itself: its lines are written
        // before the input is scaled in place below.
        const SignalBuffer source = i == 0 ? out : frameRange (diffuser.bufferA, 0, n);
        const SignalBuffer mixed = frameRange (diffuser.bufferB, 0, n);

        // Every line is read before any is written, as each line's own read
        // comes before its write and the lines are distinct.
        if (readsWhereItWrites (diffuser, i))
            mixStage (diffuser, i, mixed, &source, hadamard);
        else
        {
            mixStage (diffuser, i, mixed, nullptr, hadamard);
            for (int j = 0; j < diffuserChannels; ++j)
                blockWrite (diffuser.delays[i * diffuserChannels + j], channelRange (source, j, 1));
        }

        if (i == 0)
        {
            // The input keeps weight max(0, 1 - m).
            setTarget (diffuser.inputGain, triangleWeight (0.0f, m), gainRampLength);
            scaleRamped (out, diffuser.inputGain, 1.0f);
        }

        // This stage's output is the next stage's input.
        std::swap (diffuser.bufferA, diffuser.bufferB);

        // Add the stage output with its window weight.
        LinearRamp& gain = diffuser.stageGains[i];
        setTarget (gain, triangleWeight (static_cast<float> (i + 1), m), gainRampLength);
        if (restsAtZero (gain))
            gain.current = gain.target;
        else
            addRamped (out, frameRange (diffuser.bufferA, 0, n), gain);
    }
}

float longestHeardDelaySeconds (float amount, float scale, float sampleRate, int maxBlock)
{
    // Stage k (1-based) is heard while its window weight 1 - |k - m| is
    // positive; each stage adds at most its longest delay, 2w or maxBlock.
    const float m = static_cast<float> (diffuserStages) * std::clamp (amount, 0.0f, 1.0f);
    const float block = static_cast<float> (maxBlock) / sampleRate;
    float total = 0.0f;
    for (int stage = 0; stage < diffuserStages && static_cast<float> (stage + 1) < m + 1.0f; ++stage)
    {
        const float w = scale / 512.0f * static_cast<float> ((2 << stage) - 1);
        total += std::max (2.0f * w, block);
    }
    return total;
}

int shortestDelay (const Diffuser& diffuser)
{
    int shortest = INT_MAX;
    if (diffuser.delays == nullptr)
        return shortest;
    for (int k = 0; k < delayCount; ++k)
        shortest = std::min (shortest, integerTime (diffuser.delays[k]));
    return shortest;
}

} // namespace tovalen
