/*
 * Tests for the oversampler: up raises a stereo base-rate block by a factor of 2^exponent through
 * chains of halfband stages and hands back a high-rate view, the owner processes that view in
 * place, and down lowers it back into the base-rate block. The stages keep filter state across
 * blocks, so every test calls up and then down with the same exponent, block after block. The
 * checks cover frame counts, unity DC gain, image and alias rejection, the in-place first halving
 * at 8x, idle stages keeping their state, misuse, failed allocation, and bit-exact agreement with
 * a per-sample doubleSample and halveSample chain.
 */
#include "engine/Oversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace tovalen;

namespace
{
constexpr double pi = 3.14159265358979323846;
// The block length init prepares the buffers for; the misuse test shows that a longer block passes
// through at the base rate.
constexpr int maxBlock = 64;

// An arena and an oversampler with a stereo base-rate block to feed it.
struct Fixture
{
    MemoryArena arena;
    Oversampler os;
    std::vector<float> left, right;
    // View over left and right; its channel pointers point into the vectors, so the vectors must
    // not be resized once the fixture is built.
    SignalBuffer block;

    // The exponent is set after init, so one prepared oversampler can run at any factor from 1x to
    // 8x; frames may exceed maxBlock to build a guard sample or a deliberately oversized block.
    explicit Fixture (int exponent, int frames = maxBlock)
        : left (static_cast<size_t> (frames)), right (static_cast<size_t> (frames))
    {
        // 1 << 20 is 1048576 bytes, which these tests need to be enough for init at maxBlock; the
        // allocation-failure test uses 1024 instead.
        create (arena, 1 << 20);
        init (os, maxBlock, arena);
        os.exponent = exponent;
        block.channels = 2;
        block.frames = frames;
        block.channel[0] = left.data();
        block.channel[1] = right.data();
    }
    ~Fixture() { release (arena); }

    // start is an absolute sample index, so consecutive blocks form one continuous signal; right
    // is left negated, so each channel's result can be told apart by its sign.
    void fill (float (*signal) (long), long start)
    {
        for (int t = 0; t < block.frames; ++t)
        {
            left[t] = signal (start + t);
            right[t] = -signal (start + t);
        }
    }
};

// Correlates x with a complex exponential at hz, a single DFT bin; the 2 / N scaling turns this
// into the peak amplitude of a sine, so a unit sine at hz gives about 1.0.
double amplitudeAt (const std::vector<float>& x, double hz, double fs)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        re += x[i] * std::cos (2.0 * pi * hz * static_cast<double> (i) / fs);
        im -= x[i] * std::sin (2.0 * pi * hz * static_cast<double> (i) / fs);
    }
    return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (x.size());
}

float sine1k (long i) { return static_cast<float> (std::sin (2.0 * pi * 1000.0 * static_cast<double> (i) / 48000.0)); }
float dc (long) { return 1.0f; }

// Compares the raw bytes of both branch state arrays, so any difference in state counts, however
// small.
bool sameStage (const HalfbandStage& a, const HalfbandStage& b)
{
    return std::memcmp (a.branch, b.branch, sizeof (a.branch)) == 0;
}
} // namespace

// At exponent 0, up must return the caller's own channel pointers, with no copy.
TEST (Oversampler, ExponentZeroPassesTheSameViewAndLeavesDstAlone)
{
    Fixture f (0);
    f.fill (sine1k, 0);
    const SignalBuffer raised = up (f.os, f.block);
    EXPECT_EQ (raised.channel[0], f.block.channel[0]);
    EXPECT_EQ (raised.channel[1], f.block.channel[1]);
    EXPECT_EQ (raised.frames, f.block.frames);

    // The owner processes the view in place; down must not touch it.
    for (int t = 0; t < maxBlock; ++t)
        f.left[t] = 7.0f;
    down (f.os, f.block);
    for (int t = 0; t < maxBlock; ++t)
        ASSERT_EQ (f.left[t], 7.0f);
}

TEST (Oversampler, FrameCountsGoUpByTheFactorAndComeBack)
{
    for (int e = 0; e <= 3; ++e)
        for (int n : { 1, 37, maxBlock })
        {
            // dst has a guard sample after its n frames.
            Fixture f (e, n + 1);
            f.fill (sine1k, 0);
            f.left[n] = 99.0f;
            SignalBuffer base = frameRange (f.block, 0, n);
            const SignalBuffer raised = up (f.os, base);
            EXPECT_EQ (raised.frames, n << e) << "e " << e << " n " << n;
            for (int t = 0; t < raised.frames; ++t)
                raised.channel[0][t] = 0.5f; // what the owner leaves behind
            down (f.os, base);
            EXPECT_EQ (f.left[n], 99.0f) << "down wrote past n frames";
            // At 1x the owner wrote nothing into base, so only a raised view can show whether down
            // wrote its result back.
            if (e > 0)
            {
                EXPECT_NE (f.left[n - 1], sine1k (n - 1)) << "down wrote nothing back";
            }
        }
}

