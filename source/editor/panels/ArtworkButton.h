#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Settings shared by the editor's buttons drawn from artwork. Message thread only. */
namespace ArtworkButton
{
    /** Gives a button the images made from `svg` with its white glyph recoloured: `offColour`
        in the normal, over, down and disabled slots, `onColour` in the four on slots. */
    void setToggleImages (juce::DrawableButton& button, const juce::String& svg, juce::Colour offColour, juce::Colour onColour);

    /** A toggle drawn from artwork: clicking flips it, and the on state gets no background fill,
        so only the artwork shows the state. */
    void makeToggle (juce::DrawableButton& button);
}
