#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovalen
{

// Note divisions offered by the two tempo-synchronised delay parameters,
// ordered by length. A division n/d lasts 4n/d quarter-note beats; "T"
// (triplet) two thirds of that, "D" (dotted) three halves.
constexpr int tempoDivisionCount = 31;
extern const char* const tempoDivisionNames[tempoDivisionCount];
extern const float tempoDivisionBeats[tempoDivisionCount];

juce::StringArray tempoDivisionNameList();
// Length of division `index` (nearest integer, halves away from zero, kept
// within the table) at `bpm` and `sampleRate`, in samples:
// sampleRate / (bpm / 60) x beats, in single precision in that order.
float divisionDurationSamples (float index, float bpm, float sampleRate);

namespace ParameterIds
{
inline constexpr const char* delayTempoBase = "delay_tempo_base";
inline constexpr const char* delayTempoOffset = "delay_tempo_offset";
inline constexpr const char* delayTimeBase = "delay_time_base";
inline constexpr const char* delayTimeOffset = "delay_time_offset";
inline constexpr const char* delayBaseSync = "delay_base_sync";
inline constexpr const char* delayOffsetSync = "delay_offset_sync";
inline constexpr const char* spread = "spread";
inline constexpr const char* repeats = "repeats";
inline constexpr const char* speed0 = "speed_0";
inline constexpr const char* speed1 = "speed_1";
inline constexpr const char* speedSnap0 = "speed_snap_0";
inline constexpr const char* speedSnap1 = "speed_snap_1";
inline constexpr const char* diffusion = "diffusion";
inline constexpr const char* shimmer = "shimmer";
inline constexpr const char* modulationDepth = "modulation_depth";
inline constexpr const char* filterCutoff = "filter_cutoff";
inline constexpr const char* filterResonance = "filter_resonance";
inline constexpr const char* wet = "wet";
inline constexpr const char* oversamplingFactor = "oversampling_factor";
inline constexpr const char* isBypassed = "is_bypassed";
} // namespace ParameterIds

// Typed pointers to the twenty parameters, in registration order. The
// processor owns the objects; these let the audio thread read them directly.
struct ParameterSet
{
    juce::AudioParameterChoice* delayTempoBase = nullptr;
    juce::AudioParameterChoice* delayTempoOffset = nullptr;
    juce::AudioParameterFloat* delayTimeBase = nullptr;
    juce::AudioParameterFloat* delayTimeOffset = nullptr;
    juce::AudioParameterBool* delayBaseSync = nullptr;
    juce::AudioParameterBool* delayOffsetSync = nullptr;
    juce::AudioParameterFloat* spread = nullptr;
    juce::AudioParameterFloat* repeats = nullptr;
    juce::AudioParameterFloat* speed0 = nullptr;
    juce::AudioParameterFloat* speed1 = nullptr;
    juce::AudioParameterBool* speedSnap0 = nullptr;
    juce::AudioParameterBool* speedSnap1 = nullptr;
    juce::AudioParameterFloat* diffusion = nullptr;
    juce::AudioParameterFloat* shimmer = nullptr;
    juce::AudioParameterFloat* modulationDepth = nullptr;
    juce::AudioParameterFloat* filterCutoff = nullptr;
    juce::AudioParameterFloat* filterResonance = nullptr;
    juce::AudioParameterFloat* wet = nullptr;
    juce::AudioParameterInt* oversamplingFactor = nullptr;
    juce::AudioParameterBool* isBypassed = nullptr;
};

// Skew factor that puts `centre` at the middle of the normalised travel.
float skewForCentre (float start, float end, float centre);

// Creates the twenty parameters in their fixed order and registers each with `processor`.
ParameterSet createParameters (juce::AudioProcessor& processor);

} // namespace tovalen
