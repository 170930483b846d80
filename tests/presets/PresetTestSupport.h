#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace presets_test
{

// Points HOME at a fresh folder for the duration of a test, so that the
// documents folder the plug-in uses is a temporary one and never the user's.
class TemporaryHomeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* previous = std::getenv ("HOME"))
        {
            hadHome = true;
            savedHome = previous;
        }

        home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("tovalen-presets-test", "", false);
        ASSERT_TRUE (home.createDirectory().wasOk());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (hadHome)
            ::setenv ("HOME", savedHome.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");

        // Undo permission changes a test made, then remove everything
        // without following links.
        for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findDirectories,
                                                               juce::File::FollowSymlinks::no))
            entry.getFile().setReadOnly (false);
        home.deleteRecursively (false);
    }

    juce::File presetFolder() const
    {
        return home.getChildFile ("Documents").getChildFile ("KW_Tovalen").getChildFile ("Presets");
    }

    juce::File home;

private:
    bool hadHome = false;
    juce::String savedHome;
};

} // namespace presets_test

namespace juce
{
inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "{ \"" << strings.joinIntoString ("\", \"") << "\" }";
}

// The framework's own one-message dispatch step. MessageManager::runDispatchLoopUntil
// wraps it but exists only in builds with modal loops, which this one has not.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace presets_test
{

// Runs the message loop (timers included) on this thread for a while.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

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
