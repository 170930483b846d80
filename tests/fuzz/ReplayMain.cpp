// Replays kept inputs through a fuzz target's entry point under the ordinary
// compiler: each argument is a file or a folder of files. A property the
// target checks stops the process with the input's name printed last; a
// hang is caught by the test's time limit.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

int main (int argc, char** argv)
{
    juce::Array<juce::File> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const juce::File location (juce::String::fromUTF8 (argv[i]));
        if (location.isDirectory())
        {
            auto files = location.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
            files.sort();
            inputs.addArray (files);
        }
        else if (location.existsAsFile())
        {
            inputs.add (location);
        }
        else
        {
            std::fprintf (stderr, "no such input: %s\n", argv[i]);
            return 1;
        }
    }

    // An empty corpus would pass without testing anything.
    if (inputs.isEmpty())
    {
        std::fprintf (stderr, "no inputs to replay\n");
        return 1;
    }

    for (const auto& input : inputs)
    {
        std::printf ("%s\n", input.getFullPathName().toRawUTF8());
        std::fflush (stdout);
        juce::MemoryBlock bytes;
        if (! input.loadFileAsData (bytes))
        {
            std::fprintf (stderr, "cannot read %s\n", input.getFullPathName().toRawUTF8());
            return 1;
        }
        LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
    }

    std::printf ("replayed %d inputs\n", inputs.size());
    return 0;
}
