#include "presets/Presets.h"

#include "presets/FactoryPresets.h"
#include "presets/StateDocument.h"

#include <algorithm>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace qvt
{

namespace
{
constexpr const char* allCategory = "[All]";
constexpr const char* factoryFolderName = "Factory";
constexpr const char* userFolderName = "User";
constexpr int refreshPeriodMs = 50;
// Name updates are followed by this many ticks in which change notifications
// are ignored, so a load's own notifications never mark the preset changed.
constexpr std::uint64_t quietTicks = 2;
// State documents are about a kilobyte; anything far larger is not one.
constexpr juce::int64 maxPresetFileBytes = 1024 * 1024;

// A regular file, not a folder, FIFO or device: reading one of those could
// block the message thread or never end.
bool isRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    struct stat info;
    return file.getFullPathName().isNotEmpty()
        && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
        && S_ISREG (info.st_mode);
   #endif
}

// The child of `parent` called `name`, or juce::File{} when the name would
// resolve anywhere else ("~x" is a home path on Linux, "a/b" or ".." climb).
juce::File childInside (const juce::File& parent, const juce::String& name)
{
    if (! Presets::isSafeName (name))
        return {};

    const auto child = parent.getChildFile (name);
    return child.getParentDirectory() == parent ? child : juce::File {};
}

// Folder entries sorted by name, case-insensitively, as a Windows listing
// shows them; symbolic links are never followed into.
juce::Array<juce::File> sortedEntries (const juce::File& folder, int whatToLookFor)
{
    juce::Array<juce::File> entries;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", whatToLookFor, juce::File::FollowSymlinks::no))
        entries.add (entry.getFile());

    // Names equal but for case ("Pad", "pad") keep a fixed order as well.
    std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b)
               {
                   const auto byName = a.getFileName().compareIgnoreCase (b.getFileName());
                   return byName != 0 ? byName < 0 : a.getFileName().compare (b.getFileName()) < 0;
               });
    return entries;
}

bool isRealFolder (const juce::File& file)
{
    return file.isDirectory() && ! file.isSymbolicLink();
}

void collectPresets (const juce::File& folder, const juce::String& wildcard, juce::Array<PresetEntry>& result)
{
    for (const auto& entry : sortedEntries (folder, juce::File::findFilesAndDirectories))
    {
        if (isRealFolder (entry))
            collectPresets (entry, wildcard, result);
        else if (entry.getFileName().matchesWildcard (wildcard, ! juce::File::areFileNamesCaseSensitive())
                 && isRegularFile (entry))
            result.add ({ entry.getFileNameWithoutExtension(), entry });
    }
}

// Writes `size` bytes to a temporary file beside `target`, flushes it to disk
// and only then moves it over the target, so a failed write leaves the old
// file as it was and is reported as a failure.
bool writeFileSafely (const juce::File& target, const void* data, size_t size)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        // No buffering: each write goes straight to the file, so a short
        // write shows in write()'s result rather than being lost in a flush.
        juce::FileOutputStream out (temporary.getFile(), 0);
        if (! out.openedOk())
            return false;

        if (size > 0 && ! out.write (data, size))
            return false;

        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != (juce::int64) size)
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

// Reads a preset file as a document; null for anything that is not one.
std::unique_ptr<juce::XmlElement> readPresetDocument (const juce::File& file)
{
    if (! isRegularFile (file) || file.getSize() > maxPresetFileBytes)
        return {};

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    juce::MemoryBlock bytes;
    // Read one byte more than allowed so that a file grown since the size
    // check is still refused.
    in.readIntoMemoryBlock (bytes, maxPresetFileBytes + 1);
    if ((juce::int64) bytes.getSize() > maxPresetFileBytes)
        return {};

    return parseStateBytes (bytes.getData(), bytes.getSize());
}

// ValueTrees have no text nodes; a hand-edited file may contain some.
void removeTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        removeTextElements (*child);
}

juce::File presetRootFolder (juce::AudioProcessor& processor)
{
    auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (documents == juce::File())
        documents = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    if (documents == juce::File())
        documents = juce::File::getSpecialLocation (juce::File::tempDirectory);

    return documents.getChildFile (processor.getName()).getChildFile ("Presets");
}
} // namespace

PresetsConfig makePresetsConfig (juce::AudioProcessor& processor)
{
    PresetsConfig config;
    config.folder = presetRootFolder (processor);
    config.extension = "tovalen";
    config.getState = [&processor]
    {
        if (auto xml = createStateXml (processor))
            return juce::ValueTree::fromXml (*xml);
        return juce::ValueTree {};
    };
    config.setState = [&processor] (juce::ValueTree state)
    {
        if (auto xml = state.createXml())
            applyStateXml (processor, *xml);
        // The name is shown unmarked after a load.
        return false;
    };
    config.processor = &processor;
    return config;
}

Presets::Presets (const PresetsConfig& configToUse)
    : config (configToUse)
{
    config.folder.createDirectory();

    if (config.processor != nullptr)
        config.processor->addListener (this);

    startTimer (refreshPeriodMs);
}

Presets::~Presets()
{
    stopTimer();

    if (config.processor != nullptr)
        config.processor->removeListener (this);
}

bool Presets::isSafeName (const juce::String& name)
{
    return name.isNotEmpty()
        && name != "." && name != ".."
        && ! name.containsAnyOf ("/\\")
        && ! name.startsWithChar ('~');
}

