#include "Knob.h"

#include <cmath>

namespace qvt
{

namespace
{
    // Alpha factor for a component's drawing: disabled controls draw at half alpha.
    float enabledAlpha (const juce::Component& c)
    {
        return c.isEnabled() ? 1.0f : 0.5f;
    }

    // The label font before the knob scales it; the strip height is derived
    // from this, not from the current font, so that repeated layouts agree.
    constexpr float baseLabelFontHeight = 15.0f;
}

//==============================================================================
KnobLabel::KnobLabel()
{
    setJustificationType (juce::Justification::centred);
    setBorderSize (juce::BorderSize<int> (0));
    setEditable (true, false, false);
}

juce::TextEditor* KnobLabel::createEditorComponent()
{
    auto* valueEditor = juce::Label::createEditorComponent();
    valueEditor->setIndents (2, 2);
    valueEditor->setBorder (juce::BorderSize<int> (0));
    valueEditor->setJustification (getJustificationType());
    // Typing replaces the shown value instead of appending to it.
    valueEditor->setSelectAllWhenFocused (true);
    return valueEditor;
}

//==============================================================================
SliderWithExternalLabel::SliderWithExternalLabel (juce::Label& externalLabel)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
      label (externalLabel)
{
    label.addListener (this);
}

SliderWithExternalLabel::~SliderWithExternalLabel()
{
    label.removeListener (this);
}

void SliderWithExternalLabel::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Same switch as a velocity drag: the velocity setting, inverted while Ctrl/Alt/Cmd is held.
    const bool swapped = getVelocityModeIsSwappable()
                         && event.mods.testFlags (juce::ModifierKeys::ctrlAltCommandModifiers);
    const bool velocityMode = getVelocityBasedMode() != swapped;

    auto scaled = wheel;

    if (velocityMode)
        scaled.deltaY *= 0.1f;

    // Accepted by the slider when enabled, otherwise passed to the parent.
    juce::Slider::mouseWheelMove (event, scaled);
}

void SliderWithExternalLabel::valueChanged()
{
    label.setText (getTextFromValue (getValue()), juce::sendNotificationSync);
}

void SliderWithExternalLabel::labelTextChanged (juce::Label* changed)
{
    if (changed != &label)
        return;

    // Writing the value re-writes the label, which calls back here; one
    // nested pass lets the value settle on what its own text represents,
    // more would only recurse on text functions that never agree.
    if (labelDepth > 1)
        return;

    const juce::ScopedValueSetter<int> depth (labelDepth, labelDepth + 1);

    const double parsed = getValueFromText (label.getText());
    const double current = getValue();

    if (std::isfinite (parsed)
        && std::abs (parsed - current) > std::pow (10.0, -(double) getNumDecimalPlacesToDisplay()))
    {
        setValue (parsed, juce::sendNotificationSync);
        return;
    }

    // Nothing to change: show the value's own text again rather than what was typed.
    label.setText (getTextFromValue (current), juce::dontSendNotification);
}

//==============================================================================
KnobSlider::KnobSlider (juce::Label& externalLabel)
    : SliderWithExternalLabel (externalLabel)
{
}

KnobSlider::~KnobSlider()
{
    snapFunction = nullptr;
}

double KnobSlider::snapValue (double attemptedValue, juce::Slider::DragMode dragMode)
{
    // A fine (velocity) drag is never snapped so that any value stays reachable.
    if (snapFunction == nullptr || dragMode == juce::Slider::velocityDrag)
        return attemptedValue;

    // Without a drag (wheel) move to the neighbouring snap point in the step's direction.
    const int offset = dragMode == juce::Slider::absoluteDrag ? 0
                                                              : (attemptedValue > getValue() ? 1 : -1);
    return snapFunction (attemptedValue, offset);
}

