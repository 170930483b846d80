// Runs tovalen-render as a separate process, the way users and CI do, in a
// scratch folder whose HOME keeps the preset files away from the real one.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "support/TemporaryHome.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Args = std::vector<std::string>;

// What one run of the tool left behind: its exit status and everything it printed, read back from
// the files its output streams were sent to.
struct RunResult
{
    // Stays -1 when the process did not exit normally, for instance when a signal ended it, so
    // such a run never looks like exit code 0.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// What readAudio found in a file: the decoded samples plus the format facts the output-format
// tests compare (rate, bit depth, float or integer).
struct Audio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool isFloat = false;
};

// Wraps text in single quotes for the shell, so spaces, '$' and invalid UTF-8 bytes reach the tool
// unchanged. An embedded quote closes the quoting, adds an escaped quote and reopens it: it's
// becomes 'it'\''s'.
std::string quoted (const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return result + "'";
}

// Each test gets its own scratch folder, and the tool runs with that folder as its working
// directory. Relative names such as "in.wav" or "out/a.wav" therefore mean files inside it, and
// its "home" subfolder stands in for HOME.
class RenderTool : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp creates the folder under a unique name in one step, so test processes running in
        // parallel never share a folder.
        dir = test_support::makePrivateTempFolder ("tovalen-render-test");
        ASSERT_TRUE (dir.isDirectory());
        // The default HOME for every run must exist before the first run; tests that need user
        // presets create folders below it.
        ASSERT_TRUE (dir.getChildFile ("home").createDirectory());
    }

    void TearDown() override
    {
        // Removing the whole folder also removes the "home" subfolder and any preset files a test
        // wrote there.
        if (dir.isDirectory())
            dir.deleteRecursively();
    }

    // Every run uses the fixture's own "home" unless a test picks another HOME through
    // runWithHome.
    RunResult run (const Args& args) const { return runWithHome (args, dir.getChildFile ("home").getFullPathName().toStdString()); }

    // Builds one shell line. It changes into the scratch folder, sets HOME for the tool's
    // environment only, quotes each argument and sends stdout and stderr to files in the folder.
    // The command is run, and the two files are read back and deleted.
    RunResult runWithHome (const Args& args, const std::string& home) const
    {
        std::string command = "cd " + quoted (dir.getFullPathName().toStdString()) + " && HOME=" + quoted (home) + " "
                              + quoted (TOVALEN_RENDER_EXE);
        for (const auto& arg : args)
            command += " " + quoted (arg);
        const auto outFile = dir.getChildFile ("stdout.txt");
        const auto errFile = dir.getChildFile ("stderr.txt");
        command += " >" + quoted (outFile.getFullPathName().toStdString()) + " 2>"
                   + quoted (errFile.getFullPathName().toStdString());

        // On POSIX, std::system returns a wait status, so the WIF macros apply. A tool ended by a
        // signal gives exitCode -1.
        const int status = std::system (command.c_str());
        RunResult result;
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out = outFile.loadFileAsString().toStdString();
        result.err = errFile.loadFileAsString().toStdString();
        // Deleting the capture files returns the folder's contents to what they were before the
        // run. Tests that count the folder's entries to spot leftover partial files rely on this.
        outFile.deleteFile();
        errFile.deleteFile();
        return result;
    }

    // Renders and fails the test unless the tool reports success.
    Audio render (const Args& args) const
    {
        // The exit code is only an EXPECT, so the output is still read and checked, and stderr
        // appears in the failure message.
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        // The output file is taken from the argument after "-o"; stopping at size - 1 keeps a
        // trailing "-o" with no value from reading past the end.
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-o")
                return readAudio (dir.getChildFile (args[i + 1]));
        // Without an output name there is nothing to read, so the test fails and gets an empty
        // Audio with zero channels.
        ADD_FAILURE() << "no -o in the arguments";
        return {};
    }

    // Writes WAV, AIFF or FLAC by the name's extension.
    void writeAudio (const juce::String& name, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits) const
    {
        // juce::FileOutputStream continues at the end of an existing file, so the old file is
        // removed first; otherwise a rewrite would append to stale bytes.
        auto file = dir.getChildFile (name);
        file.deleteFile();
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // The format comes from the extension alone, so ".wav", ".aiff" and ".flac" pick the
        // writer; an extension the basic formats do not cover fails the ASSERT.
        auto* format = formats.findFormatForFileExtension (file.getFileExtension());
        ASSERT_NE (format, nullptr);
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        // Quality index 0 and empty metadata; the bit depth is passed through as asked, so 32
        // gives float WAV for the impulse and quiet-level inputs.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer now owns the stream and deletes it. Releasing only after the writer exists
        // means a failed createWriterFor still frees the stream through the unique_ptr.
        stream.release();
        // The writer finishes and closes the file when the unique_ptr goes out of scope at the end
        // of this function.
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    // Static, so helpers and lambdas can read any file without a fixture run. An unreadable file
    // adds a failure and yields zero channels and zero samples.
    static Audio readAudio (const juce::File& file)
    {
        Audio audio;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
        {
            ADD_FAILURE() << "cannot read " << file.getFullPathName();
            return audio;
        }
        audio.sampleRate = reader->sampleRate;
        audio.bitsPerSample = reader->bitsPerSample;
        audio.isFloat = reader->usesFloatingPointData;
        // The buffer is sized to the length the reader reports, so a file cut short is read at
        // whatever length the reader gives, not padded by this helper.
        audio.buffer.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        // Both "use channel" flags are true, so every channel of the file lands in the buffer as
        // stored, without channel duplication.
        reader->read (&audio.buffer, 0, audio.buffer.getNumSamples(), 0, true, true);
        return audio;
    }

    juce::File dir;
};

// Largest absolute sample in [from, to) of one channel.
float peakIn (const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    return buffer.getMagnitude (channel, from, to - from);
}

// Index of the largest absolute sample in [from, to). The strict comparison keeps the earliest of
// equal peaks, and an empty range returns from.
int peakIndex (const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    int best = from;
    for (int t = from; t < to; ++t)
        if (std::abs (buffer.getSample (channel, t)) > std::abs (buffer.getSample (channel, best)))
            best = t;
    return best;
}

// The output low-pass spreads an echo over a few samples but keeps its sum.
float echoArea (const juce::AudioBuffer<float>& buffer, int channel, int at)
{
    // Sums the signed samples from two before `at` to 31 after it (34 samples). The low-pass
    // smears an echo over neighbouring samples but keeps this sum close to the echo's gain.
    float sum = 0.0f;
    for (int t = at - 2; t < at + 32; ++t)
        sum += buffer.getSample (channel, t);
    return sum;
}

