#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qvt
{

// True when the bytes, up to maxBytes or the first zero byte, are UTF-8 in
// the strict sense: no overlong forms, surrogates or code points above
// U+10FFFF, no sequence cut short. The framework's own check lets overlong
// forms through, and its string copy then writes past the end of its buffer
// on an overlong zero; text from outside passes this before it becomes a string.
bool isValidUtf8 (const char* bytes, size_t maxBytes);

// The STATE document: plugin_semver plus one PARAMETER (id, normalised value)
// per parameter, in the processor's parameter order.
std::unique_ptr<juce::XmlElement> createStateXml (juce::AudioProcessor&);

// Applies every PARAMETER child whose id names a parameter. A value that is
// not a finite number (or has an exponent too long to read) leaves that
// parameter alone; others are clamped to 0..1.
void applyStateXml (juce::AudioProcessor&, const juce::XmlElement&);

// Documents never nest deeper than this; deeper text is refused before the
// recursive parser sees it.
constexpr int maxStateNesting = 8;

// True when the text is valid UTF-8 and plain XML (no DTD, CDATA, unknown
// entities, or processing instruction but a leading declaration) whose
// elements nest no deeper than maxDepth. Runs before the framework's parser,
// which recurses once per level and would overflow the stack on deep input,
// and never returns on some instructions.
bool isNestingWithin (const juce::String& xmlText, int maxDepth);

// Parses a state document from text, refusing over-deep nesting first.
std::unique_ptr<juce::XmlElement> parseStateText (const juce::String& xmlText);

// Parses a state document from a file's bytes: UTF-8, with or without a
// byte-order mark. Anything else is refused, not read in another encoding.
std::unique_ptr<juce::XmlElement> parseStateBytes (const void* data, size_t sizeInBytes);

// Host chunk: copyXmlToBinary's layout, read with the nesting check applied
// before the framework's parser runs. Null for anything that is not accepted.
std::unique_ptr<juce::XmlElement> readStateChunk (const void* data, int sizeInBytes);

} // namespace qvt
