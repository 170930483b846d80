/*
 * Checks that the preset-name button mirrors a shared juce::Value in both directions. It also
 * checks that a right click goes to onRightClick instead of pressing when a handler is set.
 * Finally, vertical wheel movement must become one up or down call that honours the reversed flag.
 * The click and wheel cases are table-driven and named with CaseName.
 */
#include "editor/widgets/ValueTextButton.h"
#include "WidgetTestsSupport.h"

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <optional>

using tovalen_test::mouseEvent;
using tovalen_test::wheel;

namespace
{

TEST (ValueTextButton, ShowsTheReferredValueAndFollowsItsChanges)
{
    juce::Value presetName (juce::var ("Init"));
    qvt::ValueTextButton button;

    button.value.referTo (presetName);
    EXPECT_EQ (button.getButtonText(), "Init") << "referring to a value shows it at once";

    presetName = "Wide Shimmer*";
    // The framework delivers value changes on the next message dispatch;
    // deliver this one now instead of running a message loop.
    presetName.getValueSource().sendChangeMessage (true);
    EXPECT_EQ (button.getButtonText(), "Wide Shimmer*");

    // Writing the button's value writes the referred value, since referTo makes both share one
    // source.
    button.value = "Typed";
    EXPECT_EQ (presetName.toString(), "Typed") << "the button shares the owner's value";
}

struct ClickCase
{
    const char* name;
    bool rightButton;
    bool handlerSet;
    int expectedRightClicks;
    int expectedClicks;
};

class ValueTextButtonClicks : public testing::TestWithParam<ClickCase>
{
};

TEST_P (ValueTextButtonClicks, RightClickGoesToTheHandlerInsteadOfPressing)
{
    const auto& c = GetParam();
    qvt::ValueTextButton button;
    button.setSize (100, 24);
    button.setVisible (true); // invisible buttons cannot be pressed

    int rightClicks = 0;
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    if (c.handlerSet)
        button.onRightClick = [&] { ++rightClicks; };

    const auto mods = c.rightButton ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)
                                    : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // The press and release happen at the same point, so an ordinary press counts as a click.
    const auto down = mouseEvent (button, { { 20.0f, 10.0f }, mods, 1, false, { 20.0f, 10.0f } });
    button.mouseDown (down);
    const bool pressedAfterDown = button.isDown();
    // mouseUp is called through juce::Component, where it is public; virtual dispatch still runs
    // the button's override.
    static_cast<juce::Component&> (button).mouseUp (mouseEvent (button, { { 20.0f, 10.0f }, {}, 1, false, { 20.0f, 10.0f } }));

    EXPECT_EQ (rightClicks, c.expectedRightClicks) << c.name;
    EXPECT_EQ (clicks, c.expectedClicks) << c.name;
    // Only a press that will click may put the button down, so a right click with a handler must
    // leave it up.
    EXPECT_EQ (pressedAfterDown, c.expectedClicks == 1) << c.name;
}

// Without a handler, a right click falls back to an ordinary press and click.
INSTANTIATE_TEST_SUITE_P (
    Buttons, ValueTextButtonClicks,
    testing::Values (ClickCase { "rightWithHandler", true, true, 1, 0 },
                     ClickCase { "leftWithHandler", false, true, 0, 1 },
                     ClickCase { "rightWithoutHandler", true, false, 0, 1 }),
    test_support::CaseName {});

struct WheelCase
{
    const char* name;
    float deltaX;
    float deltaY;
    bool reversed;
    std::optional<bool> expected;
};

class ValueTextButtonWheel : public testing::TestWithParam<WheelCase>
{
};

TEST_P (ValueTextButtonWheel, ReportsTheDirectionTheUserTurned)
{
    const auto& c = GetParam();
    qvt::ValueTextButton button;
    std::vector<bool> calls;
    button.onWheel = [&] (bool up) { calls.push_back (up); };

    // The event carries no position; only the wheel details decide the call.
    button.mouseWheelMove (mouseEvent (button, {}), wheel (c.deltaY, c.reversed, c.deltaX));

    if (c.expected.has_value())
    {
        ASSERT_EQ (calls.size(), 1u) << c.name;
        EXPECT_EQ (calls.front(), *c.expected) << c.name;
    }
    else
    {
        EXPECT_TRUE (calls.empty()) << c.name;
    }
}

// Reversed flips the sign before the direction is chosen, so -0.25 reversed is up; purely
// horizontal movement calls nothing.
INSTANTIATE_TEST_SUITE_P (
    Notches, ValueTextButtonWheel,
    testing::Values (WheelCase { "up", 0.0f, 0.25f, false, true },
                     WheelCase { "down", 0.0f, -0.25f, false, false },
                     WheelCase { "reversedUp", 0.0f, -0.25f, true, true },
                     WheelCase { "reversedDown", 0.0f, 0.25f, true, false },
                     WheelCase { "horizontalOnly", 0.5f, 0.0f, false, std::nullopt }),
    test_support::CaseName {});

} // namespace
