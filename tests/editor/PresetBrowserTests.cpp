/*
 * Tests the preset overlay and the widgets it is built from: the file-name input filter, the
 * stacking container, the list box, and the browser in its browse, save and delete modes. The
 * PresetBrowser fixture gives each test a processor whose preset library lives under a temporary
 * home, plus a hidden browser inside an editor-sized parent. Tests open the browser with an area,
 * a mode and a scale, then drive it by calling its key, mouse and click handlers directly. Steps
 * that may finish asynchronously are followed by pumpMessages before anything is checked.
 */
#include "editor/EditorTestSupport.h"
#include "editor/WidgetTestsSupport.h"
#include "plugin/PluginProcessor.h"
#include "presets/ContainerComponent.h"
#include "presets/FileNameInputFilter.h"
#include "presets/ListBoxComponent.h"
#include "presets/PresetBrowserComponent.h"
#include "presets/Presets.h"

#include <gtest/gtest.h>

#include <memory>

using editor_test::findAll;
using editor_test::findButton;
using editor_test::pumpMessages;

namespace
{
// The area the overlay is opened on; the browse test expects the browser's bounds to become
// exactly this rectangle.
const juce::Rectangle<int> editorArea { 12, 48, 540, 240 };

// Calls the handler directly, so the key reaches only this component, with no focus handling or
// forwarding involved.
void pressKey (juce::Component& target, const juce::KeyPress& key)
{
    target.keyPressed (key);
}

// Feeds each character as its own key press carrying that character as text, so it passes through
// the editor's input filter the way typing does, unlike setText.
void type (juce::TextEditor& field, const juce::String& text)
{
    for (auto c : text)
        field.keyPressed (juce::KeyPress (static_cast<int> (c), {}, c));
}

// A processor with its preset library on a temporary home, and the browser
// inside an editor-sized parent.
class PresetBrowser : public testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<AudioPluginAudioProcessor>();
        // Larger than editorArea needs: 12 + 540 = 552 fits in 564 and 48 + 240 = 288 fits in 318.
        parent.setSize (564, 318);
        // The browser is given the processor's own preset library, so whatever it saves or deletes
        // is what library() then reports.
        browser = std::make_unique<qvt::PresetBrowserComponent> (library());
        // The dimming test checks the panel fill against this colour.
        browser->setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff101010));
        // Added hidden: open() is what shows it, and a closed browser is expected to be invisible
        // again.
        parent.addChildComponent (*browser);
    }

    void TearDown() override
    {
        // The browser was given the processor's library, so it is released before the processor.
        browser.reset();
        processor.reset();
    }

    qvt::Presets& library() { return processor->getPresets(); }

    std::vector<qvt::ListBoxComponent*> lists() { return findAll<qvt::ListBoxComponent> (*browser); }

    juce::TextEditor& nameField()
    {
        // Searches only the panel returned by getContent; in save mode there must be exactly one
        // text field there.
        auto fields = findAll<juce::TextEditor> (*browser->getContent());
        EXPECT_EQ (fields.size(), 1u);
        return *fields.front();
    }

    juce::File userFile (const juce::String& name) const
    {
        // Saved presets go into a User subfolder with the .tovalen extension, so Foo becomes
        // User/Foo.tovalen.
        return home.presetFolder().getChildFile ("User").getChildFile (name + ".tovalen");
    }

    // Declared first so it is destroyed last, outliving every member below it.
    editor_test::TemporaryHome home;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    juce::Component parent;
    std::unique_ptr<qvt::PresetBrowserComponent> browser;
};
} // namespace

TEST (FileNameInputFilter, DropsCharactersFileNamesCannotHold)
{
    struct Case
    {
        const char* typed;
        const char* kept;
    };
    // Question marks, colons, angle brackets, stars, slashes, pipes, backslashes, square brackets
    // and quotes are dropped, while dots, spaces, digits and parentheses are kept, so ../up loses
    // only its slash.
    const Case cases[] = {
        { "a?b:c", "abc" },
        { "<>?*/|\\[]\":", "" },
        { "Pad v1.2 (warm)", "Pad v1.2 (warm)" },
        { "../up", "..up" },
    };

    qvt::FileNameInputFilter filter;
    juce::TextEditor editor;
    for (const auto& c : cases)
        EXPECT_EQ (filter.filterNewText (editor, c.typed), juce::String (c.kept)) << c.typed;
}

