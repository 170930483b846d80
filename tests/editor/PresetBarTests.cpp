/*
 * Tests the preset bar against a real processor whose presets live in a temporary home folder. The
 * fixture saves three presets of its own and clears the current preset. It also puts the bar's
 * browser into a parent at a fixed area and replaces the file-manager launcher with one that only
 * records its argument lists. Tests drive the bar with button clicks, synthetic right presses and
 * wheel moves, pumping the message loop where the bar reacts asynchronously. They then check the
 * name text, the current preset file, the browser's visibility and mode, and the recorded
 * commands; one test runs the real launcher with a recording opener script first on PATH.
 */
#include "editor/EditorTestSupport.h"
#include "editor/WidgetTestsSupport.h"
#include "plugin/PluginProcessor.h"
#include "presets/PresetBar.h"
#include "presets/Presets.h"

#include <gtest/gtest.h>

#include <memory>

using editor_test::pumpMessages;

namespace
{
// Set on the browser in SetUp and checked again when the save overlay opens.
const juce::Rectangle<int> browserArea { 12, 48, 540, 240 };

// The command expected from the bar: the opener followed by the path as a single argument of its
// own.
juce::StringArray opened (const juce::File& folder)
{
    juce::StringArray arguments;
    arguments.add ("xdg-open");
    arguments.add (folder.getFullPathName());
    return arguments;
}

// Flattens the "[All]" listing in order; the stepping test uses it to predict which preset comes
// next.
juce::StringArray allPresetNames (qvt::Presets& presets)
{
    juce::StringArray names;
    for (const auto& entry : presets.getPresets ("[All]"))
        names.add (entry.name);
    return names;
}

// A processor on a temporary home and a preset bar whose file-manager
// launcher only records what it was asked to start.
class PresetBarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<AudioPluginAudioProcessor>();
        bar = std::make_unique<qvt::PresetBar> (presets());
        bar->browser.area = browserArea;
        parent.setSize (564, 318);
        // Added hidden, so the browser shows only when the bar opens it.
        parent.addChildComponent (bar->browser);
        // Reports success without starting anything, so tests only inspect the recorded arguments.
        bar->launchProcess = [this] (const juce::StringArray& arguments)
        {
            launched.add (arguments);
            return true;
        };

        // Presets of our own, so that nothing depends on the built-in ones;
        // then no preset is current.
        for (auto name : { "Alpha", "Beta", "Gamma" })
            ASSERT_TRUE (presets().savePreset (name));
        // An empty File means no preset is current; false refreshes the name without the modified
        // mark.
        presets().currentPreset = juce::File();
        presets().updatePresetName (false);
    }

    void TearDown() override
    {
        // The bar holds a reference to the processor's presets, so it must go first.
        bar.reset();
        processor.reset();
    }

    qvt::Presets& presets() { return processor->getPresets(); }

    void rightClickName()
    {
        auto& button = bar->presetNameButton;
        // The size puts the press point (10, 10) inside the button.
        button.setSize (162, 24);
        button.mouseDown (tovalen_test::mouseEvent (button, { { 10.0f, 10.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1, false, { 10.0f, 10.0f }, 0 }));
    }

    void wheelName (float deltaY)
    {
        auto& button = bar->presetNameButton;
        button.mouseWheelMove (tovalen_test::mouseAt (button, 5.0f, 5.0f), tovalen_test::wheel (deltaY));
    }

    juce::String currentName() { return presets().currentPreset.getFileNameWithoutExtension(); }

    // Declared first, so the temporary home outlives every other member.
    editor_test::TemporaryHome home;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<qvt::PresetBar> bar;
    juce::Component parent;
    juce::Array<juce::StringArray> launched;
};
} // namespace

