#pragma once

#include "engine/Engine.h"
#include "plugin/Parameters.h"

namespace tovalen
{

// Unit of a time value.
enum class TimeMode
{
    frequency_hz = 0, // a frequency in Hz; the time is one period
    time_seconds = 1,
    tempo_free = 2, // an index into the tempo division table
    tempo_sync = 3,
};

// The eight read speeds of the pitch loop: two octaves down to one up,
// forwards or reversed. There is no 0: the loop always moves.
inline constexpr float octaveSpeeds[8] = { -2.0f, -1.0f, -0.5f, -0.25f, 0.25f, 0.5f, 1.0f, 2.0f };

float timeToSamples (TimeMode mode, float value, float bpm, float sampleRate);

struct ResolvedTime
{
    float samples = 0.0f;      // clamped to minSamples..maxSamples
    float clampedValue = 0.0f; // the value brought within its legal bounds
};

ResolvedTime resolveDelayTime (TimeMode mode, float value, float minSamples, float maxSamples, float bpm, float sampleRate);

// Nearest octave speed (ties go to the lower entry), then `offset` entries on, clamped to the table.
float snapToOctave (float v, int offset);

// The two echo times of one host call and the positions published for the editor.
struct EchoTimes
{
    float baseSamples = 0.0f;
    float offsetSamples = 0.0f;
    float displayedBase = 0.0f;   // normalised, on the range of the parameter in charge
    float displayedOffset = 0.0f;
};

// Parameter values as the audio thread uses them: a non-finite value counts
// as the parameter's default, anything else is held within its range.
float currentValue (const juce::AudioParameterFloat& parameter);
float currentIndex (const juce::AudioParameterChoice& parameter);
int currentInt (const juce::AudioParameterInt& parameter);
bool isOn (const juce::AudioParameterBool& parameter);

// Resolved once per host call from the time or tempo-division parameters,
// clamped to the legal range of the left echo's time parameter.
EchoTimes resolveEchoTimes (const ParameterSet& parameters, float sampleRate, float bpm);

// Every field follows the parameters; the echo times come from `echoes`.
EngineInputs mapEngineInputs (const ParameterSet& parameters, const EchoTimes& echoes);

// Writes the inputs into the head of the engine record.
void writeEngineInputs (EngineState& engine, const EngineInputs& inputs);

} // namespace tovalen
