// Whole renders through the processor, as a host drives it, held against
// what earlier builds made of the same input: every factory preset and a
// small table of settings.
//
// Two guards. RenderRegression.OutputIsBitIdentical hashes every bit of a
// 48 kHz render and compares with the hashes below: a refactoring must leave
// it untouched. RenderRegression.OutputStaysWithinFloatRounding compares a
// 48 kHz render with the reference render stored beside this file and
// asks the difference to stay 100 dB below the signal: an arithmetic change
// (reordered sums, vector paths) may move the bits, not the sound.
//
// After an intended change: TOVALEN_PRINT_RENDER_HASHES=1 prints fresh hash
// rows and how far below the signal each difference lies;
// TOVALEN_WRITE_REFERENCE_RENDERS=1 rewrites the reference renders
// (only when the sound is meant to change).
#include "plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"
#include "support/CaseName.h"
#include "support/HostRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int blockSize = 512;

bool flagSet (const char* name)
{
    const char* flag = std::getenv (name);
    return flag != nullptr && *flag != '\0' && *flag != '0';
}

// One parameter change, in plain units, at a frame of the render (0: before it starts).
struct Change
{
    const char* id;
    float plain;
    double atSeconds = 0.0;
};

struct RenderCase
{
    std::string name;
    int preset = -1; // index into the factory presets, or -1 for the defaults
    std::vector<Change> changes;
};

std::string presetCaseName (int index)
{
    std::string name = "Preset_";
    for (const char* p = qvt::factoryPresets[index].fileName; *p != '\0' && *p != '.'; ++p)
        name += std::isalnum (static_cast<unsigned char> (*p)) ? *p : '_';
    return name;
}

std::vector<RenderCase> renderCases()
{
    std::vector<RenderCase> cases;
    for (int p = 0; p < qvt::numFactoryPresets; ++p)
        cases.push_back ({ presetCaseName (p), p, {} });

    // Settings the presets leave out: each oversampling factor, the resonant
    // filter, full repeats at the shortest echo, free speeds, tempo sync and
    // time changes during the render (jump fades, ramps, loop length changes).
    cases.push_back ({ "Defaults1x", -1, { { "oversampling_factor", 0.0f } } });
    cases.push_back ({ "Defaults2x", -1, {} });
    cases.push_back ({ "ResonantFilter4x", -1,
                       { { "oversampling_factor", 2.0f }, { "filter_cutoff", 2500.0f }, { "filter_resonance", 0.9f } } });
    cases.push_back ({ "FullRepeatsShortEcho8x", -1,
                       { { "oversampling_factor", 3.0f }, { "repeats", 1.0f }, { "delay_time_base", 50.0f },
                         { "delay_time_offset", 0.0f }, { "spread", 0.3f } } });
    cases.push_back ({ "FreeSpeedsFullModulation", -1,
                       { { "speed_snap_0", 0.0f }, { "speed_snap_1", 0.0f }, { "speed_0", 0.7f }, { "speed_1", -1.3f },
                         { "modulation_depth", 1.0f }, { "diffusion", 1.0f }, { "shimmer", 1.0f } } });
    cases.push_back ({ "TempoSyncNoShimmer", -1,
                       { { "delay_base_sync", 1.0f }, { "delay_offset_sync", 1.0f }, { "shimmer", 0.0f }, { "wet", 0.3f } } });
    cases.push_back ({ "SettingsChangeWhilePlaying", -1,
                       { { "delay_time_base", 300.0f, 0.7 }, { "repeats", 0.9f, 0.7 }, { "shimmer", 0.3f, 1.1 },
                         { "oversampling_factor", 3.0f, 1.3 }, { "speed_0", 1.0f, 1.6 }, { "delay_time_offset", 90.0f, 1.9 } } });
    return cases;
}

