/*
 * Tests the path from plug-in parameters to engine inputs. resolveEchoTimes first turns the delay
 * parameters, sample rate and tempo into echo lengths in samples, clamped to 2400–96000, along
 * with their normalised published values. mapEngineInputs then combines those echoes with the
 * other parameters. Standalone tests cover the helpers snapToOctave and resolveDelayTime. The
 * fixture sets parameters by their plain values and checks defaults, clamping, bypass, forced
 * speed snapping and non-finite input against the engine's own defaults.
 */
#include "plugin/DefaultEngineInputs.h"
#include "plugin/ParameterMapping.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace tovalen;

namespace
{
class Mapping : public testing::Test
{
protected:
    // processor is declared before p, so it is built first and p can bind to its parameter set.
    AudioPluginAudioProcessor processor;
    const ParameterSet& p = processor.parameters();

    // Converts a plain value into the parameter's 0..1 range, then sets it as a host would.
    static void setPlain (juce::RangedAudioParameter& parameter, float plain)
    {
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
    }

    // Echo times are resolved before mapping, because mapEngineInputs takes the resolved echoes
    // rather than reading the delay parameters itself.
    EngineInputs inputs (float bpm = 120.0f, float sampleRate = 48000.0f)
    {
        return mapEngineInputs (p, resolveEchoTimes (p, sampleRate, bpm));
    }
};
} // namespace

// The cases show snapped speeds running from -2 to 2 in octave steps, with a value midway between
// two entries going to the lower one: 0.75 gives 0.5, 1.5 gives 1.0 and 0.0 gives -0.25. The
// offset moves the result by octaves, so 0.5 with +1 gives 1.0. Out-of-range values clamp, so 9
// gives 2.
TEST (SnapToOctave, TiesGoToTheLowerEntry)
{
    struct Case
    {
        float v;
        int offset;
        float expected;
    };
    const Case cases[] = {
        { 0.0f, 0, -0.25f }, { 0.75f, 0, 0.5f }, { 1.5f, 0, 1.0f },  { 0.1f, 0, 0.25f },  { -0.1f, 0, -0.25f },
        { 2.0f, 0, 2.0f },   { 2.0f, 1, 2.0f },  { -2.0f, -1, -2.0f }, { 0.5f, 1, 1.0f }, { 0.5f, -1, 0.25f },
        { 9.0f, 0, 2.0f },   { -9.0f, 0, -2.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (snapToOctave (c.v, c.offset), c.expected) << c.v << " offset " << c.offset;
}

// At 48 kHz the limits are 50 ms and 2 s. Values outside them give the limit in samples, and the
// published value becomes the limit in the mode's own unit. For example, 1000 Hz would be 48
// samples, so it becomes 2400 samples and publishes 20 Hz.
TEST (ResolveDelayTime, ClampsToTheLimitsAndReportsTheLegalValue)
{
    const float sr = 48000.0f, minS = 2400.0f, maxS = 96000.0f;
    struct Case
    {
        TimeMode mode;
        float value;
        float samples;
        float clamped;
    };
    const Case cases[] = {
        { TimeMode::time_seconds, 0.5f, 24000.0f, 0.5f },
        { TimeMode::time_seconds, 0.0f, 2400.0f, 0.05f },
        { TimeMode::time_seconds, 3.0f, 96000.0f, 2.0f },
        { TimeMode::tempo_free, 15.0f, 24000.0f, 15.0f },
        { TimeMode::tempo_free, 30.0f, 96000.0f, 21.0f }, // "8/1" publishes "1/1"
        { TimeMode::tempo_free, 0.0f, 2400.0f, 5.0f },    // "1/128" publishes "1/64D"
        { TimeMode::tempo_sync, 15.0f, 24000.0f, 15.0f },
        { TimeMode::frequency_hz, 2.0f, 24000.0f, 2.0f },
        { TimeMode::frequency_hz, 1000.0f, 2400.0f, 20.0f },
    };
    for (const auto& c : cases)
    {
        const auto r = resolveDelayTime (c.mode, c.value, minS, maxS, 120.0f, sr);
        EXPECT_FLOAT_EQ (r.samples, c.samples) << static_cast<int> (c.mode) << " " << c.value;
        EXPECT_FLOAT_EQ (r.clampedValue, c.clamped) << static_cast<int> (c.mode) << " " << c.value;
    }
}

TEST_F (Mapping, DefaultsGiveTheDocumentedEngineInputs)
{
    const auto in = inputs();
    // At 48 kHz, 24000 samples is 500 ms and 36000 is 750 ms, matching the "Delay Time" and "Delay
    // Time Offset" defaults.
    EXPECT_EQ (in.delayBase, 24000);
    EXPECT_EQ (in.delayOffset, 36000);
    EXPECT_FLOAT_EQ (in.wet, 0.5f);
    EXPECT_FLOAT_EQ (in.speedLeft, -0.5f);
    EXPECT_FLOAT_EQ (in.speedRight, 2.0f);
    EXPECT_EQ (in.oversample, 1);
    EXPECT_FLOAT_EQ (in.filterCutoff, 20000.0f);
}

TEST_F (Mapping, ZeroOffsetBecomesTheMinimumEchoAndPublishesFiftyMilliseconds)
{
    setPlain (*p.delayTimeOffset, 0.0f);
    const auto echoes = resolveEchoTimes (p, 48000.0f, 120.0f);
    EXPECT_EQ (mapEngineInputs (p, echoes).delayOffset, 2400);
    // A zero offset is raised to the 2400-sample minimum, and the published normalised value is
    // expected to be 0.025.
    EXPECT_NEAR (echoes.displayedOffset, 0.025f, 1e-6f);
}

TEST_F (Mapping, TempoSyncUsesDivisionsAndPublishesTheLegalIndex)
{
    setPlain (*p.delayBaseSync, 1.0f);
    struct Case
    {
        float index;
        int samples;
        float publishedIndex;
    };
    // At 120 BPM, index 15 is 24000 samples. Index 30 is clamped to 96000 and publishes 21, and
    // index 0 is raised to 2400 and publishes 5; published indices are normalised by dividing by
    // 30.
    for (const Case c : { Case { 15.0f, 24000, 15.0f }, Case { 30.0f, 96000, 21.0f }, Case { 0.0f, 2400, 5.0f } })
    {
        setPlain (*p.delayTempoBase, c.index);
        const auto echoes = resolveEchoTimes (p, 48000.0f, 120.0f);
        EXPECT_EQ (mapEngineInputs (p, echoes).delayBase, c.samples) << c.index;
        EXPECT_FLOAT_EQ (echoes.displayedBase, c.publishedIndex / 30.0f) << c.index;
    }
}

TEST_F (Mapping, TempoZeroTakesTheLongestEcho)
{
    setPlain (*p.delayBaseSync, 1.0f);
    // A tempo of 0 makes the synced echo take the 96000-sample maximum instead of a division's
    // length.
    EXPECT_EQ (inputs (0.0f).delayBase, 96000);
}

TEST_F (Mapping, BypassSilencesTheWetWeightOnly)
{
    setPlain (*p.wet, 0.8f);
    setPlain (*p.isBypassed, 1.0f);
    const auto in = inputs();
    EXPECT_EQ (in.wet, 0.0f);
    EXPECT_FLOAT_EQ (in.repeats, 0.5f);
    EXPECT_EQ (in.delayBase, 24000);
}

TEST_F (Mapping, SpeedsAreAlwaysSnappedWhateverTheSnapSwitches)
{
    setPlain (*p.speedSnap0, 0.0f);
    setPlain (*p.speed0, 0.1f);
    setPlain (*p.speed1, -0.1f);
    const auto in = inputs();
    EXPECT_EQ (in.speedLeft, 0.25f);
    EXPECT_EQ (in.speedRight, -0.25f);
}

TEST_F (Mapping, NonFiniteParametersNeverReachTheEngine)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float bad : { nan, inf, -inf })
    {
        // Every parameter receives the same non-finite value; each mapped input must be finite and
        // within its range at both a normal tempo and a tempo of 0.
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (bad);

        for (const float bpm : { 120.0f, 0.0f })
        {
            const auto echoes = resolveEchoTimes (p, 48000.0f, bpm);
            const auto in = mapEngineInputs (p, echoes);
            for (float v : { in.wet, in.spread, in.repeats, in.speedLeft, in.speedRight, in.shimmer, in.diffusion,
                             in.filterCutoff, in.filterResonance, in.modulation, echoes.displayedBase, echoes.displayedOffset })
                EXPECT_TRUE (std::isfinite (v));
            EXPECT_GE (in.delayBase, 2400);
            EXPECT_LE (in.delayBase, 96000);
            EXPECT_GE (in.delayOffset, 2400);
            EXPECT_LE (in.delayOffset, 96000);
            EXPECT_GE (in.oversample, 0);
            EXPECT_LE (in.oversample, 3);
            EXPECT_GE (in.filterCutoff, 50.0f);
            EXPECT_LE (in.filterCutoff, 20000.0f);
            EXPECT_GE (in.wet, 0.0f);
            EXPECT_LE (in.wet, 1.0f);
        }
    }
}

