/*
 * Sets up the trim knob: its own look-and-feel first, then rotary drag, a read-only 40 px value
 * box below, and white-on-black box colours.
 */
#include "editor/controls/KnobSlider.h"

namespace
{
    constexpr int valueBoxWidth = 40;
}

KnobSlider::KnobSlider()
{
    setLookAndFeel (&ownedLookAndFeel);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::TextBoxBelow, true, valueBoxWidth, getTextBoxHeight());
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::black);
    setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::white);
}

KnobSlider::~KnobSlider()
{
    // Detaches the owned look-and-feel before the slider base is destroyed.
    setLookAndFeel (nullptr);
}
