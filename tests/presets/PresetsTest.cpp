/*
 * Exercises the plugin's preset manager through a real processor in a temporary home. It covers
 * installing the factory files on first start, saving user presets as CRLF XML, listing categories
 * and presets, and stepping with loadRelative. It also covers marking the name after edits and
 * refusing bad files, names and writes. The fixture derives the Factory/0 and User folders from
 * the preset folder. The helpers turn entries into names, files into bytes and categories into the
 * flat stepping order. Each test builds its own processor, and the factory files are expected on
 * disk as soon as a processor exists.
 */
#include "PresetTestSupport.h"

#include "presets/FactoryPresets.h"
#include "presets/StateDocument.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace presets_test;

namespace
{
class PresetsTest : public TemporaryHomeTest
{
protected:
    // The factory files are expected in a subfolder named "0" inside Factory, not directly in
    // Factory.
    juce::File factoryFolder() const { return presetFolder().getChildFile ("Factory").getChildFile ("0"); }
    juce::File userFolder() const { return presetFolder().getChildFile ("User"); }
};

juce::StringArray namesOf (const juce::Array<qvt::PresetEntry>& entries)
{
    juce::StringArray names;
    for (const auto& entry : entries)
        names.add (entry.name);
    return names;
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Lists files only, recursively and without following symlinks, sorted case-sensitively, so that
// two snapshots taken at different times compare equal.
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                           juce::File::FollowSymlinks::no))
        paths.add (entry.getFile().getFullPathName());
    paths.sort (false);
    return paths;
}

// Every file loadRelative walks through, in its order.
juce::Array<juce::File> steppingList (qvt::Presets& presets)
{
    juce::Array<juce::File> files;
    for (const auto& category : presets.getCategories())
        for (const auto& entry : presets.getPresets (category))
            files.add (entry.file);
    return files;
}

// The ASSERTs in this void helper end only the helper, not the calling test.
void writeTextFile (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (text));
}
} // namespace

TEST_F (PresetsTest, FirstStartInstallsTheFactoryPresetsByteForByte)
{
    AudioPluginAudioProcessor processor;
    auto& presets = processor.getPresets();

    EXPECT_EQ (presets.config.folder, presetFolder());
    EXPECT_EQ (presets.config.extension, "tovalen");
    ASSERT_TRUE (factoryFolder().isDirectory());

    const std::pair<const char*, juce::int64> tabled[] = {
        { "00 Default.tovalen", 1126 },           { "Background.tovalen", 1068 },
        { "Crystals 01 Up.tovalen", 1093 },       { "Crystals 02 Dual.tovalen", 1081 },
        { "Crystals 03 Dual Wet.tovalen", 1066 }, { "Delay 01 Dotted Stereo.tovalen", 1068 },
        { "Delay 02 Simple Dual.tovalen", 1053 }, { "Delay 03 Resonant Echoes.tovalen", 1136 },
        { "FX 01 Resonant.tovalen", 1095 },       { "FX 02 Broken.tovalen", 1078 },
        { "Set Shimmer to Max 1.tovalen", 1037 }, { "Set Shimmer to Max 2.tovalen", 1050 },
        { "Shimmer 01 Short.tovalen", 1094 },     { "Shimmer 02 Medium.tovalen", 1109 },
        { "Shimmer 03 Huge.tovalen", 1066 },
    };

    // Exactly fifteen files are expected, so an extra or leftover file in the factory folder fails
    // here.
    ASSERT_EQ (factoryFolder().getNumberOfChildFiles (juce::File::findFiles), 15);
    for (int i = 0; i < qvt::numFactoryPresets; ++i)
    {
        const auto file = factoryFolder().getChildFile (tabled[i].first);
        EXPECT_EQ (file.getSize(), tabled[i].second) << tabled[i].first;
        EXPECT_EQ (contentOf (file), juce::MemoryBlock (qvt::factoryPresets[i].data, qvt::factoryPresets[i].size))
            << tabled[i].first;
    }

    // "User" is not listed until a preset has been saved into it, as the categories test shows.
    EXPECT_EQ (presets.getCategories(), juce::StringArray ({ "[All]", "Factory" }));
    EXPECT_EQ (presets.getPresets ("Factory").size(), 15);
}

