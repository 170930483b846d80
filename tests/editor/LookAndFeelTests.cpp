/*
 * Checks the plug-in look and feel in three ways: colour IDs resolve to fixed scheme values, popup
 * menus use a set font size, and buttons draw as expected, judged by pixels. Button tests either
 * snapshot a real 36x24 text button with the look and feel attached, or call drawButtonBackground
 * and drawButtonText into a blank image of their own. The parameterised suites for segment
 * rounding and for press, hover and disabled fills reuse the button fixture through inheritance.
 * Two scanning helpers find inked rows and the first run of inked columns, so text layout can be
 * tested without knowing glyph shapes.
 */
#include "editor/widgets/QuorvanthLookAndFeel.h"
#include "WidgetTestsSupport.h"

#include <gtest/gtest.h>

#include "support/CaseName.h"

using tovalen_test::colourDistance;
using tovalen_test::snapshot;

namespace
{

struct ColourCase
{
    const char* name;
    // A colour ID from the framework class named in the case.
    int id;
    // Expected colour as ARGB, alpha in the top byte.
    juce::uint32 expected;
};

class LookAndFeelColours : public testing::TestWithParam<ColourCase>
{
};

TEST_P (LookAndFeelColours, ResolvesToTheSchemeValue)
{
    qvt::QuorvanthLookAndFeel lf;
    const auto& c = GetParam();
    // Compares raw ARGB, so even a change of alpha fails.
    EXPECT_EQ (lf.findColour (c.id).getARGB(), c.expected) << c.name;
}

// A zero-alpha focus outline means a focused text editor gets no visible outline.
INSTANTIATE_TEST_SUITE_P (
    SchemeAndOverrides, LookAndFeelColours,
    testing::Values (
        ColourCase { "window background", juce::ResizableWindow::backgroundColourId, 0xff101010 },
        ColourCase { "button off", juce::TextButton::buttonColourId, 0xff303030 },
        ColourCase { "button on", juce::TextButton::buttonOnColourId, 0xffd4d4d4 },
        ColourCase { "button text off", juce::TextButton::textColourOffId, 0xffd4d4d4 },
        ColourCase { "button text on", juce::TextButton::textColourOnId, 0xff111111 },
        ColourCase { "button outline", juce::ComboBox::outlineColourId, 0xff111111 },
        ColourCase { "knob disc", juce::Slider::rotarySliderOutlineColourId, 0xff303030 },
        ColourCase { "knob arcs", juce::Slider::rotarySliderFillColourId, 0xffd4d4d4 },
        ColourCase { "knob pointer", juce::Slider::textBoxTextColourId, 0xffd4d4d4 },
        ColourCase { "label text", juce::Label::textColourId, 0xffd4d4d4 },
        ColourCase { "no focus outline", juce::TextEditor::focusedOutlineColourId, 0x00000000 },
        ColourCase { "selected text", juce::TextEditor::highlightedTextColourId, 0xffffffff },
        ColourCase { "list background", juce::ListBox::backgroundColourId, 0xff090909 },
        ColourCase { "menu background", juce::PopupMenu::backgroundColourId, 0xff090909 },
        ColourCase { "menu highlight", juce::PopupMenu::highlightedBackgroundColourId, 0xff424242 },
        ColourCase { "menu highlighted text", juce::PopupMenu::highlightedTextColourId, 0xffd4d4d4 }),
    [] (const testing::TestParamInfo<ColourCase>& p) {
        // Test names may hold only letters, digits and underscores, so this keeps lowercase
        // letters and spaces and turns spaces into underscores: "button off" becomes button_off.
        return juce::String (p.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz ").replace (" ", "_").toStdString();
    });

TEST (LookAndFeel, PopupMenusUseAFifteenPixelFont)
{
    qvt::QuorvanthLookAndFeel lf;
    EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 15.0f);
}

//==============================================================================
// Button drawing is checked on snapshots of real buttons. The bounds sit half a
// pixel in, so a one-pixel outline covers the outer ring of pixels exactly.
class ButtonDrawing : public testing::Test
{
protected:
    void SetUp() override
    {
        button.setLookAndFeel (&lf);
        // 36x24 gives the fixed pixel positions used below: the right edge is x = 35 and the
        // bottom edge y = 23.
        button.setSize (36, 24);
    }

