#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovalen::render
{

// The processor's parameter with this id, or nullptr.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor&, const juce::String& id);

// Turns user text in the parameter's own units into its normalised value:
// floats and ints by number within their range, choices by name or index,
// switches as on/off/true/false/1/0. Throws RenderError naming the parameter
// and the accepted values when the text does not fit.
float normalisedValueFromText (juce::RangedAudioParameter&, const juce::String& text);

// Sets a parameter the way a host does, so listeners hear about it.
void setParameterFromText (juce::AudioProcessor&, const juce::String& id, const juce::String& text);

// One line per parameter: id, name, range, default, current value, unit.
juce::String describeParameters (juce::AudioProcessor&);

} // namespace tovalen::render
