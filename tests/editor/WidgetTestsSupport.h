#pragma once

// Helpers for driving widgets without a window: mouse events are built by
// hand and handed to the handlers, drawing is checked on snapshots.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace tovalen_test
{

struct MouseInput
{
    MouseInput (juce::Point<float> positionToUse = {}, juce::ModifierKeys modsToUse = {}, int clicksToUse = 1,
                    bool draggedSinceDown = false, juce::Point<float> downPositionToUse = {}, juce::int64 timeInMs = 0)
        : position (positionToUse), mods (modsToUse), clicks (clicksToUse), dragged (draggedSinceDown),
          downPosition (downPositionToUse), timeMs (timeInMs)
    {
    }

    juce::Point<float> position;
    juce::ModifierKeys mods;
    int clicks;
    bool dragged;
    juce::Point<float> downPosition;
    juce::int64 timeMs;
};

inline juce::MouseEvent mouseEvent (juce::Component& component, const MouseInput& input)
{
    const auto time = juce::Time (input.timeMs);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), input.position, input.mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, time, input.downPosition, time,
                             input.clicks, input.dragged);
}

inline juce::MouseEvent mouseAt (juce::Component& component, float x, float y)
{
    return mouseEvent (component, { { x, y } });
}

inline juce::MouseWheelDetails wheel (float deltaY, bool reversed = false, float deltaX = 0.0f)
{
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = reversed;
    details.isSmooth = false;
    details.isInertial = false;
    return details;
}

/** Renders a component (and its children) on a transparent image at scale 1. */
inline juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

/** Largest per-channel difference between two colours, alpha included. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    const int dr = std::abs ((int) a.getRed() - (int) b.getRed());
    const int dg = std::abs ((int) a.getGreen() - (int) b.getGreen());
    const int db = std::abs ((int) a.getBlue() - (int) b.getBlue());
    const int da = std::abs ((int) a.getAlpha() - (int) b.getAlpha());
    return juce::jmax (juce::jmax (dr, dg), juce::jmax (db, da));
}

/** Counts the repaint requests that reach a component (works without a window,
    because a component asks its cached image to invalidate before anything else). */
class RepaintCounter : public juce::CachedComponentImage
{
public:
    explicit RepaintCounter (int& counterToUse) : counter (counterToUse) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++counter; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++counter; return true; }
    void releaseResources() override {}

private:
    int& counter;
};

} // namespace tovalen_test