TEST (ContainerComponent, StacksVisibleChildrenAndWrapsThemWithItsInsets)
{
    // The first child is given width 0 and ends up 80 wide, while b keeps its 100. The hidden
    // child takes no space, so b starts at 16 + 24 + 8 = 48.
    qvt::next::ContainerComponent root ({ true, 8, 80, 24, 16, 10, 16, 4 });
    juce::Component a, b, hidden;
    root.addChild (a, 0);
    root.addChild (b, 100);
    root.addChild (hidden, 50);
    hidden.setVisible (false);

    root.layout (true);

    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (16, 16, 80, 24));
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (16, 48, 100, 24));
    // Right and bottom of the visible children plus the right and bottom insets.
    EXPECT_EQ (root.getWidth(), 116 + 4);
    EXPECT_EQ (root.getHeight(), 72 + 10);
}

TEST (ContainerComponent, NestedRowSpansTheInnerWidthAndKeepsItsChildrenLeft)
{
    // The column takes the width of its widest child (300), and the row of two 80-wide children is
    // stretched to that width rather than shrunk to 80 + 8 + 80 = 168.
    qvt::next::ContainerComponent root ({ true, 8, 0, 0, 16, 16, 16, 16 });
    auto& column = root.addContainer ({ true, 8, 80, 24, 0, 0, 0, 0 });
    juce::Component wide, first, second;
    column.addChild (wide, 300);
    auto& row = column.addContainer ({ false, 8, 80, 24, 0, 0, 0, 0 });
    row.addChild (first, 0);
    row.addChild (second, 0);

    root.layout (true);

    // The column is 24 + 8 + 24 = 56 high. The root adds 16 on every side: 16 + 300 + 16 = 332
    // wide by 16 + 56 + 16 = 88 high.
    EXPECT_EQ (column.getBounds(), juce::Rectangle<int> (16, 16, 300, 56));
    // These bounds are relative to the column: the row sits below the wide child at 24 + 8 = 32,
    // and its own children start at its left edge.
    EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (0, 32, 300, 24));
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (0, 0, 80, 24));
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (88, 0, 80, 24));
    EXPECT_EQ (root.getBounds(), juce::Rectangle<int> (0, 0, 332, 88));
}

TEST (ListBoxComponent, RunsTheActionOfARowWhenItBecomesSelected)
{
    qvt::ListBoxComponent list;
    list.setSize (200, 200);
    juce::Array<int> ran;
    for (int i = 0; i < 3; ++i)
        list.addItem ("row " + juce::String (i), [&ran, i] { ran.add (i); });

    // Selecting a row runs its action once and re-selecting the same row does not, but pressing
    // return on it runs the action again, hence 1 twice.
    list.selectRow (1);
    list.selectRow (1); // already selected: nothing new
    list.returnKeyPressed (1);
    EXPECT_EQ (ran, juce::Array<int> ({ 1, 1 }));

    // After a refill the same row index is a new row: selecting it must run
    // the new action, not be swallowed as "already selected".
    list.clear();
    for (int i = 0; i < 3; ++i)
        list.addItem ("new " + juce::String (i), [&ran, i] { ran.add (10 + i); });
    // This runs the new row's action, which adds 10 + 1.
    list.selectRow (1);
    EXPECT_EQ (ran, juce::Array<int> ({ 1, 1, 11 }));
    EXPECT_EQ (list.getNumRows(), 3);
}

