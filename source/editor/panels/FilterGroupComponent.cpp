/*
 * Builds a section panel around its three band strips and titles it from the mode parameters at
 * construction; after that, nothing here reads a parameter again. Outline and title share one
 * colour: section 1 takes palette entry 6, and any other section number takes entry 8.
 */
#include "editor/panels/FilterGroupComponent.h"

#include "editor/panels/MSLRComponent.h"
#include "processor/ZeziruverezUzAudioProcessor.h"

FilterGroupComponent::FilterGroupComponent (ZeziruverezUzAudioProcessor& processor, bool outputIsMonoToUse, int sectionNumberToUse)
    : parameters (processor.parameters),
      outputIsMono (outputIsMonoToUse),
      sectionNumber (sectionNumberToUse),
      filter1 (processor, sectionNumberToUse, 0),
      filter2 (processor, sectionNumberToUse, 1),
      filter3 (processor, sectionNumberToUse, 2)
{
    section1Colour = palette[6];
    section2Colour = palette[8];

    setText (titleForModes (parameters, outputIsMono));

    addAndMakeVisible (filter1);
    addAndMakeVisible (filter2);
    addAndMakeVisible (filter3);
    setSize (330, 560);

    const auto colour = sectionNumber == 1 ? section1Colour : section2Colour;
    setColour (juce::GroupComponent::outlineColourId, colour);
    setColour (juce::GroupComponent::textColourId, colour);
}

juce::String FilterGroupComponent::titleForModes (juce::AudioProcessorValueTreeState& tree, bool mono)
{
    if (mono)
        return "Mono";

    // The mode that plays, which the selector lights; empty with no mode on.
    const auto linked = tree.getRawParameterValue ("link_MSLR")->load() != 0.0f;
    return MSLRComponent::titleFor (MSLRComponent::modeThatPlays (tree), linked);
}

void FilterGroupComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::transparentBlack);
    juce::GroupComponent::paint (g);
}

void FilterGroupComponent::resized()
{
    // Fixed places whatever the panel's size; against the band numbers, low band on the left.
    filter3.setBounds (20, 20, 150, 460);
    // Strips sit 160 pixels apart, leaving 10 between neighbours, each 150 by 460.
    filter2.setBounds (180, 20, 150, 460);
    filter1.setBounds (340, 20, 150, 460);
}
