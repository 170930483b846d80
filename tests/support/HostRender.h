#pragma once

// Renders audio through any juce::AudioProcessor, our own or a hosted
// bundle, the way a host does: prepare with a maximum block, then blocks of
// the lengths a host hands out.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace test_support
{

// A host's tempo and nothing else; the test may change it between blocks.
struct TempoPlayHead : juce::AudioPlayHead
{
    double bpm = 120.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};

// The processor's parameter with this id, or nullptr.
inline juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const char* id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            return ranged;
    return nullptr;
}

// Sets a parameter to a value in its own units, as a host does.
inline void setPlainValue (juce::AudioProcessor& processor, const char* id, float plain)
{
    auto* parameter = findParameter (processor, id);
    if (parameter == nullptr)
    {
        ADD_FAILURE() << "no parameter " << id;
        return;
    }
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// A deterministic stereo phrase: a short noise burst, a click on each
// channel later on, silence in between and after.
inline juce::AudioBuffer<float> hostPhrase (double rate, double seconds)
{
    const int frames = static_cast<int> (rate * seconds);
    juce::AudioBuffer<float> x (2, frames);
    x.clear();
    juce::Random random (1234);
    const int burst = static_cast<int> (rate * 0.1);
    for (int t = 0; t < std::min (burst, frames); ++t)
        for (int c = 0; c < 2; ++c)
            x.setSample (c, t, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    if (frames > static_cast<int> (rate * 1.3))
    {
        x.setSample (0, static_cast<int> (rate * 1.2), 0.9f);
        x.setSample (1, static_cast<int> (rate * 1.3), -0.9f);
    }
    return x;
}

// Prepares `processor` for `rate` and `preparedMax`, then runs `input`
// through it in blocks whose lengths cycle through `blocks`.
inline juce::AudioBuffer<float> renderInBlocks (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                                double rate, int preparedMax, const std::vector<int>& blocks)
{
    processor.setRateAndBufferSizeDetails (rate, preparedMax);
    processor.prepareToPlay (rate, preparedMax);
    juce::AudioBuffer<float> output (input);
    juce::AudioBuffer<float> scratch (2, preparedMax);
    juce::MidiBuffer midi;
    size_t next = 0;
    for (int start = 0; start < input.getNumSamples();)
    {
        const int n = std::min ({ blocks[next++ % blocks.size()], preparedMax, input.getNumSamples() - start });
        scratch.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            scratch.copyFrom (c, 0, input, c, start, n);
        processor.processBlock (scratch, midi);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, scratch, c, 0, n);
        start += n;
    }
    processor.releaseResources();
    return output;
}

// Energy of a - b relative to the energy of b, in dB (-999 when identical).
inline double differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double signal = 0.0, error = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < std::min (a.getNumSamples(), b.getNumSamples()); ++t)
        {
            const double d = static_cast<double> (a.getSample (c, t)) - static_cast<double> (b.getSample (c, t));
            signal += static_cast<double> (b.getSample (c, t)) * static_cast<double> (b.getSample (c, t));
            error += d * d;
        }
    if (error == 0.0)
        return -999.0;
    return 10.0 * std::log10 (error / signal);
}

inline bool allFinite (const juce::AudioBuffer<float>& x)
{
    for (int c = 0; c < x.getNumChannels(); ++c)
        for (int t = 0; t < x.getNumSamples(); ++t)
            if (! std::isfinite (x.getSample (c, t)))
                return false;
    return true;
}

} // namespace test_support
