#include "engine/Engine.h"
#include "engine/Pcg32.h"
#include "plugin/DefaultEngineInputs.h"
#include "support/SignalView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace tovalen;

namespace
{
constexpr float rate = 48000.0f;
constexpr int maxBlock = 512;
// Two fixed 30 ms vibrato delays at modulation 0.
constexpr int vibratoLatency = 2 * 1440;

// A freshly prepared engine in its own arena, driven in blocks.
struct Rig
{
    MemoryArena arena {};
    EngineState* e = nullptr;

    explicit Rig (float sampleRate = rate)
    {
        // Exactly the measured size, as the processor takes it.
        create (arena, arenaBytes (sampleRate, maxBlock));
        e = allocArray<EngineState> (arena, 1);
        if (e != nullptr)
            tovalen_prepare (*e, sampleRate, maxBlock, arena);
    }
    ~Rig() { release (arena); }
    Rig (const Rig&) = delete;
    Rig& operator= (const Rig&) = delete;

    // Processes left/right in place; `beforeBlock` may change inputs at each
    // block start (given the frame offset), `afterBlock` may inspect the state.
    void run (std::vector<float>& left,
              std::vector<float>& right,
              const std::function<void (int)>& beforeBlock = {},
              const std::function<void (int, int)>& afterBlock = {})
    {
        const int total = static_cast<int> (left.size());
        for (int offset = 0; offset < total;)
        {
            if (beforeBlock)
                beforeBlock (offset);
            const int n = std::min ({ maxBlock, blockCap (*e), total - offset });
            tovalen_main (*e, test_support::stereoViewOf (left, right, offset, n));
            if (afterBlock)
                afterBlock (offset, n);
            offset += n;
        }
    }
};

// Settings that leave only the echo loop audible: no pitch path, no
// diffusion, fixed vibrato delays, an open non-resonant filter.
void isolateEchoes (EngineState& e, int base, int offset)
{
    e.inputs.wet = 1.0f;
    e.inputs.spread = 1.0f;
    e.inputs.repeats = 0.5f;
    e.inputs.delayBase = base;
    e.inputs.delayOffset = offset;
    e.inputs.speedLeft = 1.0f;
    e.inputs.speedRight = 1.0f;
    e.inputs.shimmer = 0.0f;
    e.inputs.diffusion = 0.0f;
    e.inputs.filterCutoff = 20000.0f;
    e.inputs.filterResonance = 0.0f;
    e.inputs.modulation = 0.0f;
    e.inputs.oversample = 0;
}


std::vector<float> noise (int frames, uint64_t seed)
{
    Pcg32 rng {};
    tovalen::seed (rng, seed);
    std::vector<float> v (static_cast<size_t> (frames));
    for (float& x : v)
        x = 2.0f * nextUnit (rng) - 1.0f;
    return v;
}

// Sum of the samples around `at`: the level of an echo whatever the
// output filter did to its shape (its DC gain is 1).
float echoLevel (const std::vector<float>& v, int at)
{
    float sum = 0.0f;
    for (int k = at - 8; k < at + 48; ++k)
        sum += v[static_cast<size_t> (k)];
    return sum;
}

float peakOutside (const std::vector<float>& v, const std::vector<int>& echoes, int from)
{
    float peak = 0.0f;
    for (int k = from; k < static_cast<int> (v.size()); ++k)
    {
        const bool inEcho = std::any_of (echoes.begin(), echoes.end(), [k] (int at) { return k >= at - 8 && k < at + 48; });
        if (! inEcho)
            peak = std::max (peak, std::fabs (v[static_cast<size_t> (k)]));
    }
    return peak;
}

// Magnitude of one frequency in a block of samples.
float goertzel (const std::vector<float>& v, size_t from, size_t count, float hz)
{
    const double w = 2.0 * 3.141592653589793 * static_cast<double> (hz) / static_cast<double> (rate);
    const double coeff = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t k = from; k < from + count; ++k)
    {
        const double s0 = static_cast<double> (v[k]) + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return static_cast<float> (std::sqrt (s1 * s1 + s2 * s2 - coeff * s1 * s2) / static_cast<double> (count));
}
} // namespace