TEST_F (PresetBrowser, BrowseListsEveryPresetAndLoadsTheSelectedOne)
{
    for (auto name : { "Alpha", "Beta", "Gamma", "Delta" })
        ASSERT_TRUE (library().savePreset (name));

    // Opening must fill the given area exactly and switch the browser to browse mode.
    browser->open (editorArea, qvt::browse, 1.0f);
    ASSERT_TRUE (browser->isVisible());
    EXPECT_EQ (browser->getMode(), qvt::browse);
    EXPECT_EQ (browser->getBounds(), editorArea);

    // The category list is found before the preset list, and the test relies on that order.
    auto found = lists();
    ASSERT_EQ (found.size(), 2u);
    auto& categories = *found[0];
    auto& presetList = *found[1];
    EXPECT_EQ (categories.getItems(), library().getCategories());

    // The preset list shown on opening must match the [All] category row for row.
    const auto all = library().getPresets ("[All]");
    // At least the four presets saved here; the library may list more.
    ASSERT_GE (all.size(), 4);
    ASSERT_EQ (presetList.getNumRows(), all.size());
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ (presetList.getItems()[i], all[i].name);

    presetList.selectRow (3);
    EXPECT_EQ (library().currentPreset, all[3].file);
    // The displayed name is the preset name with a leading space.
    EXPECT_EQ (library().presetName.toString(), " " + all[3].name);

    const int userRow = categories.getItems().indexOf ("User");
    // User must come after the first category, so this selection actually changes rows.
    ASSERT_GT (userRow, 0);
    categories.selectRow (userRow);
    const auto user = library().getPresets ("User");
    ASSERT_EQ (presetList.getNumRows(), user.size());
    // Row 3 again, now in the User list, which must load that list's preset rather than the one
    // [All] had at row 3.
    presetList.selectRow (3);
    EXPECT_EQ (library().currentPreset, user[3].file);
}

TEST_F (PresetBrowser, ListsAreSizedFromTheAreaAndThePanelIsCentred)
{
    struct Case
    {
        int areaHeight;
        float scale;
        int listHeight;
    };
    // A 240-high area gives 158 and a 300-high one gives 198, a very tall area stops at 400, and
    // doubling the scale halves the 300 case to 99.
    const Case cases[] = { { 240, 1.0f, 158 }, { 300, 1.0f, 198 }, { 1000, 1.0f, 400 }, { 300, 2.0f, 99 } };

    for (const auto& c : cases)
    {
        // Closed first so that each open starts fresh, instead of toggling an already open browse
        // mode shut.
        browser->close();
        const juce::Rectangle<int> area (0, 0, 540, c.areaHeight);
        // Made tall enough to hold the 1000-high area.
        parent.setSize (600, 1100);
        browser->open (area, qvt::browse, c.scale);
        auto found = lists();
        ASSERT_EQ (found.size(), 2u);
        EXPECT_EQ (found[0]->getHeight(), c.listHeight) << c.areaHeight;
        // The lists share the width left after taking off 64: (540 - 64) * 0.33 truncates to 157
        // and * 0.66 to 314.
        EXPECT_EQ (found[0]->getWidth(), static_cast<int> ((540 - 64) * 0.33));
        EXPECT_EQ (found[1]->getWidth(), static_cast<int> ((540 - 64) * 0.66));

        const auto panel = browser->getContent()->getBoundsInParent();
        // The panel's centre must lie within one pixel of the area's centre on both axes.
        EXPECT_NEAR (panel.getCentreX(), area.getWidth() / 2, 1) << c.areaHeight;
        EXPECT_NEAR (panel.getCentreY(), area.getHeight() / 2, 1) << c.areaHeight;
    }
}

TEST_F (PresetBrowser, DimsItsAreaAndDrawsThePanelInTheBackgroundColour)
{
    browser->open (editorArea, qvt::save, 1.0f);
    const auto image = tovalen_test::snapshot (*browser);
    const auto panel = browser->getContent()->getBoundsInParent();

    // 0xff101010 brightened by 0.4: 255 - (255 - 16) / 1.4 = 84, at alpha 178.
    EXPECT_LE (tovalen_test::colourDistance (image.getPixelAt (2, 2), juce::Colour::fromRGBA (84, 84, 84, 178)), 1);
    // Six pixels inside the panel is clear of its edge, so the plain fill colour is what is
    // sampled.
    EXPECT_LE (tovalen_test::colourDistance (image.getPixelAt (panel.getX() + 6, panel.getY() + 6), juce::Colour (0xff101010)), 1);
}