// The input: plucked notes (decaying partials) on both sides, a noise burst
// in the middle and a low thump, then silence for the tail. Made from the
// rate alone, so the same phrase comes out on every call.
std::vector<std::vector<float>> inputPhrase (double rate, double phraseSeconds, double tailSeconds)
{
    const int phraseFrames = static_cast<int> (phraseSeconds * rate);
    const int frames = phraseFrames + static_cast<int> (tailSeconds * rate);
    std::vector<std::vector<float>> x (2, std::vector<float> (static_cast<size_t> (frames), 0.0f));

    const double twoPi = 6.283185307179586;
    struct Note { double onset, hz; int channel; };
    const Note notes[] = { { 0.00, 220.0, 0 }, { 0.08, 329.6, 1 }, { 0.16, 440.0, 0 },
                           { 0.24, 659.3, 1 }, { 0.33, 987.8, 0 }, { 0.41, 1318.5, 1 } };
    for (const auto& note : notes)
    {
        const int start = static_cast<int> (note.onset / 0.5 * phraseSeconds * rate);
        for (int t = start; t < phraseFrames; ++t)
        {
            const double s = (t - start) / rate;
            const double v = 0.3 * std::exp (-6.0 * s)
                             * (std::sin (twoPi * note.hz * s) + 0.4 * std::sin (twoPi * 2.0 * note.hz * s)
                                + 0.2 * std::sin (twoPi * 3.0 * note.hz * s));
            x[static_cast<size_t> (note.channel)][static_cast<size_t> (t)] += static_cast<float> (v);
            x[static_cast<size_t> (1 - note.channel)][static_cast<size_t> (t)] += static_cast<float> (0.3 * v);
        }
    }

    // Noise burst: a fixed linear congruential sequence, 30 ms, both sides.
    uint32_t state = 12345u;
    const int burstStart = phraseFrames / 2;
    const int burstFrames = static_cast<int> (0.03 * rate);
    for (int t = 0; t < burstFrames && burstStart + t < phraseFrames; ++t)
        for (auto& channel : x)
        {
            state = state * 1664525u + 1013904223u;
            const double white = static_cast<double> (state >> 8) / 8388608.0 - 1.0;
            channel[static_cast<size_t> (burstStart + t)] += static_cast<float> (0.25 * white * (1.0 - t / static_cast<double> (burstFrames)));
        }

    // Thump: a falling 60 Hz sine near the end of the phrase.
    const int thump = phraseFrames * 3 / 4;
    for (int t = thump; t < phraseFrames; ++t)
    {
        const double s = (t - thump) / rate;
        const float v = static_cast<float> (0.5 * std::exp (-12.0 * s) * std::sin (twoPi * 60.0 * s));
        x[0][static_cast<size_t> (t)] += v;
        x[1][static_cast<size_t> (t)] += v;
    }
    return x;
}

void applyFactoryPreset (AudioPluginAudioProcessor& processor, int index)
{
    const auto& preset = qvt::factoryPresets[index];
    const auto xml = juce::parseXML (juce::String::fromUTF8 (preset.data, static_cast<int> (preset.size)));
    ASSERT_NE (xml, nullptr);
    processor.getPresets().config.setState (juce::ValueTree::fromXml (*xml));

    // The preset is in force: every parameter it names holds its value.
    int named = 0;
    for (auto* element : xml->getChildWithTagNameIterator ("PARAMETER"))
    {
        auto* parameter = test_support::findParameter (processor, element->getStringAttribute ("id").toRawUTF8());
        ASSERT_NE (parameter, nullptr) << element->getStringAttribute ("id");
        EXPECT_NEAR (parameter->getValue(), element->getDoubleAttribute ("value"), 1.0e-6) << element->getStringAttribute ("id");
        ++named;
    }
    EXPECT_GT (named, 10);
}

