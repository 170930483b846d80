/*
 * Shows an overlay over part of the editor with one of three panels: a two-list preset browser, a
 * save form or a delete confirmation. open() throws away the previous panel, builds a new scaled
 * ContainerComponent as `content`, fills it through the matching build function, and then lays it
 * out through resized(). The save panel's raw pointers point into `content`, and open() resets
 * them each time. Presses on the dimmed area, Escape, Cancel and a finished save or delete all end
 * in close(), which only hides the overlay.
 */
#include "presets/PresetBrowserComponent.h"

#include "presets/FileNameInputFilter.h"
#include "presets/Presets.h"

namespace qvt
{

namespace
{
constexpr int panelGap = 8;
constexpr int panelInset = 16;
constexpr int rowHeight = 24;
constexpr int buttonWidth = 80;
// The panel's content leaves this much of the overlay's width free.
constexpr int contentMargin = 64;
constexpr int maximumListHeight = 400;

// Column layout shared by the save and delete panels. Their button rows copy it and only clear
// `direction`, so the gap and sizes stay the same between the column and the row.
next::ContainerLayout columnLayout (int defaultHeight)
{
    return { true, panelGap, buttonWidth, defaultHeight, 0, 0, 0, 0 };
}

std::unique_ptr<juce::Label> makeTitle (const juce::String& text)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    label->setFont (label->getFont().boldened());
    return label;
}
} // namespace

PresetBrowserComponent::PresetBrowserComponent (Presets& library) : presets (library)
{
    // Hidden until open(). It takes keyboard focus so that Escape reaches keyPressed().
    setVisible (false);
    setWantsKeyboardFocus (true);
}

PresetBrowserComponent::~PresetBrowserComponent() = default;

void PresetBrowserComponent::open (juce::Rectangle<int> areaInParent, int newMode, float scaleToUse)
{
    // Opening the mode that is already shown acts as a toggle and closes the overlay.
    if (newMode == mode)
    {
        close();
        return;
    }

    const auto current = presets.getCurrentPreset();
    // getCurrentPreset() returns the preset folder instead of a file when the current preset is
    // not a regular file. This check keeps the delete panel from opening in that case.
    if (newMode == deletePreset && ! current.file.existsAsFile())
        return;

    // A panel scaled by zero or less could never be seen or closed from inside.
    if (! (scaleToUse > 0.0f))
        scaleToUse = 1.0f;

    mode = newMode;
    // These are cleared before the old panel is destroyed below, so they never point into a dead
    // panel. Only the save panel sets them again.
    nameField = nullptr;
    saveMessage = nullptr;
    saveButton = nullptr;
    overwriteButton = nullptr;
    saveButtonRow = nullptr;

    auto root = std::make_unique<next::ContainerComponent> (
        next::ContainerLayout { true, panelGap, 0, 0, panelInset, panelInset, panelInset, panelInset });
    auto& panel = *root;
    // Assigning here destroys the previous panel together with its children and their callbacks.
    content = std::move (root);
    content->setTransform (juce::AffineTransform::scale (scaleToUse));

    addAndMakeVisible (*content);
    setBounds (areaInParent);
    setVisible (true);
    toFront (true);

    // For example, a 600-wide area gives 536, and an area 64 wide or narrower gives 0.
    const int contentWidth = areaInParent.getWidth() > contentMargin ? areaInParent.getWidth() - contentMargin : 0;

    // The list height is divided by the scale so that it fills about two thirds of the area once
    // transformed. A 500-high area gives 330 at scale 1; at scale 0.5 it gives 660, which is
    // capped to 400.
    if (mode == browse)
        buildBrowsePanel (panel, contentWidth,
                          juce::jmin (maximumListHeight, static_cast<int> (areaInParent.getHeight() * (0.66 / scaleToUse))));
    else if (mode == save)
        buildSavePanel (panel, contentWidth, current.name);
    else if (mode == deletePreset)
        buildDeletePanel (panel, contentWidth, current.name);

    // Called directly because setBounds() does not call resized() when the size is unchanged.
    resized();
}

