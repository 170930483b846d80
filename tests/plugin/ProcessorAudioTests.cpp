// Drives the processor as a host does: prepare, parameters through the
// parameter objects, tempo through a play head, audio through processBlock.
#include "AllocationGuard.h"
#include "plugin/PluginProcessor.h"
#include "support/HostRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// At 48 kHz 1 ms is 48 samples: 30 ms is 1440, 500 ms is 24000 and 100 ms is 4800.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// Two fixed 30 ms vibrato delays (input and output) at modulation 0.
constexpr int vibratoDelays = 2 * 1440;
// The echo delays fade in over 2 x 200 ms after prepare; impulses sent
// later than that are heard at full level.
constexpr int afterStartupFades = 24000;

using FixedTempo = test_support::TempoPlayHead;

// SetUp prepares each test's processor at 48 kHz with 512-sample blocks; tests that prepare again
// reuse the same object.
class ProcessorAudio : public testing::Test
{
protected:
    AudioPluginAudioProcessor processor;

    void SetUp() override { processor.prepareToPlay (rate, blockSize); }

    void set (const char* id, float plain) { test_support::setPlainValue (processor, id, plain); }

    // Settings that leave only the two echo delays in the wet signal.
    void isolateEchoes()
    {
        // With shimmer, diffusion and modulation at 0 only the echo lines remain; spread 1,
        // repeats 0.5 and 500/750 ms are the values the echo tests derive their times and levels
        // from.
        set ("shimmer", 0.0f);
        set ("diffusion", 0.0f);
        set ("modulation_depth", 0.0f);
        set ("wet", 1.0f);
        set ("spread", 1.0f);
        set ("repeats", 0.5f);
        set ("delay_time_base", 500.0f);
        set ("delay_time_offset", 750.0f);
    }

    // Processes `left`/`right` in host blocks; `beforeBlock` may change parameters.
    void render (std::vector<float>& left, std::vector<float>& right,
                 const std::function<void (int)>& beforeBlock = {})
    {
        // The buffer is allocated once at full block size; setSize with avoidReallocating true
        // only shrinks it for a short final block.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (size_t start = 0; start < left.size(); start += blockSize)
        {
            // The last block takes what remains: 2000 samples make three blocks of 512 and one of
            // 464.
            const int n = static_cast<int> (std::min<size_t> (blockSize, left.size() - start));
            // The callback runs before its block is processed, so a change it makes applies from
            // that block's first sample.
            if (beforeBlock)
                beforeBlock (static_cast<int> (start));
            buffer.setSize (2, n, false, false, true);
            buffer.copyFrom (0, 0, left.data() + start, n);
            buffer.copyFrom (1, 0, right.data() + start, n);
            processor.processBlock (buffer, midi);
            // Output is written back over the input, so the vectors hold the render after the
            // call.
            std::copy_n (buffer.getReadPointer (0), n, left.data() + start);
            std::copy_n (buffer.getReadPointer (1), n, right.data() + start);
        }
    }

    // Sum of the samples around `centre`: the output filter spreads an
    // impulse over a few samples but keeps its area (unity gain at DC).
    static float area (const std::vector<float>& x, int centre, int halfWidth = 24)
    {
        // No bounds checks: the caller keeps centre - halfWidth and centre + halfWidth inside x.
        float sum = 0.0f;
        for (int t = centre - halfWidth; t <= centre + halfWidth; ++t)
            sum += x[static_cast<size_t> (t)];
        return sum;
    }

    // Returns the index of the largest magnitude in the window; on a tie the earlier index wins
    // because the comparison is strict.
    static int peakNear (const std::vector<float>& x, int centre, int halfWidth = 24)
    {
        int best = centre - halfWidth;
        for (int t = centre - halfWidth; t <= centre + halfWidth; ++t)
            if (std::fabs (x[static_cast<size_t> (t)]) > std::fabs (x[static_cast<size_t> (best)]))
                best = t;
        return best;
    }
};
} // namespace

