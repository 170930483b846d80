#include "plugin/Parameters.h"

#include <cmath>

namespace tovalen
{

namespace
{
constexpr float plain (double n, double d) { return static_cast<float> (4.0 * n / d); }
constexpr float triplet (double n, double d) { return static_cast<float> (4.0 * n / d * 2.0 / 3.0); }
constexpr float dotted (double n, double d) { return static_cast<float> (4.0 * n / d * 3.0 / 2.0); }
} // namespace

const char* const tempoDivisionNames[tempoDivisionCount] = {
    "1/128", "1/64T", "1/128D", "1/64", "1/32T", "1/64D", "1/32", "1/16T",
    "1/32D", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4",
    "1/2T", "1/4D", "1/2", "1/1T", "1/2D", "1/1", "2/1T", "1/1D",
    "2/1", "4/1T", "2/1D", "4/1", "8/1T", "4/1D", "8/1",
};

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
    const int i = juce::jlimit (0, tempoDivisionCount - 1, static_cast<int> (std::round (index)));
    return sampleRate / (bpm / 60.0f) * tempoDivisionBeats[i];
}

float skewForCentre (float start, float end, float centre)
{
    return std::log (0.5f) / std::log ((centre - start) / (end - start));
}

ParameterSet createParameters (juce::AudioProcessor& processor)
{
    using namespace juce;
    namespace id = ParameterIds;

    ParameterSet p;
    const auto divisions = tempoDivisionNameList();
    constexpr float step = 0.01f;

    auto addFloat = [&] (const char* pid, const char* name, NormalisableRange<float> range, float def) {
        auto* parameter = new AudioParameterFloat (ParameterID { pid, 1 }, name, range, def);
        processor.addParameter (parameter);
        return parameter;
    };
    auto addLinear = [&] (const char* pid, const char* name, float start, float end, float def) {
        return addFloat (pid, name, NormalisableRange<float> (start, end, step), def);
    };
    auto addChoice = [&] (const char* pid, const char* name, int def) {
        auto* parameter = new AudioParameterChoice (ParameterID { pid, 1 }, name, divisions, def);
        processor.addParameter (parameter);
        return parameter;
    };
    auto addSwitch = [&] (const char* pid, const char* name, bool def) {
        auto* parameter = new AudioParameterBool (ParameterID { pid, 1 }, name, def);
        processor.addParameter (parameter);
        return parameter;
    };

    const int quarterNote = 15;
    p.delayTempoBase = addChoice (id::delayTempoBase, "Delay Tempo", quarterNote);
    p.delayTempoOffset = addChoice (id::delayTempoOffset, "Delay Tempo Offset", quarterNote);
    p.delayTimeBase = addFloat (id::delayTimeBase, "Delay Time",
                                NormalisableRange<float> (50.0f, 2000.0f, step, skewForCentre (50.0f, 2000.0f, 500.0f)), 500.0f);
    p.delayTimeOffset = addLinear (id::delayTimeOffset, "Delay Time Offset", 0.0f, 2000.0f, 750.0f);
    p.delayBaseSync = addSwitch (id::delayBaseSync, "Delay Sync", false);
    p.delayOffsetSync = addSwitch (id::delayOffsetSync, "Delay Offset Sync", false);
    p.spread = addLinear (id::spread, "Spread", 0.0f, 1.0f, 1.0f);
    p.repeats = addLinear (id::repeats, "Repeats", 0.0f, 1.0f, 0.5f);
    p.speed0 = addLinear (id::speed0, "Speed 1", -2.0f, 2.0f, -0.5f);
    p.speed1 = addLinear (id::speed1, "Speed 2", -2.0f, 2.0f, 2.0f);
    p.speedSnap0 = addSwitch (id::speedSnap0, "Speed 1 Snap", true);
    p.speedSnap1 = addSwitch (id::speedSnap1, "Speed 2 Snap", true);
    p.diffusion = addLinear (id::diffusion, "Diffusion", 0.0f, 1.0f, 0.75f);
    p.shimmer = addLinear (id::shimmer, "Shimmer", 0.0f, 1.0f, 0.75f);
    p.modulationDepth = addLinear (id::modulationDepth, "Modulation", 0.0f, 1.0f, 0.5f);
    p.filterCutoff = addFloat (id::filterCutoff, "High Cut",
                               NormalisableRange<float> (50.0f, 20000.0f, step, skewForCentre (50.0f, 20000.0f, 1000.0f)), 20000.0f);
    p.filterResonance = addLinear (id::filterResonance, "Resonance", 0.0f, 1.0f, 0.0f);
    p.wet = addLinear (id::wet, "Wet", 0.0f, 1.0f, 0.5f);
    {
        auto* parameter = new AudioParameterInt (ParameterID { id::oversamplingFactor, 1 }, "Oversampling", 0, 3, 1);
        processor.addParameter (parameter);
        p.oversamplingFactor = parameter;
    }
    p.isBypassed = addSwitch (id::isBypassed, "Bypass", false);
    return p;
}

} // namespace tovalen
