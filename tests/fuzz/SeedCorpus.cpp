// Writes the fuzz targets' seed corpora, one folder per target, from the
// plug-in as built: real host chunks, the factory preset files, a text for
// every value of every parameter, and short audio files in each format the
// renderer reads. Usage: tovalen_fuzz_seeds OUTPUT_FOLDER
#include "plugin/PluginProcessor.h"
#include "presets/Presets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/TemporaryHome.h"

#include <cmath>
#include <cstdio>

namespace
{
// Prints the path on failure so a broken seed run names the file it could not write; callers fold
// the result into one flag.
bool write (const juce::File& file, const void* data, size_t size)
{
    if (file.replaceWithData (data, size))
        return true;
    std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
    return false;
}

// Saves the processor's current state exactly as a host would receive it, so each chunk is a valid
// input for the host chunk target.
bool writeChunk (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return write (file, chunk.getData(), chunk.getSize());
}

// A parameter without an ID yields an empty string, so its texts begin with "=" and act as one
// more malformed form.
juce::String idOf (juce::AudioProcessorParameter& parameter)
{
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->getParameterID();
    return {};
}

// Texts a user would type for each parameter, plus near misses.
juce::StringArray parameterTexts (juce::AudioProcessor& processor)
{
    // Near misses around the expected id=value form: empty or unknown id, missing value, a second
    // '=', and spaces around both parts.
    juce::StringArray texts { "=", "x=1", "wet", "wet=", "=0.5", "wet=0.5=1", " wet = 0.5 " };
    for (auto* base : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (parameter == nullptr)
            continue;
        const auto id = idOf (*parameter);

        // Each choice is written both by its name and by its index, since a user may type either.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            for (int i = 0; i < choice->choices.size(); ++i)
                texts.addArray ({ id + "=" + choice->choices[i], id + "=" + juce::String (i) });
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        {
            // Includes "ON" to test whether upper case is read like lower case.
            for (auto* word : { "on", "off", "true", "false", "1", "0", "ON" })
                texts.add (id + "=" + word);
        }
        else
        {
            const auto& range = parameter->getNormalisableRange();
            // Both ends of the range, the default converted from normalised 0..1 to its real
            // value, and the midpoint.
            for (const auto value : { range.start, range.end, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                      0.5f * (range.start + range.end) })
                texts.add (id + "=" + juce::String (value));
            // Number forms a parser may read oddly: an exponent, negative zero, nan, inf,
            // hexadecimal and a plain fraction.
            texts.addArray ({ id + "=1e3", id + "=-0", id + "=nan", id + "=inf", id + "=0x10", id + "=1.5" });
        }
    }
    return texts;
}

bool writeAudio (const juce::File& file, juce::AudioFormat& format, int channels, int bits, double sampleRate)
{
    // A short clip; each channel's sine is scaled in frequency by c + 1 so the channels differ,
    // and the 0.5 amplitude keeps samples inside -1..1.
    constexpr int frames = 300;
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < frames; ++t)
            buffer.setSample (c, t, 0.5f * std::sin (0.05f * (float) (t * (c + 1))));

    // Deleted first so the new stream starts an empty file instead of adding to an older one.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    // Picks the middle quality option; for example a format with 11 options gets index 5, and a
    // format with none gets 0.
    const auto quality = format.getQualityOptions().isEmpty() ? 0 : format.getQualityOptions().size() / 2;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, quality));
    if (writer == nullptr)
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    // Once the writer exists it owns the stream, so the unique_ptr lets go to avoid a second
    // delete; on failure the stream is still freed here.
    juce::ignoreUnused (stream.release());
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}
} // namespace