juce::StringArray Presets::getCategories() const
{
    juce::StringArray categories;
    for (const auto& entry : sortedEntries (config.folder, juce::File::findDirectories))
        if (isRealFolder (entry))
            categories.add (entry.getFileName());

    for (auto* special : { userFolderName, factoryFolderName })
    {
        if (categories.contains (special))
        {
            categories.removeString (special);
            categories.insert (0, special);
        }
    }

    categories.insert (0, allCategory);
    return categories;
}

juce::Array<PresetEntry> Presets::getPresets (const juce::String& category) const
{
    const auto searchFolder = category == allCategory ? config.folder : childInside (config.folder, category);

    juce::Array<PresetEntry> result;
    if (isRealFolder (searchFolder) || searchFolder == config.folder)
        collectPresets (searchFolder, "*." + config.extension, result);
    return result;
}

bool Presets::loadPreset (const juce::File& file)
{
    return loadIfDocument (file);
}

bool Presets::loadIfDocument (const juce::File& file)
{
    if (! config.setState)
        return false;

    auto xml = readPresetDocument (file);
    if (xml == nullptr)
        return false;
    return applyDocument (*xml, file);
}

bool Presets::applyDocument (juce::XmlElement& xml, const juce::File& file)
{
    removeTextElements (xml);
    const auto changed = config.setState (juce::ValueTree::fromXml (xml));
    currentPreset = file;
    updatePresetName (changed);
    return true;
}

juce::StringArray Presets::getFactoryPresetNames()
{
    juce::StringArray names;
    for (const auto& preset : factoryPresets)
        names.add (juce::String (preset.fileName).upToLastOccurrenceOf (".", false, false));
    return names;
}

bool Presets::loadFactoryPreset (const juce::String& name)
{
    if (! config.setState)
        return false;

    const auto names = getFactoryPresetNames();
    const int index = names.indexOf (name);
    if (index < 0)
        return false;

    const auto& preset = factoryPresets[static_cast<size_t> (index)];
    auto xml = parseStateText (juce::String::fromUTF8 (preset.data, static_cast<int> (preset.size)));
    if (xml == nullptr)
        return false;
    // The file it is installed as, even where it could not be installed.
    return applyDocument (*xml, config.folder.getChildFile (factoryFolderName).getChildFile ("0").getChildFile (preset.fileName));
}

bool Presets::savePreset (const juce::String& name)
{
    if (! config.getState)
        return false;

    const auto target = getUserPresetFile (name);
    if (target == juce::File())
        return false;

    if (! target.getParentDirectory().createDirectory().wasOk())
        return false;

    const auto xml = config.getState().createXml();
    // An empty file would replace a good preset on overwrite; there is nothing to save.
    if (xml == nullptr)
        return false;

    const auto text = xml->toString(); // declaration, blank line, two-space indent, CRLF
    if (! writeFileSafely (target, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;

    currentPreset = target;
    updatePresetName (false);
    return true;
}

void Presets::loadRelative (int step)
{
    juce::Array<juce::File> files;
    for (const auto& category : getCategories())
        for (const auto& entry : getPresets (category))
            files.add (entry.file);

    const auto count = (juce::int64) files.size();
    if (count == 0)
        return;

    // Exact comparison: on a case-sensitive file system "Pad" and "pad" are
    // two presets, and stepping from one must not land on itself.
    juce::int64 position = -1;
    for (int i = 0; i < files.size(); ++i)
    {
        if (files.getReference (i).getFullPathName() == currentPreset.getFullPathName())
        {
            position = i;
            break;
        }
    }

    auto index = (((position + step) % count) + count) % count;
    const auto direction = step < 0 ? -1 : 1;

    // A file that cannot be loaded is passed over, so one broken file cannot
    // stop stepping through the rest.
    for (juce::int64 attempt = 0; attempt < count; ++attempt)
    {
        if (loadIfDocument (files.getReference ((int) index)))
            return;
        index = (((index + direction) % count) + count) % count;
    }
}

PresetEntry Presets::getCurrentPreset() const
{
    return { currentPreset.getFileNameWithoutExtension(),
             isRegularFile (currentPreset) ? currentPreset : config.folder };
}

juce::File Presets::getUserPresetFile (const juce::String& name) const
{
    if (! isSafeName (name))
        return {};

    const auto userFolder = config.folder.getChildFile (userFolderName);
    return childInside (userFolder, name + "." + config.extension);
}

void Presets::updatePresetName (bool changed)
{
    const auto name = currentPreset.getFileNameWithoutExtension();
    const juce::String marker = (name.isNotEmpty() && changed) ? changedMarker : " ";
    presetName = marker + name;
    changedFlag.store (false);
    tickCount.store (0);
}

void Presets::installFactoryPresets()
{
    const auto factoryFolder = config.folder.getChildFile (factoryFolderName).getChildFile ("0");
    factoryFolder.createDirectory();

    if (! factoryFolder.isDirectory())
        return;

    for (const auto& preset : factoryPresets)
    {
        if (preset.size == 0)
            continue;

        const auto target = childInside (factoryFolder, preset.fileName);
        // Existing files are kept, so edits to a factory preset survive.
        if (target == juce::File() || target.existsAsFile())
            continue;

        writeFileSafely (target, preset.data, preset.size);
    }
}

void Presets::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    // Any thread, the audio thread included: atomics only.
    if (tickCount.load() >= quietTicks)
        changedFlag.store (true);
}

void Presets::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) {}

void Presets::timerCallback()
{
    ++tickCount;

    bool expected = true;
    if (changedFlag.compare_exchange_strong (expected, false))
        updatePresetName (true);
}

} // namespace qvt
