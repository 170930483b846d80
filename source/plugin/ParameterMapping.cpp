/*
 * Turns the plug-in's parameters into engine inputs on the audio thread. resolveEchoTimes converts
 * each echo's sync switch, tempo division or millisecond time to samples through timeToSamples and
 * resolveDelayTime, and works out where the editor should show the clamped value; mapEngineInputs
 * reads everything else through the guarded readers, which replace non-finite values with
 * defaults, and writeEngineInputs copies the result into the engine record.
 */
#include "plugin/ParameterMapping.h"

#include <cmath>
#include <limits>

namespace tovalen
{

float timeToSamples (TimeMode mode, float value, float bpm, float sampleRate)
{
    switch (mode)
    {
        // One period of the frequency: 2 Hz at 48 kHz is 24000 samples.
        case TimeMode::frequency_hz: return sampleRate / value;
        case TimeMode::time_seconds: return value * sampleRate;
        case TimeMode::tempo_free:
        case TimeMode::tempo_sync: return divisionDurationSamples (value, bpm, sampleRate);
    }
    return 0.0f;
}

ResolvedTime resolveDelayTime (TimeMode mode, float value, float minSamples, float maxSamples, float bpm, float sampleRate)
{
    const float t = timeToSamples (mode, value, bpm, sampleRate);
    ResolvedTime result;
    // minSamples is tested first, so it wins if the bounds cross; a NaN time fails both
    // comparisons and gives maxSamples.
    result.samples = minSamples > t ? minSamples : std::min (maxSamples, t);

    float lo = 0.0f;
    float hi = 0.0f;
    switch (mode)
    {
        case TimeMode::frequency_hz:
            // Bounds in Hz: the longest time gives the lowest frequency, e.g. 96000 samples at 48
            // kHz is 0.5 Hz and 2400 samples is 20 Hz; the max with 1 keeps a zero bound from
            // dividing by zero.
            lo = sampleRate / std::max (1.0f, maxSamples);
            hi = sampleRate / std::max (1.0f, minSamples);
            break;
        case TimeMode::time_seconds:
            lo = minSamples / sampleRate;
            hi = maxSamples / sampleRate;
            break;
        case TimeMode::tempo_free:
        case TimeMode::tempo_sync:
            // lo ends as the longest division still shorter than the minimum,
            // hi as the longest division that fits.
            lo = 0.0f;
            // If no division fits within maxSamples, hi keeps the last index. At 120 bpm and 48
            // kHz a beat is 24000 samples; with bounds 2400 and 96000, lo ends at 5 (1/64D, 2250
            // samples) and hi at 21 (1/1, 96000).
            hi = static_cast<float> (tempoDivisionCount - 1);
            for (int i = 0; i < tempoDivisionCount; ++i)
            {
                const float m = timeToSamples (mode, static_cast<float> (i), bpm, sampleRate);
                if (minSamples > m)
                    lo = static_cast<float> (i);
                if (maxSamples >= m)
                    hi = static_cast<float> (i);
            }
            break;
    }
    result.clampedValue = lo > value ? lo : std::min (hi, value);
    return result;
}

float snapToOctave (float v, int offset)
{
    float best = std::numeric_limits<float>::max();
    int k = 0;
    for (int j = 0; j < 8; ++j)
    {
        const float d = std::fabs (v - octaveSpeeds[j]);
        // The strict comparison keeps the first of two equal distances, so v = 0 picks -0.25; 1.6
        // picks 2.0 (0.4 away) over 1.0; a NaN v matches nothing and leaves entry 0.
        if (best > d)
        {
            best = d;
            k = j;
        }
    }
    return octaveSpeeds[juce::jlimit (0, 7, k + offset)];
}

namespace
{
// The typed parameter classes hide these behind the base class interface.
float normalisedValue (const juce::AudioProcessorParameter& parameter) { return parameter.getValue(); }
float normalisedDefault (const juce::AudioProcessorParameter& parameter) { return parameter.getDefaultValue(); }

bool holdsFiniteValue (const juce::AudioProcessorParameter& parameter)
{
    return std::isfinite (normalisedValue (parameter));
}

// Nearest integer, ties to even, as the engine's integer inputs are rounded.
int nearestEven (float v)
{
    return static_cast<int> (std::nearbyint (v));
}
} // namespace

float currentValue (const juce::AudioParameterFloat& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    float v = parameter.get();
    // The test is on the plain value; the default is held normalised, so it goes back through the
    // range.
    if (! std::isfinite (v))
        v = range.convertFrom0to1 (normalisedDefault (parameter));
    return juce::jlimit (range.start, range.end, v);
}

float currentIndex (const juce::AudioParameterChoice& parameter)
{
    // A non-finite normalised value falls back to the default index, rounded from its plain form.
    const int index = holdsFiniteValue (parameter)
                          ? parameter.getIndex()
                          : juce::roundToInt (parameter.convertFrom0to1 (normalisedDefault (parameter)));
    return static_cast<float> (juce::jlimit (0, parameter.choices.size() - 1, index));
}

int currentInt (const juce::AudioParameterInt& parameter)
{
    const auto& range = parameter.getRange();
    const int value = holdsFiniteValue (parameter)
                          ? parameter.get()
                          : juce::roundToInt (parameter.convertFrom0to1 (normalisedDefault (parameter)));
    return juce::jlimit (range.getStart(), range.getEnd(), value);
}

bool isOn (const juce::AudioParameterBool& parameter)
{
    return holdsFiniteValue (parameter) ? normalisedValue (parameter) >= 0.5f : normalisedDefault (parameter) >= 0.5f;
}

EchoTimes resolveEchoTimes (const ParameterSet& p, float sampleRate, float bpm)
{
    const auto& legal = p.delayTimeBase->getNormalisableRange();
    // Both echoes are bounded by the left time's range: 50 to 2000 ms is 2400 to 96000 samples at
    // 48 kHz.
    const float minSamples = sampleRate * legal.start / 1000.0f;
    const float maxSamples = sampleRate * legal.end / 1000.0f;

    struct Echo
    {
        const juce::AudioParameterBool* sync;
        const juce::AudioParameterChoice* tempo;
        const juce::AudioParameterFloat* time;
    };

    auto resolve = [&] (const Echo& echo, float& samples, float& displayed) {
        const bool synced = isOn (*echo.sync);
        // Synced echoes pass a division index, free ones seconds, hence the division by 1000.
        const auto mode = synced ? TimeMode::tempo_free : TimeMode::time_seconds;
        const float value = synced ? currentIndex (*echo.tempo) : currentValue (*echo.time) / 1000.0f;
        const auto resolved = resolveDelayTime (mode, value, minSamples, maxSamples, bpm, sampleRate);
        samples = resolved.samples;

        const auto& range = synced ? echo.tempo->getNormalisableRange() : echo.time->getNormalisableRange();
        const float shown = synced ? resolved.clampedValue : resolved.clampedValue * 1000.0f;
        // The clamped value is snapped to its parameter's steps and normalised on that parameter's
        // own range: an offset of 0 ms, under the 50 ms floor, plays 2400 samples at 48 kHz and
        // shows as 50 ms.
        displayed = range.convertTo0to1 (range.snapToLegalValue (shown));
    };

    EchoTimes times;
    resolve ({ p.delayBaseSync, p.delayTempoBase, p.delayTimeBase }, times.baseSamples, times.displayedBase);
    resolve ({ p.delayOffsetSync, p.delayTempoOffset, p.delayTimeOffset }, times.offsetSamples, times.displayedOffset);
    return times;
}

EngineInputs mapEngineInputs (const ParameterSet& p, const EchoTimes& echoes)
{
    EngineInputs in;
    // Bypass sets the wet level to 0; the other inputs still follow their parameters.
    in.wet = currentValue (*p.wet) * (isOn (*p.isBypassed) ? 0.0f : 1.0f);
    in.spread = currentValue (*p.spread);
    in.repeats = currentValue (*p.repeats);
    // nearbyint under the default rounding mode sends ties to even: 24000.5 becomes 24000, 24001.5
    // becomes 24002.
    in.delayBase = nearestEven (echoes.baseSamples);
    in.delayOffset = nearestEven (echoes.offsetSamples);
    // Each speed goes to its nearest table entry, e.g. -0.4 to -0.5.
    in.speedLeft = snapToOctave (currentValue (*p.speed0), 0);
    in.speedRight = snapToOctave (currentValue (*p.speed1), 0);
    in.shimmer = currentValue (*p.shimmer);
    in.diffusion = currentValue (*p.diffusion);
    in.filterCutoff = currentValue (*p.filterCutoff);
    in.filterResonance = currentValue (*p.filterResonance);
    in.modulation = currentValue (*p.modulationDepth);
    in.oversample = currentInt (*p.oversamplingFactor);
    return in;
}

void writeEngineInputs (EngineState& engine, const EngineInputs& in)
{
    engine.inputs = in;
}

} // namespace tovalen
