/*
 * Checks the embedded factory preset files against a table kept in this file, which holds the file
 * names, the plugin_semver text, the byte sizes and twenty parameter values per preset. One test
 * rebuilds each file's text from the table with the framework's XML writer and compares it byte
 * for byte with the embedded data. The other test parses the embedded data and compares every
 * value back as a float. regenerate is the only place that turns the table into text. rows, values
 * and qvt::factoryPresets all share the same preset index.
 */
#include "presets/FactoryPresets.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// The built-in files are the source tree's factory preset files, embedded by
// the build; this table is where they come from. Each value is the shortest
// decimal of the stored float. Running this suite with
// TOVALEN_PRINT_FACTORY_PRESETS=FOLDER writes the fifteen files into FOLDER,
// regenerated from the table with the framework's number formatting, for a
// deliberate update.
namespace
{
// Must equal the length of parameterIds and the first dimension of values.
constexpr int numParameters = 20;

// Both tests expect the PARAMETER children in exactly this order.
const char* const parameterIds[numParameters] = {
    "delay_tempo_base", "delay_tempo_offset", "delay_time_base", "delay_time_offset", "delay_base_sync",
    "delay_offset_sync", "spread", "repeats", "speed_0", "speed_1", "speed_snap_0", "speed_snap_1", "diffusion",
    "shimmer", "modulation_depth", "filter_cutoff", "filter_resonance", "wet", "oversampling_factor", "is_bypassed",
};

// Expected file name, plugin_semver attribute text and byte size for the embedded file at the same
// index.
struct FactoryRow
{
    const char* fileName;
    const char* semver;
    std::size_t size;
};

// Same order as qvt::factoryPresets; the first test checks that the names line up index by index.
const FactoryRow rows[qvt::numFactoryPresets] = {
    { "00 Default.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1126 },
    { "Background.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1068 },
    { "Crystals 01 Up.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1093 },
    { "Crystals 02 Dual.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1081 },
    { "Crystals 03 Dual Wet.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1066 },
    { "Delay 01 Dotted Stereo.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1068 },
    { "Delay 02 Simple Dual.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1053 },
    { "Delay 03 Resonant Echoes.tovalen", "1.0.0-beta.2+178939b4", 1136 },
    { "FX 01 Resonant.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1095 },
    { "FX 02 Broken.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1078 },
    { "Set Shimmer to Max 1.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1037 },
    { "Set Shimmer to Max 2.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1050 },
    { "Shimmer 01 Short.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1094 },
    { "Shimmer 02 Medium.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1109 },
    { "Shimmer 03 Huge.tovalen", "1.0.0-beta.2+432ce73a_dirty", 1066 },
};

// values[parameter][preset], as the value table lists them.
const float values[numParameters][qvt::numFactoryPresets] = {
    { 0.5f, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.4f, 0.36666667f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f },
    { 0.4f, 0.5f, 0.4f, 0.4f, 0.4f, 0.4f, 0.43333334f, 0.33333334f, 0.4f, 0.4f, 0.4f, 0.4f, 0.5f, 0.5f, 0.5f },
    { 0.5f, 1, 0.66862094f, 0.66862094f, 0.66862094f, 0.5f, 0.5f, 0.2974621f, 0, 0, 0, 0, 0.07813915f, 0.25390774f, 0.5f },
    { 0.2f, 0, 0.17577499f, 0, 0, 0.375f, 0.375f, 0.075f, 0, 0, 0, 0, 0, 0.07031f, 0.375f },
    { 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0 },
    { 1, 1, 0, 0.76f, 0.76f, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1 },
    { 0.65999997f, 0, 0, 0, 0, 0.5f, 0.62f, 0.72999996f, 0.90999997f, 0.7f, 0, 0, 0, 0, 0 },
    { 0.375f, 0.4375f, 1, 0, 0, 0.75f, 0.75f, 0.75f, 0.375f, 1, 0.75f, 0.375f, 1, 1, 1 },
    { 1, 1, 1, 0.375f, 0.375f, 0.75f, 0.75f, 0.75f, 1, 1, 0.75f, 1, 1, 1, 1 },
    { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },
    { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },
    { 0.83f, 0.71999997f, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0.79999995f, 0.84f, 1 },
    { 0.78999996f, 0.74f, 0.14f, 0.17999999f, 0.34f, 0, 0, 0, 0, 0, 0, 0, 0.55f, 0.55f, 0.78999996f },
    { 0.22f, 0.25f, 0, 0, 0, 0.29999998f, 0, 0.42f, 0.42999998f, 0.75f, 0.08f, 0.42999998f, 0.38f, 0.38f, 0.38f },
    { 1, 0.6574383f, 0.92599994f, 1, 1, 0.8242188f, 1, 0.55605227f, 0.4671048f, 0.585526f, 1, 1, 1, 1, 1 },
    { 0, 0, 0, 0, 0, 0, 0, 0.97999996f, 1, 0.55f, 0, 0, 0, 0, 0 },
    { 0.29999998f, 0.5f, 0.24f, 0.64f, 1, 0.58f, 0.5f, 0.88f, 0.59999996f, 0.84f, 1, 1, 0.34f, 0.29999998f, 0.22f },
    { 0.6666667f, 0.6666667f, 1, 1, 1, 0, 0, 0, 0.33333334f, 0, 0, 0.33333334f, 0.33333334f, 0.33333334f, 0.33333334f },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
};

// The file text for preset `p`: the framework's document writer, LF endings.
juce::String regenerate (int p)
{
    juce::XmlElement state ("STATE");
    state.setAttribute ("plugin_semver", rows[p].semver);
    for (int i = 0; i < numParameters; ++i)
    {
        auto* child = state.createNewChildElement ("PARAMETER");
        child->setAttribute ("id", parameterIds[i]);
        // Widening to double writes the float's exact double value, which is why the files hold
        // long digit strings: 0.65999997f is written as 0.6599999666213989.
        child->setAttribute ("value", (double) values[i][p]);
    }

    juce::XmlElement::TextFormat format;
    // Overrides the writer's CRLF default; the embedded files use LF only.
    format.newLineChars = "\n";
    return state.toString (format);
}

} // namespace

TEST (FactoryPresets, BuiltInBytesMatchTheValueTable)
{
    // When set, each regenerated file is written into that folder before the comparisons run, so
    // the folder is filled even when the bytes differ.
    const char* printFolder = std::getenv ("TOVALEN_PRINT_FACTORY_PRESETS");

    for (int p = 0; p < qvt::numFactoryPresets; ++p)
    {
        const auto& preset = qvt::factoryPresets[p];
        const auto expected = regenerate (p);
        // Tags every failure inside this iteration with the preset's file name.
        SCOPED_TRACE (rows[p].fileName);

        if (printFolder != nullptr)
            juce::File (printFolder).getChildFile (rows[p].fileName).replaceWithData (expected.toRawUTF8(), expected.getNumBytesAsUTF8());

        EXPECT_STREQ (preset.fileName, rows[p].fileName);
        // The sizes are checked separately for the regenerated text and the embedded data, so a
        // failure shows which side drifted from the table.
        EXPECT_EQ ((std::size_t) expected.getNumBytesAsUTF8(), rows[p].size) << "regenerated size";
        EXPECT_EQ (preset.size, rows[p].size) << "built-in size";
        // The embedded data must be NUL-terminated with no NUL inside, which the String
        // constructions from the bare pointer further down rely on.
        EXPECT_EQ (std::strlen (preset.data), preset.size);
        EXPECT_EQ (juce::String::fromUTF8 (preset.data, (int) preset.size), expected);
    }
}

TEST (FactoryPresets, BuiltInFilesParseToTheTabledFloats)
{
    for (int p = 0; p < qvt::numFactoryPresets; ++p)
    {
        const auto& preset = qvt::factoryPresets[p];
        SCOPED_TRACE (preset.fileName);
        const juce::String text (juce::String::fromUTF8 (preset.data, (int) preset.size));

        EXPECT_FALSE (text.containsChar ('\r')) << "LF line endings only";
        // This is the header, a blank line and the root tag as the writer emits them with LF
        // endings.
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<STATE "));

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "STATE");
        EXPECT_EQ (xml->getStringAttribute ("plugin_semver"), rows[p].semver);
        // ASSERT rather than EXPECT, so the indexed loop below never asks for a child that is not
        // there.
        ASSERT_EQ (xml->getNumChildElements(), numParameters);

        for (int i = 0; i < numParameters; ++i)
        {
            const auto* child = xml->getChildElement (i);
            EXPECT_EQ (child->getStringAttribute ("id"), parameterIds[i]);
            // The parsed double, narrowed to float, must give back exactly the tabled float.
            EXPECT_EQ ((float) child->getDoubleAttribute ("value"), values[i][p]) << parameterIds[i];
        }
    }

    // The design's worked examples of the number text.
    const juce::String defaultText (qvt::factoryPresets[0].data);
    EXPECT_TRUE (defaultText.contains ("<PARAMETER id=\"repeats\" value=\"0.6599999666213989\"/>"));
    EXPECT_TRUE (defaultText.contains ("<PARAMETER id=\"oversampling_factor\" value=\"0.6666666865348816\"/>"));
    // Preset 7's delay_time_offset is 0.075f, which is written as its exact double value.
    EXPECT_TRUE (juce::String (qvt::factoryPresets[7].data).contains ("value=\"0.07500000298023224\""));
}