int main (int argc, char** argv)
{
    // Exit code 2 for bad usage, 1 for any failure while writing.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tovalen_fuzz_seeds OUTPUT_FOLDER\n");
        return 2;
    }

    // A private HOME keeps the installed factory presets and the saved user preset out of the real
    // user folders.
    const test_support::TemporaryHome home ("tovalen-fuzz-seeds");
    juce::ScopedJuceInitialiser_GUI framework;
    const juce::File out (juce::String::fromUTF8 (argv[1]));
    const auto chunks = out.getChildFile ("host_chunk");
    const auto presetFiles = out.getChildFile ("preset_file");
    const auto texts = out.getChildFile ("parameter_text");
    const auto audio = out.getChildFile ("audio_file");
    // Each folder is emptied and recreated so seeds from an earlier run do not linger.
    for (const auto& folder : { chunks, presetFiles, texts, audio })
    {
        folder.deleteRecursively();
        if (! folder.createDirectory())
            return 1;
    }

    // Through ok && ..., once a step fails the later writes are skipped.
    bool ok = true;
    AudioPluginAudioProcessor processor;
    auto& presets = processor.getPresets();

    // The default chunk is taken before any preset is loaded.
    ok = ok && writeChunk (processor, chunks.getChildFile ("default.chunk"));
    int index = 0;
    // For every factory preset, its raw file goes to the preset folder; it is then loaded and
    // saved as a chunk under the same index.
    for (const auto& entry : presets.getPresets ("[All]"))
    {
        juce::MemoryBlock bytes;
        ok = ok && entry.file.loadFileAsData (bytes);
        ok = ok && write (presetFiles.getChildFile ("factory-" + juce::String (index) + ".tovalen"), bytes.getData(), bytes.getSize());
        presets.loadPreset (entry.file);
        ok = ok && writeChunk (processor, chunks.getChildFile ("factory-" + juce::String (index) + ".chunk"));
        ++index;
    }
    // Without factory presets two corpora would be nearly empty, so this counts as a failure.
    if (index == 0)
    {
        std::fprintf (stderr, "no factory presets were installed\n");
        ok = false;
    }

    // Every parameter at its far end, saved as a user preset does it.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
    ok = ok && writeChunk (processor, chunks.getChildFile ("far.chunk"));
    // The preset is saved to the user folder, then located by name and copied into the corpus.
    ok = ok && presets.savePreset ("Far");
    const auto saved = presets.getUserPresetFile ("Far");
    ok = ok && saved.copyFileTo (presetFiles.getChildFile ("user.tovalen"));

    index = 0;
    // Each text is written without a terminating zero, matching an argument that ends at its first
    // zero byte.
    for (const auto& text : parameterTexts (processor))
        ok = ok && write (texts.getChildFile ("text-" + juce::String (index++)), text.toRawUTF8(), text.getNumBytesAsUTF8());

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    struct AudioSeed
    {
        const char* name;
        juce::AudioFormat& format;
        int channels, bits;
        double sampleRate;
    };
    // Mixed bit depths, channel counts and sample rates across every format the renderer reads.
    const AudioSeed audioSeeds[] = {
        { "pcm8-mono.wav", wav, 1, 8, 8000.0 },
        { "pcm16-stereo.wav", wav, 2, 16, 44100.0 },
        { "pcm24-mono-extensible.wav", wav, 1, 24, 48000.0 },
        { "float32-stereo.wav", wav, 2, 32, 96000.0 },
        { "pcm16-three-channels.wav", wav, 3, 16, 48000.0 },
        { "pcm16-stereo.aiff", aiff, 2, 16, 44100.0 },
        { "pcm24-mono.aiff", aiff, 1, 24, 48000.0 },
        { "pcm16-stereo.flac", flac, 2, 16, 44100.0 },
        { "pcm24-mono.flac", flac, 1, 24, 48000.0 },
        { "stereo.ogg", ogg, 2, 16, 44100.0 },
    };
    for (const auto& seed : audioSeeds)
        ok = ok && writeAudio (audio.getChildFile (seed.name), seed.format, seed.channels, seed.bits, seed.sampleRate);

    if (! ok)
        return 1;
    std::printf ("seed corpora written to %s\n", out.getFullPathName().toRawUTF8());
    return 0;
}
