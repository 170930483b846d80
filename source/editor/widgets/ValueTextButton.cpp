/*
 * Shows the text of the watched juce::Value on the button. A right click goes to onRightClick in
 * place of a normal press, and vertical wheel steps become up/down calls to onWheel.
 */
#include "ValueTextButton.h"

namespace qvt
{

ValueTextButton::ValueTextButton()
{
    value.addListener (this);
}

ValueTextButton::~ValueTextButton()
{
    // The callbacks are cleared before the listener is detached, so neither runs during
    // destruction.
    onRightClick = nullptr;
    onWheel = nullptr;
    value.removeListener (this);
}

void ValueTextButton::valueChanged (juce::Value&)
{
    setButtonText (value.toString());
}

void ValueTextButton::mouseDown (const juce::MouseEvent& event)
{
    // A right click opens the owner's menu; it must not also press the button.
    if (onRightClick != nullptr && event.mods.isRightButtonDown())
    {
        onRightClick();
        return;
    }

    juce::TextButton::mouseDown (event);
}

void ValueTextButton::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Movement that is only horizontal (deltaY of 0) reports nothing.
    if (onWheel == nullptr || wheel.deltaY == 0.0f)
        return;

    const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    onWheel (delta > 0.0f);
}

} // namespace qvt