TEST_F (Mapping, OversamplingThreeMapsToThree)
{
    setPlain (*p.oversamplingFactor, 3.0f);
    EXPECT_EQ (inputs().oversample, 3);
}

// The engine tests and benchmarks run at these inputs in the plug-in's name:
// they must be what the default parameters map to.
TEST_F (Mapping, DefaultParametersGiveTheEngineDefaultsTheEngineTestsUse)
{
    // The expected inputs are the engine's own defaults from setPluginDefaults. Each field must
    // equal the mapped value exactly, with no tolerance.
    auto expected = std::make_unique<EngineState>();
    setPluginDefaults (*expected, 1);
    const auto& e = expected->inputs;
    const auto mapped = inputs (120.0f, 48000.0f);

    EXPECT_EQ (mapped.wet, e.wet);
    EXPECT_EQ (mapped.spread, e.spread);
    EXPECT_EQ (mapped.repeats, e.repeats);
    EXPECT_EQ (mapped.delayBase, e.delayBase);
    EXPECT_EQ (mapped.delayOffset, e.delayOffset);
    EXPECT_EQ (mapped.speedLeft, e.speedLeft);
    EXPECT_EQ (mapped.speedRight, e.speedRight);
    EXPECT_EQ (mapped.shimmer, e.shimmer);
    EXPECT_EQ (mapped.diffusion, e.diffusion);
    EXPECT_EQ (mapped.filterCutoff, e.filterCutoff);
    EXPECT_EQ (mapped.filterResonance, e.filterResonance);
    EXPECT_EQ (mapped.modulation, e.modulation);
    EXPECT_EQ (mapped.oversample, e.oversample);
}
