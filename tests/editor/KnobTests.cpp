/*
 * Tests the rotary knob widget and its slider by calling their handlers directly, with no window,
 * in five groups: dial, label and corner-button layout at several sizes; switching between name
 * and value text on hover, editing and drag end; typed values parsed through the slider's text
 * function; wheel step sizes and snapping; and drawing checked on snapshots made with the plug-in
 * look and feel. Fixtures build a knob or a bare slider, set range, value and text functions
 * first, then feed synthetic mouse events from the shared test helpers. They read back bounds,
 * label visibility, listener and repaint counts and sampled pixel colours.
 */
#include "editor/widgets/Knob.h"
#include "editor/widgets/QuorvanthLookAndFeel.h"
#include "WidgetTestsSupport.h"

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <cmath>

using tovalen_test::colourDistance;
using tovalen_test::mouseAt;
using tovalen_test::mouseEvent;
using tovalen_test::snapshot;
using tovalen_test::wheel;

namespace
{

//==============================================================================
struct LayoutCase
{
    // Label for the case, streamed into every failure message.
    const char* name;
    int width, height;
    // Expected slider bounds; the dial is square and centred in the space above the label strip.
    juce::Rectangle<int> dial;
    // Expected bounds of the bottom-right corner button; a zero size means the knob is too small
    // to give it any room.
    juce::Rectangle<int> bottomRight;
};

// Empty fixture; the cases come from the table passed to INSTANTIATE_TEST_SUITE_P below.
class KnobLayout : public testing::TestWithParam<LayoutCase>
{
};

TEST_P (KnobLayout, PlacesDialLabelsAndCornerButtons)
{
    const auto& c = GetParam();
    qvt::Knob knob ("Delay");
    knob.setSize (c.width, c.height);

    // The three labels share one strip, the bottom 16 pixels across the full width; for a 72x72
    // knob that is (0, 56, 72, 16).
    const auto strip = juce::Rectangle<int> (0, c.height - 16, c.width, 16);
    EXPECT_EQ (knob.nameLabel.getBounds(), strip) << c.name;
    EXPECT_EQ (knob.valueLabel.getBounds(), strip) << c.name;
    EXPECT_EQ (knob.modulationLabel.getBounds(), strip) << c.name;
    // 14.4 is 0.9 of the 16-pixel strip height.
    EXPECT_FLOAT_EQ (knob.nameLabel.getFont().getHeight(), 14.4f) << c.name;
    EXPECT_EQ (knob.slider.getBounds(), c.dial) << c.name;
    EXPECT_EQ (knob.bottomRightButton.getBounds(), c.bottomRight) << c.name;
    // Centred on the dial up to the integer halving of odd margins.
    EXPECT_LE (knob.modulationSlider.getBounds().toFloat().getCentre().getDistanceFrom (knob.slider.getBounds().toFloat().getCentre()),
               0.75f) << c.name;
    // For the 45-pixel editor dial the modulation ring is 22 or 23 pixels wide, half the dial
    // height within half a pixel.
    EXPECT_NEAR (knob.modulationSlider.getWidth(), knob.slider.getHeight() / 2.0, 0.5) << c.name;
}

// The narrow case shows the dial sized by the 40-pixel width rather than the height; the tiny case
// gets a corner button of zero size at (19, 7).
INSTANTIATE_TEST_SUITE_P (
    Sizes, KnobLayout,
    testing::Values (LayoutCase { "editorKnob", 72, 72, { 13, 5, 45, 45 }, { 55, 39, 16, 16 } },
                     LayoutCase { "narrowKnobCentresOnWidth", 40, 72, { 4, 12, 32, 32 }, { 28, 44, 11, 11 } },
                     LayoutCase { "smallKnob", 20, 30, { 5, 2, 10, 10 }, { 17, 11, 2, 2 } },
                     LayoutCase { "tinyKnobHasNoCornerButtons", 20, 24, { 7, 1, 5, 5 }, { 19, 7, 0, 0 } }),
    test_support::CaseName {});

TEST (Knob, EditorKnobCornerButtonsSitInTheFourCorners)
{
    qvt::Knob knob ("Speed");
    knob.setSize (72, 72);

    // Each button sits one pixel in from its corner; 55 is 72 - 16 - 1.
    EXPECT_EQ (knob.topLeftButton.getBounds(), juce::Rectangle<int> (1, 1, 16, 16));
    EXPECT_EQ (knob.topRightButton.getBounds(), juce::Rectangle<int> (55, 1, 16, 16));
    EXPECT_EQ (knob.bottomLeftButton.getBounds(), juce::Rectangle<int> (1, 39, 16, 16));
    EXPECT_FALSE (knob.bottomRightButton.isVisible()) << "corner buttons stay hidden until the owner shows one";
}

TEST (Knob, RepeatedLayoutGivesTheSameResult)
{
    // The label font is derived from the strip height; deriving the strip
    // from the already scaled font would shrink it on every layout.
    qvt::Knob knob ("Delay");
    knob.setSize (72, 72);
    const auto dial = knob.slider.getBounds();
    const auto strip = knob.nameLabel.getBounds();

    // Alternating between two sizes makes every setSize a real change, so the layout code runs
    // each time rather than being skipped for equal bounds.
    for (int i = 0; i < 3; ++i)
    {
        knob.setSize (73, 73);
        knob.setSize (72, 72);
    }

    EXPECT_EQ (knob.slider.getBounds(), dial);
    EXPECT_EQ (knob.nameLabel.getBounds(), strip);
    EXPECT_FLOAT_EQ (knob.nameLabel.getFont().getHeight(), 14.4f);
}

//==============================================================================
// A knob set up as the editor's parameter attachment would: range, step and text functions.
class KnobFixture : public testing::Test
{
protected:
    // The knob lives in a parent so that hover and visibility changes behave as they would inside
    // the editor.
    void SetUp() override
    {
        parent.addAndMakeVisible (knob);
        parent.setSize (200, 200);
        knob.setBounds (10, 10, 72, 72);

        // Range 50 to 2000 ms with a 0.01 step; typed values are snapped to this step and clamped
        // to these ends.
        knob.slider.setNormalisableRange ({ 50.0, 2000.0, 0.01 });
        knob.slider.textFromValueFunction = [] (double v) { return juce::String (v, 2) + " ms"; };
        // Counts each call so tests can prove typed text went through this function; "?" yields
        // NaN, and a trailing k multiplies by 1000, so "1.5k" gives 1500.
        knob.slider.valueFromTextFunction = [this] (const juce::String& text) {
            ++parses;

            if (text == "?")
                return std::nan ("");

            if (text.endsWithIgnoreCase ("k"))
                return text.dropLastCharacters (1).getDoubleValue() * 1000.0;

            return text.getDoubleValue();
        };
        // Set without notification and before the listener is added, so the counter starts at
        // zero.
        knob.slider.setValue (500.0, juce::dontSendNotification);
        knob.slider.addListener (&changes);
    }