    void TearDown() override { button.setLookAndFeel (nullptr); }

    juce::Colour pixel (int x, int y) { return snapshot (button).getPixelAt (x, y); }

    qvt::QuorvanthLookAndFeel lf;
    juce::TextButton button;
    // Same as the scheme's button outline and button-off colours in the table above.
    const juce::Colour outline { 0xff111111 };
    const juce::Colour fill { 0xff303030 };
};

TEST_F (ButtonDrawing, PlainButtonHasSmallRoundedCornersAndADarkOnePixelOutline)
{
    const auto image = snapshot (button);

    // Straight edges are the outline colour, the inside is the button colour.
    EXPECT_LE (colourDistance (image.getPixelAt (18, 0), outline), 2);
    EXPECT_LE (colourDistance (image.getPixelAt (18, 23), outline), 2);
    EXPECT_LE (colourDistance (image.getPixelAt (0, 12), outline), 2);
    EXPECT_LE (colourDistance (image.getPixelAt (35, 12), outline), 2);
    EXPECT_LE (colourDistance (image.getPixelAt (18, 12), fill), 2);

    // The outermost corner pixels lie outside the rounding ...
    for (auto corner : { juce::Point<int> (0, 0), { 35, 0 }, { 0, 23 }, { 35, 23 } })
        EXPECT_LT (image.getPixelAt (corner.x, corner.y).getAlpha(), 64) << corner.toString();

    // ... while a radius of 4 keeps (1, 1) on the outline and (2, 2) inside
    // the fill; a larger radius would leave (1, 1) empty and put (2, 2) on the curve.
    EXPECT_GT (image.getPixelAt (1, 1).getAlpha(), 128);
    EXPECT_LE (colourDistance (image.getPixelAt (2, 2), fill), 3);
    EXPECT_LE (colourDistance (image.getPixelAt (33, 21), fill), 3);
}

struct SegmentCase
{
    const char* name;
    // Flags passed to setConnectedEdges.
    int connectedFlags;
    // Whether both corners on the left side must be rounded, and so nearly transparent.
    bool leftCornersRounded;
    bool rightCornersRounded;
};

class SegmentedButtons : public ButtonDrawing,
                         public testing::WithParamInterface<SegmentCase>
{
};

TEST_P (SegmentedButtons, OnlyCornersOnUnconnectedSidesAreRounded)
{
    const auto& c = GetParam();
    // A connected side keeps square corners so neighbouring segments meet flush.
    button.setConnectedEdges (c.connectedFlags);
    const auto image = snapshot (button);

    auto expectCorner = [&] (int x, int y, bool rounded) {
        const auto colour = image.getPixelAt (x, y);

        if (rounded)
            EXPECT_LT (colour.getAlpha(), 64) << c.name << " corner " << x << "," << y;
        else
            EXPECT_LE (colourDistance (colour, outline), 2) << c.name << " corner " << x << "," << y;
    };

    // A rounded corner must be nearly transparent; a square corner must be in the outline colour.
    expectCorner (0, 0, c.leftCornersRounded);
    expectCorner (0, 23, c.leftCornersRounded);
    expectCorner (35, 0, c.rightCornersRounded);
    expectCorner (35, 23, c.rightCornersRounded);

    // Connected sides still get the outline, which separates the segments.
    EXPECT_LE (colourDistance (image.getPixelAt (0, 12), outline), 2) << c.name;
    EXPECT_LE (colourDistance (image.getPixelAt (35, 12), outline), 2) << c.name;
    EXPECT_LE (colourDistance (image.getPixelAt (18, 12), fill), 2) << c.name;
}

// The first segment is joined on its right, so only its left corners are rounded; the middle one
// keeps all four square.
INSTANTIATE_TEST_SUITE_P (
    OversamplingRow, SegmentedButtons,
    testing::Values (SegmentCase { "first", juce::Button::ConnectedOnRight, true, false },
                     SegmentCase { "middle", juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, false, false },
                     SegmentCase { "last", juce::Button::ConnectedOnLeft, false, true }),
    test_support::CaseName {});

//==============================================================================
struct StateCase
{
    const char* name;
    bool highlighted;
    bool down;
    bool enabled;
    // Strength passed to Colour::contrasting.
    float contrast; // 0 = no contrast step
};

class ButtonStates : public ButtonDrawing,
                     public testing::WithParamInterface<StateCase>
{
};

TEST_P (ButtonStates, FillFollowsTheContrastAndAlphaRules)
{
    const auto& c = GetParam();
    button.setEnabled (c.enabled);

    // A cleared image with only the background drawn, so the centre pixel is the fill alone.
    juce::Image image (juce::Image::ARGB, 36, 24, true);
    {
        juce::Graphics g (image);
        lf.drawButtonBackground (g, button, fill, c.highlighted, c.down);
    }

    // Expected fill: alpha halved when disabled, then the contrast step, so a disabled hovered
    // button is both half-alpha and lightly contrasted.
    auto expected = fill.withMultipliedAlpha (c.enabled ? 1.0f : 0.5f);

    if (c.contrast > 0.0f)
        expected = expected.contrasting (c.contrast);

    EXPECT_LE (colourDistance (image.getPixelAt (18, 12), expected), 2)
        << c.name << ": got " << image.getPixelAt (18, 12).toDisplayString (true) << ", expected "
        << expected.toDisplayString (true);
}

// Pressed wins over hover, so both flags together give the 0.2 step; disabled hovered still gets
// the 0.05 step.
INSTANTIATE_TEST_SUITE_P (
    PressHoverDisable, ButtonStates,
    testing::Values (StateCase { "normal", false, false, true, 0.0f },
                     StateCase { "hovered", true, false, true, 0.05f },
                     StateCase { "pressed", false, true, true, 0.2f },
                     StateCase { "pressedWinsOverHover", true, true, true, 0.2f },
                     StateCase { "disabled", false, false, false, 0.0f },
                     StateCase { "disabledHovered", true, false, false, 0.05f }),
    test_support::CaseName {});

TEST_F (ButtonDrawing, PressedAndHoveredFillsDifferFromTheRestingFill)
{
    // Guards the table above against a contrast step that changes nothing.
    EXPECT_GT (colourDistance (fill.contrasting (0.2f), fill), 20);
    EXPECT_GT (colourDistance (fill.contrasting (0.05f), fill), 4);
}

//==============================================================================
// Rows of the image in which some pixel has visible ink.
std::vector<int> inkedRows (const juce::Image& image)
{
    // Returns row indices in ascending order, each at most once.
    std::vector<int> rows;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 40)
            {
                // One pixel above 40 alpha is enough, so the scan of this row stops here.
                rows.push_back (y);
                break;
            }

