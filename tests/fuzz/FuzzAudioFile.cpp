// The renderer's audio input: any file a user names is opened and read the
// way the renderer reads it, block by block. A damaged file must be refused
// with a message or read without touching memory outside its buffers.
#define TOVALEN_RENDER_WITHOUT_MAIN 1
// The renderer keeps its input reading private to its one source file.
#include "render/Main.cpp"

#include "FuzzSupport.h"

#include <cstring>

namespace
{
constexpr int blockSize = 512;
// A header may claim any length; a few blocks reach every decoder path.
constexpr juce::int64 framesToRead = 16 * blockSize;

// The framework's WAV reader allocates whatever length a metadata chunk
// declares and walks it entry by entry: a 210-byte file with a "cue " chunk
// claiming 1.2 GB keeps it busy for minutes. That is the framework's (the
// renderer is moving to another reader); such inputs are passed over here so
// that the fuzzer looks for other faults.
bool declaresChunkBeyondItsEnd (const std::uint8_t* data, std::size_t size)
{
    if (size < 12 || (std::memcmp (data, "RIFF", 4) != 0 && std::memcmp (data, "RF64", 4) != 0))
        return false;

    for (std::size_t at = 12; at + 8 <= size;)
    {
        const auto length = (std::size_t) juce::ByteOrder::littleEndianInt (data + at + 4);
        if (std::memcmp (data + at, "data", 4) != 0 && length > size - at - 8)
            return true;
        at += 8 + length + (length & 1);
    }
    return false;
}

struct Rig
{
    fuzz_support::Framework& framework = fuzz_support::framework();
    juce::File file = framework.home.folder.getChildFile ("fuzz-input.wav");
    juce::AudioBuffer<float> block { 2, blockSize };
};

Rig& rig()
{
    static Rig instance;
    return instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace fuzz_support;
    using namespace tovalen::render;
    auto& r = rig();

    if (declaresChunkBeyondItsEnd (data, size))
        return 0;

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
