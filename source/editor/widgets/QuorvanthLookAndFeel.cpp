#include "QuorvanthLookAndFeel.h"

namespace qvt
{

juce::LookAndFeel_V4::ColourScheme QuorvanthLookAndFeel::getQuorvanthColourScheme()
{
    return { 0xff101010,   // window background
             0xff303030,   // widget background
             0xff090909,   // menu background
             0xff111111,   // outline
             0xffd4d4d4,   // default text
             0xffd0d0d0,   // default fill
             0xff111111,   // highlighted text
             0xffd4d4d4,   // highlighted fill
             0xffd4d4d4 }; // menu text
}

QuorvanthLookAndFeel::QuorvanthLookAndFeel()
{
    setColourScheme (getQuorvanthColourScheme());

    // Overrides of what the scheme derives; the text editor is the knob's value entry.
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xffffffff));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff090909));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff424242));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffd4d4d4));
}

void QuorvanthLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                 const juce::Colour& backgroundColour,
                                                 bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    constexpr float cornerSize = 4.0f;

    const auto bounds = juce::Rectangle<float> (0.5f, 0.5f,
                                                (float) juce::jmax (button.getWidth() - 1, 0),
                                                (float) juce::jmax (button.getHeight() - 1, 0));

    // Unlike V4, no saturation tint for keyboard focus: the editor's buttons
    // must look the same whether or not they hold the focus.
    auto colour = backgroundColour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    if (shouldDrawButtonAsDown)
        colour = colour.contrasting (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.contrasting (0.05f);

    const auto outline = button.findColour (juce::ComboBox::outlineColourId);

    const bool flatOnLeft = button.isConnectedOnLeft();
    const bool flatOnRight = button.isConnectedOnRight();
    const bool flatOnTop = button.isConnectedOnTop();
    const bool flatOnBottom = button.isConnectedOnBottom();

    if (! (flatOnLeft || flatOnRight || flatOnTop || flatOnBottom))
    {
        g.setColour (colour);
        g.fillRoundedRectangle (bounds, cornerSize);
        g.setColour (outline);
        g.drawRoundedRectangle (bounds, cornerSize, 1.0f);
        return;
    }

    // A segmented row keeps its connected sides square so the buttons read as one bar.
    juce::Path path;
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                              cornerSize, cornerSize,
                              ! (flatOnLeft || flatOnTop),
                              ! (flatOnRight || flatOnTop),
                              ! (flatOnLeft || flatOnBottom),
                              ! (flatOnRight || flatOnBottom));
    g.setColour (colour);
    g.fillPath (path);
    g.setColour (outline);
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

void QuorvanthLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                           bool /*shouldDrawButtonAsHighlighted*/, bool /*shouldDrawButtonAsDown*/)
{
    const int width = button.getWidth();
    const int height = button.getHeight();

    const juce::Font font (juce::jmin (0.6f * (float) height, 16.0f), juce::Font::plain);
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId)
                       .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const int yIndent = juce::jmin (4, juce::roundToInt (0.3f * (float) height));
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);

    // The corner term is fixed at 4 (V2 uses half the button's smaller side),
    // so wide and narrow buttons get the same small indent.
    constexpr int cornerTerm = 4;
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerTerm / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerTerm / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = width - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(),
                          leftIndent, yIndent, textWidth, height - 2 * yIndent,
                          juce::Justification::centred, 1, 1.0f);
}

juce::Font QuorvanthLookAndFeel::getPopupMenuFont()
{
    return juce::Font (15.0f, juce::Font::plain);
}

} // namespace qvt
