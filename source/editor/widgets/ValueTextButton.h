#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qvt
{

/** A text button that shows the current value of a juce::Value and reports
    right clicks and wheel movement through callbacks. The owner makes `value`
    refer to the value to show (value.referTo (...)). */
class ValueTextButton : public juce::TextButton,
                        private juce::Value::Listener
{
public:
    ValueTextButton();
    ~ValueTextButton() override;

    juce::Value value;

    /** Called instead of a press when the right mouse button goes down. */
    std::function<void()> onRightClick;

    /** Called for vertical wheel movement; true means the wheel went up. */
    std::function<void (bool up)> onWheel;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void valueChanged (juce::Value&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTextButton)
};

} // namespace qvt
