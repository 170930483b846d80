#include "presets/PresetBar.h"

#include "presets/Presets.h"

namespace qvt
{

namespace
{
bool startDetached (const juce::StringArray& arguments)
{
    // The child keeps running after this object goes; its output is dropped.
    juce::ChildProcess process;
    return process.start (arguments, 0);
}
} // namespace

PresetBar::PresetBar (Presets& library)
    : presets (library),
      browser (library),
      launchProcess (startDetached)
{
    presetNameButton.value.referTo (presets.presetName);

    presetNameButton.setTooltip ("Show preset browser. Right-click to reveal in file explorer. Scroll for prev/next");
    previousButton.setTooltip ("Load previous preset");
    nextButton.setTooltip ("Load next preset");
    saveButton.setTooltip ("Save preset...");
    deleteButton.setTooltip ("Delete current preset...");

    presetNameButton.onClick = [this] { browser.open (browser.area, browse, browser.scale); };
    presetNameButton.onRightClick = [this] { revealInFileManager(); };
    presetNameButton.onWheel = [this] (bool up) { presets.loadRelative (up ? -1 : 1); };
    previousButton.onClick = [this] { presets.loadRelative (-1); };
    nextButton.onClick = [this] { presets.loadRelative (1); };
    saveButton.onClick = [this] { browser.open (browser.area, save, browser.scale); };
    deleteButton.onClick = [this] { browser.open (browser.area, deletePreset, browser.scale); };

    previousButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
}

PresetBar::~PresetBar() = default;

juce::File PresetBar::getFileToReveal() const
{
    if (presets.currentPreset != juce::File() && presets.currentPreset.existsAsFile())
        return presets.currentPreset;
    return presets.config.folder;
}

void PresetBar::revealInFileManager()
{
    const auto target = getFileToReveal();

#if JUCE_LINUX || JUCE_BSD
    // The framework's reveal hands the path to a shell, where a folder named
    // "$(...)" would run a command. Start the opener directly instead; like
    // the framework, show a file's folder.
    const auto folder = target.isDirectory() ? target : target.getParentDirectory();
    if (folder.isDirectory() && launchProcess)
        launchProcess ({ "xdg-open", folder.getFullPathName() });
#else
    target.revealToUser();
#endif
}

} // namespace qvt
