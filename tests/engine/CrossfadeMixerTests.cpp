/*
 * Exercises a two-channel crossfade mixer. Each block, capture keeps a copy of the unprocessed
 * signal, amount is set, and mix blends that copy into the processed block. Two linear ramps over
 * rampLength samples carry the weights. The fixture sets the mixer up once per test from a 1 MiB
 * arena, and run keeps the required order of capture, then amount, then mix. The tests check the
 * settled extremes, the shape of the glide, out-of-range amounts, wider channel counts, and a
 * bit-exact match with a per-sample LinearRamp reference.
 */
#include "engine/CrossfadeMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace tovalen;

namespace
{
// Frames in every Block, and the frame count passed to init for the fixture mixer.
constexpr int block = 512;

// Two-channel block with its own storage.
struct Block
{
    // Both channels live in one vector, left in the first 512 floats and right in the next 512.
    // The view points into that vector, so a copied Block would still point at the original's
    // storage.
    std::vector<float> data = std::vector<float> (2 * block);
    SignalBuffer view;

    Block()
    {
        view.channels = 2;
        view.frames = block;
        view.channel[0] = data.data();
        view.channel[1] = data.data() + block;
    }

    void fill (float left, float right)
    {
        std::fill (view.channel[0], view.channel[0] + block, left);
        std::fill (view.channel[1], view.channel[1] + block, right);
    }
};

class CrossfadeMixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A 1 MiB arena holds whatever init allocates, and the assert fails the test at once if it
        // ran out.
        create (arena, 1u << 20);
        init (mixer, 2, block, 48000.0f, arena);
        ASSERT_FALSE (arena.exhausted);
    }
    void TearDown() override { release (arena); }

    // One block: capture `dry`, then blend it into `wet` at `amount`.
    void run (float amount, Block& dry, Block& wet)
    {
        // mix blends against the most recent capture, so capture has to come first in every block.
        capture (mixer, dry.view);
        mixer.amount = amount;
        mix (mixer, wet.view);
    }

    MemoryArena arena {};
    CrossfadeMixer mixer {};
};

// Deterministic smooth signal whose values stay within about ±0.9, so exact comparisons are
// reproducible.
float noiseAt (int k)
{
    return std::sin (0.37f * static_cast<float> (k)) * 0.8f + 0.1f * std::cos (1.91f * static_cast<float> (k));
}
} // namespace

TEST_F (CrossfadeMixerTest, RampLengthIsFiftyMilliseconds)
{
    // 50 ms at 48 kHz is 0.05 × 48000 = 2400 samples.
    EXPECT_EQ (mixer.rampLength, 2400);
}

TEST_F (CrossfadeMixerTest, AmountOneReturnsTheProcessedBlockOnceSettled)
{
    Block dry, wet;
    dry.fill (0.5f, -0.5f);
    wet.fill (0.0f, 0.0f);
    // A block at amount 0 sets the starting weights before the switch to 1.
    run (0.0f, dry, wet);

    for (int b = 0; b < 8; ++b)
    {
        for (int t = 0; t < block; ++t)
        {
            dry.view.channel[0][t] = 0.5f;
            dry.view.channel[1][t] = -0.25f;
            wet.view.channel[0][t] = noiseAt (b * block + t);
            wet.view.channel[1][t] = -noiseAt (b * block + t + 7);
        }
        // Snapshot of the processed input, to compare against what mix leaves behind.
        const std::vector<float> before = wet.data;
        run (1.0f, dry, wet);
        // Checks only blocks that end at least one block after the 2400-sample glide: (b + 1) ×
        // 512 ≥ 2912 first holds at b = 5, so blocks 5 to 7 must pass the processed input through
        // unchanged to the bit.
        if ((b + 1) * block >= 2400 + block)
        {
            for (size_t i = 0; i < before.size(); ++i)
                ASSERT_EQ (wet.data[i], before[i]) << "block " << b << " index " << i;
        }
    }
}