TEST (EngineFrame, PrepareFitsTheProcessorArenaAndSetsDefaults)
{
    Rig rig;
    ASSERT_NE (rig.e, nullptr);
    EXPECT_FALSE (rig.arena.exhausted);
    EXPECT_EQ (rig.e->sampleRate, rate);
    EXPECT_EQ (rig.e->lastOversample, -1);
    EXPECT_EQ (rig.e->inputs.delayBase, 24000);
    EXPECT_EQ (rig.e->inputs.delayOffset, 12000);
    EXPECT_EQ (rig.e->inputs.repeats, 0.85f);
    EXPECT_EQ (capacity (rig.e->mainLeft), 96000);
    EXPECT_EQ (capacity (rig.e->pitchLoop), 768000);
    EXPECT_EQ (capacity (rig.e->shimmerDelay), maxBlock + 12000);
    EXPECT_EQ (capacity (rig.e->inputVibratoDelay), 2880);
    // Every whole-block delay is at least one maximum block long.
    EXPECT_GE (blockCap (*rig.e), maxBlock);
}

TEST (EngineFrame, TooSmallArenaLeavesTheEngineUnpreparedAndAudioUntouched)
{
    MemoryArena arena {};
    create (arena, 4u * 1024u * 1024u);
    auto* e = allocArray<EngineState> (arena, 1);
    ASSERT_NE (e, nullptr);
    tovalen_prepare (*e, rate, maxBlock, arena);
    EXPECT_TRUE (arena.exhausted);

    std::vector<float> left = noise (maxBlock, 1), right = noise (maxBlock, 2);
    const std::vector<float> l0 = left, r0 = right;
    tovalen_main (*e, test_support::stereoViewOf (left, right, 0, maxBlock));
    EXPECT_EQ (left, l0);
    EXPECT_EQ (right, r0);
    release (arena);
}

TEST (EngineFrame, EchoesAlternateLeftRightAtTheEchoTimesAndDecayByRepeats)
{
    Rig rig;
    const int tL = 4800, tR = 7200;
    isolateEchoes (*rig.e, tL, tR - tL);

    // The impulse arrives after the start-up jump fades of the echo delays (2 x 200 ms).
    const int t0 = 24000;
    std::vector<float> left (60000, 0.0f), right (60000, 0.0f);
    left[t0] = 1.0f;
    rig.run (left, right);

    // Echo k comes out left for even k, right for odd k, after alternating
    // left and right echo times, each scaled by repeats once more.
    const int first = t0 + vibratoLatency + tL;
    std::vector<int> leftEchoes, rightEchoes;
    float level = 1.25f * 0.25f; // output gain x input gain x feedback
    for (int k = 0;; ++k)
    {
        const int at = first + (k + 1) / 2 * tR + k / 2 * tL;
        if (at + 48 > static_cast<int> (left.size()))
            break;
        const auto& channel = (k % 2 == 0) ? left : right;
        EXPECT_NEAR (echoLevel (channel, at), level, 1e-4f) << "echo " << k;
        ((k % 2 == 0) ? leftEchoes : rightEchoes).push_back (at);
        level *= 0.5f;
    }
    ASSERT_GE (leftEchoes.size() + rightEchoes.size(), 4u);
    // The echo is a sharp click at its time, not a smear.
    EXPECT_GT (std::fabs (left[static_cast<size_t> (first)]) + std::fabs (left[static_cast<size_t> (first + 1)]), 0.1f);

    // Nothing else anywhere: the opposite channel is silent at each echo.
    EXPECT_LT (peakOutside (left, leftEchoes, 0), 1e-6f);
    EXPECT_LT (peakOutside (right, rightEchoes, 0), 1e-6f);
}

TEST (EngineFrame, RepeatsZeroSilencesTheEchoes)
{
    Rig rig;
    isolateEchoes (*rig.e, 4800, 2400);
    rig.e->inputs.repeats = 0.0f;
    std::vector<float> left = noise (48000, 3), right = noise (48000, 4);
    rig.run (left, right);
    for (size_t k = 0; k < left.size(); ++k)
    {
        ASSERT_EQ (left[k], 0.0f) << k;
        ASSERT_EQ (right[k], 0.0f) << k;
    }
}

