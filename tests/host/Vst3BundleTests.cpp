// Loads the built VST3 bundle through the framework's VST3 hosting, exactly as
// a DAW would, and checks what a host sees of the plug-in.
#include "plugin/PluginProcessor.h"
#include "support/HostRender.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{
// Each test loads the bundle afresh at 48 kHz with 512-frame blocks. The description is kept so
// that a second instance can be created from it later.
class Vst3Bundle : public testing::Test
{
protected:
    void SetUp() override
    {
        // The bundle path may be a symlink; it is resolved so that the directory check and the
        // type search see the real bundle.
        const juce::File bundle (juce::File (TOVALEN_VST3_BUNDLE).getLinkedTarget());
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());
        ASSERT_EQ (types.size(), 1);
        description = *types[0];

        juce::String error;
        instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// Builds a layout with a single input bus and a single output bus, one for each channel set.
juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST_F (Vst3Bundle, DescribesItselfAsAStereoEffect)
{
    EXPECT_EQ (description.name, "KW_Tovalen");
    EXPECT_EQ (description.version, "1.1.0");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_EQ (instance->getName(), "KW_Tovalen");
    EXPECT_FALSE (instance->acceptsMidi());
}

// Parameters are checked by position, so the order the host sees is part of what is tested: index
// i must carry expected[i]'s name and default text.
TEST_F (Vst3Bundle, ExposesTheTwentyParametersWithTheirDefaultTexts)
{
    struct Expected
    {
        const char* name;
        const char* text;
    };
    const Expected expected[] = {
        { "Delay Tempo", "1/4" },   { "Delay Tempo Offset", "1/4" }, { "Delay Time", "500.00" },
        { "Delay Time Offset", "750.00" }, { "Delay Sync", "Off" },  { "Delay Offset Sync", "Off" },
        { "Spread", "1.00" },       { "Repeats", "0.50" },          { "Speed 1", "-0.50" },
        { "Speed 2", "2.00" },      { "Speed 1 Snap", "On" },       { "Speed 2 Snap", "On" },
        { "Diffusion", "0.75" },    { "Shimmer", "0.75" },          { "Modulation", "0.50" },
        { "High Cut", "20000.00" }, { "Resonance", "0.00" },        { "Wet", "0.50" },
        { "Oversampling", "1" },    { "Bypass", "Off" },
    };
    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), 20);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), expected[i].name) << i;
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expected[i].text) << i;
    }
    // The host's bypass parameter must be the same "Bypass" that appears last in the list.
    ASSERT_NE (instance->getBypassParameter(), nullptr);
    EXPECT_EQ (instance->getBypassParameter()->getName (100), "Bypass");
}

TEST_F (Vst3Bundle, AcceptsOnlyStereoInToStereoOut)
{
    using Set = juce::AudioChannelSet;
    // Only matching stereo-to-stereo is accepted; mono on either side is refused.
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
}

// The seed of 7 makes the noise repeatable. Twenty blocks of noise are followed by 180 silent
// blocks, so the echo tail is processed too.
TEST_F (Vst3Bundle, ProcessesAudioWithoutProducingNonFiniteSamples)
{
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);
    for (int block = 0; block < 200; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < 512; ++t)
                buffer.setSample (c, t, block < 20 ? random.nextFloat() * 2.0f - 1.0f : 0.0f);
        instance->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < 512; ++t)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, t)));
    }
    instance->releaseResources();
}

// Each host is a maximum block paired with the block lengths it hands out; the last host varies
// its lengths, including a 31-frame block, all within its 2048 maximum.
TEST_F (Vst3Bundle, SoundsTheSameWhateverBlockTheHostPrepares)
{
    const auto input = test_support::hostPhrase (48000.0, 4.0);
    AudioPluginAudioProcessor own;
    const auto reference = test_support::renderInBlocks (own, input, 48000.0, 512, { 512 });
    struct Host
    {
        int preparedMax;
        std::vector<int> blocks;
    };
    for (const Host& host : { Host { 512, { 512 } }, Host { 64, { 64 } }, Host { 8192, { 8192 } },
                              Host { 2048, { 256, 2048, 31 } } })
    {
        // The same instance serves every host in turn, prepared anew for each maximum, and must
        // stay within -100 dB of the built-in processor.
        const auto output = test_support::renderInBlocks (*instance, input, 48000.0, host.preparedMax, host.blocks);
        const double difference = test_support::differenceDb (output, reference);
        std::printf ("VST3 prepared for %d: difference %.1f dB\n", host.preparedMax, difference);
        EXPECT_LE (difference, -100.0) << "prepared for " << host.preparedMax;
    }
}

