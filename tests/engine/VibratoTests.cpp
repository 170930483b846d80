#include "engine/Vibrato.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using namespace tovalen;

namespace
{
constexpr float rate = 48000.0f;
constexpr int block = 480;

class VibratoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        create (arena, 1u << 20);
        init (delay, 2, static_cast<int> (rate / 1000.0f * vibratoCapacityMs), rate, arena);
        ASSERT_FALSE (arena.exhausted);
        init (lfo[0], 0.5f, rate);
        init (lfo[1], 0.9f, rate);
        stage = VibratoStage { &delay, lfo, ramp, inputVibratoDepth };
        io.channels = 2;
        io.frames = block;
        io.channel[0] = store.data();
        io.channel[1] = store.data() + block;
    }
    void TearDown() override { release (arena); }

    MemoryArena arena {};
    DelayLine delay {};
    QuadratureLfo lfo[2] {};
    LinearRamp ramp[2] {};
    VibratoStage stage {};
    std::vector<float> store = std::vector<float> (2 * block);
    SignalBuffer io;
};

float signalAt (int k, int c)
{
    return std::sin (0.05f * static_cast<float> (k) + static_cast<float> (c)) + 0.25f * std::sin (0.731f * static_cast<float> (k));
}
// The stage's frame loop as the plain steps it stands for, on channel c of
// `line`, one frame at a time: ramp, oscillator, delay time, read, then
// write. Each result must be the stage's output; `beyond` counts the delay
// times that fell outside the line.
void expectPlainFrames (DelayLine& line, LinearRamp& ramp, QuadratureLfo& lfo, int c, const float* input,
                        const float* output, int frames, const std::string& where, int& beyond)
{
    const float C = static_cast<float> (capacity (line));
    for (int t = 0; t < frames; ++t)
    {
        const float m = next (ramp);
        const float s = next (lfo);
        line.delayTime = m * m * (inputVibratoDepth * C) * s + 0.5f * C;
        beyond += line.delayTime < 0.0f || line.delayTime > C ? 1 : 0;
        const float y = read (line, c);
        write (line, c, input[t]);
        ASSERT_EQ (output[t], y) << where << " channel " << c << " t " << t;
    }
}
} // namespace

TEST_F (VibratoTest, ZeroModulationIsAPure30msDelay)
{
    ASSERT_EQ (capacity (delay), 2880);
    std::vector<float> in[2], out[2];
    for (int b = 0; b < 20; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < block; ++t)
            {
                io.channel[c][t] = signalAt (b * block + t, c);
                in[c].push_back (io.channel[c][t]);
            }
        process (stage, io, 0.0f);
        for (int c = 0; c < 2; ++c)
            out[c].insert (out[c].end(), io.channel[c], io.channel[c] + block);
    }

    for (int c = 0; c < 2; ++c)
    {
        for (size_t t = 0; t < 1440; ++t)
            ASSERT_EQ (out[c][t], 0.0f) << "channel " << c << " t " << t;
        for (size_t t = 1440; t < out[c].size(); ++t)
            ASSERT_EQ (out[c][t], in[c][t - 1440]) << "channel " << c << " t " << t;
    }
}

TEST_F (VibratoTest, FullModulationSwingsInputDelayBetween1152And1728Samples)
{
    // One frame per call lets the delay in force (each channel's glide) be
    // watched frame by frame; the stage itself works the same at any block size.
    io.frames = 1;
    std::vector<float> d[2];
    for (int k = 0; k < 5 * 48000; ++k)
    {
        io.channel[0][0] = signalAt (k, 0);
        io.channel[1][0] = signalAt (k, 1);
        process (stage, io, 1.0f);
        ASSERT_TRUE (std::isfinite (io.channel[0][0]) && std::isfinite (io.channel[1][0]));
        for (int c = 0; c < 2; ++c)
            d[c].push_back (delay.glide[c].current);
    }

    for (int c = 0; c < 2; ++c)
    {
        const auto [lo, hi] = std::minmax_element (d[c].begin(), d[c].end());
        EXPECT_GE (*lo, 1151.99f) << c;
        EXPECT_LE (*lo, 1153.0f) << c;
        EXPECT_LE (*hi, 1728.01f) << c;
        EXPECT_GE (*hi, 1727.0f) << c;
    }

    // Left runs at 0.5 Hz: the first peak a quarter period (0.5 s) in, lagged
    // a little by the 10 ms glide; right at 0.9 Hz peaks after 1/3.6 s.
    const auto firstPeak = [] (const std::vector<float>& v, size_t span) {
        return static_cast<int> (std::max_element (v.begin(), v.begin() + static_cast<long> (span)) - v.begin());
    };
    EXPECT_NEAR (firstPeak (d[0], 48000), 24000, 500);
    EXPECT_NEAR (firstPeak (d[1], 26000), 13333, 500);
}

