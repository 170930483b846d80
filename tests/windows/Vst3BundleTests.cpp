// Loads the Windows VST3 bundle through the framework's VST3 hosting, as a
// Windows DAW would, and checks what a host sees: identity, parameters, state
// chunks and the processed audio.
#include "ReferenceSignal.h"
#include "render/FixedTempoPlayHead.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace tovalen::windows_test
{
// Names a case in test output instead of dumping its bytes.
void PrintTo (const ReferenceCase& referenceCase, std::ostream* out) { *out << referenceCase.name; }
} // namespace tovalen::windows_test

namespace
{

using namespace tovalen::windows_test;

juce::String environmentOr (const char* name, const char* fallback)
{
    const auto* value = std::getenv (name);
    return juce::String (value != nullptr && *value != 0 ? value : fallback);
}

// The DLL inside the bundle: the framework's Windows VST3 hosting loads that
// file rather than the bundle folder.
juce::String bundleDll()
{
    return environmentOr ("TOVALEN_WINDOWS_VST3_DLL", TOVALEN_WINDOWS_VST3_DLL);
}

class Vst3Bundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto dll = bundleDll();
        ASSERT_TRUE (juce::File (dll).existsAsFile()) << "no plug-in at " << dll;

        format.findAllTypesForFile (types, dll);
        ASSERT_EQ (types.size(), 1) << "plug-in types found in " << dll;

        juce::String error;
        instance = format.createInstanceFromDescription (*types[0], referenceSampleRate, referenceBlockSize, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    const juce::Array<juce::AudioProcessorParameter*>& parameters() const { return instance->getParameters(); }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_F (Vst3Bundle, IdentifiesAsKwTovalenStereoEffect)
{
    const auto& description = *types[0];
    EXPECT_EQ (description.name, "KW_Tovalen");
    EXPECT_EQ (description.manufacturerName, "KW Audio");
    EXPECT_EQ (description.version, "1.1.0");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    EXPECT_EQ (instance->getName(), "KW_Tovalen");
    // Once prepared, the default settings ring on for seconds, not for ever.
    instance->prepareToPlay (48000.0, 512);
    const double tail = instance->getTailLengthSeconds();
    EXPECT_GT (tail, 2.0);
    EXPECT_TRUE (std::isfinite (tail));
    instance->releaseResources();
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
}

struct ParameterCase
{
    const char* id;
    const char* name;
    const char* defaultText;
    const char* otherText; // a legal setting away from the default
};

// In host order. Texts are the framework's defaults: two decimals for a step
// of 0.01, division names for the tempo choices, On/Off for switches.
const ParameterCase parameterTable[] = {
    { "delay_tempo_base", "Delay Tempo", "1/4", "1/8D" },
    { "delay_tempo_offset", "Delay Tempo Offset", "1/4", "2/1T" },
    { "delay_time_base", "Delay Time", "500.00", "375.00" },
    { "delay_time_offset", "Delay Time Offset", "750.00", "1234.56" },
    { "delay_base_sync", "Delay Sync", "Off", "On" },
    { "delay_offset_sync", "Delay Offset Sync", "Off", "On" },
    { "spread", "Spread", "1.00", "0.37" },
    { "repeats", "Repeats", "0.50", "0.81" },
    { "speed_0", "Speed 1", "-0.50", "1.25" },
    { "speed_1", "Speed 2", "2.00", "-1.73" },
    { "speed_snap_0", "Speed 1 Snap", "On", "Off" },
    { "speed_snap_1", "Speed 2 Snap", "On", "Off" },
    { "diffusion", "Diffusion", "0.75", "0.12" },
    { "shimmer", "Shimmer", "0.75", "0.33" },
    { "modulation_depth", "Modulation", "0.50", "0.91" },
    { "filter_cutoff", "High Cut", "20000.00", "4321.00" },
    { "filter_resonance", "Resonance", "0.00", "0.64" },
    { "wet", "Wet", "0.50", "0.27" },
    { "oversampling_factor", "Oversampling", "1", "3" },
    { "is_bypassed", "Bypass", "Off", "On" },
};
constexpr int parameterCount = static_cast<int> (std::size (parameterTable));

TEST_F (Vst3Bundle, ExposesTwentyParametersWithDefaultTexts)
{
    ASSERT_EQ (parameters().size(), parameterCount);
    for (int i = 0; i < parameterCount; ++i)
    {
        SCOPED_TRACE (juce::String ("parameter ") + juce::String (i));
        const auto* parameter = parameters()[i];
        EXPECT_EQ (parameter->getName (1024), parameterTable[i].name);
        EXPECT_EQ (parameter->getCurrentValueAsText(), parameterTable[i].defaultText);
        EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue());
    }

    // The host's bypass switch is the plug-in's own parameter, not an extra one.
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (1024), "Bypass");
}

