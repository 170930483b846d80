#include "engine/Diffuser.h"

#include "support/SignalView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace tovalen;

namespace
{
constexpr int channels = 8;
constexpr float rowGain = 0.35355339f; // sqrt(1/8)

using test_support::Signal;
using test_support::viewOf;

Signal silence (int frames)
{
    return Signal (channels, std::vector<float> (static_cast<size_t> (frames), 0.0f));
}

// A prepared diffuser in its own arena.
struct Fixture
{
    MemoryArena arena;
    Diffuser diffuser;
    int maxBlock;

    Fixture (float sampleRate, int block, uint32_t arenaBytes = 16u << 20) : maxBlock (block)
    {
        create (arena, arenaBytes);
        init (diffuser, 1.0f, sampleRate, maxBlock, arena);
    }
    ~Fixture() { release (arena); }

    int length (int stage, int channel) const { return capacity (diffuser.delays[stage * channels + channel]); }

    // Runs a whole signal through in blocks of maxBlock.
    Signal run (Signal x)
    {
        const int frames = static_cast<int> (x[0].size());
        for (int start = 0; start < frames; start += maxBlock)
        {
            process (diffuser, viewOf (x, start, std::min (maxBlock, frames - start)));
        }
        return x;
    }
};

bool parityIsOdd (int v)
{
    int bits = 0;
    for (; v != 0; v >>= 1)
        bits += v & 1;
    return bits % 2 == 1;
}

double energy (const Signal& x)
{
    double e = 0.0;
    for (const auto& ch : x)
        for (float v : ch)
            e += static_cast<double> (v) * v;
    return e;
}

bool printGolden()
{
    const char* flag = std::getenv ("TOVALEN_PRINT_GOLDEN");
    return flag != nullptr && *flag != '\0' && *flag != '0';
}

// Drawn lengths (samples, before the maxBlock floor) and channel orders at 48 kHz.
const int lengths48k[3][8] = {
    { 100, 109, 124, 132, 144, 162, 174, 176 },                         // stage 0
    { 312, 335, 374, 401, 425, 474, 502, 544 },                         // stage 1
    { 24279, 29235, 29985, 34929, 37044, 39785, 43253, 45972 },         // stage 7
};
const int stage0Lengths44k[8] = { 92, 100, 114, 121, 133, 149, 160, 162 };
const int orders[8][8] = {
    { 2, 0, 3, 6, 7, 1, 4, 5 }, { 4, 2, 3, 5, 1, 6, 7, 0 }, { 1, 3, 6, 2, 7, 4, 5, 0 }, { 4, 2, 0, 6, 7, 5, 3, 1 },
    { 0, 1, 5, 6, 4, 2, 7, 3 }, { 6, 1, 3, 7, 5, 4, 0, 2 }, { 4, 0, 1, 2, 5, 6, 7, 3 }, { 3, 5, 4, 2, 0, 7, 6, 1 },
};
} // namespace

TEST (Diffuser, DrawnLengthsAndOrdersAreTheFixedOnes)
{
    // maxBlock 64 is below every drawn length, so none is floored.
    Fixture f48 (48000.0f, 64);
    const int tabledStages[3] = { 0, 1, 7 };
    for (int s = 0; s < 3; ++s)
        for (int j = 0; j < channels; ++j)
        {
            EXPECT_EQ (f48.length (tabledStages[s], j), lengths48k[s][j]) << "stage " << tabledStages[s] << " channel " << j;
            EXPECT_EQ (integerTime (f48.diffuser.delays[tabledStages[s] * channels + j]), lengths48k[s][j]);
        }
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < channels; ++k)
            EXPECT_EQ (f48.diffuser.permutation[i * channels + k], orders[i][k]) << "stage " << i << " slot " << k;

    Fixture f44 (44100.0f, 64);
    for (int j = 0; j < channels; ++j)
        EXPECT_EQ (f44.length (0, j), stage0Lengths44k[j]) << "channel " << j;
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < channels; ++k)
            EXPECT_EQ (f44.diffuser.permutation[i * channels + k], orders[i][k]) << "orders do not depend on the rate";
}

TEST (Diffuser, EveryStageSpansItsOwnOctaveOfLengths)
{
    // Stage i covers [w, 2w) with w = (2^(i+1) - 1) / 512 s, one length per eighth.
    Fixture f (48000.0f, 1);
    for (int i = 0; i < 8; ++i)
    {
        const double w = ((2 << i) - 1) / 512.0 * 48000.0;
        for (int j = 0; j < channels; ++j)
        {
            EXPECT_GE (f.length (i, j), std::floor (w + w / 8 * j)) << i << "," << j;
            EXPECT_LE (f.length (i, j), std::ceil (w + w / 8 * (j + 1))) << i << "," << j;
        }
    }
}

