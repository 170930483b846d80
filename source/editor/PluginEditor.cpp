/*
 * Builds the plug-in window on the row-and-column grid of its ProcessorEditor base. The
 * constructor lays out the grid, then places the preset bar, a segmented oversampling control, the
 * bypass button, two delay knobs, ten parameter knobs and the filter pad. Each control is tied to
 * a processor parameter by an attachment held in this class or in the base. The oversampling
 * attachment calls updateOversamplingToggles, and each delay sync watcher calls bindDelayKnob,
 * which points its knob at either the tempo or the time parameter. A timer copies the processor's
 * atomic delay positions into the delay knobs, and the destructor drops attachments before the
 * members they reach.
 */
#include "editor/PluginEditor.h"

#include "plugin/ParameterMapping.h"
#include "plugin/PluginProcessor.h"
#include "presets/Presets.h"

namespace
{
// Refresh period of the delay knobs' displayed value, roughly 30 updates per second.
constexpr int displayRefreshMs = 33;

// Maps the normalised value back into the parameter's own range and rounds it; for a linear range
// of 0 to 3, a normalised 0.66 gives 1.98, which becomes choice 2.
int currentChoice (const juce::RangedAudioParameter& parameter)
{
    return juce::roundToInt (parameter.convertFrom0to1 (parameter.getValue()));
}

// Any normalised value of one half or more counts as on.
bool isOn (const juce::RangedAudioParameter& parameter)
{
    return parameter.getValue() >= 0.5f;
}

// The help line a parameter's row gives it.
juce::String helpFor (int index)
{
    // index must be a valid row of parameterTable; callers pass its named index constants.
    return tovalen::parameterTable[index].help;
}
} // namespace

