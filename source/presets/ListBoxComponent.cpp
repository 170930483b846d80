#include "presets/ListBoxComponent.h"

namespace qvt
{

ListBoxComponent::ListBoxComponent() : juce::ListBox ({}, nullptr)
{
    // Set here rather than in the base's constructor: the model part of this
    // object only exists once the bases are built.
    setModel (this);
}

ListBoxComponent::~ListBoxComponent()
{
    setModel (nullptr);
}

void ListBoxComponent::addItem (const juce::String& text, std::function<void()> action)
{
    texts.add (text);
    actions.push_back (std::move (action));
    updateContent();
}

void ListBoxComponent::clear()
{
    deselectAllRows();
    texts.clear();
    actions.clear();
    updateContent();
}

int ListBoxComponent::getNumRows()
{
    return texts.size();
}

void ListBoxComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool isSelected)
{
    g.fillAll (findColour (isSelected ? juce::PopupMenu::highlightedBackgroundColourId
                                    : juce::PopupMenu::backgroundColourId));

    if (! juce::isPositiveAndBelow (row, texts.size()))
        return;

    g.setColour (findColour (isSelected ? juce::PopupMenu::highlightedTextColourId
                                      : juce::PopupMenu::textColourId));
    g.drawText (texts[row], 5, 0, juce::jmax (0, width - 10), height, juce::Justification::centredLeft, true);
}

void ListBoxComponent::selectedRowsChanged (int row)
{
    runAction (row);
}

void ListBoxComponent::returnKeyPressed (int row)
{
    runAction (row);
}

void ListBoxComponent::runAction (int row)
{
    if (! juce::isPositiveAndBelow (row, static_cast<int> (actions.size())))
        return;

    // Copied first: an action may clear this very list.
    auto action = actions[static_cast<size_t> (row)];
    if (action)
        action();
}

} // namespace qvt