    // The counter is declared after the knob and so destroyed before it; removing it here stops
    // the slider from keeping a pointer to it.
    void TearDown() override { knob.slider.removeListener (&changes); }

    struct ChangeCounter : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override { ++count; }
        int count = 0;
    };

    // Each helper demands that exactly one of the two labels is visible, so a state showing both
    // or neither fails both.
    bool showsValue() const { return knob.valueLabel.isVisible() && ! knob.nameLabel.isVisible(); }
    bool showsName() const { return knob.nameLabel.isVisible() && ! knob.valueLabel.isVisible(); }

    juce::Component parent;
    qvt::Knob knob { "Delay" };
    ChangeCounter changes;
    int parses = 0;
};

TEST_F (KnobFixture, ShowsTheNameAtRestAndTheValueWhileHovered)
{
    EXPECT_TRUE (showsName());
    EXPECT_EQ (knob.nameLabel.getText(), "Delay");

    // Entering the dial (the knob listens to it) shows the value text.
    knob.mouseEnter (mouseAt (knob.slider, 20.0f, 20.0f));
    EXPECT_TRUE (showsValue());
    EXPECT_EQ (knob.valueLabel.getText(), "500.00 ms") << "the value text is current when it shows";
    EXPECT_FALSE (knob.modulationLabel.isVisible());

    // Leaving the dial for the knob's own area keeps the value.
    knob.mouseExit (mouseAt (knob.slider, -5.0f, 20.0f));
    EXPECT_TRUE (showsValue());

    // Leaving the knob altogether brings the name back.
    knob.mouseExit (mouseAt (knob, 80.0f, 30.0f));
    EXPECT_TRUE (showsName());

    // Hovering the name strip shows the value as well.
    knob.mouseEnter (mouseAt (knob.nameLabel, 30.0f, 8.0f));
    EXPECT_TRUE (showsValue());
}