TEST_F (VibratoTest, ModulationOutsideRangeKeepsTheSweepInsideTheLine)
{
    const float settings[] = { 50.0f, -3.0f, std::nanf (""), 1.0e30f };
    for (int k = 0; k < 200; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < block; ++t)
                io.channel[c][t] = signalAt (k * block + t, c);
        process (stage, io, settings[k % 4]);
        for (int c = 0; c < 2; ++c)
        {
            ASSERT_GE (delay.glide[c].current, 1152.0f - 0.01f);
            ASSERT_LE (delay.glide[c].current, 1728.0f + 0.01f);
            for (int t = 0; t < block; ++t)
                ASSERT_TRUE (std::isfinite (io.channel[c][t]));
        }
    }
}

// The stage's frame loop against the plain per-frame steps it stands for:
// ramp, oscillator, delay time, read, then write, one frame at a time.
TEST_F (VibratoTest, MatchesPlainPerFrameReadAndWrite)
{
    DelayLine plainDelay {};
    init (plainDelay, 2, capacity (delay), rate, arena);
    ASSERT_FALSE (arena.exhausted);
    QuadratureLfo plainLfo[2] {};
    init (plainLfo[0], 0.5f, rate);
    init (plainLfo[1], 0.9f, rate);
    LinearRamp plainRamp[2] {};

    const float modulations[] = { 0.5f, 1.0f, 0.0f, 0.73f, 3.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.2f };
    std::vector<float> plain (2 * block);
    int k = 0;
    int moving = 0;
    for (int b = 0; b < 120; ++b)
    {
        const float modulation = modulations[(b / 5) % 8];
        const float amount = modulation >= 0.0f ? std::min (modulation, 1.0f) : 0.0f;
        io.frames = 1 + (b * 131) % block;
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < io.frames; ++t)
                io.channel[c][t] = plain[static_cast<size_t> (c * block + t)] = signalAt (k + t, c);
        k += io.frames;

        process (stage, io, modulation);

        for (int c = 0; c < 2; ++c)
        {
            setTarget (plainRamp[c], amount, 2400);
            int beyond = 0;
            ASSERT_NO_FATAL_FAILURE (expectPlainFrames (plainDelay, plainRamp[c], plainLfo[c], c, plain.data() + c * block,
                                                        io.channel[c], io.frames, "block " + std::to_string (b), beyond));
            ASSERT_EQ (delay.glide[c].current, plainDelay.glide[c].current);
            ASSERT_EQ (delay.writePos[c], plainDelay.writePos[c]);
            moving += delay.glide[c].remaining > 0 ? 1 : 0;
        }
    }
    // The delay really was swept, so the glide path was exercised.
    EXPECT_GT (moving, 20);
}

// The stage against the plain per-frame steps at rates where the sweep
// comes within a block of the write head (short lines) as well as far from
// it: a block's reads must still see every earlier frame's write. A slight
// modulation moves the delay so slowly that the glides come to rest between
// restarts.
class VibratoRateTest : public ::testing::TestWithParam<std::tuple<float, float>>
{
};

TEST_P (VibratoRateTest, MatchesPlainPerFrameStepsAtAnyLineLength)
{
    const float sampleRate = std::get<0> (GetParam());
    const float modulation = std::get<1> (GetParam());
    MemoryArena arena {};
    create (arena, 1u << 20);
    const int cap = static_cast<int> (sampleRate / 1000.0f * vibratoCapacityMs);
    DelayLine delay {}, plainDelay {};
    init (delay, 2, cap, sampleRate, arena);
    init (plainDelay, 2, cap, sampleRate, arena);
    ASSERT_FALSE (arena.exhausted);
    QuadratureLfo lfo[2] {}, plainLfo[2] {};
    // Under the slight modulation both channels sweep alike, so that their
    // glides restart on the same frames and then rest together.
    for (QuadratureLfo* l : { lfo, plainLfo })
    {
        init (l[0], 3.0f, sampleRate);
        init (l[1], modulation < 0.5f ? 3.0f : 4.5f, sampleRate);
    }
    LinearRamp ramp[2] {}, plainRamp[2] {};
    const VibratoStage stage { &delay, lfo, ramp, inputVibratoDepth };
    const int rampLength = static_cast<int> (sampleRate / 1000.0f * 50.0f);

    std::vector<float> store (2 * block), plain (2 * block);
    SignalBuffer io;
    io.channels = 2;
    io.channel[0] = store.data();
    io.channel[1] = store.data() + block;
    int k = 0;
    for (int b = 0; b < 60; ++b)
    {
        io.frames = 1 + (b * 173) % block;
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < io.frames; ++t)
                io.channel[c][t] = plain[static_cast<size_t> (c * block + t)] = signalAt (k + t, c);
        k += io.frames;
        process (stage, io, modulation);
        for (int c = 0; c < 2; ++c)
        {
            setTarget (plainRamp[c], modulation, rampLength);
            int beyond = 0;
            ASSERT_NO_FATAL_FAILURE (expectPlainFrames (plainDelay, plainRamp[c], plainLfo[c], c, plain.data() + c * block,
                                                        io.channel[c], io.frames, "block " + std::to_string (b), beyond));
        }
    }
    release (arena);
}

