/*
 * Tests an eight-channel feedback delay network: its fixed line lengths per sample rate, exact
 * splitting of an impulse by the cross-mix, repeat timing, energy kept or lost in the loop,
 * independence from block size, recorded output, behaviour after a failed allocation, and
 * bit-for-bit agreement with a step-by-step reference. Each Fixture creates an arena, initialises
 * the network from it, and releases the arena when destroyed; run feeds a signal through in
 * blocks. Inputs are silence or a seeded Pcg32 noise burst, so every run sees the same samples.
 */
#include "engine/FeedbackNetwork.h"
#include "engine/Pcg32.h"

#include "support/SignalView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tovalen;

namespace
{
constexpr int channels = 8;
using test_support::Signal;
using test_support::viewOf;

// Line lengths in samples at 48 kHz, longest first; entry 7 is the shortest. The 44.1 kHz lengths
// are close to these scaled by 44100/48000, e.g. 25562 × 0.91875 ≈ 23485.
const int lengths48k[8] = { 25562, 22444, 21665, 20355, 17853, 16363, 13844, 11617 };
const int lengths44k[8] = { 23485, 20620, 19905, 18701, 16402, 15033, 12719, 10673 };

Signal silence (int frames)
{
    return Signal (channels, std::vector<float> (static_cast<size_t> (frames), 0.0f));
}

struct Fixture
{
    MemoryArena arena;
    FeedbackNetwork network;
    int maxBlock;

    Fixture (float sampleRate, int block) : maxBlock (block)
    {
        // 8u << 20 is 8,388,608; the arena must exist before init, which takes the network's
        // storage from it.
        create (arena, 8u << 20);
        init (network, sampleRate, maxBlock, arena);
    }
    ~Fixture() { release (arena); }

    // Runs a whole signal through in blocks whose sizes cycle through `sizes` (default: maxBlock).
    Signal run (Signal x, std::vector<int> sizes = {})
    {
        if (sizes.empty())
            sizes.push_back (maxBlock);
        // Frame count comes from channel 0, so every channel is assumed to be the same length.
        const int frames = static_cast<int> (x[0].size());
        size_t next = 0;
        for (int start = 0; start < frames;)
        {
            // Block sizes cycle through `sizes` and the last block is clipped to what is left; 300
            // frames with sizes {128} run as 128, 128, 44.
            const SignalBuffer io = viewOf (x, start, std::min (sizes[next++ % sizes.size()], frames - start));
            process (network, io);
            start += io.frames;
        }
        // x is taken by value and processed in place through the view, so the caller's signal is
        // untouched.
        return x;
    }

    // Sum of squares of everything the network holds: its eight lines and the loop.
    double storedEnergy() const
    {
        double e = 0.0;
        // Sums every stored sample of a line, whatever its write position, so the result does not
        // depend on where the line has wrapped.
        auto addLine = [&e] (const DelayLine& line) {
            for (int c = 0; c < line.storage.channels; ++c)
                for (int t = 0; t < line.storage.frames; ++t)
                    e += static_cast<double> (line.storage.channel[c][t]) * line.storage.channel[c][t];
        };
        for (const auto& line : network.delays)
            addLine (line);
        addLine (network.loopDelay);
        return e;
    }
};

bool printGolden()
{
    const char* flag = std::getenv ("TOVALEN_PRINT_GOLDEN");
    // True when the variable is set, non-empty and does not start with '0'.
    return flag != nullptr && *flag != '\0' && *flag != '0';
}

Signal noiseBurst (int frames, int burst)
{
    Signal x = silence (frames);
    // Fixed seed: every call yields the same burst, which lets two fixtures be fed identical
    // input.
    Pcg32 rng { 12345, 109 };
    for (int t = 0; t < burst; ++t)
        for (int c = 0; c < channels; ++c)
            x[c][t] = 2.0f * nextUnit (rng) - 1.0f;
    return x;
}
} // namespace

TEST (FeedbackNetwork, LineLengthsAreTheFixedOnes)
{
    struct Case { float rate; const int* lengths; };
    for (const auto& c : { Case { 48000.0f, lengths48k }, Case { 44100.0f, lengths44k } })
    {
        Fixture f (c.rate, 256);
        for (int i = 0; i < 8; ++i)
        {
            // Capacity and integer delay both equal the table value, so each line holds exactly
            // its own delay.
            EXPECT_EQ (capacity (f.network.delays[i]), c.lengths[i]) << c.rate << " line " << i;
            EXPECT_EQ (integerTime (f.network.delays[i]), c.lengths[i]) << c.rate << " line " << i;
        }
        EXPECT_EQ (shortestDelay (f.network), c.lengths[7]);
        // The loop is one maximum block long and carries all eight channels.
        EXPECT_EQ (capacity (f.network.loopDelay), 256);
        EXPECT_EQ (f.network.loopDelay.storage.channels, 8);
    }
}

