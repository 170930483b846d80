/*
 * Unit tests for the engine's small building blocks: linear gain ramps and the ramped block
 * operations built on them, SignalBuffer views, the cross mix, the Pcg32 generator, the memory
 * arena, the quadrature LFO, rounding and wrapping helpers, and the eight-channel Hadamard
 * transform. Test signals live in nested vectors owned by OwnedBuffer, which hands the code under
 * test a SignalBuffer view into them. Ramp tests build their expected values from repeated calls
 * of next on a copy of the ramp, so a block operation must agree with that per-sample path bit for
 * bit. Tests that need memory create an arena, allocate from it and release it at the end. The
 * Hadamard tests run over a set of lengths and compare the fast, plain, SSE2, AVX and dispatching
 * paths.
 */
#include "engine/CrossMix.h"
#include "engine/DelayLine.h"
#include "engine/DspHelpers.h"
#include "engine/Hadamard.h"
#include "engine/LinearRamp.h"
#include "engine/MemoryArena.h"
#include "engine/Pcg32.h"
#include "engine/QuadratureLfo.h"
#include "engine/SignalBuffer.h"

#include "support/CaseName.h"
#include "support/SignalView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace tovalen;

namespace
{
// Owns the samples behind a SignalBuffer view for a test.
struct OwnedBuffer
{
    // One vector per channel, each `frames` long and filled with `fill`; view points into these
    // vectors, so data must be declared before view to be built first.
    std::vector<std::vector<float>> data;
    SignalBuffer view;

    // The view spans frames 0 to frames-1 of every channel in data.
    OwnedBuffer (int channels, int frames, float fill = 0.0f)
        : data (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (frames), fill)),
          view (test_support::viewOf (data, 0, frames))
    {
    }
};

// resetTo puts the ramp at rest on `current`, so a later setTarget glides from there; a fresh ramp
// would instead jump to its first target.
LinearRamp rampAt (float current)
{
    LinearRamp ramp;
    resetTo (ramp, current);
    return ramp;
}

// The values of `count` calls of next, leaving the ramp advanced past them.
std::vector<float> advance (LinearRamp& ramp, int count)
{
    std::vector<float> values;
    // Each call steps the ramp once, so after the loop remaining has dropped by up to `count`.
    for (int i = 0; i < count; ++i)
        values.push_back (next (ramp));
    return values;
}

// The same values drawn from a copy.
std::vector<float> draw (LinearRamp ramp, int count)
{
    // Taking the ramp by value leaves the caller's ramp where it was, so a test can inspect values
    // and still use the original.
    return advance (ramp, count);
}
} // namespace

// ---------------------------------------------------------------- LinearRamp

TEST (LinearRamp, FreshRampTakesItsFirstTargetAtOnce)
{
    // A default ramp is not initialised, so its first target is taken at once: all 100 values are
    // 0.5 rather than a glide over 100 frames.
    LinearRamp ramp;
    setTarget (ramp, 0.5f, 100);
    for (float v : draw (ramp, 100))
        EXPECT_EQ (v, 0.5f);
}