void PresetBrowserComponent::close()
{
    // `content` and the save pointers stay alive until the next open().
    mode = closed;
    setVisible (false);
}

void PresetBrowserComponent::buildBrowsePanel (next::ContainerComponent& root, int contentWidth, int listHeight)
{
    auto categories = std::make_unique<ListBoxComponent>();
    auto presetList = std::make_unique<ListBoxComponent>();
    auto* list = presetList.get();

    for (const auto& category : presets.getCategories())
    {
        // Selecting a category refills the preset list. `list` is a raw pointer, but it lives in
        // the same panel as this list box, so both are destroyed together.
        categories->addItem (category, [this, list, category]
                             {
                                 list->clear();
                                 for (const auto& entry : presets.getPresets (category))
                                 {
                                     const auto file = entry.file;
                                     // The file is captured by value, so each row loads its own
                                     // file however the list changes later.
                                     list->addItem (entry.name, [this, file] { presets.loadPreset (file); });
                                 }
                             });
    }

    // "[All]" comes first: selecting it fills the preset list with everything.
    categories->selectRow (0);

    auto& row = root.addContainer ({ false, panelGap, buttonWidth, listHeight, 0, 0, 0, 0 });
    // The lists split the width at 33% and 66%; for example, 536 gives 176 and 353, leaving room
    // for the gap.
    row.addOwnedChild (std::move (categories), static_cast<int> (contentWidth * 0.33));
    row.addOwnedChild (std::move (presetList), static_cast<int> (contentWidth * 0.66));
}

void PresetBrowserComponent::buildSavePanel (next::ContainerComponent& root, int contentWidth, const juce::String& currentName)
{
    auto& column = root.addContainer (columnLayout (rowHeight));
    column.addOwnedChild (makeTitle ("Save Preset"), 0);

    auto field = std::make_unique<juce::TextEditor>();
    field->setText (currentName, false);
    field->setSelectAllWhenFocused (true);
    // Escape is not consumed by the editor, so it reaches the overlay's keyPressed() and closes
    // the panel.
    field->setEscapeAndReturnKeysConsumed (false);
    // The editor takes ownership of the filter.
    field->setInputFilter (new FileNameInputFilter(), true);
    nameField = &column.addOwnedChild (std::move (field), contentWidth);

    saveMessage = &column.addOwnedChild (std::make_unique<juce::Label>(), contentWidth);

    auto layout = column.getLayout();
    layout.direction = false;
    saveButtonRow = &column.addContainer (layout);
    auto& cancel = saveButtonRow->addOwnedChild (std::make_unique<juce::TextButton> ("Cancel"), 0);
    saveButton = &saveButtonRow->addOwnedChild (std::make_unique<juce::TextButton> ("Save"), 0);
    overwriteButton = &saveButtonRow->addOwnedChild (std::make_unique<juce::TextButton> ("Overwrite"), 0);
    // Overwrite stays hidden until confirmSave() finds that the name is already taken.
    overwriteButton->setVisible (false);

    cancel.onClick = [this] { close(); };
    saveButton->onClick = [this] { confirmSave(); };
    overwriteButton->onClick = [this] { confirmSave(); };

    nameField->onReturnKey = [this]
    {
        // Return presses whichever button is current: Overwrite once the overwrite question is
        // showing, otherwise Save.
        if (overwriteButton->isVisible())
            overwriteButton->triggerClick();
        else
            saveButton->triggerClick();
    };

    // Any edit withdraws a pending overwrite question.
    nameField->onTextChange = [this]
    {
        saveButton->setEnabled (true);
        overwriteButton->setVisible (false);
        saveMessage->setText ({}, juce::dontSendNotification);
        // The row is laid out again because a button's visibility changed.
        saveButtonRow->layout (true);
    };

    nameField->grabKeyboardFocus();
}

