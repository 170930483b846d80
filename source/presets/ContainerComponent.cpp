/*
 * Lays out child components along one axis. It either stacks the visible children and shrinks the
 * container around them, or places every child inside the current bounds by its
 * juce::RectanglePlacement flags. addChild fills two parallel arrays, children and placements, so
 * index i in one matches index i in the other. layout works from the inside out: nested containers
 * fit themselves first, then this container arranges its own children, then each nested container
 * is resized to span this one and placed again without fitting.
 */
#include "presets/ContainerComponent.h"

namespace qvt::next
{

namespace
{
// Upper bound on the extent a fitted container stacks its children into.
constexpr int maximumStackExtent = 10000;

// Position of a child of `size` within [start, end) by its flags for one axis.
int alignedStart (int start, int end, int size, bool atStart, bool atEnd)
{
    // The start flag wins when both flags are set. With neither flag the child is centred, for
    // example start 0, end 100, size 30 gives 0 + 70 / 2 = 35.
    if (atStart)
        return start;
    if (atEnd)
        return end - size;
    return start + (end - start - size) / 2;
}
} // namespace

ContainerComponent::ContainerComponent (const ContainerLayout& layoutToUse) : settings (layoutToUse) {}

ContainerComponent::~ContainerComponent() = default;

void ContainerComponent::addChild (juce::Component& child, int width)
{
    // A width of 0 takes the default width, while the height is always the default height.
    child.setSize (width != 0 ? width : settings.defaultWidth, settings.defaultHeight);
    child.setVisible (true);
    addAndMakeVisible (child);
    // Appended together with the placement so that placeChildren can read both arrays by the same
    // index.
    children.add (&child);
    placements.add (defaultPlacement);
}

ContainerComponent& ContainerComponent::addContainer (const ContainerLayout& layoutToUse)
{
    // The nested container is owned by containers and also goes through addChild, so it is stacked
    // and placed like any other child.
    auto* container = containers.add (new ContainerComponent (layoutToUse));
    addChild (*container, 0);
    return *container;
}

juce::Rectangle<int> ContainerComponent::innerArea() const
{
    const auto bounds = getLocalBounds();
    return { bounds.getX() + settings.insetLeft,
             bounds.getY() + settings.insetTop,
             juce::jmax (0, bounds.getWidth() - settings.insetLeft - settings.insetRight),
             juce::jmax (0, bounds.getHeight() - settings.insetTop - settings.insetBottom) };
}

void ContainerComponent::layout (bool fit)
{
    // Nested containers fit first so that their sizes are known before this container stacks them.
    for (auto* container : containers)
        container->layout (true);

    if (fit)
        stackVisibleChildren();
    else
        placeChildren();

    // Nested containers span this one across their own stacking direction.
    const auto inner = innerArea();
    for (auto* container : containers)
    {
        if (container->settings.direction)
            container->setSize (container->getWidth(), inner.getHeight());
        else
            container->setSize (inner.getWidth(), container->getHeight());
        // Laid out again without fitting, so its children are placed within the size it was just
        // given.
        container->layout (false);
    }
}

void ContainerComponent::stackVisibleChildren()
{
    const bool column = settings.direction;
    int x = settings.insetLeft;
    int y = settings.insetTop;
    // This caps the total extent along the stacking axis; once it is used up, later children get a
    // length of 0 along that axis.
    int spaceLeft = maximumStackExtent;
    juce::Rectangle<int> used;

    for (auto* child : children)
    {
        if (! child->isVisible())
            continue;

        int w = child->getWidth() != 0 ? child->getWidth() : settings.defaultWidth;
        int h = child->getHeight() != 0 ? child->getHeight() : settings.defaultHeight;
        if (column)
            h = juce::jmin (h, juce::jmax (0, spaceLeft));
        else
            w = juce::jmin (w, juce::jmax (0, spaceLeft));

        child->setBounds (x, y, w, h);

        // The step includes the gap, for example a column with insetTop 2, h 20 and gap 4 places
        // the next child at y 26.
        const int step = (column ? h : w) + settings.gap;
        (column ? y : x) += step;
        spaceLeft -= step;

        // Children with no area are left out of the union, so they never enlarge the container.
        if (w > 0 && h > 0)
            used = used.isEmpty() ? child->getBounds() : used.getUnion (child->getBounds());
    }

    // The top and left insets are already in the children's positions, so only the right and
    // bottom insets are added. With no sized child the container becomes insetRight by
    // insetBottom.
    setSize (used.getRight() + settings.insetRight, used.getBottom() + settings.insetBottom);
}

void ContainerComponent::placeChildren()
{
    using Placement = juce::RectanglePlacement;
    const bool column = settings.direction;
    const auto inner = innerArea();

    // The free stretch along the stacking axis shrinks from both ends as
    // start- and end-placed children take their places.
    int first = column ? inner.getY() : inner.getX();
    int last = column ? inner.getBottom() : inner.getRight();

    for (int i = 0; i < children.size(); ++i)
    {
        auto* child = children.getUnchecked (i);
        const int placement = placements.getUnchecked (i);
        // The flags are read per axis: in a column the stacking axis is y and the cross axis is x.
        const bool startFlag = (placement & (column ? Placement::yTop : Placement::xLeft)) != 0;
        const bool endFlag = (placement & (column ? Placement::yBottom : Placement::xRight)) != 0;
        const bool crossStart = (placement & (column ? Placement::xLeft : Placement::yTop)) != 0;
        const bool crossEnd = (placement & (column ? Placement::xRight : Placement::yBottom)) != 0;

        // A stretched child takes all of the remaining free stretch and leaves none for later
        // children.
        if ((placement & Placement::stretchToFit) != 0)
        {
            const auto space = column ? juce::Rectangle<int> (inner.getX(), first, inner.getWidth(), juce::jmax (0, last - first))
                                      : juce::Rectangle<int> (first, inner.getY(), juce::jmax (0, last - first), inner.getHeight());
            child->setBounds (space);
            first = last;
            continue;
        }

        const int along = column ? child->getHeight() : child->getWidth();
        const int across = column ? child->getWidth() : child->getHeight();
        const int crossStartEdge = column ? inner.getX() : inner.getY();
        const int crossEndEdge = column ? inner.getRight() : inner.getBottom();
        const int crossPos = alignedStart (crossStartEdge, crossEndEdge, across, crossStart, crossEnd);

        const int alongPos = alignedStart (first, last, along, startFlag, endFlag);
        // Start-placed children push the free stretch's start forward and end-placed ones pull its
        // end back. For example, with first 0, last 100, size 30 and gap 5, an end-placed child
        // sits at 70 and last becomes 65. Centred children leave the stretch unchanged.
        if (startFlag)
            first += along + settings.gap;
        else if (endFlag)
            last -= along + settings.gap;

        if (column)
            child->setTopLeftPosition (crossPos, alongPos);
        else
            child->setTopLeftPosition (alongPos, crossPos);
    }
}

} // namespace qvt::next