// From 0 to 1 over 4 frames the step is 0.25; the first next already returns the stepped value,
// and after four steps the ramp holds 1.
TEST (LinearRamp, GlidesInEqualStepsAndHoldsTheTarget)
{
    LinearRamp ramp = rampAt (0.0f);
    setTarget (ramp, 1.0f, 4);
    const std::vector<float> expected { 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    EXPECT_EQ (draw (ramp, 8), expected);
}

TEST (LinearRamp, SameTargetMidRampDoesNotRestart)
{
    // After two steps the ramp is at 0.5 with two steps left; restarting toward 1 over 4 frames
    // would give 0.625 next, while keeping the glide gives 0.75.
    LinearRamp ramp = rampAt (0.0f);
    setTarget (ramp, 1.0f, 4);
    next (ramp);
    next (ramp);
    setTarget (ramp, 1.0f, 4);
    EXPECT_EQ (draw (ramp, 3), (std::vector<float> { 0.75f, 1.0f, 1.0f }));
}

TEST (LinearRamp, NewTargetRestartsFromTheCurrentValue)
{
    // From 0.5 toward 0 over 2 frames the step is -0.25, giving 0.25 and then 0, after which the
    // ramp holds.
    LinearRamp ramp = rampAt (0.0f);
    setTarget (ramp, 1.0f, 4);
    next (ramp);
    next (ramp); // 0.5
    setTarget (ramp, 0.0f, 2);
    EXPECT_EQ (draw (ramp, 3), (std::vector<float> { 0.25f, 0.0f, 0.0f }));
}

TEST (LinearRamp, LastStepLandsExactlyOnTarget)
{
    // 0.1 / 3 is inexact: the ramp must still come to rest on the target itself.
    LinearRamp ramp = rampAt (0.0f);
    setTarget (ramp, 0.1f, 3);
    for (int i = 0; i < 3; ++i)
        next (ramp);
    // Both the stored current and the next returned value are checked, so the ramp must rest on
    // the target, not one rounding step beside it.
    EXPECT_EQ (ramp.current, 0.1f);
    EXPECT_EQ (next (ramp), 0.1f);
}

TEST (LinearRamp, ZeroLengthGlideJumps)
{
    LinearRamp ramp = rampAt (0.0f);
    // A zero-frame glide must not leave an infinite or NaN step behind; next returns the target
    // straight away.
    setTarget (ramp, 2.0f, 0);
    EXPECT_EQ (next (ramp), 2.0f);
    EXPECT_TRUE (std::isfinite (ramp.step));
}

TEST (LinearRamp, ApproximateEqualityIsRelativeAndSigned)
{
    struct Case { float a, b; bool equal; };
    const float one = 1.0f;
    const float oneUp = std::nextafter (one, 2.0f);
    const float minusOneDown = std::nextafter (-one, -2.0f);
    // The cases show the tolerance scales with the larger of the two values, so two negatives
    // match only exactly, and that values below the smallest normal float (about 1.2e-38) count as
    // equal to zero while 1e-30 does not.
    const Case cases[] = {
        { one, oneUp, true },               // one ulp at 1 is within the relative epsilon
        { 1000.0f, std::nextafter (1000.0f, 2000.0f), true },
        { 1000.0f, 1000.0002f, false },     // three ulps at 1000
        { 1.0f, 1.001f, false },
        { -one, minusOneDown, false },      // max of two negatives is negative: only exact matches
        { -1.0f, -1.0f, true },
        { 0.0f, 1.0e-39f, true },           // below the smallest normal
        { 0.0f, 1.0e-30f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (approximatelyEqual (c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

// ------------------------------------------------------- Ramped block operations

namespace
{
// A named ramp state and the block length to run it over; each test copies the ramp, so cases do
// not affect one another.
struct RampCase
{
    const char* name;
    LinearRamp ramp;
    int frames;
};

// The cases cover a fresh ramp, a glide longer than the block, one ending after 13 of 64 frames,
// one ending on frame 64, a ramp at rest over an odd 37 frames, a fresh ramp given a target, and
// an empty block whose ramp must stay untouched.
std::vector<RampCase> rampCases()
{
    LinearRamp fresh;
    LinearRamp longGlide = rampAt (0.2f);
    setTarget (longGlide, 0.9f, 500);        // still gliding at the block end
    LinearRamp endsInside = rampAt (1.0f);
    setTarget (endsInside, -0.5f, 13);       // ends part way through the block
    LinearRamp endsOnBoundary = rampAt (0.0f);
    setTarget (endsOnBoundary, 0.7f, 64);    // ends on the last frame
    LinearRamp atRest = rampAt (0.3f);
    LinearRamp freshTarget;
    setTarget (freshTarget, 0.6f, 500);
    return { { "fresh", fresh, 64 },       { "longGlide", longGlide, 64 },
             { "endsInside", endsInside, 64 }, { "endsOnBoundary", endsOnBoundary, 64 },
             { "atRest", atRest, 37 },     { "freshTarget", freshTarget, 5 },
             { "emptyBlock", longGlide, 0 } };
}

// A deterministic signal that differs per channel, so a mixed-up channel shows; the 0.1 * c term
// also gives each channel its own offset.
float sampleValue (int c, int t)
{
    return std::sin (0.37f * static_cast<float> (t) + static_cast<float> (c)) + 0.1f * static_cast<float> (c);
}

// Compares current, target, remaining and initialised, not step, so block and per-sample paths may
// differ only in how the step is held.
void expectSameRamp (const LinearRamp& a, const LinearRamp& b, const char* name)
{
    EXPECT_EQ (a.current, b.current) << name;
    EXPECT_EQ (a.target, b.target) << name;
    EXPECT_EQ (a.remaining, b.remaining) << name;
    EXPECT_EQ (a.initialised, b.initialised) << name;
}
} // namespace

TEST (RampedBlockOperations, ScaleRampedMatchesPerSampleNextOnEveryChannel)
{
    for (auto c : rampCases())
    {
        const int channels = 3;
        OwnedBuffer io (channels, c.frames);
        for (int ch = 0; ch < channels; ++ch)
            for (int t = 0; t < c.frames; ++t)
                io.data[ch][t] = sampleValue (ch, t);

        // The reference: n calls of next on a copy of the ramp.
        LinearRamp reference = c.ramp;
        // The reference ramp is advanced by the block length, so after an empty block it must
        // equal the untouched input ramp.
        const std::vector<float> gains = advance (reference, c.frames);

        LinearRamp ramp = c.ramp;
        scaleRamped (io.view, ramp, -0.25f);

        // Equality is exact, so scaleRamped must multiply each sample by (gain * -0.25) in this
        // grouping on all three channels, using the same gain per frame for every channel.
        for (int ch = 0; ch < channels; ++ch)
            for (int t = 0; t < c.frames; ++t)
                ASSERT_EQ (io.data[ch][t], sampleValue (ch, t) * (gains[t] * -0.25f)) << c.name << " ch " << ch << " t " << t;
        expectSameRamp (ramp, reference, c.name);
    }
}

TEST (RampedBlockOperations, AddRampedMatchesPerSampleNextOnEveryChannel)
{
    for (auto c : rampCases())
    {
        const int channels = 4;
        // io starts at 0.5 so the test can tell adding from overwriting.
        OwnedBuffer io (channels, c.frames, 0.5f);
        OwnedBuffer src (2, c.frames); // a stereo source feeds L, R, L, R
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; t < c.frames; ++t)
                src.data[ch][t] = sampleValue (ch, t);

        LinearRamp reference = c.ramp;
        const std::vector<float> gains = advance (reference, c.frames);

        LinearRamp ramp = c.ramp;
        addRamped (io.view, src.view, ramp);

        // Channel ch reads source channel ch % 2, so channels 0 and 2 get left and 1 and 3 get
        // right.
        for (int ch = 0; ch < channels; ++ch)
            for (int t = 0; t < c.frames; ++t)
                ASSERT_EQ (io.data[ch][t], 0.5f + gains[t] * sampleValue (ch % 2, t)) << c.name << " ch " << ch << " t " << t;
        expectSameRamp (ramp, reference, c.name);
    }
}

// A zero-channel source adds nothing, but the ramp must still move by the block's 40 frames, so
// remaining goes from 100 to 60 and stays in step with the audio.
TEST (RampedBlockOperations, EmptySourceStillAdvancesTheRamp)
{
    LinearRamp ramp = rampAt (0.0f);
    setTarget (ramp, 1.0f, 100);
    OwnedBuffer io (2, 40, 3.0f);
    SignalBuffer empty;
    empty.frames = 40;
    addRamped (io.view, empty, ramp);
    EXPECT_EQ (ramp.remaining, 60);
    EXPECT_EQ (io.data[1][39], 3.0f);
}

// -------------------------------------------------------------- SignalBuffer

TEST (SignalBuffer, StereoSourceFeedsWideTargetLeftRightAlternately)
{
    OwnedBuffer dst (8, 16, 1.0f);
    OwnedBuffer src (2, 16);
    for (int t = 0; t < 16; ++t)
    {
        src.data[0][t] = static_cast<float> (t);
        src.data[1][t] = -100.0f - static_cast<float> (t);
    }
    // Destination channel c takes source channel c % 2, so the eight channels alternate between
    // the two source channels.
    add (dst.view, src.view);
    for (int c = 0; c < 8; ++c)
        for (int t = 0; t < 16; ++t)
            ASSERT_EQ (dst.data[c][t], 1.0f + src.data[c % 2][t]) << "channel " << c;
}

TEST (SignalBuffer, BlockOperationsTouchOnlyTheViewsFrames)
{
    // A frameRange view must not write past its own frames (the next sample is a guard).
    OwnedBuffer storage (2, 32, 7.0f);
    OwnedBuffer src (2, 32, 1.0f);
    // The part covers frames 5 to 24: copying 1, scaling by 3 and adding 0.5 times 1 gives 3.5,
    // while frames 4 and 25 keep the fill of 7.
    const SignalBuffer part = frameRange (storage.view, 5, 20);
    copyFrom (part, frameRange (src.view, 0, 20));
    scale (part, 3.0f);
    // src.view has 32 frames, but only the part's 20 frames may be written.
    addScaled (part, src.view, 0.5f);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (storage.data[c][4], 7.0f);
        EXPECT_EQ (storage.data[c][5], 3.5f);
        EXPECT_EQ (storage.data[c][24], 3.5f);
        EXPECT_EQ (storage.data[c][25], 7.0f);
    }
    // channelRange (part, 1, 1) selects channel 1 alone, so clearing zeroes channel 1 in frames 5
    // to 24 and leaves channel 0 and frame 25 alone.
    clear (channelRange (part, 1, 1));
    EXPECT_EQ (storage.data[0][10], 3.5f);
    EXPECT_EQ (storage.data[1][10], 0.0f);
    EXPECT_EQ (storage.data[1][25], 7.0f);
}

TEST (SignalBuffer, ZeroChannelSourceChangesNothing)
{
    // With zero source channels, add, addScaled and copyFrom all leave the destination as it was;
    // copyFrom in particular does not clear it.
    OwnedBuffer dst (2, 8, 2.0f);
    SignalBuffer empty;
    empty.frames = 8;
    add (dst.view, empty);
    addScaled (dst.view, empty, 4.0f);
    copyFrom (dst.view, empty);
    EXPECT_EQ (dst.data[0][0], 2.0f);
    EXPECT_EQ (dst.data[1][7], 2.0f);
}

TEST (SignalBuffer, CloneCopiesEvenWhenTheArenaWasExhaustedBefore)
{
    MemoryArena arena;
    create (arena, 4096);
    // 1 MiB cannot fit in 4096 bytes, so the arena refuses it and sets exhausted.
    EXPECT_EQ (alloc (arena, 1u << 20), nullptr); // someone else's refused request
    ASSERT_TRUE (arena.exhausted);

    OwnedBuffer src (2, 8);
    src.data[1][3] = 5.0f;
    SignalBuffer copy;
    // The exhausted flag must not block later requests that fit: two channels of 8 floats still
    // come out of the 4096 bytes.
    clone (copy, src.view, arena);
    ASSERT_NE (copy.channel[1], nullptr);
    EXPECT_EQ (copy.channel[1][3], 5.0f);
    release (arena);
}

TEST (SignalBuffer, AllocateFromAShortArenaLeavesNullChannels)
{
    MemoryArena arena;
    // 400 bytes hold one 64-float channel of 256 bytes but not a second, so channel 0 is allocated
    // and channel 1 is left null.
    create (arena, 100 * sizeof (float));
    SignalBuffer buffer;
    allocate (buffer, 2, 64, arena);
    EXPECT_NE (buffer.channel[0], nullptr);
    EXPECT_EQ (buffer.channel[1], nullptr);
    EXPECT_TRUE (arena.exhausted);
    release (arena);
}

// ------------------------------------------------------------------ CrossMix

TEST (CrossMix, HalfStrengthOnStereoGivesHalfDifferences)
{
    MemoryArena arena;
    create (arena, 4096);
    CrossMix mix;
    init (mix, 16, arena);
    // resetTo sets the amount without a glide, so the whole block is mixed at 0.5; at t = 0, l = 0
    // and r = 1 give -0.5 and 0.5.
    resetTo (mix.amount, 0.5f);

    OwnedBuffer io (2, 16);
    for (int t = 0; t < 16; ++t)
    {
        io.data[0][t] = static_cast<float> (t) * 0.25f;
        io.data[1][t] = 1.0f - static_cast<float> (t) * 0.5f;
    }
    const auto before = io.data;
    process (mix, io.view);
    for (int t = 0; t < 16; ++t)
    {
        const float l = before[0][t], r = before[1][t];
        EXPECT_FLOAT_EQ (io.data[0][t], (l - r) / 2) << t;
        EXPECT_FLOAT_EQ (io.data[1][t], (r - l) / 2) << t;
    }
    release (arena);
}

TEST (CrossMix, FullStrengthIsAnEnergyPreservingReflection)
{
    MemoryArena arena;
    create (arena, 4096);
    CrossMix mix;
    init (mix, 32, arena);
    resetTo (mix.amount, 1.0f);

    OwnedBuffer io (8, 32);
    for (int c = 0; c < 8; ++c)
        for (int t = 0; t < 32; ++t)
            io.data[c][t] = sampleValue (c, t);
    const auto before = io.data;

    // At full strength the mix keeps each frame's energy within a relative 1e-5, and applying it
    // twice gives back the input, so it is its own inverse.
    process (mix, io.view);
    for (int t = 0; t < 32; ++t)
    {
        double inEnergy = 0, outEnergy = 0;
        for (int c = 0; c < 8; ++c)
        {
            inEnergy += before[c][t] * before[c][t];
            outEnergy += io.data[c][t] * io.data[c][t];
        }
        EXPECT_NEAR (outEnergy, inEnergy, 1e-5 * inEnergy) << t;
    }
    // A reflection undoes itself.
    process (mix, io.view);
    for (int c = 0; c < 8; ++c)
        for (int t = 0; t < 32; ++t)
            EXPECT_NEAR (io.data[c][t], before[c][t], 1e-5f);
    release (arena);
}

// -------------------------------------------------------------------- Pcg32

TEST (Pcg32, ZeroStateGivesZeroThenAdvancesByTheIncrement)
{
    // With state 0 the output is 0, and the state becomes 0 times the multiplier plus the
    // increment, which is 109.
    Pcg32 rng { 0, 109 };
    EXPECT_EQ (next32 (rng), 0u);
    EXPECT_EQ (rng.state, 109u);
}

TEST (Pcg32, SeedStepsAddsAndStepsAgain)
{
    const uint64_t s = 0x1234567890abcdefULL;
    // The reference seeding by hand: step from state 0, add the seed, then step again; seed must
    // reach the same state and keep increment 109.
    Pcg32 manual { 0, 109 };
    next32 (manual);
    manual.state += s;
    next32 (manual);

    Pcg32 seeded;
    seed (seeded, s);
    EXPECT_EQ (seeded.state, manual.state);
    EXPECT_EQ (seeded.increment, 109u);
}

TEST (Pcg32, UnitValueStaysBelowOneForTheLargestOutput)
{
    // Build a state whose output is 0xffffffff with no rotation: bits 59..63
    // zero, and bit k of (old >> 18) ^ old set for k = 27..58. Bits at 64 and
    // above are zero; shifting by 64 or more is undefined, so they are not
    // read through a shift.
    uint64_t old = 0;
    // Bits are chosen from 58 down, so bit k + 18 is already fixed when bit k is set to its
    // complement, making bit k of (old >> 18) ^ old one; bits 59 to 63 stay zero, so there is no
    // rotation.
    for (int k = 58; k >= 27; --k)
    {
        const int partner = k + 18;
        const uint64_t above = partner < 64 ? (old >> partner) & 1u : 0u;
        old |= (1u ^ above) << k;
    }
    Pcg32 probe { old, 109 };
    // The built state is checked first, so the test below really feeds nextUnit the largest
    // output.
    ASSERT_EQ (next32 (probe), 0xffffffffu);

    Pcg32 rng { old, 109 };
    // Converting 0xffffffff / 2^32 straight to float rounds to 1.0, so this is the one output that
    // could reach 1.
    const float unit = nextUnit (rng);
    EXPECT_LT (unit, 1.0f);
    EXPECT_GT (unit, 0.9999f);
}

TEST (Pcg32, ShuffleSwapsWithAnyPosition)
{
    // Replays the generator by hand: for t = 0..n-2, swap t with next32 % n.
    Pcg32 a { 42, 109 }, b { 42, 109 };
    int shuffled[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };
    shuffle (a, shuffled, 8);
    int expected[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };
    for (int t = 0; t < 7; ++t)
        std::swap (expected[t], expected[next32 (b) % 8u]);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (shuffled[k], expected[k]);
    EXPECT_EQ (a.state, b.state) << "exactly seven draws";
}

// -------------------------------------------------------------- MemoryArena

TEST (MemoryArena, RefusesAnOverLargeAllocAndMarksItselfExhausted)
{
    MemoryArena arena;
    create (arena, 1024);
    ASSERT_NE (alloc (arena, 100), nullptr);
    const uint32_t used = arena.used;
    // 2000 bytes exceed the 1024-byte capacity; the refusal must leave used unchanged and set
    // exhausted.
    EXPECT_EQ (alloc (arena, 2000), nullptr);
    EXPECT_EQ (arena.used, used);
    EXPECT_TRUE (arena.exhausted);
    release (arena);
}

TEST (MemoryArena, ByteCountsBeyondThirtyTwoBitsAreRefusedNotWrapped)
{
    MemoryArena arena;
    create (arena, 1 << 16);
    // 2^30 floats is 2^32 bytes, which a 32-bit size would wrap to 0.
    EXPECT_EQ (allocArray<float> (arena, 1 << 30), nullptr);
    EXPECT_TRUE (arena.exhausted);
    EXPECT_EQ (arena.used, 0u);

    MemoryArena other;
    create (other, 1 << 16);
    // A negative count is refused as well and also marks the arena exhausted.
    EXPECT_EQ (allocArray<float> (other, -4), nullptr);
    EXPECT_TRUE (other.exhausted);
    release (arena);
    release (other);
}

TEST (MemoryArena, AllocationsAreAlignedZeroedAndFillExactly)
{
    MemoryArena arena;
    create (arena, 256);
    auto* a = static_cast<uint8_t*> (alloc (arena, 3));
    auto* b = static_cast<float*> (alloc (arena, 16));
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    // After a 3-byte allocation the next one still starts on a 16-byte boundary, and its memory
    // reads as zero.
    EXPECT_EQ (reinterpret_cast<uintptr_t> (b) % 16, 0u);
    EXPECT_EQ (b[3], 0.0f);
    // Requesting exactly the bytes left succeeds without setting exhausted, so capacity is
    // reachable with no padding lost.
    const uint32_t rest = arena.capacity - arena.used;
    EXPECT_NE (alloc (arena, rest), nullptr);
    EXPECT_FALSE (arena.exhausted);
    EXPECT_EQ (arena.used, arena.capacity);
    release (arena);
    // release clears base, after which alloc returns null instead of using freed memory.
    EXPECT_EQ (arena.base, nullptr);
    EXPECT_EQ (alloc (arena, 4), nullptr);
}

// ------------------------------------------------------------ QuadratureLfo

TEST (QuadratureLfo, FollowsASineFromZeroWithoutDrift)
{
    const double pi = 3.14159265358979323846;
    // The vibrato rates at 48 kHz, run for five minutes: a recursion whose
    // determinant is rounded away from 1 grows by 2 to 12 % in that time.
    for (float f : { 0.43f, 0.5f, 0.9f, 1.0f })
    {
        const float fs = 48000.0f;
        QuadratureLfo lfo;
        init (lfo, f, fs);
        double worst = 0.0, peakLate = 0.0;
        const int samples = 5 * 60 * 48000;
        for (int i = 0; i < samples; ++i)
        {
            const double x = next (lfo);
            // The first 48000 samples are the first second, compared with the exact sine starting
            // at zero.
            if (i < 48000)
                worst = std::max (worst, std::fabs (x - std::sin (2.0 * pi * f * i / fs)));
            // The last three seconds of the five minutes; even the slowest rate, 0.43 Hz with a
            // period of about 2.3 s, reaches a full peak in that window.
            if (i >= samples - 3 * 48000)
                peakLate = std::max (peakLate, std::fabs (x));
        }
        EXPECT_LT (worst, 1e-3) << f << " Hz";
        EXPECT_NEAR (peakLate, 1.0, 1e-4) << f << " Hz";
    }
}

// --------------------------------------------------------------- DspHelpers

TEST (DspHelpers, RoundingWrappingAndWindowWeights)
{
    // Ties go away from zero; 0.49999997f is the largest float below 0.5 and must give 0, although
    // adding 0.5 to it in float rounds up to 1.0.
    EXPECT_EQ (roundHalfAway (2.5f), 3);
    EXPECT_EQ (roundHalfAway (-2.5f), -3);
    EXPECT_EQ (roundHalfAway (0.49999997f), 0);
    EXPECT_EQ (roundHalfAway (-0.5f), -1);
    // foldInto wraps into [0, 8): -1 gives 7, 17 gives 1, 8 gives 0 and -17 gives 7, since -17 +
    // 24 = 7.
    EXPECT_EQ (delay_detail::foldInto (-1, 8), 7);
    EXPECT_EQ (delay_detail::foldInto (17, 8), 1);
    EXPECT_EQ (delay_detail::foldInto (8, 8), 0);
    EXPECT_EQ (delay_detail::foldInto (-17, 8), 7);
    // The weight is 1 minus the distance, down to zero: distance 0.4 gives 0.6, 0.6 gives 0.4, and
    // 1.4 gives 0; 50 ms at 48000 Hz is 2400 samples.
    EXPECT_FLOAT_EQ (triangleWeight (4.0f, 4.4f), 0.6f);
    EXPECT_FLOAT_EQ (triangleWeight (5.0f, 4.4f), 0.4f);
    EXPECT_EQ (triangleWeight (3.0f, 4.4f), 0.0f);
    EXPECT_FLOAT_EQ (millisecondsToSamples (48000.0f, 50.0f), 2400.0f);
}

// ------------------------------------------------------------------ Hadamard

namespace
{
struct HadamardCase
{
    std::string name;
    int frames;
};

class HadamardMix : public testing::TestWithParam<HadamardCase>
{
};
} // namespace

// The fast transform against the plain matrix product, over lengths that
// leave every tail of the four-frame vectors: the same mix within float
// rounding, and orthonormal (each frame keeps its energy).
TEST_P (HadamardMix, FastTransformMatchesTheMatrixProduct)
{
    const int n = GetParam().frames;
    Pcg32 rng {};
    seed (rng, 99);
    // Each vector has n + 1 frames so that frame n can hold the sentinel.
    std::vector<std::vector<float>> x (8, std::vector<float> (static_cast<size_t> (n) + 1)), fast = x, plain = x;
    for (auto& channel : x)
        for (float& v : channel)
            v = 2.0f * nextUnit (rng) - 1.0f;
    const float* in[8];
    float* outFast[8];
    float* outPlain[8];
    for (int j = 0; j < 8; ++j)
    {
        in[j] = x[static_cast<size_t> (j)].data();
        outFast[j] = fast[static_cast<size_t> (j)].data();
        outPlain[j] = plain[static_cast<size_t> (j)].data();
        // A sentinel one past the end: neither path may write beyond n.
        fast[static_cast<size_t> (j)][static_cast<size_t> (n)] = 7.0f;
    }
    hadamard8 (in, outFast, n);
    hadamard8Plain (in, outPlain, n);

    for (int t = 0; t < n; ++t)
    {
        double energyIn = 0.0, energyOut = 0.0;
        for (int k = 0; k < 8; ++k)
        {
            const float a = fast[static_cast<size_t> (k)][static_cast<size_t> (t)];
            const float b = plain[static_cast<size_t> (k)][static_cast<size_t> (t)];
            // The fast and plain paths may differ only by float rounding, within 1e-6 per value.
            ASSERT_NEAR (a, b, 1.0e-6f) << "frame " << t << " slot " << k;
            energyIn += static_cast<double> (x[static_cast<size_t> (k)][static_cast<size_t> (t)]) * x[static_cast<size_t> (k)][static_cast<size_t> (t)];
            energyOut += static_cast<double> (a) * a;
        }
        // Orthonormal: the output energy of each frame matches its input energy within a relative
        // 1e-5.
        ASSERT_NEAR (energyOut, energyIn, 1.0e-5 * energyIn);
    }
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ (fast[static_cast<size_t> (j)][static_cast<size_t> (n)], 7.0f);

    // Spot check of the signs: a unit in channel 3 comes out as row 3 of the matrix.
    if (n > 0)
    {
        std::vector<float> unit (8, 0.0f);
        unit[3] = 1.0f;
        const float* one[8];
        for (int j = 0; j < 8; ++j)
            one[j] = &unit[static_cast<size_t> (j)];
        float y[8];
        float* outs[8];
        for (int k = 0; k < 8; ++k)
            outs[k] = &y[k];
        hadamard8 (one, outs, 1);
        // Row 3 of the unscaled matrix; each output equals its sign times hadamardNorm.
        const float row3[8] = { 1, -1, -1, 1, 1, -1, -1, 1 };
        for (int k = 0; k < 8; ++k)
            EXPECT_FLOAT_EQ (y[k], row3[k] * hadamardNorm) << k;
    }
}

// The AVX path (where this processor has it), the SSE2 path and the
// dispatching entry give the very same bits.
TEST_P (HadamardMix, VectorPathsGiveTheSameBits)
{
    const int n = GetParam().frames;
    Pcg32 rng {};
    seed (rng, 5);
    std::vector<std::vector<float>> x (8, std::vector<float> (static_cast<size_t> (n))), sse = x, avx = x, any = x;
    for (auto& channel : x)
        for (float& v : channel)
            v = 2.0f * nextUnit (rng) - 1.0f;
    const float* in[8];
    float* outSse[8];
    float* outAvx[8];
    float* outAny[8];
    for (int j = 0; j < 8; ++j)
    {
        const auto c = static_cast<size_t> (j);
        in[j] = x[c].data();
        outSse[j] = sse[c].data();
        outAvx[j] = avx[c].data();
        outAny[j] = any[c].data();
    }
    // The SSE2 result is the reference, and the dispatching entry must match it exactly whatever
    // path it takes.
    hadamard8Sse2 (in, outSse, n);
    hadamard8 (in, outAny, n);
    EXPECT_EQ (any, sse);
    // hadamard8Avx returns false when it has no AVX path; the test then skips after the SSE2 check
    // has already run.
    if (! hadamard8Avx (in, outAvx, n))
        GTEST_SKIP() << "no AVX path on this build or processor";
    EXPECT_EQ (avx, sse);
}

// Lengths run from empty and a single frame through just below and just above four frames up to a
// 512-frame block.
INSTANTIATE_TEST_SUITE_P (Lengths, HadamardMix,
                          testing::Values (HadamardCase { "None", 0 }, HadamardCase { "One", 1 },
                                           HadamardCase { "Three", 3 }, HadamardCase { "Four", 4 },
                                           HadamardCase { "Five", 5 }, HadamardCase { "Nine", 9 },
                                           HadamardCase { "Block", 512 },
                                           HadamardCase { "Odd", 67 }),
                          test_support::CaseName {});