TEST_F (KnobFixture, ValueStaysWhileItIsBeingTyped)
{
    // The mouse must be over the knob first so that the value label is the one showing when its
    // editor opens.
    knob.mouseEnter (mouseAt (knob, 30.0f, 30.0f));
    knob.valueLabel.showEditor();
    ASSERT_TRUE (knob.valueLabel.isBeingEdited());

    knob.mouseExit (mouseAt (knob, 100.0f, 30.0f));
    EXPECT_TRUE (knob.valueLabel.isVisible()) << "leaving the knob must not hide the open editor";

    // Passing true discards the typed text, so only the visibility change is under test here.
    knob.valueLabel.hideEditor (true);
    EXPECT_TRUE (showsName()) << "closing the editor shows the name";
}

TEST_F (KnobFixture, DragEndShowsTheNameOnceTheMouseHasLeft)
{
    knob.mouseEnter (mouseAt (knob.slider, 20.0f, 20.0f));
    ASSERT_TRUE (showsValue());

    // A press and release on the dial without movement: only the end of the
    // drag can change the labels. No window exists, so the framework reports
    // the mouse as not over the knob at that moment.
    const juce::Point<float> start (20.0f, 20.0f);
    knob.slider.mouseDown (mouseEvent (knob.slider, { start, juce::ModifierKeys::leftButtonModifier, 1, false, start }));
    ASSERT_TRUE (showsValue());
    knob.slider.mouseUp (mouseEvent (knob.slider, { start, {}, 1, false, start }));

    // Press and release at the same point move nothing, so the listener sees no change.
    EXPECT_EQ (changes.count, 0);
    EXPECT_TRUE (showsName());
}

//==============================================================================
struct TypedCase
{
    const char* name;
    const char* typed;
    // Slider value expected after the editor closes; it is the starting 500 whenever the entry
    // must be rejected or matches the current value.
    double expectedValue;
    // Listener calls expected, 0 when the value stays the same.
    int expectedChanges;
};

// Reuses the configured knob so typing goes through the fixture's parser and range.
class KnobTyping : public KnobFixture,
                   public testing::WithParamInterface<TypedCase>
{
};

TEST_P (KnobTyping, TypedTextIsParsedByTheSlidersTextFunction)
{
    const auto& c = GetParam();
    knob.mouseEnter (mouseAt (knob, 30.0f, 30.0f));
    knob.valueLabel.showEditor();
    auto* editor = knob.valueLabel.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);

    // false keeps the editor from sending change messages while the text is set.
    editor->setText (c.typed, false);
    knob.valueLabel.hideEditor (false); // what return or a click elsewhere does

    // Checked for every case, the "?" entry included, so rejected input must still reach the
    // parser.
    EXPECT_GT (parses, 0) << c.name;
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), c.expectedValue) << c.name;
    EXPECT_EQ (changes.count, c.expectedChanges) << c.name;
    // A rejected or rounded entry is replaced by the value's own text: "500.004" ends up as
    // "500.00 ms".
    EXPECT_EQ (knob.valueLabel.getText(), knob.slider.getTextFromValue (c.expectedValue))
        << c.name << ": the label settles on the value's own text";
    EXPECT_TRUE (showsName()) << c.name;
}

