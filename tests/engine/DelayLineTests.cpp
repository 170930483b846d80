/*
 * Exercises a per-channel ring-buffer delay line: write fades around loop-length changes, read
 * fades around time jumps, glide reads, pitched reads with crossing fades, block operations, and
 * the integerTime and roundHalfAway helpers. The fixture owns an 8 MiB arena and one DelayLine,
 * which makeLine sets up afresh. Most checks drive the line with per-sample read and write calls
 * and inspect its public state. Several tests run a block form and the per-sample form on two
 * identical lines and demand identical output, storage and head state.
 */
#include "engine/DelayLine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

using namespace tovalen;

namespace
{
// Default sample rate for makeLine.
constexpr float rate48k = 48000.0f;

class DelayLineTest : public ::testing::Test
{
protected:
    void SetUp() override { create (arena, 8u * 1024u * 1024u); }
    void TearDown() override { release (arena); }

    // Sets up the fixture's single line and flags an exhausted arena without aborting the test.
    // The line is returned so calls can be chained.
    DelayLine& makeLine (int channels, int cap, float sampleRate = rate48k)
    {
        init (line, channels, cap, sampleRate, arena);
        EXPECT_FALSE (arena.exhausted);
        return line;
    }

    MemoryArena arena {};
    DelayLine line {};
};

// Pseudo-random but repeatable test signal.
float noiseAt (int k)
{
    // Integer hash of k: a multiply, xor-shift, multiply and xor-shift. The low 16 bits map to
    // [-1, 1): 0 gives -1, and 65535 gives about 0.99997.
    unsigned v = static_cast<unsigned> (k) * 2654435761u + 12345u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return static_cast<float> (v & 0xffffu) / 32768.0f - 1.0f;
}
} // namespace

TEST_F (DelayLineTest, FadeLengthIsTwentyMilliseconds)
{
    // A 20 ms fade is 0.02 × 48000 = 960 samples and 0.02 × 44100 = 882 samples.
    EXPECT_EQ (fadeLength (makeLine (1, 100, 48000.0f)), 960);
    EXPECT_EQ (fadeLength (makeLine (1, 100, 44100.0f)), 882);
}

TEST_F (DelayLineTest, LengthChangeFadesOutClearsAndFadesInOnOneChannelOnly)
{
    makeLine (2, 4000);
    const int F = fadeLength (line);
    ASSERT_EQ (F, 960);

    // Settle both channels on a 1000-sample loop first.
    line.requestedLength[0] = 1000;
    line.requestedLength[1] = 1000;
    // Writes cover a full fade-out, a 1000-sample clear and a fade-in (960 + 1000 + 960), plus 10
    // settled samples.
    for (int k = 0; k < 2 * F + 1000 + 10; ++k)
        for (int c = 0; c < 2; ++c)
            write (line, c, 1.0f);
    ASSERT_EQ (line.writeFade[0].state, FadeMode::stable);
    ASSERT_EQ (line.currentLength[0], 1000);

    line.requestedLength[0] = 600;
    std::vector<float> gains0, gains1;
    // One sample where the request is noticed, F samples of fade-out, 600 of clearing, F of
    // fade-in, and 5 spare.
    for (int k = 0; k < 1 + F + 600 + F + 5; ++k)
    {
        write (line, 0, 1.0f);
        write (line, 1, 1.0f);
        gains0.push_back (line.writeFade[0].gain);
        gains1.push_back (line.writeFade[1].gain);
        // writePos must stay below currentLength throughout the change, including while the length
        // switches.
        ASSERT_LT (line.writePos[0], line.currentLength[0]);

        // k = F + 600, which is 1560 at 960, is the last sample of the clear pass.
        if (k == F + 600)
        {
            // The clear pass has just ended: the whole new loop holds silence.
            for (int i = 0; i < 600; ++i)
                ASSERT_EQ (line.storage.channel[0][i], 0.0f) << "slot " << i;
        }
    }

    // The request is noticed on a sample still written at full gain.
    EXPECT_EQ (gains0[0], 1.0f);
    // Fade-out gain is (F − k)/F, so k = 480 gives 0.5 and k = F gives 0.
    for (int k = 1; k <= F; ++k)
        ASSERT_NEAR (gains0[static_cast<size_t> (k)], static_cast<float> (F - k) / static_cast<float> (F), 1e-6f) << "fade-out " << k;
    for (int k = F + 1; k <= F + 600; ++k)
        ASSERT_EQ (gains0[static_cast<size_t> (k)], 0.0f) << "clear " << k;
    // Fade-in gain is k/F, which reaches exactly 1 at k = F.
    for (int k = 1; k <= F; ++k)
        ASSERT_NEAR (gains0[static_cast<size_t> (F + 600 + k)], static_cast<float> (k) / static_cast<float> (F), 1e-6f) << "fade-in " << k;
    EXPECT_EQ (line.writeFade[0].state, FadeMode::stable);
    EXPECT_EQ (line.currentLength[0], 600);

    // The untouched channel keeps full gain and its old length throughout.
    for (float g : gains1)
        ASSERT_EQ (g, 1.0f);
    EXPECT_EQ (line.currentLength[1], 1000);
    EXPECT_EQ (line.writeFade[1].state, FadeMode::stable);
}

