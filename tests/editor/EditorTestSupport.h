#pragma once

// Helpers for the editor, preset bar and browser tests: a temporary home
// folder (the preset folder lives below it), a message pump, and lookups
// of child components by type and text.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <vector>

#if ! JUCE_MODAL_LOOPS_PERMITTED
namespace juce
{
// The framework's own Linux message loop step (its plug-in wrappers declare
// it the same way); used when modal loops are compiled out.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace editor_test
{

// Points HOME at a fresh folder while it lives: the documents folder, and
// with it the preset folder, then lies in a temporary place.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        if (const char* previous = std::getenv ("HOME"))
        {
            hadHome = true;
            savedHome = previous;
        }
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("tovalen-editor-test", "", false);
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (hadHome)
            ::setenv ("HOME", savedHome.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
        folder.deleteRecursively (false);
    }

    juce::File presetFolder() const
    {
        return folder.getChildFile ("Documents").getChildFile ("KW_Tovalen").getChildFile ("Presets");
    }

    juce::File folder;

private:
    bool hadHome = false;
    juce::String savedHome;
};

// Delivers pending messages (async clicks, text-change callbacks, timers) for a while.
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

template <typename ComponentType>
void collect (juce::Component& root, std::vector<ComponentType*>& found)
{
    for (auto* child : root.getChildren())
    {
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            found.push_back (typed);
        collect (*child, found);
    }
}

// Every descendant of `root` of the given type, depth first in child order.
template <typename ComponentType>
std::vector<ComponentType*> findAll (juce::Component& root)
{
    std::vector<ComponentType*> found;
    collect (root, found);
    return found;
}

inline juce::TextButton* findButton (juce::Component& root, const juce::String& text)
{
    for (auto* button : findAll<juce::TextButton> (root))
        if (button->getButtonText() == text)
            return button;
    return nullptr;
}

inline juce::Label* findLabelStartingWith (juce::Component& root, const juce::String& start)
{
    for (auto* label : findAll<juce::Label> (root))
        if (label->getText().startsWith (start))
            return label;
    return nullptr;
}

} // namespace editor_test