// "500.004" snaps to the 0.01 step as 500.00, equal to the current value, so nothing is sent; "5k"
// parses to 5000 and clamps to the 2000 maximum.
INSTANTIATE_TEST_SUITE_P (
    Entries, KnobTyping,
    testing::Values (TypedCase { "plainNumber", "1000", 1000.0, 1 },
                     TypedCase { "throughTheTextFunction", "1.5k", 1500.0, 1 },
                     TypedCase { "sameValueSendsNothing", "500", 500.0, 0 },
                     TypedCase { "withinDisplayPrecisionSendsNothing", "500.004", 500.0, 0 },
                     TypedCase { "notANumberIsIgnored", "?", 500.0, 0 },
                     TypedCase { "clampedToTheRange", "5k", 2000.0, 1 }),
    test_support::CaseName {});

TEST_F (KnobFixture, ValueEditorSelectsEverythingWithSmallIndentsAndNoBorder)
{
    knob.mouseEnter (mouseAt (knob, 30.0f, 30.0f));
    knob.valueLabel.showEditor();
    auto* editor = knob.valueLabel.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->getLeftIndent(), 2);
    EXPECT_EQ (editor->getTopIndent(), 2);
    EXPECT_EQ (editor->getBorder(), juce::BorderSize<int> (0));
    EXPECT_EQ (editor->getJustificationType(), juce::Justification (juce::Justification::centred));

    // Refocusing selects the whole text again, so typing replaces it.
    editor->setHighlightedRegion ({});
    editor->focusGained (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (editor->getHighlightedRegion(), juce::Range<int> (0, editor->getTotalNumChars()));
    // Guards the check above: with empty text, the range (0, 0) would also pass.
    EXPECT_GT (editor->getTotalNumChars(), 0);

    // Closes the editor and discards its text so the fixture ends in its normal state.
    knob.valueLabel.hideEditor (true);
}

TEST_F (KnobFixture, NameLabelCannotBeEdited)
{
    // Only the value label takes typing: one click opens it, and losing focus commits rather than
    // discards the entry.
    EXPECT_FALSE (knob.nameLabel.isEditable());
    EXPECT_TRUE (knob.valueLabel.isEditableOnSingleClick());
    EXPECT_FALSE (knob.valueLabel.isEditableOnDoubleClick());
    EXPECT_FALSE (knob.valueLabel.doesLossOfFocusDiscardChanges());
}

TEST_F (KnobFixture, ValueChangesRewriteTheValueText)
{
    // Synchronous notification, so the label is rewritten before the next line; 1234.5 is shown
    // with two decimals and the unit.
    knob.slider.setValue (1234.5, juce::sendNotificationSync);
    EXPECT_EQ (knob.valueLabel.getText(), "1234.50 ms");
}

//==============================================================================
struct WheelCase
{
    const char* name;
    // Slider step size; the fine wheel step is never smaller than this.
    double interval;
    // Argument for setVelocityBasedMode; in that mode the wheel is fine without a modifier.
    bool velocityMode;
    juce::ModifierKeys::Flags modifier;
    // Expected change after one wheel move of 0.1 on a 0-to-1 range.
    double expectedStep;
};

class KnobWheel : public testing::TestWithParam<WheelCase>
{
};

TEST_P (KnobWheel, VelocityModeMakesWheelStepsTenTimesFinerButNotBelowTheInterval)
{
    const auto& c = GetParam();
    juce::Label label;
    // A bare slider tied to its own label, without the knob around it.
    qvt::KnobSlider slider (label);
    slider.setSize (45, 45);
    slider.setRange (0.0, 1.0, c.interval);
    slider.setValue (0.5, juce::dontSendNotification);
    slider.setVelocityBasedMode (c.velocityMode);

    // The framework's wheel step is 0.15 of the travel per unit of delta.
    slider.mouseWheelMove (mouseEvent (slider, { {}, juce::ModifierKeys (c.modifier), 1, false, {}, 1000 }), wheel (0.1f));

    // Compares the change from the starting 0.5, so the sign and size of one wheel step are both
    // checked.
    EXPECT_NEAR (slider.getValue() - 0.5, c.expectedStep, 1.0e-9) << c.name;
}