TEST_F (PresetBrowser, OpeningTheOpenModeClosesAndAnotherModeReplacesThePanel)
{
    browser->open (editorArea, qvt::browse, 1.0f);
    // Opening the mode that is already open acts as a close.
    browser->open (editorArea, qvt::browse, 1.0f);
    EXPECT_FALSE (browser->isVisible());
    EXPECT_EQ (browser->getMode(), qvt::closed);

    browser->open (editorArea, qvt::browse, 1.0f);
    browser->open (editorArea, qvt::save, 1.0f);
    EXPECT_TRUE (browser->isVisible());
    EXPECT_EQ (browser->getMode(), qvt::save);
    // Save mode shows no lists but does show a Save button, which shows the browse panel was
    // replaced.
    EXPECT_TRUE (lists().empty());
    EXPECT_NE (findButton (*browser, "Save"), nullptr);
}

TEST_F (PresetBrowser, SaveWritesANewNameAtOnceAndCloses)
{
    browser->open (editorArea, qvt::save, 1.0f);
    auto& field = nameField();
    // The spaces around the name must be trimmed from the saved file name and the displayed name.
    field.setText ("  Bright Hall  ", false);

    auto* save = findButton (*browser, "Save");
    ASSERT_NE (save, nullptr);
    save->triggerClick();
    // Lets any work posted to the message loop finish before the file is checked.
    pumpMessages (50);

    EXPECT_TRUE (userFile ("Bright Hall").existsAsFile());
    EXPECT_EQ (library().presetName.toString(), " Bright Hall");
    EXPECT_FALSE (browser->isVisible());
}