INSTANTIATE_TEST_SUITE_P (RatesAndDepths,
                          VibratoRateTest,
                          ::testing::Combine (::testing::Values (2000.0f, 4000.0f, 8000.0f, 48000.0f, 192000.0f),
                                              ::testing::Values (1.0f, 0.001f)));

// An oscillator state beyond unit amplitude (which the engine never sets)
// drives delay times past either end of the line, so the stage must clamp
// them as the plain per-frame steps do; amplitudes just past the ends and
// far past them.
TEST_F (VibratoTest, DelayTimesBeyondTheLineAreClampedAsThePlainStepsDo)
{
    const float amplitudes[] = { 5.5f, 6.0f, 40.0f };
    for (const float amplitude : amplitudes)
    {
        MemoryArena caseArena {};
        create (caseArena, 1u << 20);
        DelayLine swept {}, plainDelay {};
        init (swept, 2, capacity (delay), rate, caseArena);
        init (plainDelay, 2, capacity (delay), rate, caseArena);
        ASSERT_FALSE (caseArena.exhausted);
        QuadratureLfo osc[2] {}, plainOsc[2] {};
        for (QuadratureLfo* l : { osc, plainOsc })
        {
            init (l[0], 5.0f, rate);
            init (l[1], 7.0f, rate);
            for (int c = 0; c < 2; ++c)
            {
                l[c].x *= amplitude;
                l[c].y *= amplitude;
            }
        }
        LinearRamp depth[2] {}, plainDepth[2] {};
        const VibratoStage sweptStage { &swept, osc, depth, inputVibratoDepth };

        int beyond = 0;
        int k = 0;
        for (int b = 0; b < 80; ++b)
        {
            io.frames = 1 + (b * 157) % block;
            std::vector<float> plain (2 * block);
            for (int c = 0; c < 2; ++c)
                for (int t = 0; t < io.frames; ++t)
                    io.channel[c][t] = plain[static_cast<size_t> (c * block + t)] = signalAt (k + t, c);
            k += io.frames;
            process (sweptStage, io, 1.0f);
            for (int c = 0; c < 2; ++c)
            {
                setTarget (plainDepth[c], 1.0f, 2400);
                ASSERT_NO_FATAL_FAILURE (expectPlainFrames (
                    plainDelay, plainDepth[c], plainOsc[c], c, plain.data() + c * block, io.channel[c], io.frames,
                    "amplitude " + std::to_string (amplitude) + " block " + std::to_string (b), beyond));
                ASSERT_EQ (swept.glide[c].current, plainDelay.glide[c].current);
            }
        }
        // The times really left the line.
        EXPECT_GT (beyond, 100) << "amplitude " << amplitude;
        release (caseArena);
    }
}

namespace
{
// Two vibrato stages as the engine holds them (input and output depths).
struct TwoStages
{
    MemoryArena arena {};
    DelayLine delay[2] {};
    QuadratureLfo lfo[4] {};
    LinearRamp ramp[4] {};
    VibratoStage stage[2] {};
    VibratoPlan plan {};

    explicit TwoStages (float firstDepth = inputVibratoDepth, float secondDepth = outputVibratoDepth)
    {
        create (arena, 1u << 20);
        for (int s = 0; s < 2; ++s)
            init (delay[s], 2, static_cast<int> (rate / 1000.0f * vibratoCapacityMs), rate, arena);
        const float hz[4] = { 0.5f, 0.9f, 1.0f, 0.43f };
        for (int i = 0; i < 4; ++i)
            init (lfo[i], hz[i], rate);
        stage[0] = VibratoStage { &delay[0], &lfo[0], &ramp[0], firstDepth };
        stage[1] = VibratoStage { &delay[1], &lfo[2], &ramp[2], secondDepth };
        init (plan, 512, arena);
    }
    ~TwoStages() { release (arena); }
};
} // namespace

