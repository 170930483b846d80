// Entry point of the Windows host test. Instead of running the tests,
// "--write-input FILE" writes the fixed input signal and "--list-reference-cases"
// prints the settings to render it with, so that the Linux renderer makes the
// reference outputs from exactly the same samples and settings.
#include "ReferenceSignal.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    // Hosting creates plug-in objects and timers that need the message manager.
    juce::ScopedJuceInitialiser_GUI framework;

    if (argc == 3 && std::strcmp (argv[1], "--write-input") == 0)
    {
        if (tovalen::windows_test::writeReferenceInput (juce::File (juce::String (argv[2]))))
            return 0;
        std::fprintf (stderr, "cannot write %s\n", argv[2]);
        return 1;
    }

    if (argc == 2 && std::strcmp (argv[1], "--list-reference-cases") == 0)
    {
        std::fputs (tovalen::windows_test::describeReferenceCases().toRawUTF8(), stdout);
        return 0;
    }

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
