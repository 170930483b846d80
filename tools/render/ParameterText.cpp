/*
 * Translates between command-line text and the processor's parameters. It finds a parameter by id,
 * turns user text into a normalised value and applies it as a host would, and it also builds a
 * column-aligned table of every ranged parameter. Units and step labels come from the parameter
 * spec table, looked up by the same id string the processor uses. Text is tried in a fixed order:
 * choice names, choice index, step labels, switch words, then a plain number in range. Each
 * rejection throws a usage RenderError that quotes the --set argument back.
 */
#include "ParameterText.h"

#include "RenderOptions.h"

#include "plugin/Parameters.h"

#include <cmath>

namespace tovalen::render
{

namespace
{
// Parameters of a type that carries no id give an empty string.
juce::String idOf (const juce::AudioProcessorParameter& parameter)
{
    if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->getParameterID();
    return {};
}

// The parameters carry no unit label of their own; the table names the
// units their values are given in.
juce::String unitOf (const juce::String& id)
{
    if (const auto* row = findParameterSpec (id))
        return row->unit;
    return {};
}

juce::String number (float value)
{
    // Two decimals, then trailing zeros and a bare point are dropped: 0.50 becomes "0.5", 120.00
    // becomes "120", and 375.25 stays as it is. The point check keeps the zeros of a whole number
    // like "100" from being trimmed.
    auto text = juce::String (value, 2);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}

// The labels a row gives its steps (the divisions, 1x..8x), or none.
juce::StringArray labelsOf (const juce::String& id)
{
    juce::StringArray labels;
    // A row with labels supplies one per step from start to end inclusive, so start 1 and end 8
    // read labels[0] .. labels[7].
    if (const auto* row = findParameterSpec (id); row != nullptr && row->labels != nullptr)
        for (int i = 0; i <= static_cast<int> (row->end - row->start); ++i)
            labels.add (row->labels[i]);
    return labels;
}

juce::String rangeText (juce::RangedAudioParameter& parameter)
{
    // Ranges are shown as step labels, then as off/on for switches, and otherwise as "start ..
    // end" in plain units.
    if (const auto labels = labelsOf (idOf (parameter)); ! labels.isEmpty())
        return labels.joinIntoString (" ");
    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
        return "off/on";
    const auto& range = parameter.getNormalisableRange();
    return number (range.start) + " .. " + number (range.end);
}

juce::String plainText (juce::RangedAudioParameter& parameter, float normalised)
{
    if (const auto labels = labelsOf (idOf (parameter)); ! labels.isEmpty())
    {
        const auto& range = parameter.getNormalisableRange();
        // The label is indexed by the plain value's rounded offset from the range start, so a
        // plain value of 4 on a 1..8 range picks labels[3].
        return labels[juce::roundToInt (parameter.convertFrom0to1 (normalised) - range.start)];
    }
    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
        return parameter.getText (normalised, 64);
    return number (parameter.convertFrom0to1 (normalised));
}

[[noreturn]] void reject (const juce::String& id, const juce::String& text, const juce::String& why)
{
    // Flagged as a usage error, and the message repeats the whole id=value text with the reason.
    throw RenderError ("--set " + id + "=" + text + ": " + why, true);
}
} // namespace

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    // Ids are compared exactly and the first match wins. The result is nullptr both when no id
    // matches and when the match is not a ranged parameter.
    for (auto* parameter : processor.getParameters())
        if (idOf (*parameter) == id)
            return dynamic_cast<juce::RangedAudioParameter*> (parameter);
    return nullptr;
}

