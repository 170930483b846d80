/*
 * Drives the plug-in editor through its public accessors against a real processor. It checks
 * layout, knob naming, help text, the oversampling choice, switch buttons, delay-sync rebinding,
 * octave snapping on drag and wheel, the delay position timer, the preset browser, and editor
 * lifetime while audio runs. The Editor fixture builds a processor and an editor over it for each
 * test and looks controls up by name or text. Parameters are set in their own units with setPlain
 * and read back with plainValue. Interactions call button or slider handlers directly, then pump
 * the message loop so asynchronous updates land before the checks.
 */
#include "editor/EditorTestSupport.h"
#include "editor/PluginEditor.h"
#include "editor/WidgetTestsSupport.h"
#include "plugin/PluginProcessor.h"
#include "presets/Presets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

using editor_test::pumpMessages;

namespace
{
// The eight snap targets of a snapped speed knob, symmetric around zero with zero itself left out;
// a full drag sweep is expected to reach all eight.
const float octaves[] = { -2.0f, -1.0f, -0.5f, -0.25f, 0.25f, 0.5f, 1.0f, 2.0f };

// Compares with a 1e-6 tolerance, so a value that went through the parameter's float normalisation
// and back, such as 0.25, still matches.
bool isOctave (double value)
{
    for (auto o : octaves)
        if (std::abs (value - static_cast<double> (o)) < 1.0e-6)
            return true;
    return false;
}

// Converts a value in the parameter's own units to 0..1 and sets it the way a host would, so
// attached controls and listeners are notified.
void setPlain (juce::RangedAudioParameter& parameter, float plain)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
}

// Reads the current normalised value back in the parameter's own units, e.g. 750 ms for the delay
// time rather than its 0..1 position.
float plainValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

// Counts the host notifications of one parameter.
struct NotificationCounter : juce::AudioProcessorParameter::Listener
{
    // Registers on construction and unregisters on destruction, so the counter must end before the
    // parameter does; in the tests it is a local inside a test body.
    explicit NotificationCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~NotificationCounter() override { parameter.removeListener (this); }
    // Each value change counts once, whatever its index or value; gesture begin and end are not
    // counted.
    void parameterValueChanged (int, float) override { ++count; }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    int count = 0;
};

// Each test gets a fresh processor with an editor over it; home is a member, so it exists before
// SetUp runs and is destroyed only after TearDown.
class Editor : public testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<AudioPluginAudioProcessor>();
        editor = std::make_unique<AudioPluginAudioProcessorEditor> (*processor);
    }

    void TearDown() override
    {
        // The editor is destroyed first because it was built on the processor and must unbind from
        // it before the processor goes.
        editor.reset();
        processor.reset();
    }

    const tovalen::ParameterSet& params() const { return processor->parameters(); }

    // Looks a knob up by its displayed name and records a non-fatal failure naming the knob when
    // the lookup returns null.
    qvt::Knob& knob (const juce::String& name)
    {
        auto* found = editor->findKnob (name);
        EXPECT_NE (found, nullptr) << name;
        return *found;
    }

    juce::TextButton& oversamplingButton (const juce::String& text)
    {
        for (auto* button : editor->getOversamplingButtons())
            if (button->getButtonText() == text)
                return *button;
        // When no button has the text, the failure is recorded and the first button is returned,
        // so the test can go on to its next check.
        ADD_FAILURE() << text;
        return *editor->getOversamplingButtons().getFirst();
    }

    // Lists the text of every toggled button; a working single choice yields exactly one entry.
    juce::StringArray toggledOversamplingButtons()
    {
        juce::StringArray on;
        for (auto* button : editor->getOversamplingButtons())
            if (button->getToggleState())
                on.add (button->getButtonText());
        return on;
    }

    // Calls the help line's mouseEnter directly with an event positioned on the target, as if the
    // mouse had moved onto it, then returns the text now shown.
    juce::String hover (juce::Component& target)
    {
        editor->getHelp().mouseEnter (tovalen_test::mouseAt (target, 1.0f, 1.0f));
        return editor->getHelp().getShownText();
    }

    void wheel (qvt::Knob& k, float deltaY)
    {
        // Static, so the time keeps rising across every call in the run; each call moves it on by
        // 10.
        static juce::int64 time = 1000;
        time += 10; // the slider ignores a wheel event with the time of the previous one
        auto event = tovalen_test::mouseEvent (k.slider, { { 10.0f, 10.0f }, {}, 1, false, { 10.0f, 10.0f }, time });
        k.slider.mouseWheelMove (event, tovalen_test::wheel (deltaY));
    }

    editor_test::TemporaryHome home;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
};
} // namespace

