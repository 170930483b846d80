/*
 * Checks the processor's parameters against two descriptions: a local table of ids, names and
 * plain defaults, and the shared tovalen::parameterTable, which also carries kinds, ranges, steps,
 * labels and help text. The ParameterTable fixture builds one processor per test and reaches each
 * parameter by host index through parameter(), so every check also pins the registration order.
 * Further tests fix the skewed ranges, the published limits and steps, how the oversampling and
 * offset-time parameters snap at their ends, and the tempo-division durations that tovalen
 * computes from beat lengths.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// One expected parameter as the host sees it; defaultPlain is in the parameter's own units, not
// the 0..1 host scale.
struct ParameterRow
{
    const char* id;
    const char* name;
    float defaultPlain;
};

// Registration order is the host's parameter index and the order of every
// saved document, so it must never drift.
const ParameterRow table[] = {
    { "delay_tempo_base", "Delay Tempo", 15.0f },
    { "delay_tempo_offset", "Delay Tempo Offset", 15.0f },
    { "delay_time_base", "Delay Time", 500.0f },
    { "delay_time_offset", "Delay Time Offset", 750.0f },
    { "delay_base_sync", "Delay Sync", 0.0f },
    { "delay_offset_sync", "Delay Offset Sync", 0.0f },
    { "spread", "Spread", 1.0f },
    { "repeats", "Repeats", 0.5f },
    { "speed_0", "Speed 1", -0.5f },
    { "speed_1", "Speed 2", 2.0f },
    { "speed_snap_0", "Speed 1 Snap", 1.0f },
    { "speed_snap_1", "Speed 2 Snap", 1.0f },
    { "diffusion", "Diffusion", 0.75f },
    { "shimmer", "Shimmer", 0.75f },
    { "modulation_depth", "Modulation", 0.5f },
    { "filter_cutoff", "High Cut", 20000.0f },
    { "filter_resonance", "Resonance", 0.0f },
    { "wet", "Wet", 0.5f },
    { "oversampling_factor", "Oversampling", 1.0f },
    { "is_bypassed", "Bypass", 0.0f },
};

class ParameterTable : public testing::Test
{
protected:
    // A fresh processor for every test, so values set by one test never reach another.
    AudioPluginAudioProcessor processor;

    // Returns the parameter at a host index; the dereference relies on every registered parameter
    // deriving from RangedAudioParameter.
    juce::RangedAudioParameter& parameter (int index)
    {
        return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
    }
};
} // namespace

TEST_F (ParameterTable, TwentyParametersInRegistrationOrderWithTheirDefaults)
{
    // ASSERT rather than EXPECT: the loop below indexes twenty entries and must not run past a
    // shorter list.
    ASSERT_EQ (processor.getParameters().size(), 20);
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (table[i].id);
        auto& p = parameter (i);
        EXPECT_EQ (p.getParameterID(), table[i].id);
        EXPECT_EQ (p.getName (100), table[i].name);
        // The current value is converted back through the range too, so an initial value that
        // differs from the declared default also fails.
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getValue()), table[i].defaultPlain);
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), table[i].defaultPlain);
        EXPECT_TRUE (p.getLabel().isEmpty());
        EXPECT_EQ (p.getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
    // Index 0 defaults to division 15, which the tempo-division names show as "1/4".
    EXPECT_EQ (parameter (0).getCurrentValueAsText(), "1/4");
}

TEST_F (ParameterTable, SkewedRangesPutTheirCentreAtTheMiddleOfTheTravel)
{
    const auto& time = processor.parameters().delayTimeBase->getNormalisableRange();
    const auto& cutoff = processor.parameters().filterCutoff->getNormalisableRange();
    // JUCE's centre skew is log(0.5) / log((centre - start) / (end - start)): for time, (500 - 50)
    // / (2000 - 50) = 0.2308 gives 0.4727; for cutoff, (1000 - 50) / (20000 - 50) = 0.0476 gives
    // 0.2277.
    EXPECT_NEAR (time.skew, 0.472707f, 1e-6f);
    EXPECT_NEAR (cutoff.skew, 0.227670f, 1e-6f);
    EXPECT_NEAR (time.convertFrom0to1 (0.5f), 500.0f, 0.01f);
    EXPECT_NEAR (cutoff.convertFrom0to1 (0.5f), 1000.0f, 0.01f);
}

TEST_F (ParameterTable, RangesAndStepsAreAsPublished)
{
    struct Range
    {
        int index;
        float start, end, interval;
    };
    // Each row is a host index with its expected start, end and interval; the floats are compared
    // exactly, so they must match the declarations bit for bit.
    const Range ranges[] = {
        { 2, 50.0f, 2000.0f, 0.01f }, { 3, 0.0f, 2000.0f, 0.01f }, { 6, 0.0f, 1.0f, 0.01f },
        { 8, -2.0f, 2.0f, 0.01f },    { 15, 50.0f, 20000.0f, 0.01f }, { 18, 0.0f, 3.0f, 1.0f },
        { 0, 0.0f, 30.0f, 1.0f },
    };
    for (const auto& r : ranges)
    {
        SCOPED_TRACE (r.index);
        const auto& range = parameter (r.index).getNormalisableRange();
        EXPECT_EQ (range.start, r.start);
        EXPECT_EQ (range.end, r.end);
        EXPECT_EQ (range.interval, r.interval);
    }
}

TEST_F (ParameterTable, OversamplingAcceptsOnlyWholeExponentsZeroToThree)
{
    auto& p = parameter (18);
    // 2.4 lies between steps and the interval-1 range snaps it to 2; the normalised ends 1 and 0
    // reach 3 and 0.
    p.setValueNotifyingHost (p.convertTo0to1 (2.4f));
    EXPECT_EQ (processor.parameters().oversamplingFactor->get(), 2);
    p.setValueNotifyingHost (1.0f);
    EXPECT_EQ (processor.parameters().oversamplingFactor->get(), 3);
    p.setValueNotifyingHost (0.0f);
    EXPECT_EQ (processor.parameters().oversamplingFactor->get(), 0);
}

TEST_F (ParameterTable, OffsetTimeAcceptsZero)
{
    auto& p = parameter (3);
    p.setValueNotifyingHost (0.0f);
    // The offset's range starts at 0, unlike the base time's 50, so its lowest normalised value is
    // exactly zero.
    EXPECT_EQ (processor.parameters().delayTimeOffset->get(), 0.0f);
}

TEST (TempoDivisions, DurationsFollowTheBeatLengths)
{
    // Thirty-one divisions, indices 0 to 30.
    EXPECT_EQ (tovalen::tempoDivisionNameList().size(), 31);
    EXPECT_STREQ (tovalen::tempoDivisionNames[15], "1/4");
    // One beat at 120 bpm lasts 0.5 s, 24000 samples at 48 kHz; index 15 is one beat and index 30
    // is 32 beats, 32 x 24000 = 768000.
    EXPECT_FLOAT_EQ (tovalen::divisionDurationSamples (15.0f, 120.0f, 48000.0f), 24000.0f);
    EXPECT_FLOAT_EQ (tovalen::divisionDurationSamples (30.0f, 120.0f, 48000.0f), 768000.0f);
    // The index is rounded half away from zero before the lookup.
    EXPECT_FLOAT_EQ (tovalen::divisionDurationSamples (14.5f, 120.0f, 48000.0f), 24000.0f);

    const float expectedBeats[] = { 0.03125f, 0.0416667f, 0.046875f, 0.0625f, 0.0833333f, 0.09375f, 0.125f, 0.1666667f,
                                    0.1875f, 0.25f, 0.3333333f, 0.375f, 0.5f, 0.6666667f, 0.75f, 1.0f,
                                    1.333333f, 1.5f, 2.0f, 2.666667f, 3.0f, 4.0f, 5.333333f, 6.0f,
                                    8.0f, 10.666667f, 12.0f, 16.0f, 21.333334f, 24.0f, 32.0f };
    // The tolerance is relative, 2e-6 of each entry, because the expected thirds and sixths are
    // rounded to float.
    for (int i = 0; i < 31; ++i)
        EXPECT_NEAR (tovalen::tempoDivisionBeats[i], expectedBeats[i], expectedBeats[i] * 2e-6f) << i;
}

// The processor, the editor and the tools all read the table; the processor's
// parameters must be exactly what each row describes.
TEST_F (ParameterTable, EveryRowIsTheParameterItDescribes)
{
    // ASSERT guards the loop below, which walks the shared table by the processor's indices.
    ASSERT_EQ (tovalen::parameterCount, processor.getParameters().size());
    for (int i = 0; i < tovalen::parameterCount; ++i)
    {
        const auto& row = tovalen::parameterTable[i];
        SCOPED_TRACE (row.id);
        auto& p = parameter (i);
        EXPECT_EQ (p.getParameterID(), row.id);
        EXPECT_EQ (p.getName (100), row.name);
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), row.defaultValue);
        // The lookup must return the address of this very row, not an equal copy.
        EXPECT_EQ (tovalen::findParameterSpec (row.id), &row);
        // Hosts offer everything but the knobs' numbers as steps.
        EXPECT_EQ (p.isDiscrete(), row.kind != tovalen::ParameterKind::number);

        const auto& range = p.getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_EQ (range.interval, row.step);
        // The skew is not a field of the row; it is compared with what rangeOf derives from the
        // row.
        EXPECT_EQ (range.skew, tovalen::rangeOf (row).skew);

        switch (row.kind)
        {
            case tovalen::ParameterKind::number: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (&p), nullptr); break;
            case tovalen::ParameterKind::division:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p);
                ASSERT_NE (choice, nullptr);
                // Only the processor's choices are walked, so row.labels must hold at least that
                // many entries.
                for (int k = 0; k < choice->choices.size(); ++k)
                    EXPECT_EQ (choice->choices[k], row.labels[k]);
                break;
            }
            case tovalen::ParameterKind::toggle: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&p), nullptr); break;
            case tovalen::ParameterKind::steps: EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&p), nullptr); break;
        }

        // Every row has a help line, or one per step.
        if (row.kind == tovalen::ParameterKind::steps)
            for (int k = 0; k <= static_cast<int> (row.end - row.start); ++k)
                EXPECT_GT (std::strlen (row.stepHelp[k]), 0u);
        else
            EXPECT_GT (std::strlen (row.help), 0u);
    }
    // An unknown id yields nullptr rather than a row.
    EXPECT_EQ (tovalen::findParameterSpec ("no_such_parameter"), nullptr);
}
