#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qvt
{

/** One-line help area: shows the description of the registered component
    under the mouse (the innermost one wins), otherwise a dimmer default
    text. Does not own the described components. */
class HelpComponent : public juce::Component,
                      private juce::ComponentListener
{
public:
    HelpComponent();
    ~HelpComponent() override;

    /** Registers or re-registers a component; the last text wins. */
    void setDescription (juce::Component&, const juce::String& text);
    void setDefaultText (const juce::String& text);
    void showDefaultText();

    /** What the line shows now, and the opacity it was given (0.35 default,
        0.7 description). The label itself keeps its alpha in 8 bits, so
        label.getAlpha() is the nearest multiple of 1/255. */
    juce::String getShownText() const { return label.getText(); }
    float getShownAlpha() const { return shownAlpha; }
    juce::Label& getLabel() noexcept { return label; }

    bool hasDescription (juce::Component* c) const { return descriptions.contains (c); }
    int getNumDescriptions() const { return descriptions.size(); }

    /** Full path of the file this code was loaded from (plug-in module or
        standalone executable). */
    static juce::File getModuleFile();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;

private:
    void componentBeingDeleted (juce::Component&) override;
    void setShown (const juce::String& text, float alpha);

    juce::String defaultText;
    juce::Label label;
    juce::HashMap<juce::Component*, juce::String> descriptions;
    float shownAlpha = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpComponent)
};

} // namespace qvt
