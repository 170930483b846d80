#pragma once

#include "presets/ContainerComponent.h"
#include "presets/ListBoxComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qvt
{

class Presets;

enum PresetBrowserMode
{
    closed = -1,
    browse = 0,
    save = 1,
    deletePreset = 2,
};

// Overlay inside the editor for browsing, saving and deleting presets. It
// dims the area it covers and shows its controls on a panel in the middle;
// Escape or a press on the dimmed part closes it.
class PresetBrowserComponent : public juce::Component
{
public:
    explicit PresetBrowserComponent (Presets&);
    ~PresetBrowserComponent() override;

    // Opens the panel for `mode` over `areaInParent`. Opening the mode that is
    // already open closes instead; delete opens only when the current preset
    // is an existing file.
    void open (juce::Rectangle<int> areaInParent, int mode, float scaleToUse);
    void close();

    int getMode() const noexcept { return mode; }
    juce::Component* getContent() const noexcept { return content.get(); }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    void buildBrowsePanel (next::ContainerComponent& root, int contentWidth, int listHeight);
    void buildSavePanel (next::ContainerComponent& root, int contentWidth, const juce::String& currentName);
    void buildDeletePanel (next::ContainerComponent& root, int contentWidth, const juce::String& currentName);
    void confirmSave();
    void deleteCurrentPreset();

    std::unique_ptr<juce::Component> content;
    Presets& presets;
    int mode = closed;

public:
    // Where the overlay goes, in the parent's coordinates, and the panel's
    // scale; the owner sets them and passes them back to open().
    juce::Rectangle<int> area;
    float scale = 1.0f;

private:
    // Controls of the save panel; they live in `content`.
    juce::TextEditor* nameField = nullptr;
    juce::Label* saveMessage = nullptr;
    juce::TextButton* saveButton = nullptr;
    juce::TextButton* overwriteButton = nullptr;
    next::ContainerComponent* saveButtonRow = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserComponent)
};

} // namespace qvt