// RMS of the sample-by-sample difference over the first two channels and a's length, so b must be
// stereo and at least as long. It is exactly 0.0 only when every compared sample matches, which
// the "no change" checks require.
double rmsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < a.getNumSamples(); ++t)
        {
            const double d = a.getSample (c, t) - b.getSample (c, t);
            sum += d * d;
        }
    return std::sqrt (sum / (2.0 * a.getNumSamples()));
}

// One cell of --list-parameters: the row of `id`, the column headed `column`.
std::string listedCell (const std::string& listing, const std::string& id, const std::string& column)
{
    // Column bounds come from the header line. The cell starts where the column's title starts and
    // ends where the next title starts, after the title's word and the spaces that follow. For
    // header "id  range  default" and column "range", start is 4 and end is 11. The last column
    // runs to the end of each line.
    const auto lines = juce::StringArray::fromLines (juce::String (listing));
    const auto header = lines[0];
    const int start = header.indexOf (juce::String (column));
    int end = start + 1;
    while (end < header.length() && header[end] != ' ')
        ++end;
    while (end < header.length() && header[end] == ' ')
        ++end;
    // A row is the line whose first word equals id. Rows are cut at the header's character
    // positions, so the listing must align its columns under the titles.
    for (const auto& line : lines)
        if (line.upToFirstOccurrenceOf (" ", false, false) == juce::String (id))
            return line.substring (start, end == header.length() ? line.length() : end).trim().toStdString();
    // A marker that cannot equal any expected cell, so a missing row shows up in the failure
    // message.
    return "<no row " + id + ">";
}

// One impulse in the left channel only, at 0.5 s of a 1.2 s input (57600 frames at 48 kHz). With
// one second of tail the output is 57600 + 48000 frames.
TEST_F (RenderTool, EchoesPingPongAtTheDelayTimesPlusBothVibratoDelays)
{
    constexpr double rate = 48000.0;
    constexpr int impulseAt = 24000;
    juce::AudioBuffer<float> impulse (2, 57600);
    impulse.clear();
    impulse.setSample (0, impulseAt, 1.0f);
    // 32 bits writes float WAV, so the impulse is exactly 1.0 and the echo sizes can be checked
    // against exact gains.
    writeAudio ("impulse.wav", impulse, rate, 32);

    // Shimmer, diffusion and modulation are off and the output is fully wet, so only the plain
    // delay lines shape the output, spread 1 puts successive repeats on alternate sides, and
    // repeats 0.5 halves each further pass.
    const auto out = render ({ "impulse.wav", "-o", "echoes.wav", "--float", "--tail", "1",
                               "--set", "shimmer=0", "--set", "diffusion=0", "--set", "modulation_depth=0",
                               "--set", "wet=1", "--set", "spread=1", "--set", "repeats=0.5",
                               "--set", "delay_time_base=300", "--set", "delay_time_offset=200" });
    ASSERT_EQ (out.buffer.getNumChannels(), 2);
    ASSERT_EQ (out.buffer.getNumSamples(), 57600 + 48000);
    EXPECT_EQ (out.sampleRate, rate);

    // Left echo 300 ms, right echo 300 + 200 ms, each wet signal 2 x 30 ms
    // later through the vibratos; spread 1 sends every repeat to the other side.
    const int left = 14400, right = 24000, vibratos = 2880;
    // first = 24000 + 14400 + 2880 = 41280 (left), second = 41280 + 24000 = 65280 (right), third =
    // 65280 + 14400 = 79680 (left). All lie inside the 105600-frame output.
    const int first = impulseAt + left + vibratos;
    const int second = first + right;
    const int third = second + left;

    // Echo gain per pass: input 0.5 x feedback 0.5, then 0.5 per repeat, then the 1.25 output gain.
    EXPECT_LT (peakIn (out.buffer, 0, 0, first - 3), 1.0e-4f) << "nothing before the first echo";
    EXPECT_LT (peakIn (out.buffer, 1, 0, second - 3), 1.0e-4f) << "right stays silent until the second echo";

    // The search window is ±200 samples; the peak may fall at the computed time or up to two
    // samples later, as the filter smears the echo.
    const int firstPeak = peakIndex (out.buffer, 0, first - 200, first + 200);
    EXPECT_GE (firstPeak, first);
    EXPECT_LE (firstPeak, first + 2);
    // Expected areas: 0.5 × 0.5 × 1.25 = 0.3125 for the first echo, then 0.15625 and 0.078125 as
    // each repeat halves it. The tolerances shrink with the level.
    EXPECT_NEAR (echoArea (out.buffer, 0, first), 0.3125f, 0.01f);

    const int secondPeak = peakIndex (out.buffer, 1, second - 200, second + 200);
    EXPECT_GE (secondPeak, second);
    EXPECT_LE (secondPeak, second + 2);
    EXPECT_NEAR (echoArea (out.buffer, 1, second), 0.15625f, 0.005f);
    // Starting 64 samples after the first echo clears its 34-sample smear, so any leak of the
    // right-side repeat into the left would show here.
    EXPECT_LT (peakIn (out.buffer, 0, first + 64, third - 3), 1.0e-4f) << "left is silent between its echoes";

    const int thirdPeak = peakIndex (out.buffer, 0, third - 200, third + 200);
    EXPECT_GE (thirdPeak, third);
    EXPECT_LE (thirdPeak, third + 2);
    EXPECT_NEAR (echoArea (out.buffer, 0, third), 0.078125f, 0.003f);
}