TEST_F (PresetsTest, SavingWritesACrlfFileIntoTheUserFolder)
{
    AudioPluginAudioProcessor processor;
    auto& presets = processor.getPresets();
    setOddValues (processor);

    ASSERT_TRUE (presets.savePreset ("Foo"));

    const auto file = userFolder().getChildFile ("Foo.tovalen");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (presets.currentPreset, file);
    // The name carries a leading space while unchanged; a '*' takes its place once a parameter
    // changes after a load.
    EXPECT_EQ (presets.presetName.toString(), " Foo");

    const auto text = file.loadFileAsString();
    // Unlike the LF factory files, a saved preset uses CRLF and the semver "1.1.0".
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<STATE plugin_semver=\"1.1.0\">\r\n"
                                  "  <PARAMETER id=\"delay_tempo_base\" value="))
        << text;
    EXPECT_TRUE (text.endsWith ("</STATE>\r\n"));
    // Once every CRLF pair is removed, no lone CR or LF may remain.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "every line ends in CRLF";
    // The saved text equals createStateXml's output, up to line endings and surrounding
    // whitespace.
    EXPECT_EQ (text.replace ("\r\n", "\n").trim(), qvt::createStateXml (processor)->toString().replace ("\r\n", "\n").trim());

    // The saved file brings the values back.
    const auto saved = parameterValues (processor);
    setOddValues (processor, 0.4f);
    // Guards against the second seed reproducing the saved values, which would let the reload
    // check pass without the file doing anything.
    ASSERT_NE (parameterValues (processor), saved);
    presets.loadPreset (file);
    EXPECT_EQ (parameterValues (processor), saved);
}

TEST_F (PresetsTest, CategoriesListFactoryThenUserThenOtherFoldersByName)
{
    AudioPluginAudioProcessor processor;
    auto& presets = processor.getPresets();

    ASSERT_TRUE (presets.savePreset ("Foo"));
    EXPECT_EQ (presets.getCategories(), juce::StringArray ({ "[All]", "Factory", "User" }));

    for (auto* name : { "zeta", "Alpha", "beta" })
        ASSERT_TRUE (presetFolder().getChildFile (name).createDirectory().wasOk());

    // After Factory and User, the other folders follow sorted without regard to case: Alpha, beta,
    // zeta.
    EXPECT_EQ (presets.getCategories(), juce::StringArray ({ "[All]", "Factory", "User", "Alpha", "beta", "zeta" }));
}

TEST_F (PresetsTest, PresetsAreListedByNameWithSubfoldersInPlace)
{
    AudioPluginAudioProcessor processor;
    auto& presets = processor.getPresets();

    for (auto* name : { "b", "C", "a", "Pad", "pad" })
        ASSERT_TRUE (presets.savePreset (name));
    writeTextFile (userFolder().getChildFile ("B folder").getChildFile ("inner.tovalen"), "<STATE/>");
    writeTextFile (userFolder().getChildFile (".tovalen"), "<STATE/>");
    writeTextFile (userFolder().getChildFile ("notes.txt"), "not a preset");
    writeTextFile (presetFolder().getChildFile ("loose.tovalen"), "<STATE/>");

    // A file named only by the extension keeps that whole name, and notes.txt is left out. The
    // subfolder's "inner" sits where "B folder" sorts, between a and b. Case is ignored, with Pad
    // before pad.
    EXPECT_EQ (namesOf (presets.getPresets ("User")),
               juce::StringArray ({ ".tovalen", "a", "inner", "b", "C", "Pad", "pad" }));

    // Files directly in the preset folder appear only under "[All]", after the folders that sort before them.
    const auto all = namesOf (presets.getPresets ("[All]"));
    // 15 factory files, the 7 user entries and the one loose file.
    EXPECT_EQ (all.size(), 15 + 7 + 1);
    EXPECT_EQ (all[0], "00 Default");
    // Index 15 works out because "loose" sorts after "Factory" and before "User" when case is
    // ignored.
    EXPECT_EQ (all[15], "loose");
    EXPECT_EQ (all[16], ".tovalen");
}