TEST_F (Vst3Bundle, TellsTheHostItsTail)
{
    AudioPluginAudioProcessor own;
    own.prepareToPlay (48000.0, 512);
    instance->prepareToPlay (48000.0, 512);
    // The VST3's tail must match the processor's to within one sample period at 48 kHz.
    EXPECT_NEAR (instance->getTailLengthSeconds(), own.getTailLengthSeconds(), 1.0 / 48000.0);
    EXPECT_GT (instance->getTailLengthSeconds(), 2.0);

    // Full repeats never die away: the host is told so.
    auto* repeats = instance->getParameters()[7];
    ASSERT_EQ (repeats->getName (100), "Repeats");
    // A normalised 1.0 sets repeats to the top of its range. One silent block is processed so the
    // change has reached the processor before the tail is read again.
    repeats->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    EXPECT_TRUE (std::isinf (instance->getTailLengthSeconds()));
    instance->releaseResources();
}

// Hosts draw a parameter with a step count as a switch or a menu and keep its
// automation on the steps; without one, as a continuous slider.
TEST_F (Vst3Bundle, DiscreteParametersPublishTheirStepCounts)
{
    // A step count of 0 marks a continuous parameter. Only the listed indices are checked:
    // isDiscrete must agree with the count, and discrete ones must report exactly that count.
    constexpr int continuous = 0;
    struct Expected
    {
        int index;
        int steps; // as the host sees them; 0: continuous
    };
    const Expected expected[] = {
        { 0, 31 }, { 1, 31 }, { 2, continuous }, { 3, continuous }, { 4, 2 }, { 5, 2 }, { 6, continuous },
        { 15, continuous }, { 18, 4 }, { 19, 2 },
    };
    const auto& parameters = instance->getParameters();
    for (const auto& e : expected)
    {
        SCOPED_TRACE (parameters[e.index]->getName (100));
        EXPECT_EQ (parameters[e.index]->isDiscrete(), e.steps != continuous);
        if (e.steps != continuous)
        {
            EXPECT_EQ (parameters[e.index]->getNumSteps(), e.steps);
        }
    }
}

// Oversampling has four steps, at normalised 0, 1/3, 2/3 and 1. Each value the host writes must
// show as its nearest step and be saved as that step. For example, 0.3 shows as "1" and comes back
// as 1/3.
TEST_F (Vst3Bundle, OversamplingValuesFromTheHostLandOnItsSteps)
{
    auto* oversampling = instance->getParameters()[18];
    ASSERT_EQ (oversampling->getName (100), "Oversampling");

    struct Case
    {
        float saved;
        float restored;
        const char* text;
    };
    const Case cases[] = {
        { 0.3f, 1.0f / 3.0f, "1" }, { 0.1f, 0.0f, "0" }, { 0.6f, 2.0f / 3.0f, "2" }, { 0.9f, 1.0f, "3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.saved);
        // The host keeps the value it wrote; the plug-in shows and stores its step.
        oversampling->setValue (c.saved);
        EXPECT_EQ (oversampling->getCurrentValueAsText(), c.text);

        juce::MemoryBlock state;
        instance->getStateInformation (state);
        juce::String error;
        // A fresh instance loads the saved state, so the value read back comes from the stored
        // state and not from the value the host wrote.
        auto reloaded = format.createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (reloaded, nullptr) << error;
        reloaded->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        EXPECT_NEAR (reloaded->getParameters()[18]->getValue(), c.restored, 1e-6f);
    }
}
