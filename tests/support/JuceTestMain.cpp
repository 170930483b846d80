// Test entry point for suites that use the framework: the GUI initialiser
// creates the message manager that parameters, timers and components expect.
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "support/TemporaryHome.h"

int main (int argc, char** argv)
{
    // The processor installs its factory presets below the user's documents
    // folder; a private home keeps every suite away from the real one.
    const test_support::TemporaryHome home ("tovalen-test-home");
    if (! home.isValid())
        return 1;

    juce::ScopedJuceInitialiser_GUI framework;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