TEST_F (Vst3Bundle, StateRoundTripsExactly)
{
    ASSERT_EQ (parameters().size(), parameterCount);

    // A setting away from every default, made from the plug-in's own text
    // parsing so that each value lies on its parameter's grid.
    std::vector<float> saved;
    for (int i = 0; i < parameterCount; ++i)
    {
        auto* parameter = parameters()[i];
        const auto value = parameter->getValueForText (parameterTable[i].otherText);
        parameter->setValueNotifyingHost (value);
        saved.push_back (value);
        EXPECT_EQ (parameter->getCurrentValueAsText(), parameterTable[i].otherText) << parameterTable[i].name;
    }

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // Move everything back to the defaults, which all differ from the saved setting.
    for (int i = 0; i < parameterCount; ++i)
    {
        auto* parameter = parameters()[i];
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        ASSERT_NE (parameter->getValue(), saved[(size_t) i]) << parameterTable[i].name;
    }

    instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    for (int i = 0; i < parameterCount; ++i)
    {
        const auto* parameter = parameters()[i];
        EXPECT_EQ (parameter->getValue(), saved[(size_t) i]) << parameterTable[i].name;
        EXPECT_EQ (parameter->getCurrentValueAsText(), parameterTable[i].otherText) << parameterTable[i].name;
    }

    // The restored plug-in writes the very same chunk again.
    juce::MemoryBlock again;
    instance->getStateInformation (again);
    EXPECT_TRUE (again == state) << "state chunk changed by a save/restore cycle:\n"
                                 << state.toString() << "\n--- became ---\n" << again.toString();
}

// The plug-in finds the Windows documents folder through the shell and writes
// its factory presets there when it starts, if they are missing.
TEST_F (Vst3Bundle, FactoryPresetsInstallIntoWindowsDocuments)
{
    const auto factory = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                             .getChildFile ("KW_Tovalen/Presets/Factory/0");
    ASSERT_TRUE (factory.getParentDirectory().deleteRecursively());
    ASSERT_FALSE (factory.exists());

    juce::String error;
    auto fresh = format.createInstanceFromDescription (*types[0], referenceSampleRate, referenceBlockSize, error);
    ASSERT_NE (fresh, nullptr) << error;

    const auto files = factory.findChildFiles (juce::File::findFiles, false, "*.tovalen");
    EXPECT_EQ (files.size(), 15) << factory.getFullPathName();
    for (const auto& file : files)
    {
        const auto document = juce::parseXML (file);
        ASSERT_NE (document, nullptr) << file.getFullPathName();
        EXPECT_TRUE (document->hasTagName ("STATE")) << file.getFullPathName();
    }
}

