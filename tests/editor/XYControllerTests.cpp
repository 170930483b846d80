/*
 * Tests the XY pad that drives filter cutoff on x and resonance on y through XYAttachment, using
 * the plug-in's real parameter definitions. The fixture attaches the pad first and registers the
 * HostLog second, so the log records only what later drags and parameter changes produce. Drags
 * are simulated as a press point followed by drag events and a mouse-up. Tests on a bare
 * XYController check clamping, the y-up mapping and double clicks without any parameters.
 */
#include "editor/XYController.h"
#include "editor/widgets/QuorvanthLookAndFeel.h"
#include "plugin/Parameters.h"
#include "WidgetTestsSupport.h"

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <memory>

using tovalen_test::colourDistance;
using tovalen_test::mouseEvent;
using tovalen_test::snapshot;

namespace
{

// Owns the product's real parameters (ranges, skew, defaults) without the
// rest of the plug-in.
class ParameterHost : public juce::AudioProcessor
{
public:
    // Every other override is a no-op; only the parameter set is used.
    ParameterHost() { parameters = tovalen::createParameters (*this); }

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    tovalen::ParameterSet parameters;
};

// Records what a host would see: gestures and value changes, in order.
class HostLog : public juce::AudioProcessorParameter::Listener
{
public:
    // Listens to exactly these two parameters; any other index is labelled other.
    HostLog (juce::AudioProcessorParameter& c, juce::AudioProcessorParameter& r) : cutoff (c), resonance (r)
    {
        cutoff.addListener (this);
        resonance.addListener (this);
    }

    ~HostLog() override
    {
        cutoff.removeListener (this);
        resonance.removeListener (this);
    }

    void parameterValueChanged (int index, float) override { events.push_back ("value " + nameOf (index)); }

    void parameterGestureChanged (int index, bool starting) override
    {
        events.push_back ((starting ? "begin " : "end ") + nameOf (index));
    }

    // Counts exact matches such as "begin cutoff".
    int count (const std::string& event) const { return (int) std::count (events.begin(), events.end(), event); }

    std::vector<std::string> events;

private:
    std::string nameOf (int index) const
    {
        return index == cutoff.getParameterIndex() ? "cutoff" : (index == resonance.getParameterIndex() ? "resonance" : "other");
    }

    juce::AudioProcessorParameter& cutoff;
    juce::AudioProcessorParameter& resonance;
};

class XYPad : public testing::Test
{
protected:
    void SetUp() override
    {
        pad.setSize (228, 228);
        pad.setLookAndFeel (&lf);
        // Attached before the log exists, so anything done on attach is not recorded.
        attachment = std::make_unique<XYAttachment> (pad, cutoff, resonance);
        log = std::make_unique<HostLog> (cutoff, resonance);
    }

    void TearDown() override
    {
        // The log unregisters before the attachment goes, and the pad drops its look-and-feel
        // pointer before lf is destroyed.
        log.reset();
        attachment.reset();
        pad.setLookAndFeel (nullptr);
    }

    // One drag through the given points (the first one is where the press was).
    void drag (std::initializer_list<juce::Point<float>> points)
    {
        // The first point is both the press position and the first drag event, and every event is
        // marked as moved.
        const auto start = *points.begin();

        for (auto p : points)
            pad.mouseDrag (mouseEvent (pad, { p, juce::ModifierKeys::leftButtonModifier, 1, true, start }));

        // Releasing at the last point ends the gesture.
        pad.mouseUp (mouseEvent (pad, { *(points.end() - 1), {}, 1, true, start }));
    }

