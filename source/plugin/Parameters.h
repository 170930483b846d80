#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovalen
{

// Note divisions offered by the two tempo-synchronised delay parameters,
// ordered by length. A division n/d lasts 4n/d quarter-note beats; "T"
// (triplet) two thirds of that, "D" (dotted) three halves.
constexpr int tempoDivisionCount = 31;
inline constexpr const char* tempoDivisionNames[tempoDivisionCount] = {
    "1/128", "1/64T", "1/128D", "1/64", "1/32T", "1/64D", "1/32", "1/16T",
    "1/32D", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4",
    "1/2T", "1/4D", "1/2", "1/1T", "1/2D", "1/1", "2/1T", "1/1D",
    "2/1", "4/1T", "2/1D", "4/1", "8/1T", "4/1D", "8/1",
};
extern const float tempoDivisionBeats[tempoDivisionCount];

juce::StringArray tempoDivisionNameList();
// Length of division `index` (nearest integer, halves away from zero, kept
// within the table) at `bpm` and `sampleRate`, in samples:
// sampleRate / (bpm / 60) x beats, in single precision in that order.
float divisionDurationSamples (float index, float bpm, float sampleRate);

// How a parameter is published: a float on a (possibly skewed) range, one of
// the tempo divisions, an on/off switch, or a whole number shown as steps.
enum class ParameterKind
{
    number,
    division,
    toggle,
    steps,
};

// The oversampling exponent 0..3: labels tools show and accept, and the help
// line for each step.
inline constexpr const char* oversamplingLabels[] = { "1x", "2x", "4x", "8x" };
inline constexpr const char* oversamplingHelp[] = {
    "No Oversampling. Low CPU usage, may have some artifacts at high frequencies",
    "2x Oversampling. Moderate CPU usage, reduced artifacts at high frequencies",
    "4x Oversampling. Higher CPU usage, reduced artifacts at high frequencies",
    "8x Oversampling. Highest CPU usage, best quality at high frequencies",
};

// One row per parameter. Ranges are in the parameter's own units; a `centre`
// other than 0 skews the range so that it sits at the middle of the travel.
// Choices and steps carry a label per step (`labels`, `end - start + 1` of
// them); steps carry a help line per step in place of the row's own.
struct ParameterSpec
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float start;
    float end;
    float step;
    float centre;
    float defaultValue;
    const char* unit; // for tools; the parameters themselves carry no label
    const char* help; // the editor's help line
    const char* const* labels;
    const char* const* stepHelp;
};

namespace detail
{
constexpr float knobStep = 0.01f;
constexpr ParameterSpec number (const char* id, const char* name, float start, float end, float def,
                                const char* help, float centre = 0.0f, const char* unit = "")
{
    return { id, name, ParameterKind::number, start, end, knobStep, centre, def, unit, help, nullptr, nullptr };
}
constexpr ParameterSpec toggle (const char* id, const char* name, bool def, const char* help)
{
    return { id, name, ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 0.0f, def ? 1.0f : 0.0f, "", help, nullptr, nullptr };
}
constexpr ParameterSpec division (const char* id, const char* name, int def, const char* help)
{
    return { id, name, ParameterKind::division, 0.0f, static_cast<float> (tempoDivisionCount - 1), 1.0f, 0.0f,
             static_cast<float> (def), "", help, tempoDivisionNames, nullptr };
}

constexpr int quarterNote = 15;
constexpr const char* leftDelayHelp = "Delay time (left)";
constexpr const char* offsetDelayHelp = "Delay time difference between the left and right channel";
constexpr const char* syncHelp = "Sync delay time to host tempo. Set in beats instead of milliseconds";
constexpr const char* speedHelp = "Playback speed / pitch multiplier. Negative values will reverse the playback direction.";
constexpr const char* snapHelp = "Snap pitch to octaves";
} // namespace detail

