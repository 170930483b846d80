// Threads racing on one processor as hosts drive it: the audio thread runs
// processBlock, another thread automates parameters and saves and loads the
// state, and the message thread opens and closes the editor. Built under
// ThreadSanitizer by scripts/thread-stress.sh, which lengthens the run
// (TOVALEN_STRESS_SECONDS); the normal build runs it briefly.
#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "support/MessagePump.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

double stressSeconds()
{
    if (const char* text = std::getenv ("TOVALEN_STRESS_SECONDS"))
        if (const auto seconds = std::atof (text); seconds > 0.0)
            return seconds;
    return 2.0;
}
} // namespace

TEST (ThreadStress, AudioAutomationStateAndEditorRunTogether)
{
    AudioPluginAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MemoryBlock initialState;
    processor.getStateInformation (initialState);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, nonFiniteBlocks { 0 }, stateLoads { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random noise (3);
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int t = 0; t < blockSize; ++t)
                    buffer.setSample (c, t, noise.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int t = 0; t < blockSize; ++t)
                    if (! std::isfinite (buffer.getSample (c, t)))
                    {
                        ++nonFiniteBlocks;
                        c = 2;
                        break;
                    }
            ++blocks;
        }
    });

    std::thread automation ([&]
    {
        juce::Random random (5);
        const auto& parameters = processor.getParameters();
        juce::MemoryBlock saved (initialState);
        for (long step = 0; ! stop.load(); ++step)
        {
            auto* parameter = parameters[random.nextInt (parameters.size())];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (random.nextFloat());
            parameter->endChangeGesture();

            if (step % 64 == 0)
            {
                // Load the state saved a while ago, then save the current one.
                processor.setStateInformation (saved.getData(), (int) saved.getSize());
                processor.getStateInformation (saved);
                ++stateLoads;
            }
            std::this_thread::yield();
        }
    });

    // This thread is the message thread: open the editor, let its timers and
    // listeners run for a moment, close it, again and again.
    int editorsOpened = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * stressSeconds();
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        test_support::pumpMessages (50);
        editor.reset();
        ++editorsOpened;
        test_support::pumpMessages (10);
    }

    stop.store (true);
    audio.join();
    automation.join();

    EXPECT_EQ (nonFiniteBlocks.load(), 0);
    // Each part really ran alongside the others.
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (stateLoads.load(), 2);
    EXPECT_GT (editorsOpened, 2);

    // Whatever the race left, the state still saves and loads back exactly.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    AudioPluginAudioProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_EQ (reloaded.getParameters()[i]->getValue(), processor.getParameters()[i]->getValue()) << i;
}