float normalisedValueFromText (juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const auto id = idOf (parameter);
    // Parsed once up front and empty unless the whole text is a finite number; only the index and
    // numeric paths use it.
    const auto value = parseNumber (text);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
    {
        // Names win over indexes, so a choice literally named "1" is picked by name before "1"
        // could be read as an index.
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].equalsIgnoreCase (text.trim()))
                return choice->convertTo0to1 (static_cast<float> (i));
        // An index must be whole and within 0 .. size-1. With four choices, "3" passes, while
        // "2.5" and "4" reach the rejection.
        if (value.has_value() && *value == std::floor (*value) && *value >= 0.0 && *value < choice->choices.size())
            return choice->convertTo0to1 (static_cast<float> (*value));
        reject (id, text, "expected one of " + choice->choices.joinIntoString (" ") + " or an index 0 .. "
                              + juce::String (choice->choices.size() - 1));
    }

    // Steps by their label ("4x"), or by number below.
    const auto labels = labelsOf (id);
    // Labels are tried before the number check so that "4x" is accepted; label i maps to the plain
    // value start + i.
    for (int i = 0; i < labels.size(); ++i)
        if (labels[i].equalsIgnoreCase (text.trim()))
            return parameter.convertTo0to1 (parameter.getNormalisableRange().start + static_cast<float> (i));

    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        const auto word = text.trim().toLowerCase();
        // A switch's normalised value is 0 or 1, so the words map straight to it without
        // conversion.
        if (word == "on" || word == "true" || word == "1")
            return 1.0f;
        if (word == "off" || word == "false" || word == "0")
            return 0.0f;
        reject (id, text, "expected on/off, true/false or 1/0");
    }

    if (! value.has_value())
        reject (id, text, "not a number");

    const auto& range = parameter.getNormalisableRange();
    // The range is checked in plain units before conversion, so the message can quote the bounds
    // and the unit.
    if (*value < range.start || *value > range.end)
        reject (id, text, "out of range " + number (range.start) + " .. " + number (range.end) + (unitOf (id).isEmpty() ? "" : " " + unitOf (id)));

    // Integer parameters refuse fractions instead of rounding them.
    if (dynamic_cast<juce::AudioParameterInt*> (&parameter) != nullptr && *value != std::floor (*value))
    {
        reject (id, text, "must be a whole number in " + number (range.start) + " .. " + number (range.end)
                              + (labels.isEmpty() ? juce::String() : " or one of " + labels.joinIntoString (" ")));
    }

    return parameter.convertTo0to1 (static_cast<float> (*value));
}

void setParameterFromText (juce::AudioProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto* parameter = findParameter (processor, id);
    if (parameter == nullptr)
        throw RenderError ("--set: unknown parameter id '" + id + "' (see --list-parameters)", true);

    // The text is judged before the gesture begins, so a rejected value never touches the
    // parameter or its listeners.
    const auto normalised = normalisedValueFromText (*parameter, text);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

juce::String describeParameters (juce::AudioProcessor& processor)
{
    // Each column is kept as its own array with the heading in row 0, so widths can be measured
    // per column and rows read across by index.
    juce::StringArray rows[6];
    const char* headings[] = { "id", "name", "range", "default", "value", "unit" };
    for (int c = 0; c < 6; ++c)
        rows[c].add (headings[c]);

    for (auto* base : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
        // Parameters that are not ranged have no range or plain value to show and are left out.
        if (parameter == nullptr)
            continue;
        const auto id = idOf (*parameter);
        rows[0].add (id);
        rows[1].add (parameter->getName (64));
        rows[2].add (rangeText (*parameter));
        rows[3].add (plainText (*parameter, parameter->getDefaultValue()));
        rows[4].add (plainText (*parameter, parameter->getValue()));
        rows[5].add (unitOf (id));
    }

    int widths[6] = {};
    for (int c = 0; c < 6; ++c)
        for (const auto& cell : rows[c])
            widths[c] = juce::jmax (widths[c], cell.length());

    juce::String out;
    for (int r = 0; r < rows[0].size(); ++r)
    {
        juce::String line;
        for (int c = 0; c < 6; ++c)
            line << (c < 5 ? rows[c][r].paddedRight (' ', widths[c] + 2) : rows[c][r]);
        out << line.trimEnd() << "\n";
    }
    return out;
}

} // namespace tovalen::render
