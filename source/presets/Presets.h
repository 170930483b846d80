#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace qvt
{

struct PresetEntry
{
    juce::String name;
    juce::File file;
};

struct PresetsConfig
{
    juce::File folder;
    juce::String extension;
    std::function<juce::ValueTree()> getState;
    std::function<bool (juce::ValueTree)> setState;
    juce::AudioProcessor* processor = nullptr;
};

// The configuration this plug-in uses: <documents>/<processor name>/Presets,
// extension "tovalen", state through createStateXml / applyStateXml.
PresetsConfig makePresetsConfig (juce::AudioProcessor&);

// Preset files on disk: lists, loads, saves and steps through them, installs
// the built-in presets, and keeps the current preset's name with a marker
// that shows whether the parameters changed since it was loaded or saved.
// Everything but audioProcessorParameterChanged runs on the message thread.
class Presets : public juce::AudioProcessorListener, public juce::Timer
{
public:
    explicit Presets (const PresetsConfig&);
    ~Presets() override;

    // "[All]", then "Factory" and "User" when they exist, then other folders.
    juce::StringArray getCategories() const;
    juce::Array<PresetEntry> getPresets (const juce::String& category) const;

    // A file that is missing, not a regular file, too large or not a parsable
    // document changes nothing, the current preset included, and gives false.
    bool loadPreset (const juce::File&);

    // Loads the built-in factory preset of this name (its file name without
    // the extension) from the plug-in's own data, whether or not the preset
    // folder exists; false for a name that is not one.
    bool loadFactoryPreset (const juce::String& name);
    static juce::StringArray getFactoryPresetNames();

    // True only when the file was really written.
    bool savePreset (const juce::String& name);

    // -1 previous, +1 next, wrapping around the concatenated category lists.
    void loadRelative (int step);

    PresetEntry getCurrentPreset() const;

    // The file a preset of this name is saved to, or juce::File{} when the
    // name would not stay inside the "User" folder.
    juce::File getUserPresetFile (const juce::String& name) const;

    void updatePresetName (bool changed);
    void installFactoryPresets();

    // A name usable as a single file name inside its folder: not empty, no
    // path separator, not "." or "..", not starting with "~".
    static bool isSafeName (const juce::String& name);

    // AudioProcessorListener: may be called on any thread, touches atomics only.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

    void timerCallback() override;

    juce::Value presetName;
    const char* changedMarker = "*";
    PresetsConfig config;
    std::atomic<bool> changedFlag { false };
    std::atomic<std::uint64_t> tickCount { 0 };
    juce::File currentPreset;

private:
    // Loads `file` when it is a readable document; false leaves everything as it was.
    bool loadIfDocument (const juce::File&);
    // Applies a parsed document and makes `file` the current preset.
    bool applyDocument (juce::XmlElement&, const juce::File& file);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Presets)
};

} // namespace qvt
