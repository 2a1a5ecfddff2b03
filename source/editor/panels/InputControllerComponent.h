#pragma once

#include "editor/controls/ColourPalette.h"
#include "editor/controls/LinearSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The input column: one vertical fader for `input_level` with the caption "Input" above it.

    Threading contract: message thread only; the attachment carries the parameter's changes from
    other threads over to the fader.
*/
class InputControllerComponent : public juce::Component
{
public:
    explicit InputControllerComponent (juce::AudioProcessorValueTreeState& parameters);
    ~InputControllerComponent() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::AudioProcessorValueTreeState& parameters;

    /** Public: the output column's reset sets it to 0 dB. */
    LinearSlider inputSlider;
    juce::Label inputLabel;

private:
    // Declared after the fader, so it lets the fader go before the fader is destroyed.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputAttachment;
    ColourPalette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputControllerComponent)
};
