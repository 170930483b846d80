#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace tovalen::render
{

// Audio read through libsndfile: WAV (integer and 32/64-bit float), RF64,
// W64, AIFF, FLAC, Ogg Vorbis, MP3 and the other formats it knows.
class AudioFileInput
{
public:
    ~AudioFileInput();

    // Null with `error` set when the data is not audio it can read.
    static std::unique_ptr<AudioFileInput> openFile (const juce::File&, juce::String& error);
    // The same on bytes in memory, which must outlive the returned object.
    static std::unique_ptr<AudioFileInput> openBytes (const void* data, std::size_t size, juce::String& error);

    double getSampleRate() const { return sampleRate; }
    int getNumChannels() const { return channels; }
    // Frames the header promises.
    juce::int64 getLengthInFrames() const { return frames; }
    juce::String getFormatName() const { return formatName; }

    // Reads up to `count` frames into the start of `block` (mono on every
    // channel of the block, otherwise channel by channel); returns how many
    // it read, fewer only at the end of the data.
    int read (juce::AudioBuffer<float>& block, int count);

    // True when the data ended before the header's length, or the header
    // itself claimed more than the file holds.
    bool endedEarly() const { return shortRead || headerClaimsMore; }

    struct Memory;

private:
    AudioFileInput() = default;
    // Takes over an open handle and what libsndfile said of it (an SF_INFO).
    void take (void* handle, const void* info);

    void* file = nullptr; // SNDFILE*
    std::unique_ptr<Memory> memory;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 frames = 0;
    juce::int64 framesRead = 0;
    juce::String formatName;
    std::vector<float> interleaved;
    bool shortRead = false;
    bool headerClaimsMore = false;
};

// How the output is stored: the container follows the file's extension.
struct OutputFormat
{
    int bits = 24;      // 16 and 24: integer PCM; 32: float (integer where the container has no float)
    bool dither = true; // TPDF dither when reducing to 16 bits
};

// The extensions tovalen-render writes, for messages: ".wav, .flac, .aif or .aiff".
juce::String writableExtensionsText();
bool isWritableExtension (const juce::String& extensionWithDot);

// Empty when the target's extension and the format can be written together,
// otherwise why not (FLAC has no float samples, for instance).
juce::String checkOutputFormat (const juce::File& target, const OutputFormat&);

// Writes stereo audio to a file through libsndfile.
class AudioFileOutput
{
public:
    ~AudioFileOutput();

    static std::unique_ptr<AudioFileOutput> create (const juce::File& path, const juce::String& extensionWithDot,
                                                    double sampleRate, const OutputFormat&, juce::String& error);

    // Samples beyond full scale are clipped (except in float) and counted.
    bool write (const juce::AudioBuffer<float>& block, int count);
    // Finishes the header; false when the data did not all reach the disk.
    bool close();
    juce::int64 getClippedSamples() const { return clipped; }
    juce::String describe() const;

private:
    AudioFileOutput() = default;

    void* file = nullptr; // SNDFILE*
    OutputFormat format;
    juce::String container;
    std::vector<float> floats;
    std::vector<int> ints;
    juce::Random ditherNoise { 0x7d1 }; // fixed seed: renders repeat exactly
    juce::int64 clipped = 0;
};

// "libsndfile-1.2.0" or the like.
juce::String soundFileLibraryVersion();

} // namespace tovalen::render
