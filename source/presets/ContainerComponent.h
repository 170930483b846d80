#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qvt::next
{

// How a container stacks its children.
struct ContainerLayout
{
    bool direction = true; // true: column (top to bottom), false: row (left to right)
    int gap = 0;
    int defaultWidth = 0;  // for children added with width 0
    int defaultHeight = 0; // for every child
    int insetTop = 0;
    int insetBottom = 0;
    int insetLeft = 0;
    int insetRight = 0;
};

// A small stacking container: children are added with a width, get the
// container's default height, and are laid out in order along one axis.
// Laying out is explicit (layout()), never automatic on resize.
class ContainerComponent : public juce::Component
{
public:
    explicit ContainerComponent (const ContainerLayout&);
    ~ContainerComponent() override;

    // Flags of juce::RectanglePlacement; every child goes to the top left.
    static constexpr int defaultPlacement = juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop;

    // Adds a child owned elsewhere, sized `width` (the default width when 0)
    // by the default height, and makes it visible.
    void addChild (juce::Component& child, int width);

    // Same, but the container owns the child. Returns it.
    template <typename ComponentType>
    ComponentType& addOwnedChild (std::unique_ptr<ComponentType> child, int width)
    {
        auto& ref = *child;
        ownedChildren.add (child.release());
        addChild (ref, width);
        return ref;
    }

    // Creates, owns and adds a nested container.
    ContainerComponent& addContainer (const ContainerLayout&);

    // fit: stack the visible children and shrink-wrap the container around
    // them. Otherwise place every child inside the current bounds by its
    // placement flags. Nested containers are laid out first.
    void layout (bool fit);

    const ContainerLayout& getLayout() const noexcept { return settings; }

private:
    juce::Rectangle<int> innerArea() const;
    void stackVisibleChildren();
    void placeChildren();

    ContainerLayout settings;
    juce::OwnedArray<ContainerComponent> containers;
    juce::OwnedArray<juce::Component> ownedChildren;
    juce::Array<juce::Component*> children;
    juce::Array<int> placements;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContainerComponent)
};

} // namespace qvt::next
