// tovalen-render: runs the effect over an audio file (or a built-in phrase)
// exactly as a host would, and writes the result as a WAV file.
#include "FixedTempoPlayHead.h"
#include "ParameterText.h"
#include "RenderOptions.h"
#include "Spectrogram.h"
#include "TestPhrase.h"

#include "plugin/ParameterMapping.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "presets/Presets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace tovalen::render
{
namespace
{

constexpr double extraTailSeconds = 3.0;
// The two vibratos delay every wet component by 30 ms each.
constexpr double vibratoDelayMs = 60.0;

// The processor writes its build information to standard output when it is
// constructed; keep that out of listings and pipes unless asked for.
class StdoutDiversion
{
public:
    explicit StdoutDiversion (bool toStderr)
    {
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        std::fflush (stdout);
        saved = ::dup (STDOUT_FILENO);
        const int target = toStderr ? ::dup (STDERR_FILENO) : ::open ("/dev/null", O_WRONLY);
        if (saved >= 0 && target >= 0)
            ::dup2 (target, STDOUT_FILENO);
        if (target >= 0)
            ::close (target);
#else
        juce::ignoreUnused (toStderr);
#endif
    }

    ~StdoutDiversion()
    {
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        std::fflush (stdout);
        if (saved >= 0)
        {
            ::dup2 (saved, STDOUT_FILENO);
            ::close (saved);
        }
#endif
    }

private:
    int saved = -1;
};

bool stderrIsTerminal()
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    return ::isatty (STDERR_FILENO) != 0;
#else
    return false;
#endif
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Checked before any audio is processed, so a typo costs no render time.
void checkWritableTarget (const juce::File& target, const juce::String& extension, const juce::String& what)
{
    if (! target.hasFileExtension (extension))
        throw RenderError (what + " must be a " + extension + " file: " + target.getFullPathName(), true);
    if (target.isDirectory())
        throw RenderError (what + " is a folder: " + target.getFullPathName());
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        throw RenderError ("cannot write " + target.getFullPathName() + ": folder " + folder.getFullPathName()
                           + " does not exist");
}

// Input audio: a file read on demand, or the built-in phrase held in memory.
struct InputSource
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> phrase;
    double sampleRate = testPhraseSampleRate;
    juce::int64 length = 0;
    juce::String description;

    void read (juce::AudioBuffer<float>& block, juce::int64 position, int frames)
    {
        if (reader != nullptr)
        {
            // A mono reader fills both channels.
            if (! reader->read (&block, 0, frames, position, true, true))
                throw RenderError ("read error in " + description);
            return;
        }
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, phrase, c, static_cast<int> (position), frames);
    }
};

