// Test entry point for suites that use the framework: the GUI initialiser
// creates the message manager that parameters, timers and components expect.
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // The processor installs its factory presets below the user's documents
    // folder; a private home keeps every suite away from the real one.
    const auto home = juce::File::createTempFile ("tovalen-test-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