// The parameters in registration order: the host's parameter index and the
// order of every saved document, so rows are only ever appended.
inline constexpr ParameterSpec parameterTable[] = {
    detail::division ("delay_tempo_base", "Delay Tempo", detail::quarterNote, detail::leftDelayHelp),
    detail::division ("delay_tempo_offset", "Delay Tempo Offset", detail::quarterNote, detail::offsetDelayHelp),
    detail::number ("delay_time_base", "Delay Time", 50.0f, 2000.0f, 500.0f, detail::leftDelayHelp, 500.0f, "ms"),
    detail::number ("delay_time_offset", "Delay Time Offset", 0.0f, 2000.0f, 750.0f, detail::offsetDelayHelp, 0.0f, "ms"),
    detail::toggle ("delay_base_sync", "Delay Sync", false, detail::syncHelp),
    detail::toggle ("delay_offset_sync", "Delay Offset Sync", false, detail::syncHelp),
    detail::number ("spread", "Spread", 0.0f, 1.0f, 1.0f, "From independent left and right channels to stereo ping-pong delays."),
    detail::number ("repeats", "Repeats", 0.0f, 1.0f, 0.5f, "Controls the amount of delayed signal fed back into the delays."),
    detail::number ("speed_0", "Speed 1", -2.0f, 2.0f, -0.5f, detail::speedHelp),
    detail::number ("speed_1", "Speed 2", -2.0f, 2.0f, 2.0f, detail::speedHelp),
    detail::toggle ("speed_snap_0", "Speed 1 Snap", true, detail::snapHelp),
    detail::toggle ("speed_snap_1", "Speed 2 Snap", true, detail::snapHelp),
    detail::number ("diffusion", "Diffusion", 0.0f, 1.0f, 0.75f, "Density of the pitch-shifted echoes, from discrete echoes to a reverb-like sound."),
    detail::number ("shimmer", "Shimmer", 0.0f, 1.0f, 0.75f, "Amount of pitch-shifted, diffused signal fed back into the delays."),
    detail::number ("modulation_depth", "Modulation", 0.0f, 1.0f, 0.5f, "Controls the depth of pitch modulation applied to the pitched echoes."),
    detail::number ("filter_cutoff", "High Cut", 50.0f, 20000.0f, 20000.0f, "Cutoff frequency of the low-pass filter (Hz).", 1000.0f, "Hz"),
    detail::number ("filter_resonance", "Resonance", 0.0f, 1.0f, 0.0f, "Resonance of the low-pass filter. Boosts frequencies around the cutoff point."),
    detail::number ("wet", "Wet", 0.0f, 1.0f, 0.5f, "Blend between the original (dry) and processed (wet) signals."),
    { "oversampling_factor", "Oversampling", ParameterKind::steps, 0.0f, 3.0f, 1.0f, 0.0f, 1.0f, "",
      "", oversamplingLabels, oversamplingHelp },
    detail::toggle ("is_bypassed", "Bypass", false, "Bypass all signal processing"),
};
inline constexpr int parameterCount = static_cast<int> (std::size (parameterTable));

// Row index of each parameter in the table, which is also its host index.
enum ParameterIndex
{
    delayTempoBaseIndex,
    delayTempoOffsetIndex,
    delayTimeBaseIndex,
    delayTimeOffsetIndex,
    delayBaseSyncIndex,
    delayOffsetSyncIndex,
    spreadIndex,
    repeatsIndex,
    speed0Index,
    speed1Index,
    speedSnap0Index,
    speedSnap1Index,
    diffusionIndex,
    shimmerIndex,
    modulationDepthIndex,
    filterCutoffIndex,
    filterResonanceIndex,
    wetIndex,
    oversamplingFactorIndex,
    isBypassedIndex,
    parameterIndexEnd
};
static_assert (parameterIndexEnd == parameterCount, "one index per row");

// The row with this id, or nullptr.
const ParameterSpec* findParameterSpec (const juce::String& id);

namespace ParameterIds
{
inline constexpr const char* delayTempoBase = parameterTable[delayTempoBaseIndex].id;
inline constexpr const char* delayTempoOffset = parameterTable[delayTempoOffsetIndex].id;
inline constexpr const char* delayTimeBase = parameterTable[delayTimeBaseIndex].id;
inline constexpr const char* delayTimeOffset = parameterTable[delayTimeOffsetIndex].id;
inline constexpr const char* delayBaseSync = parameterTable[delayBaseSyncIndex].id;
inline constexpr const char* delayOffsetSync = parameterTable[delayOffsetSyncIndex].id;
inline constexpr const char* spread = parameterTable[spreadIndex].id;
inline constexpr const char* repeats = parameterTable[repeatsIndex].id;
inline constexpr const char* speed0 = parameterTable[speed0Index].id;
inline constexpr const char* speed1 = parameterTable[speed1Index].id;
inline constexpr const char* speedSnap0 = parameterTable[speedSnap0Index].id;
inline constexpr const char* speedSnap1 = parameterTable[speedSnap1Index].id;
inline constexpr const char* diffusion = parameterTable[diffusionIndex].id;
inline constexpr const char* shimmer = parameterTable[shimmerIndex].id;
inline constexpr const char* modulationDepth = parameterTable[modulationDepthIndex].id;
inline constexpr const char* filterCutoff = parameterTable[filterCutoffIndex].id;
inline constexpr const char* filterResonance = parameterTable[filterResonanceIndex].id;
inline constexpr const char* wet = parameterTable[wetIndex].id;
inline constexpr const char* oversamplingFactor = parameterTable[oversamplingFactorIndex].id;
inline constexpr const char* isBypassed = parameterTable[isBypassedIndex].id;
} // namespace ParameterIds

// A whole-number parameter that hosts see as a set of steps: the framework's
// integer parameter leaves isDiscrete() false, so VST3 hosts would publish it
// as continuous (no step count) and draw it as a slider.
class SteppedParameter : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;
    bool isDiscrete() const override { return true; }
};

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

// The normalisable range a row publishes.
juce::NormalisableRange<float> rangeOf (const ParameterSpec&);

// Creates one parameter per table row, in table order, and registers each with `processor`.
ParameterSet createParameters (juce::AudioProcessor& processor);

} // namespace tovalen