// Each case renders once and is compared with a default render. Settings that matter must change
// the output, and settings equal to their defaults must reproduce it bit for bit.
TEST_F (RenderTool, SettingsPresetsAndTempoChangeTheOutputAndDefaultsDoNot)
{
    // A preset file of our own: long feedback, fully wet.
    dir.getChildFile ("mine.tovalen")
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<STATE plugin_semver=\"1.1.0\">\n"
                          "  <PARAMETER id=\"repeats\" value=\"0.9\"/>\n  <PARAMETER id=\"wet\" value=\"1.0\"/>\n</STATE>\n");

    const Args common { "--float", "--tail", "1" };
    // Case arguments come first and the shared options follow, so every render has the same format
    // and tail length and the buffers line up sample for sample.
    auto withCommon = [&] (Args args, const std::string& output) {
        args.insert (args.end(), { "-o", output });
        args.insert (args.end(), common.begin(), common.end());
        return args;
    };
    // The baseline takes no input file and no settings, so the tool renders its built-in phrase
    // with default parameters.
    const auto baseline = render (withCommon ({}, "baseline.wav"));
    ASSERT_GT (baseline.buffer.getNumSamples(), 48000);

    struct Case
    {
        const char* what;
        Args args;
        bool changes;
    };
    // A "changes" case must differ by an RMS above 1e-3; a "no change" case must match exactly
    // (rmsDifference == 0.0).
    const Case cases[] = {
        { "more shimmer", { "--set", "shimmer=0.9" }, true },
        { "dotted eighth sync", { "--set", "delay_tempo_base=1/8D", "--set", "delay_base_sync=on" }, true },
        { "factory preset by name", { "--preset", "Shimmer 02 Medium" }, true },
        { "preset file", { "--preset", "mine.tovalen" }, true },
        { "synced quarter at 90 BPM", { "--set", "delay_base_sync=on", "--tempo", "90" }, true },
        { "wet at its default", { "--set", "wet=0.5" }, false },
        // A quarter note at the default 120 BPM is the default 500 ms echo.
        { "synced quarter at 120 BPM", { "--set", "delay_base_sync=on" }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto out = render (withCommon (c.args, "variant.wav"));
        // The tail is fixed at one second, so any length difference means an extra or missing
        // sample and would make the RMS comparison meaningless.
        ASSERT_EQ (out.buffer.getNumSamples(), baseline.buffer.getNumSamples());
        if (c.changes)
            EXPECT_GT (rmsDifference (out.buffer, baseline.buffer), 1.0e-3);
        else
            EXPECT_EQ (rmsDifference (out.buffer, baseline.buffer), 0.0);
    }
}