TEST_F (PresetBarTest, NameButtonShowsTheLibrarysNameInThisAndLaterBars)
{
    // Index 2 is the third user preset.
    const auto first = presets().getPresets ("User")[2];
    presets().loadPreset (first.file);
    pumpMessages (20); // a juce::Value tells its listeners asynchronously
    // A clean name is shown after a leading space, the same width as the "*" modified mark.
    EXPECT_EQ (bar->presetNameButton.getButtonText(), " " + first.name);

    qvt::PresetBar later (presets());
    // A bar built later reads the current name at construction, without pumping messages.
    EXPECT_EQ (later.presetNameButton.getButtonText(), " " + first.name);

    presets().updatePresetName (true);
    pumpMessages (20);
    // true marks the preset as modified, so the space becomes "*".
    EXPECT_EQ (bar->presetNameButton.getButtonText(), "*" + first.name);
}

TEST_F (PresetBarTest, ButtonsCarryTheirTextsTooltipsAndJoinedEdges)
{
    struct Case
    {
        juce::Button* button;
        const char* text;
        const char* tooltip;
    };
    // The name button's text is the preset name, so its text entry is null and only the tooltip is
    // checked.
    const Case cases[] = {
        { &bar->previousButton, "<", "Load previous preset" },
        { &bar->nextButton, ">", "Load next preset" },
        { &bar->saveButton, "+", "Save preset..." },
        { &bar->deleteButton, "-", "Delete current preset..." },
        { &bar->presetNameButton, nullptr, "Show preset browser. Right-click to reveal in file explorer. Scroll for prev/next" },
    };
    for (const auto& c : cases)
    {
        if (c.text != nullptr)
        {
            EXPECT_EQ (c.button->getButtonText(), c.text);
        }
        EXPECT_EQ (c.button->getTooltip(), c.tooltip);
    }
    // The previous and next buttons are joined edge to edge as one segmented pair.
    EXPECT_EQ (bar->previousButton.getConnectedEdgeFlags(), juce::Button::ConnectedOnRight);
    EXPECT_EQ (bar->nextButton.getConnectedEdgeFlags(), juce::Button::ConnectedOnLeft);
}

TEST_F (PresetBarTest, PreviousNextAndTheWheelStepThroughTheList)
{
    const auto names = allPresetNames (presets());
    ASSERT_GE (names.size(), 3);

    // With no current preset, next loads the first entry of the list.
    bar->nextButton.triggerClick();
    pumpMessages (30);
    EXPECT_EQ (currentName(), names[0]);

    wheelName (-0.25f); // down: next
    EXPECT_EQ (currentName(), names[1]);
    wheelName (0.25f); // up: previous
    EXPECT_EQ (currentName(), names[0]);
    // A zero delta must leave the preset as it is.
    wheelName (0.0f); // no vertical movement: nothing
    EXPECT_EQ (currentName(), names[0]);

    // From the first entry, previous wraps to the very end of the list,
    // which holds the last category's presets a second time.
    bar->previousButton.triggerClick();
    pumpMessages (30);
    EXPECT_EQ (currentName(), presets().getPresets (presets().getCategories()[presets().getCategories().size() - 1]).getLast().name);
}

TEST_F (PresetBarTest, RightClickRevealsTheCurrentFileOrElseTheFolder)
{
    // Presets folder used whenever no preset file is current.
    const auto folder = presets().config.folder;

    rightClickName();
    ASSERT_EQ (launched.size(), 1);
    EXPECT_EQ (launched[0], opened (folder));

    // A preset file: the file manager opens the folder that holds it.
    const auto entry = presets().getPresets ("User")[0];
    presets().loadPreset (entry.file);
    rightClickName();
    ASSERT_EQ (launched.size(), 2);
    // A loaded preset opens the folder that holds its file.
    EXPECT_EQ (launched[1], opened (entry.file.getParentDirectory()));

    // The current file was removed behind the plug-in's back.
    ASSERT_TRUE (entry.file.deleteFile());
    rightClickName();
    ASSERT_EQ (launched.size(), 3);
    EXPECT_EQ (launched[2], opened (folder));

    // A right press neither clicks the button nor opens the browser.
    EXPECT_FALSE (bar->browser.isVisible());
}

