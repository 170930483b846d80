#pragma once

#include "editor/widgets/HelpComponent.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/QuorvanthLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// A plug-in window laid out on a grid of fixed-size rows and columns, with
// the look and feel, a help line and helpers that put parameter knobs on the
// grid. Knows nothing of a particular product's parameters.
class ProcessorEditor : public juce::AudioProcessorEditor
{
public:
    ProcessorEditor (juce::AudioProcessor&, const juce::String& name, const juce::String& version);
    ~ProcessorEditor() override;

    // Append a row or column of the given size; return its index.
    int addRow (int height);
    int addColumn (int width);

    // The block of cells starting at (column, row). Indices past the end of
    // the grid count as its end.
    juce::Rectangle<int> getCellBounds (int column, int row, int columnSpan = 1, int rowSpan = 1) const;

    // A knob bound to `parameter`, placed in the cell (column, row) and
    // described in the help line (by the parameter's name when
    // `description` is empty).
    qvt::Knob* addKnob (juce::RangedAudioParameter& parameter, int column, int row, const juce::String& description);

    int getNumRows() const noexcept { return rowHeights.size(); }
    int getNumColumns() const noexcept { return columnWidths.size(); }
    const juce::String& getTitle() const noexcept { return title; }
    qvt::HelpComponent& getHelp() noexcept { return help; }
    const juce::OwnedArray<qvt::Knob>& getKnobs() const noexcept { return knobs; }
    qvt::Knob* findKnob (const juce::String& name) const;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

protected:
    const juce::String title;
    qvt::QuorvanthLookAndFeel lookAndFeel;
    qvt::HelpComponent help;
    // Declared before the attachments that drive them, so those go first.
    juce::OwnedArray<qvt::Knob> knobs;
    juce::OwnedArray<juce::SliderParameterAttachment> sliderAttachments;
    juce::OwnedArray<juce::ButtonParameterAttachment> buttonAttachments;
    juce::OwnedArray<juce::ParameterAttachment> parameterAttachments;

    // Switches the grid overlay on; a layout aid with no bounds, so users never see it.
    juce::TextButton showGridButton { "show grid" };

    const int helpRowUnit = 6;
    const int gap = 6;
    const int margin = 12;
    const int headerHeight = 24;
    const int wideButtonWidth = 72;
    const int smallButtonWidth = 36;
    const int knobSize = 72;

    juce::Array<int> rowHeights;
    juce::Array<int> columnWidths;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorEditor)
};