TEST (Diffuser, MaxBlockFloorsTheShortestDelays)
{
    Fixture f (48000.0f, 512);
    for (int j = 0; j < channels; ++j)
    {
        EXPECT_EQ (f.length (0, j), 512) << "stage 0 channel " << j;
        EXPECT_EQ (f.length (1, j), j == 7 ? 544 : 512) << "stage 1 channel " << j;
    }
    EXPECT_EQ (shortestDelay (f.diffuser), 512);

    Fixture unfloored (48000.0f, 64);
    EXPECT_EQ (shortestDelay (unfloored.diffuser), 100);
}

TEST (Diffuser, MixingMatrixIsTheOrthonormalHadamard)
{
    Fixture f (48000.0f, 64);
    const float* m = f.diffuser.matrix;
    for (int r = 0; r < channels; ++r)
        for (int c = 0; c < channels; ++c)
        {
            EXPECT_EQ (m[r * channels + c], parityIsOdd (r & c) ? -rowGain : rowGain) << r << "," << c;
            double dot = 0.0;
            for (int k = 0; k < channels; ++k)
                dot += static_cast<double> (m[r * channels + k]) * m[c * channels + k];
            EXPECT_NEAR (dot, r == c ? 1.0 : 0.0, 1e-6) << r << "," << c;
        }
}

TEST (Diffuser, ImpulseLeavesTheFirstStageOnAllChannelsAtOnce)
{
    for (int j = 0; j < channels; ++j)
    {
        Fixture f (48000.0f, 64);
        f.diffuser.amount = 0.125f; // the first stage alone
        Signal x = silence (256);
        x[j][0] = 1.0f;
        const Signal y = f.run (x);
        const int arrival = lengths48k[0][j];
        for (int k = 0; k < channels; ++k)
        {
            const int c = orders[0][k];
            for (int t = 0; t < 256; ++t)
            {
                const float expected = t == arrival ? (parityIsOdd (j & k) ? -rowGain : rowGain) : 0.0f;
                ASSERT_EQ (y[c][t], expected) << "input " << j << " output " << c << " t " << t;
            }
        }
    }
}

TEST (Diffuser, EachWindowPositionKeepsEnergyWithinItsStageSpan)
{
    // amount k / 8 hears stage k alone (k = 0: the input). Every stage is
    // lossless, so the output carries exactly the input energy, and it can
    // only arrive between the sums of the shortest and longest delays of the
    // stages passed.
    struct Case { float amount; int stage; };
    const Case cases[] = { { 0.0f, 0 }, { 0.125f, 1 }, { 0.5f, 4 }, { 1.0f, 8 } };
    for (const auto& c : cases)
    {
        Fixture f (48000.0f, 64);
        f.diffuser.amount = c.amount;
        int earliest = 0, latest = 0;
        for (int i = 0; i < c.stage; ++i)
        {
            int lo = f.length (i, 0), hi = lo;
            for (int j = 1; j < channels; ++j)
            {
                lo = std::min (lo, f.length (i, j));
                hi = std::max (hi, f.length (i, j));
            }
            earliest += lo;
            latest += hi;
        }
        Signal x = silence (latest + 64);
        for (int j = 0; j < channels; ++j)
            x[j][0] = 0.3f * static_cast<float> (j + 1) * (j % 3 == 0 ? -1.0f : 1.0f);
        const Signal y = f.run (x);

        int first = -1, last = -1;
        for (int t = 0; t < static_cast<int> (y[0].size()); ++t)
            for (int ch = 0; ch < channels; ++ch)
                if (y[ch][t] != 0.0f)
                {
                    if (first < 0)
                        first = t;
                    last = t;
                }
        EXPECT_NEAR (energy (y), energy (x), 1e-5 * energy (x)) << "amount " << c.amount;
        EXPECT_GE (first, earliest) << "amount " << c.amount;
        EXPECT_LE (last, latest) << "amount " << c.amount;
        if (c.stage == 0)
        {
            for (int j = 0; j < channels; ++j)
                EXPECT_EQ (y[j][0], x[j][0]) << "amount 0 passes the input untouched";
        }
    }
}

