/*
 * Sets transparent fills and the two text colours, and replaces the framework's background with
 * one flat fill of the colour it is given, ignoring the hover and press flags.
 */
#include "editor/controls/PushButtonLookAndFeel.h"

PushButtonLookAndFeel::PushButtonLookAndFeel()
{
    setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    // The text colour while the button is toggled on; when it is off, the text is white.
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xff9ca2a8));
    setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}

PushButtonLookAndFeel::~PushButtonLookAndFeel() = default;

void PushButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                  const juce::Colour& backgroundColour, bool, bool)
{
    // One flat fill, the same when hovered or pressed; buttons under 2 x 2 pixels get none.
    const auto width = (float) button.getWidth();
    const auto height = (float) button.getHeight();

    if (width - 1.0f > 0.0f && height - 1.0f > 0.0f)
        g.fillAll (backgroundColour);
}
