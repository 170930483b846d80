#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "support/MessagePump.h"
#include "support/TemporaryHome.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace presets_test
{

// Each test runs with a private HOME, so the documents folder the plug-in
// uses is a temporary one and never the user's.
class TemporaryHomeTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (temporaryHome.isValid()); }

    juce::File presetFolder() const { return temporaryHome.presetFolder(); }

    test_support::TemporaryHome temporaryHome { "tovalen-presets-test" };
    const juce::File& home = temporaryHome.folder;
};

} // namespace presets_test

namespace juce
{
inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "{ \"" << strings.joinIntoString ("\", \"") << "\" }";
}
} // namespace juce

namespace presets_test
{

using test_support::pumpMessages;

inline std::vector<float> parameterValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// Normalised values away from every default, different per parameter.
inline void setOddValues (juce::AudioProcessor& processor, float seed = 0.0f)
{
    int index = 0;
    for (auto* parameter : processor.getParameters())
    {
        const auto odd = std::fmod (0.137f + seed + 0.291f * (float) index++, 1.0f);
        parameter->setValueNotifyingHost (odd);
        // Switches and coarse steps may round back to the default.
        if (parameter->getValue() == parameter->getDefaultValue())
            parameter->setValueNotifyingHost (1.0f - parameter->getDefaultValue());
    }
}

inline juce::AudioProcessorParameter* parameterWithId (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID() == id)
                return parameter;
    return nullptr;
}

} // namespace presets_test