TEST (Diffuser, BetweenStagesTheWindowBlendsTheTwoNeighbours)
{
    // amount 0.55 (m = 4.4) is 0.6 of the fourth stage and 0.4 of the fifth.
    Signal x = silence (12000);
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < 256; ++t)
            x[c][t] = std::sin (0.05f * static_cast<float> (t * (c + 1)));

    auto render = [&] (float amount) {
        Fixture f (48000.0f, 64);
        f.diffuser.amount = amount;
        return f.run (x);
    };
    const Signal fourth = render (0.5f), fifth = render (0.625f), blend = render (0.55f);
    double heard = 0.0;
    for (int c = 0; c < channels; ++c)
        for (size_t t = 0; t < x[0].size(); ++t)
        {
            ASSERT_NEAR (blend[c][t], 0.6f * fourth[c][t] + 0.4f * fifth[c][t], 1e-6f) << c << " " << t;
            heard += std::fabs (fourth[c][t]) + std::fabs (fifth[c][t]);
        }
    EXPECT_GT (heard, 1.0) << "both stages must reach the output within the run";
}

TEST (Diffuser, AmountChangesGlideOverFiveHundredSamplesWhileStagesKeepRunning)
{
    // A constant 1 on channel 0 leaves the first stage as 0.35355339 on every
    // channel (row 0 of the matrix is all positive). The stages run at
    // amount 0 too, so when the window moves to the first stage its output is
    // already there, and channel 1 (silent at the input) rises in a straight
    // line over 500 samples.
    Fixture f (48000.0f, 100);
    f.diffuser.amount = 0.0f;
    Signal warm = silence (1000);
    std::fill (warm[0].begin(), warm[0].end(), 1.0f);
    const Signal before = f.run (warm);
    EXPECT_EQ (before[1][999], 0.0f);

    f.diffuser.amount = 0.125f;
    Signal x = silence (700);
    std::fill (x[0].begin(), x[0].end(), 1.0f);
    const Signal y = f.run (x);
    for (int t = 0; t < 700; ++t)
    {
        const float g = t < 500 ? static_cast<float> (t + 1) / 500.0f : 1.0f;
        ASSERT_NEAR (y[1][t], g * rowGain, 3e-5f) << t;
        ASSERT_NEAR (y[0][t], (1.0f - g) + g * rowGain, 3e-5f) << t;
    }
}

TEST (Diffuser, ImpulseResponseMatchesTheRecordedOne)
{
    // Window on the second stage, impulse on channel 0: 64 echoes of +-1/8.
    // Regenerate with TOVALEN_PRINT_GOLDEN=1 after an intended change.
    struct Tap { int channel, t; float value; };
    static const Tap golden[] = {
    { 0, 412, 0.124999993f },
    { 0, 435, -0.124999993f },
    { 0, 474, -0.124999993f },
    { 0, 501, 0.124999993f },
    { 0, 525, -0.124999993f },
    { 0, 574, 0.124999993f },
    { 0, 602, 0.124999993f },
    { 0, 644, -0.124999993f },
    { 1, 412, 0.124999993f },
    { 1, 435, 0.124999993f },
    { 1, 474, 0.124999993f },
    { 1, 501, 0.124999993f },
    { 1, 525, -0.124999993f },
    { 1, 574, -0.124999993f },
    { 1, 602, -0.124999993f },
    { 1, 644, -0.124999993f },
    { 2, 412, 0.124999993f },
    { 2, 435, -0.124999993f },
    { 2, 474, 0.124999993f },
    { 2, 501, -0.124999993f },
    { 2, 525, 0.124999993f },
    { 2, 574, -0.124999993f },
    { 2, 602, 0.124999993f },
    { 2, 644, -0.124999993f },
    { 3, 412, 0.124999993f },
    { 3, 435, 0.124999993f },
    { 3, 474, -0.124999993f },
    { 3, 501, -0.124999993f },
    { 3, 525, 0.124999993f },
    { 3, 574, 0.124999993f },
    { 3, 602, -0.124999993f },
    { 3, 644, -0.124999993f },
    { 4, 412, 0.124999993f },
    { 4, 435, 0.124999993f },
    { 4, 474, 0.124999993f },
    { 4, 501, 0.124999993f },
    { 4, 525, 0.124999993f },
    { 4, 574, 0.124999993f },
    { 4, 602, 0.124999993f },
    { 4, 644, 0.124999993f },
    { 5, 412, 0.124999993f },
    { 5, 435, -0.124999993f },
    { 5, 474, -0.124999993f },
    { 5, 501, 0.124999993f },
    { 5, 525, 0.124999993f },
    { 5, 574, -0.124999993f },
    { 5, 602, -0.124999993f },
    { 5, 644, 0.124999993f },
    { 6, 412, 0.124999993f },
    { 6, 435, -0.124999993f },
    { 6, 474, 0.124999993f },
    { 6, 501, -0.124999993f },
    { 6, 525, -0.124999993f },
    { 6, 574, 0.124999993f },
    { 6, 602, -0.124999993f },
    { 6, 644, 0.124999993f },
    { 7, 412, 0.124999993f },
    { 7, 435, 0.124999993f },
    { 7, 474, -0.124999993f },
    { 7, 501, -0.124999993f },
    { 7, 525, -0.124999993f },
    { 7, 574, -0.124999993f },
    { 7, 602, 0.124999993f },
    { 7, 644, 0.124999993f },
    };

    Fixture f (48000.0f, 64);
    f.diffuser.amount = 0.25f;
    Signal x = silence (1024);
    x[0][0] = 1.0f;
    const Signal y = f.run (x);

    std::vector<Tap> taps;
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < 1024; ++t)
            if (y[c][t] != 0.0f)
                taps.push_back ({ c, t, y[c][t] });

    if (printGolden())
    {
        for (const auto& tap : taps)
            std::printf ("    { %d, %d, %.9gf },\n", tap.channel, tap.t, static_cast<double> (tap.value));
        GTEST_SKIP() << "printed " << taps.size() << " taps";
    }

    ASSERT_EQ (taps.size(), sizeof (golden) / sizeof (golden[0]));
    for (size_t i = 0; i < taps.size(); ++i)
    {
        EXPECT_EQ (taps[i].channel, golden[i].channel) << i;
        EXPECT_EQ (taps[i].t, golden[i].t) << i;
        EXPECT_NEAR (taps[i].value, golden[i].value, 1e-6f) << i;
    }
}

