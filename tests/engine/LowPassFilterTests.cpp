#include "engine/LowPassFilter.h"

#include "support/SignalView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace tovalen;

namespace
{
constexpr double pi = 3.14159265358979323846;

float tone (float hz, float fs, int i)
{
    return static_cast<float> (std::sin (2.0 * pi * hz * i / fs));
}

// A filter whose cutoff follower has had a second to reach the set cutoff.
LowPassFilter settledFilter (float fs, float cutoff, float resonance)
{
    LowPassFilter f;
    init (f, fs);
    f.cutoff = cutoff;
    f.resonance = resonance;
    for (int i = 0; i < static_cast<int> (fs); ++i)
        processSample (f, 0.0f, 0);
    return f;
}
} // namespace

TEST (LowPassFilter, CutoffAboveNyquistIsClampedAndStaysClamped)
{
    for (float fs : { 44100.0f, 48000.0f, 192000.0f })
    {
        LowPassFilter f;
        init (f, fs);
        f.cutoff = 1.0e6f;
        f.resonance = 1.0f;
        float peak = 0.0f;
        // A square wave at full scale for 10 s: the follower creeps up to
        // Nyquist, where tan(pi fc / fs) is at its largest.
        for (int i = 0; i < 10 * static_cast<int> (fs); ++i)
        {
            const float y = processSample (f, (i / 50) % 2 == 0 ? 1.0f : -1.0f, 0);
            ASSERT_TRUE (std::isfinite (y)) << fs << " Hz, sample " << i;
            peak = std::max (peak, std::fabs (y));
        }
        // Clamped just below Nyquist, where the gain tan(pi fc / fs) is 1000.
        EXPECT_LT (f.cutoff, 0.5f * fs);
        EXPECT_NEAR (std::tan (3.14159265f * f.cutoff / fs), 1000.0f, 5.0f) << fs;
        EXPECT_LE (f.smoothedCutoff[0], f.cutoff);
        // Full resonance overshoots a square wave (about 1.46) but must not run away.
        EXPECT_LT (peak, 2.0f) << fs;
    }
}

// Without resonance nothing bounds the states but the filter's damping. At
// rates where a 20 kHz cutoff is clamped towards Nyquist the poles came
// within float rounding of z = -1, and at some of these rates the output
// of half-scale noise ran up to 1e13 (11.025, 37.8, 39 and 40 kHz).
TEST (LowPassFilter, CutoffHeldAtNyquistStaysBoundedWithoutResonance)
{
    for (float fs : { 8000.0f, 11025.0f, 16000.0f, 22050.0f, 32000.0f, 37800.0f, 39000.0f, 40000.0f })
    {
        LowPassFilter f;
        init (f, fs);
        f.cutoff = 20000.0f;
        uint32_t rng = 1u;
        std::vector<float> left (512), right (512);
        float peak = 0.0f;
        for (int b = 0; b < static_cast<int> (4.0f * fs / 512.0f); ++b)
        {
            for (size_t t = 0; t < 512; ++t)
            {
                rng = rng * 1664525u + 1013904223u;
                left[t] = right[t] = 0.5f * (static_cast<float> (rng >> 8) / 16777216.0f * 2.0f - 1.0f);
            }
            process (f, test_support::stereoViewOf (left, right, 0, 512));
            for (float y : left)
                peak = std::max (peak, std::fabs (y));
        }
        EXPECT_LT (peak, 1.0f) << fs << " Hz";
        EXPECT_LT (std::fabs (f.state[0][1]), 10.0f) << fs << " Hz";
    }
}

TEST (LowPassFilter, WithoutResonanceDcSettlesAtUnity)
{
    LowPassFilter f;
    init (f, 48000.0f);
    f.cutoff = 200.0f;
    float y = 0.0f;
    for (int i = 0; i < 48000; ++i)
        y = processSample (f, 1.0f, 0);
    EXPECT_NEAR (y, 1.0f, 1e-4f);
}

TEST (LowPassFilter, WithoutResonanceTheCutoffIsSixDecibelsDown)
{
    // Two poles with damping 1: |H(fc)| = 1 / (2 R) = 0.5, and a decade above
    // the cutoff the response is about 40 dB down. Pins the prewarped gain and the damping.
    struct Case { float fs, cutoff, probe, expected, tolerance; };
    const Case cases[] = {
        { 48000.0f, 1000.0f, 1000.0f, 0.5f, 0.005f },
        { 44100.0f, 5000.0f, 5000.0f, 0.5f, 0.005f },
        { 48000.0f, 500.0f, 5000.0f, 0.0099f, 0.001f },
    };
    for (const auto& c : cases)
    {
        LowPassFilter f = settledFilter (c.fs, c.cutoff, 0.0f);
        float peak = 0.0f;
        for (int i = 0; i < static_cast<int> (c.fs); ++i)
        {
            const float y = processSample (f, tone (c.probe, c.fs, i), 0);
            if (i > static_cast<int> (c.fs) / 2)
                peak = std::max (peak, std::fabs (y));
        }
        EXPECT_NEAR (peak, c.expected, c.tolerance) << c.cutoff << " Hz at " << c.fs;
    }
}