    return rows;
}

TEST_F (ButtonDrawing, LongTextStaysOnOneLineInsideTheIndents)
{
    // 72 pixels is far too narrow for the text, so it has to be shortened or wrapped.
    button.setSize (72, 24);
    button.setButtonText ("Bypass all signal processing now");

    juce::Image image (juce::Image::ARGB, 72, 24, true);
    {
        juce::Graphics g (image);
        lf.drawButtonText (g, button, false, false);
    }

    const auto rows = inkedRows (image);
    ASSERT_FALSE (rows.empty());

    // One line: the inked rows form one unbroken band no taller than the
    // 14.4-pixel font, within the 4-pixel vertical indent.
    EXPECT_EQ (rows.back() - rows.front() + 1, (int) rows.size()) << "a blank row splits the text into lines";
    EXPECT_LE ((int) rows.size(), 15);
    // 4 and 19 are the first and last rows inside the 4-pixel indents of a 24-pixel height.
    EXPECT_GE (rows.front(), 4);
    EXPECT_LE (rows.back(), 19);

    // Nothing is drawn into the 4-pixel side indents.
    for (int y = 0; y < 24; ++y)
        for (int x : { 0, 1, 2, 3, 68, 69, 70, 71 })
            EXPECT_LT (image.getPixelAt (x, y).getAlpha(), 40) << x << "," << y;
}

