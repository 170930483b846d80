#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/SignalBuffer.h"
#include "engine/TailLength.h"
#include "plugin/Diagnostics.h"
#include "plugin/ParameterMapping.h"
#include "plugin/SubBlockSplitter.h"
#include "presets/StateDocument.h"

#include <cmath>

namespace
{
#if JUCE_DEBUG
constexpr int juceDebug = 1;
#else
constexpr int juceDebug = 0;
#endif

} // namespace

AudioPluginAudioProcessor::AudioPluginAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      presets (qvt::makePresetsConfig (*this))
{
    for (auto& position : displayedDelayPositions)
        position.store (0.0f);

    params = tovalen::createParameters (*this);

    quorvanth::print_build_info();
    quorvanth::debug_print ("[AudioPluginAudioProcessor::AudioPluginAudioProcessor]  JUCE_DEBUG = %d\n", juceDebug);

    presets.installFactoryPresets();
}

AudioPluginAudioProcessor::~AudioPluginAudioProcessor()
{
    tovalen::release (arena);
}

const juce::String AudioPluginAudioProcessor::getName() const { return "KW_Tovalen"; }

void AudioPluginAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engineReady = false;
    engine = nullptr;
    tovalen::release (arena);

    if (! std::isfinite (sampleRate) || sampleRate < minimumSampleRate || sampleRate > maximumSampleRate
        || maximumExpectedSamplesPerBlock < 1)
        return;

    const auto srf = static_cast<float> (sampleRate);
    // The engine's block length is part of its sound, so it is the same
    // whatever the host announces; the splitter cuts longer host blocks.
    constexpr int block = tovalen::engineBlockLength;

    // The arena is exactly what the engine takes at this rate and block
    // length, found by a measuring pass over the same allocations.
    const uint32_t size = tovalen::arenaBytes (srf, block);
    if (size == 0)
        return;
    tovalen::create (arena, size);
    engine = tovalen::allocArray<tovalen::EngineState> (arena, 1);
    if (engine != nullptr)
        tovalen::tovalen_prepare (*engine, srf, block, arena);
    if (engine == nullptr || arena.exhausted)
    {
        engine = nullptr;
        tovalen::release (arena);
        return;
    }
    engineReady = true;
}

void AudioPluginAudioProcessor::releaseResources() {}

void AudioPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int frames = buffer.getNumSamples();
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, frames);

    // Without an engine (not prepared, unusable host settings, no memory) or
    // without a stereo pair, audio passes through unchanged.
    if (! engineReady || buffer.getNumChannels() < 2 || frames < 1)
        return;

    const float bpm = hostTempo();
    lastTempo.store (bpm, std::memory_order_relaxed);
    const auto echoes = tovalen::resolveEchoTimes (params, engine->sampleRate, bpm);
    displayedDelayPositions[0].store (echoes.displayedBase, std::memory_order_relaxed);
    displayedDelayPositions[1].store (echoes.displayedOffset, std::memory_order_relaxed);

    tovalen::SignalBuffer io;
    io.channels = 2;
    io.frames = frames;
    io.channel[0] = buffer.getWritePointer (0);
    io.channel[1] = buffer.getWritePointer (1);

    const int cap = std::min (tovalen::blockCap (*engine), tovalen::engineBlockLength);
    const int refreshPeriod = static_cast<int> (static_cast<float> (getSampleRate())) / 100;
    tovalen::SubBlockSplitter splitter (io, cap, refreshPeriod);
    tovalen::SignalBuffer sub;
    while (splitter.next (sub))
    {
        if (splitter.refresh)
            tovalen::writeEngineInputs (*engine, tovalen::mapEngineInputs (params, echoes));
        tovalen::tovalen_main (*engine, sub);
    }
}

float AudioPluginAudioProcessor::hostTempo() const
{
    // 120 beats per minute when there is no play head or it gives no tempo;
    // a non-finite tempo from a host counts as absent.
    double bpm = 120.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            bpm = position->getBpm().orFallback (120.0);
    return std::isfinite (bpm) ? static_cast<float> (bpm) : 120.0f;
}

double AudioPluginAudioProcessor::getTailLengthSeconds() const
{
    // Hosts ask from any thread, often before the first block: work from the
    // parameters alone (atomic reads), never from the engine's state.
    const double rate = getSampleRate();
    const float sampleRate = rate >= minimumSampleRate && rate <= maximumSampleRate ? static_cast<float> (rate) : 48000.0f;
    const auto echoes = tovalen::resolveEchoTimes (params, sampleRate, lastTempo.load (std::memory_order_relaxed));
    return tovalen::tailSeconds (tovalen::mapEngineInputs (params, echoes), sampleRate, tovalen::engineBlockLength);
}
bool AudioPluginAudioProcessor::acceptsMidi() const { return false; }
bool AudioPluginAudioProcessor::producesMidi() const { return false; }
bool AudioPluginAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorParameter* AudioPluginAudioProcessor::getBypassParameter() const
{
    return params.isBypassed;
}

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor()
{
    return new AudioPluginAudioProcessorEditor (*this);
}

bool AudioPluginAudioProcessor::hasEditor() const { return true; }
int AudioPluginAudioProcessor::getNumPrograms() { return 1; }
int AudioPluginAudioProcessor::getCurrentProgram() { return 0; }
void AudioPluginAudioProcessor::setCurrentProgram (int) {}
const juce::String AudioPluginAudioProcessor::getProgramName (int index) { return "Program " + juce::String (index); }
void AudioPluginAudioProcessor::changeProgramName (int, const juce::String&) {}

void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    copyXmlToBinary (*qvt::createStateXml (*this), destData);
}

void AudioPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Same acceptance as getXmlFromBinary, with over-deep documents refused
    // before they reach the recursive parser.
    if (auto xml = qvt::readStateChunk (data, sizeInBytes))
        qvt::applyStateXml (*this, *xml);
}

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
