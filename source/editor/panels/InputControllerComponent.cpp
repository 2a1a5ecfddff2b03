#include "editor/panels/InputControllerComponent.h"

InputControllerComponent::InputControllerComponent (juce::AudioProcessorValueTreeState& parametersToUse)
    : parameters (parametersToUse)
{
    addAndMakeVisible (inputSlider);
    inputSlider.setSliderStyle (juce::Slider::LinearVertical);
    inputSlider.setColour (juce::Slider::trackColourId, palette[24]);
    // No text box: the pop-up, while dragging or hovering, is the fader's only value display.
    inputSlider.setPopupDisplayEnabled (true, true, nullptr, 2000);
    inputAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, "input_level", inputSlider);

    addAndMakeVisible (inputLabel);
    inputLabel.setText ("Input", juce::dontSendNotification);
    inputLabel.setColour (juce::Label::textColourId, juce::Colours::lightgrey);
    inputLabel.setJustificationType (juce::Justification::centred);
    inputLabel.attachToComponent (&inputSlider, false);

    setSize (65, 488);
}

void InputControllerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::transparentBlack);
}

void InputControllerComponent::resized()
{
    // Centred; a column smaller than the fader gives negative offsets, halved toward zero.
    inputSlider.setBounds ((getWidth() - 65) / 2, (getHeight() - 300) / 2, 65, 300);
}