TEST_F (ProcessorAudio, EchoesAlternateLeftRightAtTheirTimesAndLevels)
{
    isolateEchoes();
    // tL is 500 ms; tR is 24000 + 36000, the 500 ms base plus the 750 ms offset, 1250 ms.
    const int tL = 24000, tR = 24000 + 36000;
    const int impulseAt = afterStartupFades;
    // Long enough to reach the third echo and 4000 samples beyond it, which holds area's 24-sample
    // window.
    std::vector<float> left (impulseAt + vibratoDelays + 2 * tL + tR + 4000, 0.0f), right (left.size(), 0.0f);
    left[impulseAt] = 1.0f;
    render (left, right);

    // Levels: input gain 0.5, then one feedback of 0.5 per repeat, then the fixed gain 1.25.
    const int first = impulseAt + vibratoDelays + tL;
    // Echoes alternate sides: the second comes one tR after the first, the third one tL after the
    // second.
    const int second = first + tR;
    const int third = second + tL;
    // Expected areas: 1.25 x 0.25 = 0.3125, then 0.15625 on the right, then 0.078125 on the left.
    EXPECT_NEAR (area (left, first), 1.25f * 0.25f, 0.005f);
    EXPECT_NEAR (area (right, first), 0.0f, 1e-4f);
    EXPECT_NEAR (area (right, second), 1.25f * 0.125f, 0.005f);
    EXPECT_NEAR (area (left, second), 0.0f, 1e-4f);
    EXPECT_NEAR (area (left, third), 1.25f * 0.0625f, 0.005f);
    EXPECT_LE (std::abs (peakNear (left, first) - first), 2);
    EXPECT_LE (std::abs (peakNear (right, second) - second), 2);

    // Nothing between the impulse and the first echo.
    float stray = 0.0f;
    // The window starts 100 samples after the impulse has passed both vibrato delays and ends 100
    // before the first echo, so only the gap between them is checked.
    for (int t = impulseAt + vibratoDelays + 100; t < first - 100; ++t)
        stray = std::max (stray, std::fabs (left[static_cast<size_t> (t)]) + std::fabs (right[static_cast<size_t> (t)]));
    EXPECT_LT (stray, 1e-5f);
}

TEST_F (ProcessorAudio, RepeatsZeroSilencesTheEchoes)
{
    isolateEchoes();
    set ("repeats", 0.0f);
    // Long enough to reach the first echo on each side, 24000 and 60000 samples after the vibrato
    // delays, plus 2000.
    std::vector<float> left (afterStartupFades + vibratoDelays + 24000 + 60000 + 2000, 0.0f), right (left.size(), 0.0f);
    left[afterStartupFades] = 1.0f;
    render (left, right);
    float peak = 0.0f;
    // Everything from 10 samples after the impulse on must stay below 1e-6 on both sides.
    for (size_t t = afterStartupFades + 10; t < left.size(); ++t)
        peak = std::max ({ peak, std::fabs (left[t]), std::fabs (right[t]) });
    EXPECT_LT (peak, 1e-6f);
}

TEST_F (ProcessorAudio, RepeatsOneRecirculatesAtFullGainAndTakesNoNewInput)
{
    isolateEchoes();
    set ("spread", 0.0f); // keep each echo on its own side
    set ("delay_time_base", 100.0f);
    const int tL = 4800;
    const int impulseAt = afterStartupFades;
    // Half a delay after the first echo, so the switch falls between two echoes.
    const int switchAt = impulseAt + vibratoDelays + tL + 2400; // after the first echo
    const int lateImpulse = switchAt + 4800;
    std::vector<float> left (impulseAt + vibratoDelays + 12 * tL, 0.0f), right (left.size(), 0.0f);
    left[impulseAt] = 1.0f;
    left[lateImpulse] = 1.0f;
    // The change is made before the block that holds switchAt, so it can land up to 511 samples
    // early, which is still after the first echo.
    render (left, right, [&] (int start) {
        if (start <= switchAt && switchAt < start + blockSize)
            set ("repeats", 1.0f);
    });

    // From the third echo on, every echo has the level of the one before.
    const int echo = impulseAt + vibratoDelays;
    const float third = area (left, echo + 3 * tL);
    // Without this a silent loop would pass the 1% comparisons below.
    ASSERT_GT (third, 0.01f);
    for (int k = 4; k <= 10; ++k)
        EXPECT_NEAR (area (left, echo + k * tL), third, third * 0.01f) << "echo " << k;

    // The impulse sent after the switch never enters the loop.
    EXPECT_NEAR (area (left, lateImpulse + vibratoDelays + tL), 0.0f, third * 0.01f);
}