InputSource openInput (const juce::String& path)
{
    InputSource source;
    if (path.isEmpty())
    {
        source.phrase = makeTestPhrase();
        source.length = source.phrase.getNumSamples();
        source.description = "built-in test phrase";
        return source;
    }

    const auto file = fileFromArgument (path);
    if (file.isDirectory())
        throw RenderError ("input is a folder, not an audio file: " + file.getFullPathName());
    if (! file.existsAsFile())
        throw RenderError ("input file not found: " + file.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    source.reader.reset (formats.createReaderFor (file));
    if (source.reader == nullptr)
        throw RenderError ("cannot read input " + file.getFullPathName()
                           + ": not a readable WAV, AIFF or FLAC file");

    const auto channels = source.reader->numChannels;
    if (channels < 1 || channels > 2)
        throw RenderError ("input " + file.getFullPathName() + " has " + juce::String (channels)
                           + " channels; only mono and stereo are supported");
    source.sampleRate = source.reader->sampleRate;
    if (! (source.sampleRate >= AudioPluginAudioProcessor::minimumSampleRate
           && source.sampleRate <= AudioPluginAudioProcessor::maximumSampleRate))
        throw RenderError ("input " + file.getFullPathName() + " has an unsupported sample rate of "
                           + juce::String (source.sampleRate) + " Hz");
    source.length = source.reader->lengthInSamples;
    source.description = file.getFullPathName();
    return source;
}

juce::File resolvePresetFile (qvt::Presets& presets, const juce::String& argument)
{
    const auto looksLikeFile = argument.endsWithIgnoreCase (".tovalen") || argument.containsChar ('/')
                               || argument.containsChar ('\\');
    if (looksLikeFile)
    {
        const auto file = fileFromArgument (argument);
        if (! file.existsAsFile())
            throw RenderError ("preset file not found: " + file.getFullPathName());
        return file;
    }

    // A user preset of the same name wins over a factory one: it is the user's own version.
    const auto userFile = presets.getUserPresetFile (argument);
    if (userFile != juce::File() && userFile.existsAsFile())
        return userFile;

    const auto entries = presets.getPresets ("[All]");
    for (const auto& entry : entries)
        if (entry.name == argument)
            return entry.file;
    for (const auto& entry : entries)
        if (entry.name.equalsIgnoreCase (argument))
            return entry.file;

    throw RenderError ("unknown preset '" + argument + "' (see --list-presets)");
}

void applyPreset (AudioPluginAudioProcessor& processor, const juce::String& argument)
{
    auto& presets = processor.getPresets();
    const auto file = resolvePresetFile (presets, argument);

    // The library refuses a file it cannot use; the renderer must not render
    // the default sound in its place.
    if (! presets.loadPreset (file))
        throw RenderError ("not a Tovalen preset: " + file.getFullPathName());
}

juce::String describePresets (qvt::Presets& presets)
{
    juce::String out;
    for (const auto& category : presets.getCategories())
    {
        if (category == "[All]")
            continue;
        out << category << "\n";
        for (const auto& entry : presets.getPresets (category))
            out << "  " << entry.name << "\n";
    }
    return out;
}

// Twice the longest echo in force (the right echo is base plus offset, held
// to the echo line's length), plus a few seconds for the feedback and
// shimmer to fade. The echo times are resolved as the processor resolves them.
double defaultTailSeconds (const AudioPluginAudioProcessor& processor, double bpm, double sampleRate)
{
    const auto echoes = resolveEchoTimes (processor.parameters(), static_cast<float> (sampleRate), static_cast<float> (bpm));
    const double longest = sampleRate * parameterTable[delayTimeBaseIndex].end / 1000.0;
    const double left = echoes.baseSamples;
    const double right = juce::jmin (left + echoes.offsetSamples, longest);
    return 2.0 * (juce::jmax (left, right) / sampleRate + vibratoDelayMs / 1000.0) + extraTailSeconds;
}

class ProgressBar
{
public:
    explicit ProgressBar (bool enabledIn) : enabled (enabledIn), start (Clock::now()) {}

    void update (double fraction)
    {
        if (! enabled)
            return;
        const auto now = Clock::now();
        if (now - start < std::chrono::seconds (1) || now - lastDraw < std::chrono::milliseconds (100))
            return;
        lastDraw = now;
        draw (fraction);
    }

    void finish()
    {
        if (enabled && drawn)
        {
            draw (1.0);
            std::cerr << "\n";
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    void draw (double fraction)
    {
        constexpr int width = 40;
        const int filled = juce::jlimit (0, width, static_cast<int> (fraction * width));
        std::cerr << "\rrendering [" << std::string (static_cast<size_t> (filled), '#')
                  << std::string (static_cast<size_t> (width - filled), '.') << "] "
                  << juce::roundToInt (fraction * 100.0) << "%" << std::flush;
        drawn = true;
    }

    bool enabled;
    bool drawn = false;
    Clock::time_point start;
    Clock::time_point lastDraw {};
};

juce::String dbText (double gain)
{
    if (gain <= 0.0)
        return "-inf dBFS";
    return juce::String (juce::Decibels::gainToDecibels (gain, -1000.0), 1) + " dBFS";
}

struct RenderResult
{
    juce::int64 frames = 0;
    double peak = 0.0;
    double sumOfSquares = 0.0;
    juce::int64 clippedSamples = 0;
    double seconds = 0.0;
};

int run (const Options& options)
{
    if (options.help)
    {
        std::cout << usageText();
        return 0;
    }

    const auto outputFile = options.output.isNotEmpty() ? fileFromArgument (options.output) : juce::File();
    const auto spectrogramFile = options.spectrogram.isNotEmpty() ? fileFromArgument (options.spectrogram) : juce::File();
    const bool rendering = ! (options.listPresets || options.listParameters);

    std::optional<InputSource> input;
    if (rendering)
    {
        checkWritableTarget (outputFile, ".wav", "output");
        if (spectrogramFile != juce::File())
            checkWritableTarget (spectrogramFile, ".png", "spectrogram");
        input.emplace (openInput (options.input));
    }

    std::unique_ptr<AudioPluginAudioProcessor> processor;
    {
        const StdoutDiversion quiet (options.verbose);
        processor = std::make_unique<AudioPluginAudioProcessor>();
    }

    if (options.preset.isNotEmpty())
        applyPreset (*processor, options.preset);
    for (const auto& [id, value] : options.settings)
        setParameterFromText (*processor, id, value);

    if (! rendering)
    {
        if (options.listPresets)
            std::cout << describePresets (processor->getPresets());
        if (options.listParameters)
            std::cout << describeParameters (*processor);
        return 0;
    }

    const auto sampleRate = input->sampleRate;
    const int blockSize = options.blockSize;
    const auto tailSeconds = options.tailSeconds.value_or (defaultTailSeconds (*processor, options.tempo, sampleRate));
    const auto tailFrames = static_cast<juce::int64> (std::llround (tailSeconds * sampleRate));
    const auto totalFrames = input->length + tailFrames;

    // Host set-up: transport, offline mode, rate and block size, prepare.
    FixedTempoPlayHead playHead (options.tempo);
    processor->setPlayHead (&playHead);
    processor->setNonRealtime (true);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    if (! processor->isEngineReady())
        throw RenderError ("the effect could not be prepared at " + juce::String (sampleRate) + " Hz");

    juce::TemporaryFile temp (outputFile, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr || ! stream->openedOk())
            throw RenderError ("cannot write " + outputFile.getFullPathName() + ": "
                               + (stream != nullptr ? stream->getStatus().getErrorMessage() : juce::String ("cannot create a file there")));
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, 2, options.floatOutput ? 32 : 24, {}, 0));
        if (writer == nullptr)
            throw RenderError ("cannot write a WAV file at " + juce::String (sampleRate) + " Hz");
        juce::ignoreUnused (stream.release()); // the writer owns it now
    }

    const bool wantSpectrogram = spectrogramFile != juce::File();
    std::optional<SpectrogramFrames> inputFrames, outputFrames;
    if (wantSpectrogram)
    {
        inputFrames.emplace (totalFrames, spectrogramPanelWidth);
        outputFrames.emplace (totalFrames, spectrogramPanelWidth);
    }

    RenderResult result;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    ProgressBar progress (stderrIsTerminal());
    const auto started = std::chrono::steady_clock::now();

    for (juce::int64 position = 0; position < totalFrames;)
    {
        const auto frames = static_cast<int> (juce::jmin<juce::int64> (blockSize, totalFrames - position));
        // The last block is shorter, as hosts hand it over; the buffer keeps its allocation.
        block.setSize (2, frames, false, false, true);
        block.clear();
        if (position < input->length)
            input->read (block, position, static_cast<int> (juce::jmin<juce::int64> (frames, input->length - position)));

        if (wantSpectrogram)
            inputFrames->add (block.getReadPointer (0), block.getReadPointer (1), frames, position);

        processor->processBlock (block, midi);
        playHead.advance (frames);

        for (int c = 0; c < 2; ++c)
        {
            const float* samples = block.getReadPointer (c);
            for (int t = 0; t < frames; ++t)
            {
                const double x = samples[t];
                result.peak = juce::jmax (result.peak, std::abs (x));
                result.sumOfSquares += x * x;
                if (std::abs (x) > 1.0)
                    ++result.clippedSamples;
            }
        }
        if (wantSpectrogram)
            outputFrames->add (block.getReadPointer (0), block.getReadPointer (1), frames, position);

        if (! writer->writeFromAudioSampleBuffer (block, 0, frames))
            throw RenderError ("write error on " + outputFile.getFullPathName() + " (disk full?)");

        position += frames;
        result.frames = position;
        progress.update (static_cast<double> (position) / static_cast<double> (totalFrames));
    }
    progress.finish();
    processor->releaseResources();
    processor->setPlayHead (nullptr);
    result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    writer.reset(); // writes the header and closes the file
    if (wantSpectrogram)
        writeSpectrogramPng (drawSpectrograms (*inputFrames, *outputFrames, sampleRate, totalFrames), spectrogramFile);
    if (! temp.overwriteTargetFileWithTemporary())
        throw RenderError ("cannot replace " + outputFile.getFullPathName());

    const auto duration = static_cast<double> (result.frames) / sampleRate;
    const auto rms = result.frames > 0 ? std::sqrt (result.sumOfSquares / (2.0 * static_cast<double> (result.frames))) : 0.0;
    juce::String summary;
    summary << outputFile.getFullPathName() << ": " << juce::String (duration, 2) << " s, "
            << juce::String (sampleRate, 0) << " Hz, " << (options.floatOutput ? "32-bit float" : "24-bit")
            << ", peak " << dbText (result.peak) << ", RMS " << dbText (rms) << ", "
            << (result.seconds > 0.0 ? juce::String (duration / result.seconds, 1) + "x real time" : juce::String ("instant"));
    std::cout << summary << std::endl;
    if (! options.floatOutput && result.clippedSamples > 0)
        std::cerr << "tovalen-render: warning: " << result.clippedSamples
                  << " samples above full scale were clipped; --float keeps them" << std::endl;
    return 0;
}

} // namespace
} // namespace tovalen::render

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return tovalen::render::run (tovalen::render::parseArguments (args));
    }
    catch (const tovalen::render::RenderError& error)
    {
        std::cerr << "tovalen-render: error: " << error.what() << std::endl;
        return error.usage ? 2 : 1;
    }
    catch (const std::exception& error)
    {
        std::cerr << "tovalen-render: error: " << error.what() << std::endl;
        return 1;
    }
}
