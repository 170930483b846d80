#include "engine/Diffuser.h"

#include "engine/DspHelpers.h"
#include "engine/Pcg32.h"

#include <algorithm>
#include <climits>
#include <cmath>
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

// sqrt(1/8) makes the Sylvester Hadamard matrix orthonormal, so a stage
// neither gains nor loses energy.
constexpr float hadamardNorm = 0.35355339f;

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

void process (Diffuser& diffuser, const SignalBuffer& io)
{
    const int n = io.frames;
    if (! diffuser.ready || n <= 0 || n > diffuser.bufferA.frames || io.channels < diffuserChannels)
        return;

    const SignalBuffer out = channelRange (io, 0, diffuserChannels);

    // Keep the input as the first stage's source.
    copyFrom (frameRange (diffuser.bufferA, 0, n), out);

    // Position of the window on the chain (input, stage 1, ..., stage 8).
    const float m = static_cast<float> (diffuser.stages) * diffuser.amount;

    // The input keeps weight max(0, 1 - m).
    setTarget (diffuser.inputGain, triangleWeight (0.0f, m), gainRampLength);
    scaleRamped (out, diffuser.inputGain, 1.0f);

    for (int i = 0; i < diffuserStages; ++i)
    {
        const SignalBuffer source = frameRange (diffuser.bufferA, 0, n);
        const SignalBuffer mixed = frameRange (diffuser.bufferB, 0, n);
        const int* order = diffuser.permutation + i * diffuserChannels;

        // Delay each channel and mix it into every scattered output slot.
        for (int j = 0; j < diffuserChannels; ++j)
        {
            DelayLine& line = diffuser.delays[i * diffuserChannels + j];
            const float* row = diffuser.matrix + j * diffuserChannels;
            for (int k = 0; k < diffuserChannels; ++k)
            {
                const SignalBuffer slot = channelRange (mixed, order[k], 1);
                if (j == 0)
                    clear (slot);
                readAdd (line, slot, row[k]);
            }
            blockWrite (line, channelRange (source, j, 1));
        }

        // This stage's output is the next stage's input.
        std::swap (diffuser.bufferA, diffuser.bufferB);

        // Add the stage output with its window weight.
        setTarget (diffuser.stageGains[i], triangleWeight (static_cast<float> (i + 1), m), gainRampLength);
        addRamped (out, frameRange (diffuser.bufferA, 0, n), diffuser.stageGains[i]);
    }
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
