#include "TestPhrase.h"

#include <cmath>
#include <vector>

namespace tovalen::render
{

namespace
{
constexpr double phraseSeconds = 3.5;
constexpr float peakLevel = 0.5f; // -6 dBFS leaves headroom for the echoes

// Karplus-Strong string: a burst of noise circulating in a delay one period
// long, averaged on every pass so the highs die first.
void addPluck (juce::AudioBuffer<float>& out, double startSeconds, double frequency, float pan, juce::Random& random)
{
    const auto sampleRate = testPhraseSampleRate;
    const int start = static_cast<int> (startSeconds * sampleRate);
    const int period = juce::jmax (2, static_cast<int> (std::lround (sampleRate / frequency)));
    std::vector<float> loop (static_cast<size_t> (period));
    for (auto& s : loop)
        s = random.nextFloat() * 2.0f - 1.0f;

    const float gains[2] = { std::sqrt (1.0f - pan), std::sqrt (pan) };
    constexpr float damping = 0.985f;
    size_t index = 0;
    for (int t = start; t < out.getNumSamples(); ++t)
    {
        const auto next = (index + 1) % loop.size();
        const float y = loop[index];
        loop[index] = damping * 0.5f * (loop[index] + loop[next]);
        index = next;
        for (int c = 0; c < 2; ++c)
            out.addSample (c, t, gains[c] * y);
    }
}

// Kick drum: a sine falling from 150 Hz to 50 Hz with a short noise click.
void addDrum (juce::AudioBuffer<float>& out, double startSeconds, juce::Random& random)
{
    const auto sampleRate = testPhraseSampleRate;
    const int start = static_cast<int> (startSeconds * sampleRate);
    const int length = static_cast<int> (0.6 * sampleRate);
    double phase = 0.0;
    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const double time = i / sampleRate;
        const double frequency = 50.0 + 100.0 * std::exp (-time * 25.0);
        phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;
        const double body = std::sin (phase) * std::exp (-time * 7.0);
        const double click = (random.nextDouble() * 2.0 - 1.0) * std::exp (-time * 300.0) * 0.5;
        const auto y = static_cast<float> (1.5 * (body + click));
        out.addSample (0, start + i, y);
        out.addSample (1, start + i, y);
    }
}
} // namespace

juce::AudioBuffer<float> makeTestPhrase()
{
    juce::AudioBuffer<float> out (2, static_cast<int> (phraseSeconds * testPhraseSampleRate));
    out.clear();
    juce::Random random (0x70a1e);

    // A minor arpeggio, alternating sides, then the drum under a last note.
    addPluck (out, 0.10, 220.00, 0.35f, random);
    addPluck (out, 0.55, 261.63, 0.65f, random);
    addPluck (out, 1.00, 329.63, 0.35f, random);
    addPluck (out, 1.45, 440.00, 0.65f, random);
    addDrum (out, 2.00, random);
    addPluck (out, 2.00, 392.00, 0.5f, random);

    // Fade the last notes out instead of cutting them off with a click.
    const int fadeLength = static_cast<int> (0.5 * testPhraseSampleRate);
    out.applyGainRamp (out.getNumSamples() - fadeLength, fadeLength, 1.0f, 0.0f);

    const auto peak = out.getMagnitude (0, out.getNumSamples());
    if (peak > 0.0f)
        out.applyGain (peakLevel / peak);
    return out;
}

} // namespace tovalen::render