TEST_F (PresetsTest, ParameterChangeLaterThanTheQuietTicksMarksTheName)
{
    AudioPluginAudioProcessor processor;
    auto& presets = processor.getPresets();
    auto* wet = parameterWithId (processor, "wet");
    const auto preset = factoryFolder().getChildFile ("Background.tovalen");

    // Let the timer run long enough that a change would count, then load:
    // the load's own notifications must not mark the name.
    pumpMessages (300);
    presets.loadPreset (preset);
    EXPECT_EQ (presets.presetName.toString(), " Background");
    pumpMessages (300);
    EXPECT_EQ (presets.presetName.toString(), " Background");

    // A change right after a name update falls in the quiet ticks.
    presets.loadPreset (preset);
    // This change comes right after the load's name update, so it is expected to be ignored.
    wet->setValueNotifyingHost (0.11f);
    pumpMessages (300);
    EXPECT_EQ (presets.presetName.toString(), " Background");

    // A later change marks it.
    wet->setValueNotifyingHost (0.12f);
    // Polls in 20-step slices for up to 3000, so a slow timer still gets a chance to mark the
    // name.
    for (int waited = 0; waited < 3000 && presets.presetName.toString() != "*Background"; waited += 20)
        pumpMessages (20);
    EXPECT_EQ (presets.presetName.toString(), "*Background");

    // Saving clears the marker again.
    ASSERT_TRUE (presets.savePreset ("Mine"));
    EXPECT_EQ (presets.presetName.toString(), " Mine");
}

TEST_F (PresetsTest, StepsWrapAroundTheConcatenatedLists)
{
    AudioPluginAudioProcessor processor;
    auto& presets = processor.getPresets();
    const auto list = steppingList (presets);
    ASSERT_EQ (list.size(), 30); // "[All]" and "Factory" each hold the 15 factory files

    const auto current = [&presets] { return presets.getCurrentPreset().name; };

    // No current preset: next loads the first entry, previous the one before the last.
    presets.loadRelative (+1);
    EXPECT_EQ (presets.currentPreset, list[0]);
    // An empty File puts the manager back into the state with no current preset.
    presets.currentPreset = juce::File();
    presets.loadRelative (-1);
    // With 30 entries, index 28 is the fourteenth file of the "Factory" part.
    EXPECT_EQ (presets.currentPreset, list[28]);
    EXPECT_EQ (current(), "Shimmer 02 Medium");

    // From the last file of "[All]", next enters the "Factory" part at a file
    // that also stands first in "[All]", so the following next continues there.
    presets.loadPreset (list[14]);
    presets.loadRelative (+1);
    EXPECT_EQ (current(), "00 Default");
    presets.loadRelative (+1);
    EXPECT_EQ (current(), "Background");

    // From the first entry, previous goes to the very last one.
    presets.loadPreset (list[0]);
    presets.loadRelative (-1);
    // Wraps to list[29], the last file of the "Factory" part.
    EXPECT_EQ (current(), "Shimmer 03 Huge");
}

TEST_F (PresetsTest, StepMatchesTheCurrentPathExactly)
{
    AudioPluginAudioProcessor processor;
    auto& presets = processor.getPresets();
    // Two distinct files whose names differ only in case.
    ASSERT_TRUE (presets.savePreset ("Pad"));
    ASSERT_TRUE (presets.savePreset ("pad"));

    // "pad" is the last file of "[All]"; matching "Pad" in its place would load "pad" again forever.
    presets.loadPreset (userFolder().getChildFile ("pad.tovalen"));
    presets.loadRelative (+1);
    // The step must leave "[All]" and enter "Factory" at its first file.
    EXPECT_EQ (presets.currentPreset, factoryFolder().getChildFile ("00 Default.tovalen"));
}