TEST (EngineFrame, FullRepeatsRecirculateAtFullGainAndTakeNoNewInput)
{
    Rig rig;
    const int tL = 4800, tR = 7200;
    isolateEchoes (*rig.e, tL, tR - tL);
    const int t0 = 24000;
    const int secondImpulse = t0 + 6000;
    std::vector<float> left (100000, 0.0f), right (100000, 0.0f);
    left[t0] = 1.0f;
    left[secondImpulse] = 1.0f;
    // Full repeats from the block after the first impulse entered the echo
    // delay; the input gain has faded to 0 before the second one enters.
    rig.run (left, right, [&] (int offset) {
        if (offset >= t0 + 1440)
            rig.e->inputs.repeats = 1.0f;
    });

    // The first echo left with input gain 0.5, then every repeat at gain 1.
    const int first = t0 + vibratoLatency + tL;
    const float level = 1.25f * 0.5f;
    std::vector<int> leftEchoes, rightEchoes;
    for (int k = 0;; ++k)
    {
        const int at = first + (k + 1) / 2 * tR + k / 2 * tL;
        if (at + 48 > static_cast<int> (left.size()))
            break;
        auto& channel = (k % 2 == 0) ? left : right;
        EXPECT_NEAR (echoLevel (channel, at), level, 1e-4f) << "echo " << k;
        ((k % 2 == 0) ? leftEchoes : rightEchoes).push_back (at);
    }
    ASSERT_GE (leftEchoes.size() + rightEchoes.size(), 8u);
    // The second impulse arrived at full repeats: no echo of it anywhere.
    EXPECT_LT (peakOutside (left, leftEchoes, 0), 1e-6f);
    EXPECT_LT (peakOutside (right, rightEchoes, 0), 1e-6f);
}

TEST (EngineFrame, WetZeroReturnsTheDryInputExactlyOnceTheGlideSettled)
{
    Rig rig;
    setPluginDefaults (*rig.e, 1);
    rig.e->inputs.wet = 1.0f;
    std::vector<float> left = noise (48000, 5), right = noise (48000, 6);
    const std::vector<float> l0 = left, r0 = right;
    const int switchAt = 8192;
    rig.run (left, right, [&] (int offset) {
        if (offset >= switchAt)
            rig.e->inputs.wet = 0.0f;
    });
    for (size_t k = switchAt + 2400; k < left.size(); ++k)
    {
        ASSERT_EQ (left[k], l0[k]) << k;
        ASSERT_EQ (right[k], r0[k]) << k;
    }
    // Before the switch the wet signal was heard.
    EXPECT_NE (std::vector<float> (left.begin(), left.begin() + switchAt), std::vector<float> (l0.begin(), l0.begin() + switchAt));
}

struct EchoTimeCase
{
    int base;
    int offset;
    float left;
    float right;
};

class EchoTimeTest : public ::testing::TestWithParam<EchoTimeCase>
{
};

TEST_P (EchoTimeTest, EchoTimesStayBetween20msAndTheCapacity)
{
    const EchoTimeCase tc = GetParam();
    for (int oversample = 0; oversample <= 3; ++oversample)
    {
        Rig rig;
        isolateEchoes (*rig.e, tc.base, tc.offset);
        rig.e->inputs.oversample = oversample;
        std::vector<float> left (1024, 0.0f), right (1024, 0.0f);
        rig.run (left, right);
        EXPECT_EQ (rig.e->mainLeft.jumpTarget, tc.left);
        EXPECT_EQ (rig.e->mainRight.jumpTarget, tc.right);
        // The pitch loop follows the echo, scaled to the oversampled rate, inside its capacity.
        const float factor = static_cast<float> (1 << oversample);
        EXPECT_EQ (rig.e->pitchLoop.requestedLength[0], static_cast<int> (factor * tc.left));
        EXPECT_EQ (rig.e->pitchLoop.requestedLength[1], static_cast<int> (factor * tc.right));
        EXPECT_LE (rig.e->pitchLoop.requestedLength[1], capacity (rig.e->pitchLoop));
    }
}

INSTANTIATE_TEST_SUITE_P (Limits,
                          EchoTimeTest,
                          ::testing::Values (EchoTimeCase { 100, 0, 960.0f, 960.0f },
                                             EchoTimeCase { 959, 1, 960.0f, 960.0f },
                                             EchoTimeCase { 100, 5000, 960.0f, 5100.0f },
                                             EchoTimeCase { 24000, 12000, 24000.0f, 36000.0f },
                                             EchoTimeCase { 48000, 60000, 48000.0f, 96000.0f },
                                             EchoTimeCase { 200000, 0, 96000.0f, 96000.0f },
                                             EchoTimeCase { INT_MAX, INT_MAX, 96000.0f, 96000.0f },
                                             EchoTimeCase { INT_MIN, -1, 960.0f, 960.0f },
                                             EchoTimeCase { 5000, INT_MIN, 5000.0f, 960.0f }));

