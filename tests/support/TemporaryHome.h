#pragma once

// A private HOME for tests that touch the documents folder (and with it the
// preset folder). Test processes run in parallel, so each folder is made with
// mkdtemp: a name picked first and created later could be taken, or deleted,
// by another test in between.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace test_support
{

// A new, empty folder below the temporary directory that no other process
// can share; an invalid File when none could be made.
inline juce::File makePrivateTempFolder (const juce::String& prefix)
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto pattern = base.getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();
    std::vector<char> buffer (pattern.begin(), pattern.end());
    buffer.push_back ('\0');
    if (::mkdtemp (buffer.data()) == nullptr)
        return {};
    return juce::File (juce::String::fromUTF8 (buffer.data()));
}

// Points HOME at a private folder while it lives, then restores HOME and
// removes the folder (without following links, after undoing any
// permission a test took away).
class TemporaryHome
{
public:
    explicit TemporaryHome (const juce::String& prefix = "tovalen-test")
        : folder (makePrivateTempFolder (prefix))
    {
        if (const char* previous = std::getenv ("HOME"))
        {
            hadHome = true;
            savedHome = previous;
        }
        if (isValid())
            ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (hadHome)
            ::setenv ("HOME", savedHome.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");

        if (! isValid())
            return;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findDirectories,
                                                               juce::File::FollowSymlinks::no))
            entry.getFile().setReadOnly (false);
        folder.deleteRecursively (false);
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    bool isValid() const { return folder != juce::File() && folder.isDirectory(); }

    juce::File presetFolder() const
    {
        return folder.getChildFile ("Documents").getChildFile ("KW_Tovalen").getChildFile ("Presets");
    }

    const juce::File folder;

private:
    bool hadHome = false;
    juce::String savedHome;
};

} // namespace test_support
