// Host chunk: whatever a saved session holds goes to setStateInformation.
// It must return, read nothing outside the chunk, leave every parameter in
// range and the audio finite, and what it accepted must save and load back
// to itself.
#include "FuzzSupport.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Rig
{
    Rig()
    {
        for (auto* processor : { &loaded, &reloaded })
        {
            processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor->prepareToPlay (sampleRate, blockSize);
        }
    }

    fuzz_support::Framework& framework = fuzz_support::framework();
    AudioPluginAudioProcessor loaded, reloaded;
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace fuzz_support;
    auto& r = onePerProcess<Rig>();

    setDefaults (r.loaded);
    r.loaded.setStateInformation (data, (int) juce::jmin<std::size_t> (size, 1 << 30));
    requireParametersInRange (r.loaded);

    // One block of finite input through whatever was loaded.
    juce::Random noise (1);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < blockSize; ++t)
            r.block.setSample (c, t, noise.nextFloat() - 0.5f);
    r.loaded.processBlock (r.block, r.midi);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < blockSize; ++t)
            require (std::isfinite (r.block.getSample (c, t)), "output stays finite");

    // Saved, loaded elsewhere, saved again: the same values and the same bytes.
    juce::MemoryBlock saved;
    r.loaded.getStateInformation (saved);
    setAwayFromDefaults (r.reloaded);
    r.reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    require (parameterValues (r.reloaded) == parameterValues (r.loaded), "a saved state loads back to every value");
    juce::MemoryBlock savedAgain;
    r.reloaded.getStateInformation (savedAgain);
    require (savedAgain == saved, "a loaded state saves the same bytes");
    return 0;
}
