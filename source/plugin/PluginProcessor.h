#pragma once

#include "engine/MemoryArena.h"
#include "engine/Engine.h"
#include "plugin/Parameters.h"
#include "presets/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class AudioPluginAudioProcessor : public juce::AudioProcessor
{
    // The first member: built right after the base and destroyed last, so it
    // is listening before any parameter exists and until all are gone.
    qvt::Presets presets;

public:
    AudioPluginAudioProcessor();
    ~AudioPluginAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const tovalen::ParameterSet& parameters() const { return params; }
    qvt::Presets& getPresets() { return presets; }

    // Echo settings in force, as normalised positions on the range of the
    // parameter that sets each (0: left echo, 1: offset echo). Written by the
    // audio thread, polled by the editor; a stale read only affects a display.
    std::array<std::atomic<float>, 2> displayedDelayPositions {};

    // Host rates the engine is built for; at anything else audio passes through.
    static constexpr double minimumSampleRate = 8000.0;
    static constexpr double maximumSampleRate = 768000.0;

    // True once prepareToPlay has built an engine that processBlock runs.
    bool isEngineReady() const { return engineReady; }

private:
    float hostTempo() const;

    // Tempo of the last block, for tail reports between blocks.
    std::atomic<float> lastTempo { 120.0f };

    tovalen::MemoryArena arena;
    tovalen::EngineState* engine = nullptr; // first allocation of the arena
    bool engineReady = false;
    tovalen::ParameterSet params;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessor)
};
