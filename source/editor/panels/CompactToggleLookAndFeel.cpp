/*
 * Draws a toggle whose tick box and text shrink together to fit short buttons.
 */
#include "editor/panels/CompactToggleLookAndFeel.h"

void CompactToggleLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // Example: a button 20 high gets min (12, 15) = 12; one 12 high gets 9.
    const auto fontSize = juce::jmin (12.0f, (float) button.getHeight() * 0.75f);
    const auto tickWidth = fontSize;

    drawTickBox (g, button, 3.0f, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), highlighted, down);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontSize);

    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // With a 12-wide tick ending at 3 + 12 = 15, the text starts at 19, which is 4 pixels past the
    // tick.
    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 7).withTrimmedRight (1),
                      juce::Justification::centredLeft, 1);
}
