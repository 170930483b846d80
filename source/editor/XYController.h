#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Square pad with a dot; reports drags through callbacks. `x` and `y` are
    0..1 positions (y = 0 at the bottom). Knows no parameters. */
class XYController : public juce::Component
{
public:
    XYController() = default;
    ~XYController() override;

    float x = 0.0f;
    float y = 0.0f;
    std::function<void()> onDragStart;
    std::function<void()> onChange;
    std::function<void()> onDragEnd;
    std::function<void (int, int)> onDoubleClick;
    bool dragging = false;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XYController)
};

/** Binds an XYController to the cutoff (horizontal) and resonance (vertical)
    parameters, one gesture per parameter for each drag. Must be destroyed
    before the controller. */
class XYAttachment
{
public:
    XYAttachment (XYController&, juce::RangedAudioParameter& cutoff, juce::RangedAudioParameter& resonance);
    ~XYAttachment();

private:
    XYController* controller;
    juce::RangedAudioParameter& cutoffParameter;
    juce::RangedAudioParameter& resonanceParameter;
    juce::ParameterAttachment cutoffAttachment;
    juce::ParameterAttachment resonanceAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XYAttachment)
};
