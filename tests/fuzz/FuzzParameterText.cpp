// The renderer's parameter text: a --set argument from the command line is
// any bytes but a zero. It must be refused with a message or set a parameter
// within its range; nothing may read outside the text.
#include "FuzzSupport.h"

#include "render/ParameterText.h"
#include "render/RenderOptions.h"

#include <string>

namespace
{
struct Rig
{
    fuzz_support::Framework& framework = fuzz_support::framework();
    AudioPluginAudioProcessor processor;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace fuzz_support;
    using namespace tovalen::render;
    auto& r = onePerProcess<Rig>();

    // A command-line argument ends at its first zero byte.
    const std::string argument (reinterpret_cast<const char*> (data), size);
    const char* argv[] = { "tovalen-render", "-o", "out.wav", "--set", argument.c_str() };

    setDefaults (r.processor);
    try
    {
        const auto options = parseArguments (argumentsFromCommandLine (5, argv));
        for (const auto& [id, value] : options.settings)
            setParameterFromText (r.processor, id, value);
    }
    catch (const RenderError& error)
    {
        require (std::string (error.what()).find ("--set") != std::string::npos
                     || std::string (error.what()).find ("UTF-8") != std::string::npos,
                 "a refusal names what it refuses");
    }
    requireParametersInRange (r.processor);
    return 0;
}
