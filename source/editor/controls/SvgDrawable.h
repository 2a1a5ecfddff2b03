#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Builds a drawing from the text of one SVG document, puts colourToPut in place of every solid
    fill, stroke and text colour equal to colourToFind (all four ARGB bytes; gradients keep their
    stops), and sets a uniform scale about the drawing's top-left corner as its transform (a scale
    of 1 leaves no transform). The drawing is not placed: that is the caller's job.

    Text that does not parse as XML, has no `svg` root or gives no drawing yields nullptr; every
    caller then draws nothing for it. Message thread only.
*/
std::unique_ptr<juce::Drawable> createDrawableFromSvg (const juce::String& svgText,
                                                       juce::Colour colourToFind,
                                                       juce::Colour colourToPut,
                                                       float scale);
