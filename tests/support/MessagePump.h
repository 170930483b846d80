#pragma once

// Runs the framework's message loop on the calling (message) thread for a
// while, so async callbacks, text-change notifications and timers fire.

#include <juce_events/juce_events.h>

#if ! JUCE_MODAL_LOOPS_PERMITTED
namespace juce
{
// The framework's own Linux message loop step (its plug-in wrappers declare
// it the same way); used when modal loops are compiled out.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace test_support
{

inline void pumpMessages (int milliseconds)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
#else
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
#endif
}

} // namespace test_support
