/*
 * Reads and writes audio through libsndfile. AudioFileInput opens a path or a block of bytes (the
 * bytes are served by Memory's virtual I/O callbacks), and `take` records the rate, channel count,
 * frame count, format name and whether libsndfile's log shows a shortened length. `read` then
 * de-interleaves float frames into a JUCE buffer and notes reads that stop short. The `containers`
 * table maps an output extension to a libsndfile major format; `checkOutputFormat` and
 * `AudioFileOutput::create` both use it. The writer interleaves stereo blocks as float, or as
 * scaled, clipped and optionally dithered integers, and `close` syncs and reports any error.
 */
#include "AudioFiles.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovalen::render
{

// Bytes in memory read through libsndfile's virtual I/O.
struct AudioFileInput::Memory
{
    // Cursor over caller-owned bytes; `position` stays within [0, size] because `seek` clamps it
    // and `read` advances it by at most the bytes left.
    const unsigned char* data = nullptr;
    sf_count_t size = 0;
    sf_count_t position = 0;

    static sf_count_t length (void* self) { return static_cast<Memory*> (self)->size; }
    static sf_count_t tell (void* self) { return static_cast<Memory*> (self)->position; }
    // Any `whence` other than SEEK_CUR or SEEK_END counts from the start. With size 100, SEEK_END
    // and +10 give 100, and SEEK_CUR −5 at position 2 gives 0.
    static sf_count_t seek (sf_count_t offset, int whence, void* self)
    {
        auto& m = *static_cast<Memory*> (self);
        const sf_count_t base = whence == SEEK_CUR ? m.position : whence == SEEK_END ? m.size : 0;
        m.position = std::clamp<sf_count_t> (base + offset, 0, m.size);
        return m.position;
    }
    static sf_count_t read (void* destination, sf_count_t count, void* self)
    {
        auto& m = *static_cast<Memory*> (self);
        // With size 100, position 90 and count 32, n is 10; at the end n is 0, which libsndfile
        // takes as the end of data.
        const auto n = std::clamp<sf_count_t> (count, 0, m.size - m.position);
        std::memcpy (destination, m.data + m.position, static_cast<size_t> (n));
        m.position += n;
        return n;
    }
    // Inputs are opened only with SFM_READ, so writes never reach here; 0 reports nothing written.
    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
};

namespace
{
SNDFILE* handleOf (void* file) { return static_cast<SNDFILE*> (file); }

juce::String majorFormatName (int format)
{
    SF_FORMAT_INFO info {};
    // Masking off the subtype bits looks up the container alone, so 24-bit and float WAV share a
    // name.
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
        return info.name;
    // Fallback when libsndfile has no description for the major format.
    return "audio";
}

// libsndfile shortens a length field that points past the end of the file
// to what is there, and notes it in its log as "(should be ...)".
bool logShowsShortenedData (SNDFILE* file)
{
    // Zero-initialised, so the text is terminated even if the command writes nothing into it.
    char log[8192] = {};
    sf_command (file, SFC_GET_LOG_INFO, log, sizeof (log));
    for (const auto& line : juce::StringArray::fromLines (log))
        if ((line.startsWith ("data") || line.startsWith ("SSND")) && line.contains ("should be"))
            return true;
    return false;
}

struct Container
{
    const char* extension;
    int major;
    // Decides whether 32-bit output may stay float in this container (see `checkOutputFormat`).
    bool hasFloat;
    int largestInteger;
};

// .wav is written as RF64 that falls back to plain WAV below 4 GiB, so a very
// long render still fits and a short one stays the file every reader knows.
constexpr Container containers[] = {
    { ".wav", SF_FORMAT_RF64, true, 24 },
    { ".flac", SF_FORMAT_FLAC, false, 24 },
    { ".aif", SF_FORMAT_AIFF, true, 24 },
    { ".aiff", SF_FORMAT_AIFF, true, 24 },
};

// Case-insensitive and dot-included: ".WAV" matches, "wav" does not. It returns a pointer into the
// static table, or nullptr for an unknown or empty extension.
const Container* containerFor (const juce::String& extension)
{
    for (const auto& c : containers)
        if (extension.equalsIgnoreCase (c.extension))
            return &c;
    return nullptr;
}
} // namespace

AudioFileInput::~AudioFileInput()
{
    if (file != nullptr)
        sf_close (handleOf (file));
}

void AudioFileInput::take (void* handle, const void* sfInfo)
{
    // Called only after a successful open; the log is inspected once here, so `endedEarly` can
    // report it before any read.
    const auto& info = *static_cast<const SF_INFO*> (sfInfo);
    file = handle;
    sampleRate = info.samplerate;
    channels = info.channels;
    frames = info.frames;
    formatName = majorFormatName (info.format);
    headerClaimsMore = logShowsShortenedData (handleOf (handle));
}

std::unique_ptr<AudioFileInput> AudioFileInput::openFile (const juce::File& path, juce::String& error)
{
    SF_INFO info {};
    auto* handle = sf_open (path.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (handle == nullptr)
    {
        // With a null handle, sf_strerror reports the error of the last failed open.
        error = sf_strerror (nullptr);
        return {};
    }

    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<AudioFileInput> input (new AudioFileInput());
    input->take (handle, &info);
    return input;
}

std::unique_ptr<AudioFileInput> AudioFileInput::openBytes (const void* data, std::size_t size, juce::String& error)
{
    std::unique_ptr<AudioFileInput> input (new AudioFileInput());
    // Allocated before opening because its address is libsndfile's user pointer. If the open
    // fails, it is freed together with an input whose `file` is still null.
    input->memory = std::make_unique<Memory>();
    input->memory->data = static_cast<const unsigned char*> (data);
    input->memory->size = static_cast<sf_count_t> (size);

    // Field order is get_filelen, seek, read, write, tell, as SF_VIRTUAL_IO declares them.
    SF_VIRTUAL_IO io { &Memory::length, &Memory::seek, &Memory::read, &Memory::write, &Memory::tell };
    SF_INFO info {};
    auto* handle = sf_open_virtual (&io, SFM_READ, &info, input->memory.get());
    if (handle == nullptr)
    {
        error = sf_strerror (nullptr);
        return {};
    }
    input->take (handle, &info);
    return input;
}

int AudioFileInput::read (juce::AudioBuffer<float>& block, int count)
{
    if (file == nullptr || channels < 1 || count <= 0)
        return 0;

    // Holds `count` interleaved frames; `block` must have room for `count` samples per channel.
    interleaved.resize (static_cast<size_t> (count) * static_cast<size_t> (channels));
    const auto got = static_cast<int> (sf_readf_float (handleOf (file), interleaved.data(), count));
    const int n = std::max (0, got);
    framesRead += n;
    // A read that ends exactly at the header's frame count is not short; only a shortfall before
    // it is.
    if (n < count && framesRead < frames)
        shortRead = true;

    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        // A mono source feeds every output channel. A stereo source feeds its channels in order,
        // and any extra output channels repeat the last one.
        const int source = channels == 1 ? 0 : std::min (c, channels - 1);
        float* out = block.getWritePointer (c);
        for (int t = 0; t < n; ++t)
            out[t] = interleaved[static_cast<size_t> (t * channels + source)];
    }
    return n;
}

juce::String writableExtensionsText()
{
    return ".wav, .flac, .aif or .aiff";
}

bool isWritableExtension (const juce::String& extensionWithDot)
{
    return containerFor (extensionWithDot) != nullptr;
}

juce::String checkOutputFormat (const juce::File& target, const OutputFormat& format)
{
    const auto* container = containerFor (target.getFileExtension());
    if (container == nullptr)
        return "the output must be a " + writableExtensionsText() + " file";
    // Only float requests are checked against the container; "out.flac" with 32 bits yields "FLAC
    // stores at most 24 bits…".
    if (format.bits == 32 && ! container->hasFloat)
        return target.getFileExtension().substring (1).toUpperCase() + " stores at most 24 bits; use --bits 16 or 24";
    return {};
}

AudioFileOutput::~AudioFileOutput()
{
    if (file != nullptr)
        sf_close (handleOf (file));
}

std::unique_ptr<AudioFileOutput> AudioFileOutput::create (const juce::File& path, const juce::String& extensionWithDot,
                                                          double sampleRate, const OutputFormat& format, juce::String& error)
{
    const auto* container = containerFor (extensionWithDot);
    if (container == nullptr)
    {
        error = "the output must be a " + writableExtensionsText() + " file";
        return {};
    }

    SF_INFO info {};
    // libsndfile takes whole hertz: 44100.4 becomes 44100.
    info.samplerate = juce::roundToInt (sampleRate);
    info.channels = 2;
    // Any bit count other than 16 or 24 selects float.
    info.format = container->major
                  | (format.bits == 16 ? SF_FORMAT_PCM_16 : format.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
    if (sf_format_check (&info) == 0)
    {
        error = "cannot write " + juce::String (format.bits) + "-bit " + extensionWithDot + " at "
                + juce::String (sampleRate) + " Hz";
        return {};
    }

    auto* handle = sf_open (path.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (handle == nullptr)
    {
        error = sf_strerror (nullptr);
        return {};
    }
    // Sent straight after opening, before any samples are written.
    if (container->major == SF_FORMAT_RF64)
        sf_command (handle, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    std::unique_ptr<AudioFileOutput> output (new AudioFileOutput());
    output->file = handle;
    output->format = format;
    // ".flac" becomes "FLAC" for `describe`.
    output->container = extensionWithDot.substring (1).toUpperCase();
    return output;
}

bool AudioFileOutput::write (const juce::AudioBuffer<float>& block, int count)
{
    if (file == nullptr || count <= 0)
        return count == 0;

    const auto samples = static_cast<size_t> (count) * 2;
    // A mono block is written to both channels.
    const float* channels[2] = { block.getReadPointer (0), block.getReadPointer (block.getNumChannels() > 1 ? 1 : 0) };

    if (format.bits == 32)
    {
        floats.resize (samples);
        for (int t = 0; t < count; ++t)
            for (int c = 0; c < 2; ++c)
                floats[static_cast<size_t> (2 * t + c)] = channels[c][t];
        return sf_writef_float (handleOf (file), floats.data(), count) == count;
    }

    // Integer samples: full scale is 2^(bits-1) - 1 steps, as the framework's
    // writers scale; libsndfile keeps the top `bits` of each 32-bit int.
    const double steps = format.bits == 16 ? 32767.0 : 8388607.0;
    // The value sits in the top bits: at 16 bits, 32767 is shifted by 16.
    const int shift = 32 - format.bits;
    const bool addDither = format.bits == 16 && format.dither;
    ints.resize (samples);
    for (int t = 0; t < count; ++t)
        for (int c = 0; c < 2; ++c)
        {
            const float x = channels[c][t];
            // Counts samples, not frames; float output passes through without this count.
            if (std::abs (x) > 1.0f)
                ++clipped;
            double v = static_cast<double> (x) * steps;
            // TPDF: the sum of two uniform values, one step wide each.
            if (addDither)
                v += static_cast<double> (ditherNoise.nextFloat()) - static_cast<double> (ditherNoise.nextFloat());
            // Rounded and then limited: at 16 bits, 1.2 gives 39320 → 32767, and the floor is
            // −32768.
            const auto q = static_cast<int> (std::clamp (std::lround (v), -static_cast<long> (steps) - 1, static_cast<long> (steps)));
            // Shifted as unsigned so negative values avoid signed shift rules; the bit pattern is
            // kept.
            ints[static_cast<size_t> (2 * t + c)] = static_cast<int> (static_cast<unsigned int> (q) << shift);
        }
    return sf_writef_int (handleOf (file), ints.data(), count) == count;
}

bool AudioFileOutput::close()
{
    if (file == nullptr)
        return false;
    // Syncing before sf_error lets pending write errors show up before the handle is closed.
    sf_write_sync (handleOf (file));
    const bool ok = sf_error (handleOf (file)) == SF_ERR_NO_ERROR;
    const bool closed = sf_close (handleOf (file)) == 0;
    // Cleared so the destructor does not close again; a second `close` returns false.
    file = nullptr;
    return ok && closed;
}

juce::String AudioFileOutput::describe() const
{
    if (format.bits == 32)
        return container + " 32-bit float";
    // For example "WAV 16-bit dithered" or "FLAC 24-bit".
    return container + " " + juce::String (format.bits) + "-bit" + (format.bits == 16 && format.dither ? " dithered" : "");
}

juce::String soundFileLibraryVersion()
{
    return sf_version_string();
}

} // namespace tovalen::render