TEST (FeedbackNetwork, FullDiffusionSplitsAnImpulseAndWithoutFeedbackNothingReturns)
{
    // H = I - (2/8) 11^T: 0.75 stays on the channel, -0.25 goes to each other one.
    Fixture f (48000.0f, 128);
    f.network.feedback = 0.0f;
    // 25562 + 128 = 25690 samples per trip round the loop; the signal runs three trips past the
    // first arrival so any return would show.
    const int loop = lengths48k[0] + 128;
    Signal x = silence (lengths48k[0] + 3 * loop);
    x[0][0] = 1.0f;
    const Signal y = f.run (x);
    for (int c = 0; c < channels; ++c)
        for (size_t t = 0; t < y[c].size(); ++t)
        {
            const float expected = static_cast<int> (t) == lengths48k[0] ? (c == 0 ? 0.75f : -0.25f) : 0.0f;
            ASSERT_EQ (y[c][t], expected) << "channel " << c << " t " << t;
        }
}

TEST (FeedbackNetwork, WithoutFeedbackABurstLeavesOnceAndIsGone)
{
    Fixture f (48000.0f, 128);
    f.network.feedback = 0.0f;
    f.network.diffusion = 0.6f;
    const int burst = 300;
    const Signal y = f.run (noiseBurst (lengths48k[0] + burst + 3 * (lengths48k[0] + 128), burst));
    double early = 0.0;
    for (int c = 0; c < channels; ++c)
        for (size_t t = 0; t < y[c].size(); ++t)
        {
            // The last burst sample, t = 299, leaves the longest line at 25861; from 25862 on,
            // every channel must be exactly zero because nothing is fed back and the other lines
            // are shorter.
            if (static_cast<int> (t) >= lengths48k[0] + burst)
                ASSERT_EQ (y[c][t], 0.0f) << "channel " << c << " t " << t;
            else
                early += std::fabs (y[c][t]);
        }
    // Guards against a network that outputs nothing, which would pass the zero check trivially.
    EXPECT_GT (early, 100.0) << "the burst itself must come out";
}

TEST (FeedbackNetwork, WithoutDiffusionChannelZeroRepeatsAloneHalvingEachLoop)
{
    // Blocks shorter than maxBlock and of changing size: the loop is still
    // one maximum block long, so repeats come every line 0 + maxBlock samples.
    const int maxBlock = 128;
    Fixture f (48000.0f, maxBlock);
    f.network.feedback = 0.5f;
    f.network.diffusion = 0.0f;
    // 25562 + 128 = 25690: the loop adds one maximum block, not the current block size.
    const int loop = lengths48k[0] + maxBlock;
    // The +1 makes the last index 25562 + 4 × 25690, so the fourth repeat (1/16) is inside the
    // signal.
    Signal x = silence (lengths48k[0] + 4 * loop + 1);
    x[0][0] = 1.0f;
    const Signal y = f.run (x, { 37, 128, 64, 100 });

    for (int c = 0; c < channels; ++c)
        for (size_t t = 0; t < y[c].size(); ++t)
        {
            float expected = 0.0f;
            const int since = static_cast<int> (t) - lengths48k[0];
            if (c == 0 && since >= 0 && since % loop == 0)
                expected = std::ldexp (1.0f, -(since / loop));
            ASSERT_EQ (y[c][t], expected) << "channel " << c << " t " << t;
        }
}

