#pragma once

#include "editor/widgets/ValueTextButton.h"
#include "presets/PresetBrowserComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qvt
{

class Presets;

// The editor's row of preset controls: the current preset's name (opens the
// browser, right click reveals the file, wheel steps), previous and next,
// save and delete. Not a component: the editor adds and places the buttons
// and the browser overlay.
class PresetBar
{
public:
    // Starts a program from an argument list (program first), without a shell.
    using ProcessLauncher = std::function<bool (const juce::StringArray& arguments)>;

    explicit PresetBar (Presets&);
    ~PresetBar();

    // The current preset file when it exists, otherwise the preset folder.
    juce::File getFileToReveal() const;

    // Shows getFileToReveal() in the platform's file manager.
    void revealInFileManager();

    Presets& presets;
    PresetBrowserComponent browser;
    ValueTextButton presetNameButton;
    juce::TextButton previousButton { "<" };
    juce::TextButton nextButton { ">" };
    juce::TextButton saveButton { "+" };
    juce::TextButton deleteButton { "-" };

    // Used on Linux to start the file manager; tests replace it.
    ProcessLauncher launchProcess;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};

} // namespace qvt
