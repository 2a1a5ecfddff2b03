/*
 * Sets up artwork toggles. Both images come from one SVG with its white recoloured, and clicking
 * flips the state with no on-state fill.
 */
#include "editor/panels/ArtworkButton.h"

#include "editor/controls/SvgDrawable.h"

namespace ArtworkButton
{
    void setToggleImages (juce::DrawableButton& button, const juce::String& svg, juce::Colour offColour, juce::Colour onColour)
    {
        // Opaque white is the artwork's glyph colour. Only exact matches of it are recoloured.
        const juce::Colour white (0xffffffff);
        const auto off = createDrawableFromSvg (svg, white, offColour, 1.0f);
        const auto on = createDrawableFromSvg (svg, white, onColour, 1.0f);

        // The button keeps copies; these go at the end of the scope.
        button.setImages (off.get(), off.get(), off.get(), off.get(), on.get(), on.get(), on.get(), on.get());
    }

    void makeToggle (juce::DrawableButton& button)
    {
        button.setClickingTogglesState (true);
        button.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    }
}