TEST_F (ProcessorAudio, WetZeroReturnsTheDryInputExactly)
{
    set ("wet", 0.0f);
    // Fixed seeds give the same noise on every run.
    juce::Random random (3);
    std::vector<float> left (48000), right (48000), dryLeft, dryRight;
    for (size_t t = 0; t < left.size(); ++t)
    {
        left[t] = random.nextFloat() - 0.5f;
        right[t] = random.nextFloat() - 0.5f;
    }
    dryLeft = left;
    dryRight = right;
    render (left, right);
    for (size_t t = 0; t < left.size(); ++t)
    {
        // Exact equality: the dry path must leave every bit unchanged.
        ASSERT_EQ (left[t], dryLeft[t]) << t;
        ASSERT_EQ (right[t], dryRight[t]) << t;
    }
}

TEST_F (ProcessorAudio, BypassFadesTheWetSignalOutAndLeavesTheDryInput)
{
    juce::Random random (5);
    std::vector<float> left (96000), right (96000);
    for (size_t t = 0; t < left.size(); ++t)
        left[t] = right[t] = random.nextFloat() - 0.5f;
    const auto dry = left;
    // 48000 falls inside the block that starts at 93 x 512 = 47616, where the change is applied.
    const int bypassAt = 48000;
    render (left, right, [&] (int start) {
        if (start <= bypassAt && bypassAt < start + blockSize)
            set ("is_bypassed", 1.0f);
    });
    // 50 ms glide after the switch, then the output is the input.
    const size_t settled = static_cast<size_t> ((bypassAt / blockSize + 1) * blockSize + 2400);
    for (size_t t = settled; t < left.size(); ++t)
        ASSERT_EQ (left[t], dry[t]) << t;
    bool wetBeforeBypass = false;
    // Checking from 24000, after the startup fades, shows the wet signal was audible before the
    // switch.
    for (size_t t = 24000; t < static_cast<size_t> (bypassAt); ++t)
        wetBeforeBypass |= left[t] != dry[t];
    EXPECT_TRUE (wetBeforeBypass);
}

TEST_F (ProcessorAudio, TempoSyncFollowsTheHostTempoAndDefaultsTo120)
{
    isolateEchoes();
    set ("delay_base_sync", 1.0f);
    set ("delay_tempo_base", 15.0f); // "1/4"

    // With bpm 0 no play head is installed, so the processor must fall back to 120 bpm.
    for (const double bpm : { 0.0, 60.0 })
    {
        FixedTempo tempo;
        tempo.bpm = bpm;
        if (bpm > 0.0)
            processor.setPlayHead (&tempo);
        // Preparing again in each round makes afterStartupFades count from this prepare.
        processor.prepareToPlay (rate, blockSize);

        // A quarter note is one beat: 1 s, 48000 samples, at 60 bpm; 0.5 s, 24000 samples, at 120
        // bpm.
        const int beat = bpm > 0.0 ? 48000 : 24000; // no play head: 120 bpm
        std::vector<float> left (afterStartupFades + vibratoDelays + beat + 2000, 0.0f), right (left.size(), 0.0f);
        left[afterStartupFades] = 1.0f;
        render (left, right);
        EXPECT_NEAR (area (left, afterStartupFades + vibratoDelays + beat), 1.25f * 0.25f, 0.005f) << bpm;
        // tempo is local to the loop body, so the processor must drop the pointer before it goes
        // out of scope.
        processor.setPlayHead (nullptr);
    }
}