// Members are initialised in declaration order, so xyController exists before xyAttachment binds
// it to cutoff and resonance.
AudioPluginAudioProcessorEditor::AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& p)
    : ProcessorEditor (p, "Tovalen", "1.1.0"),
      processor (p),
      presetBar (p.getPresets()),
      oversamplingAttachment (*p.parameters().oversamplingFactor, [this] (float) { updateOversamplingToggles(); }),
      xyAttachment (xyController, *p.parameters().filterCutoff, *p.parameters().filterResonance)
{
    const auto& params = processor.parameters();

    // The grid: rows top to bottom, columns left to right.
    addRow (margin);
    // The rows are 0 margin, 1 header, 2 margin, 3, 5 and 7 knobs, 4 and 6 gaps, 8 margin, 9 help
    // line and 10 margin, eleven in all.
    const int headerRow = addRow (headerHeight);
    addRow (margin);
    const int knobRow1 = addRow (knobSize);
    addRow (gap);
    const int knobRow2 = addRow (knobSize);
    addRow (gap);
    const int knobRow3 = addRow (knobSize);
    addRow (margin);
    addRow (3 * helpRowUnit);
    addRow (margin);

    addColumn (margin);
    // The columns are 0 margin, 1, 3, 5 and 7 knobs, 2, 4, 6 and 8 gaps, 9 pad and 10 margin; the
    // pad is as wide as three knobs and two gaps.
    const int knobColumn1 = addColumn (knobSize);
    addColumn (gap);
    const int knobColumn2 = addColumn (knobSize);
    addColumn (gap);
    const int knobColumn3 = addColumn (knobSize);
    addColumn (gap);
    const int knobColumn4 = addColumn (knobSize);
    addColumn (gap);
    const int padColumn = addColumn (3 * knobSize + 2 * gap);
    addColumn (margin);

    // The browser covers the knobs and the pad, down to the help line.
    presetBar.browser.area = getCellBounds (knobColumn1, knobRow1, 9, 6);

    // Preset bar in the header.
    const auto leftCell = getCellBounds (knobColumn1, headerRow);
    const auto rightCell = getCellBounds (knobColumn4, headerRow);
    // The save and delete buttons sit at the two ends of the first knob column's header cell, and
    // previous and next sit at the two ends of the fourth. The name button spans columns 2 to 6,
    // which fills the space between them.
    const std::pair<juce::Button*, juce::Rectangle<int>> presetControls[] = {
        { &presetBar.saveButton, leftCell.withWidth (smallButtonWidth) },
        { &presetBar.deleteButton, leftCell.withTrimmedLeft (leftCell.getWidth() - smallButtonWidth) },
        { &presetBar.presetNameButton, getCellBounds (2, headerRow, 5, 1) },
        { &presetBar.previousButton, rightCell.withWidth (smallButtonWidth) },
        { &presetBar.nextButton, rightCell.withTrimmedLeft (rightCell.getWidth() - smallButtonWidth) },
    };
    for (const auto& [button, bounds] : presetControls)
    {
        addAndMakeVisible (*button);
        button->setBounds (bounds);
    }
    addChildComponent (presetBar.browser);
    for (const auto& control : presetControls)
        help.setDescription (*control.first, control.first->getTooltip());

    // Oversampling as one segmented control, then bypass at the right end.
    const auto padHeader = getCellBounds (padColumn, headerRow);
    // The buttons must exist before sendInitialUpdate, because its callback sets their toggle
    // states from the parameter's current value.
    addOversamplingButtons (padHeader);
    oversamplingAttachment.sendInitialUpdate();

    // Bypass is right-aligned in the pad header and is no wider than wideButtonWidth or the space
    // left after the last oversampling button.
    const int oversamplingRight = oversamplingButtons.isEmpty() ? padHeader.getX() : oversamplingButtons.getLast()->getRight();
    const int bypassWidth = juce::jmin (wideButtonWidth, padHeader.getRight() - oversamplingRight);
    addAndMakeVisible (bypassButton);
    bypassButton.setClickingTogglesState (true);
    bypassButton.setBounds (padHeader.getRight() - bypassWidth, padHeader.getY(), bypassWidth, padHeader.getHeight());
    buttonAttachments.add (new juce::ButtonParameterAttachment (*params.isBypassed, bypassButton));
    help.setDescription (bypassButton, helpFor (tovalen::isBypassedIndex));

    // Row count minus 2 is row 9, the help row; it spans columns 1 to 9, everything except the
    // outer margins.
    help.setBounds (getCellBounds (1, getNumRows() - 2, getNumColumns() - 2, 1));

    addDelayKnob (0, knobColumn1, knobRow1);
    addDelayKnob (1, knobColumn2, knobRow1);

    addKnob (*params.spread, knobColumn3, knobRow1, helpFor (tovalen::spreadIndex));
    addKnob (*params.repeats, knobColumn4, knobRow1, helpFor (tovalen::repeatsIndex));
    // The two speed knobs are kept so their snap buttons can be added below.
    auto* speedLeft = addKnob (*params.speed0, knobColumn1, knobRow2, helpFor (tovalen::speed0Index));
    auto* speedRight = addKnob (*params.speed1, knobColumn2, knobRow2, helpFor (tovalen::speed1Index));
    addKnob (*params.diffusion, knobColumn3, knobRow2, helpFor (tovalen::diffusionIndex));
    addKnob (*params.shimmer, knobColumn4, knobRow2, helpFor (tovalen::shimmerIndex));
    addKnob (*params.wet, knobColumn1, knobRow3, helpFor (tovalen::wetIndex));
    addKnob (*params.modulationDepth, knobColumn2, knobRow3, helpFor (tovalen::modulationDepthIndex));
    addKnob (*params.filterCutoff, knobColumn3, knobRow3, helpFor (tovalen::filterCutoffIndex));
    addKnob (*params.filterResonance, knobColumn4, knobRow3, helpFor (tovalen::filterResonanceIndex));

    addSpeedSnap (*speedLeft, *params.speedSnap0);
    addSpeedSnap (*speedRight, *params.speedSnap1);

    addAndMakeVisible (xyController);
    help.setDescription (xyController, "Drag to control filter cutoff (horizontal) and resonance (vertical).");
    // The pad spans rows 3 to 7, that is, the three knob rows and the two gaps between them.
    xyController.setBounds (getCellBounds (padColumn, knobRow1, 1, 5));

    // The window size is the span of the whole grid, the sum of every column width and row height.
    setSize (getCellBounds (0, 0, getNumColumns(), getNumRows()).getWidth(),
             getCellBounds (0, 0, getNumColumns(), getNumRows()).getHeight());

    startTimer (displayRefreshMs);
}

AudioPluginAudioProcessorEditor::~AudioPluginAudioProcessorEditor()
{
    // The timer stops first so timerCallback cannot run while the members it reads are being
    // destroyed.
    stopTimer();

    // Some of the base's attachments drive controls of this class (bypass)
    // or call back into it (the delay sync watchers): they must go before
    // this class's members do.
    parameterAttachments.clear();
    buttonAttachments.clear();
    sliderAttachments.clear();
}

// Creates one button for each integer choice from the range's start to its end; the jmax ensures
// at least one button. Labels and step help are indexed by choice minus start.
void AudioPluginAudioProcessorEditor::addOversamplingButtons (juce::Rectangle<int> cell)
{
    auto& parameter = *processor.parameters().oversamplingFactor;
    const auto& range = parameter.getNormalisableRange();
    const int first = static_cast<int> (range.start);
    const int last = juce::jmax (first, static_cast<int> (range.end));

    const auto& row = tovalen::parameterTable[tovalen::oversamplingFactorIndex];
    int left = cell.getX();
    for (int choice = first; choice <= last; ++choice)
    {
        auto* button = oversamplingButtons.add (new juce::TextButton (row.labels[choice - first]));
        help.setDescription (*button, row.stepHelp[choice - first]);

        // Each width is capped by the space left in the cell, so buttons past the cell's right
        // edge get zero width.
        const int width = juce::jmin (smallButtonWidth, cell.getRight() - left);
        button->setBounds (left, cell.getY(), width, cell.getHeight());
        left += width;

        // Middle buttons join on both sides and the ends only on their inner side, so the row
        // draws as one control.
        button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        // A click that repeats the current choice sends nothing to the host. The toggle state is
        // set only by updateOversamplingToggles.
        button->onClick = [&parameter, choice]
        {
            if (choice == currentChoice (parameter))
                return;
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (static_cast<float> (choice)));
        };
        addAndMakeVisible (*button);
    }

    if (! oversamplingButtons.isEmpty())
    {
        oversamplingButtons.getFirst()->setConnectedEdges (juce::Button::ConnectedOnRight);
        oversamplingButtons.getLast()->setConnectedEdges (juce::Button::ConnectedOnLeft);
    }
}