TEST_F (RenderTool, ListParametersShowsAllTwentyIdsWithPresetAndSetValues)
{
    // Combines a factory preset with later --set values, so the listing shows which source wins
    // for each parameter.
    const auto result = run ({ "--preset", "Delay 01 Dotted Stereo", "--set", "delay_time_base=375",
                               "--set", "delay_tempo_offset=1/8D", "--set", "repeats=0.25", "--list-parameters" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const char* ids[] = { "delay_tempo_base", "delay_tempo_offset", "delay_time_base", "delay_time_offset",
                          "delay_base_sync", "delay_offset_sync", "spread", "repeats", "speed_0", "speed_1",
                          "speed_snap_0", "speed_snap_1", "diffusion", "shimmer", "modulation_depth",
                          "filter_cutoff", "filter_resonance", "wet", "oversampling_factor", "is_bypassed" };
    // trimEnd drops the final newline, so the line count is exactly the header plus one row per
    // parameter.
    const auto lines = juce::StringArray::fromLines (juce::String (result.out).trimEnd());
    ASSERT_EQ (lines.size(), 21) << result.out; // header + 20
    // Rows must appear in exactly this order, each starting with its id.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (lines[i + 1].upToFirstOccurrenceOf (" ", false, false), juce::String (ids[i]));

    EXPECT_EQ (listedCell (result.out, "delay_time_base", "range"), "50 .. 2000");
    EXPECT_EQ (listedCell (result.out, "delay_time_base", "default"), "500");
    EXPECT_EQ (listedCell (result.out, "delay_time_base", "unit"), "ms");
    EXPECT_EQ (listedCell (result.out, "filter_cutoff", "unit"), "Hz");
    // The preset turns sync on; --set values land after it.
    EXPECT_EQ (listedCell (result.out, "delay_base_sync", "value"), "On");
    EXPECT_EQ (listedCell (result.out, "delay_time_base", "value"), "375");
    EXPECT_EQ (listedCell (result.out, "delay_tempo_offset", "value"), "1/8D");
    EXPECT_EQ (listedCell (result.out, "repeats", "value"), "0.25");
}

TEST_F (RenderTool, InputFilesPassDryToTheMatchingChannelsAtTheirOwnRate)
{
    struct Case
    {
        const char* file;
        int channels;
        double rate;
        int bits;
    };
    const Case cases[] = {
        { "mono.wav", 1, 44100.0, 16 },
        { "stereo.aiff", 2, 48000.0, 24 },
        { "mono.flac", 1, 96000.0, 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // Half a second of noise at each file's own rate: 22050, 24000 and 48000 frames.
        const int length = static_cast<int> (c.rate / 2);
        juce::AudioBuffer<float> source (c.channels, length);
        // A fixed seed, so the same noise is written on every run.
        juce::Random random (7);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int t = 0; t < length; ++t)
                source.setSample (ch, t, random.nextFloat() - 0.5f);
        writeAudio (c.file, source, c.rate, c.bits);
        // Compared against the file as read back, not the float source, because 16 and 24 bits
        // round the samples on writing.
        const auto input = readAudio (dir.getChildFile (c.file));

        // Fully dry, the output is the input itself; a mono input on both sides.
        const auto out = render ({ c.file, "-o", "dry.wav", "--float", "--set", "wet=0", "--tail", "0.5" });
        EXPECT_EQ (out.sampleRate, c.rate);
        ASSERT_EQ (out.buffer.getNumChannels(), 2);
        ASSERT_EQ (out.buffer.getNumSamples(), length + length);
        for (int ch = 0; ch < 2; ++ch)
        {
            // A mono input is expected on both output channels, so both are compared with channel
            // 0.
            const int sourceChannel = c.channels == 1 ? 0 : ch;
            float worst = 0.0f;
            for (int t = 0; t < length; ++t)
                worst = juce::jmax (worst, std::abs (out.buffer.getSample (ch, t) - input.buffer.getSample (sourceChannel, t)));
            EXPECT_LT (worst, 1.0e-6f) << "channel " << ch;
            // The noise reaches close to ±0.5, so this rules out passing the comparison on a
            // silent output.
            EXPECT_GT (peakIn (out.buffer, ch, 0, length), 0.4f);
        }
    }
}

TEST_F (RenderTool, OutputIs24BitUnlessFloatIsAsked)
{
    struct Case
    {
        Args extra;
        unsigned int bits;
        bool isFloat;
    };
    const Case cases[] = { { {}, 24, false }, { { "--float" }, 32, true } };
    for (const auto& c : cases)
    {
        // No input file, so the built-in phrase is rendered; "--float" is the only difference
        // between the two cases.
        Args args { "-o", "format.wav", "--tail", "0" };
        args.insert (args.end(), c.extra.begin(), c.extra.end());
        const auto out = render (args);
        EXPECT_EQ (out.bitsPerSample, c.bits);
        EXPECT_EQ (out.isFloat, c.isFloat);
        EXPECT_EQ (out.sampleRate, 48000.0) << "the built-in phrase is at 48 kHz";
        EXPECT_GT (out.buffer.getMagnitude (0, out.buffer.getNumSamples()), 0.1f);
    }
}

TEST_F (RenderTool, BadInputFailsWithAMessageAndLeavesNoFile)
{
    dir.getChildFile ("garbage.wav").replaceWithText ("this is not audio");
    dir.getChildFile ("garbage.tovalen").replaceWithText ("<notxml");
    // A preset whose only flaw is a 0xFF byte inside a value; sizeof - 1 writes the text without
    // the array's terminating zero.
    const char badText[] = "<STATE><PARAMETER id=\"wet\" value=\"0.5\xff\"/></STATE>";
    dir.getChildFile ("bad-utf8.tovalen").replaceWithData (badText, sizeof (badText) - 1);
    // A plain file where "blocker/out.wav" needs a folder, so any output below it cannot be
    // created.
    dir.getChildFile ("blocker").replaceWithText ("a file where a folder should be");
    // A folder with an audio file's name, to check that a folder given as output is refused.
    dir.getChildFile ("folder.wav").createDirectory();

    struct Case
    {
        Args args;
        std::string message;
        std::string output;
    };
    // Each case must exit non-zero, print the message somewhere in stderr, leave no output file
    // and leave no other new entry. Argument numbers count from 1 after the program name: in -o
    // out.wav --set X, X is argument 4.
    const Case cases[] = {
        { { "missing.wav", "-o", "out.wav" }, "not found", "out.wav" },
        { { "garbage.wav", "-o", "out.wav" }, "cannot read input", "out.wav" },
        { { "-o", "out.wav", "--set", "no_such_knob=1" }, "no_such_knob", "out.wav" },
        { { "-o", "out.wav", "--set", "repeats=1.5" }, "repeats=1.5: out of range", "out.wav" },
        { { "-o", "out.wav", "--set", "repeats=abc" }, "repeats=abc: not a number", "out.wav" },
        { { "-o", "out.wav", "--set", "oversampling_factor=1.5" }, "whole number", "out.wav" },
        { { "-o", "out.wav", "--set", "delay_tempo_base=1/7" }, "delay_tempo_base=1/7", "out.wav" },
        { { "-o", "out.wav", "--set", "delay_base_sync=maybe" }, "delay_base_sync=maybe", "out.wav" },
        // Lower-casing a switch value walked past the end of a bad lead byte.
        { { "-o", "out.wav", "--set", "delay_base_sync=\xff" }, "argument 4 is not valid UTF-8", "out.wav" },
        { { "-o", "out.wav", "--set", "shimmer=0.5\xf0" }, "argument 4 is not valid UTF-8", "out.wav" },
        { { "-o", "out\xc3.wav" }, "argument 2 is not valid UTF-8", "out\xc3.wav" },
        // An overlong zero passes the framework's check and overruns its string copy.
        { { "-o", "out.wav", "--set", "shimmer=\xf0\x80\x80\x80" }, "argument 4 is not valid UTF-8", "out.wav" },
        { { "-o", "out.wav", "--preset", "bad-utf8.tovalen" }, "not a Tovalen preset", "out.wav" },
        { { "-o", "out.wav", "--preset", "No Such Preset" }, "unknown preset 'No Such Preset'", "out.wav" },
        { { "-o", "out.wav", "--preset", "garbage.tovalen" }, "not a Tovalen preset", "out.wav" },
        { { "-o", "out.wav", "--tempo", "fast" }, "--tempo", "out.wav" },
        { { "-o", "blocker/out.wav" }, "cannot write", "blocker/out.wav" },
        { { "-o", "folder.wav" }, "is a folder", "folder.wav" },
        // FLAC, AIFF and WAV are written; MP3 is read only.
        { { "-o", "out.mp3" }, "must be a .wav, .flac, .aif or .aiff file", "out.mp3" },
        { { "-o", "out.wav", "--spectrogram", "blocker/s.png" }, "cannot write", "out.wav" },
        { { "--tail", "1" }, "no output file", "out.wav" },
    };

    // Counted before any run, with the stdout and stderr capture files absent, since runWithHome
    // deletes them after each run.
    const auto before = dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size();
    for (const auto& c : cases)
    {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE (joined);
        const auto result = run (c.args);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        // existsAsFile is false for a folder, so for "folder.wav" this checks that no file
        // replaced it.
        EXPECT_FALSE (dir.getChildFile (c.output).existsAsFile());
        const auto after = dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
        // The same entry count after every case means no temporary, partial or renamed file
        // survived the failure.
        EXPECT_EQ (after.size(), before) << "a temporary or partial file was left behind";
    }
}

TEST_F (RenderTool, SpectrogramShowsTheInputAndTheOutputTail)
{
    // No input file: the built-in phrase plus a 3 s tail, drawn as an input panel and an output
    // panel side by side, which is why the image must be wider than tall.
    const auto result = run ({ "-o", "demo.wav", "--tail", "3", "--spectrogram", "demo.png" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto image = juce::ImageFileFormat::loadFrom (dir.getChildFile ("demo.png"));
    ASSERT_TRUE (image.isValid());
    ASSERT_GT (image.getWidth(), image.getHeight());

    // Mean brightness of a vertical strip, as a fraction of the image width.
    auto brightness = [&] (double fromX, double toX) {
        double sum = 0.0;
        int count = 0;
        for (int x = static_cast<int> (fromX * image.getWidth()); x < static_cast<int> (toX * image.getWidth()); ++x)
            for (int y = image.getHeight() / 5; y < image.getHeight() * 4 / 5; ++y, ++count)
                sum += image.getPixelAt (x, y).getBrightness();
        return sum / count;
    };
    // The 3.5 s phrase fills a little over half of each panel's 6.5 s time axis.
    const double inputPlaying = brightness (0.08, 0.2);
    const double inputTail = brightness (0.4, 0.46);
    const double outputTail = brightness (0.9, 0.96);
    EXPECT_GT (inputPlaying, inputTail + 0.1) << "the input panel shows the phrase";
    EXPECT_GT (outputTail, inputTail + 0.1) << "the output panel shows the echoes after the input ends";
}

// ---- Tail, batches, formats, safe files, presets, listings ----------------

constexpr float minus90dB = 3.1622776e-5f;

// Writes through libsndfile, for the formats the framework does not write.
void writeWithSndfile (const juce::File& file, int format, const juce::AudioBuffer<float>& buffer, int rate)
{
    // sf_format_check rejects a container and encoding pair that libsndfile cannot write before
    // any file is opened.
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = buffer.getNumChannels();
    info.format = format;
    ASSERT_TRUE (sf_format_check (&info)) << file.getFileName();
    SNDFILE* out = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    ASSERT_NE (out, nullptr) << sf_strerror (nullptr);
    // libsndfile takes interleaved frames, so frame t of channel c goes to t × channels + c.
    std::vector<float> interleaved (static_cast<size_t> (buffer.getNumSamples() * buffer.getNumChannels()));
    for (int t = 0; t < buffer.getNumSamples(); ++t)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            interleaved[static_cast<size_t> (t * buffer.getNumChannels() + c)] = buffer.getSample (c, t);
    // sf_writef_float counts frames, not samples, so the result is compared with the frame count.
    EXPECT_EQ (sf_writef_float (out, interleaved.data(), buffer.getNumSamples()), buffer.getNumSamples());
    // Closing writes the final header, so the file is readable by the tool only after this.
    sf_close (out);
}

// Uniform noise in [-level, level). The seed is fixed, so every call with the same sizes returns
// the same samples, and inputs and references match between calls.
juce::AudioBuffer<float> noise (int channels, int length, float level = 0.5f)
{
    juce::AudioBuffer<float> buffer (channels, length);
    juce::Random random (11);
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < length; ++t)
            buffer.setSample (c, t, level * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

// Largest absolute sample on any channel from `from` to the end; 0 when from equals the length.
float peakAfter (const juce::AudioBuffer<float>& buffer, int from)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = juce::jmax (peak, buffer.getMagnitude (c, from, buffer.getNumSamples() - from));
    return peak;
}

// Measured against a long fixed tail: the render stops only where nothing
// above -90 dBFS follows, including presets whose single repeats stand more
// than half a second apart.
TEST_F (RenderTool, TailRingsOutUntilTheOutputStaysBelowMinus90dB)
{
    for (const char* preset : { "Delay 02 Simple Dual", "Shimmer 02 Medium", "00 Default" })
    {
        SCOPED_TRACE (preset);
        // No --tail, so the render length is chosen by the tool's silence detection.
        const auto untilSilence = run ({ "--preset", preset, "--bits", "32", "-o", "stop.wav" });
        ASSERT_EQ (untilSilence.exitCode, 0) << untilSilence.err;
        EXPECT_EQ (untilSilence.err, "") << "no warning below the cap";
        const auto stop = readAudio (dir.getChildFile ("stop.wav"));
        // The same preset with a fixed 40 s tail: the silence-cut render must be this render cut
        // short.
        const auto full = render ({ "--preset", preset, "--bits", "32", "--tail", "40", "-o", "long.wav" });

        const int n = stop.buffer.getNumSamples();
        ASSERT_LT (n, full.buffer.getNumSamples());
        // 168000 frames is the 3.5 s phrase at 48 kHz; 48000 more is one second of tail.
        EXPECT_GT (n, 168000 + 48000) << "longer than the phrase and a second";
        // Every 97th sample is compared, enough to show both files come from one processing run
        // without comparing every sample.
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < n; t += 97)
                ASSERT_EQ (stop.buffer.getSample (c, t), full.buffer.getSample (c, t)) << "the same render, cut";
        EXPECT_LT (peakAfter (full.buffer, n), minus90dB) << "nothing audible after the cut";
        // The final 24000 frames (half a second) of the cut render stay below -90 dBFS.
        EXPECT_LT (peakAfter (stop.buffer, n - 24000), minus90dB) << "the last half second is silent";
        // Something non-zero within the last two seconds shows the cut came soon after the sound
        // decayed rather than long after.
        EXPECT_GT (peakAfter (stop.buffer, n - 96000), 0.0f) << "it did not ring out long before";
    }
}

TEST_F (RenderTool, TailIsCappedWithAWarningOrFixedOnRequest)
{
    // Length of the built-in phrase alone, so each case's tail can be measured from the output
    // length.
    const auto phrase = render ({ "--tail", "0", "-o", "phrase.wav" }).buffer.getNumSamples();

    struct Case
    {
        Args args;
        double tailSeconds;
        bool warns;
    };
    const Case cases[] = {
        // Resonance at the top rings on for ever.
        { { "--preset", "FX 01 Resonant", "--max-tail", "2" }, 2.0, true },
        { { "--preset", "FX 01 Resonant", "--tail", "1.5" }, 1.5, false },
        { { "--preset", "Shimmer 03 Huge", "--tail", "0.25" }, 0.25, false },
    };
    for (const auto& c : cases)
    {
        // Uses arguments 1 to 3, the preset name and the tail option with its value, as the trace
        // label.
        SCOPED_TRACE (c.args[1] + " " + c.args[2] + " " + c.args[3]);
        Args args = c.args;
        args.insert (args.end(), { "-o", "capped.wav" });
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto out = readAudio (dir.getChildFile ("capped.wav"));
        // The tail is rounded to whole frames at 48 kHz: 2 s gives 96000, 1.5 s gives 72000, 0.25
        // s gives 12000.
        EXPECT_EQ (out.buffer.getNumSamples(), phrase + static_cast<int> (std::lround (c.tailSeconds * 48000.0)));
        // Only a cap reached by a tail that has not died out may warn; a fixed --tail cuts without
        // a warning.
        EXPECT_EQ (result.err.find ("--max-tail") != std::string::npos, c.warns) << result.err;
        if (c.warns)
        {
            EXPECT_NE (result.err.find ("dBFS"), std::string::npos) << "the level reached is given: " << result.err;
        }
    }
}

TEST_F (RenderTool, BatchesWriteOneFilePerInputAndReportEachFailure)
{
    writeAudio ("a.wav", noise (2, 22050), 44100.0, 24);
    writeAudio ("b.flac", noise (1, 24000), 48000.0, 16);
    writeAudio ("c.aiff", noise (2, 24000), 48000.0, 16);
    // OGG/Vorbis is written through libsndfile because the framework's basic writers do not cover
    // it.
    writeWithSndfile (dir.getChildFile ("d.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, noise (2, 48000), 48000);
    dir.getChildFile ("broken.wav").replaceWithText ("not audio");
    ASSERT_TRUE (dir.getChildFile ("out").createDirectory());

    struct Case
    {
        Args inputs;
        int exitCode;
        std::vector<std::string> written; // in out/
        std::vector<std::string> reported; // on stderr
    };
    // The first batch mixes good and bad inputs: exit code 1, one file per readable input, and an
    // error line for each of the others. The second batch is all readable; the OGG input comes out
    // as d.wav.
    const Case cases[] = {
        { { "a.wav", "broken.wav", "c.aiff", "missing.wav" }, 1, { "a.wav", "c.aiff" }, { "broken.wav", "missing.wav" } },
        { { "a.wav", "b.flac", "c.aiff", "d.ogg" }, 0, { "a.wav", "b.flac", "c.aiff", "d.wav" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.inputs[1]);
        // Emptying the output folder keeps files from the previous case from satisfying this
        // case's checks.
        for (const auto& f : dir.getChildFile ("out").findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
        Args args = c.inputs;
        // Several inputs and a folder after -o mean one output per input, named after it, inside
        // that folder.
        args.insert (args.end(), { "-o", "out", "--tail", "0.5", "--set", "wet=0" });
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
        for (const auto& name : c.written)
        {
            const auto file = dir.getChildFile ("out").getChildFile (juce::String (name));
            EXPECT_TRUE (file.existsAsFile()) << name;
            // Each written file has a summary line on stdout that begins with its full path and a
            // colon.
            EXPECT_NE (result.out.find (file.getFullPathName().toStdString() + ":"), std::string::npos) << "one summary line for " << name;
        }
        const auto lines = juce::StringArray::fromLines (juce::String (result.out).trimEnd());
        // stdout holds only the summary lines, so failures must go to stderr.
        EXPECT_EQ (lines.size(), static_cast<int> (c.written.size())) << result.out;
        for (const auto& name : c.reported)
            EXPECT_NE (result.err.find ("error: " + name), std::string::npos) << result.err;
        const auto files = dir.getChildFile ("out").findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
        EXPECT_EQ (files.size(), static_cast<int> (c.written.size())) << "no partial files";
    }

    // Each output is its own input rendered alone: the mono FLAC stays at 48 kHz, dry on both sides.
    const auto b = readAudio (dir.getChildFile ("out/b.flac"));
    EXPECT_EQ (b.sampleRate, 48000.0);
    // 24000 input frames plus a 0.5 s tail at the input's 48 kHz.
    EXPECT_EQ (b.buffer.getNumSamples(), 24000 + 24000);

    // An input that sits in the output folder would be overwritten by its own render.
    juce::MemoryBlock before, after;
    dir.getChildFile ("out/a.wav").loadFileAsData (before);
    // out/a.wav is both an input and the path its own render would write to.
    const auto own = run ({ "c.aiff", "out/a.wav", "-o", "out", "--tail", "0" });
    EXPECT_EQ (own.exitCode, 1);
    EXPECT_NE (own.err.find ("error: out/a.wav: refusing to overwrite an input"), std::string::npos) << own.err;
    dir.getChildFile ("out/a.wav").loadFileAsData (after);
    // The refused file must be byte for byte what it was before the run.
    EXPECT_EQ (after, before);

    // Two inputs need an existing output folder; "nowhere" does not exist and is not created.
    const auto noFolder = run ({ "a.wav", "c.aiff", "-o", "nowhere" });
    EXPECT_EQ (noFolder.exitCode, 1);
    EXPECT_NE (noFolder.err.find ("output folder not found"), std::string::npos) << noFolder.err;
}

TEST_F (RenderTool, OutputFormatFollowsTheExtensionAndBits)
{
    // The 32-bit float WAV is the reference the integer outputs are measured against.
    const auto reference = render ({ "--tail", "0.5", "--bits", "32", "-o", "reference.wav" });
    struct Case
    {
        const char* name;
        const char* bits;
        unsigned int bitsRead;
        bool isFloat;
        float tolerance; // against the float render
    };
    // Tolerances are in steps of the integer format: 2/32767 for 16 bits, which allows for dither
    // as well as rounding, and 1/8388607 for 24 bits. 32-bit outputs are float and must match
    // exactly.
    const Case cases[] = {
        { "o16.wav", "16", 16, false, 2.0f / 32767.0f },   { "o24.wav", "24", 24, false, 1.0f / 8388607.0f },
        { "o32.wav", "32", 32, true, 0.0f },              { "o16.flac", "16", 16, false, 2.0f / 32767.0f },
        { "o24.flac", "24", 24, false, 1.0f / 8388607.0f }, { "o16.aiff", "16", 16, false, 2.0f / 32767.0f },
        { "o24.aif", "24", 24, false, 1.0f / 8388607.0f },  { "o32.aiff", "32", 32, true, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = render ({ "--tail", "0.5", "--bits", c.bits, "-o", c.name });
        EXPECT_EQ (out.bitsPerSample, c.bitsRead);
        EXPECT_EQ (out.isFloat, c.isFloat);
        EXPECT_EQ (out.sampleRate, 48000.0);
        ASSERT_EQ (out.buffer.getNumSamples(), reference.buffer.getNumSamples());
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; t < out.buffer.getNumSamples(); ++t)
                worst = juce::jmax (worst, std::abs (out.buffer.getSample (ch, t) - reference.buffer.getSample (ch, t)));
        EXPECT_LE (worst, c.tolerance);
    }

    const auto refused = run ({ "--bits", "32", "-o", "float.flac" });
    // FLAC cannot hold 32 bits; the tool refuses with exit code 2, not the 1 given for failed
    // inputs.
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_NE (refused.err.find ("at most 24 bits"), std::string::npos) << refused.err;
}

// A steady level of a quarter step would round to zero everywhere; with TPDF
// dither it survives on average as a mix of -1, 0 and +1 steps.
TEST_F (RenderTool, SixteenBitsAreDitheredWithoutBias)
{
    // Two seconds at a constant quarter of a 16-bit step, written as float so the level is exact.
    juce::AudioBuffer<float> quarterStep (2, 96000);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (quarterStep.getWritePointer (c), 0.25f / 32767.0f, 96000);
    writeAudio ("quiet.wav", quarterStep, 48000.0, 32);

    // Dry and without a tail, so the 16-bit output is the input quantized with dither.
    const auto out = render ({ "quiet.wav", "--set", "wet=0", "--tail", "0", "--bits", "16", "-o", "quiet16.wav" });
    ASSERT_EQ (out.bitsPerSample, 16u);
    double sum = 0.0;
    int outside = 0;
    for (int t = 0; t < 96000; ++t)
    {
        // The reader divides 16-bit samples by 32768, so this turns each sample back into whole
        // steps.
        const double steps = out.buffer.getSample (0, t) * 32768.0;
        sum += steps;
        outside += std::abs (steps) > 1.01 ? 1 : 0;
    }
    // Multiplying by 32767 / 32768 rescales to a step of 1/32767, the scale the input level was
    // set in. Undithered rounding would give a mean of 0; the mean must stay near 0.25.
    EXPECT_NEAR (sum / 96000.0 * 32767.0 / 32768.0, 0.25, 0.02);
    // 1.01 allows float rounding but no step beyond ±1, which the dither may reach and never
    // exceed.
    EXPECT_EQ (outside, 0);
}

TEST_F (RenderTool, ReadsEveryCommonInputFormat)
{
    const auto source = noise (2, 24000);
    struct Case
    {
        const char* name;
        int format;
        bool lossless;
    };
    // Float, double and 24-bit PCM containers must reach the output losslessly; Vorbis and MP3
    // only need their length and level to survive.
    const Case cases[] = {
        { "double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, true },
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true },
        { "rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, true },
        { "w64.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, true },
        { "vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false },
        { "layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeWithSndfile (dir.getChildFile (c.name), c.format, source, 48000);
        const auto out = render ({ c.name, "--set", "wet=0", "--tail", "0", "--bits", "32", "-o", "dry.wav" });
        EXPECT_EQ (out.sampleRate, 48000.0);
        ASSERT_EQ (out.buffer.getNumChannels(), 2);
        if (c.lossless)
        {
            ASSERT_EQ (out.buffer.getNumSamples(), 24000);
            float worst = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int t = 0; t < 24000; ++t)
                    worst = juce::jmax (worst, std::abs (out.buffer.getSample (ch, t) - source.getSample (ch, t)));
            // 2e-7 covers 24-bit rounding (half a step, about 6e-8) and the float path, and
            // nothing larger.
            EXPECT_LT (worst, 2.0e-7f);
        }
        else
        {
            // Encoders add a little padding; the music is there.
            EXPECT_NEAR (out.buffer.getNumSamples(), 24000, 4800);
            // The uniform noise at level 0.5 has an RMS near 0.29, so 0.1 shows real audio came
            // through.
            EXPECT_GT (out.buffer.getRMSLevel (0, 0, out.buffer.getNumSamples()), 0.1f);
        }
    }
}

TEST_F (RenderTool, RefusesToOverwriteAnInputThroughAnyName)
{
    writeAudio ("in.wav", noise (2, 4800), 48000.0, 24);
    const auto original = dir.getChildFile ("in.wav");
    juce::MemoryBlock before;
    original.loadFileAsData (before);
    // The link target "in.wav" is relative and resolves next to soft.wav, so both names lead to
    // the same file.
    ASSERT_EQ (::symlink ("in.wav", dir.getChildFile ("soft.wav").getFullPathName().toRawUTF8()), 0);
    // A hard link is a second name for the same file with no link to follow, so only comparing the
    // files themselves can catch it.
    ASSERT_EQ (::link (original.getFullPathName().toRawUTF8(), dir.getChildFile ("hard.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (dir.getChildFile ("sub").createDirectory());

    // Five spellings of one file: plain, with "./", through a "sub/.." detour, through a symlink
    // and through a hard link.
    for (const char* output : { "in.wav", "./in.wav", "sub/../in.wav", "soft.wav", "hard.wav" })
    {
        SCOPED_TRACE (output);
        const auto result = run ({ "in.wav", "-o", output, "--tail", "0" });
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_NE (result.err.find ("refusing to overwrite an input"), std::string::npos) << result.err;
        juce::MemoryBlock after;
        original.loadFileAsData (after);
        EXPECT_EQ (after, before);
    }
}

TEST_F (RenderTool, WarnsAboutShortAndEmptyInputs)
{
    writeAudio ("whole.wav", noise (2, 48000), 48000.0, 16);
    juce::MemoryBlock bytes;
    dir.getChildFile ("whole.wav").loadFileAsData (bytes);
    // Cut inside the data: the header still promises a second.
    dir.getChildFile ("cut.wav").replaceWithData (bytes.getData(), bytes.getSize() / 2);
    writeAudio ("empty.wav", juce::AudioBuffer<float> (2, 0), 48000.0, 16);
    // The samples start after the data chunk's id and length.
    const auto* raw = static_cast<const char*> (bytes.getData());
    const char tag[] = "data";
    // The "data" tag is searched in the first 200 bytes; adding 8 skips the tag and its 4-byte
    // length to reach the first sample.
    const auto dataStart = static_cast<size_t> (std::search (raw, raw + 200, tag, tag + 4) - raw) + 8;

    struct Case
    {
        const char* input;
        const char* warning;
        int inputFrames; // what the output holds before its tail
    };
    // Frames in the cut file are its data bytes divided by 4, for 16-bit stereo. With a 44-byte
    // header, (96022 − 44) / 4 = 23994.
    const Case cases[] = {
        { "cut.wav", "shorter than its header says", static_cast<int> ((bytes.getSize() / 2 - dataStart) / 4) },
        { "empty.wav", "holds no audio", 0 },
        { "whole.wav", nullptr, 48000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        const auto result = run ({ c.input, "-o", "out.wav", "--tail", "0.5" });
        EXPECT_EQ (result.exitCode, 0) << result.err;
        if (c.warning != nullptr)
        {
            EXPECT_NE (result.err.find (c.warning), std::string::npos) << result.err;
        }
        else
        {
            EXPECT_EQ (result.err, "");
        }
        // Each output is the frames actually present plus a 0.5 s tail of 24000 frames, so an
        // empty input gives exactly 24000.
        EXPECT_EQ (readAudio (dir.getChildFile ("out.wav")).buffer.getNumSamples(), c.inputFrames + 24000)
            << "a short file is not padded to its header's length";
    }
}

// Killed in the middle of writing, the renderer takes its partial file with it.
TEST_F (RenderTool, SignalsRemoveThePartialFileAndExitWith128PlusTheSignal)
{
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signal);
        // The tool is started directly with fork and exec, not through the shell, so the signal
        // reaches the tool's own process id.
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            ::chdir (dir.getFullPathName().toRawUTF8());
            ::setenv ("HOME", dir.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
            // stdout and stderr go to /dev/null, so the child's output does not mix with the
            // test's.
            const int devNull = ::open ("/dev/null", O_WRONLY);
            ::dup2 (devNull, STDOUT_FILENO);
            ::dup2 (devNull, STDERR_FILENO);
            ::execl (TOVALEN_RENDER_EXE, TOVALEN_RENDER_EXE, "-o", "long.wav", "--tail", "3000", "--block", "64",
                     static_cast<char*> (nullptr));
            ::_exit (127);
        }

        // Wait until the partial file is there and growing.
        bool started = false;
        // Polls every 25 ms for up to 10 s (400 rounds) until a hidden ".long.wav…" file is over
        // 100000 bytes, so the signal arrives mid-write. A 3000 s tail and 64-frame blocks keep
        // the render running well past that.
        for (int i = 0; i < 400 && ! started; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (25));
            for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, ".long.wav*"))
                started = started || f.getSize() > 100000;
        }
        EXPECT_TRUE (started);
        ::kill (child, signal);
        int status = 0;
        // waitpid both reaps the child and gives the status the checks below read.
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        // A normal exit, not death by signal: the tool must catch the signal, remove the partial
        // file and then exit with 128 + signal.
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 128 + signal);
        // Neither the hidden partial file nor a final long.wav may remain.
        EXPECT_TRUE (dir.findChildFiles (juce::File::findFiles, false, ".long.wav*").isEmpty());
        EXPECT_FALSE (dir.getChildFile ("long.wav").exists());
    }
}

TEST_F (RenderTool, FactoryPresetsComeFromTheBuiltInDataAndNamesInBothAreRefused)
{
    // A home where no documents folder can be made: the factory set still works.
    const std::string noHome = "/dev/null/home";
    // /dev/null is not a folder, so no documents folder can exist below this HOME; the listing
    // must come from built-in data.
    const auto listing = runWithHome ({ "--list-presets" }, noHome);
    ASSERT_EQ (listing.exitCode, 0) << listing.err;
    const auto lines = juce::StringArray::fromLines (juce::String (listing.out).trimEnd());
    // The listing is a "Factory" heading and the factory presets indented by two spaces, 16 lines
    // in all, with no user section.
    ASSERT_EQ (lines.size(), 16) << listing.out;
    EXPECT_EQ (lines[0], "Factory");
    EXPECT_EQ (lines[14], "  Shimmer 02 Medium");

    auto renderAt = [&] (const std::string& home, const std::string& preset, const std::string& output) {
        const auto result = runWithHome ({ "--preset", preset, "--tail", "1", "--bits", "32", "-o", output }, home);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        return readAudio (dir.getChildFile (output));
    };
    const auto home = dir.getChildFile ("home").getFullPathName().toStdString();
    const auto factory = renderAt (noHome, "Shimmer 02 Medium", "factory.wav");
    // A factory preset renders identically whether the home is unusable or the tool's usual home.
    EXPECT_EQ (rmsDifference (factory.buffer, renderAt (home, "Shimmer 02 Medium", "installed.wav").buffer), 0.0);

    // A user preset of the same name.
    const auto userFolder = dir.getChildFile ("home/Documents/KW_Tovalen/Presets/User");
    ASSERT_TRUE (userFolder.createDirectory());
    userFolder.getChildFile ("Shimmer 02 Medium.tovalen")
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<STATE plugin_semver=\"1.1.0\">\n"
                          "  <PARAMETER id=\"wet\" value=\"1.0\"/>\n</STATE>\n");

    // A plain name found among both factory and user presets is refused with exit code 1, and no
    // output is written.
    const auto ambiguous = run ({ "--preset", "Shimmer 02 Medium", "-o", "x.wav" });
    EXPECT_EQ (ambiguous.exitCode, 1);
    EXPECT_NE (ambiguous.err.find ("both a factory and a user preset"), std::string::npos) << ambiguous.err;
    EXPECT_FALSE (dir.getChildFile ("x.wav").exists());

    // The "Factory/" prefix picks the built-in preset and gives the same render; "User/" picks the
    // fully wet user file, which must differ.
    EXPECT_EQ (rmsDifference (factory.buffer, renderAt (home, "Factory/Shimmer 02 Medium", "f.wav").buffer), 0.0);
    EXPECT_GT (rmsDifference (factory.buffer, renderAt (home, "User/Shimmer 02 Medium", "u.wav").buffer), 1.0e-3);

    const auto withUser = run ({ "--list-presets" });
    // The listing gains a "User" heading with the preset indented below it.
    EXPECT_NE (withUser.out.find ("User\n  Shimmer 02 Medium\n"), std::string::npos) << withUser.out;
}

TEST_F (RenderTool, VersionDivisionsAndOversamplingSteps)
{
    const auto version = run ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // rfind at position 0 checks that the output starts with the name and version followed by a
    // space.
    EXPECT_EQ (version.out.rfind ("tovalen-render 1.1.0 ", 0), 0u) << version.out;
    EXPECT_NE (version.out.find ("libsndfile"), std::string::npos) << version.out;

    const auto listing = run ({ "--set", "oversampling_factor=4x", "--list-parameters" });
    ASSERT_EQ (listing.exitCode, 0) << listing.err;
    // The oversampling choices are listed by label; the default is 2x, and --set 4x shows as the
    // current value.
    EXPECT_EQ (listedCell (listing.out, "oversampling_factor", "range"), "1x 2x 4x 8x");
    EXPECT_EQ (listedCell (listing.out, "oversampling_factor", "default"), "2x");
    EXPECT_EQ (listedCell (listing.out, "oversampling_factor", "value"), "4x");
    // Looks only from the delay_tempo_base row on. Divisions are ordered by length: 1/128, then
    // 1/64 triplet (1/96), 1/128 dotted (3/256 ≈ 1/85), then 1/64. At the long end, 4/1, then 8/1
    // triplet (16/3), 4/1 dotted (6), then 8/1.
    const auto divisions = listing.out.substr (listing.out.find ("delay_tempo_base"));
    EXPECT_NE (divisions.find ("1/128 1/64T 1/128D 1/64"), std::string::npos);
    EXPECT_NE (divisions.find ("4/1 8/1T 4/1D 8/1"), std::string::npos);
    // The listing must not contain the word "choices" anywhere.
    EXPECT_EQ (listing.out.find ("choices"), std::string::npos);

    // A label and the exponent it stands for set the same thing.
    struct Case
    {
        const char* label;
        const char* exponent;
    };
    // Exponents of two: 1x is 0, 4x is 2, 8x is 3. The upper-case "8X" checks that labels are
    // matched regardless of case.
    for (const auto& c : { Case { "1x", "0" }, Case { "4x", "2" }, Case { "8X", "3" } })
    {
        SCOPED_TRACE (c.label);
        const auto byLabel = render ({ "--set", std::string ("oversampling_factor=") + c.label, "--tail", "0.5", "--bits", "32", "-o", "l.wav" });
        const auto byNumber = render ({ "--set", std::string ("oversampling_factor=") + c.exponent, "--tail", "0.5", "--bits", "32", "-o", "n.wav" });
        // Label and exponent must give bit-identical renders, not just similar ones.
        EXPECT_EQ (rmsDifference (byLabel.buffer, byNumber.buffer), 0.0);
    }
}

} // namespace
