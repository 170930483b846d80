#pragma once

// The fixed input and settings that both the Linux renderer and the Windows
// bundle process when their outputs are compared.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace tovalen::windows_test
{

constexpr double referenceSampleRate = 48000.0;
constexpr int referenceBlockSize = 512;
// Not the 120 that the plug-in assumes without a transport, so a tempo that
// fails to arrive through the host shows in the synchronised case.
constexpr double referenceTempo = 97.0;

// A quarter second of seeded stereo noise (different on each side) followed by
// silence, four seconds in all: long enough for the echoes and the shimmer
// loop to come round several times.
juce::AudioBuffer<float> makeReferenceInput();

// Writes makeReferenceInput() as a 32-bit float WAV file; false on failure.
bool writeReferenceInput (const juce::File& file);

// One comparison: parameter settings (id and plain value, as the renderer's
// --set takes them) applied before processing.
struct ReferenceCase
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
};

// The defaults, plus settings that reach the per-sample maths functions
// (resonant filter, 8x oversampling) and the host tempo (synchronised echoes).
const std::vector<ReferenceCase>& referenceCases();

// "name --block N --tempo BPM --set id=value ..." per case, one a line: the
// renderer's arguments for it (scripts/test-windows.sh).
juce::String describeReferenceCases();

} // namespace tovalen::windows_test
