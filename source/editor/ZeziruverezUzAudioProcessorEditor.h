#pragma once

#include "editor/panels/ControllerComponent.h"
#include "editor/panels/FilterGroupComponent.h"
#include "editor/panels/InputControllerComponent.h"
#include "editor/panels/StateComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ZeziruverezUzAudioProcessor;

/** The plug-in's window, fixed at 800 x 518: the preset bar across the top, then from left to
    right the input column, the two section panels (one rectangle, one panel shown at a time) and
    the output column. It builds and places its children once and then leaves everything to them
    and to their parameter attachments.

    Threading contract: message thread only (construction, painting, layout, destruction); it
    never touches the audio path.
*/
class ZeziruverezUzAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    ZeziruverezUzAudioProcessorEditor (ZeziruverezUzAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters);
    ~ZeziruverezUzAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Whether the processor's main output bus is the mono channel set: the only thing the
        children need of the output layout. An empty set (no output bus) is not mono. */
    static bool isMonoOutput (const juce::AudioProcessor& processor);

    /** The channel set of the processor's main output bus; empty when it has none. */
    static juce::AudioChannelSet mainOutputChannels (const juce::AudioProcessor& processor);

    ZeziruverezUzAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& parameters;

    // Constructed in this order, destroyed in the reverse one.
    InputControllerComponent inputController;
    FilterGroupComponent filterGroup1;
    FilterGroupComponent filterGroup2;
    state::StateComponent stateComponent;
    ControllerComponent controller; // points to the panels and the input column above

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZeziruverezUzAudioProcessorEditor)
};