TEST (Oversampler, DcPassesAtUnityBothWays)
{
    for (int e = 1; e <= 3; ++e)
    {
        Fixture f (e);
        // 200 blocks let the stage transients die out before the last up and down are checked
        // against plus and minus one.
        for (int b = 0; b < 200; ++b)
        {
            f.fill (dc, 0);
            const SignalBuffer raised = up (f.os, f.block);
            if (b == 199)
            {
                for (int c = 0; c < 2; ++c)
                    for (int t = 0; t < raised.frames; ++t)
                        ASSERT_NEAR (raised.channel[c][t], c == 0 ? 1.0f : -1.0f, 1e-5f) << "e " << e << " up t " << t;
            }
            down (f.os, f.block);
        }
        for (int t = 0; t < maxBlock; ++t)
        {
            EXPECT_NEAR (f.left[t], 1.0f, 1e-5f) << "e " << e << " down t " << t;
            EXPECT_NEAR (f.right[t], -1.0f, 1e-5f) << "e " << e << " down t " << t;
        }
    }
}

TEST (Oversampler, RaisingRejectsImagesAndRoundTripKeepsTheTone)
{
    // A 1 kHz tone raised to 2^e x 48 kHz: its image at 47 kHz must be at
    // least 60 dB down (the filters give about 100 dB; swapped branches give
    // almost none), and the round trip must keep the tone's level.
    for (int e = 1; e <= 3; ++e)
    {
        Fixture f (e);
        std::vector<float> raisedOut, backOut;
        // The first 500 blocks are dropped while the filters settle; 1000 blocks of 64 frames,
        // 64000 base samples, are measured.
        for (int b = 0; b < 1500; ++b)
        {
            f.fill (sine1k, static_cast<long> (b) * maxBlock);
            const SignalBuffer raised = up (f.os, f.block);
            if (b >= 500)
                raisedOut.insert (raisedOut.end(), raised.channel[0], raised.channel[0] + raised.frames);
            down (f.os, f.block);
            if (b >= 500)
                backOut.insert (backOut.end(), f.left.begin(), f.left.end());
        }
        const double fsUp = 48000.0 * (1 << e);
        const double tone = amplitudeAt (raisedOut, 1000.0, fsUp);
        EXPECT_NEAR (tone, 1.0, 1e-3) << "e " << e;
        // 48 kHz minus 1 kHz gives the image at 47 kHz; 1e-3 of the tone is 60 dB down.
        EXPECT_LT (amplitudeAt (raisedOut, 47000.0, fsUp), 1e-3 * tone) << "e " << e;
        EXPECT_NEAR (amplitudeAt (backOut, 1000.0, 48000.0), 1.0, 1e-3) << "e " << e;
    }
}

TEST (Oversampler, LoweringRejectsContentAboveTheBaseNyquist)
{
    // A 40 kHz tone written into the 96 kHz view would fold to 8 kHz at 48 kHz.
    Fixture f (1);
    std::vector<float> out;
    for (int b = 0; b < 1500; ++b)
    {
        // up's output is thrown away and overwritten; at exponent 1 raised.frames is 128, so i
        // counts 96 kHz samples across blocks.
        const SignalBuffer raised = up (f.os, f.block);
        for (int t = 0; t < raised.frames; ++t)
        {
            const long i = static_cast<long> (b) * raised.frames + t;
            raised.channel[0][t] = raised.channel[1][t] = static_cast<float> (std::sin (2.0 * pi * 40000.0 * static_cast<double> (i) / 96000.0));
        }
        down (f.os, f.block);
        if (b >= 500)
            out.insert (out.end(), f.left.begin(), f.left.end());
    }
    EXPECT_LT (amplitudeAt (out, 8000.0, 48000.0), 1e-3);
}

