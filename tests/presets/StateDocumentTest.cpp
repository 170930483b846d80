/*
 * Tests how the plug-in's state is saved and restored: a header of a magic word and a length, then
 * one line of XML with a STATE root holding one PARAMETER element per parameter. Helpers build
 * chunks and strings byte by byte, so broken, deep or non-UTF-8 input can reach
 * setStateInformation, parseStateText and parseStateBytes. The fixture-based tests go through a
 * full AudioPluginAudioProcessor. The StateNesting and StateText suites call qvt::isNestingWithin
 * and the parse functions directly and expect both to agree on every input. A refused chunk must
 * leave every parameter unchanged.
 */
#include "PresetTestSupport.h"

#include "presets/StateDocument.h"

#include <limits>

using namespace presets_test;

namespace
{
// Adds nothing of its own; every TEST_F here gets its setup and teardown from TemporaryHomeTest.
class StateDocumentTest : public TemporaryHomeTest
{
};

juce::MemoryBlock chunkOf (juce::AudioProcessor& processor)
{
    // Holds exactly what the processor writes, so the tests can inspect the bytes or feed them
    // back into another processor.
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return chunk;
}

// The framework's chunk layout around raw bytes; without the terminating
// zero the chunk ends exactly where the bytes do, as a host's buffer may.
juce::MemoryBlock chunkWithBytes (const std::string& bytes, bool terminated = true)
{
    juce::MemoryBlock chunk;
    juce::MemoryOutputStream out (chunk, false);
    // The magic word goes first and the length second, both through writeInt, which stores them
    // little-endian as the layout test reads them.
    out.writeInt (0x21324356);
    // The length counts only the payload and not the trailing zero; for "abc" it is 3, and the
    // whole chunk is 12 bytes, or 11 when unterminated.
    out.writeInt ((int) bytes.size());
    out.write (bytes.data(), bytes.size());
    if (terminated)
        out.writeByte (0);
    out.flush();
    return chunk;
}

juce::MemoryBlock chunkWithText (const juce::String& text)
{
    return chunkWithBytes (text.toStdString());
}

// A string that holds the bytes as they are, as one made from a chunk or file does.
juce::String rawString (const std::string& bytes)
{
    // Passing the size makes the byte count, not a terminating zero, decide where the string ends.
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

juce::String nested (const std::string& open, const std::string& close, int depth)
{
    // Built as std::string: appending to juce::String rescans it each time.
    std::string text;
    // For example, nested ("<a>", "</a>", 2) gives "<a><a></a></a>"; an empty close gives only the
    // opening tags, which are never closed.
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return juce::String (text);
}
} // namespace

TEST_F (StateDocumentTest, ChunkRestoresEveryParameterExactly)
{
    AudioPluginAudioProcessor source;
    setOddValues (source);
    const auto written = parameterValues (source);

    AudioPluginAudioProcessor target;
    const auto before = parameterValues (target);
    ASSERT_EQ (written.size(), before.size());
    // If a parameter already held its written value, restoring it would prove nothing, so each one
    // must differ before the load.
    for (size_t i = 0; i < written.size(); ++i)
        ASSERT_NE (written[i], before[i]) << "parameter " << i << " must start elsewhere for the test to mean anything";

    const auto chunk = chunkOf (source);
    target.setStateInformation (chunk.getData(), (int) chunk.getSize());

    const auto restored = parameterValues (target);
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ (restored[i], written[i]) << "parameter " << i;
}

TEST_F (StateDocumentTest, ChunkHasTheFrameworkBinaryLayout)
{
    AudioPluginAudioProcessor processor;
    const auto chunk = chunkOf (processor);
    const auto* bytes = static_cast<const char*> (chunk.getData());

    // More than 9 bytes means the 8-byte header and the trailing zero leave at least one byte of
    // text.
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The length excludes the trailing zero: a 1009-byte chunk carries 1000 in this field.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    // The text sits between the 8-byte header and the final zero, hence the offset 8 and the size
    // minus 9.
    const auto text = juce::String::fromUTF8 (bytes + 8, (int) chunk.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE plugin_semver=\"1.1.0\">"
                                  "<PARAMETER id=\"delay_tempo_base\" value="))
        << text;
    // With no CR or LF anywhere, the declaration and the root are separated only by the single
    // space shown above, and the whole document is one line.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
}