TEST (LowPassFilter, FullResonanceRingsWithStatesWithinUnity)
{
    for (float drive : { 1.0f, 50.0f, 1.0e4f })
    {
        LowPassFilter f = settledFilter (48000.0f, 1000.0f, 1.0f);
        float stateMax = 0.0f, late = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            const float y = processSample (f, i < 100 ? drive : 0.0f, 0);
            stateMax = std::max ({ stateMax, std::fabs (f.state[0][0]), std::fabs (f.state[0][1]) });
            if (i >= 24000)
                late = std::max (late, std::fabs (y));
        }
        EXPECT_LE (stateMax, 1.0f) << "drive " << drive;
        // Half a second later it still rings.
        EXPECT_GT (late, 1.0e-3f) << "drive " << drive;
    }

    // Without resonance the same impulse is gone within a few milliseconds.
    LowPassFilter damped = settledFilter (48000.0f, 1000.0f, 0.0f);
    float late = 0.0f;
    for (int i = 0; i < 4800; ++i)
    {
        const float y = processSample (damped, i < 100 ? 1.0f : 0.0f, 0);
        if (i >= 2400)
            late = std::max (late, std::fabs (y));
    }
    EXPECT_LT (late, 1.0e-5f);
}

TEST (LowPassFilter, OpensFromSilenceAfterInit)
{
    // The follower starts at 0 Hz, so a full-scale 5 kHz tone is held back
    // for the first millisecond although the cutoff is 20 kHz.
    LowPassFilter f;
    init (f, 48000.0f);
    float early = 0.0f, settled = 0.0f;
    for (int i = 0; i < 48000; ++i)
    {
        const float y = std::fabs (processSample (f, tone (5000.0f, 48000.0f, i), 0));
        if (i < 48)
            early = std::max (early, y);
        if (i >= 24000)
            settled = std::max (settled, y);
    }
    EXPECT_LT (early, 0.05f);
    EXPECT_GT (settled, 0.95f);

    // The very first sample of a DC step barely moves.
    LowPassFilter step;
    init (step, 48000.0f);
    EXPECT_LT (processSample (step, 1.0f, 0), 1.0e-5f);
}

TEST (LowPassFilter, BlockProcessingEqualsPerSampleAndKeepsChannelsApart)
{
    const int frames = 256;
    std::vector<float> left (frames), right (frames, 0.0f);
    for (int t = 0; t < frames; ++t)
        left[t] = tone (3000.0f, 48000.0f, t) + 0.3f;

    LowPassFilter block;
    init (block, 48000.0f);
    block.cutoff = 4000.0f;
    block.resonance = 0.8f;
    LowPassFilter single = block;

    const std::vector<float> input = left;
    process (block, test_support::stereoViewOf (left, right, 0, frames));

    for (int t = 0; t < frames; ++t)
    {
        ASSERT_EQ (left[t], processSample (single, input[t], 0)) << t;
        ASSERT_EQ (right[t], 0.0f) << "a silent channel stays silent";
    }
}

TEST (LowPassFilter, ShapeIsIdentityWithoutResonanceAndSineAtFull)
{
    for (float v : { -3.0f, -0.5f, 0.0f, 0.25f, 2.0f })
    {
        EXPECT_EQ (shape (v, 0.0f), v);
        EXPECT_FLOAT_EQ (shape (v, 1.0f), std::sin (v));
    }
}

TEST (LowPassFilter, ResonanceOutsideTheRangeStaysFinite)
{
    for (float resonance : { -0.5f, 1.5f })
    {
        LowPassFilter f = settledFilter (48000.0f, 2000.0f, resonance);
        for (int i = 0; i < 48000; ++i)
            ASSERT_TRUE (std::isfinite (processSample (f, tone (2000.0f, 48000.0f, i), 0))) << resonance;
    }
}

TEST (LowPassFilter, ChannelOutsideTheStatesPassesThrough)
{
    LowPassFilter f;
    init (f, 48000.0f);
    EXPECT_EQ (processSample (f, 0.75f, maxChannels), 0.75f);
    EXPECT_EQ (processSample (f, 0.75f, -1), 0.75f);
}

