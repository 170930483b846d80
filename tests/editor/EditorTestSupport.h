#pragma once

// Helpers for the editor, preset bar and browser tests: a temporary home
// folder (the preset folder lives below it), a message pump, and lookups
// of child components by type and text.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/MessagePump.h"
#include "support/TemporaryHome.h"

#include <cstdlib>
#include <vector>

namespace editor_test
{

using test_support::pumpMessages;
using test_support::TemporaryHome;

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
