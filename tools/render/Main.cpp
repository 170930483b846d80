// tovalen-render: runs the effect over audio files (or a built-in phrase)
// exactly as a host would, and writes the results as audio files.
#include "AudioFiles.h"
#include "FixedTempoPlayHead.h"
#include "ParameterText.h"
#include "RenderOptions.h"
#include "Spectrogram.h"
#include "TestPhrase.h"

#include "plugin/ParameterMapping.h"
#include "plugin/PluginProcessor.h"
#include "presets/Presets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovalen::render
{
namespace
{

// The tail ends once the output has stayed this quiet this long.
constexpr double silenceDb = -90.0;
// Added to the longest echo and the vibrato delay to form the quiet hold that ends an automatic
// tail.
constexpr double silenceHoldSeconds = 0.5;
// The two vibratos delay every wet component by 30 ms each.
constexpr double vibratoDelaySeconds = 0.06;
constexpr const char* factoryCategory = "Factory";
constexpr const char* userCategory = "User";

// The processor writes its build information to standard output when it is
// constructed; keep that out of listings and pipes unless asked for.
class StdoutDiversion
{
public:
    // Flushing first sends text buffered so far to the real stdout. If either descriptor cannot be
    // obtained, stdout is left as it was.
    explicit StdoutDiversion (bool toStderr)
    {
        std::fflush (stdout);
        saved = ::dup (STDOUT_FILENO);
        const int target = toStderr ? ::dup (STDERR_FILENO) : ::open ("/dev/null", O_WRONLY);
        if (saved >= 0 && target >= 0)
            ::dup2 (target, STDOUT_FILENO);
        if (target >= 0)
            ::close (target);
    }

    ~StdoutDiversion()
    {
        // Flushes text written while diverted to the diversion target before stdout is restored.
        std::fflush (stdout);
        if (saved >= 0)
        {
            ::dup2 (saved, STDOUT_FILENO);
            ::close (saved);
        }
    }

private:
    int saved = -1;
};

bool stderrIsTerminal()
{
    return ::isatty (STDERR_FILENO) != 0;
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The same file on disk, also through symbolic or hard links.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa, sb;
    // False when either path cannot be stat'ed, so an output that does not exist yet never
    // matches.
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---- The file being written, removed when a signal ends the program --------

// Set only outside the handler; the handler reads it, unlinks and leaves.
char pendingPath[4096];
// The only state the signal handler reads; a path is unlinked only while this is 1.
volatile std::sig_atomic_t hasPendingPath = 0;

// Uses only unlink and _exit, which are async-signal-safe; SIGINT (2) exits with status 130.
extern "C" void removePendingAndExit (int signal)
{
    if (hasPendingPath != 0)
        ::unlink (pendingPath);
    ::_exit (128 + signal);
}

void removePendingFileOnSignals()
{
    struct sigaction action {};
    // No flags are set, so a caught signal runs this handler once and ends the process.
    action.sa_handler = removePendingAndExit;
    sigemptyset (&action.sa_mask);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction (signal, &action, nullptr);
}

// A hidden file beside the target that replaces it only when complete.
class PendingFile
{
public:
    // "out.wav" under pid 1234 becomes ".out.wav.part-1234" in the same folder, so the rename
    // stays on one file system.
    explicit PendingFile (const juce::File& targetIn)
        : target (targetIn),
          file (target.getSiblingFile ("." + target.getFileName() + ".part-" + juce::String (::getpid())))
    {
        const auto path = file.getFullPathName();
        // The flag drops before copying, so a signal never sees a half-copied path. It is raised
        // only if the path fits with its terminator; strncpy leaves the last byte of the zeroed
        // global untouched.
        hasPendingPath = 0;
        std::strncpy (pendingPath, path.toRawUTF8(), sizeof (pendingPath) - 1);
        hasPendingPath = path.getNumBytesAsUTF8() < sizeof (pendingPath) ? 1 : 0;
    }

    // An uncommitted part file is removed on any exit path, including exceptions.
    ~PendingFile()
    {
        hasPendingPath = 0;
        if (! committed)
            file.deleteFile();
    }

    const juce::File& getFile() const { return file; }

    bool commit()
    {
        // Cleared before renaming, so a later signal cannot unlink anything.
        hasPendingPath = 0;
        committed = ::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
        return committed;
    }

private:
    juce::File target, file;
    bool committed = false;
};

// Checked before any audio is processed, so a typo costs no render time.
void checkWritableTarget (const juce::File& target, const juce::String& what)
{
    if (target.isDirectory())
        throw RenderError (what + " is a folder: " + target.getFullPathName());
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        throw RenderError ("cannot write " + target.getFullPathName() + ": folder " + folder.getFullPathName()
                           + " does not exist");
}

// ---- Input ------------------------------------------------------------------

// Input audio: a file read on demand, or the built-in phrase held in memory.
struct InputSource
{
    std::unique_ptr<AudioFileInput> file;
    juce::AudioBuffer<float> phrase;
    double sampleRate = testPhraseSampleRate;
    juce::int64 length = 0;
    juce::String description;

    // Fills the start of `block`; fewer frames than asked only where the data ends.
    int read (juce::AudioBuffer<float>& block, juce::int64 position, int frames)
    {
        // The file reader is sequential and ignores `position`; the phrase is copied from
        // `position` on its first two channels.
        if (file != nullptr)
            return file->read (block, frames);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, phrase, c, static_cast<int> (position), frames);
        return frames;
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

    juce::String error;
    source.file = AudioFileInput::openFile (file, error);
    if (source.file == nullptr)
        throw RenderError ("cannot read input " + file.getFullPathName() + ": not an audio file in a format it reads ("
                           + error + ")");

    const auto channels = source.file->getNumChannels();
    if (channels < 1 || channels > 2)
        throw RenderError ("input " + file.getFullPathName() + " has " + juce::String (channels)
                           + " channels; only mono and stereo are supported");
    source.sampleRate = source.file->getSampleRate();
    // Written negated so a NaN rate is rejected too.
    if (! (source.sampleRate >= AudioPluginAudioProcessor::minimumSampleRate
           && source.sampleRate <= AudioPluginAudioProcessor::maximumSampleRate))
        throw RenderError ("input " + file.getFullPathName() + " has an unsupported sample rate of "
                           + juce::String (source.sampleRate) + " Hz");
    source.length = source.file->getLengthInFrames();
    source.description = file.getFullPathName();
    return source;
}

// ---- Presets ----------------------------------------------------------------

// User presets: everything in the preset folder but its copies of the factory set.
juce::Array<qvt::PresetEntry> userPresetsNamed (qvt::Presets& presets, const juce::String& name)
{
    // Exact-case matches win; case-insensitive ones count only when there are none. "warm" against
    // "Warm" and "WARM" returns both, which the caller reports as ambiguous.
    juce::Array<qvt::PresetEntry> exact, other;
    for (const auto& category : presets.getCategories())
    {
        // "[All]" and Factory are skipped so only user entries are gathered.
        if (category == "[All]" || category == factoryCategory)
            continue;
        for (const auto& entry : presets.getPresets (category))
        {
            if (entry.name == name)
                exact.add (entry);
            else if (entry.name.equalsIgnoreCase (name))
                other.add (entry);
        }
    }
    return exact.isEmpty() ? other : exact;
}

juce::String factoryPresetNamed (const juce::String& name)
{
    // Same rule as for user presets: exact name first, then the first case-insensitive match.
    const auto names = qvt::Presets::getFactoryPresetNames();
    if (names.contains (name))
        return name;
    for (const auto& candidate : names)
        if (candidate.equalsIgnoreCase (name))
            return candidate;
    return {};
}

void loadPresetFile (qvt::Presets& presets, const juce::File& file)
{
    // The library refuses a file it cannot use; the renderer must not render
    // the default sound in its place.
    if (! presets.loadPreset (file))
        throw RenderError ("not a Tovalen preset: " + file.getFullPathName());
}

// A .tovalen file, Factory/NAME or User/NAME, or a NAME that only one of the
// two has. Factory presets come from the plug-in's built-in data.
void applyPreset (AudioPluginAudioProcessor& processor, const juce::String& argument)
{
    auto& presets = processor.getPresets();
    const auto asFile = fileFromArgument (argument);
    const bool qualified = argument.startsWith (juce::String (factoryCategory) + "/")
                           || argument.startsWith (juce::String (userCategory) + "/");
    const bool looksLikeFile = argument.endsWithIgnoreCase (".tovalen") || argument.containsChar ('/')
                               || argument.containsChar ('\\');

    // An existing file always wins. An unqualified argument that looks like a path must be a file,
    // so "sub/x" fails as missing instead of being looked up as a name.
    if (asFile.existsAsFile() || (looksLikeFile && ! qualified))
    {
        if (! asFile.existsAsFile())
            throw RenderError ("preset file not found: " + asFile.getFullPathName());
        loadPresetFile (presets, asFile);
        return;
    }

    const auto category = qualified ? argument.upToFirstOccurrenceOf ("/", false, false) : juce::String();
    const auto name = qualified ? argument.fromFirstOccurrenceOf ("/", false, false) : argument;
    // "Factory/" searches only factory presets, "User/" only user presets, and a bare name
    // searches both.
    const auto factory = category != userCategory ? factoryPresetNamed (name) : juce::String();
    const auto users = category != factoryCategory ? userPresetsNamed (presets, name) : juce::Array<qvt::PresetEntry>();

    if (factory.isNotEmpty() && ! users.isEmpty())
        throw RenderError ("preset '" + name + "' is both a factory and a user preset: say '" + factoryCategory + "/"
                           + name + "' or '" + userCategory + "/" + name + "'");
    // Reached only for a bare or "User/" name with several matches.
    if (users.size() > 1)
        throw RenderError ("preset '" + name + "' names several user presets, e.g. " + users[0].file.getFullPathName()
                           + " and " + users[1].file.getFullPathName() + ": give the file");
    if (factory.isNotEmpty())
    {
        if (! presets.loadFactoryPreset (factory))
            throw RenderError ("could not load factory preset '" + factory + "'");
        return;
    }
    if (users.size() == 1)
    {
        loadPresetFile (presets, users[0].file);
        return;
    }
    throw RenderError ("unknown preset '" + argument + "' (see --list-presets)");
}

juce::String describePresets (qvt::Presets& presets)
{
    juce::String out;
    out << factoryCategory << "\n";
    for (const auto& name : qvt::Presets::getFactoryPresetNames())
        out << "  " << name << "\n";
    for (const auto& category : presets.getCategories())
    {
        if (category == "[All]" || category == factoryCategory)
            continue;
        const auto entries = presets.getPresets (category);
        if (entries.isEmpty())
            continue;
        out << category << "\n";
        for (const auto& entry : entries)
            out << "  " << entry.name << "\n";
    }
    return out;
}

// ---- Rendering ----------------------------------------------------------------

class ProgressBar
{
public:
    // Draws nothing during the first second and at most every 100 ms after, so short renders leave
    // stderr untouched.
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
        // Clamped, so 0.5 fills 20 of 40 cells and values outside [0, 1] stay in range.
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
    // For example a gain of 0.5 shows as "-6.0 dBFS".
    return juce::String (juce::Decibels::gainToDecibels (gain, -1000.0), 1) + " dBFS";
}

std::unique_ptr<AudioPluginAudioProcessor> makeProcessor (const Options& options)
{
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    {
        // Only the construction is diverted; `--verbose` sends its output to stderr.
        const StdoutDiversion quiet (options.verbose);
        processor = std::make_unique<AudioPluginAudioProcessor>();
    }
    // The preset loads before the individual settings, so settings override preset values.
    if (options.preset.isNotEmpty())
        applyPreset (*processor, options.preset);
    for (const auto& [id, value] : options.settings)
        setParameterFromText (*processor, id, value);
    return processor;
}

// Peak level of the last stretch of output, block by block.
class RecentPeak
{
public:
    explicit RecentPeak (juce::int64 spanIn) : span (spanIn) {}

    void add (int frames, float peak)
    {
        blocks.push_back ({ frames, peak });
        covered += frames;
        // Drops old blocks while the rest still cover the span. With span 1000 and 512-frame
        // blocks, three blocks cover 1536; dropping one leaves 1024, which is kept.
        while (! blocks.empty() && covered - blocks.front().first >= span)
        {
            covered -= blocks.front().first;
            blocks.pop_front();
        }
    }

    float get() const
    {
        float peak = 0.0f;
        for (const auto& block : blocks)
            peak = juce::jmax (peak, block.second);
        return peak;
    }

private:
    juce::int64 span;
    juce::int64 covered = 0;
    std::deque<std::pair<int, float>> blocks;
};

struct Job
{
    juce::String input; // empty: the built-in phrase
    juce::File output;
};

void renderOne (const Options& options, const Job& job, const juce::File& spectrogramFile)
{
    checkWritableTarget (job.output, "output");
    OutputFormat format;
    format.bits = options.bits;
    if (const auto why = checkOutputFormat (job.output, format); why.isNotEmpty())
        throw RenderError (why + ": " + job.output.getFullPathName(), true);
    if (spectrogramFile != juce::File())
        checkWritableTarget (spectrogramFile, "spectrogram");

    auto input = openInput (job.input);
    auto processor = makeProcessor (options);

    const auto sampleRate = input.sampleRate;
    const int blockSize = options.blockSize;
    const bool fixedTail = options.tailSeconds.has_value();
    // The fixed tail, or the cap on an automatic one: 10 s at 48 kHz gives 480000 frames.
    const auto tailFrames = static_cast<juce::int64> (std::llround (options.tailSeconds.value_or (options.maxTailSeconds) * sampleRate));
    // Quiet must outlast the gap between two echoes too: at long echo times
    // and little feedback, single repeats stand apart by more than the hold.
    const auto echoes = resolveEchoTimes (processor->parameters(), static_cast<float> (sampleRate),
                                          static_cast<float> (options.tempo));
    // The offset can be negative, so the longer echo is either the base time or base plus offset.
    const auto longestEcho = juce::jmax (echoes.baseSamples, echoes.baseSamples + echoes.offsetSamples);
    // At 48 kHz with a 24000-sample echo: 24000 + 24000 + 2880 = 50880 frames.
    const auto holdFrames = static_cast<juce::int64> (std::llround (silenceHoldSeconds * sampleRate + longestEcho
                                                                    + vibratoDelaySeconds * sampleRate));
    // −90 dB is a gain of about 3.16e-5.
    const auto silence = static_cast<float> (juce::Decibels::decibelsToGain (silenceDb));

    // Host set-up: transport, offline mode, rate and block size, prepare.
    FixedTempoPlayHead playHead (options.tempo);
    processor->setPlayHead (&playHead);
    processor->setNonRealtime (true);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    if (! processor->isEngineReady())
        throw RenderError ("the effect could not be prepared at " + juce::String (sampleRate) + " Hz");

    // The writer targets the hidden part file; the real output is replaced only by `commit`.
    PendingFile pending (job.output);
    juce::String error;
    auto writer = AudioFileOutput::create (pending.getFile(), job.output.getFileExtension(), sampleRate, format, error);
    if (writer == nullptr)
        throw RenderError ("cannot write " + job.output.getFullPathName() + ": " + error);

    // The picture needs the whole length up front; keep a mono copy when asked.
    const bool wantSpectrogram = spectrogramFile != juce::File();
    std::vector<float> inputMono, outputMono;

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    ProgressBar progress (stderrIsTerminal());
    const auto started = std::chrono::steady_clock::now();

    // Blocks run on one grid from the start, input and tail alike, as a host
    // plays a region and what follows it.
    juce::int64 position = 0, inputEnd = input.length, quietFrames = 0;
    // Moves earlier if the file's data stops before its header's length.
    juce::int64 limit = input.length + tailFrames;
    bool inputEnded = input.length == 0;
    double peak = 0.0, sumOfSquares = 0.0;
    RecentPeak recent (holdFrames);

    while (position < limit)
    {
        // Only an automatic tail stops early: input done, past its end, and quiet for the whole
        // hold.
        if (! fixedTail && inputEnded && position >= inputEnd && quietFrames >= holdFrames)
            break;
        const auto frames = static_cast<int> (juce::jmin<juce::int64> (blockSize, limit - position));

        // The last block is shorter, as hosts hand it over; the buffer keeps its allocation.
        block.setSize (2, frames, false, false, true);
        block.clear();
        if (! inputEnded)
        {
            // Never asks beyond the header's length, so the phrase copy stays inside its buffer.
            const int wanted = static_cast<int> (juce::jmin<juce::int64> (frames, input.length - position));
            const int got = input.read (block, position, wanted);
            // Example: header 100000 frames, data stopping at 60000, so `inputEnd` becomes 60000
            // and `limit` becomes 60000 plus the tail.
            if (got < wanted || position + got >= input.length)
            {
                // A file that ends early is not padded: its tail starts where its data stops.
                inputEnded = true;
                inputEnd = position + got;
                limit = inputEnd + tailFrames;
            }
            if (got < frames)
                block.clear (got, frames - got);
        }

        // Taken before `processBlock` overwrites the block in place with the output.
        if (wantSpectrogram)
            for (int t = 0; t < frames; ++t)
                inputMono.push_back (0.5f * (block.getSample (0, t) + block.getSample (1, t)));

        processor->processBlock (block, midi);
        playHead.advance (frames);

        float blockPeak = 0.0f;
        for (int t = 0; t < frames; ++t)
        {
            float framePeak = 0.0f;
            for (int c = 0; c < 2; ++c)
            {
                const float x = block.getSample (c, t);
                framePeak = juce::jmax (framePeak, std::abs (x));
                sumOfSquares += static_cast<double> (x) * x;
            }
            // Counts consecutive frames with both channels below the threshold; any louder frame
            // resets it.
            quietFrames = framePeak < silence ? quietFrames + 1 : 0;
            blockPeak = juce::jmax (blockPeak, framePeak);
            if (wantSpectrogram)
                outputMono.push_back (0.5f * (block.getSample (0, t) + block.getSample (1, t)));
        }
        peak = juce::jmax (peak, static_cast<double> (blockPeak));
        recent.add (frames, blockPeak);

        if (! writer->write (block, frames))
            throw RenderError ("write error on " + job.output.getFullPathName() + " (disk full?)");

        position += frames;
        // With an automatic tail the total is unknown, so progress is measured against the input
        // and held at 100 % during the tail.
        progress.update (juce::jmin (1.0, static_cast<double> (position) / static_cast<double> (fixedTail ? limit : juce::jmax<juce::int64> (1, inputEnd))));
    }
    // The length cap ended an automatic tail that never became quiet; a zero cap is not reported.
    const bool capped = ! fixedTail && quietFrames < holdFrames && position >= limit && tailFrames > 0;
    progress.finish();
    processor->releaseResources();
    processor->setPlayHead (nullptr);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    // Closing before the commit means a file whose data failed is never renamed over the target;
    // the part file is deleted when the exception unwinds.
    if (! writer->close())
        throw RenderError ("write error on " + job.output.getFullPathName() + " (disk full?)");
    if (wantSpectrogram)
    {
        // Drawn before the commit, so a spectrogram failure also leaves the target unchanged.
        SpectrogramFrames in (position, spectrogramPanelWidth), out (position, spectrogramPanelWidth);
        in.add (inputMono.data(), inputMono.data(), static_cast<int> (inputMono.size()), 0);
        out.add (outputMono.data(), outputMono.data(), static_cast<int> (outputMono.size()), 0);
        writeSpectrogramPng (drawSpectrograms (in, out, sampleRate, position), spectrogramFile);
    }
    if (! pending.commit())
        throw RenderError ("cannot replace " + job.output.getFullPathName());

    const auto duration = static_cast<double> (position) / sampleRate;
    // Divides by both channels' samples: two per frame.
    const auto rms = position > 0 ? std::sqrt (sumOfSquares / (2.0 * static_cast<double> (position))) : 0.0;
    juce::String summary;
    summary << job.output.getFullPathName() << ": " << juce::String (duration, 2) << " s, "
            << juce::String (sampleRate, 0) << " Hz, " << writer->describe() << ", peak " << dbText (peak) << ", RMS "
            << dbText (rms) << ", " << (seconds > 0.0 ? juce::String (duration / seconds, 1) + "x real time" : juce::String ("instant"));
    std::cout << summary << std::endl;

    const juce::String prefix = "tovalen-render: warning: ";
    // At most one input warning: an empty file, otherwise a truncated one.
    if (input.file != nullptr && input.length == 0)
        std::cerr << prefix << input.description << " holds no audio; only silence was rendered" << std::endl;
    else if (input.file != nullptr && input.file->endedEarly())
        std::cerr << prefix << input.description << " is shorter than its header says (truncated?): "
                  << inputEnd << " frames were read" << std::endl;
    if (capped)
        std::cerr << prefix << job.output.getFullPathName() << ": the tail was cut at " << options.maxTailSeconds
                  << " s (--max-tail) with the output still at " << dbText (recent.get()) << std::endl;
    if (writer->getClippedSamples() > 0)
        std::cerr << prefix << writer->getClippedSamples() << " samples above full scale were clipped; --bits 32 keeps them"
                  << std::endl;
}

// Several inputs, or an output that is a folder: one file per input, named
// after it, in a format that can be written.
std::vector<Job> planJobs (const Options& options)
{
    const auto output = fileFromArgument (options.output);
    // One job per input goes into a folder when there are several inputs, or when the output is an
    // existing folder or ends in '/'. No inputs means a single job with the phrase.
    const bool toFolder = ! options.inputs.empty()
                          && (options.inputs.size() > 1 || output.isDirectory() || options.output.endsWithChar ('/'));
    std::vector<Job> jobs;
    if (! toFolder)
    {
        jobs.push_back ({ options.inputs.empty() ? juce::String() : options.inputs.front(), output });
        return jobs;
    }

    if (! output.isDirectory())
        throw RenderError ("output folder not found: " + output.getFullPathName()
                           + (options.inputs.size() > 1 ? " (several inputs are written into a folder)" : ""));
    for (const auto& input : options.inputs)
    {
        const auto source = fileFromArgument (input);
        // "take.mp3" becomes "take.wav"; "a.flac" keeps its extension.
        const auto extension = isWritableExtension (source.getFileExtension()) ? source.getFileExtension() : juce::String (".wav");
        jobs.push_back ({ input, output.getChildFile (source.getFileNameWithoutExtension() + extension) });
    }
    return jobs;
}

// Refused before anything is read: an output that is one of the inputs, or
// the output of an earlier input.
juce::String conflictOf (const std::vector<Job>& jobs, size_t index)
{
    const auto& job = jobs[index];
    for (const auto& other : jobs)
        if (other.input.isNotEmpty() && (job.output == fileFromArgument (other.input) || isSameFile (job.output, fileFromArgument (other.input))))
            return "output " + job.output.getFullPathName() + " is the input file " + fileFromArgument (other.input).getFullPathName();
    for (size_t i = 0; i < index; ++i)
        if (jobs[i].output == job.output)
            return "output " + job.output.getFullPathName() + " is already the output of " + jobs[i].input;
    return {};
}

int run (const Options& options)
{
    if (options.help)
    {
        std::cout << usageText();
        return 0;
    }
    if (options.version)
    {
        std::cout << "tovalen-render " << TOVALEN_VERSION << " (Tovalen " << TOVALEN_VERSION << ", "
                  << juce::SystemStats::getJUCEVersion() << ", " << soundFileLibraryVersion() << ")" << std::endl;
        return 0;
    }

    // Listing needs a constructed processor for its presets and parameters; nothing is rendered.
    if (options.listPresets || options.listParameters)
    {
        const auto processor = makeProcessor (options);
        if (options.listPresets)
            std::cout << describePresets (processor->getPresets());
        if (options.listParameters)
            std::cout << describeParameters (*processor);
        return 0;
    }

    const auto jobs = planJobs (options);
    const bool batch = options.inputs.size() > 1;
    const auto spectrogramFile = options.spectrogram.isNotEmpty() ? fileFromArgument (options.spectrogram) : juce::File();
    if (batch && spectrogramFile != juce::File())
        throw RenderError ("--spectrogram draws one render; give a single input", true);
    if (spectrogramFile != juce::File() && ! spectrogramFile.hasFileExtension (".png"))
        throw RenderError ("spectrogram must be a .png file: " + spectrogramFile.getFullPathName(), true);

    std::vector<juce::String> conflicts;
    for (size_t i = 0; i < jobs.size(); ++i)
        conflicts.push_back (conflictOf (jobs, i));
    // A single render stops before doing any work; in a batch the conflict fails only its own job.
    if (! batch && conflicts.front().isNotEmpty())
        throw RenderError ("refusing to overwrite an input: " + conflicts.front());

    // Preset and settings are checked once, so a mistake in them is one error
    // and not one per file.
    makeProcessor (options);
    // Installed after all the up-front checks, just before files start being written.
    removePendingFileOnSignals();

    int failed = 0;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        try
        {
            if (conflicts[i].isNotEmpty())
                throw RenderError ("refusing to overwrite an input: " + conflicts[i]);
            renderOne (options, jobs[i], spectrogramFile);
        }
        catch (const RenderError& error)
        {
            // A single job's error goes to `main` with its own exit code. A batch logs each
            // failure and keeps going, then returns 1 if any failed.
            if (! batch)
                throw;
            std::cerr << "tovalen-render: error: " << jobs[i].input << ": " << error.what() << std::endl;
            ++failed;
        }
    }
    if (batch)
        std::cerr << "tovalen-render: " << (jobs.size() - static_cast<size_t> (failed)) << " of " << jobs.size()
                  << " files rendered" << std::endl;
    return failed > 0 ? 1 : 0;
}

} // namespace
} // namespace tovalen::render

// The fuzz targets compile this file for its input reading and bring their own entry point.
#ifndef TOVALEN_RENDER_WITHOUT_MAIN
int main (int argc, char* argv[])
{
    // Keeps the framework initialised for the whole run, since the processor and message handling
    // rely on it.
    juce::ScopedJuceInitialiser_GUI framework;

    try
    {
        const auto args = tovalen::render::argumentsFromCommandLine (argc, argv);
        return tovalen::render::run (tovalen::render::parseArguments (args));
    }
    catch (const tovalen::render::RenderError& error)
    {
        std::cerr << "tovalen-render: error: " << error.what() << std::endl;
        // Usage errors exit with 2, and all other failures with 1.
        return error.usage ? 2 : 1;
    }
    catch (const std::exception& error)
    {
        std::cerr << "tovalen-render: error: " << error.what() << std::endl;
        return 1;
    }
}
#endif