TEST (Oversampler, EightTimesHalvingInPlaceMatchesSeparateBuffers)
{
    // The first halving at 8x writes buffer8x into itself. Replay it with
    // copies of the stages into separate buffers: the results must be identical.
    Fixture f (3);
    for (int b = 0; b < 20; ++b)
    {
        f.fill (sine1k, static_cast<long> (b) * maxBlock);
        const SignalBuffer raised = up (f.os, f.block);
        // Scaling by a pattern that differs from sample to sample makes sure down reads what the
        // owner left in the view, not what up wrote.
        for (int t = 0; t < raised.frames; ++t)
            raised.channel[0][t] *= (t % 3 == 0) ? -0.5f : 1.25f; // the owner's processing

        // Channel 0's down stages are copied before down runs, so the replay starts from the same
        // states; halving runs light (8x to 4x), medium (4x to 2x), then steep (2x to 1x).
        HalfbandStage light = f.os.lightDown[0], medium = f.os.mediumDown[0], steep = f.os.steepDown[0];
        std::vector<float> x8 (raised.channel[0], raised.channel[0] + raised.frames);
        std::vector<float> x4, x2, x1;
        for (size_t t = 0; t + 1 < x8.size(); t += 2)
            x4.push_back (halveSample (light, x8[t], x8[t + 1]));
        for (size_t t = 0; t + 1 < x4.size(); t += 2)
            x2.push_back (halveSample (medium, x4[t], x4[t + 1]));
        for (size_t t = 0; t + 1 < x2.size(); t += 2)
            x1.push_back (halveSample (steep, x2[t], x2[t + 1]));

        down (f.os, f.block);
        for (int t = 0; t < maxBlock; ++t)
            ASSERT_EQ (f.left[t], x1[t]) << "block " << b << " t " << t;
    }
}

TEST (Oversampler, RaisingTheFactorResumesIdleStagesWhereTheyStopped)
{
    Fixture f (3);
    long i = 0;
    auto run = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b, i += maxBlock)
        {
            f.fill (sine1k, i);
            up (f.os, f.block);
            down (f.os, f.block);
        }
    };
    run (10);
    // A copy of the whole oversampler, stage states included, taken after ten blocks at 8x.
    const Oversampler atEight = f.os;

    // At 2x the medium and light up stages and the medium and steep down
    // stages sit idle: their states must not move.
    f.os.exponent = 1;
    run (10);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (sameStage (f.os.mediumUp[c], atEight.mediumUp[c]));
        EXPECT_TRUE (sameStage (f.os.lightUp[c], atEight.lightUp[c]));
        EXPECT_TRUE (sameStage (f.os.mediumDown[c], atEight.mediumDown[c]));
        EXPECT_TRUE (sameStage (f.os.steepDown[c], atEight.steepDown[c]));
        EXPECT_FALSE (sameStage (f.os.lightDown[c], atEight.lightDown[c])) << "2x comes back through the light stage";
    }

    // Back at 8x the idle stages resume from those states: replay the medium
    // and light doublings from the saved states on the steep stage's output.
    HalfbandStage medium = f.os.mediumUp[0], light = f.os.lightUp[0];
    f.os.exponent = 3;
    f.fill (sine1k, i);
    const SignalBuffer raised = up (f.os, f.block);
    // buffer2x holds the steep stage's output, 2 * maxBlock frames, which the medium and light
    // doublings turn into 8 * maxBlock.
    std::vector<float> x2 (f.os.buffer2x.channel[0], f.os.buffer2x.channel[0] + 2 * maxBlock);
    std::vector<float> x4, x8;
    for (float x : x2)
    {
        float even, odd;
        doubleSample (medium, x, even, odd);
        x4.push_back (even);
        x4.push_back (odd);
    }
    for (float x : x4)
    {
        float even, odd;
        doubleSample (light, x, even, odd);
        x8.push_back (even);
        x8.push_back (odd);
    }
    ASSERT_EQ (raised.frames, 8 * maxBlock);
    for (int t = 0; t < raised.frames; ++t)
        ASSERT_EQ (raised.channel[0][t], x8[t]) << t;
}

TEST (Oversampler, MisuseDoesNotOverrunTheBuffers)
{
    // A block longer than maxBlock passes at the base rate and down leaves it.
    Fixture f (3, maxBlock + 1);
    f.fill (sine1k, 0);
    const SignalBuffer raised = up (f.os, f.block);
    EXPECT_EQ (raised.channel[0], f.block.channel[0]);
    EXPECT_EQ (raised.frames, maxBlock + 1);
    down (f.os, f.block);
    EXPECT_EQ (f.left[5], sine1k (5));

    // Changing the factor between up and down leaves dst as it was.
    Fixture g (1);
    g.fill (sine1k, 0);
    up (g.os, g.block);
    g.os.exponent = 3;
    down (g.os, g.block);
    EXPECT_EQ (g.left[5], sine1k (5));
}

TEST (Oversampler, FailedAllocationLeavesItInert)
{
    // An arena of 1024 bytes is too small for init, so the arena must end up exhausted and the
    // oversampler must pass blocks through untouched even at exponent 2.
    MemoryArena arena;
    create (arena, 1024);
    Oversampler os;
    init (os, maxBlock, arena);
    EXPECT_TRUE (arena.exhausted);
    os.exponent = 2;
    std::vector<float> l (maxBlock, 0.25f), r (maxBlock, 0.25f);
    SignalBuffer block;
    block.channels = 2;
    block.frames = maxBlock;
    block.channel[0] = l.data();
    block.channel[1] = r.data();
    const SignalBuffer raised = up (os, block);
    EXPECT_EQ (raised.channel[0], l.data());
    down (os, block);
    EXPECT_EQ (l[0], 0.25f);
    release (arena);
}