TEST_F (ProcessorAudio, PublishesTheClampedDivisionForTheEditor)
{
    set ("delay_base_sync", 1.0f);
    // At the default 120 bpm, 8/1 is 32 beats, 16 s; the division shown is clamped to index 21,
    // "1/1", 4 beats or 2000 ms, the top of the delay-time range.
    set ("delay_tempo_base", 30.0f); // "8/1" is longer than the longest echo
    set ("delay_time_offset", 0.0f);
    std::vector<float> left (blockSize, 0.0f), right (blockSize, 0.0f);
    render (left, right);
    // Positions are normalised: 21 of the 30 steps of the division range.
    EXPECT_FLOAT_EQ (processor.displayedDelayPositions[0].load(), 21.0f / 30.0f); // "1/1"
    EXPECT_NEAR (processor.displayedDelayPositions[1].load(), 0.025f, 1e-6f);     // 50 ms of 0..2000
}

TEST_F (ProcessorAudio, ProcessBlockNeverAllocates)
{
    if (! allocation_guard::countsAllocations)
        GTEST_SKIP() << "a sanitizer owns malloc in this build; the normal build checks this";

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (11);
    FixedTempo tempo;
    // The play head is installed before the guard, so setting it is not counted.
    processor.setPlayHead (&tempo);

    // Parameter changes inside the scope are counted too, so set() and the processor's reaction to
    // it must not allocate either.
    allocation_guard::Scope guard;
    for (int block = 0; block < 400; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < blockSize; ++t)
                buffer.setSample (c, t, random.nextFloat() - 0.5f);
        // Every 50 blocks, eight changes in 400 blocks, with the oversampling exponent cycling 0,
        // 1, 2, 3, 0 and so on.
        if (block % 50 == 0)
        {
            // Parameter changes, oversampling switches and tempo changes included.
            set ("oversampling_factor", static_cast<float> ((block / 50) % 4));
            set ("delay_time_base", 50.0f + static_cast<float> (block));
            tempo.bpm = 90.0 + block;
        }
        processor.processBlock (buffer, midi);
    }
    EXPECT_EQ (guard.count(), 0);
    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorAudio, LargeHostBlocksAreProcessedWithinTheArena)
{
    for (const int hostBlock : { 8192, 32768 })
    {
        // Host blocks of 8192 and 32768 samples, far above SetUp's 512.
        processor.prepareToPlay (rate, hostBlock);
        ASSERT_TRUE (processor.isEngineReady()) << hostBlock;
        // Each block is 1000 samples longer than prepareToPlay announced.
        juce::AudioBuffer<float> buffer (2, hostBlock + 1000); // more than announced
        juce::MidiBuffer midi;
        juce::Random random (2);
        for (int block = 0; block < 6; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int t = 0; t < buffer.getNumSamples(); ++t)
                    buffer.setSample (c, t, random.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int t = 0; t < buffer.getNumSamples(); ++t)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, t)));
        }
    }
}

TEST_F (ProcessorAudio, RendersAreBitIdenticalFromAFreshPrepare)
{
    auto renderNoise = [&] {
        // Each render prepares the same processor again, so prepareToPlay must clear every trace
        // of the first render.
        processor.prepareToPlay (rate, blockSize);
        juce::Random random (9);
        std::vector<float> left (96000), right (96000);
        // Noise only in the first 24000 samples; the other 72000 hold the tail.
        for (size_t t = 0; t < 24000; ++t)
        {
            left[t] = random.nextFloat() - 0.5f;
            right[t] = random.nextFloat() - 0.5f;
        }
        render (left, right);
        return std::make_pair (left, right);
    };
    const auto a = renderNoise();
    const auto b = renderNoise();
    // Vector equality compares every sample of both channels exactly.
    EXPECT_TRUE (a == b);
}
