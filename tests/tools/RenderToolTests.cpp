// Runs tovalen-render as a separate process, the way users and CI do, in a
// scratch folder whose HOME keeps the preset files away from the real one.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "support/TemporaryHome.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{

using Args = std::vector<std::string>;

struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct Audio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool isFloat = false;
};

std::string quoted (const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return result + "'";
}

class RenderTool : public testing::Test
{
protected:
    void SetUp() override
    {
        dir = test_support::makePrivateTempFolder ("tovalen-render-test");
        ASSERT_TRUE (dir.isDirectory());
        ASSERT_TRUE (dir.getChildFile ("home").createDirectory());
    }

    void TearDown() override
    {
        if (dir.isDirectory())
            dir.deleteRecursively();
    }

    RunResult run (const Args& args) const
    {
        std::string command = "cd " + quoted (dir.getFullPathName().toStdString()) + " && HOME="
                              + quoted (dir.getChildFile ("home").getFullPathName().toStdString()) + " "
                              + quoted (TOVALEN_RENDER_EXE);
        for (const auto& arg : args)
            command += " " + quoted (arg);
        const auto outFile = dir.getChildFile ("stdout.txt");
        const auto errFile = dir.getChildFile ("stderr.txt");
        command += " >" + quoted (outFile.getFullPathName().toStdString()) + " 2>"
                   + quoted (errFile.getFullPathName().toStdString());

        const int status = std::system (command.c_str());
        RunResult result;
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out = outFile.loadFileAsString().toStdString();
        result.err = errFile.loadFileAsString().toStdString();
        outFile.deleteFile();
        errFile.deleteFile();
        return result;
    }

    // Renders and fails the test unless the tool reports success.
    Audio render (const Args& args) const
    {
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-o")
                return readAudio (dir.getChildFile (args[i + 1]));
        ADD_FAILURE() << "no -o in the arguments";
        return {};
    }

    // Writes WAV, AIFF or FLAC by the name's extension.
    void writeAudio (const juce::String& name, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits) const
    {
        auto file = dir.getChildFile (name);
        file.deleteFile();
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto* format = formats.findFormatForFileExtension (file.getFileExtension());
        ASSERT_NE (format, nullptr);
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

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
        audio.buffer.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&audio.buffer, 0, audio.buffer.getNumSamples(), 0, true, true);
        return audio;
    }

    juce::File dir;
};

float peakIn (const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    return buffer.getMagnitude (channel, from, to - from);
}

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
    float sum = 0.0f;
    for (int t = at - 2; t < at + 32; ++t)
        sum += buffer.getSample (channel, t);
    return sum;
}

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
    const auto lines = juce::StringArray::fromLines (juce::String (listing));
    const auto header = lines[0];
    const int start = header.indexOf (juce::String (column));
    int end = start + 1;
    while (end < header.length() && header[end] != ' ')
        ++end;
    while (end < header.length() && header[end] == ' ')
        ++end;
    for (const auto& line : lines)
        if (line.upToFirstOccurrenceOf (" ", false, false) == juce::String (id))
            return line.substring (start, end == header.length() ? line.length() : end).trim().toStdString();
    return "<no row " + id + ">";
}

TEST_F (RenderTool, EchoesPingPongAtTheDelayTimesPlusBothVibratoDelays)
{
    constexpr double rate = 48000.0;
    constexpr int impulseAt = 24000;
    juce::AudioBuffer<float> impulse (2, 57600);
    impulse.clear();
    impulse.setSample (0, impulseAt, 1.0f);
    writeAudio ("impulse.wav", impulse, rate, 32);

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
    const int first = impulseAt + left + vibratos;
    const int second = first + right;
    const int third = second + left;

    // Echo gain per pass: input 0.5 x feedback 0.5, then 0.5 per repeat, then the 1.25 output gain.
    EXPECT_LT (peakIn (out.buffer, 0, 0, first - 3), 1.0e-4f) << "nothing before the first echo";
    EXPECT_LT (peakIn (out.buffer, 1, 0, second - 3), 1.0e-4f) << "right stays silent until the second echo";

    const int firstPeak = peakIndex (out.buffer, 0, first - 200, first + 200);
    EXPECT_GE (firstPeak, first);
    EXPECT_LE (firstPeak, first + 2);
    EXPECT_NEAR (echoArea (out.buffer, 0, first), 0.3125f, 0.01f);

    const int secondPeak = peakIndex (out.buffer, 1, second - 200, second + 200);
    EXPECT_GE (secondPeak, second);
    EXPECT_LE (secondPeak, second + 2);
    EXPECT_NEAR (echoArea (out.buffer, 1, second), 0.15625f, 0.005f);
    EXPECT_LT (peakIn (out.buffer, 0, first + 64, third - 3), 1.0e-4f) << "left is silent between its echoes";

    const int thirdPeak = peakIndex (out.buffer, 0, third - 200, third + 200);
    EXPECT_GE (thirdPeak, third);
    EXPECT_LE (thirdPeak, third + 2);
    EXPECT_NEAR (echoArea (out.buffer, 0, third), 0.078125f, 0.003f);
}

