// Real-time factor of Tovalen against Dragonfly Hall Reverb, both loaded as
// LV2 plug-ins by the framework's LV2 host in one run: 48 kHz, 512-frame
// blocks, each plug-in at its defaults (Tovalen at 2x oversampling), the
// same input. Rounds alternate between the two so that a change in machine
// load hits both; each plug-in's best round counts.
// Usage: tovalen_rt_ratio [seconds of audio per round, default 20] [folder]
// where a folder holding another build's Tovalen.lv2 measures that build.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int rounds = 3;
constexpr double goalRatio = 3.0;
const char* const dragonflyHallUri = "https://github.com/michaelwillis/dragonfly-reverb";

std::unique_ptr<juce::AudioPluginInstance> load (juce::LV2PluginFormat& format, const juce::String& uri)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, uri);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
    if (instance == nullptr)
        std::fprintf (stderr, "%s: %s\n", uri.toRawUTF8(), error.toRawUTF8());
    return instance;
}

// Plucks of noise with silence between: both reverbs keep working on tails.
juce::AudioBuffer<float> makeInput (int frames)
{
    juce::AudioBuffer<float> x (2, frames);
    juce::Random random (3);
    for (int t = 0; t < frames; ++t)
    {
        const int inBeat = t % 24000;
        const float envelope = inBeat < 4800 ? 0.5f * (1.0f - static_cast<float> (inBeat) / 4800.0f) : 0.0f;
        for (int c = 0; c < 2; ++c)
            x.setSample (c, t, envelope * (2.0f * random.nextFloat() - 1.0f));
    }
    return x;
}

// Seconds of audio per CPU second over one pass of the input.
double realTimeFactor (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input)
{
    const int channels = std::max ({ 2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels() });
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    const std::clock_t start = std::clock();
    for (int at = 0; at + block <= input.getNumSamples(); at += block)
    {
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input, c, at, block);
        plugin.processBlock (buffer, midi);
    }
    const double cpuSeconds = static_cast<double> (std::clock() - start) / CLOCKS_PER_SEC;
    return (input.getNumSamples() / rate) / std::max (cpuSeconds, 1.0e-9);
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 20.0;
    juce::ScopedJuceInitialiser_GUI framework;
    juce::LV2PluginFormat format;
    const juce::String ownFolder = argc > 2 ? juce::String (argv[2])
                                            : juce::File (TOVALEN_LV2_BUNDLE).getParentDirectory().getFullPathName();
    format.searchPathsForPlugins (juce::FileSearchPath (ownFolder + ";/usr/lib/lv2;/usr/local/lib/lv2"), true, false);

    auto tovalen = load (format, TOVALEN_LV2_URI);
    auto dragonfly = load (format, dragonflyHallUri);
    if (tovalen == nullptr)
    {
        std::fprintf (stderr, "Tovalen's LV2 bundle did not load\n");
        return 1;
    }
    if (dragonfly == nullptr)
        std::fprintf (stderr, "Dragonfly Hall Reverb (Debian's dragonfly-reverb-lv2) did not load: Tovalen alone\n");

    const auto input = makeInput (static_cast<int> (seconds * rate));
    tovalen->prepareToPlay (rate, block);
    if (dragonfly != nullptr)
        dragonfly->prepareToPlay (rate, block);

    double bestTovalen = 0.0, bestDragonfly = 0.0;
    for (int round = 0; round < rounds; ++round)
    {
        bestTovalen = std::max (bestTovalen, realTimeFactor (*tovalen, input));
        if (dragonfly != nullptr)
            bestDragonfly = std::max (bestDragonfly, realTimeFactor (*dragonfly, input));
    }

    std::printf ("real-time factor at 48 kHz, 512-frame blocks, best of %d rounds of %.0f s:\n", rounds, seconds);
    std::printf ("  Tovalen (2x)            %8.1f\n", bestTovalen);
    if (dragonfly != nullptr)
    {
        const double ratio = bestTovalen / bestDragonfly;
        std::printf ("  Dragonfly Hall Reverb   %8.1f\n", bestDragonfly);
        std::printf ("  ratio %.2f; goal >= %.0f: %s\n", ratio, goalRatio, ratio >= goalRatio ? "meets" : "misses");
    }
    return 0;
}