// 0.15 x 0.1 = 0.015 normally and 0.0015 when fine; with a 0.01 step, the fine 0.0015 is raised to
// 0.01; in velocity mode ctrl switches back to the normal 0.015.
INSTANTIATE_TEST_SUITE_P (
    Modes, KnobWheel,
    testing::Values (WheelCase { "normal", 0.0001, false, juce::ModifierKeys::noModifiers, 0.015 },
                     WheelCase { "ctrlIsFine", 0.0001, false, juce::ModifierKeys::ctrlModifier, 0.0015 },
                     WheelCase { "altIsFine", 0.0001, false, juce::ModifierKeys::altModifier, 0.0015 },
                     WheelCase { "fineNeverBelowInterval", 0.01, false, juce::ModifierKeys::ctrlModifier, 0.01 },
                     WheelCase { "velocityModeIsFine", 0.0001, true, juce::ModifierKeys::noModifiers, 0.0015 },
                     WheelCase { "ctrlSwapsVelocityModeBack", 0.0001, true, juce::ModifierKeys::ctrlModifier, 0.015 }),
    test_support::CaseName {});

//==============================================================================
// Snap rule used for the tests: nearest whole number, then `offset` whole numbers on.
class KnobSnapping : public testing::Test
{
protected:
    void SetUp() override
    {
        slider.setSize (45, 45);
        // A -2 to 2 range with a 0.01 step; the snap rule limits its results to the same ends.
        slider.setRange (-2.0, 2.0, 0.01);
        slider.setValue (0.0, juce::dontSendNotification);
        // Records each argument pair so tests can check which offset each path passes; for v = 0.3
        // with offset 1: round gives 0, plus 1 gives 1.
        slider.snapFunction = [this] (double v, int offset) {
            calls.push_back ({ v, offset });
            return juce::jlimit (-2.0, 2.0, std::round (v) + offset);
        };
    }

    juce::Label label;
    qvt::KnobSlider slider { label };
    // Pairs of (value passed in, offset) in call order.
    std::vector<std::pair<double, int>> calls;
};

TEST_F (KnobSnapping, OffsetIsZeroWhileDraggingAndTheStepDirectionOtherwise)
{
    using DragMode = juce::Slider::DragMode;

    // Dragging passes offset 0, so 0.7 rounds to 1.
    EXPECT_DOUBLE_EQ (slider.snapValue (0.7, DragMode::absoluteDrag), 1.0);
    // With the value at 0, offset +1 makes 0.3 go to 1 rather than round down to 0.
    EXPECT_DOUBLE_EQ (slider.snapValue (0.3, DragMode::notDragging), 1.0);  // above 0: +1
    EXPECT_DOUBLE_EQ (slider.snapValue (-0.3, DragMode::notDragging), -1.0); // below 0: -1

    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].second, 0);
    EXPECT_EQ (calls[1].second, 1);
    EXPECT_EQ (calls[2].second, -1);
}

TEST_F (KnobSnapping, FineDragsAndAnEmptyRuleLeaveTheValueAlone)
{
    // A velocity drag skips the rule entirely: the value passes through and no call is recorded.
    EXPECT_DOUBLE_EQ (slider.snapValue (0.37, juce::Slider::velocityDrag), 0.37);
    EXPECT_TRUE (calls.empty());

    slider.snapFunction = nullptr;
    // With no rule even an absolute drag returns the value unchanged.
    EXPECT_DOUBLE_EQ (slider.snapValue (0.37, juce::Slider::absoluteDrag), 0.37);
}

