#pragma once

// Shared by the fuzz targets: one framework set-up per process, a private
// HOME for the preset folder, and property checks that stop the process so
// the fuzzer (or the replay of a kept input) reports the input at fault.

#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/TemporaryHome.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz_support
{

// Kept alive for the whole run: building a processor installs the factory
// presets, far too slow to repeat for every input.
struct Framework
{
    test_support::TemporaryHome& home;
};

// A target's rig (its processors and buffers), built on the first input and
// kept for the rest: building is far slower than one input.
template <typename Rig>
Rig& onePerProcess()
{
    static Rig instance;
    return instance;
}

inline Framework& framework()
{
    // The private HOME goes at exit. The framework is never shut down: some
    // of its statics are made after this one and are gone by then.
    static test_support::TemporaryHome home ("tovalen-fuzz");
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    static Framework instance { home };
    juce::ignoreUnused (initialiser);
    return instance;
}

[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "property violated: %s\n", what);
    std::fflush (stderr);
    std::abort();
}

inline void require (bool condition, const char* what)
{
    if (! condition)
        fail (what);
}

inline std::vector<float> parameterValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

inline void requireParametersInRange (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        require (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "every parameter stays within 0..1");
    }
}

// Each input starts from the same parameters, so a kept input replays alike.
inline void setDefaults (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

// Values away from every default, so a restore that skips one shows.
inline void setAwayFromDefaults (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
}

} // namespace fuzz_support
