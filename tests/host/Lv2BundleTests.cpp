// Loads the built LV2 bundle through the framework's LV2 hosting, as an LV2
// host does: it must sound like the VST3 and the processor itself, whatever
// block it is prepared for, and its division labels must reach the divisions.
#include "plugin/PluginProcessor.h"
#include "support/HostRender.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdio>

#if defined(TOVALEN_LV2_BUNDLE)

namespace
{
// Each test gets a freshly loaded instance of the LV2 bundle, found through its URI and prepared
// at 48 kHz for blocks of up to 8192 frames.
class Lv2Bundle : public testing::Test
{
protected:
    void SetUp() override
    {
        const juce::File bundle (TOVALEN_LV2_BUNDLE);
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        // The LV2 format can only resolve the plug-in's URI once it has searched the folder that
        // holds the bundle, so the parent directory is given here rather than the bundle itself.
        format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);

        juce::OwnedArray<juce::PluginDescription> types;
        // Exactly one description must match the URI; the first one is instantiated below.
        format.findAllTypesForFile (types, TOVALEN_LV2_URI);
        ASSERT_EQ (types.size(), 1);

        juce::String error;
        // Ardour prepares LV2 plug-ins for 8192 frames.
        instance = format.createInstanceFromDescription (*types[0], 48000.0, 8192, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    // Finds the parameter by its host-visible name, keeping the first match. A miss is recorded as
    // a non-fatal failure and returns null, so callers must assert on the result before using it.
    juce::AudioProcessorParameter* parameter (const juce::String& name)
    {
        for (auto* p : instance->getParameters())
            if (p->getName (100) == name)
                return p;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
    }

    juce::LV2PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

} // namespace

TEST_F (Lv2Bundle, SoundsLikeTheProcessorWhateverBlockItIsPreparedFor)
{
    const auto input = test_support::hostPhrase (48000.0, 4.0);
    AudioPluginAudioProcessor own;
    // The reference comes from the processor built into the test, rendered in 512-frame blocks;
    // the LV2 output must match it to within -100 dB.
    const auto reference = test_support::renderInBlocks (own, input, 48000.0, 512, { 512 });
    // The same LV2 instance is rendered twice, once prepared for 8192 frames and once for 512,
    // each time fed blocks of the size it was prepared for.
    for (const int prepared : { 8192, 512 })
    {
        const auto output = test_support::renderInBlocks (*instance, input, 48000.0, prepared, { prepared });
        const double difference = test_support::differenceDb (output, reference);
        std::printf ("LV2 prepared for %d: difference %.1f dB\n", prepared, difference);
        EXPECT_LE (difference, -100.0) << "prepared for " << prepared;
    }
}

TEST_F (Lv2Bundle, EveryDivisionLabelReachesItsDivision)
{
    for (const char* name : { "Delay Tempo", "Delay Tempo Offset" })
    {
        auto* division = parameter (name);
        ASSERT_NE (division, nullptr);
        // 31 steps means index i sits at the normalised value i/30; for example, label 15 must
        // read back as 0.5.
        EXPECT_EQ (division->getNumSteps(), 31) << name;
        const auto labels = division->getAllValueStrings();
        ASSERT_EQ (labels.size(), 31) << name;
        for (int i = 0; i < labels.size(); ++i)
        {
            const float value = division->getValueForText (labels[i]);
            EXPECT_NEAR (value, static_cast<float> (i) / 30.0f, 1.0e-6f) << name << " " << labels[i];
            // Each label must go from text to value and back to the same text unchanged.
            EXPECT_EQ (division->getText (value, 100), labels[i]) << name;
        }
        EXPECT_EQ (labels[15], "1/4");
    }
}

// Picking "1/2" by its label through the host must give what the built-in processor gives with
// index 18 set directly. Shimmer is off on both sides.
TEST_F (Lv2Bundle, ADivisionChosenByItsLabelSetsTheEchoTime)
{
    // Through the host: sync on, "1/2" picked by its label from the menu.
    auto* sync = parameter ("Delay Sync");
    auto* division = parameter ("Delay Tempo");
    auto* shimmer = parameter ("Shimmer");
    ASSERT_TRUE (sync != nullptr && division != nullptr && shimmer != nullptr);
    sync->setValueNotifyingHost (1.0f);
    // The normalised value looked up from the label is expected to be 18/30, or 0.6.
    division->setValueNotifyingHost (division->getValueForText ("1/2"));
    shimmer->setValueNotifyingHost (0.0f);

    AudioPluginAudioProcessor own;
    test_support::setPlainValue (own, "delay_base_sync", 1.0f);
    test_support::setPlainValue (own, "delay_tempo_base", 18.0f); // "1/2"
    test_support::setPlainValue (own, "shimmer", 0.0f);

    const auto input = test_support::hostPhrase (48000.0, 4.0);
    const auto reference = test_support::renderInBlocks (own, input, 48000.0, 512, { 512 });
    const auto output = test_support::renderInBlocks (*instance, input, 48000.0, 8192, { 8192 });
    EXPECT_LE (test_support::differenceDb (output, reference), -100.0);
}

#endif