TEST (EngineFrame, ShortestEchoIsHeardAfter20ms)
{
    Rig rig;
    isolateEchoes (*rig.e, 10, 0);
    const int t0 = 24000;
    std::vector<float> left (30000, 0.0f), right (30000, 0.0f);
    left[t0] = 1.0f;
    rig.run (left, right);
    EXPECT_NEAR (echoLevel (left, t0 + vibratoLatency + 960), 1.25f * 0.25f, 1e-4f);
}

TEST (Engine, ZeroShimmerLeavesOnlyTheEchoesOnceThePostDiffuserDrained)
{
    Rig rig;
    setPluginDefaults (*rig.e, 1);
    std::vector<float> left = noise (48000 * 5, 7), right = noise (48000 * 5, 8);
    float heardBefore = 0.0f;
    float heardAfter = 0.0f;
    rig.run (
        left,
        right,
        [&] (int offset) {
            if (offset >= 48000)
                rig.e->inputs.shimmer = 0.0f;
        },
        [&] (int offset, int n) {
            float peak = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int t = 0; t < n; ++t)
                    peak = std::max (peak, std::fabs (rig.e->wide.channel[c][t]));
            if (offset < 48000)
                heardBefore = std::max (heardBefore, peak);
            else if (offset >= 4 * 48000)
                heardAfter = std::max (heardAfter, peak);
        });
    EXPECT_GT (heardBefore, 0.01f);
    EXPECT_EQ (heardAfter, 0.0f);
}

struct SpeedCase
{
    float speed;
    float expectedHz; // where the pitch path puts a 1 kHz tone
};

class PitchSpeedTest : public ::testing::TestWithParam<SpeedCase>
{
};

