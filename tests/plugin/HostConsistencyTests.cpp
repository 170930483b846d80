// The same session must sound the same in every host: whatever maximum block
// a host prepares, whatever block lengths it hands out, and whatever a
// broken upstream plug-in puts into the input. And hosts must be told the
// truth about the tail.
#include "plugin/PluginProcessor.h"
#include "support/CaseName.h"
#include "support/HostRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

using test_support::setPlainValue;

// A new processor for every render, so no delay-line or parameter state carries over from one run
// to the next.
juce::AudioBuffer<float> render (int preparedMax, const std::vector<int>& blocks, const juce::AudioBuffer<float>& input)
{
    AudioPluginAudioProcessor processor;
    return test_support::renderInBlocks (processor, input, rate, preparedMax, blocks);
}

// One host's behaviour: the maximum block it prepares for, and the block lengths it then hands out
// in turn. The name is what is printed beside the measured difference.
struct HostBlocks
{
    const char* name;
    int preparedMax;
    std::vector<int> blocks;
};

class HostBlockSize : public testing::TestWithParam<HostBlocks>
{
};
} // namespace

TEST_P (HostBlockSize, GivesTheSameSoundAsTheUsual512FrameHost)
{
    const auto input = test_support::hostPhrase (rate, 4.0);
    // The reference is the common host that prepares for, and always hands out, 512 frames.
    const auto reference = render (512, { 512 }, input);
    const auto& host = GetParam();
    const auto output = render (host.preparedMax, host.blocks, input);
    const double difference = test_support::differenceDb (output, reference);
    std::printf ("%s: difference %.1f dB\n", host.name, difference);
    EXPECT_LE (difference, -100.0);
}

// The irregular cases mix one-frame blocks, lengths that divide nothing, and blocks of the full
// maximum, each within the prepared size.
INSTANTIATE_TEST_SUITE_P (
    Processor, HostBlockSize,
    testing::Values (HostBlocks { "Prepared64", 64, { 64 } },
                     HostBlocks { "Prepared2048Fed256", 2048, { 256 } },
                     HostBlocks { "Prepared4096", 4096, { 4096 } },
                     HostBlocks { "Prepared8192AsArdourDoesForLv2", 8192, { 8192 } },
                     HostBlocks { "IrregularBlocksUpTo512", 512, { 1, 17, 512, 300, 64, 5, 211 } },
                     HostBlocks { "IrregularBlocksUpTo8192", 8192, { 8192, 1000, 3, 4095, 777 } }),
    test_support::CaseName());

// A NaN or infinity at frame 1000 of either channel must give exactly what a zero at that frame
// gives. The -999 dB requirement is stricter than the -100 dB used for block sizes.
TEST (Processor, OneBadInputSampleCountsAsSilenceAndTheEffectCarriesOn)
{
    const auto input = test_support::hostPhrase (rate, 4.0);
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
        for (int channel = 0; channel < 2; ++channel)
        {
            auto dirty = input, clean = input;
            dirty.setSample (channel, 1000, bad);
            clean.setSample (channel, 1000, 0.0f);
            const auto out = render (512, { 512 }, dirty);
            const auto expected = render (512, { 512 }, clean);
            ASSERT_TRUE (test_support::allFinite (out)) << bad << " on channel " << channel;
            EXPECT_EQ (test_support::differenceDb (out, expected), -999.0) << bad << " on channel " << channel;
            // A second later the echoes of the burst are still there.
            EXPECT_GT (out.getRMSLevel (0, 48000, 24000), 1.0e-3f);
        }
}

TEST (Processor, ReportsAFiniteTailThatFollowsTheSettings)
{
    AudioPluginAudioProcessor processor;
    processor.prepareToPlay (rate, 512);
    const double defaults = processor.getTailLengthSeconds();
    EXPECT_TRUE (std::isfinite (defaults));
    EXPECT_GT (defaults, 2.0);

    // With shimmer off and repeats lowered, the tail shrinks. Lengthening the base delay to 1500
    // then lengthens it again.
    setPlainValue (processor, "shimmer", 0.0f);
    setPlainValue (processor, "repeats", 0.3f);
    const double shorter = processor.getTailLengthSeconds();
    EXPECT_LT (shorter, defaults);
    setPlainValue (processor, "delay_time_base", 1500.0f);
    EXPECT_GT (processor.getTailLengthSeconds(), shorter);
}

TEST (Processor, ReportsAnInfiniteTailWhereTheSoundNeverDiesAway)
{
    struct Case
    {
        const char* id;
        float value;
    };
    // Each case uses a fresh processor at its defaults, and the tail is read without preparing or
    // processing.
    for (const Case c : { Case { "repeats", 1.0f }, Case { "shimmer", 1.0f }, Case { "filter_resonance", 1.0f } })
    {
        AudioPluginAudioProcessor processor;
        setPlainValue (processor, c.id, c.value);
        EXPECT_TRUE (std::isinf (processor.getTailLengthSeconds())) << c.id;
    }
}

TEST (Processor, TailOfTempoSyncedEchoesFollowsTheHostTempo)
{
    test_support::TempoPlayHead tempo;

    AudioPluginAudioProcessor processor;
    setPlainValue (processor, "shimmer", 0.0f);
    setPlainValue (processor, "delay_base_sync", 1.0f);
    // A quarter note is 0.5 s at 120 BPM and 1 s at 60 BPM. The offset is set to 0 so that the
    // synced base echo sets the tail.
    setPlainValue (processor, "delay_tempo_base", 15.0f); // "1/4"
    setPlainValue (processor, "delay_time_offset", 0.0f);
    processor.setPlayHead (&tempo);
    processor.prepareToPlay (rate, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    // The tempo is taken from the play head while a block is processed, so a block is run before
    // each tail reading.
    processor.processBlock (buffer, midi);
    const double at120 = processor.getTailLengthSeconds();
    tempo.bpm = 60.0;
    processor.processBlock (buffer, midi);
    EXPECT_GT (processor.getTailLengthSeconds(), at120 * 1.5);
}
