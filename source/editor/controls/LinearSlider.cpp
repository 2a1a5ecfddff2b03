/*
 * Sets up the level fader: its own look-and-feel first, vertical style, no text box, and the
 * text-box and groove colours.
 */
#include "editor/controls/LinearSlider.h"

LinearSlider::LinearSlider()
{
    setLookAndFeel (&ownedLookAndFeel);
    setSliderStyle (juce::Slider::LinearVertical);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::black);
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff4ecaee));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::white);
    setColour (juce::Slider::backgroundColourId, juce::Colour (0xff333333));
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
}

LinearSlider::~LinearSlider()
{
    // Detaches the owned look-and-feel before the slider base is destroyed.
    setLookAndFeel (nullptr);
}