namespace
{
bool takesTheLinearPath (const LowPassFilter& f, int channels)
{
    bool all = true;
    for (int c = 0; c < channels; ++c)
        all = all && runsLinearly (f, c);
    return all;
}

// Block path against processSample (tan and shaper every sample): blocks the
// linear path takes must match within float rounding, all others to the bit.
struct Comparison
{
    int exactMismatches = 0;
    int linearBlocks = 0, otherBlocks = 0;
    double signal = 0.0, difference = 0.0;

    void add (bool linear, float expected, float got)
    {
        if (! linear)
            exactMismatches += expected == got ? 0 : 1;
        signal += static_cast<double> (expected) * expected;
        difference += (static_cast<double> (expected) - got) * (static_cast<double> (expected) - got);
    }

    double belowSignalDb() const { return difference > 0.0 ? 10.0 * std::log10 (signal / difference) : 999.0; }
};

void expectStatesClose (const LowPassFilter& block, const LowPassFilter& single, int channels, const char* label = "")
{
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR (block.state[c][k], single.state[c][k], 1.0e-5f * std::max (1.0f, std::abs (single.state[c][k])))
                << label << " channel " << c << " state " << k;
}

// Runs the same random signal through process and through processSample,
// block by block from the same states, with settled stretches, cutoff moves
// and resonance changes.
void expectBlockMatchesSampleBySample (int channels, float resonance)
{
    LowPassFilter block, single;
    init (block, 96000.0f);
    init (single, 96000.0f);
    uint32_t rng = 4242u;
    auto uniform = [&rng]() {
        rng = rng * 1664525u + 1013904223u;
        return static_cast<float> (rng >> 8) / 16777216.0f;
    };

    std::vector<std::vector<float>> a (static_cast<size_t> (channels));
    Comparison compared;
    long frames = 0;
    for (int b = 0; b < 400; ++b)
    {
        // Settle, then move the cutoff and resonance now and then.
        const float cutoff = (b / 100) % 2 == 0 ? 20000.0f : 300.0f + 5000.0f * static_cast<float> (b % 3);
        const float r = b >= 300 ? 0.0f : resonance;
        block.cutoff = single.cutoff = cutoff;
        block.resonance = single.resonance = r;
        const int n = 1 + static_cast<int> (uniform() * 700.0f);
        for (auto& channel : a)
        {
            channel.resize (static_cast<size_t> (n));
            for (float& v : channel)
                v = 2.0f * uniform() - 1.0f;
        }
        const std::vector<std::vector<float>> x = a;
        // Each block from the same states: a linear block's rounding would
        // otherwise carry into the exact comparison of the blocks after it.
        single = block;
        const bool linear = takesTheLinearPath (block, channels);
        (linear ? compared.linearBlocks : compared.otherBlocks) += 1;
        process (block, test_support::viewOf (a));
        for (int c = 0; c < channels; ++c)
            for (int t = 0; t < n; ++t)
                compared.add (linear, processSample (single, x[static_cast<size_t> (c)][static_cast<size_t> (t)], c),
                              a[static_cast<size_t> (c)][static_cast<size_t> (t)]);
        frames += n;
    }
    if (resonance == 0.0f)
    {
        EXPECT_GT (compared.linearBlocks, 50);
    }
    EXPECT_GT (compared.otherBlocks, 50);
    EXPECT_EQ (compared.exactMismatches, 0) << "over " << frames << " frames";
    EXPECT_GE (compared.belowSignalDb(), 120.0);
    expectStatesClose (block, single, channels);
    for (int c = 0; c < channels; ++c)
    {
        EXPECT_EQ (block.smoothedCutoff[c], single.smoothedCutoff[c]) << c;
        // The filter must be passing signal, not sitting at rest.
        EXPECT_NE (block.state[c][0], 0.0f) << c;
    }
    EXPECT_EQ (block.g, single.g);
}
} // namespace

TEST (LowPassFilter, BlockProcessMatchesSampleBySampleWithShaper)
{
    expectBlockMatchesSampleBySample (2, 0.7f);
    expectBlockMatchesSampleBySample (3, 0.3f);
}

TEST (LowPassFilter, BlockProcessMatchesSampleBySampleWithoutShaper)
{
    expectBlockMatchesSampleBySample (2, 0.0f);
    expectBlockMatchesSampleBySample (1, 0.0f);
}