TEST_F (KnobSnapping, RealDragAndWheelLandOnSnappedValues)
{
    // Drag up by 90 pixels: 90 / 250 of a travel of 4 is 1.44, snapped to 1.
    const juce::Point<float> start (20.0f, 40.0f);
    slider.mouseDown (mouseEvent (slider, { start, juce::ModifierKeys::leftButtonModifier, 1, false, start }));
    // The drag ends at y = -50, 90 pixels above the 40-pixel start.
    slider.mouseDrag (mouseEvent (slider, { { 20.0f, -50.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, start }));
    slider.mouseUp (mouseEvent (slider, { { 20.0f, -50.0f }, {}, 1, true, start }));

    EXPECT_DOUBLE_EQ (slider.getValue(), 1.0);
    ASSERT_FALSE (calls.empty());
    // The last call made during the drag carried offset 0.
    EXPECT_EQ (calls.back().second, 0);

    // A wheel notch up moves on to the next snap point, and stops at the end.
    slider.mouseWheelMove (mouseEvent (slider, { {}, {}, 1, false, {}, 2000 }), wheel (0.1f));
    EXPECT_DOUBLE_EQ (slider.getValue(), 2.0);
    EXPECT_EQ (calls.back().second, 1);

    // At the top, the rule clamps 2 + 1 to the range end, so the value stays 2.
    slider.mouseWheelMove (mouseEvent (slider, { {}, {}, 1, false, {}, 3000 }), wheel (0.1f));
    EXPECT_DOUBLE_EQ (slider.getValue(), 2.0);

    // 2 - 0.06 = 1.94, which rounds to 2, and offset -1 lands on 1.
    slider.mouseWheelMove (mouseEvent (slider, { {}, {}, 1, false, {}, 4000 }), wheel (-0.1f));
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.0);
    EXPECT_EQ (calls.back().second, -1);
}

//==============================================================================
class KnobDrawing : public testing::Test
{
protected:
    void SetUp() override
    {
        knob.setLookAndFeel (&lf);
        // 120 wide with a 98-pixel dial leaves room for the label strip below it.
        knob.setSize (120, 136); // a 98-pixel dial, large enough to sample arcs and pointer
        // Interval 0 keeps 0.75 exact, so the pointer lands on the sampled angle.
        knob.slider.setRange (0.0, 1.0, 0.0);
        knob.slider.setValue (0.75, juce::dontSendNotification);
    }

    void TearDown() override
    {
        // Drops any repaint counter the test installed and detaches the look and feel before the
        // members are destroyed.
        knob.slider.setCachedComponentImage (nullptr);
        knob.setLookAndFeel (nullptr);
    }

    // Pixel of the dial at a fraction of the rotary travel, `inset` pixels
    // inside the outer edge of the disc.
    juce::Colour dialPixel (const juce::Image& image, float proportion, float inset)
    {
        // Angles run clockwise from 12 o'clock, hence x = cx + r sin and y = cy - r cos; the -0.5
        // turns a continuous point into the index of the pixel that holds it.
        const auto rotary = knob.slider.getRotaryParameters();
        const float angle = rotary.startAngleRadians + proportion * (rotary.endAngleRadians - rotary.startAngleRadians);
        const auto bounds = knob.slider.getBounds().toFloat();
        const float radius = bounds.getWidth() * 0.5f - inset;
        const auto centre = bounds.getCentre();
        return image.getPixelAt (juce::roundToInt (centre.x + radius * std::sin (angle) - 0.5f),
                                 juce::roundToInt (centre.y - radius * std::cos (angle) - 0.5f));
    }

    // For the 98-pixel dial, arcInset is 49 x 0.125 x 0.5 = 3.06 pixels and pointerInset is 49 x
    // 0.325 = 15.9 pixels in from the rim.
    float arcInset() const { return knob.slider.getWidth() * 0.5f * 0.125f * 0.5f; }
    float pointerInset() const { return knob.slider.getWidth() * 0.5f * (0.125f + 0.2f); }

