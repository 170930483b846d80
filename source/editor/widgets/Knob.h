#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qvt
{

/** Label used for a knob's name and value: centred, no border, editable on a
    single click, and losing focus commits the typed text. */
class KnobLabel : public juce::Label
{
public:
    KnobLabel();

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobLabel)
};

/** Rotary slider that shows its value in a label it does not own and reads
    typed values back from that label. */
class SliderWithExternalLabel : public juce::Slider,
                                private juce::Label::Listener
{
public:
    explicit SliderWithExternalLabel (juce::Label& externalLabel);
    ~SliderWithExternalLabel() override;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void valueChanged() override;

    juce::Label& getExternalLabel() const noexcept { return label; }

private:
    void labelTextChanged (juce::Label*) override;

    juce::Label& label;
    int labelDepth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderWithExternalLabel)
};

/** The knob's main dial. */
class KnobSlider : public SliderWithExternalLabel
{
public:
    explicit KnobSlider (juce::Label& externalLabel);
    ~KnobSlider() override;

    /** Optional snapping rule: (value, offset) -> snapped value. The offset
        is 0 during a drag and +1/-1 for a step up/down without a drag. */
    std::function<double (double value, int offset)> snapFunction;

    juce::Colour modulationColour { 0 };
    /** Position (0..1) drawn by the value arc; outside 0..1 the arc follows
        the slider's own position. */
    float displayedProportion = -1.0f;
    float modulationAmount = 0.0f;
    bool modulationBipolar = false;

    void paint (juce::Graphics&) override;
    double snapValue (double attemptedValue, juce::Slider::DragMode) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};

/** Small pie that shows a modulation amount around the middle position. */
class ModulationAmountSlider : public SliderWithExternalLabel
{
public:
    using SliderWithExternalLabel::SliderWithExternalLabel;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationAmountSlider)
};

/** A square control: a rotary dial with the name under it, which turns into
    the editable value text while the mouse is over the knob. Four corner
    buttons are hidden until the owner shows one. Knows no parameters: the
    owner attaches `slider` to one. */
class Knob : public juce::Component,
             private juce::Slider::Listener
{
public:
    explicit Knob (const juce::String& name);
    ~Knob() override;

    KnobLabel nameLabel;
    KnobLabel valueLabel;
    KnobSlider slider { valueLabel };
    float modulationAmount = 0.0f;
    bool modulationBipolar = false;
    KnobLabel modulationLabel;
    ModulationAmountSlider modulationSlider { modulationLabel };
    juce::TextButton topLeftButton, topRightButton, bottomLeftButton, bottomRightButton;

    /** Sets the position (0..1) that the value arc shows; repaints only when
        something drawn changes. Values outside 0..1 make the arc follow the
        slider again. */
    void setDisplayedValue (float proportion);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void resized() override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override;

    void showValueOrName (bool valueShown);
    void showLabelsForActiveSlider();
    bool isInside (const juce::MouseEvent&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace qvt
