#include "editor/panels/FilterGroupComponent.h"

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

    struct Mode
    {
        const char* parameterId;
        const char* linked;
        const char* only;
    };

    static constexpr Mode modes[] = {
        { "process_L", "Left Linked", "Left Only" },
        { "process_R", "Right Linked", "Right Only" },
        { "process_M", "Mid Linked", "Mid Only" },
        { "process_S", "Sides Linked", "Sides Only" },
        { "process_A", "All", "All" },
    };

    const auto linked = tree.getRawParameterValue ("link_MSLR")->load() != 0.0f;

    for (const auto& mode : modes)
        if (tree.getRawParameterValue (mode.parameterId)->load() != 0.0f)
            return linked ? mode.linked : mode.only;

    return {};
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
    filter2.setBounds (180, 20, 150, 460);
    filter1.setBounds (340, 20, 150, 460);
}
