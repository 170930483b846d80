/*
 * Gives processor editors a layout grid: subclasses append fixed-size rows and columns with addRow
 * and addColumn, then place children with getCellBounds. It owns the knobs made by addKnob and
 * their slider attachments, a help line showing the title by default, and a toggle that draws
 * every cell over the children for checking the layout.
 */
#include "editor/ProcessorEditor.h"

namespace
{
// Sum of the first `count` sizes, with indices past the end counting as the end.
int sumOfFirst (const juce::Array<int>& sizes, int count)
{
    int total = 0;
    // A count of zero or below adds nothing and returns 0.
    for (int i = 0; i < juce::jmin (count, sizes.size()); ++i)
        total += sizes.getUnchecked (i);
    return total;
}
} // namespace

ProcessorEditor::ProcessorEditor (juce::AudioProcessor& processorToEdit, const juce::String& name, const juce::String& version)
    : juce::AudioProcessorEditor (processorToEdit),
      title (name + " " + version)
{
    // The destructor resets the look and feel before the lookAndFeel member is destroyed.
    setLookAndFeel (&lookAndFeel);

    help.setDefaultText (title);
    help.showDefaultText();
    addAndMakeVisible (help);

    // The grid drawing depends on this toggle, so each click repaints.
    showGridButton.onClick = [this] { repaint(); };
    showGridButton.setClickingTogglesState (true);
    addAndMakeVisible (showGridButton);
}

ProcessorEditor::~ProcessorEditor()
{
    setLookAndFeel (nullptr);
}

int ProcessorEditor::addRow (int height)
{
    rowHeights.add (height);
    return rowHeights.size() - 1;
}

int ProcessorEditor::addColumn (int width)
{
    columnWidths.add (width);
    return columnWidths.size() - 1;
}

// Negative indices and spans clamp to 0. With widths {10, 50, 5}, column 1 with span 2 gives x 10
// and right 65, so width 55; cells past the grid's end collapse to zero size.
juce::Rectangle<int> ProcessorEditor::getCellBounds (int column, int row, int columnSpan, int rowSpan) const
{
    column = juce::jmax (0, column);
    row = juce::jmax (0, row);
    const int x = sumOfFirst (columnWidths, column);
    const int y = sumOfFirst (rowHeights, row);
    const int right = sumOfFirst (columnWidths, column + juce::jmax (0, columnSpan));
    const int bottom = sumOfFirst (rowHeights, row + juce::jmax (0, rowSpan));
    return { x, y, right - x, bottom - y };
}

qvt::Knob* ProcessorEditor::addKnob (juce::RangedAudioParameter& parameter, int column, int row, const juce::String& description)
{
    // The name is cut to at most 64 characters; when the description is empty, it also serves as
    // the help text.
    const auto name = parameter.getName (64);
    auto knob = std::make_unique<qvt::Knob> (name);
    sliderAttachments.add (new juce::SliderParameterAttachment (parameter, knob->slider));
    help.setDescription (*knob, description.isNotEmpty() ? description : name);

    auto* added = knobs.add (knob.release());
    addAndMakeVisible (*added);
    added->setBounds (getCellBounds (column, row));
    return added;
}

qvt::Knob* ProcessorEditor::findKnob (const juce::String& name) const
{
    // Returns the first knob with that name, or nullptr when there is none.
    for (auto* knob : knobs)
        if (knob->getName() == name)
            return knob;
    return nullptr;
}

void ProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void ProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (! showGridButton.getToggleState())
        return;

    const auto cellColour = juce::Colours::cyan.withMultipliedAlpha (0.7f);
    const auto gridColour = juce::Colours::magenta.withMultipliedAlpha (0.7f);
    g.setFont (10.0f);

    for (int row = 0; row < rowHeights.size(); ++row)
    {
        for (int column = 0; column < columnWidths.size(); ++column)
        {
            const auto cell = getCellBounds (column, row);
            g.setColour (cellColour);
            g.drawText (juce::String (column) + ", " + juce::String (row), cell, juce::Justification::centred, false);
            g.drawRect (cell, 1);
        }
    }

    g.setColour (gridColour);
    g.drawRect (getCellBounds (0, 0, columnWidths.size(), rowHeights.size()), 1);
}

// The layout is fixed when the subclass is constructed, so resizing moves nothing.
void ProcessorEditor::resized() {}
