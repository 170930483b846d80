/*
 * Removes every refused file-name character from text as it is entered.
 */
#include "presets/FileNameInputFilter.h"

namespace qvt
{

juce::String FileNameInputFilter::filterNewText (juce::TextEditor&, const juce::String& newInput)
{
    return newInput.removeCharacters (refusedCharacters);
}

} // namespace qvt