juce::AudioBuffer<float> readWav (const juce::File& file, double& sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> samples (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
    return samples;
}

double decibels (double ratio) { return 20.0 * std::log10 (juce::jmax (ratio, 1.0e-30)); }

int parameterIndexOf (const char* id)
{
    for (int i = 0; i < parameterCount; ++i)
        if (juce::String (parameterTable[i].id) == id)
            return i;
    return -1;
}

// The Linux build renders the same input with the same settings, block size
// and tempo (scripts/test-windows.sh runs tovalen-render for each case into
// the folder TOVALEN_LINUX_REFERENCE_DIR). The two C runtimes' maths functions
// differ in the last bits; nothing else may differ.
class OutputMatchesLinuxBuild : public Vst3Bundle,
                                public ::testing::WithParamInterface<ReferenceCase>
{
};

TEST_P (OutputMatchesLinuxBuild, WithinMinus90dB)
{
    const auto& settings = GetParam();
    const auto referenceDir = environmentOr ("TOVALEN_LINUX_REFERENCE_DIR", "");
    ASSERT_TRUE (referenceDir.isNotEmpty()) << "TOVALEN_LINUX_REFERENCE_DIR names no folder (run scripts/test-windows.sh)";
    const auto referenceFile = juce::File (referenceDir).getChildFile (juce::String (settings.name) + ".wav");

    double referenceRate = 0.0;
    const auto reference = readWav (referenceFile, referenceRate);
    const auto input = makeReferenceInput();
    const int frames = input.getNumSamples();
    ASSERT_EQ (reference.getNumChannels(), 2) << referenceFile.getFullPathName();
    ASSERT_EQ (referenceRate, referenceSampleRate);
    ASSERT_GE (reference.getNumSamples(), frames);

    // Settings as a host applies them: the plug-in's own text conversion, then
    // the normalised value, before playback starts.
    ASSERT_EQ (parameters().size(), parameterCount);
    for (const auto& [id, text] : settings.settings)
    {
        const int index = parameterIndexOf (id);
        ASSERT_GE (index, 0) << id;
        auto* parameter = parameters()[index];
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
        ASSERT_NE (parameter->getValue(), parameter->getDefaultValue()) << id << " = " << text << " is its default";
    }

    // The same host transport the Linux renderer supplies.
    tovalen::render::FixedTempoPlayHead playHead (referenceTempo);
    instance->setPlayHead (&playHead);
    instance->setNonRealtime (true);
    instance->prepareToPlay (referenceSampleRate, referenceBlockSize);

    juce::AudioBuffer<float> output (2, frames);
    juce::AudioBuffer<float> block (2, referenceBlockSize);
    juce::MidiBuffer midi;
    for (int position = 0; position < frames; position += referenceBlockSize)
    {
        const int length = juce::jmin (referenceBlockSize, frames - position);
        block.setSize (2, length, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, position, length);
        instance->processBlock (block, midi);
        playHead.advance (length);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, position, block, c, 0, length);
    }
    instance->releaseResources();
    instance->setPlayHead (nullptr);

    double referenceEnergy = 0.0, errorEnergy = 0.0, worstError = 0.0;
    int worstChannel = 0, worstFrame = 0;
    for (int c = 0; c < 2; ++c)
    {
        for (int t = 0; t < frames; ++t)
        {
            const double expected = reference.getSample (c, t);
            const double actual = output.getSample (c, t);
            ASSERT_TRUE (std::isfinite (actual)) << "channel " << c << " frame " << t;
            referenceEnergy += expected * expected;
            errorEnergy += (actual - expected) * (actual - expected);
            if (std::abs (actual - expected) > worstError)
            {
                worstError = std::abs (actual - expected);
                worstChannel = c;
                worstFrame = t;
            }
        }
    }

    const double referenceRms = std::sqrt (referenceEnergy / (2.0 * frames));
    const double errorRms = std::sqrt (errorEnergy / (2.0 * frames));
    const double errorDb = decibels (errorRms / referenceRms);
    std::printf ("%s: reference RMS %.1f dBFS, difference %.1f dB below it, largest sample difference %.3g (channel %d, frame %d)\n",
                 settings.name, decibels (referenceRms), -errorDb, worstError, worstChannel, worstFrame);

    ASSERT_GT (referenceRms, 1.0e-3) << "the reference render is silent";
    EXPECT_LE (errorDb, -90.0);
}

INSTANTIATE_TEST_SUITE_P (ReferenceCases, OutputMatchesLinuxBuild, ::testing::ValuesIn (referenceCases()),
                          test_support::CaseName {});

} // namespace