TEST_F (PresetBrowser, SavingOverAnExistingPresetAsksFirst)
{
    ASSERT_TRUE (library().savePreset ("Foo"));
    // Replaces the file with marker text, so any later write over it can be detected.
    ASSERT_TRUE (userFile ("Foo").replaceWithText ("old"));

    browser->open (editorArea, qvt::save, 1.0f);
    auto& field = nameField();
    // Save mode starts with the current preset's name already filled in.
    EXPECT_EQ (field.getText(), "Foo");
    auto* save = findButton (*browser, "Save");
    auto* overwrite = findButton (*browser, "Overwrite");
    ASSERT_TRUE (save != nullptr && overwrite != nullptr);
    EXPECT_FALSE (overwrite->isVisible());

    // The first return on an existing name only asks: Save is disabled, Overwrite appears and the
    // file keeps its marker.
    pressKey (field, juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (50);
    EXPECT_TRUE (browser->isVisible());
    EXPECT_FALSE (save->isEnabled());
    EXPECT_TRUE (overwrite->isVisible());
    EXPECT_NE (editor_test::findLabelStartingWith (*browser, "Overwrite existing preset: Foo?"), nullptr);
    EXPECT_EQ (userFile ("Foo").loadFileAsString(), "old");

    // Typing withdraws the question.
    type (field, "x");
    pumpMessages (50);
    EXPECT_TRUE (save->isEnabled());
    EXPECT_FALSE (overwrite->isVisible());
    EXPECT_EQ (editor_test::findLabelStartingWith (*browser, "Overwrite"), nullptr);

    // Back to the existing name: return must ask again rather than save straight away.
    field.setText ("Foo", true);
    pumpMessages (50);
    pressKey (field, juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (50);
    ASSERT_TRUE (overwrite->isVisible());
    EXPECT_EQ (userFile ("Foo").loadFileAsString(), "old");

    // A second return while the question is shown confirms it and writes real state over the
    // marker.
    pressKey (field, juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (50);
    EXPECT_TRUE (userFile ("Foo").loadFileAsString().contains ("STATE"));
    EXPECT_FALSE (browser->isVisible());
    EXPECT_EQ (library().presetName.toString(), " Foo");
}

TEST_F (PresetBrowser, NameFieldRefusesFileNameCharactersAndBlankNamesAreIgnored)
{
    browser->open (editorArea, qvt::save, 1.0f);
    auto& field = nameField();
    ASSERT_TRUE (field.isEmpty());
    // Typed through the filter: the question mark and colon are dropped, and the dot stays.
    type (field, "a?b:c.d");
    EXPECT_EQ (field.getText(), "abc.d");

    // setText skips the filter; a name of only spaces trims to empty.
    field.setText ("   ", false);
    // Neither return nor the Save button may save a blank name or close the browser.
    pressKey (field, juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (50);
    findButton (*browser, "Save")->triggerClick();
    pumpMessages (50);

    EXPECT_TRUE (browser->isVisible());
    EXPECT_EQ (browser->getMode(), qvt::save);
    // The User folder does not exist, so nothing at all was written.
    EXPECT_FALSE (home.presetFolder().getChildFile ("User").exists());
}

TEST_F (PresetBrowser, DeletingTheCurrentPresetRemovesItAndBlanksTheName)
{
    // Saving makes Doomed the current preset, which delete mode then targets.
    ASSERT_TRUE (library().savePreset ("Doomed"));
    browser->open (editorArea, qvt::deletePreset, 1.0f);
    ASSERT_TRUE (browser->isVisible());
    EXPECT_NE (editor_test::findLabelStartingWith (*browser, "Delete preset: Doomed?"), nullptr);

    auto* remove = findButton (*browser, "Delete");
    ASSERT_NE (remove, nullptr);
    remove->triggerClick();
    pumpMessages (50);

    EXPECT_FALSE (userFile ("Doomed").exists());
    // The name falls back to a single space, and the current file to an empty File.
    EXPECT_EQ (library().presetName.toString(), " ");
    EXPECT_EQ (library().currentPreset, juce::File());
    EXPECT_FALSE (browser->isVisible());
}

TEST_F (PresetBrowser, DeleteDoesNotOpenWithoutACurrentPresetFile)
{
    // The fixture's fresh library has no current preset file, so delete mode must not open.
    browser->open (editorArea, qvt::deletePreset, 1.0f);
    EXPECT_FALSE (browser->isVisible());
    EXPECT_EQ (browser->getMode(), qvt::closed);
}

TEST_F (PresetBrowser, DeleteNeverRemovesThePresetFolderWhenTheFileVanished)
{
    // A library whose folder is empty apart from the preset, so that a
    // delete aimed at the folder would succeed.
    auto config = qvt::makePresetsConfig (*processor);
    config.folder = home.folder.getChildFile ("Lonely");
    qvt::Presets lonely (config);
    const auto file = config.folder.getChildFile ("Only.tovalen");
    ASSERT_TRUE (file.replaceWithText ("<STATE/>"));
    lonely.currentPreset = file;

    // A second overlay on the lonely library, placed in the same parent.
    qvt::PresetBrowserComponent overlay (lonely);
    parent.addChildComponent (overlay);
    overlay.open (editorArea, qvt::deletePreset, 1.0f);
    ASSERT_TRUE (overlay.isVisible());

    // The file is removed while the dialog is open, so Delete finds nothing at the current path.
    ASSERT_TRUE (file.deleteFile());
    findButton (overlay, "Delete")->triggerClick();
    pumpMessages (50);

    // The folder must survive, and the dialog still closes.
    EXPECT_TRUE (config.folder.isDirectory());
    EXPECT_FALSE (overlay.isVisible());
}

TEST_F (PresetBrowser, EscapeOrAPressOnTheDimmedAreaCloses)
{
    browser->open (editorArea, qvt::browse, 1.0f);
    // Other keys are consumed by the overlay but leave it open.
    EXPECT_TRUE (browser->keyPressed (juce::KeyPress ('a', {}, 'a')));
    EXPECT_TRUE (browser->isVisible());
    EXPECT_TRUE (browser->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (browser->isVisible());

    browser->open (editorArea, qvt::browse, 1.0f);
    auto* panel = browser->getContent();
    // A press inside the panel, converted to the browser's coordinates, keeps it open; a press at
    // (2, 2) on the dimmed area outside the panel closes it.
    browser->mouseDown (tovalen_test::mouseAt (*panel, 5.0f, 5.0f).getEventRelativeTo (browser.get()));
    EXPECT_TRUE (browser->isVisible());
    browser->mouseDown (tovalen_test::mouseAt (*browser, 2.0f, 2.0f));
    EXPECT_FALSE (browser->isVisible());

    // Escape typed in the name field reaches the overlay, which closes.
    browser->open (editorArea, qvt::save, 1.0f);
    auto& field = nameField();
    // The field returns false, leaving the key unhandled by it.
    EXPECT_FALSE (field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (browser->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (browser->isVisible());
}