void PresetBrowserComponent::confirmSave()
{
    if (nameField == nullptr)
        return;

    const auto name = nameField->getText().trim();
    if (name.isEmpty())
        return;

    // An unsafe name gives an empty File, which never exists. It therefore skips the question, and
    // the panel closes whatever savePreset() returns.
    const bool exists = presets.getUserPresetFile (name).existsAsFile();

    // Saving is two steps. The first press on an existing name disables Save and asks the
    // question; the next press, with Save disabled, writes the file.
    if (exists && saveButton->isEnabled())
    {
        saveButton->setEnabled (false);
        overwriteButton->setVisible (true);
        saveMessage->setText ("Overwrite existing preset: " + name + "?", juce::dontSendNotification);
        // The panel is laid out again so the now-visible Overwrite button gets its place.
        resized();
        return;
    }

    presets.savePreset (name);
    close();
}

void PresetBrowserComponent::buildDeletePanel (next::ContainerComponent& root, int contentWidth, const juce::String& currentName)
{
    auto& column = root.addContainer (columnLayout (rowHeight));
    column.addOwnedChild (makeTitle ("Delete Preset"), contentWidth);
    column.addOwnedChild (std::make_unique<juce::Label> (juce::String(), "Delete preset: " + currentName + "?"), contentWidth);

    auto layout = column.getLayout();
    layout.direction = false;
    auto& buttons = column.addContainer (layout);
    auto& cancel = buttons.addOwnedChild (std::make_unique<juce::TextButton> ("Cancel"), 0);
    auto& remove = buttons.addOwnedChild (std::make_unique<juce::TextButton> ("Delete"), 0);

    cancel.onClick = [this] { close(); };
    remove.onClick = [this] { deleteCurrentPreset(); };
    // Focus on Delete means Return confirms the deletion at once.
    remove.grabKeyboardFocus();
}

void PresetBrowserComponent::deleteCurrentPreset()
{
    // Looked up again: the file may have gone since the panel opened, and
    // then the library hands back the preset folder, which must survive.
    const auto current = presets.getCurrentPreset();
    if (current.file.existsAsFile() && current.file.deleteFile())
    {
        // With no current preset, updatePresetName() shows a blank, unmarked name.
        presets.currentPreset = juce::File();
        presets.updatePresetName (false);
    }
    close();
}

void PresetBrowserComponent::mouseDown (const juce::MouseEvent& e)
{
    if (content == nullptr)
        return;

    auto* pressed = e.originalComponent;
    // Presses on the panel or any control inside it are ignored; only a press on the dimmed area
    // closes the overlay.
    if (pressed == content.get() || content->isParentOf (pressed))
        return;

    close();
}

void PresetBrowserComponent::paint (juce::Graphics& g)
{
    const auto background = findColour (juce::ResizableWindow::backgroundColourId);
    // The dim layer is the background colour brightened, at alpha 178 of 255. The panel itself is
    // drawn in the plain background colour.
    g.fillAll (background.brighter (0.4f).withAlpha (static_cast<juce::uint8> (178)));

    if (content != nullptr)
    {
        g.setColour (background);
        g.fillRoundedRectangle (content->getBoundsInParent().toFloat(), 4.0f);
    }
}

bool PresetBrowserComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
        close();

    // Nothing typed while the overlay is up reaches the editor or the host.
    return true;
}

void PresetBrowserComponent::resized()
{
    auto* panel = dynamic_cast<next::ContainerComponent*> (content.get());
    // The panel is laid out only while it is a child of this overlay; before the first open()
    // `content` is null.
    if (panel != nullptr && panel->getParentComponent() == this)
    {
        panel->layout (true);
        // Centres the panel within the overlay at the size that layout() gave it.
        panel->centreWithSize (panel->getWidth(), panel->getHeight());
    }
}

} // namespace qvt