// Once the cutoff follower has reached its fixed point, the filter runs as a
// linear system two frames at a time. Over settings from a closed filter to
// one at Nyquist, at the lowest and highest rates, and over odd block
// lengths (a frame left over), it must stay within float rounding of the
// per-sample step and leave the same states.
TEST (LowPassFilter, SettledLinearPathMatchesSampleBySample)
{
    const struct
    {
        float sampleRate, cutoff;
        bool linear; // false: the cutoff is held at Nyquist, where the per-frame form stays
    } cases[] = { { 48000.0f, 3000.0f, true },  { 48000.0f, 20000.0f, true }, { 44100.0f, 20000.0f, true },
                  { 384000.0f, 50.0f, true },   { 22050.0f, 50.0f, true },   { 384000.0f, 20000.0f, true },
                  { 32000.0f, 20000.0f, false }, { 22050.0f, 20000.0f, false } };
    for (const auto& c : cases)
    {
        LowPassFilter block, single;
        init (block, c.sampleRate);
        init (single, c.sampleRate);
        block.cutoff = single.cutoff = c.cutoff;

        uint32_t rng = 99u;
        auto uniform = [&rng]() {
            rng = rng * 1664525u + 1013904223u;
            return static_cast<float> (rng >> 8) / 16777216.0f;
        };
        Comparison compared;
        const int lengths[] = { 512, 511, 1, 64, 3 };
        for (int b = 0; b < 2000; ++b)
        {
            const size_t n = static_cast<size_t> (lengths[b % 5]);
            std::vector<std::vector<float>> a (2, std::vector<float> (n));
            for (auto& channel : a)
                for (float& v : channel)
                    v = 2.0f * uniform() - 1.0f;
            const auto x = a;
            const bool linear = takesTheLinearPath (block, 2);
            (linear ? compared.linearBlocks : compared.otherBlocks) += 1;
            process (block, test_support::viewOf (a));
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t t = 0; t < n; ++t)
                    compared.add (linear, processSample (single, x[ch][t], static_cast<int> (ch)), a[ch][t]);
        }
        if (c.linear)
        {
            EXPECT_GT (compared.linearBlocks, 100) << c.sampleRate << " Hz, " << c.cutoff << " Hz: the follower never settled";
        }
        else
        {
            EXPECT_EQ (compared.linearBlocks, 0) << c.sampleRate << " Hz, " << c.cutoff << " Hz";
        }
        EXPECT_EQ (compared.exactMismatches, 0) << c.sampleRate << " Hz, " << c.cutoff << " Hz";
        // At the lowest cutoffs the long memory of the filter gathers the
        // per-sample step's own rounding: against double arithmetic it lies
        // about 112 dB below the signal at 50 Hz and 384 kHz, the linear path 122.
        EXPECT_GE (compared.belowSignalDb(), 110.0) << c.sampleRate << " Hz, " << c.cutoff << " Hz";
        expectStatesClose (block, single, 2, (std::to_string (c.sampleRate) + " Hz, " + std::to_string (c.cutoff) + " Hz").c_str());
    }
}

// A stereo pair runs its linear stretches in one vector, a lone channel in
// plain steps: fed the same signal, channel 0 (in the pair) and channel 2
// (alone) must stay the same to the bit, settled or not, over odd blocks.
TEST (LowPassFilter, PairInOneVectorGivesTheSameBitsAsAChannelAlone)
{
    LowPassFilter f;
    init (f, 96000.0f);
    uint32_t rng = 5u;
    auto uniform = [&rng]() {
        rng = rng * 1664525u + 1013904223u;
        return static_cast<float> (rng >> 8) / 16777216.0f;
    };
    int linearBlocks = 0;
    const int lengths[] = { 512, 7, 300, 1, 64 };
    for (int b = 0; b < 600; ++b)
    {
        f.cutoff = b < 300 ? 2500.0f : 18000.0f;
        const size_t n = static_cast<size_t> (lengths[b % 5]);
        std::vector<std::vector<float>> a (3, std::vector<float> (n));
        for (size_t t = 0; t < n; ++t)
        {
            a[0][t] = a[2][t] = 2.0f * uniform() - 1.0f;
            a[1][t] = 2.0f * uniform() - 1.0f;
        }
        linearBlocks += runsLinearly (f, 0) ? 1 : 0;
        process (f, test_support::viewOf (a));
        ASSERT_EQ (a[0], a[2]) << "block " << b;
    }
    EXPECT_GT (linearBlocks, 300);
    EXPECT_EQ (f.state[0][0], f.state[2][0]);
    EXPECT_EQ (f.state[0][1], f.state[2][1]);
}