TEST_F (StateDocumentTest, DocumentListsEveryParameterInOrderWithFrameworkNumbers)
{
    AudioPluginAudioProcessor processor;
    // A normalised value of 2/3 is not exact as a float, so its text shows that float widened to
    // double; 1.0 and 0.0 below show that whole numbers keep a ".0".
    parameterWithId (processor, "oversampling_factor")->setValueNotifyingHost (2.0f / 3.0f);
    parameterWithId (processor, "wet")->setValueNotifyingHost (0.5f);
    parameterWithId (processor, "is_bypassed")->setValueNotifyingHost (1.0f);
    parameterWithId (processor, "filter_resonance")->setValueNotifyingHost (0.0f);

    const auto xml = qvt::createStateXml (processor);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    EXPECT_EQ (xml->getStringAttribute ("plugin_semver"), "1.1.0");

    const char* expectedIds[] = { "delay_tempo_base", "delay_tempo_offset", "delay_time_base", "delay_time_offset",
                                  "delay_base_sync", "delay_offset_sync", "spread", "repeats", "speed_0", "speed_1",
                                  "speed_snap_0", "speed_snap_1", "diffusion", "shimmer", "modulation_depth",
                                  "filter_cutoff", "filter_resonance", "wet", "oversampling_factor", "is_bypassed" };
    // The count and order must match expectedIds exactly, so a new, missing or reordered parameter
    // fails here.
    ASSERT_EQ (xml->getNumChildElements(), 20);
    for (int i = 0; i < 20; ++i)
    {
        const auto* child = xml->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAMETER");
        // Attribute order is fixed as id first, then value, on every element.
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        EXPECT_EQ (child->getStringAttribute ("id"), expectedIds[i]);
    }

    const auto valueText = [&xml] (const char* id)
    { return xml->getChildByAttribute ("id", id)->getStringAttribute ("value"); };
    EXPECT_EQ (valueText ("oversampling_factor"), "0.6666666865348816");
    EXPECT_EQ (valueText ("wet"), "0.5");
    EXPECT_EQ (valueText ("is_bypassed"), "1.0");
    EXPECT_EQ (valueText ("filter_resonance"), "0.0");
}

TEST_F (StateDocumentTest, RejectedChunksChangeNothing)
{
    AudioPluginAudioProcessor source;
    setOddValues (source);
    const auto good = chunkOf (source);

    // Copies the good chunk and overwrites one byte; offset 0 corrupts the magic word's first
    // byte.
    const auto withByte = [&good] (size_t offset, juce::uint8 value)
    {
        juce::MemoryBlock copy (good);
        static_cast<juce::uint8*> (copy.getData())[offset] = value;
        return copy;
    };

    // Only the header is kept, so the length field promises text that never follows.
    const auto eightBytes = juce::MemoryBlock (good.getData(), 8);
    juce::MemoryBlock zeroLength (good);
    // The second 32-bit word is the length field; setting it to 0 declares an empty document.
    static_cast<juce::uint32*> (zeroLength.getData())[1] = 0;
    juce::MemoryBlock negativeLength (good);
    // With only the top bit set, the field reads as a negative value when taken as a signed int.
    static_cast<juce::uint32*> (negativeLength.getData())[1] = 0x80000000u;

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "exactly 8 bytes", eightBytes },
        { "wrong magic number", withByte (0, 'X') },
        { "length field 0", zeroLength },
        { "negative length field", negativeLength },
        { "garbage text", chunkWithText ("this is not a document") },
        { "nan value", chunkWithText ("<STATE><PARAMETER id=\"wet\" value=\"nan\"/></STATE>") },
        { "deep nesting", chunkWithText ("<STATE>" + nested ("<a>", "</a>", 200000) + "</STATE>") },
        // Walking a lead byte of 0xF0..0xFF stepped past the end of the text.
        { "0xFF after an open tag, chunk ends there", chunkWithBytes ("<a>\xff", false) },
        { "0xF0 in a value near the end", chunkWithBytes ("<STATE><PARAMETER id=\"wet\" value=\"0.25\xf0\"/>", false) },
        { "0xF8 after a closing tag", chunkWithBytes ("<STATE><PARAMETER id=\"wet\" value=\"0.25\"/></STATE>\xf8") },
        { "0xFF in text, document otherwise whole", chunkWithBytes ("<STATE><PARAMETER id=\"wet\" value=\"0.25\"/>\xff" "abc</STATE>") },
        { "overlong zero in a value", chunkWithBytes ("<STATE><PARAMETER id=\"wet\" value=\"0.25\xf0\x80\x80\x80\"/></STATE>") },
        // The framework's parser never returns on these.
        { "instruction then text in an element", chunkWithText ("<a><?x?>b</a>") },
        { "instruction then text beside a parameter",
          chunkWithText ("<STATE><?x?>b<PARAMETER id=\"wet\" value=\"0.25\"/></STATE>") },
    };

    for (const auto& [name, chunk] : cases)
    {
        // Each case gets a fresh processor, so one refused chunk cannot hide a change made by
        // another.
        AudioPluginAudioProcessor target;
        const auto before = parameterValues (target);
        target.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (parameterValues (target), before) << name;
    }

    // The untouched chunk does apply, so the cases above were refused on their fault alone.
    AudioPluginAudioProcessor control;
    const auto before = parameterValues (control);
    control.setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_NE (parameterValues (control), before);
}

