// The renderer's audio input: any file a user names is opened and read the
// way the renderer reads it, block by block. A damaged file must be refused
// with a message or read without touching memory outside its buffers.
#define TOVALEN_RENDER_WITHOUT_MAIN 1
// The renderer keeps its input reading private to its one source file.
#include "render/Main.cpp"

#include "FuzzSupport.h"

namespace
{
constexpr int blockSize = 512;
// A header may claim any length; a few blocks reach every decoder path.
constexpr juce::int64 framesToRead = 16 * blockSize;

struct Rig
{
    fuzz_support::Framework& framework = fuzz_support::framework();
    juce::File file = framework.home.folder.getChildFile ("fuzz-input.wav");
    juce::AudioBuffer<float> block { 2, blockSize };
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace fuzz_support;
    using namespace tovalen::render;
    auto& r = onePerProcess<Rig>();

    if (! r.file.replaceWithData (data, size))
        fail ("the input could be written to a file");

    try
    {
        auto input = openInput (r.file.getFullPathName());
        require (input.length >= 0, "an opened input has a length");
        for (juce::int64 position = 0; position < juce::jmin (input.length, framesToRead); position += blockSize)
        {
            const auto frames = (int) juce::jmin<juce::int64> (blockSize, input.length - position);
            r.block.clear();
            input.read (r.block, position, frames);
        }
    }
    catch (const RenderError&)
    {
    }
    return 0;
}
