#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace qvt
{

// A list of text rows, each with an action that runs when the row becomes
// selected (click or arrow keys) or Return is pressed on it. The list box is
// its own model.
class ListBoxComponent : public juce::ListBox,
                         public juce::ListBoxModel
{
public:
    ListBoxComponent();
    ~ListBoxComponent() override;

    void addItem (const juce::String& text, std::function<void()> action);

    // Removes every row and the selection, so the first row selected after
    // a refill counts as a change and runs its action.
    void clear();

    const juce::StringArray& getItems() const noexcept { return texts; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool isSelected) override;
    void selectedRowsChanged (int row) override;
    void returnKeyPressed (int row) override;

private:
    void runAction (int row);

    juce::StringArray texts;
    std::vector<std::function<void()>> actions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListBoxComponent)
};

} // namespace qvt