// Renders the case over the phrase in host blocks of blockSize at `rate`;
// returns [channel][frame].
std::vector<std::vector<float>> renderCase (const RenderCase& c, double rate, double phraseSeconds, double tailSeconds)
{
    AudioPluginAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    if (c.preset >= 0)
        applyFactoryPreset (processor, c.preset);

    auto x = inputPhrase (rate, phraseSeconds, tailSeconds);
    const int frames = static_cast<int> (x[0].size());
    std::vector<bool> done (c.changes.size(), false);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < frames; start += blockSize)
    {
        for (size_t k = 0; k < c.changes.size(); ++k)
            if (! done[k] && c.changes[k].atSeconds * rate <= start)
            {
                auto* parameter = test_support::findParameter (processor, c.changes[k].id);
                EXPECT_NE (parameter, nullptr) << c.changes[k].id;
                if (parameter != nullptr)
                    parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.changes[k].plain));
                done[k] = true;
            }

        const int n = std::min (blockSize, frames - start);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, x[static_cast<size_t> (ch)].data() + start, n);
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n (buffer.getReadPointer (ch), n, x[static_cast<size_t> (ch)].data() + start);
    }
    return x;
}

// FNV-1a over the bit patterns of every sample, left channel first.
uint64_t hashOf (const std::vector<std::vector<float>>& y)
{
    uint64_t h = 14695981039346656037ull;
    for (const auto& channel : y)
        for (float v : channel)
        {
            uint32_t bits = 0;
            std::memcpy (&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

void PrintTo (const RenderCase& c, std::ostream* os) { *os << c.name; }

struct StoredHash
{
    const char* name;
    uint64_t hash;
};

// 48 kHz, 1.5 s of phrase and 3.5 s of tail, host blocks of 512 frames.
// Print fresh rows with TOVALEN_PRINT_RENDER_HASHES=1.
const StoredHash storedHashes[] = {
    { "Preset_00_Default", 0x7277eb898ab454a4ull },
    { "Preset_Background", 0xfa3a0210c55bfaabull },
    { "Preset_Crystals_01_Up", 0x6d8fc00b5ba8418full },
    { "Preset_Crystals_02_Dual", 0xb01ada6e6ee7c5d7ull },
    { "Preset_Crystals_03_Dual_Wet", 0xc3b0bd0984861ae9ull },
    { "Preset_Delay_01_Dotted_Stereo", 0x0a840b1f16b61eccull },
    { "Preset_Delay_02_Simple_Dual", 0x1ef57b54c3f28097ull },
    { "Preset_Delay_03_Resonant_Echoes", 0x0d189293fa6d4163ull },
    { "Preset_FX_01_Resonant", 0x8c2c7d09690b7dc7ull },
    { "Preset_FX_02_Broken", 0xff7a8933a7fef4adull },
    { "Preset_Set_Shimmer_to_Max_1", 0x2bf050200a5e1325ull },
    { "Preset_Set_Shimmer_to_Max_2", 0x2bf050200a5e1325ull },
    { "Preset_Shimmer_01_Short", 0x2f64983b4f368c8cull },
    { "Preset_Shimmer_02_Medium", 0x0eadbd3d451cbf8bull },
    { "Preset_Shimmer_03_Huge", 0x67b29e86e657585full },
    { "Defaults1x", 0x21d3f3b76d7a503bull },
    { "Defaults2x", 0xede94a7824f1aef5ull },
    { "ResonantFilter4x", 0xc79043b13f671e1dull },
    { "FullRepeatsShortEcho8x", 0x29be808e0911a751ull },
    { "FreeSpeedsFullModulation", 0x34a063f36d727863ull },
    { "TempoSyncNoShimmer", 0x1378fc46e8aea356ull },
    { "SettingsChangeWhilePlaying", 0x21ddbf1e6fff6302ull },
};

juce::File referenceFile (const std::string& name)
{
    return juce::File (TOVALEN_REFERENCE_RENDERS).getChildFile (name + ".f32");
}

// The reference renders: 48 kHz, 0.4 s of phrase and 0.8 s of tail, every
// fourth frame kept, left then right as raw little-endian 32-bit floats
// (113 kB a case, 2.5 MB in all). The energies are summed over the kept
// frames, an even sample of the whole render. The host's usual rate matters:
// at rates up to 40 kHz the open output filter sits at Nyquist, where it
// lifts the rounding noise of any arithmetic change to around -95 dB.
constexpr double referenceRate = 48000.0;
constexpr double referencePhraseSeconds = 0.4;
constexpr double referenceTailSeconds = 0.8;
constexpr size_t referenceStride = 4;

class RenderRegression : public testing::TestWithParam<RenderCase>
{
};
} // namespace

TEST_P (RenderRegression, OutputIsBitIdentical)
{
    const auto& c = GetParam();
    const uint64_t hash = hashOf (renderCase (c, 48000.0, 1.5, 3.5));

    if (flagSet ("TOVALEN_PRINT_RENDER_HASHES"))
    {
        std::ostringstream row;
        row << "    { \"" << c.name << "\", 0x" << std::hex << std::setw (16) << std::setfill ('0') << hash << "ull },";
        std::cout << row.str() << std::endl;
    }

    const StoredHash* stored = nullptr;
    for (const auto& row : storedHashes)
        if (c.name == row.name)
            stored = &row;
    ASSERT_NE (stored, nullptr) << "no stored hash for " << c.name;
    EXPECT_EQ (hash, stored->hash) << "the render of " << c.name << " changed";
}

TEST_P (RenderRegression, OutputStaysWithinFloatRounding)
{
    const auto& c = GetParam();
    const auto y = renderCase (c, referenceRate, referencePhraseSeconds, referenceTailSeconds);
    const auto file = referenceFile (c.name);
    const size_t frames = (y[0].size() + referenceStride - 1) / referenceStride;

    if (flagSet ("TOVALEN_WRITE_REFERENCE_RENDERS"))
    {
        juce::MemoryBlock bytes;
        for (const auto& channel : y)
            for (size_t t = 0; t < channel.size(); t += referenceStride)
            {
                const float v = channel[t];
                uint32_t bits = 0;
                std::memcpy (&bits, &v, sizeof bits);
                const uint8_t le[4] = { static_cast<uint8_t> (bits), static_cast<uint8_t> (bits >> 8),
                                        static_cast<uint8_t> (bits >> 16), static_cast<uint8_t> (bits >> 24) };
                bytes.append (le, 4);
            }
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    juce::MemoryBlock stored;
    ASSERT_TRUE (file.loadFileAsData (stored)) << "no reference render " << file.getFullPathName();
    ASSERT_EQ (stored.getSize(), 2 * frames * 4);
    const auto* le = static_cast<const uint8_t*> (stored.getData());

    double signal = 0.0, difference = 0.0;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t t = 0; t < frames; ++t)
        {
            const uint8_t* p = le + 4 * (ch * frames + t);
            const uint32_t bits = static_cast<uint32_t> (p[0]) | static_cast<uint32_t> (p[1]) << 8
                                | static_cast<uint32_t> (p[2]) << 16 | static_cast<uint32_t> (p[3]) << 24;
            float reference = 0.0f;
            std::memcpy (&reference, &bits, sizeof reference);
            const double e = static_cast<double> (y[ch][t * referenceStride]) - static_cast<double> (reference);
            signal += static_cast<double> (reference) * reference;
            difference += e * e;
        }

    // Presets that wait for the shimmer to be turned up render silence:
    // silence must stay silence (the difference under -100 dB of full scale).
    if (signal == 0.0)
    {
        EXPECT_LE (difference, 1.0e-10) << c.name << ": a silent render is no longer silent";
        return;
    }
    const double belowSignalDb = difference > 0.0 ? 10.0 * std::log10 (signal / difference) : 1000.0;
    if (flagSet ("TOVALEN_PRINT_RENDER_HASHES"))
        std::cout << c.name << ": difference " << belowSignalDb << " dB below the signal" << std::endl;
    EXPECT_GE (belowSignalDb, 100.0) << c.name << ": difference only " << belowSignalDb << " dB below the signal";
}

INSTANTIATE_TEST_SUITE_P (FactoryPresetsAndSettings, RenderRegression, testing::ValuesIn (renderCases()), test_support::CaseName {});