TEST_F (CrossfadeMixerTest, AmountZeroReturnsTheCapturedCopy)
{
    Block dry, wet;
    for (int t = 0; t < block; ++t)
    {
        dry.view.channel[0][t] = noiseAt (t);
        dry.view.channel[1][t] = noiseAt (t + 100);
        wet.view.channel[0][t] = 3.0f;
        wet.view.channel[1][t] = -3.0f;
    }
    // On a freshly set-up mixer, amount 0 must give back the captured copy exactly and none of the
    // ±3 processed values.
    const std::vector<float> expected = dry.data;
    run (0.0f, dry, wet);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ (wet.data[i], expected[i]) << i;
}

TEST_F (CrossfadeMixerTest, ChangingAmountCrossfadesLinearlyOver2400Samples)
{
    Block dry, wet;
    dry.fill (1.0f, 0.0f);
    wet.fill (0.0f, 2.0f);
    run (0.0f, dry, wet);

    // Left shows the captured weight (1 -> 0), right twice the processed weight
    // (0 -> 1); the tolerance allows for the ramp summing its step 2400 times.
    std::vector<float> left, right;
    // Six blocks give 3072 samples, which covers the 2400-sample glide and 672 settled samples.
    for (int b = 0; b < 6; ++b)
    {
        dry.fill (1.0f, 0.0f);
        wet.fill (0.0f, 2.0f);
        run (1.0f, dry, wet);
        left.insert (left.end(), wet.view.channel[0], wet.view.channel[0] + block);
        right.insert (right.end(), wet.view.channel[1], wet.view.channel[1] + block);
    }

    for (int t = 0; t < 2400; ++t)
    {
        // The first output already takes one step: t = 0 gives g = 1/2400, and t = 2399 gives g =
        // 1.
        const float g = static_cast<float> (t + 1) / 2400.0f;
        ASSERT_NEAR (left[static_cast<size_t> (t)], 1.0f - g, 2e-4f) << t;
        ASSERT_NEAR (right[static_cast<size_t> (t)], 2.0f * g, 4e-4f) << t;
    }
    // Once the glide ends the weights are exactly 0 and 1, with no leftover rounding.
    for (size_t t = 2400; t < left.size(); ++t)
    {
        ASSERT_EQ (left[t], 0.0f) << t;
        ASSERT_EQ (right[t], 2.0f) << t;
    }
}

TEST_F (CrossfadeMixerTest, AmountOutsideRangeStillBlends)
{
    // NaN, above one, below zero and infinity.
    const float cases[] = { std::numeric_limits<float>::quiet_NaN(), 7.0f, -2.0f,
                            std::numeric_limits<float>::infinity() };
    for (float amount : cases)
    {
        // A new mixer for each case, so no ramp is left mid-glide by the previous amount. It draws
        // from the shared fixture arena.
        CrossfadeMixer fresh {};
        init (fresh, 2, block, 48000.0f, arena);
        Block dry, wet;
        dry.fill (1.0f, 1.0f);
        wet.fill (1.0f, 1.0f);
        capture (fresh, dry.view);
        fresh.amount = amount;
        mix (fresh, wet.view);
        // Equal inputs must come out unchanged whatever the weights are, if they sum to one.
        for (float v : wet.data)
            ASSERT_FLOAT_EQ (v, 1.0f) << amount;
    }
}

TEST_F (CrossfadeMixerTest, WideMixerTakesItsOwnChannelsOfTheSource)
{
    CrossfadeMixer wide {};
    init (wide, 8, block, 48000.0f, arena);
    std::vector<float> store (8 * block);
    SignalBuffer eight;
    eight.channels = 8;
    // Only 64 of the 512 frames per channel are used, while the channel stride stays at block.
    eight.frames = 64;
    for (int c = 0; c < 8; ++c)
    {
        eight.channel[c] = store.data() + c * block;
        std::fill (eight.channel[c], eight.channel[c] + 64, static_cast<float> (c + 1));
    }
    capture (wide, eight);
    // With the buffer zeroed, the captured copy is the only possible source of the expected values
    // 1 to 8.
    clear (eight);
    wide.amount = 0.0f;
    mix (wide, eight);
    for (int c = 0; c < 8; ++c)
        for (int t = 0; t < 64; ++t)
            ASSERT_EQ (eight.channel[c][t], static_cast<float> (c + 1));
}

