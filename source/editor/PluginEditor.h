#pragma once

#include "editor/ProcessorEditor.h"
#include "editor/XYController.h"
#include "presets/PresetBar.h"

#include <array>
#include <memory>

class AudioPluginAudioProcessor;

// Tovalen's window: preset bar, oversampling and bypass buttons in the
// header, twelve knobs, the filter pad and the help line. Every control is
// bound straight to the processor's parameters; a 33 ms timer feeds the
// delay knobs the echo times in effect.
class AudioPluginAudioProcessorEditor : public ProcessorEditor,
                                        private juce::Timer
{
public:
    explicit AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor&);
    ~AudioPluginAudioProcessorEditor() override;

    // The "Delay" (0) or "Delay Offset" (1) knob, with its tempo-sync switch.
    void addDelayKnob (int index, int column, int row);

    qvt::PresetBar& getPresetBar() noexcept { return presetBar; }
    juce::TextButton& getBypassButton() noexcept { return bypassButton; }
    const juce::OwnedArray<juce::TextButton>& getOversamplingButtons() const noexcept { return oversamplingButtons; }
    XYController& getXYController() noexcept { return xyController; }
    qvt::Knob* getDelayKnob (int index) const { return delayKnobs[static_cast<size_t> (index)]; }

    void timerCallback() override;

private:
    void addOversamplingButtons (juce::Rectangle<int> cell);
    void updateOversamplingToggles();
    void addSpeedSnap (qvt::Knob& knob, juce::AudioParameterBool& snap);
    void bindDelayKnob (int index);

    AudioPluginAudioProcessor& processor;
    qvt::PresetBar presetBar;
    juce::TextButton bypassButton { "Bypass" };
    juce::OwnedArray<juce::TextButton> oversamplingButtons;
    juce::ParameterAttachment oversamplingAttachment;
    XYController xyController;
    XYAttachment xyAttachment;
    std::array<std::unique_ptr<juce::SliderParameterAttachment>, 2> delayAttachments;
    std::array<qvt::Knob*, 2> delayKnobs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessorEditor)
};