    qvt::QuorvanthLookAndFeel lf;
    qvt::Knob knob { "Delay" };
    // Same values the look and feel tests expect for the knob arcs and the disc.
    const juce::Colour arc { 0xffd4d4d4 };
    const juce::Colour disc { 0xff303030 };
};

TEST_F (KnobDrawing, ValueArcFollowsTheDisplayedValueWhileThePointerFollowsTheSlider)
{
    // Smaller dials would put the arc and pointer samples too close to their edges to read
    // reliably.
    ASSERT_GE (knob.slider.getWidth(), 80);

    knob.setDisplayedValue (0.25f);
    auto image = snapshot (knob);

    // 0.1 of the travel lies below the displayed 0.25, so it is lit; 0.5 lies above it and is not.
    EXPECT_LE (colourDistance (dialPixel (image, 0.1f, arcInset()), arc), 8) << "arc drawn up to the displayed value";
    EXPECT_LT (dialPixel (image, 0.5f, arcInset()).getBrightness(), 0.4f) << "beyond it only the dim background arc";
    EXPECT_LE (colourDistance (dialPixel (image, 0.75f, pointerInset()), arc), 8) << "pointer at the slider's value";
    // The pointer is drawn only at 0.75, so the disc shows through at 0.25.
    EXPECT_LE (colourDistance (dialPixel (image, 0.25f, pointerInset()), disc), 8) << "no pointer at the displayed value";

    // Outside 0..1 the arc follows the slider again.
    knob.setDisplayedValue (-1.0f);
    image = snapshot (knob);
    EXPECT_LE (colourDistance (dialPixel (image, 0.5f, arcInset()), arc), 8);
    EXPECT_LT (dialPixel (image, 0.9f, arcInset()).getBrightness(), 0.4f);
}

TEST_F (KnobDrawing, DisabledKnobDrawsAtHalfAlpha)
{
    const auto centre = knob.slider.getBounds().getCentre();

    // The enabled disc is fully opaque at the dial's centre.
    EXPECT_EQ (snapshot (knob).getPixelAt (centre.x, centre.y).getAlpha(), 255);

    knob.setEnabled (false);
    const auto image = snapshot (knob);
    EXPECT_NEAR (image.getPixelAt (centre.x, centre.y).getAlpha(), 128, 2) << "disc";
    // On the value arc three half-alpha layers overlap (disc, background
    // arc, value arc): 1 - 0.5^3 of full alpha.
    EXPECT_NEAR (dialPixel (image, 0.5f, arcInset()).getAlpha(), 223, 4) << "arc";
}

TEST_F (KnobDrawing, DisplayedValueRepaintsOnlyWhenSomethingDrawnChanges)
{
    int repaints = 0;
    // The slider takes ownership of the counter; TearDown deletes it by installing nullptr.
    knob.slider.setCachedComponentImage (new tovalen_test::RepaintCounter (repaints));
    repaints = 0; // installing the counter repaints once

    knob.setDisplayedValue (0.25f);
    // A change of displayed value repaints once.
    EXPECT_EQ (repaints, 1);

    knob.setDisplayedValue (0.25f);
    knob.setDisplayedValue (0.25f);
    EXPECT_EQ (repaints, 1) << "an unchanged value must not repaint";

    knob.setDisplayedValue (0.5f);
    EXPECT_EQ (repaints, 2);

    // Setting the field alone repaints nothing; the next setDisplayedValue call notices it differs
    // from what was drawn.
    knob.modulationAmount = 0.1f;
    knob.setDisplayedValue (0.5f);
    EXPECT_EQ (repaints, 3) << "a new modulation amount is drawn too";

    // NaN never compares equal to itself, so a plain comparison would repaint on both calls; the
    // test allows only the first.
    knob.setDisplayedValue (std::nanf (""));
    knob.setDisplayedValue (std::nanf (""));
    EXPECT_EQ (repaints, 4) << "a value that is not a number counts as 'follow the slider', once";
}

} // namespace
