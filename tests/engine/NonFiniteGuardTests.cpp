// One bad sample from upstream must neither poison the delay lines nor stop
// the effect; and should the output ever turn non-finite, the engine starts
// again from silence instead of emitting NaN for good.
#include "engine/LowPassFilter.h"
#include "engine/Engine.h"
#include "engine/Pcg32.h"
#include "support/CaseName.h"
#include "plugin/DefaultEngineInputs.h"
#include "support/SignalView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace tovalen;

namespace
{
constexpr float rate = 48000.0f;
constexpr int block = engineBlockLength;
constexpr uint32_t arenaBytes = 2u * 22020096u;

struct Engine
{
    MemoryArena arena {};
    EngineState* e = nullptr;

    Engine()
    {
        create (arena, arenaBytes);
        e = allocArray<EngineState> (arena, 1);
        tovalen_prepare (*e, rate, block, arena);
        setPluginDefaults (*e, 1);
    }
    ~Engine() { release (arena); }
    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    void run (std::vector<float>& left, std::vector<float>& right, int from, int to)
    {
        for (int offset = from; offset < to; offset += block)
            tovalen_main (*e, test_support::stereoViewOf (left, right, offset, std::min (block, to - offset)));
    }
};

// A burst of noise, then a second burst 1.5 s later, so that the effect has
// something to do both before and well after a bad sample.
std::vector<float> phrase (uint64_t seed)
{
    Pcg32 rng {};
    tovalen::seed (rng, seed);
    std::vector<float> v (static_cast<size_t> (rate * 3.0f), 0.0f);
    for (size_t k = 0; k < v.size(); ++k)
        if (k < 4800 || (k >= 72000 && k < 76800))
            v[k] = 0.5f * (2.0f * nextUnit (rng) - 1.0f);
    return v;
}

// Over [from, to), cut at the end of the signal: a window a second after a
// late sample reaches past it.
double energy (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t k = from; k < std::min (to, v.size()); ++k)
        sum += static_cast<double> (v[k]) * static_cast<double> (v[k]);
    return sum;
}

struct BadSample
{
    const char* name;
    int channel;
    int frame;
    float value;
};

class BadInputSample : public testing::TestWithParam<BadSample>
{
};
} // namespace

TEST_P (BadInputSample, CountsAsSilenceAndTheEffectCarriesOn)
{
    const BadSample bad = GetParam();
    std::vector<float> dirty[2] = { phrase (1), phrase (2) };
    std::vector<float> clean[2] = { dirty[0], dirty[1] };
    dirty[bad.channel][static_cast<size_t> (bad.frame)] = bad.value;
    clean[bad.channel][static_cast<size_t> (bad.frame)] = 0.0f;

    Engine withBad, withSilence;
    const int frames = static_cast<int> (dirty[0].size());
    withBad.run (dirty[0], dirty[1], 0, frames);
    withSilence.run (clean[0], clean[1], 0, frames);

    for (int c = 0; c < 2; ++c)
    {
        for (size_t k = 0; k < dirty[c].size(); ++k)
            ASSERT_TRUE (std::isfinite (dirty[c][k])) << "channel " << c << " frame " << k;
        // Exactly what the same input with a silent sample there gives.
        EXPECT_EQ (0, std::memcmp (dirty[c].data(), clean[c].data(), dirty[c].size() * sizeof (float))) << "channel " << c;
    }
    // And that is the effect still at work a second later: echoes and the
    // second burst are there.
    const size_t later = static_cast<size_t> (bad.frame) + static_cast<size_t> (rate);
    EXPECT_GT (energy (dirty[0], later, later + 24000) + energy (dirty[1], later, later + 24000), 1.0);
}