TEST_F (Editor, ControlsSitOnTheGrid)
{
    // The editor is a fixed 564 by 318 box.
    EXPECT_EQ (editor->getWidth(), 564);
    EXPECT_EQ (editor->getHeight(), 318);
    EXPECT_FALSE (editor->isResizable());

    auto& bar = editor->getPresetBar();
    struct Case
    {
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };
    // Knobs sit on a 78-pixel pitch (72 wide plus a 6-pixel gap) from a 12-pixel margin: columns
    // at 12, 90, 168 and 246, rows at 48, 126 and 204. The top bar is one row of 24-pixel-high
    // buttons at y 12.
    const Case cases[] = {
        { &knob ("Delay"), { 12, 48, 72, 72 } },
        { &knob ("Delay Offset"), { 90, 48, 72, 72 } },
        { &knob ("Repeats"), { 246, 48, 72, 72 } },
        { &knob ("Speed 2"), { 90, 126, 72, 72 } },
        { &knob ("High Cut"), { 168, 204, 72, 72 } },
        { &knob ("Resonance"), { 246, 204, 72, 72 } },
        { &editor->getXYController(), { 324, 48, 228, 228 } },
        { &editor->getBypassButton(), { 480, 12, 72, 24 } },
        { &oversamplingButton ("1x"), { 324, 12, 36, 24 } },
        { &oversamplingButton ("8x"), { 432, 12, 36, 24 } },
        { &editor->getHelp(), { 12, 288, 540, 18 } },
        { &bar.saveButton, { 12, 12, 36, 24 } },
        { &bar.deleteButton, { 48, 12, 36, 24 } },
        { &bar.presetNameButton, { 84, 12, 162, 24 } },
        { &bar.previousButton, { 246, 12, 36, 24 } },
        { &bar.nextButton, { 282, 12, 36, 24 } },
    };
    for (const auto& c : cases)
    {
        // Each control must have exactly these bounds, be a direct child of the editor and be
        // visible; its name is printed on failure.
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.component->getName();
        EXPECT_EQ (c.component->getParentComponent(), editor.get());
        EXPECT_TRUE (c.component->isVisible());
    }

    // The browser already has its area and parent but stays hidden until the name button opens it.
    EXPECT_EQ (bar.browser.area, juce::Rectangle<int> (12, 48, 540, 240));
    EXPECT_FALSE (bar.browser.isVisible());
    EXPECT_EQ (bar.browser.getParentComponent(), editor.get());

    // Point (4, 300) lies in the left margin beside the help line, so it samples the editor's own
    // background fill.
    const auto image = tovalen_test::snapshot (*editor);
    EXPECT_EQ (image.getPixelAt (4, 300), juce::Colour (0xff101010));
}

TEST_F (Editor, EveryKnobShowsItsParameterName)
{
    const auto& p = params();
    // The ten parameter-bound knobs, in the order the editor lays them out after the two delay
    // knobs.
    const juce::RangedAudioParameter* bound[] = { p.spread, p.repeats, p.speed0, p.speed1, p.diffusion,
                                                  p.shimmer, p.wet, p.modulationDepth, p.filterCutoff, p.filterResonance };
    ASSERT_EQ (editor->getKnobs().size(), 12);
    // The first two knobs switch between a time and a tempo parameter, so they are checked by
    // fixed name rather than against one parameter.
    EXPECT_EQ (editor->getKnobs()[0]->getName(), "Delay");
    EXPECT_EQ (editor->getKnobs()[1]->getName(), "Delay Offset");
    for (int i = 0; i < 10; ++i)
    {
        auto* k = editor->getKnobs()[i + 2];
        // Both the component name and its visible label must equal the parameter name, read with a
        // 64-character limit.
        EXPECT_EQ (k->getName(), bound[i]->getName (64));
        EXPECT_EQ (k->nameLabel.getText(), bound[i]->getName (64));
    }
}