TEST_F (StateDocumentTest, DocumentsApplyByIdWhateverTheRootOrTagCase)
{
    struct Case
    {
        const char* name;
        const char* document;
        // For example, -1.0f marks the cases where wet must still read 0.9 after applying the
        // document.
        float expectedWet; // wet starts at 0.9; negative means "unchanged"
    };

    const Case cases[] = {
        { "foreign root, no version", "<OTHER><PARAMETER id=\"wet\" value=\"0.25\"/></OTHER>", 0.25f },
        { "lower-case element name", "<STATE><parameter id=\"wet\" value=\"0.25\"/></STATE>", 0.25f },
        { "missing value means default", "<STATE><PARAMETER id=\"wet\"/></STATE>", 0.5f },
        { "upper-case ID attribute is ignored", "<STATE><PARAMETER ID=\"wet\" value=\"0.25\"/></STATE>", -1.0f },
        { "ids are case-sensitive", "<STATE><PARAMETER id=\"WET\" value=\"0.25\"/></STATE>", -1.0f },
        { "later duplicate wins", "<STATE><PARAMETER id=\"wet\" value=\"0.1\"/><PARAMETER id=\"wet\" value=\"0.75\"/></STATE>", 0.75f },
        { "text that is not a number reads as 0", "<STATE><PARAMETER id=\"wet\" value=\"abc\"/></STATE>", 0.0f },
        { "above range is clamped", "<STATE><PARAMETER id=\"wet\" value=\"1.7\"/></STATE>", 1.0f },
        { "below range is clamped", "<STATE><PARAMETER id=\"wet\" value=\"-3\"/></STATE>", 0.0f },
        { "nan leaves it", "<STATE><PARAMETER id=\"wet\" value=\"nan\"/></STATE>", -1.0f },
        { "inf leaves it", "<STATE><PARAMETER id=\"wet\" value=\"inf\"/></STATE>", -1.0f },
        { "-inf leaves it", "<STATE><PARAMETER id=\"wet\" value=\"-inf\"/></STATE>", -1.0f },
        { "overflowing number leaves it", "<STATE><PARAMETER id=\"wet\" value=\"1e400\"/></STATE>", -1.0f },
        // The framework's reader overflows an int on these exponents.
        { "exponent too long to read leaves it", "<STATE><PARAMETER id=\"wet\" value=\"0.E1400000005960464\"/></STATE>", -1.0f },
        { "negative exponent too long leaves it", "<STATE><PARAMETER id=\"wet\" value=\"5e-99999999999\"/></STATE>", -1.0f },
        { "leading zeros in the exponent are fine", "<STATE><PARAMETER id=\"wet\" value=\"2.5e-000000000001\"/></STATE>", 0.25f },
    };

    for (const auto& c : cases)
    {
        AudioPluginAudioProcessor processor;
        auto* wet = parameterWithId (processor, "wet");
        auto* spread = parameterWithId (processor, "spread");
        wet->setValueNotifyingHost (0.9f);
        // Spread is set away from its start and never named by any document, so any change to it
        // means a parameter that was not listed got touched.
        spread->setValueNotifyingHost (0.3f);
        const auto wetBefore = wet->getValue();
        const auto spreadBefore = spread->getValue();

        // Parsed with the framework's own parser instead of parseStateText, so these cases test
        // applyStateXml alone, on whatever tree it is given.
        const auto xml = juce::parseXML (c.document);
        ASSERT_NE (xml, nullptr) << c.name;
        qvt::applyStateXml (processor, *xml);

        // A negative expectation means exact equality with the value before, not a float
        // tolerance.
        if (c.expectedWet < 0.0f)
            EXPECT_EQ (wet->getValue(), wetBefore) << c.name;
        else
            EXPECT_FLOAT_EQ (wet->getValue(), c.expectedWet) << c.name;

        // Whatever the document says, wet must never be left NaN or infinite.
        EXPECT_TRUE (std::isfinite (wet->getValue())) << c.name;
        EXPECT_EQ (spread->getValue(), spreadBefore) << c.name << ": unnamed parameters keep their values";
    }
}

