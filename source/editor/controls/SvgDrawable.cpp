/*
 * Parses SVG text into a drawable, swaps one exact colour for another and applies a uniform scale,
 * returning nullptr if any step fails.
 */
#include "editor/controls/SvgDrawable.h"

std::unique_ptr<juce::Drawable> createDrawableFromSvg (const juce::String& svgText,
                                                       juce::Colour colourToFind,
                                                       juce::Colour colourToPut,
                                                       float scale)
{
    const auto root = juce::XmlDocument (svgText).getDocumentElement();

    if (root == nullptr)
        return nullptr;

    // createFromSVG itself refuses a root that is not <svg>.
    auto drawable = juce::Drawable::createFromSVG (*root);

    if (drawable == nullptr)
        return nullptr;

    drawable->replaceColour (colourToFind, colourToPut);
    // setTransform replaces whatever transform the drawable had, so the scale is taken about its
    // origin.
    drawable->setTransform (juce::AffineTransform::scale (scale));
    return drawable;
}