void AudioPluginAudioProcessorEditor::updateOversamplingToggles()
{
    // Read from the parameter: the value handed to the callback may be stale.
    const auto& parameter = *processor.parameters().oversamplingFactor;
    // Exactly the button at index choice minus start is lit; with start 0 and choice 1 that is the
    // second button. dontSendNotification keeps this from firing any click handling.
    const int choice = currentChoice (parameter);
    const int first = static_cast<int> (parameter.getNormalisableRange().start);
    for (int i = 0; i < oversamplingButtons.size(); ++i)
        oversamplingButtons.getUnchecked (i)->setToggleState (first + i == choice, juce::dontSendNotification);
}

void AudioPluginAudioProcessorEditor::addSpeedSnap (qvt::Knob& knob, juce::AudioParameterBool& snap)
{
    // The knob's bottom-right button becomes the S toggle. Both speed knobs show the help text of
    // speedSnap0Index.
    auto& button = knob.bottomRightButton;
    button.setButtonText ("S");
    button.setVisible (true);
    button.setClickingTogglesState (true);
    buttonAttachments.add (new juce::ButtonParameterAttachment (snap, button));
    help.setDescription (button, helpFor (tovalen::speedSnap0Index));

    // The snap state is read on every snap call, so toggling it takes effect without rebinding.
    // snap is captured by reference.
    knob.slider.snapFunction = [&snap] (double value, int offset)
    {
        if (! isOn (snap))
            return value;
        return static_cast<double> (tovalen::snapToOctave (static_cast<float> (value), offset));
    };
}

void AudioPluginAudioProcessorEditor::addDelayKnob (int index, int column, int row)
{
    jassert (index == 0 || index == 1);
    const auto& params = processor.parameters();
    auto& sync = index == 0 ? *params.delayBaseSync : *params.delayOffsetSync;

    // The knob is owned by the base's knobs array; delayKnobs keeps a raw pointer to it for
    // rebinding and for the timer.
    auto* knob = knobs.add (new qvt::Knob (index == 0 ? "Delay" : "Delay Offset"));
    addAndMakeVisible (*knob);
    knob->setBounds (getCellBounds (column, row));
    help.setDescription (*knob, helpFor (index == 0 ? tovalen::delayTimeBaseIndex : tovalen::delayTimeOffsetIndex));
    delayKnobs[static_cast<size_t> (index)] = knob;

    auto& button = knob->bottomRightButton;
    button.setButtonText ("T");
    help.setDescription (button, helpFor (index == 0 ? tovalen::delayBaseSyncIndex : tovalen::delayOffsetSyncIndex));
    button.setVisible (true);
    button.setClickingTogglesState (true);
    buttonAttachments.add (new juce::ButtonParameterAttachment (sync, button));

    // Each change of the sync parameter rebinds the knob. sendInitialUpdate makes the first
    // binding, so the knob is attached as soon as it is created.
    auto* watcher = parameterAttachments.add (new juce::ParameterAttachment (sync, [this, index] (float) { bindDelayKnob (index); }));
    watcher->sendInitialUpdate();
}

void AudioPluginAudioProcessorEditor::bindDelayKnob (int index)
{
    const auto i = static_cast<size_t> (index);
    const auto& params = processor.parameters();
    auto& sync = index == 0 ? *params.delayBaseSync : *params.delayOffsetSync;
    // The static_cast gives both branches of the conditional the same type, since the tempo and
    // time parameters are of different classes.
    juce::RangedAudioParameter& tempo = index == 0 ? static_cast<juce::RangedAudioParameter&> (*params.delayTempoBase)
                                                   : *params.delayTempoOffset;
    juce::RangedAudioParameter& time = index == 0 ? static_cast<juce::RangedAudioParameter&> (*params.delayTimeBase)
                                                  : *params.delayTimeOffset;

    // The old binding goes first, so the range change below writes to no parameter.
    delayAttachments[i].reset();
    delayAttachments[i] = std::make_unique<juce::SliderParameterAttachment> (isOn (sync) ? tempo : time,
                                                                             delayKnobs[i]->slider);
}

void AudioPluginAudioProcessorEditor::timerCallback()
{
    // A relaxed load is enough because the value is only displayed; null entries are knobs that
    // addDelayKnob has not yet created.
    for (size_t i = 0; i < delayKnobs.size(); ++i)
        if (delayKnobs[i] != nullptr)
            delayKnobs[i]->setDisplayedValue (processor.displayedDelayPositions[i].load (std::memory_order_relaxed));
}