TEST (Diffuser, FullDiffusionTailMatchesTheRecordedEnergies)
{
    // Window on the last stage, impulse on channel 0: where each output
    // channel's tail starts and how much of the energy it carries pins the
    // whole cascade. Regenerate with TOVALEN_PRINT_GOLDEN=1.
    static const int goldenFirst[channels] = { 49048, 49048, 49048, 49048, 49048, 49048, 49048, 49048 };
    static const double goldenEnergy[channels] = { 0.125130977, 0.125290002, 0.123465147, 0.124297943,
                                                   0.12512001,  0.126639928, 0.124325123, 0.1257306 };

    Fixture f (48000.0f, 64);
    f.diffuser.amount = 1.0f;
    Signal x = silence (96000);
    x[0][0] = 1.0f;
    const Signal y = f.run (x);

    int first[channels];
    double share[channels];
    for (int c = 0; c < channels; ++c)
    {
        first[c] = -1;
        share[c] = 0.0;
        for (int t = 0; t < 96000; ++t)
        {
            if (first[c] < 0 && y[c][t] != 0.0f)
                first[c] = t;
            share[c] += static_cast<double> (y[c][t]) * y[c][t];
        }
    }

    if (printGolden())
    {
        std::printf ("    static const int goldenFirst[channels] = {");
        for (int c = 0; c < channels; ++c)
            std::printf (" %d,", first[c]);
        std::printf (" };\n    static const double goldenEnergy[channels] = {");
        for (int c = 0; c < channels; ++c)
            std::printf (" %.9g,", share[c]);
        std::printf (" };\n");
        GTEST_SKIP() << "printed";
    }

    for (int c = 0; c < channels; ++c)
    {
        EXPECT_EQ (first[c], goldenFirst[c]) << c;
        EXPECT_NEAR (share[c], goldenEnergy[c], 1e-6) << c;
    }
}

TEST (Diffuser, FailedAllocationLeavesItInert)
{
    MemoryArena arena;
    create (arena, 64 * 1024);
    Diffuser d;
    init (d, 1.0f, 48000.0f, 64, arena);
    EXPECT_TRUE (arena.exhausted);
    EXPECT_FALSE (d.ready);

    Signal x = silence (64);
    x[3][5] = 0.5f;
    const SignalBuffer io = viewOf (x);
    process (d, io);
    EXPECT_EQ (x[3][5], 0.5f);
    shortestDelay (d);
    release (arena);

    // Not even the delay records fit.
    MemoryArena tiny;
    create (tiny, 256);
    init (d, 1.0f, 48000.0f, 64, tiny);
    process (d, io);
    EXPECT_EQ (x[3][5], 0.5f);
    release (tiny);
}