TEST (FeedbackNetwork, FullFeedbackAndDiffusionKeepTheStoredEnergy)
{
    // With feedback 1 and diffusion 1 the loop is lossless: once the input
    // stops, the energy held in the lines and the loop never changes. With
    // feedback 0.9 it must fall.
    for (float feedback : { 1.0f, 0.9f })
    {
        Fixture f (48000.0f, 256);
        f.network.feedback = feedback;
        // A 512-frame burst that ends with the signal, so the measured start is the energy held
        // once input stops.
        f.run (noiseBurst (512, 512));
        const double start = f.storedEnergy();
        ASSERT_GT (start, 100.0);
        double lowest = start, highest = start;
        for (int round = 0; round < 20; ++round)
        {
            // Twenty rounds of 12800 silent frames; lowest and highest are sampled after each
            // round.
            f.run (silence (256 * 50));
            lowest = std::min (lowest, f.storedEnergy());
            highest = std::max (highest, f.storedEnergy());
        }
        if (feedback == 1.0f)
        {
            // The 1e-4 relative tolerance allows for float rounding in the ramps and mix.
            EXPECT_NEAR (lowest, start, 1e-4 * start);
            EXPECT_NEAR (highest, start, 1e-4 * start);
        }
        else
        {
            // After 256000 silent frames at feedback 0.9 the held energy must be below half.
            EXPECT_LT (f.storedEnergy(), 0.5 * start);
        }
    }
}

TEST (FeedbackNetwork, BlockSizesDoNotChangeTheOutput)
{
    auto render = [] (std::vector<int> sizes) {
        Fixture f (48000.0f, 128);
        f.network.feedback = 0.8f;
        f.network.diffusion = 0.3f;
        // Both renders use the same seed and settings, so only the block pattern differs; every
        // size is at most maxBlock.
        return f.run (noiseBurst (3 * 25562, 700), sizes);
    };
    // The pieces pattern includes single-frame and full blocks.
    const Signal whole = render ({}), pieces = render ({ 1, 127, 60, 128, 33 });
    for (int c = 0; c < channels; ++c)
        for (size_t t = 0; t < whole[c].size(); ++t)
            ASSERT_EQ (whole[c][t], pieces[c][t]) << c << " " << t;
}

TEST (FeedbackNetwork, OutputMatchesTheRecordedSamples)
{
    // A noise burst with feedback 0.7 and the mix gliding from 1 to 0.6,
    // sampled across the first repeats. Regenerate with TOVALEN_PRINT_GOLDEN=1.
    static const int times[] = { 11617, 11800, 16400, 20500, 25600, 40000, 52000, 70000 };
    static const float golden[channels][8] = {
        { 0.0198919866f, 0.03846718f, -0.123916917f, 0.044292517f, 0.440394431f, 0.0580017641f, 0.2856749f, 0.0191733912f },
        { 0.0198919866f, 0.03846718f, -0.123916917f, 0.044292517f, -0.0777166709f, -0.0861696526f, -0.0514211953f, 0.0127896992f },
        { 0.0198919866f, 0.03846718f, -0.123916917f, 0.044292517f, -0.0777166709f, 0.107721403f, -0.0386363268f, 0.043138653f },
        { 0.0198919866f, 0.03846718f, -0.123916917f, -0.250990927f, -0.0777166709f, 0.00625048671f, -0.0539382249f, -0.0200991835f },
        { 0.0198919866f, 0.03846718f, -0.123916917f, 0.044292517f, -0.0777166709f, 0.036230471f, -0.0680370554f, -0.0468705446f },
        { 0.0198919866f, 0.03846718f, 0.702195823f, 0.044292517f, -0.0777166709f, -0.0749568194f, -0.0781483427f, 0.0197620615f },
        { 0.0198919866f, 0.03846718f, -0.123916917f, 0.044292517f, -0.0777166709f, -0.0146373482f, -0.0320672318f, -0.0261695031f },
        { -0.112721257f, -0.217980668f, -0.123916917f, 0.044292517f, -0.0777166709f, -0.02410632f, -0.0319881216f, -0.000474014028f },
    };

    Fixture f (48000.0f, 256);
    f.network.feedback = 0.7f;
    f.network.diffusion = 0.6f;
    const Signal y = f.run (noiseBurst (70001, 1000));

    // Print mode writes rows in the same layout as golden and skips the comparison.
    if (printGolden())
    {
        for (int c = 0; c < channels; ++c)
        {
            std::printf ("        {");
            for (int t : times)
                std::printf (" %.9gf,", static_cast<double> (y[c][t]));
            std::printf (" },\n");
        }
        GTEST_SKIP() << "printed";
    }

    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR (y[c][times[k]], golden[c][k], 1e-5f) << "channel " << c << " t " << times[k];
}