// Columns [first, last] of the first run of inked columns, or {-1, -1}.
std::pair<int, int> firstInkRun (const juce::Image& image)
{
    // Stays -1 until the first column holding a pixel above 100 alpha.
    int first = -1;

    for (int x = 0; x < image.getWidth(); ++x)
    {
        bool inked = false;

        for (int y = 0; y < image.getHeight(); ++y)
            inked = inked || image.getPixelAt (x, y).getAlpha() > 100;

        if (inked && first < 0)
            first = x;
        else if (! inked && first >= 0)
            return { first, x - 1 };
    }

    // A run that reaches the right edge ends at the last column; with no ink at all both ends are
    // -1.
    return { first, first < 0 ? -1 : image.getWidth() - 1 };
}

TEST_F (ButtonDrawing, LongTextIsShortenedNotSqueezed)
{
    // Text far too wide for the button: the first glyph must keep the width
    // it has when drawn on its own at the same font; squeezing would narrow it.
    button.setSize (60, 24);
    // Twelve wide capitals cannot fit in 60 pixels at 14.4 pixels.
    button.setButtonText ("MMMMMMMMMMMM");

    juce::Image fitted (juce::Image::ARGB, 60, 24, true);
    {
        juce::Graphics g (fitted);
        lf.drawButtonText (g, button, false, false);
    }

    juce::Image reference (juce::Image::ARGB, 60, 24, true);
    {
        juce::Graphics g (reference);
        g.setColour (juce::Colours::white);
        // Same font height as the button text, so the reference glyph has its natural width.
        g.setFont (juce::Font (14.4f));
        // Drawn at x = 10 with baseline 18, well inside the image so the whole glyph is captured.
        g.drawSingleLineText ("M", 10, 18);
    }

    const auto glyph = firstInkRun (fitted);
    const auto natural = firstInkRun (reference);
    ASSERT_GE (glyph.first, 0);
    ASSERT_GE (natural.first, 0);
    // Only the widths are compared, with a tolerance of one pixel for antialiasing.
    EXPECT_NEAR (glyph.second - glyph.first, natural.second - natural.first, 1)
        << "the first glyph is drawn narrower than its natural width";
}

TEST_F (ButtonDrawing, TextColourFollowsTheToggleStateAndHalvesWhenDisabled)
{
    struct Case
    {
        bool on;
        bool enabled;
        juce::Colour expected;
    };

    // Off shows the light text colour, on the dark one; disabled keeps the colour at half alpha.
    const Case cases[] = { { false, true, juce::Colour (0xffd4d4d4) },
                           { true, true, juce::Colour (0xff111111) },
                           { false, false, juce::Colour (0xffd4d4d4).withMultipliedAlpha (0.5f) } };

    // Narrow capitals give several solid cores to sample.
    button.setButtonText ("IIII");

    for (const auto& c : cases)
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        juce::Image image (juce::Image::ARGB, 36, 24, true);
        {
            juce::Graphics g (image);
            lf.drawButtonText (g, button, false, false);
        }

        // The most opaque pixel is a glyph's core, drawn in the text colour.
        juce::Colour core;

        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 36; ++x)
                if (image.getPixelAt (x, y).getAlpha() > core.getAlpha())
                    core = image.getPixelAt (x, y);

        EXPECT_LE (colourDistance (core, c.expected), 3)
            << "on " << c.on << " enabled " << c.enabled << ": " << core.toDisplayString (true);
    }
}

} // namespace