TEST_F (Editor, HelpLineShowsTheTitleAtRestAndEachControlsDescriptionOnHover)
{
    auto& help = editor->getHelp();
    // At rest the help line shows the title at 0.35 opacity; any described control raises it to
    // 0.7.
    EXPECT_EQ (help.getShownText(), "Tovalen 1.1.0");
    EXPECT_NEAR (help.getShownAlpha(), 0.35f, 0.005f);

    auto& bar = editor->getPresetBar();
    struct Case
    {
        juce::Component* target;
        const char* text;
    };
    // Targets include a knob's inner slider, label and corner button as well as whole knobs, so
    // the description lookup is exercised on both children and parents.
    const Case cases[] = {
        { &knob ("Delay").slider, "Delay time (left)" },
        { &knob ("Delay").bottomRightButton, "Sync delay time to host tempo. Set in beats instead of milliseconds" },
        { &knob ("Delay Offset"), "Delay time difference between the left and right channel" },
        { &knob ("Speed 1").bottomRightButton, "Snap pitch to octaves" },
        { &knob ("Speed 2").nameLabel, "Playback speed / pitch multiplier. Negative values will reverse the playback direction." },
        { &knob ("High Cut"), "Cutoff frequency of the low-pass filter (Hz)." },
        { &knob ("Wet"), "Blend between the original (dry) and processed (wet) signals." },
        { &oversamplingButton ("1x"), "No Oversampling. Low CPU usage, may have some artifacts at high frequencies" },
        { &oversamplingButton ("4x"), "4x Oversampling. Higher CPU usage, reduced artifacts at high frequencies" },
        { &editor->getBypassButton(), "Bypass all signal processing" },
        { &editor->getXYController(), "Drag to control filter cutoff (horizontal) and resonance (vertical)." },
        { &bar.presetNameButton, "Show preset browser. Right-click to reveal in file explorer. Scroll for prev/next" },
        { &bar.saveButton, "Save preset..." },
        { &bar.nextButton, "Load next preset" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (hover (*c.target), c.text);
        EXPECT_NEAR (help.getShownAlpha(), 0.7f, 0.005f);
    }

    // Leaving the last control restores the title, and hovering the editor itself, which has no
    // description, shows the title too.
    help.mouseExit (tovalen_test::mouseAt (editor->getBypassButton(), 1.0f, 1.0f));
    EXPECT_EQ (help.getShownText(), "Tovalen 1.1.0");
    EXPECT_EQ (hover (*editor), "Tovalen 1.1.0");
}

TEST_F (Editor, OversamplingButtonsActAsOneChoice)
{
    auto& factor = *params().oversamplingFactor;
    // Plain value 1 selects the second button, 2x; a click on 4x then reads back as 2, and 3
    // selects 8x, so the four buttons map to indices 0 to 3.
    setPlain (factor, 1.0f);
    EXPECT_EQ (toggledOversamplingButtons(), juce::StringArray ({ "2x" }));

    NotificationCounter notifications (factor);
    // triggerClick posts the click asynchronously, so the message loop is pumped before checking.
    oversamplingButton ("4x").triggerClick();
    pumpMessages (30);
    EXPECT_EQ (factor.get(), 2);
    EXPECT_EQ (toggledOversamplingButtons(), juce::StringArray ({ "4x" }));
    EXPECT_EQ (notifications.count, 1);

    // Clicking the selected button again keeps it selected and sends no further notification, so
    // the count stays at 1.
    oversamplingButton ("4x").triggerClick();
    pumpMessages (30);
    EXPECT_EQ (factor.get(), 2);
    EXPECT_EQ (toggledOversamplingButtons(), juce::StringArray ({ "4x" }));
    EXPECT_EQ (notifications.count, 1);

    // The host changes it.
    setPlain (factor, 3.0f);
    EXPECT_EQ (toggledOversamplingButtons(), juce::StringArray ({ "8x" }));

    // Segmented: only the inner edges are joined.
    const auto& buttons = editor->getOversamplingButtons();
    // The first button joins only on its right, the last only on its left, and the middle ones on
    // both sides.
    EXPECT_EQ (buttons.getFirst()->getConnectedEdgeFlags(), juce::Button::ConnectedOnRight);
    EXPECT_EQ (buttons[1]->getConnectedEdgeFlags(), juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    EXPECT_EQ (buttons.getLast()->getConnectedEdgeFlags(), juce::Button::ConnectedOnLeft);
}

TEST_F (Editor, SwitchesDriveTheirParameters)
{
    struct Case
    {
        juce::Button* button;
        juce::AudioParameterBool* parameter;
    };
    // Each case pairs a toggle button with a bool parameter; the loop checks that the button
    // drives the parameter and that the parameter drives the button.
    const Case cases[] = {
        { &editor->getBypassButton(), params().isBypassed },
        { &knob ("Speed 1").bottomRightButton, params().speedSnap0 },
        { &knob ("Speed 2").bottomRightButton, params().speedSnap1 },
        { &knob ("Delay").bottomRightButton, params().delayBaseSync },
        { &knob ("Delay Offset").bottomRightButton, params().delayOffsetSync },
    };
    for (const auto& c : cases)
    {
        const bool before = c.parameter->get();
        EXPECT_EQ (c.button->getToggleState(), before);
        EXPECT_TRUE (c.button->isVisible());
        // A click must flip the parameter through the host-notifying path.
        c.button->triggerClick();
        pumpMessages (20);
        EXPECT_EQ (c.parameter->get(), ! before) << c.parameter->getParameterID();

        // Setting the value back from the host side must update the button, and it also leaves the
        // parameter as found for the next case.
        c.parameter->setValueNotifyingHost (before ? 1.0f : 0.0f);
        EXPECT_EQ (c.button->getToggleState(), before);
    }
    // The corner buttons carry single letters: S on the speed knobs and T on the delay knobs.
    EXPECT_EQ (knob ("Speed 1").bottomRightButton.getButtonText(), "S");
    EXPECT_EQ (knob ("Delay").bottomRightButton.getButtonText(), "T");
}

TEST_F (Editor, DelaySyncRebindsTheKnobWithoutChangingEitherParameter)
{
    auto& time = *params().delayTimeBase;
    auto& tempo = *params().delayTempoBase;
    auto& sync = *params().delayBaseSync;
    // Distinct values for time (750 ms) and tempo (index 12) make it visible which parameter the
    // knob is showing.
    setPlain (time, 750.0f);
    setPlain (tempo, 12.0f);
    auto& delay = knob ("Delay");
    EXPECT_NEAR (delay.slider.getValue(), 750.0, 1.0e-3);
    EXPECT_DOUBLE_EQ (delay.slider.getMaximum(), 2000.0);

    // Turning sync on rebinds the slider to the tempo choice, with value 12, maximum 30 and the
    // choice parameter's own text, while the millisecond value keeps its 750.
    delay.bottomRightButton.triggerClick();
    pumpMessages (20);
    ASSERT_TRUE (sync.get());
    EXPECT_DOUBLE_EQ (delay.slider.getValue(), 12.0);
    EXPECT_DOUBLE_EQ (delay.slider.getMaximum(), 30.0);
    EXPECT_EQ (delay.slider.getTextFromValue (12.0), static_cast<juce::RangedAudioParameter&> (tempo).getText (tempo.convertTo0to1 (12.0f), 0));
    EXPECT_NEAR (plainValue (time), 750.0f, 1.0e-3f);
    EXPECT_EQ (tempo.getIndex(), 12);

    // Only the tempo parameter follows the knob now.
    delay.slider.setValue (5.0, juce::sendNotificationSync);
    // Moving the knob to 5 changes only the tempo index; the time stays at 750 ms.
    EXPECT_EQ (tempo.getIndex(), 5);
    EXPECT_NEAR (plainValue (time), 750.0f, 1.0e-3f);

    // Switched off from the host: back to milliseconds.
    sync.setValueNotifyingHost (0.0f);
    // Sync turned off from the host rebinds the knob to the time parameter at its kept 750 with
    // maximum 2000; later moves reach only the time and leave the tempo at index 5.
    EXPECT_NEAR (delay.slider.getValue(), 750.0, 1.0e-3);
    EXPECT_DOUBLE_EQ (delay.slider.getMaximum(), 2000.0);
    EXPECT_EQ (tempo.getIndex(), 5);
    delay.slider.setValue (1000.0, juce::sendNotificationSync);
    EXPECT_NEAR (plainValue (time), 1000.0f, 1.0e-3f);
    EXPECT_EQ (tempo.getIndex(), 5);

    // The offset knob has its own switch.
    EXPECT_DOUBLE_EQ (knob ("Delay Offset").slider.getMaximum(), 2000.0);
    // Turning on the offset's sync changes only the offset knob's range, not the delay knob's.
    params().delayOffsetSync->setValueNotifyingHost (1.0f);
    EXPECT_DOUBLE_EQ (knob ("Delay Offset").slider.getMaximum(), 30.0);
    EXPECT_DOUBLE_EQ (delay.slider.getMaximum(), 2000.0);
}

TEST_F (Editor, SnappedSpeedDragsLandOnlyOnOctaves)
{
    auto& speed = knob ("Speed 1");
    // Snapping is on by default for the first speed knob.
    ASSERT_TRUE (params().speedSnap0->get());
    auto& slider = speed.slider;
    const juce::Point<float> centre { slider.getWidth() * 0.5f, slider.getHeight() * 0.5f };

    juce::Array<double> landed;
    // Horizontal drags run from -260 to +260 pixels in steps of 3, each starting from 0.25 at the
    // slider centre; every drag must end on an octave, both on the slider and in the parameter.
    for (int dx = -260; dx <= 260; dx += 3)
    {
        slider.setValue (0.25, juce::sendNotificationSync);
        slider.mouseDown (tovalen_test::mouseEvent (slider, { centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, false, centre, 0 }));
        const juce::Point<float> to { centre.x + static_cast<float> (dx), centre.y };
        slider.mouseDrag (tovalen_test::mouseEvent (slider, { to, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, true, centre, 0 }));
        EXPECT_TRUE (isOctave (slider.getValue())) << "dx " << dx << " gave " << slider.getValue();
        EXPECT_TRUE (isOctave (plainValue (*params().speed0)));
        landed.addIfNotAlreadyThere (slider.getValue());
        // Releasing ends the gesture, so the next mouseDown starts a new drag.
        slider.mouseUp (tovalen_test::mouseEvent (slider, { to, {}, 1, true, centre, 0 }));
    }
    // The sweep covers the whole travel, so every octave is reachable.
    EXPECT_EQ (landed.size(), 8);

    // With the switch off the same drag moves freely.
    params().speedSnap0->setValueNotifyingHost (0.0f);
    // With snap off, a 20-pixel drag from 0.25 must land between octaves.
    slider.setValue (0.25, juce::sendNotificationSync);
    slider.mouseDown (tovalen_test::mouseEvent (slider, { centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, false, centre, 0 }));
    slider.mouseDrag (tovalen_test::mouseEvent (slider, { { centre.x + 20.0f, centre.y }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, true, centre, 0 }));
    EXPECT_FALSE (isOctave (slider.getValue())) << slider.getValue();
    slider.mouseUp (tovalen_test::mouseEvent (slider, { centre, {}, 1, true, centre, 0 }));
}

TEST_F (Editor, WheelStepsMoveToTheNeighbouringOctaveAndStopAtTheEnds)
{
    struct Case
    {
        double from;
        float deltaY;
        double to;
    };
    // Each case is a start value, a wheel delta and the expected value. One step goes to the next
    // octave in the wheel's direction, crossing from -0.25 to 0.25 with no stop at zero, and stays
    // put at 2 or -2 at the ends.
    const Case cases[] = {
        { 0.5, 0.1f, 1.0 },   { 0.5, -0.1f, 0.25 }, { 0.25, -0.1f, -0.25 }, { -0.25, 0.1f, 0.25 },
        { 1.0, 0.1f, 2.0 },   { 2.0, 0.1f, 2.0 },   { -2.0, -0.1f, -2.0 },  { -1.0, -0.1f, -2.0 },
    };
    auto& speed = knob ("Speed 2");
    ASSERT_TRUE (params().speedSnap1->get());
    for (const auto& c : cases)
    {
        speed.slider.setValue (c.from, juce::sendNotificationSync);
        wheel (speed, c.deltaY);
        EXPECT_DOUBLE_EQ (speed.slider.getValue(), c.to) << c.from << " by " << c.deltaY;
        EXPECT_FLOAT_EQ (plainValue (*params().speed1), static_cast<float> (c.to));
    }

    // With snap off the wheel moves freely: a 0.01 step up from 0.5 gives 0.51.
    params().speedSnap1->setValueNotifyingHost (0.0f);
    speed.slider.setValue (0.5, juce::sendNotificationSync);
    wheel (speed, 0.01f);
    EXPECT_NEAR (speed.slider.getValue(), 0.51, 1.0e-6);
}

TEST_F (Editor, TimerFeedsTheDelayKnobsThePublishedPositions)
{
    // The processor publishes each delay's displayed position through an atomic, and the editor's
    // timer copies it to that knob's displayedProportion, so enough messages are pumped for the
    // timer to run.
    processor->displayedDelayPositions[0].store (0.25f);
    processor->displayedDelayPositions[1].store (0.8f);
    pumpMessages (120);
    EXPECT_FLOAT_EQ (editor->getDelayKnob (0)->slider.displayedProportion, 0.25f);
    EXPECT_FLOAT_EQ (editor->getDelayKnob (1)->slider.displayedProportion, 0.8f);

    processor->displayedDelayPositions[0].store (0.5f);
    pumpMessages (120);
    EXPECT_FLOAT_EQ (editor->getDelayKnob (0)->slider.displayedProportion, 0.5f);
    // Delay knob 0 is the one named Delay.
    EXPECT_EQ (editor->getDelayKnob (0), &knob ("Delay"));
}

TEST_F (Editor, NameButtonOpensTheBrowserOverTheKnobs)
{
    auto& bar = editor->getPresetBar();
    // The browser must open at its area, which covers the knob grid and the XY controller, and be
    // the editor's last child so that it is painted over them.
    bar.presetNameButton.triggerClick();
    pumpMessages (30);
    ASSERT_TRUE (bar.browser.isVisible());
    EXPECT_EQ (bar.browser.getBounds(), juce::Rectangle<int> (12, 48, 540, 240));
    EXPECT_EQ (editor->getIndexOfChildComponent (&bar.browser), editor->getNumChildComponents() - 1);
}

// Editors come and go while a thread plays audio and automates parameters.
// Run under valgrind to see leaks; here every editor must bind and unbind
// cleanly, so that host changes after it has gone reach no dead control.
TEST (EditorLifetime, OpensAndClosesManyTimesWhileAudioRuns)
{
    // The temporary home is declared before the processor, so it outlives it.
    editor_test::TemporaryHome home;
    AudioPluginAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    // The audio thread runs blocks with a short sleep. After each block it sets one parameter in
    // turn to (n * 37) % 100 / 100, e.g. n 3 gives 111 % 100 / 100 = 0.11, so parameters keep
    // moving while editors open and close.
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 256);
                           juce::MidiBuffer midi;
                           auto& all = processor.getParameters();
                           int n = 0;
                           while (running.load())
                           {
                               buffer.clear();
                               processor.processBlock (buffer, midi);
                               // Host automation arrives on the audio thread.
                               auto* parameter = all[n % all.size()];
                               parameter->setValueNotifyingHost (static_cast<float> ((n * 37) % 100) / 100.0f);
                               ++n;
                               blocks.fetch_add (1);
                               std::this_thread::sleep_for (std::chrono::microseconds (200));
                           }
                       });

    // Twenty-five editors are created through the processor and destroyed; after each one the
    // processor must report no active editor.
    for (int i = 0; i < 25; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<AudioPluginAudioProcessorEditor*> (editor.get()), nullptr);
        pumpMessages (40);
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    running.store (false);
    audio.join();
    // More than 25 blocks shows that the audio thread ran alongside the editors.
    EXPECT_GT (blocks.load(), 25);

    // Changes after the last editor has gone still go nowhere harmful.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (0.5f);
    pumpMessages (30);
    processor.releaseResources();
}