TEST_F (DelayLineTest, RequestedLengthOutsideCapacityIsKeptInRange)
{
    makeLine (1, 500);
    const int F = fadeLength (line);
    // Too large, zero and negative requests. Each runs 2F + 600 samples so the change completes,
    // and the length must end up within [1, 500].
    for (int request : { 100000, 0, -7 })
    {
        line.requestedLength[0] = request;
        for (int k = 0; k < 2 * F + 600; ++k)
        {
            write (line, 0, 1.0f);
            ASSERT_GE (line.writePos[0], 0);
            ASSERT_LT (line.writePos[0], 500);
        }
        EXPECT_GE (line.currentLength[0], 1) << request;
        EXPECT_LE (line.currentLength[0], 500) << request;
    }
}

TEST_F (DelayLineTest, JumpSetDuringFadeOutIsTheOneTakenAndEchoesAtThatTime)
{
    makeLine (1, 96000);
    // The jump fade is ten write fades long, 9600 samples at 48 kHz.
    const int J = 10 * fadeLength (line);

    // Half a jump fade in, the read is mid fade-out when 2000 arrives, and the later value is the
    // one committed.
    setTime (line, 1000.0f);
    int k = 0;
    for (; k < J / 2; ++k)
    {
        read (line, 0);
        write (line, 0, 0.0f);
    }
    ASSERT_EQ (line.readFade[0].state, FadeMode::fade_out);
    setTime (line, 2000.0f);

    // Fade-out, jump, fade-in: both fades are J samples long in total.
    for (; k < 2 * J + 1; ++k)
    {
        read (line, 0);
        write (line, 0, 0.0f);
    }
    EXPECT_EQ (line.readFade[0].state, FadeMode::stable);
    EXPECT_EQ (line.committedTime[0], 2000.0f);

    // The settled line delays by exactly the new time, with no glide.
    std::vector<float> out;
    for (int t = 0; t < 2500; ++t)
    {
        out.push_back (read (line, 0));
        write (line, 0, t == 0 ? 1.0f : 0.0f);
    }
    for (int t = 0; t < 2500; ++t)
        ASSERT_FLOAT_EQ (out[static_cast<size_t> (t)], t == 2000 ? 1.0f : 0.0f) << "t " << t;
}

