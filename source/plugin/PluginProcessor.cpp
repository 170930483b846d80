#include "plugin/PluginProcessor.h"

#include "engine/SignalBuffer.h"
#include "plugin/Diagnostics.h"
#include "plugin/SubBlockSplitter.h"

#include <cmath>

namespace
{
#if JUCE_DEBUG
constexpr int juceDebug = 1;
#else
constexpr int juceDebug = 0;
#endif

// Host rates the engine is built for; anything else passes audio through.
constexpr double minimumSampleRate = 8000.0;
constexpr double maximumSampleRate = 768000.0;
// Base arena: 2 x 21 MiB up to 48 kHz, growing in proportion above.
constexpr uint32_t arenaBytesAt48k = 22020096u;

uint32_t baseArenaSize (float sampleRate)
{
    const uint32_t perHalf = sampleRate <= 48000.0f
                                 ? arenaBytesAt48k
                                 : static_cast<uint32_t> (sampleRate * static_cast<float> (arenaBytesAt48k) / 48000.0f);
    return 2u * perHalf;
}
} // namespace

AudioPluginAudioProcessor::AudioPluginAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    for (auto& position : displayedDelayPositions)
        position.store (0.0f);

    params = tovalen::createParameters (*this);

    quorvanth::print_build_info();
    quorvanth::debug_print ("[AudioPluginAudioProcessor::AudioPluginAudioProcessor]  JUCE_DEBUG = %d\n", juceDebug);
}

AudioPluginAudioProcessor::~AudioPluginAudioProcessor()
{
    tovalen::release (arena);
}

const juce::String AudioPluginAudioProcessor::getName() const { return "KW_Tovalen"; }

void AudioPluginAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engineReady = false;
    tovalen::release (arena);

    if (! std::isfinite (sampleRate) || sampleRate < minimumSampleRate || sampleRate > maximumSampleRate
        || maximumExpectedSamplesPerBlock < 1)
        return;

    const auto srf = static_cast<float> (sampleRate);
    tovalen::create (arena, baseArenaSize (srf));
}

void AudioPluginAudioProcessor::releaseResources() {}

void AudioPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int frames = buffer.getNumSamples();
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, frames);

    if (! engineReady || buffer.getNumChannels() < 2)
        return;
}

double AudioPluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool AudioPluginAudioProcessor::acceptsMidi() const { return false; }
bool AudioPluginAudioProcessor::producesMidi() const { return false; }
bool AudioPluginAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorParameter* AudioPluginAudioProcessor::getBypassParameter() const
{
    return params.isBypassed;
}

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool AudioPluginAudioProcessor::hasEditor() const { return true; }
int AudioPluginAudioProcessor::getNumPrograms() { return 1; }
int AudioPluginAudioProcessor::getCurrentProgram() { return 0; }
void AudioPluginAudioProcessor::setCurrentProgram (int) {}
const juce::String AudioPluginAudioProcessor::getProgramName (int index) { return "Program " + juce::String (index); }
void AudioPluginAudioProcessor::changeProgramName (int, const juce::String&) {}

void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void AudioPluginAudioProcessor::setStateInformation (const void*, int) {}

bool AudioPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::stereo() && output != juce::AudioChannelSet::disabled())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AudioPluginAudioProcessor();
}
