#include "HelpComponent.h"

namespace qvt
{

namespace
{
    constexpr float defaultAlpha = 0.35f;
    constexpr float describingAlpha = 0.7f;
}

HelpComponent::HelpComponent()
{
    label.setBorderSize (juce::BorderSize<int> (0));
    label.addMouseListener (this, false);
    addAndMakeVisible (label);
}

HelpComponent::~HelpComponent()
{
    for (juce::HashMap<juce::Component*, juce::String>::Iterator it (descriptions); it.next();)
    {
        it.getKey()->removeComponentListener (this);
        it.getKey()->removeMouseListener (this);
    }

    label.removeMouseListener (this);
}

void HelpComponent::setDescription (juce::Component& component, const juce::String& text)
{
    const bool known = descriptions.contains (&component);
    descriptions.set (&component, text);

    if (! known)
        component.addComponentListener (this);

    // Nested children too, so hovering a knob's dial or label describes the knob.
    component.addMouseListener (this, true);
}

void HelpComponent::setDefaultText (const juce::String& text)
{
    defaultText = text;
}

void HelpComponent::showDefaultText()
{
    setShown (defaultText, defaultAlpha);
}

void HelpComponent::setShown (const juce::String& text, float alpha)
{
    if (shownAlpha != alpha)
    {
        shownAlpha = alpha;
        label.setAlpha (alpha);
    }

    label.setText (text, juce::dontSendNotification);
}

void HelpComponent::mouseEnter (const juce::MouseEvent& event)
{
    // The innermost described component wins: walk up from what is under the mouse.
    for (auto* c = event.eventComponent; c != nullptr; c = c->getParentComponent())
    {
        if (descriptions.contains (c))
        {
            setShown (descriptions[c], describingAlpha);
            return;
        }
    }

    showDefaultText();
}

void HelpComponent::mouseExit (const juce::MouseEvent&)
{
    showDefaultText();
}

void HelpComponent::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (event.eventComponent != &label)
        return;

    label.setText (getModuleFile().getFullPathName(), juce::dontSendNotification);
}

juce::File HelpComponent::getModuleFile()
{
    // The framework is compiled into our own module and resolves this location
    // from its own code (dladdr on Linux and macOS, the module handle on
    // Windows), so it names the plug-in's file rather than the host's executable.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

void HelpComponent::resized()
{
    label.setBounds (getLocalBounds());
    label.setFont (label.getFont().withHeight (0.8f * (float) label.getHeight()));
}

void HelpComponent::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);
    component.removeMouseListener (this);
    descriptions.remove (&component);
}

} // namespace qvt
