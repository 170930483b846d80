#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qvt
{

/** The editor's look: V4 with a dark grey scheme, flatter button corners,
    single-line button text and a smaller popup-menu font. Everything else is
    the framework's V4 drawing with these colours. */
class QuorvanthLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QuorvanthLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Font getPopupMenuFont() override;

    /** The colour scheme installed by the constructor. */
    static juce::LookAndFeel_V4::ColourScheme getQuorvanthColourScheme();
};

} // namespace qvt