TEST_F (StateDocumentTest, ApplyingNotifiesProcessorListeners)
{
    struct Counter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { indices.add (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        juce::Array<int> indices;
    } counter;

    AudioPluginAudioProcessor processor;
    processor.addListener (&counter);
    const auto xml = juce::parseXML ("<STATE><PARAMETER id=\"wet\" value=\"0.25\"/></STATE>");
    qvt::applyStateXml (processor, *xml);
    processor.removeListener (&counter);

    // Wet is index 17 in the parameter order listed in expectedIds, so one entry of 17 means a
    // single notification, for wet alone.
    EXPECT_EQ (counter.indices, juce::Array<int> { 17 });
}

TEST (StateNesting, PlainDocumentsWithinTheLimitAreAccepted)
{
    // Accepted inputs: the CR/LF-formatted form with a declaration, entities and a comment
    // containing '<', and nesting exactly at the limit.
    const juce::String accepted[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<STATE plugin_semver=\"1.1.0\">\r\n"
        "  <PARAMETER id=\"wet\" value=\"0.5\"/>\r\n</STATE>\r\n",
        "<STATE a='x &amp; &lt; &#65; &#x41;'><!-- a <note> --><A><B>text &gt; more</B></A></STATE>",
        "<?xml version=\"1.0\"?> " + nested ("<a>", "</a>", qvt::maxStateNesting),
    };

    for (const auto& text : accepted)
    {
        // The depth check and the parser must agree, so a text the check passes also parses.
        EXPECT_TRUE (qvt::isNestingWithin (text, qvt::maxStateNesting)) << text;
        EXPECT_NE (qvt::parseStateText (text), nullptr) << text;
    }
}

TEST (StateNesting, DeepOrDisguisedNestingIsRefused)
{
    // Each text either goes over the limit or hides markup in values, entities, doctypes, CDATA or
    // comments, and both functions must refuse it.
    const std::pair<const char*, juce::String> refused[] = {
        { "one level too deep", nested ("<a>", "</a>", qvt::maxStateNesting + 1) },
        { "deep, self-closing tail", nested ("<a>", "", 100) + "<b/>" },
        { "close tag hidden in a value", nested ("<a x=\"/>\">", "</a>", 100) },
        // The framework turns an unknown entity's name into markup and parses it.
        { "unknown entity", "<a>&<b><c><d>;</a>" },
        { "close tags hidden in entities", nested ("<a>&</a>;", "", 100) },
        { "doctype", "<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>&e;</a>" },
        { "cdata", "<a><![CDATA[</a>]]></a>" },
        { "stray quote in a tag", nested ("<a \"", "", 100) },
        { "unterminated comment", "<a><!-- </a>" },
    };

    for (const auto& [name, text] : refused)
    {
        // Refusal here must match parseStateText returning nullptr on the next line.
        EXPECT_FALSE (qvt::isNestingWithin (text, qvt::maxStateNesting)) << name;
        EXPECT_EQ (qvt::parseStateText (text), nullptr) << name;
    }
}

TEST (StateText, TextThatIsNotUtf8IsRefusedBeforeItIsWalked)
{
    const std::pair<const char*, std::string> refused[] = {
        { "0xFF at the end of the text", "<a>\xff" },
        { "0xF0 at the end of a value", "<a b=\"\xf0\"/>" },
        { "0xF4 after an instruction", "<?xml version=\"1.0\"?>\xf4" },
        { "0xFE after a closing tag", "<a></a>\xfe" },
        { "lead byte followed by ASCII", "<a>\xc3(</a>" },
        { "lone continuation byte", "<a>\x80</a>" },
        { "four-byte lead cut short", "<a>\xf0\x9f\x98</a>" },
        // The framework's own check passes these; an overlong zero then makes
        // its string copy write past the end of its buffer.
        { "overlong zero", "<a>\xf0\x80\x80\x80</a>" },
        { "overlong '<'", "<a>\xc0\xbc/a></a>" },
        { "surrogate", "<a>\xed\xa0\x80</a>" },
        { "above U+10FFFF", "<a>\xf4\x90\x80\x80</a>" },
        { "five-byte form", "<a>\xf8\x88\x80\x80\x80</a>" },
        { "whole document, 0xFF in its text", "<STATE><PARAMETER id=\"wet\" value=\"0.25\"/>\xff" "abc</STATE>" },
    };

    for (const auto& [name, bytes] : refused)
    {
        // The raw bytes go in unchanged, so the checks below see the invalid sequences themselves.
        const auto text = rawString (bytes);
        EXPECT_FALSE (qvt::isNestingWithin (text, qvt::maxStateNesting)) << name;
        EXPECT_EQ (qvt::parseStateText (text), nullptr) << name;
    }

    // Multi-byte characters that are well formed are text like any other,
    // the first and last code points of each length included.
    const auto accepted = rawString ("<STATE name=\"\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb8\">\xe2\x99\xaa"
                                     "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf</STATE>");
    EXPECT_TRUE (qvt::isNestingWithin (accepted, qvt::maxStateNesting));
    const auto parsed = qvt::parseStateText (accepted);
    ASSERT_NE (parsed, nullptr);
    // The attribute must come back decoded to the same code points that the UTF-8 bytes encode.
    EXPECT_EQ (parsed->getStringAttribute ("name"), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb8")));
}

TEST (StateText, FileBytesAreReadAsUtf8Only)
{
    const std::string document = "<STATE><PARAMETER id=\"wet\" value=\"0.25\"/></STATE>";
    struct Case
    {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    // Only UTF-8 is accepted, with or without its byte-order mark; Latin-1 bytes and a UTF-16 mark
    // are refused.
    const Case cases[] = {
        { "plain", document, true },
        { "UTF-8 byte-order mark", "\xef\xbb\xbf" + document, true },
        // Read as another encoding, these would load.
        { "0xFF in the text", "<STATE><PARAMETER id=\"wet\" value=\"0.25\"/>\xff" "abc</STATE>", false },
        { "Latin-1 letter in a value", "<STATE name=\"caf\xe9\"><PARAMETER id=\"wet\" value=\"0.25\"/></STATE>", false },
        { "UTF-16 byte-order mark", std::string ("\xff\xfe<\0a\0/\0>\0", 10), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (qvt::parseStateBytes (c.bytes.data(), c.bytes.size()) != nullptr, c.accepted) << c.name;
}

TEST (StateText, InstructionsOtherThanTheLeadingDeclarationAreRefused)
{
    // The framework's parser loops for ever on an instruction followed by
    // text inside an element; the writer only ever puts the declaration first.
    const char* refused[] = {
        "<a><?x?>b</a>",
        "<a> <?x?> b </a>",
        "<STATE><?xml version=\"1.0\"?>b</STATE>",
        "<?x?><a/>",
        "<?xml version=\"1.0\"?><?x?><a/>",
        "<!-- first --><?xml version=\"1.0\"?><a/>",
        "<?xmlx?><a/>",
        "<?xml version=\"1.0\"<a/>",
        "<a/><?x?>",
    };
    for (const auto* text : refused)
    {
        EXPECT_FALSE (qvt::isNestingWithin (text, qvt::maxStateNesting)) << text;
        EXPECT_EQ (qvt::parseStateText (text), nullptr) << text;
    }

    // A declaration may follow leading whitespace or be omitted entirely, and "<?xml?>" with no
    // attributes still counts as one.
    const char* accepted[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<STATE/>",
        " \r\n<?xml version=\"1.0\"?><a>text</a>",
        "<?xml?><a/>",
        "<a>no declaration</a>",
    };
    for (const auto* text : accepted)
    {
        EXPECT_TRUE (qvt::isNestingWithin (text, qvt::maxStateNesting)) << text;
        EXPECT_NE (qvt::parseStateText (text), nullptr) << text;
    }
}

TEST (StateNesting, VeryDeepDocumentIsRefusedWithoutParsing)
{
    // Deep enough to overflow the stack of the framework's recursive parser.
    const auto text = nested ("<a>", "</a>", 500000);
    // Expected to return nullptr on the depth check alone, before any parsing of the text starts.
    EXPECT_EQ (qvt::parseStateText (text), nullptr);
}