TEST_P (PitchSpeedTest, PitchPathTransposesByTheReadSpeed)
{
    const SpeedCase tc = GetParam();
    Rig rig;
    // Only the pitch path: no echoes, no vibrato, no diffusion.
    isolateEchoes (*rig.e, 4800, 0);
    rig.e->inputs.repeats = 0.0f;
    rig.e->inputs.spread = 0.0f;
    rig.e->inputs.shimmer = 0.5f;
    rig.e->inputs.oversample = 1;
    rig.e->inputs.speedLeft = tc.speed;
    rig.e->inputs.speedRight = tc.speed;

    const int frames = 48000 * 2;
    std::vector<float> left (static_cast<size_t> (frames)), right (static_cast<size_t> (frames));
    for (int k = 0; k < frames; ++k)
        left[static_cast<size_t> (k)] = right[static_cast<size_t> (k)] = 0.5f * std::sin (2.0f * 3.14159265f * 1000.0f * static_cast<float> (k) / rate);
    bool faded = false;
    rig.run (left, right, {}, [&] (int, int) {
        faded = faded || rig.e->pitchReadState[0].fadeOutCount > 0 || rig.e->pitchReadState[1].fadeOutCount > 0;
    });

    // The pitched signal also returns through the shimmer delay and is shifted
    // again; measure the first pass alone, after the loop's length-change
    // cycle (about 120 ms) and before the return (maxBlock + 250 ms later).
    const size_t from = 7000, count = 10000;
    const float wanted = goertzel (left, from, count, tc.expectedHz);
    EXPECT_GT (wanted, 0.01f);
    for (float other : { 250.0f, 500.0f, 1000.0f, 2000.0f })
    {
        if (other != tc.expectedHz)
        {
            EXPECT_LT (goertzel (left, from, count, other), 0.1f * wanted) << other << " Hz at speed " << tc.speed;
        }
    }
    // Unit speed trails the write head and never needs a crossing fade.
    EXPECT_EQ (faded, tc.speed != 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Speeds,
                          PitchSpeedTest,
                          ::testing::Values (SpeedCase { 1.0f, 1000.0f },
                                             SpeedCase { 2.0f, 2000.0f },
                                             SpeedCase { 0.5f, 500.0f },
                                             SpeedCase { -0.25f, 250.0f }));

TEST (Engine, OversampleChangeClearsThePitchFilterOnceEachWay)
{
    Rig rig;
    setPluginDefaults (*rig.e, 1);
    std::vector<float> left = noise (maxBlock, 9), right = noise (maxBlock, 10);
    const auto block = [&] {
        std::vector<float> l = left, r = right;
        rig.run (l, r);
        return rig.e->pitchFilter.smoothedCutoff[0];
    };

    for (int k = 0; k < 200; ++k)
        block();
    EXPECT_EQ (rig.e->pitchFilter.sampleRate, 2.0f * rate);
    EXPECT_NEAR (rig.e->pitchFilter.smoothedCutoff[0], 20000.0f, 5.0f);

    const struct
    {
        int exponent;
        float filterRate;
    } steps[] = { { 2, 4.0f * rate }, { 1, 2.0f * rate } };
    for (const auto& step : steps)
    {
        rig.e->inputs.oversample = step.exponent;
        const float afterSwitch = block();
        EXPECT_EQ (rig.e->lastOversample, step.exponent);
        EXPECT_EQ (rig.e->pitchFilter.sampleRate, step.filterRate);
        // Cleared: the cutoff reopens from 0 Hz, and only once.
        EXPECT_LT (afterSwitch, 15000.0f);
        const float nextBlock = block();
        EXPECT_GT (nextBlock, afterSwitch);
        for (int k = 0; k < 200; ++k)
            block();
        EXPECT_NEAR (rig.e->pitchFilter.smoothedCutoff[0], 20000.0f, 5.0f);
    }
}

TEST (Engine, TwoRendersFromAFreshPrepareAreBitIdentical)
{
    std::vector<float> out[2][2];
    for (auto& render : out)
    {
        Rig rig;
        render[0] = noise (48000 * 2, 11);
        render[1] = noise (48000 * 2, 12);
        rig.run (render[0], render[1], [&] (int offset) {
            setPluginDefaults (*rig.e, (offset / 12000) % 4);
            rig.e->inputs.delayBase = 6000 + (offset / 24000) * 1000;
        });
    }
    ASSERT_EQ (out[0][0].size(), out[1][0].size());
    EXPECT_EQ (0, std::memcmp (out[0][0].data(), out[1][0].data(), out[0][0].size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (out[0][1].data(), out[1][1].data(), out[0][1].size() * sizeof (float)));
}

TEST (Engine, RandomSettingsNeverGiveNonFiniteOrRunawayOutput)
{
    Rig rig;
    Pcg32 rng {};
    seed (rng, 2024);
    const float speeds[] = { -2.0f, -1.0f, -0.5f, -0.25f, 0.25f, 0.5f, 1.0f, 2.0f };
    const auto pick = [&] (float lo, float hi) {
        // A quarter of the draws land on an end of the range.
        const uint32_t r = nextBelow (rng, 8);
        if (r == 0)
            return lo;
        if (r == 1)
            return hi;
        return lo + (hi - lo) * nextUnit (rng);
    };

    const int settings = 300;
    const int framesPerSetting = 4 * maxBlock;
    float peak = 0.0f;
    for (int s = 0; s < settings; ++s)
    {
        EngineState& e = *rig.e;
        e.inputs.wet = pick (0.0f, 1.0f);
        e.inputs.spread = pick (0.0f, 1.0f);
        e.inputs.repeats = pick (0.0f, 1.0f);
        e.inputs.delayBase = static_cast<int> (pick (2400.0f, 96000.0f));
        e.inputs.delayOffset = static_cast<int> (pick (-2400.0f, 96000.0f));
        e.inputs.speedLeft = speeds[nextBelow (rng, 8)];
        e.inputs.speedRight = speeds[nextBelow (rng, 8)];
        e.inputs.shimmer = pick (0.0f, 1.0f);
        e.inputs.diffusion = pick (0.0f, 1.0f);
        e.inputs.filterCutoff = pick (50.0f, 20000.0f);
        e.inputs.filterResonance = pick (0.0f, 1.0f);
        e.inputs.modulation = pick (0.0f, 1.0f);
        e.inputs.oversample = static_cast<int> (nextBelow (rng, 4));

        std::vector<float> left = noise (framesPerSetting, 100u + static_cast<uint64_t> (s));
        std::vector<float> right = noise (framesPerSetting, 1000u + static_cast<uint64_t> (s));
        rig.run (left, right);
        for (size_t k = 0; k < left.size(); ++k)
        {
            ASSERT_TRUE (std::isfinite (left[k]) && std::isfinite (right[k])) << "setting " << s << " frame " << k;
            peak = std::max ({ peak, std::fabs (left[k]), std::fabs (right[k]) });
        }
        ASSERT_LT (peak, 100.0f) << "setting " << s;
    }
}

TEST (Engine, ExtremeSettingsHeldForSecondsStayBounded)
{
    // Every feedback path at its maximum at once, with a resonant filter.
    Rig rig;
    EngineState& e = *rig.e;
    setPluginDefaults (e, 3);
    e.inputs.wet = 1.0f;
    e.inputs.repeats = 1.0f;
    e.inputs.shimmer = 0.5f; // the largest shimmer send
    e.inputs.diffusion = 1.0f;
    e.inputs.filterResonance = 1.0f;
    e.inputs.filterCutoff = 50.0f;
    std::vector<float> left = noise (48000 * 6, 13), right = noise (48000 * 6, 14);
    float peak = 0.0f;
    rig.run (left, right, [&] (int offset) {
        e.inputs.filterCutoff = (offset / 48000) % 2 == 0 ? 50.0f : 20000.0f;
        e.inputs.shimmer = offset < 3 * 48000 ? 0.5f : 1.0f;
    });
    for (size_t k = 0; k < left.size(); ++k)
    {
        ASSERT_TRUE (std::isfinite (left[k]) && std::isfinite (right[k])) << k;
        peak = std::max ({ peak, std::fabs (left[k]), std::fabs (right[k]) });
    }
    EXPECT_LT (peak, 100.0f);
}

TEST (Engine, NonFiniteAndOutOfRangeInputsNeverReachTheOutput)
{
    Rig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float bad[] = { nan, inf, -inf, -5.0f, 7.0f, 1.0e30f };
    std::vector<float> left = noise (48000 * 2, 15), right = noise (48000 * 2, 16);
    int step = 0;
    rig.run (left, right, [&] (int) {
        EngineState& e = *rig.e;
        const float v = bad[step % 6];
        e.inputs.wet = v;
        e.inputs.spread = v;
        e.inputs.repeats = v;
        e.inputs.speedLeft = v;
        e.inputs.speedRight = -v;
        e.inputs.shimmer = v;
        e.inputs.diffusion = v;
        e.inputs.filterCutoff = v;
        e.inputs.filterResonance = v;
        e.inputs.modulation = v;
        e.inputs.oversample = (step % 3 == 0) ? -4 : 99;
        e.inputs.delayBase = (step % 2 == 0) ? INT_MIN : INT_MAX;
        e.inputs.delayOffset = INT_MAX;
        ++step;
    });
    for (size_t k = 0; k < left.size(); ++k)
        ASSERT_TRUE (std::isfinite (left[k]) && std::isfinite (right[k]) && std::fabs (left[k]) < 100.0f) << k;
}

TEST (Engine, OverlongBlocksAreProcessedInPieces)
{
    // A block longer than maxBlock must give what the same audio in short blocks gives.
    std::vector<float> whole[2] = { noise (4096, 17), noise (4096, 18) };
    std::vector<float> pieces[2] = { whole[0], whole[1] };
    {
        Rig rig;
        setPluginDefaults (*rig.e, 2);
        tovalen_main (*rig.e, test_support::stereoViewOf (whole[0], whole[1], 0, 4096));
    }
    {
        Rig rig;
        setPluginDefaults (*rig.e, 2);
        rig.run (pieces[0], pieces[1]);
    }
    EXPECT_EQ (whole[0], pieces[0]);
    EXPECT_EQ (whole[1], pieces[1]);
}

TEST (Engine, EchoLoopGivesTheSameSamplesWhetherBlocksAreShorterOrLongerThanTheEcho)
{
    // With the shortest echo (20 ms = 960 frames), 2048-frame blocks outrun the
    // echo and run the loop frame by frame; the short blocks, which cut every
    // 2048 frames the same way, stay within it and take whole-block reads and
    // writes. Settings change at those common boundaries so that the ramps
    // glide in both renders.
    constexpr int longBlock = 2048;
    const int shortBlocks[] = { 300, 77, 512, 1, 1158 };
    std::vector<float> out[2][2];
    for (int render = 0; render < 2; ++render)
    {
        MemoryArena arena {};
        create (arena, arenaBytes (rate, longBlock));
        EngineState* e = allocArray<EngineState> (arena, 1);
        ASSERT_NE (e, nullptr);
        tovalen_prepare (*e, rate, longBlock, arena);
        ASSERT_GT (e->sampleRate, 0.0f);
        std::vector<float>& left = out[render][0];
        std::vector<float>& right = out[render][1];
        left = noise (longBlock * 40, 21);
        right = noise (longBlock * 40, 22);
        int piece = 0;
        for (int offset = 0; offset < static_cast<int> (left.size());)
        {
            if (offset % longBlock == 0)
            {
                const int section = offset / longBlock;
                e->inputs.delayBase = 960;
                e->inputs.delayOffset = section < 20 ? 0 : 3;
                e->inputs.repeats = section % 8 < 4 ? 0.85f : 0.95f;
                e->inputs.spread = section % 6 < 3 ? 1.0f : 0.25f;
            }
            const int n = render == 0 ? longBlock : shortBlocks[piece++ % 5];
            tovalen_main (*e, test_support::stereoViewOf (left, right, offset, n));
            offset += n;
        }
        release (arena);
    }
    double energy = 0.0;
    for (float v : out[0][0])
        energy += static_cast<double> (v) * v;
    EXPECT_GT (energy, 1.0);
    // The echo loop's two ways are the same arithmetic; the output filters
    // step their settled stretches two frames at a time, so where a block
    // ends moves their rounding, and only there may the renders differ.
    for (int channel = 0; channel < 2; ++channel)
    {
        double signal = 0.0, difference = 0.0;
        for (size_t t = 0; t < out[0][channel].size(); ++t)
        {
            const double a = out[0][channel][t], b = out[1][channel][t];
            signal += a * a;
            difference += (a - b) * (a - b);
        }
        EXPECT_LE (difference, signal * 1.0e-12) << "channel " << channel << ": not within float rounding";
    }
}

struct ArenaCase
{
    float sampleRate;
    int maxBlock;
};

class MeasuredArena : public testing::TestWithParam<ArenaCase>
{
};

// The measuring pass sees the same allocations as prepare: an arena of the
// measured size holds the whole engine with nothing left over, and one
// allocation step less leaves it unprepared.
TEST_P (MeasuredArena, MeasuredSizeIsExactlyWhatPrepareTakes)
{
    const ArenaCase c = GetParam();
    const uint32_t bytes = arenaBytes (c.sampleRate, c.maxBlock);
    ASSERT_GT (bytes, sizeof (EngineState));

    MemoryArena exact {};
    create (exact, bytes);
    EngineState* e = allocArray<EngineState> (exact, 1);
    ASSERT_NE (e, nullptr);
    tovalen_prepare (*e, c.sampleRate, c.maxBlock, exact);
    EXPECT_FALSE (exact.exhausted);
    EXPECT_EQ (exact.used, bytes);
    EXPECT_EQ (e->sampleRate, c.sampleRate);
    // The pitch loop is ready for 8x: 8 x the longest echo (2 s) of the base rate.
    EXPECT_GE (capacity (e->pitchLoop), static_cast<int> (16.0f * c.sampleRate));
    release (exact);

    MemoryArena short_ {};
    create (short_, bytes - 16);
    e = allocArray<EngineState> (short_, 1);
    ASSERT_NE (e, nullptr);
    tovalen_prepare (*e, c.sampleRate, c.maxBlock, short_);
    EXPECT_TRUE (short_.exhausted);
    EXPECT_EQ (e->sampleRate, 0.0f);
    release (short_);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, MeasuredArena,
                          testing::Values (ArenaCase { 44100.0f, 512 }, ArenaCase { 48000.0f, 512 },
                                           ArenaCase { 96000.0f, 512 }, ArenaCase { 192000.0f, 512 },
                                           ArenaCase { 48000.0f, 64 }, ArenaCase { 48000.0f, 8192 },
                                           ArenaCase { 8000.0f, 1 }));
