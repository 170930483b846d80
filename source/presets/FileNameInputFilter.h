#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qvt
{

// Drops characters that cannot stand in a file name on the platforms the
// presets travel between: < > ? * / | \ [ ] " and :. The dot passes.
class FileNameInputFilter : public juce::TextEditor::InputFilter
{
public:
    static constexpr const char* refusedCharacters = "<>?*/|\\[]\":";

    juce::String filterNewText (juce::TextEditor&, const juce::String& newInput) override;
};

} // namespace qvt