namespace
{
// up and down against the per-sample doubleSample / halveSample chain on
// copies of the freshly prepared stages: same samples, same final states.
void expectStagesEqualSampleBySample (int exponent)
{
    Fixture f (exponent);
    // Indexed [stage][channel] in the order each direction runs them: up goes steep, medium,
    // light, and down goes light, medium, steep.
    HalfbandStage upStages[3][2], downStages[3][2];
    for (int c = 0; c < 2; ++c)
    {
        upStages[0][c] = f.os.steepUp[c];
        upStages[1][c] = f.os.mediumUp[c];
        upStages[2][c] = f.os.lightUp[c];
        downStages[0][c] = f.os.lightDown[c];
        downStages[1][c] = f.os.mediumDown[c];
        downStages[2][c] = f.os.steepDown[c];
    }

    uint32_t rng = 99u;
    int mismatches = 0;
    double energy = 0.0;
    for (int b = 0; b < 200; ++b)
    {
        // n cycles through 1 to maxBlock, so every block length is tried; down must handle each
        // partial block.
        const int n = 1 + b % maxBlock;
        f.block.frames = n;
        std::vector<float> in[2];
        for (int c = 0; c < 2; ++c)
        {
            float* x = f.block.channel[c];
            for (int t = 0; t < n; ++t)
            {
                rng = rng * 1664525u + 1013904223u;
                // rng >> 8 keeps 24 bits, and dividing by 2^23 maps them onto [0, 2), so samples
                // lie in [-1, 1).
                x[t] = static_cast<float> (rng >> 8) / 8388608.0f - 1.0f;
            }
            in[c].assign (x, x + n);
        }

        const SignalBuffer high = up (f.os, f.block);
        for (int c = 0; c < 2; ++c)
        {
            // Reference way up, stage by stage.
            std::vector<float> cur = in[c];
            for (int s = 0; s < exponent; ++s)
            {
                std::vector<float> next (2 * cur.size());
                for (size_t t = 0; t < cur.size(); ++t)
                    doubleSample (upStages[s][c], cur[t], next[2 * t], next[2 * t + 1]);
                cur = next;
            }
            for (size_t t = 0; t < cur.size(); ++t)
                mismatches += high.channel[c][t] == cur[t] ? 0 : 1;

            // A change on the high side, then the reference way down, which
            // always starts with the light stages.
            for (float& v : cur)
                v *= 0.75f;
            for (int s = 0; s < exponent; ++s)
            {
                std::vector<float> next (cur.size() / 2);
                for (size_t t = 0; t < next.size(); ++t)
                    next[t] = halveSample (downStages[s][c], cur[2 * t], cur[2 * t + 1]);
                cur = next;
            }
            // in[c] is reused to hold the expected base-rate output for this block.
            in[c] = cur;
        }
        // The same 0.75 gain on the real high-rate view, so the two paths see identical input on
        // the way down.
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < high.frames; ++t)
                high.channel[c][t] *= 0.75f;
        down (f.os, f.block);
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < n; ++t)
            {
                mismatches += f.block.channel[c][t] == in[c][static_cast<size_t> (t)] ? 0 : 1;
                energy += static_cast<double> (in[c][static_cast<size_t> (t)]) * in[c][static_cast<size_t> (t)];
            }
    }
    EXPECT_EQ (mismatches, 0);
    // Rules out a pass in which both paths only ever produced silence.
    EXPECT_GT (energy, 100.0);

    const HalfbandStage* fastUp[3] = { f.os.steepUp, f.os.mediumUp, f.os.lightUp };
    const HalfbandStage* fastDown[3] = { f.os.lightDown, f.os.mediumDown, f.os.steepDown };
    for (int s = 0; s < 3; ++s)
        for (int c = 0; c < 2; ++c)
            for (int b = 0; b < 2; ++b)
                for (int k = 0; k <= HalfbandStage::maxSections; ++k)
                {
                    EXPECT_EQ (fastUp[s][c].branch[b][k], upStages[s][c].branch[b][k]) << s << c << b << k;
                    EXPECT_EQ (fastDown[s][c].branch[b][k], downStages[s][c].branch[b][k]) << s << c << b << k;
                }
}
} // namespace

TEST (Oversampler, StereoStagesEqualSampleBySampleAtEveryFactor)
{
    for (int e = 1; e <= 3; ++e)
    {
        // Tags any failure with the exponent under test.
        SCOPED_TRACE (e);
        expectStagesEqualSampleBySample (e);
    }
}