TEST_F (PresetsTest, UnreadableFilesAreNotLoadsAndAreSteppedOver)
{
    AudioPluginAudioProcessor processor;
    auto& presets = processor.getPresets();
    ASSERT_TRUE (presets.savePreset ("A"));
    ASSERT_TRUE (presets.savePreset ("C"));
    writeTextFile (userFolder().getChildFile ("B.tovalen"), "this is not a document");

    // A document padded past the size limit.
    const auto big = userFolder().getChildFile ("Big.tovalen");
    // Just over 1 MiB of spaces between the tags.
    writeTextFile (big, "<STATE>" + juce::String::repeatedString (" ", 1024 * 1024) + "</STATE>");
    ASSERT_GT (big.getSize(), 1024 * 1024);

    // A lead byte that is not UTF-8 (its three skipped bytes keep the
    // document whole if the text is walked anyway), and a processing
    // instruction followed by text, on which the framework's parser never returns.
    const auto notUtf8 = userFolder().getChildFile ("NotUtf8.tovalen");
    const char notUtf8Text[] = "<STATE><PARAMETER id=\"wet\" value=\"0.1\"/>\xff"
                               "abc</STATE>";
    ASSERT_TRUE (notUtf8.replaceWithData (notUtf8Text, sizeof (notUtf8Text) - 1));
    const auto instruction = userFolder().getChildFile ("Instruction.tovalen");
    writeTextFile (instruction, "<STATE><?x?>b<PARAMETER id=\"wet\" value=\"0.1\"/></STATE>");

    // A FIFO would block a reader forever.
    const auto fifo = userFolder().getChildFile ("Fifo.tovalen");
    // A named pipe readable and writable by the owner only.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto a = userFolder().getChildFile ("A.tovalen");
    setOddValues (processor, 0.3f);
    // Loading A sets the baseline that each refused load must leave untouched.
    EXPECT_TRUE (presets.loadPreset (a));
    const auto values = parameterValues (processor);
    const auto name = presets.presetName.toString();

    // Also refused: a file that does not exist and the User folder itself.
    for (const auto& refused : { userFolder().getChildFile ("B.tovalen"), big, fifo, notUtf8, instruction,
                                 userFolder().getChildFile ("Missing.tovalen"), userFolder() })
    {
        EXPECT_FALSE (presets.loadPreset (refused)) << refused.getFileName();
        EXPECT_EQ (presets.currentPreset, a) << refused.getFileName();
        EXPECT_EQ (presets.presetName.toString(), name) << refused.getFileName();
        EXPECT_EQ (parameterValues (processor), values) << refused.getFileName();
    }

    // The FIFO is not even listed as a preset.
    EXPECT_FALSE (namesOf (presets.getPresets ("User")).contains ("Fifo"));

    // From A, next passes over B and Big and lands on C.
    presets.loadRelative (+1);
    EXPECT_EQ (presets.currentPreset, userFolder().getChildFile ("C.tovalen"));
}

TEST_F (PresetsTest, FactoryFilesComeBackWhenDeletedAndKeepTheirEdits)
{
    const auto edited = juce::String ("<STATE><PARAMETER id=\"wet\" value=\"0.25\"/></STATE>");
    {
        AudioPluginAudioProcessor processor;
        ASSERT_TRUE (factoryFolder().getChildFile ("Background.tovalen").deleteFile());
        ASSERT_TRUE (factoryFolder().getChildFile ("00 Default.tovalen").replaceWithText (edited));
    }

    AudioPluginAudioProcessor processor;
    // The deleted file comes back from the embedded data, while the edited one is left as it is.
    EXPECT_EQ (contentOf (factoryFolder().getChildFile ("Background.tovalen")),
               juce::MemoryBlock (qvt::factoryPresets[1].data, qvt::factoryPresets[1].size));
    EXPECT_EQ (factoryFolder().getChildFile ("00 Default.tovalen").loadFileAsString(), edited);
}

