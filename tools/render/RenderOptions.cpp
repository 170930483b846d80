/*
 * Turns the program's raw arguments into an Options record and checks each value as it is read.
 * Arguments are first checked as UTF-8 and converted, then walked once from left to right. Options
 * that take a value consume the next argument through a shared index, and numeric values go
 * through the strict parser and a range check. Each mistake throws a usage RenderError at the
 * first bad argument, and any run that will render must name an output.
 */
#include "RenderOptions.h"

#include "presets/StateDocument.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tovalen::render
{

namespace
{
// Upper bounds for --block, --tail/--max-tail and --tempo; each call site gives its own lower
// bound.
constexpr int maximumBlockSize = 65536;
constexpr double maximumTailSeconds = 3600.0;
constexpr double maximumTempo = 999.0;

[[noreturn]] void fail (const juce::String& message)
{
    // Every failure while reading arguments is flagged as a usage error.
    throw RenderError (message, true);
}

juce::String takeValue (const juce::StringArray& args, int& index)
{
    const auto& option = args[index];
    // An option in last place has nothing to take. Otherwise index moves onto the value, so the
    // caller's loop steps past it.
    if (index + 1 >= args.size())
        fail (option + " needs a value");
    return args[++index];
}

double takeNumber (const juce::StringArray& args, int& index, double low, double high)
{
    // Copied before takeValue moves index, so the messages name the option rather than its value.
    const auto option = args[index];
    const auto text = takeValue (args, index);
    const auto value = parseNumber (text);
    if (! value.has_value())
        fail (option + ": '" + text + "' is not a number");
    // Both bounds are inclusive: --tempo 999 passes and 999.5 fails.
    if (*value < low || *value > high)
        fail (option + ": " + text + " is outside " + juce::String (low) + " .. " + juce::String (high));
    return *value;
}
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return std::nullopt;

    char* end = nullptr;
    const double value = std::strtod (trimmed.c_str(), &end);
    // strtod must consume the entire trimmed text and give a finite result. "12.5" and "1e3" pass,
    // while "12abc", "inf", "nan" and blank text fail.
    if (end != trimmed.c_str() + trimmed.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::StringArray argumentsFromCommandLine (int argc, const char* const* argv)
{
    juce::StringArray args;
    // The loop starts at 1 to skip the program name, and the message counts the same way, so the
    // first real argument is "argument 1".
    for (int i = 1; i < argc; ++i)
    {
        // A string keeps raw bytes as they are, and stepping over a bad lead
        // byte skips the terminating zero: refuse such text before it is one.
        if (! qvt::isValidUtf8 (argv[i], std::strlen (argv[i])))
            fail ("argument " + juce::String (i) + " is not valid UTF-8 text");
        args.add (juce::String::fromUTF8 (argv[i]));
    }
    return args;
}

Options parseArguments (const juce::StringArray& args)
{
    Options options;

    // Later options overwrite earlier ones, so --bits 16 --float ends at 32. --set and inputs
    // accumulate in order instead.
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "-o" || arg == "--output")
            options.output = takeValue (args, i);
        else if (arg == "--preset")
            options.preset = takeValue (args, i);
        else if (arg == "--set")
        {
            const auto assignment = takeValue (args, i);
            // The split happens at the first '=', so "a=b=c" gives id "a" and value "b=c". An
            // empty value is kept here and is judged when the parameter is set.
            const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
            if (! assignment.containsChar ('=') || id.isEmpty())
                fail ("--set expects id=value, got '" + assignment + "'");
            options.settings.emplace_back (id, assignment.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (arg == "--tempo")
            options.tempo = takeNumber (args, i, 1.0, maximumTempo);
        else if (arg == "--block")
        {
            const auto value = takeNumber (args, i, 1.0, maximumBlockSize);
            // takeNumber has already bounded the value to 1 .. 65536, and this check adds that it
            // be whole, so "256.5" fails; i now points at that value.
            if (value != std::floor (value))
                fail ("--block: " + args[i] + " is not a whole number");
            options.blockSize = static_cast<int> (value);
        }
        else if (arg == "--tail")
            options.tailSeconds = takeNumber (args, i, 0.0, maximumTailSeconds);
        else if (arg == "--max-tail")
            options.maxTailSeconds = takeNumber (args, i, 0.0, maximumTailSeconds);
        else if (arg == "--float")
            options.bits = 32;
        else if (arg == "--bits")
        {
            const auto text = takeValue (args, i);
            // Compared as exact text, so "24.0" or " 24" are refused instead of being parsed.
            if (text != "16" && text != "24" && text != "32")
                fail ("--bits: '" + text + "' is not 16, 24 or 32");
            options.bits = text.getIntValue();
        }
        else if (arg == "--version")
            options.version = true;
        else if (arg == "--spectrogram")
            options.spectrogram = takeValue (args, i);
        else if (arg == "--list-presets")
            options.listPresets = true;
        else if (arg == "--list-parameters")
            options.listParameters = true;
        else if (arg == "-v" || arg == "--verbose")
            options.verbose = true;
        else if (arg.startsWith ("-") && arg != "-")
            fail ("unknown option " + arg + " (see --help)");
        else
            options.inputs.push_back (arg);
    }

    // Help, version and the two listings need no output file; any other run renders and must have
    // -o.
    const bool rendering = ! (options.help || options.version || options.listPresets || options.listParameters);
    if (rendering && options.output.isEmpty())
        fail ("no output file given (use -o OUTPUT.wav, or -o FOLDER for several inputs)");

    return options;
}

juce::String usageText()
{
    // The defaults quoted for --tempo, --block, --max-tail and --bits match the initial values in
    // Options.
    return R"(Usage: tovalen-render [INPUT...] -o OUTPUT [options]

Runs the Tovalen effect over INPUT (mono is played on both channels) and
writes a stereo file at the input's sample rate. Without INPUT a built-in test
phrase (plucked notes and a drum hit, 48 kHz) is rendered. Several inputs need
-o FOLDER: each is written there under its own name (a format that cannot be
written, such as MP3, becomes .wav); a failing file is reported and the rest
go on, and the exit code is 1 if any failed.

Input: WAV (16/24/32-bit integer, 32/64-bit float), RF64, W64, AIFF, FLAC,
Ogg Vorbis, MP3 and the other formats libsndfile reads.
Output: the format follows the extension: .wav, .flac, .aif or .aiff.

Options:
  -o, --output FILE|DIR  output file (written whole, or not at all), or a
                         folder for one file per input
  --preset NAME|FILE     factory or user preset by name, or a .tovalen file;
                         Factory/NAME or User/NAME when both have the name
  --set ID=VALUE         set a parameter in its own units, repeatable; e.g.
                         --set delay_time_base=375  --set shimmer=0.9
                         --set delay_tempo_base=1/8D  --set delay_base_sync=on
                         --set oversampling_factor=4x
                         (applied after --preset)
  --tempo BPM            host tempo for the synced delays (default 120)
  --block N              block size handed to the effect (default 512)
  --tail SECONDS         render exactly this long after the input
                         (default: until the output stays below -90 dBFS
                         for 0.5 s)
  --max-tail SECONDS     longest tail until silence (default 60)
  --bits 16|24|32        sample format (default 24); 16 is TPDF-dithered,
                         32 is float (WAV, AIFF)
  --float                the same as --bits 32
  --spectrogram FILE.png picture of input and output side by side
  --list-presets         list the factory and user presets by category
  --list-parameters      list the parameters: id, name, range, default,
                         current value (after --preset/--set) and unit
  -v, --verbose          also show the effect's start-up diagnostics
  --version              program, plug-in and library versions
  -h, --help             this text
)";
}

} // namespace tovalen::render
