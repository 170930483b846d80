/*
 * Tests the processor's host-facing shell: its reported name, program, tail, latency, MIDI and
 * editor flags, bypass parameter and bus names, the bus layouts it accepts, and the build
 * information it prints to standard output when constructed. It also checks that audio passes
 * through unchanged whenever the engine is not built, either because prepareToPlay was never
 * called or because the host gave an unusable rate or block size. The helpers layout, fillRamp and
 * expectPassThrough build the inputs these cases share.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout of exactly one input and one output bus.
juce::AudioProcessor::BusesLayout layout (const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

// Sample t of channel 0 holds 0.001 x (t + 1) and channel 1 its negative: no sample is zero and
// the channels differ, so a cleared, swapped or shifted channel shows.
void fillRamp (juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int t = 0; t < buffer.getNumSamples(); ++t)
            buffer.setSample (c, t, 0.001f * static_cast<float> (t + 1) * (c == 0 ? 1.0f : -1.0f));
}

// Runs one stereo block of a ramp through the processor and checks that
// every sample comes out as it went in.
void expectPassThrough (AudioPluginAudioProcessor& processor, int frames)
{
    // expected is copied before processing, and the comparison below is bit-exact.
    juce::AudioBuffer<float> buffer (2, frames), expected (2, frames);
    fillRamp (buffer);
    expected.makeCopyOf (buffer);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < frames; ++t)
            ASSERT_EQ (buffer.getSample (c, t), expected.getSample (c, t)) << "channel " << c << " frame " << t;
}
} // namespace

TEST (ProcessorShell, ReportsItsIdentity)
{
    AudioPluginAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "KW_Tovalen");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Program 0");
    // The default settings ring on for a while, and not for ever.
    EXPECT_GT (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (std::isfinite (processor.getTailLengthSeconds()));
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    ASSERT_NE (processor.getBypassParameter(), nullptr);
    // The cast is needed to reach the parameter id.
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (processor.getBypassParameter())->getParameterID(), "is_bypassed");
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorShell, AcceptsStereoOrFullyDisabledBusesOnly)
{
    AudioPluginAudioProcessor processor;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    // Only stereo to stereo and both buses disabled are accepted; mono and mixed layouts are
    // refused.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },  { Set::mono(), Set::mono(), false },
        { Set::stereo(), Set::mono(), false },   { Set::mono(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), true }, { Set::disabled(), Set::stereo(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout (c.in, c.out)), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (ProcessorShell, WritesTheBuildInformationAtConstruction)
{
    // The processor lives in an inner scope, so the capture covers both its construction and its
    // destruction.
    testing::internal::CaptureStdout();
    {
        AudioPluginAudioProcessor processor;
    }
    const juce::String out (testing::internal::GetCapturedStdout());
    // trimEnd drops the trailing newline so that fromLines yields no empty last line.
    const auto lines = juce::StringArray::fromLines (out.trimEnd());

    ASSERT_GE (lines.size(), 6);
    EXPECT_TRUE (lines[0].startsWith ("[quorvanth::print_build_info]  Build timestamp: "));
    EXPECT_EQ (lines[1], "[quorvanth::print_build_info]  Context:");
    for (const char* name : { "QN_OS_WINDOWS = 0", "QN_OS_LINUX = 1", "QN_POINTER_BITS = 64", "QN_ARCH_X64", "QN_SIMD",
                              "QN_DEBUG = ", "QN_ASSERT(condition) = ", "QN_DEBUG_BREAK() = ", "QN_PROFILER = 0" })
        EXPECT_TRUE (out.contains ("[quorvanth::print_build_info]      " + juce::String (name))) << name;
    const int features = lines.indexOf ("[quorvanth::print_build_info]  Features");
    // Greater than 1 because the two header lines checked above come first.
    ASSERT_GT (features, 1);
    EXPECT_EQ (lines[features + 2], "[quorvanth::print_build_info]  ");
    EXPECT_EQ (lines[features + 3], "[AudioPluginAudioProcessor::AudioPluginAudioProcessor]  JUCE_DEBUG = 0");
}

TEST (ProcessorShell, PassesAudioThroughWhenNotPrepared)
{
    AudioPluginAudioProcessor processor;
    expectPassThrough (processor, 256);
}

TEST (ProcessorShell, UnusableHostSettingsLeaveTheEngineUnbuilt)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double rate;
        int block;
    };
    // Each case gets a fresh processor; a NaN, zero, very low or very high rate, or a zero block
    // size, must leave the engine unbuilt.
    for (const Case c : { Case { nan, 512 }, Case { 0.0, 512 }, Case { 4000.0, 512 }, Case { 2.0e6, 512 }, Case { 48000.0, 0 } })
    {
        AudioPluginAudioProcessor processor;
        processor.prepareToPlay (c.rate, c.block);
        EXPECT_FALSE (processor.isEngineReady()) << c.rate << " " << c.block;
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", block " << c.block);
        // Even after a refused prepare, a 64-sample block must pass through unchanged.
        expectPassThrough (processor, 64);
    }
}