TEST_F (PresetsTest, NamesThatLeaveTheirFolderAreRefused)
{
    AudioPluginAudioProcessor processor;
    auto& presets = processor.getPresets();
    ASSERT_TRUE (presets.savePreset ("Keep"));
    const auto before = filesBelow (home);

    // Covers parent references, both kinds of separator, tilde forms, an absolute path and the
    // empty name.
    for (auto* name : { "../x", "a/b", "~x", "~", ".", "..", "..\\x", "/tmp/x", "" })
    {
        EXPECT_EQ (presets.getUserPresetFile (name), juce::File()) << name;
        EXPECT_FALSE (presets.savePreset (name)) << name;
        EXPECT_EQ (presets.presetName.toString(), " Keep") << name;
    }

    // No file under the home folder may have been created or removed by the refused saves.
    EXPECT_EQ (filesBelow (home), before);
    EXPECT_EQ (presets.getUserPresetFile ("Keep"), userFolder().getChildFile ("Keep.tovalen"));

    // Categories resolve inside the preset folder too.
    writeTextFile (presetFolder().getParentDirectory().getChildFile ("Outside.tovalen"), "<STATE/>");
    for (auto* category : { "..", "../..", "~", "/", "Factory/.." })
        EXPECT_TRUE (presets.getPresets (category).isEmpty()) << category;
}

TEST_F (PresetsTest, SymlinkCyclesDoNotHangTheListing)
{
    AudioPluginAudioProcessor processor;
    auto& presets = processor.getPresets();
    ASSERT_TRUE (presets.savePreset ("Mine"));

    // "up" points at an ancestor of User and "self" at User itself, so following either would
    // recurse without end.
    ASSERT_TRUE (presetFolder().createSymbolicLink (userFolder().getChildFile ("up"), true));
    ASSERT_TRUE (userFolder().createSymbolicLink (userFolder().getChildFile ("self"), true));

    EXPECT_EQ (presets.getCategories(), juce::StringArray ({ "[All]", "Factory", "User" }));
    // 15 factory files plus Mine; the linked folders add nothing.
    EXPECT_EQ (presets.getPresets ("[All]").size(), 16);
    EXPECT_EQ (namesOf (presets.getPresets ("User")), juce::StringArray ({ "Mine" }));
    presets.loadRelative (+1);
    EXPECT_TRUE (presets.currentPreset.existsAsFile());
}

TEST_F (PresetsTest, FailedWriteReportsFailureAndKeepsTheOldFile)
{
    AudioPluginAudioProcessor processor;
    auto& presets = processor.getPresets();
    ASSERT_TRUE (presets.savePreset ("Keep"));
    const auto file = userFolder().getChildFile ("Keep.tovalen");
    const auto original = contentOf (file);
    setOddValues (processor, 0.5f);

    // A file size limit makes writes come up short, as a full disk does.
    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
    auto limited = saved;
    // Saved presets are over 1000 bytes, so a 200-byte limit makes the save's write fail.
    limited.rlim_cur = 200;
    // Ignoring SIGXFSZ keeps the process alive past the limit, so the write returns an error
    // instead of killing the test.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);

    const auto saved1 = presets.savePreset ("Keep");

    ::setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (saved1);
    EXPECT_EQ (contentOf (file), original);
    // Only Keep.tovalen may remain in the User folder.
    EXPECT_EQ (userFolder().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file is left behind";

    // A "User" that is a file cannot hold presets.
    ASSERT_TRUE (userFolder().deleteRecursively());
    // A plain file now stands where the User folder was.
    ASSERT_TRUE (userFolder().replaceWithText ("in the way"));
    EXPECT_FALSE (presets.savePreset ("Other"));
    // The failed save leaves the current preset on Keep.
    EXPECT_EQ (presets.currentPreset, file);
}