TEST_F (DelayLineTest, JumpFadeIsSilentAtTheJumpAndFullAfterwards)
{
    makeLine (1, 96000);
    const int J = 10 * fadeLength (line);
    // A line full of DC shows the read gain directly.
    for (int k = 0; k < 96000; ++k)
        write (line, 0, 1.0f);

    // With a line full of ones, each output equals the read gain: a linear fall over J samples to
    // 0 at J, then a linear rise to 1 at 2J. For J = 9600, the gain is 0.5 at 4800 and at 14400.
    setTime (line, 500.0f);
    std::vector<float> out;
    for (int k = 0; k < 2 * J + 10; ++k)
    {
        out.push_back (read (line, 0));
        write (line, 0, 1.0f);
    }
    EXPECT_FLOAT_EQ (out[0], 1.0f); // the change is seen on a full-gain sample
    EXPECT_NEAR (out[static_cast<size_t> (J / 2)], 0.5f, 1e-3f);
    EXPECT_EQ (out[static_cast<size_t> (J)], 0.0f);
    EXPECT_NEAR (out[static_cast<size_t> (J + J / 2)], 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ (out[static_cast<size_t> (2 * J)], 1.0f);
    EXPECT_FLOAT_EQ (out.back(), 1.0f);
}

struct ArmingCase
{
    float speed;
    bool arms;
};

// Prints the fields, not the raw bytes (the struct has padding).
void PrintTo (const ArmingCase& tc, std::ostream* os)
{
    *os << "speed " << tc.speed << (tc.arms ? " arms" : " never arms");
}

class PitchedArmingTest : public DelayLineTest, public ::testing::WithParamInterface<ArmingCase>
{
};

TEST_P (PitchedArmingTest, CrossingFadeArmsOnlyAwayFromUnitySpeed)
{
    const ArmingCase tc = GetParam();
    makeLine (1, 1000);
    PitchedReadState st {};
    bool armed = false;
    // About 5.2 s at 48 kHz. armed latches once either fade counter goes nonzero, and every output
    // must be finite.
    for (int k = 0; k < 250000; ++k)
    {
        const float y = pitchedRead (line, 0, tc.speed, st);
        ASSERT_TRUE (std::isfinite (y));
        armed = armed || st.fadeOutCount > 0 || st.fadeInCount > 0;
        write (line, 0, noiseAt (k));
    }
    EXPECT_EQ (armed, tc.arms) << "speed " << tc.speed;
}

// Unity speed and the nearby 1.0005 must never arm. Speeds of 1.01 and beyond, slower speeds and
// reverse speeds must arm.
INSTANTIATE_TEST_SUITE_P (Speeds,
                          PitchedArmingTest,
                          ::testing::Values (ArmingCase { 1.0f, false },
                                             ArmingCase { 1.0005f, false },
                                             ArmingCase { 1.01f, true },
                                             ArmingCase { 2.0f, true },
                                             ArmingCase { 0.5f, true },
                                             ArmingCase { -1.0f, true }));

TEST_F (DelayLineTest, UnitSpeedPitchedReadIsAShortPlainDelay)
{
    makeLine (1, 48000);
    PitchedReadState st {};
    std::vector<float> in, out;
    for (int k = 0; k < 20000; ++k)
    {
        out.push_back (pitchedRead (line, 0, 1.0f, st));
        in.push_back (noiseAt (k));
        write (line, 0, in.back());
    }
    // No transposition and no fade: a constant lag of three samples.
    for (size_t k = 3; k < out.size(); ++k)
        ASSERT_EQ (out[k], in[k - 3]) << k;
}

TEST_F (DelayLineTest, FirstPitchedReadIsSilentEvenOnAFullLine)
{
    // Each speed gets a fresh line filled with nonzero values (1 + noise, in [0, 2)), and a zeroed
    // head state must still return exactly 0 on its first read.
    for (float speed : { -2.0f, -0.25f, 0.5f, 1.0f, 2.0f })
    {
        makeLine (1, 4800);
        for (int k = 0; k < 4800; ++k)
            write (line, 0, 1.0f + noiseAt (k));
        PitchedReadState st {};
        EXPECT_EQ (pitchedRead (line, 0, speed, st), 0.0f) << speed;
    }
}

TEST_F (DelayLineTest, PitchedReadSurvivesNonFiniteSpeeds)
{
    makeLine (1, 4800);
    PitchedReadState st {};
    for (int k = 0; k < 10000; ++k)
    {
        // Cycles NaN, 1e30 and −∞. readIndex has to stay inside [0, 4800) whatever the speed.
        const float speed = (k % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                         : (k % 3 == 1 ? 1.0e30f : -std::numeric_limits<float>::infinity());
        ASSERT_TRUE (std::isfinite (pitchedRead (line, 0, speed, st)));
        write (line, 0, noiseAt (k));
        ASSERT_GE (st.readIndex, 0);
        ASSERT_LT (st.readIndex, 4800);
    }
}

enum class BlockOp
{
    readAddThenWrite,
    inPlace
};

struct BlockCase
{
    BlockOp op;
    int delay; // 0 = leave at capacity
    int block;
};

class BlockDelayTest : public DelayLineTest, public ::testing::WithParamInterface<BlockCase>
{
};

TEST_P (BlockDelayTest, BlockReadsReturnExactlyWhatWasWrittenOneDelayEarlier)
{
    const BlockCase tc = GetParam();
    constexpr int cap = 1000;
    makeLine (2, cap);
    if (tc.delay > 0)
        line.delayTime = static_cast<float> (tc.delay);
    // Expected delay in frames: 700 when delayTime is set, otherwise the capacity of 1000.
    const int d = tc.delay > 0 ? tc.delay : cap;

    std::vector<float> store (2 * static_cast<size_t> (tc.block));
    SignalBuffer io;
    io.channels = 2;
    io.frames = tc.block;
    io.channel[0] = store.data();
    io.channel[1] = store.data() + tc.block;

    std::vector<float> out[2];
    int k = 0;
    for (int blockIndex = 0; blockIndex < 12; ++blockIndex)
    {
        for (int t = 0; t < tc.block; ++t)
        {
            // Input frame k + t carries the value k + t + 1, so output frame t should hold t − d +
            // 1, and zero before frame d.
            io.channel[0][t] = static_cast<float> (k + t + 1);
            io.channel[1][t] = -static_cast<float> (k + t + 1);
        }
        if (tc.op == BlockOp::inPlace)
            processInPlace (line, io);
        else
        {
            // Copy the input, zero io, add the delayed signal at gain 1, then write the copy.
            // readAdd comes before blockWrite, the same read-then-write order as the per-sample
            // calls.
            std::vector<float> in (store);
            SignalBuffer src = io;
            src.channel[0] = in.data();
            src.channel[1] = in.data() + tc.block;
            clear (io);
            readAdd (line, io, 1.0f);
            blockWrite (line, src);
        }
        for (int c = 0; c < 2; ++c)
            out[c].insert (out[c].end(), io.channel[c], io.channel[c] + tc.block);
        k += tc.block;
    }

    for (size_t t = 0; t < out[0].size(); ++t)
    {
        // For d = 700, frame 700 holds 1, the very first input value.
        const float expected = static_cast<int> (t) < d ? 0.0f : static_cast<float> (static_cast<int> (t) - d + 1);
        ASSERT_EQ (out[0][t], expected) << "t " << t;
        ASSERT_EQ (out[1][t], -expected) << "t " << t;
    }
}

INSTANTIATE_TEST_SUITE_P (Ops,
                          BlockDelayTest,
                          ::testing::Values (BlockCase { BlockOp::readAddThenWrite, 0, 300 },
                                             BlockCase { BlockOp::readAddThenWrite, 700, 256 },
                                             BlockCase { BlockOp::inPlace, 0, 300 },
                                             BlockCase { BlockOp::inPlace, 700, 256 },
                                             BlockCase { BlockOp::inPlace, 0, 1000 }));

TEST_F (DelayLineTest, ReadAddScalesAndAccumulates)
{
    makeLine (1, 64);
    // Writing 64 twos fills the 64-slot line, and readAdd at the default delay reads them back: 1
    // + 0.25 × 2 = 1.5.
    std::vector<float> a (64, 2.0f), b (64, 1.0f);
    SignalBuffer src;
    src.channels = 1;
    src.frames = 64;
    src.channel[0] = a.data();
    blockWrite (line, src);

    SignalBuffer dst = src;
    dst.channel[0] = b.data();
    readAdd (line, dst, 0.25f);
    for (float v : b)
        ASSERT_FLOAT_EQ (v, 1.5f);
}

struct FractionalCase
{
    int writePos;
    float delay;
    float expected;
};

class FractionalIndexTest : public DelayLineTest, public ::testing::WithParamInterface<FractionalCase>
{
};

TEST_P (FractionalIndexTest, FractionalReadNeverLeavesTheBuffer)
{
    const FractionalCase tc = GetParam();
    constexpr int cap = 48000;
    makeLine (1, cap);
    // The next allocation sits right behind the storage in the arena: a read
    // one past the end would pick up this sentinel.
    float* sentinel = allocArray<float> (arena, 4);
    ASSERT_EQ (line.storage.channel[0] + cap, sentinel);
    sentinel[0] = 1000.0f;
    // Each slot holds (i % 7) × 0.125, so slot 5 reads 0.625.
    const auto slotValue = [] (int i) { return static_cast<float> (i % 7) * 0.125f; };
    for (int i = 0; i < cap; ++i)
        line.storage.channel[0][i] = slotValue (i);
    // One real write opens the write gain and leaves writePos where the case wants it.
    const int previous = (tc.writePos + cap - 1) % cap;
    line.writePos[0] = previous;
    write (line, 0, slotValue (previous));
    ASSERT_EQ (line.writePos[0], tc.writePos);

    // Glide mode: the first read takes the time at once.
    line.delayTime = tc.delay;
    const float y = read (line, 0);
    EXPECT_TRUE (std::isfinite (y));
    // In the first case, 0 − 1e-5 + 48000 rounds to 48000 and must wrap to slot 0, which holds 0,
    // rather than reach the sentinel 1000. The 2.5 case reads position 97.5: 0.5 × 0.75 + 0.5 × 0
    // = 0.375.
    EXPECT_NEAR (y, tc.expected, 1e-4f) << "writePos " << tc.writePos << " delay " << tc.delay;
}

INSTANTIATE_TEST_SUITE_P (
    Delays,
    FractionalIndexTest,
    ::testing::Values (
        // writePos - d + capacity rounds to exactly the capacity in float.
        FractionalCase { 0, 1.0e-5f, 0.0f },
        FractionalCase { 10, 10.00001f, 0.0f },
        // Whole capacity: the oldest sample, which is the slot about to be written.
        FractionalCase { 5, 48000.0f, 5.0f * 0.125f },
        // Out-of-range delays are held to 0..capacity.
        FractionalCase { 5, 1.0e9f, 5.0f * 0.125f },
        FractionalCase { 5, -3.0f, 5.0f * 0.125f },
        FractionalCase { 5, std::numeric_limits<float>::quiet_NaN(), 5.0f * 0.125f },
        // An ordinary fractional delay interpolates linearly.
        FractionalCase { 100, 2.5f, 0.5f * (97 % 7) * 0.125f + 0.5f * (98 % 7) * 0.125f }));

TEST_F (DelayLineTest, IntegerTimeTruncatesAndStaysWithinCapacity)
{
    makeLine (1, 1000);
    // The table expects truncation toward zero (512.9 → 512, −3.5 → −3), a hold at the capacity
    // above it (5000 → 1000), and INT_MIN for NaN and for magnitudes outside int range.
    const struct
    {
        float time;
        int expected;
    } cases[] = {
        { 512.9f, 512 },
        { 1000.0f, 1000 },
        { 5000.0f, 1000 },
        { -3.5f, -3 },
        { 3.0e9f, INT_MIN },
        { -3.0e9f, INT_MIN },
        { std::numeric_limits<float>::quiet_NaN(), INT_MIN },
    };
    for (const auto& tc : cases)
    {
        line.delayTime = tc.time;
        EXPECT_EQ (integerTime (line), tc.expected) << tc.time;
    }
}

TEST (DelayLineArena, RefusedAllocationLeavesNullStorageWithoutCrashing)
{
    MemoryArena small {};
    // 1024 bytes cannot hold 2 × 100000 floats, so init has to flag exhaustion and leave channel 0
    // null.
    create (small, 1024u);
    DelayLine line {};
    init (line, 2, 100000, 48000.0f, small);
    EXPECT_TRUE (small.exhausted);
    EXPECT_EQ (line.storage.channel[0], nullptr);
    release (small);
}

// The block form of the pitched loop against the per-sample pitched read and
// write it replaces, through settled stretches and length changes alike.
TEST (DelayLinePitchedBlock, MatchesPerSampleReadsAndWrites)
{
    MemoryArena arena {};
    create (arena, 4u * 1024u * 1024u);
    DelayLine blockLine {}, sampleLine {};
    // Two identical lines. One goes through pitchedReadWrite, the other through pitchedRead
    // followed by write for every sample.
    init (blockLine, 2, 30000, 48000.0f, arena);
    init (sampleLine, 2, 30000, 48000.0f, arena);
    ASSERT_FALSE (arena.exhausted);
    PitchedReadState blockHeads[2] {}, sampleHeads[2] {};

    const float speeds[] = { -0.5f, 2.0f, 1.0f, 1.0005f, -2.0f, 0.0f, 0.75f, 5.0f, -3.25f,
                             std::numeric_limits<float>::quiet_NaN() };
    const int lengths[] = { 30000, 1000, 25000, 480, 7000, 1 };
    std::vector<float> a (700), b (700);
    int k = 0;
    int nonZero = 0;
    for (int round = 0; round < 400; ++round)
    {
        // Every 23 rounds the lengths change, and the offset of 3 gives the channels different
        // lengths: round 0 sets 30000 and 480.
        if (round % 23 == 0)
            for (int c = 0; c < 2; ++c)
            {
                const int length = lengths[(round / 23 + 3 * c) % 6];
                blockLine.requestedLength[c] = length;
                sampleLine.requestedLength[c] = length;
            }
        // Lengths from 1 to 650 frames fit inside the 700-float buffers.
        const int n = 1 + (round * 97) % 650;
        for (int c = 0; c < 2; ++c)
        {
            // Speeds change every 7 rounds, and channel 1 sits 5 entries ahead in the table.
            const float v = speeds[(round / 7 + 5 * c) % 10];
            for (int t = 0; t < n; ++t)
                a[static_cast<size_t> (t)] = b[static_cast<size_t> (t)] = noiseAt (k++);

            pitchedReadWrite (blockLine, c, v, blockHeads[c], a.data(), n);
            for (int t = 0; t < n; ++t)
            {
                const float y = pitchedRead (sampleLine, c, v, sampleHeads[c]);
                write (sampleLine, c, b[static_cast<size_t> (t)]);
                // The reference stores each output back over its input, the same in-place layout
                // pitchedReadWrite works on.
                b[static_cast<size_t> (t)] = y;
            }
            for (int t = 0; t < n; ++t)
            {
                ASSERT_EQ (a[static_cast<size_t> (t)], b[static_cast<size_t> (t)]) << "round " << round << " ch " << c << " t " << t;
                nonZero += a[static_cast<size_t> (t)] != 0.0f ? 1 : 0;
            }
            ASSERT_EQ (blockLine.writePos[c], sampleLine.writePos[c]);
            ASSERT_EQ (blockLine.currentLength[c], sampleLine.currentLength[c]);
            ASSERT_EQ (blockHeads[c].readIndex, sampleHeads[c].readIndex);
            ASSERT_EQ (blockHeads[c].phase, sampleHeads[c].phase);
            ASSERT_EQ (blockHeads[c].fadeOutCount, sampleHeads[c].fadeOutCount);
            ASSERT_EQ (blockHeads[c].fadeInCount, sampleHeads[c].fadeInCount);
        }
    }
    // The comparison covered real signal, not only silence.
    EXPECT_GT (nonZero, 20000);
    release (arena);
}

// Long settled stretches, where the block form runs many frames without
// per-frame checks: every head speed passes the loop's ends and (where it
// crosses) the write head several times, in blocks of uneven length, and
// must still give the per-sample path's output and state to the bit.
struct SettledPitchCase
{
    float speed;
    int length;
    int block;
};

void PrintTo (const SettledPitchCase& tc, std::ostream* os)
{
    *os << "speed " << tc.speed << " length " << tc.length << " block " << tc.block;
}

class SettledPitchedBlockTest : public ::testing::TestWithParam<SettledPitchCase>
{
};

TEST_P (SettledPitchedBlockTest, RunsMatchPerSampleReadsAndWrites)
{
    const SettledPitchCase tc = GetParam();
    MemoryArena arena {};
    create (arena, 2u * 1024u * 1024u);
    DelayLine blockLine {}, sampleLine {};
    // One channel at 96 kHz with 20000 slots. Each case's loop length, up to 20000, fits.
    init (blockLine, 1, 20000, 96000.0f, arena);
    init (sampleLine, 1, 20000, 96000.0f, arena);
    ASSERT_FALSE (arena.exhausted);
    blockLine.requestedLength[0] = tc.length;
    sampleLine.requestedLength[0] = tc.length;
    PitchedReadState blockHead {}, sampleHead {};

    std::vector<float> a (static_cast<size_t> (tc.block) + 7), b (a.size());
    int k = 0;
    int crossings = 0;
    bool fading = false;
    // Runs until the total frame count exceeds eight loop lengths plus 60000 frames.
    for (int round = 0; k < 8 * tc.length + 60000; ++round)
    {
        // Each round is 0 to 6 frames longer than tc.block, and a has room for the 6 extra frames.
        const int n = tc.block + round % 7;
        for (int t = 0; t < n; ++t)
            a[static_cast<size_t> (t)] = b[static_cast<size_t> (t)] = noiseAt (k++);
        // A few blocks off the case's speed first leave the phase between
        // samples, so whole-number speeds interpolate too.
        const float speed = round < 3 ? tc.speed + 0.37f : tc.speed;
        pitchedReadWrite (blockLine, 0, speed, blockHead, a.data(), n);
        for (int t = 0; t < n; ++t)
        {
            const float y = pitchedRead (sampleLine, 0, speed, sampleHead);
            write (sampleLine, 0, b[static_cast<size_t> (t)]);
            b[static_cast<size_t> (t)] = y;
            // A crossing is counted on each change from not fading to fading.
            const bool nowFading = sampleHead.fadeOutCount > 0 || sampleHead.fadeInCount > 0;
            crossings += nowFading && ! fading ? 1 : 0;
            fading = nowFading;
        }
        // Bit patterns, so that a zero of the wrong sign shows too.
        ASSERT_EQ (0, std::memcmp (a.data(), b.data(), sizeof (float) * static_cast<size_t> (n))) << "round " << round;
        ASSERT_EQ (blockLine.writePos[0], sampleLine.writePos[0]);
        // The whole ring is compared too, so a stray write shows even when the outputs agree.
        ASSERT_EQ (0, std::memcmp (blockLine.storage.channel[0], sampleLine.storage.channel[0], sizeof (float) * 20000u))
            << "round " << round;
        ASSERT_EQ (blockHead.readIndex, sampleHead.readIndex);
        ASSERT_EQ (blockHead.phase, sampleHead.phase);
        ASSERT_EQ (blockHead.fadeOutCount, sampleHead.fadeOutCount);
        ASSERT_EQ (blockHead.fadeInCount, sampleHead.fadeInCount);
        ASSERT_EQ (blockHead.historyPos, sampleHead.historyPos);
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_EQ (blockHead.history[i], sampleHead.history[i]);
        }
    }
    // A head off unit speed met the write head more than once on the way.
    if (std::fabs (tc.speed - 1.0f) > 0.01f && tc.speed != 0.0f)
    {
        EXPECT_GT (crossings, 1);
    }
    release (arena);
}

INSTANTIATE_TEST_SUITE_P (SpeedsAndLengths,
                          SettledPitchedBlockTest,
                          ::testing::Values (SettledPitchCase { 2.0f, 9000, 1024 },
                                             SettledPitchCase { -0.5f, 9000, 1024 },
                                             SettledPitchCase { 0.5f, 4000, 512 },
                                             SettledPitchCase { 1.5f, 6000, 300 },
                                             SettledPitchCase { -1.0f, 5000, 256 },
                                             SettledPitchCase { -2.0f, 7000, 1024 },
                                             SettledPitchCase { 1.05f, 1500, 128 },
                                             SettledPitchCase { 1.0f, 5000, 512 },
                                             SettledPitchCase { 4.0f, 20000, 2048 },
                                             SettledPitchCase { -3.7f, 12000, 700 },
                                             SettledPitchCase { 0.0f, 2000, 64 },
                                             SettledPitchCase { 3.0f, 8000, 1024 },
                                             SettledPitchCase { -4.0f, 16000, 512 }));

// A settled read, gliding towards a moving delayTime, against linear
// interpolation of the written samples at the delay a LinearRamp gives.
TEST_F (DelayLineTest, SettledGlidingReadMatchesInterpolatedHistory)
{
    makeLine (1, 4000);
    std::vector<float> written;
    LinearRamp glide {};
    for (int t = 0; t < 3900; ++t)
    {
        // delayTime sweeps sinusoidally between 100 and 1000. The reference delay d comes from a
        // LinearRamp re-targeted every sample with a 480-sample glide.
        line.delayTime = 100.0f + 900.0f * (0.5f + 0.5f * std::sin (0.003f * static_cast<float> (t)));
        setTarget (glide, line.delayTime, 480);
        const float d = next (glide);
        const float y = read (line, 0);

        // Ring of 4000 slots, only the first pass written so far: slot i
        // holds frame i once it has been written and is silent before.
        float pos = static_cast<float> (t) - d;
        // Wraps a negative read position into the 4000-slot ring.
        if (pos < 0.0f)
            pos += 4000.0f;
        const int i0 = static_cast<int> (pos);
        const int i1 = (i0 + 1) % 4000;
        const float frac = pos - static_cast<float> (i0);
        // Slots not yet written (index ≥ t) still hold zero.
        const float x0 = i0 < t ? written[static_cast<size_t> (i0)] : 0.0f;
        const float x1 = i1 < t ? written[static_cast<size_t> (i1)] : 0.0f;
        // The reference silences the read at t = 0, the line's first sample.
        const float expected = (x0 + (x1 - x0) * frac) * (t == 0 ? 0.0f : 1.0f);
        ASSERT_NEAR (y, expected, 1.0e-6f) << t;

        const float x = noiseAt (t);
        write (line, 0, x);
        written.push_back (x);
    }
}

TEST (DelayLineHelpers, RoundHalfAwayMatchesStdRound)
{
    // Includes exact halves; 0.49999997, which must round to 0; values near 2^23, where float
    // spacing reaches 1; 16777217, which as a float is 16777216; values at the int limits; signed
    // zeros; and a tiny value.
    std::vector<float> values = { 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f,
                                  8388607.5f, -8388607.5f, 8388608.0f, 16777217.0f, 2147483520.0f,
                                  -2147483648.0f, 0.0f, -0.0f, 1.0e-30f };
    for (int k = 0; k < 200000; ++k)
    {
        const float unit = 0.5f * (noiseAt (k) + 1.0f);
        // Magnitudes run from 2^−3 to 2^29, since (k % 33) − 3 covers −3 to 29.
        const float magnitude = std::ldexp (1.0f, (k % 33) - 3);
        values.push_back ((k & 1 ? -1.0f : 1.0f) * unit * magnitude);
        // Exact half-integers from −9999.5 to 9999.5.
        values.push_back (static_cast<float> (k % 20000 - 10000) + 0.5f);
    }
    for (float v : values)
        ASSERT_EQ (roundHalfAway (v), static_cast<int> (std::round (v))) << v;
}