void KnobSlider::paint (juce::Graphics& g)
{
    if (! isRotary())
        return;

    const float alpha = enabledAlpha (*this);
    const auto rotary = getRotaryParameters();
    const float start = rotary.startAngleRadians;
    const float end = rotary.endAngleRadians;
    const float range = end - start;
    const float position = (float) valueToProportionOfLength (getValue());

    const auto outline = findColour (juce::Slider::rotarySliderOutlineColourId);
    const auto fill = findColour (juce::Slider::rotarySliderFillColourId);

    const auto bounds = getLookAndFeel().getSliderLayout (*this).sliderBounds.toFloat();
    const float radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const float lineWidth = radius * 0.125f;
    const float arcRadius = radius - lineWidth * 0.5f;
    const auto centre = bounds.getCentre();

    const juce::PathStrokeType arcStroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    // disc
    g.setColour (outline.withMultipliedAlpha (alpha));
    g.fillEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f);

    // background arc over the whole travel
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, start, end, true);
        g.setColour (fill.withMultipliedBrightness (0.3f).withMultipliedAlpha (alpha));
        g.strokePath (arc, arcStroke);
    }

    // value arc: the displayed position when one is set, else the slider's own
    {
        const float shown = (displayedProportion >= 0.0f && displayedProportion <= 1.0f) ? displayedProportion
                                                                                        : position;
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, start, start + shown * range, true);
        g.setColour (fill.withMultipliedAlpha (alpha));
        g.strokePath (arc, arcStroke);
    }

    // modulation arc
    {
        const float modulationWidth = lineWidth * 0.66f;
        const float modulationRadius = radius - lineWidth - modulationWidth * 0.5f;
        const float below = modulationBipolar ? modulationAmount : 0.0f;
        const float from = juce::jlimit (start, end, start + (position + modulationAmount) * range);
        const float to = juce::jlimit (start, end, start + (position - below) * range);

        if (from != to)
        {
            juce::Path arc;
            arc.addCentredArc (centre.x, centre.y, modulationRadius, modulationRadius, 0.0f, from, to, true);
            g.setColour (modulationColour.withMultipliedAlpha (alpha));
            g.strokePath (arc, juce::PathStrokeType (modulationWidth, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::butt));
        }
    }

    // pointer, from the inner edge of the arcs inwards
    {
        const float pointerWidth = lineWidth * 0.5f;
        const float pointerLength = radius * 0.4f;
        juce::Path pointer;
        pointer.addRectangle (-pointerWidth * 0.5f, -(arcRadius - lineWidth * 0.5f), pointerWidth, pointerLength);
        pointer.applyTransform (juce::AffineTransform::rotation (start + position * range)
                                    .translated (centre.x, centre.y));
        g.setColour (findColour (juce::Slider::textBoxTextColourId).withMultipliedAlpha (alpha));
        g.fillPath (pointer);
    }
}

//==============================================================================
void ModulationAmountSlider::paint (juce::Graphics& g)
{
    const float alpha = enabledAlpha (*this);
    const float position = (float) valueToProportionOfLength (getValue());

    const int size = juce::jmin (getWidth(), getHeight());
    const auto square = juce::Rectangle<int> ((getWidth() - size) / 2, (getHeight() - size) / 2, size, size).toFloat();

    const auto outline = findColour (juce::Slider::rotarySliderOutlineColourId);
    const auto fill = findColour (juce::Slider::rotarySliderFillColourId).withMultipliedAlpha (alpha);

    const auto darker = juce::Colour::fromRGBA ((juce::uint8) (outline.getRed() * 2 / 3),
                                                (juce::uint8) (outline.getGreen() * 2 / 3),
                                                (juce::uint8) (outline.getBlue() * 2 / 3),
                                                outline.getAlpha());
    g.setColour (darker.withMultipliedAlpha (alpha));
    g.fillEllipse (square);

    // Empty in the middle position, a full disc clockwise at 1 and anticlockwise at 0.
    juce::Path pie;
    pie.addPieSegment (square, 0.0f, (2.0f * position - 1.0f) * juce::MathConstants<float>::twoPi, 0.0f);
    g.setColour (fill);
    g.fillPath (pie);

    const float inner = juce::jmax (0.0f, square.getWidth() - 2.0f);
    g.setColour (fill.withMultipliedAlpha (0.5f));
    g.drawEllipse (square.getX() + 1.0f, square.getY() + 1.0f, inner, inner, 1.0f);
}

//==============================================================================
Knob::Knob (const juce::String& name)
    : juce::Component (name)
{
    addAndMakeVisible (slider);
    slider.addListener (this);
    slider.addMouseListener (this, false);

    valueLabel.addMouseListener (this, true);
    valueLabel.onEditorHide = [this]
    {
        valueLabel.setVisible (false);
        nameLabel.setVisible (true);
    };
    addChildComponent (valueLabel);

    modulationSlider.addListener (this);
    modulationSlider.addMouseListener (this, false);
    addChildComponent (modulationSlider);
    addChildComponent (modulationLabel);

    nameLabel.addMouseListener (this, true);
    nameLabel.setEditable (false, false, false);
    addAndMakeVisible (nameLabel);
    nameLabel.setText (name, juce::dontSendNotification);

    for (auto* button : { &topLeftButton, &topRightButton, &bottomLeftButton, &bottomRightButton })
        addChildComponent (*button);
}