INSTANTIATE_TEST_SUITE_P (
    Engine, BadInputSample,
    testing::Values (BadSample { "NaNLeftAtTheStart", 0, 0, std::numeric_limits<float>::quiet_NaN() },
                     BadSample { "NaNRightInTheBurst", 1, 1000, std::numeric_limits<float>::quiet_NaN() },
                     BadSample { "PlusInfinityLeftMidBlock", 0, 12345, std::numeric_limits<float>::infinity() },
                     BadSample { "MinusInfinityRightAtABlockEnd", 1, 24 * block - 1, -std::numeric_limits<float>::infinity() },
                     BadSample { "SignallingNaNLeftInTheSecondBurst", 0, 73000, std::numeric_limits<float>::signaling_NaN() }),
    test_support::CaseName());

TEST (Engine, PoisonedStateIsClearedAndTheEngineCarriesOnAsIfFreshlyPrepared)
{
    std::vector<float> left = phrase (3), right = phrase (4);
    std::vector<float> freshLeft = left, freshRight = right;
    const int frames = static_cast<int> (left.size());
    const int poisonAt = 20 * block;

    // Something inside goes non-finite (here the output filter's state,
    // poisoned from outside); it reaches the output through the output
    // vibrato's delay a few blocks later.
    Engine poisoned;
    poisoned.run (left, right, 0, poisonAt);
    processSample (poisoned.e->outputFilter, std::numeric_limits<float>::quiet_NaN(), 0);
    int cleared = -1;
    for (int offset = poisonAt; offset < frames && cleared < 0; offset += block)
    {
        poisoned.run (left, right, offset, offset + block);
        // A cleared engine is a prepared one: its oversampling is unsettled.
        if (poisoned.e->lastOversample == -1)
            cleared = offset;
    }
    ASSERT_GE (cleared, poisonAt);
    ASSERT_LT (cleared, poisonAt + 4800) << "the guard must act within about the vibrato delay";
    const int next = cleared + block;
    poisoned.run (left, right, next, frames);

    // The block in which it showed is silent; from the next one on the
    // output is a freshly prepared engine's with the same inputs.
    Engine fresh;
    fresh.run (freshLeft, freshRight, next, frames);

    for (size_t k = 0; k < left.size(); ++k)
        ASSERT_TRUE (std::isfinite (left[k]) && std::isfinite (right[k])) << k;
    for (int k = cleared; k < next; ++k)
        ASSERT_TRUE (left[static_cast<size_t> (k)] == 0.0f && right[static_cast<size_t> (k)] == 0.0f) << k;
    const auto from = static_cast<size_t> (next);
    EXPECT_EQ (0, std::memcmp (left.data() + from, freshLeft.data() + from, (left.size() - from) * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (right.data() + from, freshRight.data() + from, (right.size() - from) * sizeof (float)));
    // And it is at work: the second burst comes through.
    EXPECT_GT (energy (left, 72000, left.size()), 1.0);
}

TEST (Engine, ClearingKeepsTheInputsAndRebuildsTheSameState)
{
    Engine a, b;
    a.e->inputs.repeats = 0.8f;
    a.e->inputs.shimmer = 0.3f;
    a.e->inputs.oversample = 3;
    std::vector<float> left = phrase (5), right = phrase (6);
    a.run (left, right, 0, 48000);
    tovalen_clear (*a.e);

    EXPECT_EQ (a.e->inputs.repeats, 0.8f);
    EXPECT_EQ (a.e->inputs.shimmer, 0.3f);
    EXPECT_EQ (a.e->inputs.oversample, 3);
    EXPECT_EQ (a.e->lastOversample, -1);

    b.e->inputs.repeats = 0.8f;
    b.e->inputs.shimmer = 0.3f;
    b.e->inputs.oversample = 3;
    std::vector<float> l1 = phrase (7), r1 = phrase (8);
    std::vector<float> l2 = l1, r2 = r1;
    a.run (l1, r1, 0, static_cast<int> (l1.size()));
    b.run (l2, r2, 0, static_cast<int> (l2.size()));
    EXPECT_EQ (0, std::memcmp (l1.data(), l2.data(), l1.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (r1.data(), r2.data(), r1.size() * sizeof (float)));
}
