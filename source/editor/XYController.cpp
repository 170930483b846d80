#include "XYController.h"

XYController::~XYController()
{
    onDragStart = nullptr;
    onChange = nullptr;
    onDragEnd = nullptr;
    onDoubleClick = nullptr;
}

void XYController::mouseDrag (const juce::MouseEvent& event)
{
    // isEnabled() also reflects disabled parents. A press that has not moved
    // yet is not a drag, so a plain click leaves the parameters alone.
    if (! isEnabled() || ! event.mouseWasDraggedSinceMouseDown())
        return;

    if (! dragging)
    {
        dragging = true;

        if (onDragStart != nullptr)
            onDragStart();
    }

    const float width = (float) juce::jmax (1, getWidth());
    const float height = (float) juce::jmax (1, getHeight());
    x = juce::jlimit (0.0f, 1.0f, event.position.x / width);
    y = 1.0f - juce::jlimit (0.0f, 1.0f, event.position.y / height);

    if (onChange != nullptr)
        onChange();

    repaint();
}

void XYController::mouseUp (const juce::MouseEvent&)
{
    if (dragging && onDragEnd != nullptr)
        onDragEnd();

    dragging = false;
}

void XYController::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (onDoubleClick != nullptr && event.getNumberOfClicks() == 2)
        onDoubleClick (juce::roundToInt (event.mouseDownPosition.x), juce::roundToInt (event.mouseDownPosition.y));
}

void XYController::paint (juce::Graphics& g)
{
    const float alpha = isEnabled() ? 1.0f : 0.5f;
    const float width = (float) getWidth();
    const float height = (float) getHeight();

    g.setColour (findColour (juce::TextButton::buttonColourId).withMultipliedAlpha (alpha));
    g.fillRect (getLocalBounds());

    // At the edges half the dot lies outside and is clipped.
    constexpr float dotSize = 15.0f;
    g.setColour (findColour (juce::TextButton::buttonOnColourId).withMultipliedAlpha (alpha));
    g.fillEllipse (x * width - dotSize * 0.5f, (1.0f - y) * height - dotSize * 0.5f, dotSize, dotSize);
}

//==============================================================================
XYAttachment::XYAttachment (XYController& c, juce::RangedAudioParameter& cutoff, juce::RangedAudioParameter& resonance)
    : controller (&c),
      cutoffParameter (cutoff),
      resonanceParameter (resonance),
      cutoffAttachment (cutoff,
                        [this] (float value)
                        {
                            const auto& range = cutoffParameter.getNormalisableRange();
                            controller->x = range.convertTo0to1 (range.snapToLegalValue (value));
                            controller->repaint();
                        }),
      resonanceAttachment (resonance,
                           [this] (float value)
                           {
                               const auto& range = resonanceParameter.getNormalisableRange();
                               controller->y = range.convertTo0to1 (range.snapToLegalValue (value));
                               controller->repaint();
                           })
{
    // Every drag is one gesture on both parameters, opened and closed cutoff first.
    controller->onDragStart = [this]
    {
        cutoffAttachment.beginGesture();
        resonanceAttachment.beginGesture();
    };

    controller->onChange = [this]
    {
        // Read both positions first: writing the cutoff calls back into the
        // attachment, which rewrites x from the parameter.
        const float newX = controller->x;
        const float newY = controller->y;
        cutoffAttachment.setValueAsPartOfGesture (cutoffParameter.getNormalisableRange().convertFrom0to1 (newX));
        resonanceAttachment.setValueAsPartOfGesture (resonanceParameter.getNormalisableRange().convertFrom0to1 (newY));
    };

    controller->onDragEnd = [this]
    {
        cutoffAttachment.endGesture();
        resonanceAttachment.endGesture();
    };

    cutoffAttachment.sendInitialUpdate();
    resonanceAttachment.sendInitialUpdate();
}

XYAttachment::~XYAttachment()
{
    // The controller outlives us; its callbacks must not reach a dead attachment.
    controller->onDragStart = nullptr;
    controller->onChange = nullptr;
    controller->onDragEnd = nullptr;
}