Knob::~Knob()
{
    slider.removeListener (this);
    modulationSlider.removeListener (this);
    slider.removeMouseListener (this);
    modulationSlider.removeMouseListener (this);
    nameLabel.removeMouseListener (this);
    valueLabel.removeMouseListener (this);
    valueLabel.onEditorHide = nullptr;
}

void Knob::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    const int labelHeight = juce::jmin (h, juce::roundToInt (baseLabelFontHeight + 1.0f));
    const auto labelFont = nameLabel.getFont().withHeight (0.9f * (float) labelHeight);
    const auto labelBounds = juce::Rectangle<int> (0, h - labelHeight, w, labelHeight);

    for (auto* label : { &nameLabel, &valueLabel, &modulationLabel })
    {
        if (label->getFont() != labelFont)
            label->setFont (labelFont);

        label->setBounds (labelBounds);
    }

    const int above = h - labelHeight;
    const int m = juce::jmin (w, above);
    const int dial = m - m / 6 - 2;
    slider.setBounds ((w - dial) / 2, (above - dial) / 2, dial, dial);

    const int pie = juce::roundToInt ((float) slider.getHeight() * 0.5f);
    modulationSlider.setBounds (slider.getX() + (slider.getWidth() - pie) / 2,
                                slider.getY() + (slider.getHeight() - pie) / 2, pie, pie);

    const int corner = m / 3;
    const int button = corner < 3 ? 0 : corner - 2;
    topLeftButton.setBounds (1, 1, button, button);
    topRightButton.setBounds (w - corner + 1, 1, button, button);
    bottomLeftButton.setBounds (1, above + 1 - corner, button, button);
    bottomRightButton.setBounds (w - corner + 1, above + 1 - corner, button, button);
}

void Knob::setDisplayedValue (float proportion)
{
    // Anything that is not a position makes the arc follow the slider; one
    // sentinel keeps the comparison below meaningful for NaN as well.
    if (! std::isfinite (proportion))
        proportion = -1.0f;

    const auto colour = modulationSlider.findColour (juce::Slider::rotarySliderFillColourId);

    // Called every frame for the delay knobs: repaint only when the drawing changes.
    if (slider.displayedProportion == proportion
        && slider.modulationAmount == modulationAmount
        && slider.modulationBipolar == modulationBipolar
        && slider.modulationColour == colour)
        return;

    slider.displayedProportion = proportion;
    slider.modulationAmount = modulationAmount;
    slider.modulationBipolar = modulationBipolar;
    slider.modulationColour = colour;
    slider.repaint();
}

void Knob::showValueOrName (bool valueShown)
{
    if (valueShown)
    {
        // The attachment can change the text function or range without
        // changing the value, so the text is refreshed before it shows.
        if (! valueLabel.isBeingEdited())
            valueLabel.setText (slider.getTextFromValue (slider.getValue()), juce::dontSendNotification);

        valueLabel.setVisible (true);
        nameLabel.setVisible (false);
    }
    else
    {
        nameLabel.setVisible (true);
        valueLabel.setVisible (false);
    }

    modulationLabel.setVisible (false);
}

bool Knob::isInside (const juce::MouseEvent& event) const
{
    return getLocalBounds().contains (event.getEventRelativeTo (const_cast<Knob*> (this)).getPosition());
}

void Knob::mouseEnter (const juce::MouseEvent& event)
{
    showValueOrName (isInside (event));
}

void Knob::mouseExit (const juce::MouseEvent& event)
{
    // While a value is typed its editor stays on screen.
    if (nameLabel.isBeingEdited() || valueLabel.isBeingEdited())
        return;

    showValueOrName (isInside (event));
}

void Knob::sliderDragEnded (juce::Slider*)
{
    showValueOrName (isMouseOver (true));
}

void Knob::showLabelsForActiveSlider()
{
    const bool onSlider = slider.isMouseOverOrDragging (true);
    const bool onModulation = modulationSlider.isMouseOverOrDragging (true);

    valueLabel.setVisible (onSlider);
    modulationLabel.setVisible (onModulation);
    nameLabel.setVisible (! onSlider && ! onModulation);

    modulationLabel.setColour (juce::Label::textColourId,
                               findColour (juce::Label::textColourId)
                                   .interpolatedWith (modulationSlider.findColour (juce::Slider::rotarySliderFillColourId),
                                                      0.5f));
}

void Knob::sliderValueChanged (juce::Slider*)
{
    showLabelsForActiveSlider();
}

void Knob::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    showLabelsForActiveSlider();
    juce::Component::mouseWheelMove (event, wheel);
}

} // namespace qvt