TEST_F (PresetBarTest, RevealNeverHandsThePathToAShell)
{
    // A fake opener that records its arguments, found first on the PATH.
    const auto bin = home.folder.getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory().wasOk());
    const auto log = home.folder.getChildFile ("opened.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    // The script writes its argument count and then each argument on its own line into a .tmp file
    // and renames it, so the log exists only once complete.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + log.getFullPathName() + ".tmp'\nmv '"
                                         + log.getFullPathName() + ".tmp' '" + log.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    // Kept so the original PATH can be restored after the reveal.
    const juce::String savedPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
    ::setenv ("PATH", (bin.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);

    // A folder name that a shell would run: it creates $HOME/pwned.
    auto config = qvt::makePresetsConfig (*processor);
    // The folder name contains shell command-substitution syntax.
    config.folder = home.folder.getChildFile ("$(cd;touch pwned)");
    qvt::Presets hostile (config);
    ASSERT_TRUE (config.folder.isDirectory());
    qvt::PresetBar hostileBar (hostile); // keeps the real launcher
    hostileBar.revealInFileManager();

    // The opener runs as a separate process, so this polls for up to 500 x 10 ms = 5 seconds.
    for (int i = 0; i < 500 && ! log.existsAsFile(); ++i)
        juce::Thread::sleep (10);
    ::setenv ("PATH", savedPath.toRawUTF8(), 1);

    ASSERT_TRUE (log.existsAsFile());
    // Exactly one argument, the folder path exactly as it was given.
    EXPECT_EQ (log.loadFileAsString(), "1\n" + config.folder.getFullPathName() + "\n");
    // No file appeared, so nothing in the folder name was run.
    EXPECT_FALSE (home.folder.getChildFile ("pwned").exists());
}

TEST_F (PresetBarTest, SaveAndDeleteButtonsToggleTheirOverlays)
{
    // Save opens the browser in save mode at the given area, and a second click closes it.
    bar->saveButton.triggerClick();
    pumpMessages (30);
    EXPECT_TRUE (bar->browser.isVisible());
    EXPECT_EQ (bar->browser.getMode(), qvt::save);
    EXPECT_EQ (bar->browser.getBounds(), browserArea);

    bar->saveButton.triggerClick();
    pumpMessages (30);
    EXPECT_FALSE (bar->browser.isVisible());

    // No current preset: "-" does nothing.
    bar->deleteButton.triggerClick();
    pumpMessages (30);
    EXPECT_FALSE (bar->browser.isVisible());

    // The name button opens browse mode, a save click then switches the open browser to save, and
    // clicking save again closes it.
    bar->presetNameButton.triggerClick();
    pumpMessages (30);
    EXPECT_EQ (bar->browser.getMode(), qvt::browse);
    bar->saveButton.triggerClick();
    pumpMessages (30);
    EXPECT_EQ (bar->browser.getMode(), qvt::save);
    bar->saveButton.triggerClick();
    pumpMessages (30);

    // With a preset current, delete opens the delete overlay; the name button switches it to
    // browse and a second click closes it.
    presets().loadPreset (presets().getPresets ("User")[0].file);
    bar->deleteButton.triggerClick();
    pumpMessages (30);
    EXPECT_EQ (bar->browser.getMode(), qvt::deletePreset);
    bar->presetNameButton.triggerClick();
    pumpMessages (30);
    EXPECT_EQ (bar->browser.getMode(), qvt::browse);
    bar->presetNameButton.triggerClick();
    pumpMessages (30);
    EXPECT_FALSE (bar->browser.isVisible());
}

TEST_F (PresetBarTest, TurningAKnobAfterALoadMarksTheName)
{
    presets().loadPreset (presets().getPresets ("User")[1].file);
    pumpMessages (20);
    const auto name = bar->presetNameButton.getButtonText();
    ASSERT_TRUE (name.startsWith (" "));

    // Long pumping alone must not mark the name as modified.
    pumpMessages (200);
    EXPECT_EQ (bar->presetNameButton.getButtonText(), name);

    juce::AudioProcessorParameter& wet = *processor->parameters().wet;
    // Moves the value to the far side of 0.5, so the parameter is certain to change.
    wet.setValueNotifyingHost (wet.getValue() > 0.5f ? 0.1f : 0.9f);
    pumpMessages (200);
    EXPECT_EQ (bar->presetNameButton.getButtonText(), "*" + name.substring (1));
}
