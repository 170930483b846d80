/*
 * Exercises the help line on a small component tree shaped like the editor. Hovering a component
 * shows the nearest description found up its parent chain at 0.7 opacity, or the dimmed title at
 * 0.35 when none is found. Further tests cover empty and repeated registrations, forgetting
 * deleted components, the double-click path display and the label's layout.
 */
#include "editor/widgets/HelpComponent.h"
#include "WidgetTestsSupport.h"

#include <gtest/gtest.h>

#include <memory>

using tovalen_test::mouseAt;

namespace
{

// The default text the fixture installs, expected whenever nothing described is under the mouse.
const juce::String title ("Tovalen 1.1.0");

// An editor-like tree: a knob with a dial and a corner button, and an
// undescribed neighbour.
class HelpLine : public testing::Test
{
protected:
    void SetUp() override
    {
        // help, knob and neighbour are siblings under editor, and dial and syncButton are children
        // of knob; only knob and syncButton get descriptions.
        editor.addAndMakeVisible (help);
        editor.addAndMakeVisible (knob);
        editor.addAndMakeVisible (neighbour);
        knob.addAndMakeVisible (dial);
        knob.addAndMakeVisible (syncButton);
        editor.setSize (564, 318);
        help.setBounds (12, 288, 540, 18);

        help.setDefaultText (title);
        help.showDefaultText();
        help.setDescription (knob, "Delay time (left)");
        help.setDescription (syncButton, "Sync delay time to host tempo. Set in beats instead of milliseconds");
    }

    void hover (juce::Component& c) { help.mouseEnter (mouseAt (c, 1.0f, 1.0f)); }

    // The opacity reported, and the one the label really carries (8 bits).
    void expectAlpha (float expected)
    {
        // The reported alpha must match exactly, but the label stores its alpha in 8 bits, so it
        // may differ by half a step, 0.5 / 255, plus float slack.
        EXPECT_FLOAT_EQ (help.getShownAlpha(), expected);
        EXPECT_NEAR (help.getLabel().getAlpha(), expected, 0.5f / 255.0f + 1.0e-6f);
    }

    juce::Component editor, knob, dial, neighbour;
    juce::TextButton syncButton;
    qvt::HelpComponent help;
};

TEST_F (HelpLine, RestingLineShowsTheTitleDimmed)
{
    EXPECT_EQ (help.getShownText(), title);
    expectAlpha (0.35f);
}

TEST_F (HelpLine, HoverShowsTheInnermostDescriptionBrighter)
{
    struct Case
    {
        juce::Component* under;
        juce::String text;
        float alpha;
    };

    const Case cases[] = {
        { &dial, "Delay time (left)", 0.7f },  // undescribed child: its described parent speaks
        { &knob, "Delay time (left)", 0.7f },
        { &syncButton, "Sync delay time to host tempo. Set in beats instead of milliseconds", 0.7f },
        { &neighbour, title, 0.35f },          // nothing described up the tree
        { &dial, "Delay time (left)", 0.7f },
    };

    for (const auto& c : cases)
    {
        hover (*c.under);
        EXPECT_EQ (help.getShownText(), c.text) << c.under->getName();
        expectAlpha (c.alpha);
    }

    // mouseExit restores the title at resting opacity, whichever component the event names.
    help.mouseExit (mouseAt (dial, 100.0f, 100.0f));
    EXPECT_EQ (help.getShownText(), title);
    expectAlpha (0.35f);
}

TEST_F (HelpLine, EmptyDescriptionShowsAnEmptyLine)
{
    // An empty description still counts as a description: the line goes blank at hover opacity
    // instead of falling back to the title.
    help.setDescription (neighbour, {});
    hover (neighbour);
    EXPECT_EQ (help.getShownText(), "");
    expectAlpha (0.7f);
}

TEST_F (HelpLine, RegisteringTwiceKeepsOneEntryWithTheSecondText)
{
    // A second registration for the same component replaces its text without adding an entry.
    help.setDescription (knob, "first");
    help.setDescription (knob, "second");
    EXPECT_EQ (help.getNumDescriptions(), 2); // knob and sync button

    hover (dial);
    EXPECT_EQ (help.getShownText(), "second");
}

TEST_F (HelpLine, DeletingADescribedComponentForgetsIt)
{
    auto temporary = std::make_unique<juce::Component>();
    editor.addAndMakeVisible (*temporary);
    help.setDescription (*temporary, "short-lived");
    help.setDescription (*temporary, "short-lived again");
    ASSERT_TRUE (help.hasDescription (temporary.get()));

    auto* address = temporary.get();
    // After deletion the component is no longer reported and the count drops back to the two set
    // up in SetUp; the stale address is only compared, never dereferenced.
    temporary.reset();

    EXPECT_FALSE (help.hasDescription (address));
    EXPECT_EQ (help.getNumDescriptions(), 2);
}

TEST_F (HelpLine, DoubleClickOnTheLineShowsThePathOfTheFileThatHoldsThisCode)
{
    auto& label = help.getLabel();

    // Double clicks elsewhere do nothing.
    help.mouseDoubleClick (mouseAt (knob, 1.0f, 1.0f));
    help.mouseDoubleClick (mouseAt (help, 1.0f, 1.0f));
    EXPECT_EQ (help.getShownText(), title);

    help.mouseDoubleClick (mouseAt (label, 5.0f, 5.0f));

    // The suite links the plug-in's code statically, so the file holding it
    // is this test executable.
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    // On Linux /proc/self/exe links to the running executable, and the shown text must be its
    // absolute path.
    ASSERT_TRUE (self.existsAsFile());
    EXPECT_EQ (help.getShownText(), self.getFullPathName());
    EXPECT_TRUE (juce::File::isAbsolutePath (help.getShownText()));

    // Any hover change brings the normal line back.
    hover (knob);
    help.mouseExit (mouseAt (knob, 100.0f, 100.0f));
    EXPECT_EQ (help.getShownText(), title);
}

TEST_F (HelpLine, LabelFillsTheLineWithAFontOfFourFifthsItsHeight)
{
    // The label fills the whole 540 by 18 line with no border, and its font height is 18 * 0.8 =
    // 14.4.
    EXPECT_EQ (help.getLabel().getBounds(), juce::Rectangle<int> (0, 0, 540, 18));
    EXPECT_FLOAT_EQ (help.getLabel().getFont().getHeight(), 14.4f);
    EXPECT_EQ (help.getLabel().getBorderSize(), juce::BorderSize<int> (0));
}

} // namespace