// The one-pass blend against the plain per-sample weights of two LinearRamps,
// with a wider io than the mixer (channel c blends captured channel c % 2).
TEST_F (CrossfadeMixerTest, MatchesPlainPerSampleWeights)
{
    // Three io channels against a two-channel mixer, so io channel 2 blends captured channel 0.
    constexpr int wide = 3;
    std::vector<float> dryStore (2 * block), wetStore (wide * block), expected (wide * block);
    SignalBuffer dry {}, wet {};
    dry.channels = 2;
    wet.channels = wide;
    for (int c = 0; c < 2; ++c)
        dry.channel[c] = dryStore.data() + c * block;
    for (int c = 0; c < wide; ++c)
        wet.channel[c] = wetStore.data() + c * block;

    LinearRamp keptWeight {}, processedWeight {};
    // A repeated value, both extremes, an out-of-range 2.0 and NaN, each held for 15 blocks in
    // turn.
    const float amounts[] = { 0.3f, 0.3f, 1.0f, 0.0f, 0.65f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f };
    int k = 0;
    int gliding = 0;
    int resting = 0;
    for (int b = 0; b < 120; ++b)
    {
        // Block lengths run from 1 to 512: b = 0 gives 1, b = 1 gives 212, and b = 3 gives 633 %
        // 512 + 1 = 122.
        const int n = 1 + (b * 211) % block;
        dry.frames = n;
        wet.frames = n;
        for (int t = 0; t < n; ++t, ++k)
        {
            for (int c = 0; c < 2; ++c)
                dry.channel[c][t] = noiseAt (3 * k + c);
            for (int c = 0; c < wide; ++c)
                wet.channel[c][t] = noiseAt (7 * k + 11 * c + 1);
        }

        // Held for 15 blocks, longer than a glide, so blends also run at rest.
        const float amount = amounts[(b / 15) % 8];
        // The reference turns NaN into 0, since only NaN compares unequal to itself, and clamps
        // everything else to [0, 1]. The two targets below always sum to one.
        const float x = amount == amount ? std::clamp (amount, 0.0f, 1.0f) : 0.0f;
        setTarget (keptWeight, 1.0f - x, mixer.rampLength);
        setTarget (processedWeight, x, mixer.rampLength);
        LinearRamp keptAfter = keptWeight, processedAfter = processedWeight;
        for (int c = 0; c < wide; ++c)
        {
            // Every channel of a block starts from the same ramp copies, and each sample takes the
            // processed weight before the kept one.
            LinearRamp h = keptWeight, g = processedWeight;
            for (int t = 0; t < n; ++t)
            {
                const float gp = next (g);
                const float gk = next (h);
                expected[static_cast<size_t> (c * block + t)] = wet.channel[c][t] * gp + dry.channel[c % 2][t] * gk;
            }
            // After the loop, the copies from the last channel hold the ramp state at the end of
            // the block.
            keptAfter = h;
            processedAfter = g;
        }
        // Counts blocks that begin mid-glide and blocks that end at rest, so that both regimes are
        // proven to be covered.
        gliding += keptWeight.remaining > 0 ? 1 : 0;
        resting += keptAfter.remaining == 0 ? 1 : 0;
        keptWeight = keptAfter;
        processedWeight = processedAfter;

        capture (mixer, dry);
        mixer.amount = amount;
        mix (mixer, wet);

        for (int c = 0; c < wide; ++c)
            for (int t = 0; t < n; ++t)
                ASSERT_EQ (wet.channel[c][t], expected[static_cast<size_t> (c * block + t)])
                    << "block " << b << " channel " << c << " t " << t;
        // The mixer's internal ramp state must match the reference exactly, not only its output.
        ASSERT_EQ (mixer.capturedRamp.current, keptWeight.current);
        ASSERT_EQ (mixer.processedRamp.current, processedWeight.current);
        ASSERT_EQ (mixer.processedRamp.remaining, processedWeight.remaining);
    }
    EXPECT_GT (gliding, 10);
    EXPECT_GT (resting, 10);
}
