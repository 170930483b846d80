/*
 * Builds the plug-in's parameters from parameterTable: makeParameter picks the framework class for
 * each row's kind, createParameters registers them in table order, which fixes each host index,
 * and then binds every typed slot of ParameterSet to the object just registered.
 */
#include "plugin/Parameters.h"

#include <cmath>

namespace tovalen
{

namespace
{
// Beats are worked in double and rounded once to float: plain (1, 4) is 1 beat, triplet (1, 4)
// about 0.667, dotted (1, 8) 0.75.
constexpr float plain (double n, double d) { return static_cast<float> (4.0 * n / d); }
constexpr float triplet (double n, double d) { return static_cast<float> (4.0 * n / d * 2.0 / 3.0); }
constexpr float dotted (double n, double d) { return static_cast<float> (4.0 * n / d * 3.0 / 2.0); }
} // namespace

// Kept in the order of tempoDivisionNames; the lengths rise from 0.03125 beats (1/128) to 32
// (8/1).
const float tempoDivisionBeats[tempoDivisionCount] = {
    plain (1, 128), triplet (1, 64), dotted (1, 128), plain (1, 64), triplet (1, 32), dotted (1, 64),
    plain (1, 32), triplet (1, 16), dotted (1, 32), plain (1, 16), triplet (1, 8), dotted (1, 16),
    plain (1, 8), triplet (1, 4), dotted (1, 8), plain (1, 4), triplet (1, 2), dotted (1, 4),
    plain (1, 2), triplet (1, 1), dotted (1, 2), plain (1, 1), triplet (2, 1), dotted (1, 1),
    plain (2, 1), triplet (4, 1), dotted (2, 1), plain (4, 1), triplet (8, 1), dotted (4, 1),
    plain (8, 1),
};

juce::StringArray tempoDivisionNameList()
{
    return juce::StringArray (tempoDivisionNames, tempoDivisionCount);
}

float divisionDurationSamples (float index, float bpm, float sampleRate)
{
    // std::round sends halves away from zero, so 14.5 gives index 15; at 120 bpm and 48 kHz a beat
    // is 24000 samples, so 1/4 lasts 24000 and 8/1 lasts 768000.
    const int i = juce::jlimit (0, tempoDivisionCount - 1, static_cast<int> (std::round (index)));
    return sampleRate / (bpm / 60.0f) * tempoDivisionBeats[i];
}

const ParameterSpec* findParameterSpec (const juce::String& id)
{
    // Linear search; the first row whose id equals the string wins.
    for (const auto& row : parameterTable)
        if (id == row.id)
            return &row;
    return nullptr;
}

float skewForCentre (float start, float end, float centre)
{
    // The range puts travel p at fraction p^(1/skew) of its span, so solving 0.5^(1/skew) =
    // (centre - start) / (end - start) gives this; 50 to 2000 ms centred at 500 gives a skew near
    // 0.47, 50 to 20000 Hz centred at 1000 about 0.23.
    return std::log (0.5f) / std::log ((centre - start) / (end - start));
}

juce::NormalisableRange<float> rangeOf (const ParameterSpec& row)
{
    // A centre of 0 means no skew, so no row can centre its travel on 0.
    if (row.centre != 0.0f)
        return { row.start, row.end, row.step, skewForCentre (row.start, row.end, row.centre) };
    return { row.start, row.end, row.step };
}

namespace
{
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& row)
{
    const juce::ParameterID id { row.id, 1 };
    switch (row.kind)
    {
        case ParameterKind::number:
            return std::make_unique<juce::AudioParameterFloat> (id, row.name, rangeOf (row), row.defaultValue);
        case ParameterKind::division:
            return std::make_unique<juce::AudioParameterChoice> (id, row.name, tempoDivisionNameList(),
                                                                 static_cast<int> (row.defaultValue));
        case ParameterKind::toggle:
            return std::make_unique<juce::AudioParameterBool> (id, row.name, row.defaultValue >= 0.5f);
        case ParameterKind::steps:
            return std::make_unique<SteppedParameter> (id, row.name, static_cast<int> (row.start),
                                                       static_cast<int> (row.end), static_cast<int> (row.defaultValue));
    }
    return {};
}

template <typename Parameter>
void bind (Parameter*& slot, juce::RangedAudioParameter* created)
{
    // dynamic_cast yields null when the row's kind builds a class other than the slot's; the
    // assertion catches that in debug builds. SteppedParameter derives from AudioParameterInt, so
    // oversamplingFactor binds.
    slot = dynamic_cast<Parameter*> (created);
    jassert (slot != nullptr);
}
} // namespace

ParameterSet createParameters (juce::AudioProcessor& processor)
{
    juce::RangedAudioParameter* created[parameterCount] = {};
    for (int i = 0; i < parameterCount; ++i)
    {
        auto parameter = makeParameter (parameterTable[i]);
        // The raw pointer is taken before release hands ownership to the processor, which keeps
        // the object alive for ParameterSet.
        created[i] = parameter.get();
        processor.addParameter (parameter.release());
    }

    ParameterSet p;
    bind (p.delayTempoBase, created[delayTempoBaseIndex]);
    bind (p.delayTempoOffset, created[delayTempoOffsetIndex]);
    bind (p.delayTimeBase, created[delayTimeBaseIndex]);
    bind (p.delayTimeOffset, created[delayTimeOffsetIndex]);
    bind (p.delayBaseSync, created[delayBaseSyncIndex]);
    bind (p.delayOffsetSync, created[delayOffsetSyncIndex]);
    bind (p.spread, created[spreadIndex]);
    bind (p.repeats, created[repeatsIndex]);
    bind (p.speed0, created[speed0Index]);
    bind (p.speed1, created[speed1Index]);
    bind (p.speedSnap0, created[speedSnap0Index]);
    bind (p.speedSnap1, created[speedSnap1Index]);
    bind (p.diffusion, created[diffusionIndex]);
    bind (p.shimmer, created[shimmerIndex]);
    bind (p.modulationDepth, created[modulationDepthIndex]);
    bind (p.filterCutoff, created[filterCutoffIndex]);
    bind (p.filterResonance, created[filterResonanceIndex]);
    bind (p.wet, created[wetIndex]);
    bind (p.oversamplingFactor, created[oversamplingFactorIndex]);
    bind (p.isBypassed, created[isBypassedIndex]);
    return p;
}

} // namespace tovalen