TEST_F (RenderTool, SettingsPresetsAndTempoChangeTheOutputAndDefaultsDoNot)
{
    // A preset file of our own: long feedback, fully wet.
    dir.getChildFile ("mine.tovalen")
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<STATE plugin_semver=\"1.1.0\">\n"
                          "  <PARAMETER id=\"repeats\" value=\"0.9\"/>\n  <PARAMETER id=\"wet\" value=\"1.0\"/>\n</STATE>\n");

    const Args common { "--float", "--tail", "1" };
    auto withCommon = [&] (Args args, const std::string& output) {
        args.insert (args.end(), { "-o", output });
        args.insert (args.end(), common.begin(), common.end());
        return args;
    };
    const auto baseline = render (withCommon ({}, "baseline.wav"));
    ASSERT_GT (baseline.buffer.getNumSamples(), 48000);

    struct Case
    {
        const char* what;
        Args args;
        bool changes;
    };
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
        ASSERT_EQ (out.buffer.getNumSamples(), baseline.buffer.getNumSamples());
        if (c.changes)
            EXPECT_GT (rmsDifference (out.buffer, baseline.buffer), 1.0e-3);
        else
            EXPECT_EQ (rmsDifference (out.buffer, baseline.buffer), 0.0);
    }
}

TEST_F (RenderTool, ListParametersShowsAllTwentyIdsWithPresetAndSetValues)
{
    const auto result = run ({ "--preset", "Delay 01 Dotted Stereo", "--set", "delay_time_base=375",
                               "--set", "delay_tempo_offset=1/8D", "--set", "repeats=0.25", "--list-parameters" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const char* ids[] = { "delay_tempo_base", "delay_tempo_offset", "delay_time_base", "delay_time_offset",
                          "delay_base_sync", "delay_offset_sync", "spread", "repeats", "speed_0", "speed_1",
                          "speed_snap_0", "speed_snap_1", "diffusion", "shimmer", "modulation_depth",
                          "filter_cutoff", "filter_resonance", "wet", "oversampling_factor", "is_bypassed" };
    const auto lines = juce::StringArray::fromLines (juce::String (result.out).trimEnd());
    ASSERT_EQ (lines.size(), 21) << result.out; // header + 20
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
        const int length = static_cast<int> (c.rate / 2);
        juce::AudioBuffer<float> source (c.channels, length);
        juce::Random random (7);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int t = 0; t < length; ++t)
                source.setSample (ch, t, random.nextFloat() - 0.5f);
        writeAudio (c.file, source, c.rate, c.bits);
        const auto input = readAudio (dir.getChildFile (c.file));

        // Fully dry, the output is the input itself; a mono input on both sides.
        const auto out = render ({ c.file, "-o", "dry.wav", "--float", "--set", "wet=0", "--tail", "0.5" });
        EXPECT_EQ (out.sampleRate, c.rate);
        ASSERT_EQ (out.buffer.getNumChannels(), 2);
        ASSERT_EQ (out.buffer.getNumSamples(), length + length);
        for (int ch = 0; ch < 2; ++ch)
        {
            const int sourceChannel = c.channels == 1 ? 0 : ch;
            float worst = 0.0f;
            for (int t = 0; t < length; ++t)
                worst = juce::jmax (worst, std::abs (out.buffer.getSample (ch, t) - input.buffer.getSample (sourceChannel, t)));
            EXPECT_LT (worst, 1.0e-6f) << "channel " << ch;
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
    dir.getChildFile ("blocker").replaceWithText ("a file where a folder should be");
    dir.getChildFile ("folder.wav").createDirectory();

    struct Case
    {
        Args args;
        std::string message;
        std::string output;
    };
    const Case cases[] = {
        { { "missing.wav", "-o", "out.wav" }, "not found", "out.wav" },
        { { "garbage.wav", "-o", "out.wav" }, "cannot read input", "out.wav" },
        { { "-o", "out.wav", "--set", "no_such_knob=1" }, "no_such_knob", "out.wav" },
        { { "-o", "out.wav", "--set", "repeats=1.5" }, "repeats=1.5: out of range", "out.wav" },
        { { "-o", "out.wav", "--set", "repeats=abc" }, "repeats=abc: not a number", "out.wav" },
        { { "-o", "out.wav", "--set", "oversampling_factor=1.5" }, "whole number", "out.wav" },
        { { "-o", "out.wav", "--set", "delay_tempo_base=1/7" }, "delay_tempo_base=1/7", "out.wav" },
        { { "-o", "out.wav", "--set", "delay_base_sync=maybe" }, "delay_base_sync=maybe", "out.wav" },
        { { "-o", "out.wav", "--preset", "No Such Preset" }, "unknown preset 'No Such Preset'", "out.wav" },
        { { "-o", "out.wav", "--preset", "garbage.tovalen" }, "not a Tovalen preset", "out.wav" },
        { { "-o", "out.wav", "--tempo", "fast" }, "--tempo", "out.wav" },
        { { "-o", "blocker/out.wav" }, "cannot write", "blocker/out.wav" },
        { { "-o", "folder.wav" }, "is a folder", "folder.wav" },
        { { "-o", "out.flac" }, "must be a .wav file", "out.flac" },
        { { "-o", "out.wav", "--spectrogram", "blocker/s.png" }, "cannot write", "out.wav" },
        { { "--tail", "1" }, "no output file", "out.wav" },
    };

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
        EXPECT_FALSE (dir.getChildFile (c.output).existsAsFile());
        const auto after = dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
        EXPECT_EQ (after.size(), before) << "a temporary or partial file was left behind";
    }
}

TEST_F (RenderTool, SpectrogramShowsTheInputAndTheOutputTail)
{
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

} // namespace