TEST (FeedbackNetwork, FailedAllocationLeavesItInert)
{
    MemoryArena arena;
    // 200 KiB is too little: the line lengths alone add up to 149,703 samples, about 599 KB as
    // 4-byte samples.
    create (arena, 200 * 1024);
    FeedbackNetwork network;
    init (network, 48000.0f, 128, arena);
    EXPECT_TRUE (arena.exhausted);
    EXPECT_FALSE (network.ready);

    Signal x = silence (128);
    x[2][7] = 0.5f;
    process (network, viewOf (x));
    // A network that is not ready must leave the buffer exactly as given.
    EXPECT_EQ (x[2][7], 0.5f);
    release (arena);
}

namespace
{
// The network's block written out step by step with the delay line and
// cross-mix operations, writing the loop one sample at a time.
void referenceProcess (FeedbackNetwork& network, const SignalBuffer& io)
{
    // Order per block: add what the loop returns, pass each channel through its own line,
    // cross-mix, then feed the result back into the loop.
    readAdd (network.loopDelay, io, 1.0f);
    for (int i = 0; i < channels; ++i)
        processInPlace (network.delays[i], channelRange (io, i, 1));
    // The cross-mix amount glides to the current diffusion over 500 samples.
    setTarget (network.mix.amount, network.diffusion, 500);
    process (network.mix, io);
    for (int i = 0; i < channels; ++i)
    {
        setTarget (network.feedbackRamps[i], network.feedback, 500);
        for (int t = 0; t < io.frames; ++t)
            write (network.loopDelay, i, next (network.feedbackRamps[i]) * io.channel[i][t]);
    }
}
} // namespace

TEST (FeedbackNetwork, MatchesTheStepByStepBlockBitForBit)
{
    // Odd block sizes put the wraps of the loop and of the lines anywhere in
    // a block; feedback and diffusion change often enough to keep the ramps gliding.
    const int maxBlock = 300;
    // Both fixtures are built identically; fast uses the network's own process and slow uses the
    // reference above.
    Fixture fast (48000.0f, maxBlock);
    Fixture slow (48000.0f, maxBlock);
    Pcg32 rng { 777, 109 };
    const int sizes[] = { 300, 17, 299, 1, 256, 123, 300, 64 };
    std::vector<float> a (static_cast<size_t> (channels * maxBlock));
    std::vector<float> b (a.size());
    long long frames = 0;
    int differing = 0;
    for (int block = 0; block < 400; ++block)
    {
        // Every fifth block both networks get the same new random feedback and diffusion.
        if (block % 5 == 0)
        {
            const float feedback = nextUnit (rng);
            const float diffusion = nextUnit (rng);
            fast.network.feedback = slow.network.feedback = feedback;
            fast.network.diffusion = slow.network.diffusion = diffusion;
        }
        const int n = sizes[block % 8];
        SignalBuffer ioA, ioB;
        ioA.channels = ioB.channels = channels;
        ioA.frames = ioB.frames = n;
        for (int c = 0; c < channels; ++c)
        {
            // Planar layout: channel c starts at c × maxBlock, so a full 300-frame block fits.
            ioA.channel[c] = a.data() + c * maxBlock;
            ioB.channel[c] = b.data() + c * maxBlock;
            for (int t = 0; t < n; ++t)
                ioA.channel[c][t] = ioB.channel[c][t] = block < 120 ? 2.0f * nextUnit (rng) - 1.0f : 0.0f;
        }
        process (fast.network, ioA);
        referenceProcess (slow.network, ioB);
        for (int c = 0; c < channels; ++c)
            for (int t = 0; t < n; ++t)
                differing += ioA.channel[c][t] != ioB.channel[c][t];
        frames += n;
    }
    EXPECT_EQ (differing, 0);
    // The loop and the lines end in the same state.
    for (int c = 0; c < channels; ++c)
    {
        // Equal write positions and loop contents mean both networks would continue identically.
        EXPECT_EQ (fast.network.loopDelay.writePos[c], slow.network.loopDelay.writePos[c]);
        EXPECT_EQ (fast.network.delays[c].writePos[0], slow.network.delays[c].writePos[0]);
        for (int t = 0; t < maxBlock; ++t)
            ASSERT_EQ (fast.network.loopDelay.storage.channel[c][t], slow.network.loopDelay.storage.channel[c][t]);
    }
    // Something non-trivial went round the loop.
    EXPECT_GT (fast.storedEnergy(), 0.0);
    // The sizes sum to 1360 per cycle of eight, so 400 blocks are 68000 frames.
    EXPECT_GT (frames, 400LL);
}