// Both stages planned together and played from the plan give, to the bit,
// what each gives on its own, through modulation moves (ramps, so no plan
// for a while), odd block lengths and blocks longer than a stretch. The
// second case sweeps so deep that reads come near the write head, where
// each stretch is checked and some must go the frame-by-frame way.
class VibratoPlanDepths : public testing::TestWithParam<std::tuple<float, float, int, bool>>
{
};

TEST_P (VibratoPlanDepths, PlannedStagesGiveTheSameBitsAsUnplanned)
{
    const float firstDepth = std::get<0> (GetParam());
    const float secondDepth = std::get<1> (GetParam());
    const int leastTaken = std::get<2> (GetParam());
    const bool nearHeads = std::get<3> (GetParam());
    TwoStages planned (firstDepth, secondDepth), alone (firstDepth, secondDepth);
    ASSERT_FALSE (planned.arena.exhausted);
    const int lengths[] = { 512, 300, 1, 129, 512, 77 };
    int taken = 0, passedBy = 0, frame = 0;
    int checked = 0, refused = 0; // plans whose reads came near the heads, and those a stretch refused
    for (int b = 0; b < 600; ++b)
    {
        const int n = lengths[b % 6];
        const float modulation = (b / 40) % 3 == 0 ? 0.5f : ((b / 40) % 3 == 1 ? 1.0f : 0.2f);
        std::vector<float> a (2 * static_cast<size_t> (n)), c;
        for (int t = 0; t < n; ++t)
            for (int ch = 0; ch < 2; ++ch)
                a[static_cast<size_t> (ch * n + t)] = signalAt (frame + t, ch);
        c = a;
        SignalBuffer x {}, y {};
        x.channels = y.channels = 2;
        x.frames = y.frames = n;
        x.channel[0] = a.data();
        x.channel[1] = a.data() + n;
        y.channel[0] = c.data();
        y.channel[1] = c.data() + n;

        // As the engine runs them: plan both, then each stage in turn.
        plan (planned.plan, planned.stage[0], planned.stage[1], modulation, n);
        process (planned.stage[0], x, modulation, &planned.plan, 0);
        process (alone.stage[0], y, modulation);
        ASSERT_EQ (a, c) << "first stage, block " << b;
        process (planned.stage[1], x, modulation, &planned.plan, 1);
        process (alone.stage[1], y, modulation);
        ASSERT_EQ (a, c) << "second stage, block " << b;
        for (int s = 0; s < 2; ++s)
            if (planned.plan.usable[s] && ! planned.plan.readsClear[s])
            {
                checked += 1;
                refused += planned.plan.taken[s] ? 0 : 1;
            }
        taken += planned.plan.taken[0] && planned.plan.taken[1] ? 1 : 0;
        passedBy += planned.plan.taken[0] || planned.plan.taken[1] ? 0 : 1;
        frame += n;
    }
    for (int s = 0; s < 2; ++s)
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (planned.delay[s].glide[ch].current, alone.delay[s].glide[ch].current);
            EXPECT_EQ (planned.delay[s].glide[ch].step, alone.delay[s].glide[ch].step);
            EXPECT_EQ (planned.delay[s].glide[ch].remaining, alone.delay[s].glide[ch].remaining);
            EXPECT_EQ (planned.delay[s].writePos[ch], alone.delay[s].writePos[ch]);
            EXPECT_EQ (planned.lfo[2 * s + ch].x, alone.lfo[2 * s + ch].x);
            EXPECT_EQ (planned.lfo[2 * s + ch].y, alone.lfo[2 * s + ch].y);
        }
    std::printf ("plan played in %d blocks, passed by in %d; %d stage plans checked stretch by stretch, %d refused\n",
                 taken, passedBy, checked, refused);
    EXPECT_GT (taken, leastTaken) << "the plan was hardly ever played";
    EXPECT_GT (passedBy, 10) << "no block went without the plan (ramps, start-up)";
    if (nearHeads)
    {
        EXPECT_GT (refused, 0) << "no stretch ever refused a plan";
        EXPECT_GT (checked, refused) << "no plan passed the stretch checks";
    }
    else
    {
        EXPECT_EQ (checked, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Vibrato, VibratoPlanDepths,
                          testing::Values (std::make_tuple (inputVibratoDepth, outputVibratoDepth, 300, false),
                                           std::make_tuple (0.49f, 0.45f, 0, true)));
