// Preset file: users trade them, so any bytes may sit in one. Loading it
// through the preset library must return and either change nothing or leave
// every parameter in range; what loads must survive a save and reload.
#include "FuzzSupport.h"

#include "presets/Presets.h"
#include "presets/StateDocument.h"

namespace
{
struct Rig
{
    fuzz_support::Framework& framework = fuzz_support::framework();
    AudioPluginAudioProcessor processor, reloaded;
    juce::File file = framework.home.folder.getChildFile ("fuzz.tovalen");
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace fuzz_support;
    auto& r = onePerProcess<Rig>();
    auto& presets = r.processor.getPresets();

    if (! r.file.replaceWithData (data, size))
        fail ("the input could be written to a file");

    setDefaults (r.processor);
    const auto before = parameterValues (r.processor);
    presets.currentPreset = juce::File();
    presets.loadPreset (r.file);
    requireParametersInRange (r.processor);

    const bool loaded = presets.currentPreset == r.file;
    if (! loaded)
        require (parameterValues (r.processor) == before, "a refused file changes nothing");

    // The renderer reads preset files as text and parses them itself; that
    // path must survive the same bytes (the sanitizers watch it).
    juce::ignoreUnused (qvt::parseStateText (r.file.loadFileAsString()));

    if (loaded)
    {
        juce::MemoryBlock saved;
        r.processor.getStateInformation (saved);
        setAwayFromDefaults (r.reloaded);
        r.reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
        require (parameterValues (r.reloaded) == parameterValues (r.processor), "a loaded preset saves and loads back");
    }
    return 0;
}