namespace
{
// The diffuser spelled out one weighted block read at a time through the
// delay line's own block operations: the reference for process.
void processByBlockReads (Diffuser& d, const SignalBuffer& io)
{
    const int n = io.frames;
    const SignalBuffer out = channelRange (io, 0, channels);
    copyFrom (frameRange (d.bufferA, 0, n), out);
    const float m = static_cast<float> (d.stages) * d.amount;
    setTarget (d.inputGain, std::max (0.0f, 1.0f - m), 500);
    scaleRamped (out, d.inputGain, 1.0f);
    for (int i = 0; i < d.stages; ++i)
    {
        const SignalBuffer source = frameRange (d.bufferA, 0, n);
        const SignalBuffer mixed = frameRange (d.bufferB, 0, n);
        clear (mixed);
        for (int j = 0; j < channels; ++j)
        {
            DelayLine& line = d.delays[i * channels + j];
            for (int k = 0; k < channels; ++k)
                readAdd (line, channelRange (mixed, d.permutation[i * channels + k], 1), d.matrix[j * channels + k]);
            blockWrite (line, channelRange (source, j, 1));
        }
        std::swap (d.bufferA, d.bufferB);
        setTarget (d.stageGains[i], std::max (0.0f, 1.0f - std::fabs (static_cast<float> (i + 1) - m)), 500);
        addRamped (out, frameRange (d.bufferA, 0, n), d.stageGains[i]);
    }
}

// Runs random blocks of random lengths (not multiples of four, crossing
// every ring's end) through process and through the reference, with the
// window moving now and then. A general matrix must give the very same
// samples; the Hadamard one goes through the fast transform, which sums in
// another order, so there the two may differ by float rounding only.
void expectSameAsBlockReads (bool perturbMatrix)
{
    Fixture fast (48000.0f, 67);
    Fixture slow (48000.0f, 67);
    if (perturbMatrix)
    {
        // Weights that are no Hadamard signs exercise the general mixing path.
        uint32_t state = 12345u;
        for (int e = 0; e < channels * channels; ++e)
        {
            state = state * 1664525u + 1013904223u;
            const float w = static_cast<float> (state >> 8) / 16777216.0f - 0.5f;
            fast.diffuser.matrix[e] = w;
            slow.diffuser.matrix[e] = w;
        }
    }

    uint32_t rng = 777u;
    auto uniform = [&rng]() {
        rng = rng * 1664525u + 1013904223u;
        return static_cast<float> (rng >> 8) / 16777216.0f;
    };

    const float amounts[] = { 0.3f, 0.3f, 0.55f, 1.0f, 0.0f, 0.8125f };
    int mismatches = 0;
    long frames = 0;
    double lateEnergy = 0.0;
    double worstError = 0.0, errorEnergy = 0.0, energy = 0.0;
    for (int block = 0; block < 3000; ++block)
    {
        const float amount = amounts[(block / 250) % 6];
        fast.diffuser.amount = amount;
        slow.diffuser.amount = amount;
        const int n = 1 + static_cast<int> (uniform() * 66.99f);
        Signal a = silence (n);
        for (auto& ch : a)
            for (float& v : ch)
                v = 2.0f * uniform() - 1.0f;
        Signal b = a;

        process (fast.diffuser, viewOf (a));
        processByBlockReads (slow.diffuser, viewOf (b));
        for (int c = 0; c < channels; ++c)
            for (int t = 0; t < n; ++t)
            {
                const double e = static_cast<double> (a[c][t]) - static_cast<double> (b[c][t]);
                mismatches += a[c][t] == b[c][t] ? 0 : 1;
                if (std::fabs (e) > worstError)
                    worstError = std::fabs (e);
                errorEnergy += e * e;
                energy += static_cast<double> (b[c][t]) * b[c][t];
                if (block >= 2750)
                    lateEnergy += static_cast<double> (a[c][t]) * a[c][t];
            }
        frames += n;
    }
    if (perturbMatrix)
        EXPECT_EQ (mismatches, 0) << "over " << frames << " frames";
    else
    {
        // Rounding of single precision through eight stages: far below the
        // signal, sample by sample and in energy.
        EXPECT_LT (worstError, 1.0e-5);
        EXPECT_LT (errorEnergy, energy * 1.0e-12) << "over " << frames << " frames";
    }
    // The last stages are sounding by then (window near the end of the
    // chain), so the comparison covers the whole cascade.
    EXPECT_GT (frames, 96000L);
    EXPECT_GT (lateEnergy, 100.0);
}
} // namespace

TEST (Diffuser, ProcessEqualsOneWeightedBlockReadAtATime)
{
    expectSameAsBlockReads (false);
}

TEST (Diffuser, ProcessEqualsBlockReadsWithAnyMixingWeights)
{
    expectSameAsBlockReads (true);
}
