#include "presets/StateDocument.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qvt
{

namespace
{
constexpr const char* stateTag = "STATE";
constexpr const char* parameterTag = "PARAMETER";
constexpr const char* writerVersion = "1.1.0";

juce::String parameterId (juce::AudioProcessorParameter* parameter)
{
    if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
        return withId->getParameterID();
    return {};
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (parameterId (parameter) == id)
            return parameter;
    return nullptr;
}

// The framework's number reader keeps the decimal exponent in an int and
// overflows on a long one ("0.E1400000005960464"). The writer never puts out
// more than three exponent digits; such a value is treated as not a number.
bool hasOverlongExponent (const juce::String& text)
{
    constexpr int maxExponentDigits = 4;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != 'e' && *p != 'E')
            continue;

        auto digit = p + 1;
        if (*digit == '+' || *digit == '-')
            ++digit;
        while (*digit == '0')
            ++digit;

        int digits = 0;
        for (; juce::CharacterFunctions::isDigit (*digit); ++digit)
            if (++digits > maxExponentDigits)
                return true;
    }
    return false;
}

} // namespace

bool isValidUtf8 (const char* bytes, size_t maxBytes)
{
    const auto* text = reinterpret_cast<const unsigned char*> (bytes);
    if (text == nullptr)
        return false;

    for (size_t i = 0; i < maxBytes && text[i] != 0;)
    {
        const auto lead = text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // Length and the allowed range of the second byte for each lead byte,
        // which is what rules out overlong forms, surrogates and values above U+10FFFF.
        size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (maxBytes - i < length || text[i + 1] < low || text[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> createStateXml (juce::AudioProcessor& processor)
{
    auto state = std::make_unique<juce::XmlElement> (stateTag);
    state->setAttribute ("plugin_semver", writerVersion);

    for (auto* parameter : processor.getParameters())
    {
        const auto id = parameterId (parameter);
        if (id.isEmpty())
            continue;

        auto* child = state->createNewChildElement (parameterTag);
        child->setAttribute ("id", id);
        // Widened, then printed by the framework's own rule, so the text reads
        // back to the very same float.
        child->setAttribute ("value", (double) parameter->getValue());
    }

    return state;
}

void applyStateXml (juce::AudioProcessor& processor, const juce::XmlElement& state)
{
    for (auto* child : state.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (parameterTag))
            continue;

        auto* parameter = findParameter (processor, child->getStringAttribute ("id"));
        if (parameter == nullptr)
            continue;

        double value = parameter->getDefaultValue();
        if (child->hasAttribute ("value"))
        {
            const auto& text = child->getStringAttribute ("value");
            if (hasOverlongExponent (text))
                continue;
            value = text.getDoubleValue();
        }

        // "nan" and "inf" parse as numbers; they must never reach a parameter.
        if (! std::isfinite (value))
            continue;

        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (float) value));
    }
}

bool isNestingWithin (const juce::String& xmlText, int maxDepth)
{
    // A string made from raw bytes keeps them as they are. Stepping over a
    // lead byte such as 0xFF skips the bytes after it, the terminating zero
    // included, so nothing may walk the text before it is known to be UTF-8.
    const auto* raw = xmlText.toRawUTF8();
    if (! isValidUtf8 (raw, std::strlen (raw)))
        return false;

    // Accepts only the plain XML the writer produces (declaration, comments,
    // elements with quoted attributes, text with character references) and
    // counts its depth. DTDs, CDATA and other entities are refused: the
    // framework's parser can turn an unknown entity into nested elements, so
    // a simple scan could not bound its recursion with them present.
    auto text = xmlText.getCharPointer();
    int depth = 0;

    const auto startsWith = [] (juce::String::CharPointerType p, const char* token)
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (token), (int) std::strlen (token)) == 0;
    };

    // The one processing instruction the writer puts out is the declaration,
    // first in the text. Anywhere else the framework's parser may never
    // return: inside an element, one followed by text sends it round the same
    // characters for ever.
    text.incrementToEndOfWhitespace();
    if (startsWith (text, "<?xml") && (juce::CharacterFunctions::isWhitespace (text[5]) || text[5] == '?'))
    {
        const auto at = (text + 5).indexOf (juce::CharPointer_ASCII ("?>"));
        if (at < 0)
            return false;
        text += 5 + at + 2;
    }

    const auto isNameChar = [] (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    };

    // Moves past "&...;" when it is a predefined or numeric reference.
    const auto skipReference = [&startsWith] (juce::String::CharPointerType& p)
    {
        for (auto* named : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        {
            if (startsWith (p, named))
            {
                p += (int) std::strlen (named);
                return true;
            }
        }

        if (p[1] != '#')
            return false;

        p += 2;
        const bool hex = (*p == 'x' || *p == 'X');
        if (hex)
            ++p;

        int digits = 0;
        for (; juce::CharacterFunctions::getHexDigitValue (*p) >= 0 && (hex || juce::CharacterFunctions::isDigit (*p)); ++p)
            ++digits;

        if (digits == 0 || digits > 8 || *p != ';')
            return false;

        ++p;
        return true;
    };

    while (! text.isEmpty())
    {
        const auto c = *text;

        if (c == '&')
        {
            if (! skipReference (text))
                return false;
            continue;
        }

        if (c != '<')
        {
            ++text;
            continue;
        }

        if (startsWith (text, "<!--"))
        {
            const auto at = (text + 4).indexOf (juce::CharPointer_ASCII ("-->"));
            if (at < 0)
                return false;
            text += 4 + at + 3;
            continue;
        }

        if (text[1] == '?')
            return false;

        if (text[1] == '!')
            return false;

        if (text[1] == '/')
        {
            const auto at = text.indexOf ((juce::juce_wchar) '>');
            if (--depth < 0 || at < 0)
                return false;
            text += at + 1;
            continue;
        }

        // A start tag: name, then name="value" pairs, then ">" or "/>".
        ++text;
        if (! isNameChar (*text))
            return false;
        while (isNameChar (*text))
            ++text;

        for (;;)
        {
            text.incrementToEndOfWhitespace();

            if (*text == '/' && text[1] == '>')
            {
                text += 2;
                break;
            }

            if (*text == '>')
            {
                ++text;
                if (++depth > maxDepth)
                    return false;
                break;
            }

            if (! isNameChar (*text))
                return false;
            while (isNameChar (*text))
                ++text;

            text.incrementToEndOfWhitespace();
            if (*text != '=')
                return false;
            ++text;
            text.incrementToEndOfWhitespace();

            const auto quote = *text;
            if (quote != '"' && quote != '\'')
                return false;

            for (++text; *text != quote; )
            {
                if (text.isEmpty() || *text == '<')
                    return false;
                if (*text == '&')
                {
                    if (! skipReference (text))
                        return false;
                }
                else
                {
                    ++text;
                }
            }
            ++text;
        }
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseStateText (const juce::String& xmlText)
{
    if (! isNestingWithin (xmlText, maxStateNesting))
        return {};
    return juce::parseXML (xmlText);
}

std::unique_ptr<juce::XmlElement> parseStateBytes (const void* data, size_t sizeInBytes)
{
    auto text = static_cast<const char*> (data);
    if (text == nullptr || sizeInBytes > (size_t) std::numeric_limits<int>::max())
        return {};

    if (sizeInBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        sizeInBytes -= 3;
    }

    // The framework's own reading of file data would take bytes that are not
    // UTF-8 as another encoding; the writer only ever writes UTF-8.
    if (! isValidUtf8 (text, sizeInBytes))
        return {};

    return parseStateText (juce::String::fromUTF8 (text, (int) sizeInBytes));
}

std::unique_ptr<juce::XmlElement> readStateChunk (const void* data, int sizeInBytes)
{
    // Same acceptance rule as getXmlFromBinary; the text is checked before it parses.
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    const auto* bytes = static_cast<const char*> (data) + 8;
    const auto numBytes = juce::jmin (sizeInBytes - 8, length);
    if (! isValidUtf8 (bytes, (size_t) numBytes))
        return {};

    const auto text = juce::String::fromUTF8 (bytes, numBytes);
    if (! isNestingWithin (text, maxStateNesting))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

} // namespace qvt
