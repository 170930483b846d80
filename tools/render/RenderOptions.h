#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tovalen::render
{

// A failure the user can fix: printed as one line, non-zero exit. `usage`
// marks mistakes on the command line itself (exit code 2, not 1).
struct RenderError : std::runtime_error
{
    explicit RenderError (const juce::String& message, bool isUsage = false)
        : std::runtime_error (message.toStdString()), usage (isUsage) {}
    bool usage;
};

struct Options
{
    std::vector<juce::String> inputs;         // none: the built-in test phrase
    juce::String output;                      // a file, or a folder for several inputs
    juce::String preset;                      // a preset name or a .tovalen file
    std::vector<std::pair<juce::String, juce::String>> settings; // --set id=value, in order
    double tempo = 120.0;
    int blockSize = 512;
    std::optional<double> tailSeconds;        // unset: until the output falls silent
    double maxTailSeconds = 60.0;             // cap on the tail until silence
    int bits = 24;                            // 16, 24, or 32 (float where the format has it)
    juce::String spectrogram;
    bool listPresets = false;
    bool listParameters = false;
    bool help = false;
    bool version = false;
    bool verbose = false;
};

// The arguments after the program name as text; throws RenderError (usage)
// when one is not valid UTF-8, before any string function walks its bytes.
juce::StringArray argumentsFromCommandLine (int argc, const char* const* argv);

// Reads the arguments after the program name; throws RenderError (usage) on
// anything it cannot take literally.
Options parseArguments (const juce::StringArray& args);

juce::String usageText();

// Strict number parsing: the whole text must be a finite number.
std::optional<double> parseNumber (const juce::String& text);

} // namespace tovalen::render