    ParameterHost host;
    juce::AudioParameterFloat& cutoff = *host.parameters.filterCutoff;
    juce::AudioParameterFloat& resonance = *host.parameters.filterResonance;
    qvt::QuorvanthLookAndFeel lf;
    XYController pad;
    std::unique_ptr<XYAttachment> attachment;
    std::unique_ptr<HostLog> log;
};

TEST_F (XYPad, StartsAtTheParameterValues)
{
    // Defaults: cutoff 20000 Hz (right edge), resonance 0 (bottom).
    EXPECT_FLOAT_EQ (pad.x, 1.0f);
    EXPECT_FLOAT_EQ (pad.y, 0.0f);
}

TEST_F (XYPad, OneDragIsOneGesturePerParameterCutoffFirst)
{
    // Four drag events, yet exactly one begin and one end per parameter.
    drag ({ { 100.0f, 100.0f }, { 120.0f, 90.0f }, { 150.0f, 50.0f }, { 150.0f, 40.0f } });

    EXPECT_EQ (log->count ("begin cutoff"), 1);
    EXPECT_EQ (log->count ("begin resonance"), 1);
    EXPECT_EQ (log->count ("end cutoff"), 1);
    EXPECT_EQ (log->count ("end resonance"), 1);

    ASSERT_GE (log->events.size(), 4u);
    EXPECT_EQ (log->events[0], "begin cutoff");
    EXPECT_EQ (log->events[1], "begin resonance");
    EXPECT_EQ (log->events[log->events.size() - 2], "end cutoff");
    EXPECT_EQ (log->events.back(), "end resonance");

    // Every value change happens inside the gestures.
    for (size_t i = 2; i + 2 < log->events.size(); ++i)
        EXPECT_EQ (log->events[i].rfind ("value ", 0), 0u) << log->events[i];

    // dragging is cleared by the mouse-up.
    EXPECT_FALSE (pad.dragging);
}

struct PositionCase
{
    const char* name;
    float px, py;
    float cutoffHz;
    float cutoffTolerance;
    float resonance;
};

class XYPadPositions : public XYPad,
                       public testing::WithParamInterface<PositionCase>
{
};

TEST_P (XYPadPositions, DragPositionSetsCutoffAndResonance)
{
    const auto& c = GetParam();
    // Start somewhere else so that every case changes both values.
    cutoff.setValueNotifyingHost (0.3f);
    resonance.setValueNotifyingHost (0.3f);

    drag ({ { 60.0f, 60.0f }, { c.px, c.py } });

    // The cutoff tolerance is 1 Hz only for the middle case, where the skewed range lands near
    // 1000 Hz; the ends are the range limits 50 and 20000 Hz.
    EXPECT_NEAR (cutoff.get(), c.cutoffHz, c.cutoffTolerance) << c.name;
    EXPECT_NEAR (resonance.get(), c.resonance, 0.006f) << c.name;
    // The pad's own x and y must stay the normalised values of what the parameters now hold.
    EXPECT_NEAR (pad.x, cutoff.getNormalisableRange().convertTo0to1 (cutoff.get()), 1.0e-4f) << c.name;
    EXPECT_NEAR (pad.y, resonance.getNormalisableRange().convertTo0to1 (resonance.get()), 1.0e-4f) << c.name;
}

// Top-left is minimum cutoff and maximum resonance because y counts up from the bottom; points
// past the edges clamp to the nearest limit.
INSTANTIATE_TEST_SUITE_P (
    Pad, XYPadPositions,
    testing::Values (PositionCase { "topLeft", 0.0f, 0.0f, 50.0f, 0.001f, 1.0f },
                     PositionCase { "bottomRight", 228.0f, 228.0f, 20000.0f, 0.001f, 0.0f },
                     PositionCase { "middleIsAThousandHertz", 114.0f, 114.0f, 1000.0f, 1.0f, 0.5f },
                     PositionCase { "pastTheLeftAndBottomEdges", -80.0f, 400.0f, 50.0f, 0.001f, 0.0f },
                     PositionCase { "pastTheRightAndTopEdges", 500.0f, -40.0f, 20000.0f, 0.001f, 1.0f }),
    test_support::CaseName {});

TEST_F (XYPad, ClickWithoutMovementChangesNothing)
{
    const float x = pad.x, y = pad.y;
    const juce::Point<float> at (30.0f, 30.0f);

    // The framework reports drag events before the mouse counts as moved; those are ignored.
    pad.mouseDrag (mouseEvent (pad, { at, juce::ModifierKeys::leftButtonModifier, 1, false, at }));
    pad.mouseUp (mouseEvent (pad, { at, {}, 1, false, at }));

    EXPECT_TRUE (log->events.empty());
    EXPECT_EQ (pad.x, x);
    EXPECT_EQ (pad.y, y);
    EXPECT_FALSE (pad.dragging);
}

TEST_F (XYPad, ParameterChangesFromElsewhereMoveTheDot)
{
    // Set from outside the pad, and the dot must follow without any drag.
    cutoff.setValueNotifyingHost (0.5f);
    resonance.setValueNotifyingHost (0.8f);
    EXPECT_NEAR (pad.x, 0.5f, 1.0e-4f);
    EXPECT_NEAR (pad.y, 0.8f, 1.0e-6f);

    const auto image = snapshot (pad);
    const juce::Colour dot (0xffd4d4d4), background (0xff303030);
    // y = 0.8 is drawn 0.2 of the height from the top, at round(0.2 * 228) = 46, and x = 0.5 puts
    // it at column 114.
    EXPECT_LE (colourDistance (image.getPixelAt (114, juce::roundToInt (0.2f * 228.0f)), dot), 2) << "dot at the values";
    EXPECT_LE (colourDistance (image.getPixelAt (10, 220), background), 2) << "pad elsewhere";
    // The defaults x = 1, y = 0 had put the dot in the bottom-right corner.
    EXPECT_LE (colourDistance (image.getPixelAt (227, 227), background), 2) << "the old dot position is cleared";
}

TEST_F (XYPad, DisabledPadIgnoresDragsAndDrawsAtHalfAlpha)
{
    juce::Component parent;
    parent.addAndMakeVisible (pad);
    // Disabling the parent disables the pad as well.
    parent.setEnabled (false);

    drag ({ { 60.0f, 60.0f }, { 10.0f, 10.0f } });
    EXPECT_TRUE (log->events.empty());
    // Still at the default right edge, because the drag was ignored.
    EXPECT_FLOAT_EQ (pad.x, 1.0f);

    EXPECT_NEAR (snapshot (pad).getPixelAt (10, 10).getAlpha(), 128, 1);
    // Detaches the fixture's pad before the local parent is destroyed.
    parent.removeChildComponent (&pad);
}

TEST_F (XYPad, PadOutlivingItsAttachmentNoLongerTouchesTheParameters)
{
    // With the attachment gone the pad has no link to the parameters, so the drag must produce no
    // host events.
    attachment.reset();
    const float before = cutoff.get();

    drag ({ { 60.0f, 60.0f }, { 10.0f, 10.0f } });

    EXPECT_TRUE (log->events.empty());
    EXPECT_EQ (cutoff.get(), before);
}

TEST (XYController, DragPositionIsClampedToThePadWithYUp)
{
    XYController pad;
    pad.setSize (200, 100);
    std::vector<std::pair<float, float>> seen;
    // onChange fires on each moved drag and sees the already clamped values.
    pad.onChange = [&] { seen.emplace_back (pad.x, pad.y); };

    const juce::Point<float> start (100.0f, 50.0f);
    const juce::Point<float> points[] = { { 50.0f, 25.0f }, { -30.0f, 150.0f }, { 260.0f, -20.0f } };

    for (auto p : points)
        pad.mouseDrag (mouseEvent (pad, { p, juce::ModifierKeys::leftButtonModifier, 1, true, start }));

    ASSERT_EQ (seen.size(), 3u);
    // (50, 25) on a 200 by 100 pad gives x = 50 / 200 = 0.25 and y = 1 - 25 / 100 = 0.75; the next
    // two points lie outside and clamp to opposite corners.
    EXPECT_EQ (seen[0], std::make_pair (0.25f, 0.75f));
    EXPECT_EQ (seen[1], std::make_pair (0.0f, 0.0f));
    EXPECT_EQ (seen[2], std::make_pair (1.0f, 1.0f));
}

TEST (XYController, DoubleClickReportsTheRoundedPressPosition)
{
    XYController pad;
    pad.setSize (228, 228);
    std::vector<std::pair<int, int>> calls;
    pad.onDoubleClick = [&] (int x, int y) { calls.emplace_back (x, y); };

    const juce::Point<float> press (10.6f, 20.4f);
    pad.mouseDoubleClick (mouseEvent (pad, { press, {}, 2, false, press }));
    pad.mouseDoubleClick (mouseEvent (pad, { press, {}, 3, false, press })); // a triple click is not reported

    ASSERT_EQ (calls.size(), 1u);
    // The press at (10.6, 20.4) rounds to (11, 20).
    EXPECT_EQ (calls[0], std::make_pair (11, 20));
}

} // namespace
