#pragma once

// Runs the framework's message loop on the calling (message) thread for a
// while, so async callbacks, text-change notifications and timers fire.

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own Linux message loop step (its plug-in wrappers declare
// it the same way).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace test_support
{

// Dispatches for at least the given time, then keeps going while messages
// are still queued: on a loaded machine a callback that posts another must
// not be cut off by the clock.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);

    for (int drained = 0; drained < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++drained)
    {
    }
}

} // namespace test_support
