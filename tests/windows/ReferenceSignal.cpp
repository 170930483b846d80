/*
 * Builds the fixed test input and the list of comparison cases, and turns them into the two
 * outputs the Linux renderer consumes: a WAV file of the input and one argument line per case.
 * makeReferenceInput is the single source of samples for both the file and the in-process
 * comparison.
 */
#include "ReferenceSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace tovalen::windows_test
{

juce::AudioBuffer<float> makeReferenceInput()
{
    // At 48000 Hz this gives 192000 frames in all, of which the first 12000 are noise.
    constexpr int totalFrames = static_cast<int> (4.0 * referenceSampleRate);
    constexpr int burstFrames = static_cast<int> (0.25 * referenceSampleRate);

    juce::AudioBuffer<float> input (2, totalFrames);
    // Clearing leaves every frame after the burst as silence.
    input.clear();

    // Integer generator and an exact conversion, so every platform and
    // compiler produces the same samples bit for bit.
    std::uint32_t state = 0x2545f491u;
    for (int t = 0; t < burstFrames; ++t)
    {
        for (int c = 0; c < 2; ++c)
        {
            // Unsigned arithmetic wraps modulo 2^32. Channels draw in turn, so the left and right
            // sides differ.
            state = state * 1664525u + 1013904223u;
            // The top 24 bits lie in 0..2^24-1. Subtracting 2^23 centres them on zero.
            const auto centred = static_cast<std::int32_t> (state >> 8) - (1 << 23); // -2^23 .. 2^23 - 1
            // Any 24-bit integer converts to float exactly, so samples span -0.5 to just under
            // 0.5.
            input.setSample (c, t, 0.5f * static_cast<float> (centred) / static_cast<float> (1 << 23));
        }
    }
    return input;
}

const std::vector<ReferenceCase>& referenceCases()
{
    static const std::vector<ReferenceCase> cases {
        { "defaults", {} },
        { "resonant_filter_8x",
          { { "filter_cutoff", "1500" }, { "filter_resonance", "0.8" }, { "oversampling_factor", "3" },
            { "repeats", "0.7" }, { "modulation_depth", "1" } } },
        { "tempo_sync",
          { { "delay_base_sync", "on" }, { "delay_tempo_base", "1/8D" },
            { "delay_offset_sync", "on" }, { "delay_tempo_offset", "1/4T" },
            { "speed_snap_0", "off" }, { "speed_0", "-1.37" } } },
    };
    return cases;
}

juce::String describeReferenceCases()
{
    juce::String text;
    for (const auto& c : referenceCases())
    {
        // The tempo is printed with no decimals, as "97".
        text << c.name << " --block " << referenceBlockSize << " --tempo " << juce::String (referenceTempo, 0);
        for (const auto& [id, value] : c.settings)
            text << " --set " << id << "=" << value;
        text << "\n";
    }
    return text;
}

bool writeReferenceInput (const juce::File& file)
{
    const auto input = makeReferenceInput();
    // createOutputStream appends to an existing file, so any old file is removed first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr || ! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), referenceSampleRate, 2, 32, {}, 0));
    // On failure the stream is still owned here and is freed on return.
    if (writer == nullptr)
        return false;
    juce::ignoreUnused (stream.release()); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples());
}

} // namespace tovalen::windows_test
