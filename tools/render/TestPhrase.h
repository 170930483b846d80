#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tovalen::render
{

constexpr double testPhraseSampleRate = 48000.0;

// A few seconds of stereo audio made in code (four plucked notes and a drum
// hit), so a render works on a machine with no audio files at hand. The same
// phrase comes out on every call.
juce::AudioBuffer<float> makeTestPhrase();

} // namespace tovalen::render
