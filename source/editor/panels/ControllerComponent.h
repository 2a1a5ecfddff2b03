#pragma once

#include "editor/controls/ColourPalette.h"
#include "editor/controls/LinearSlider.h"
#include "editor/panels/FilterGroupComponent.h"
#include "editor/panels/InputControllerComponent.h"
#include "editor/panels/MSLRComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

/** The output column at the editor's right: output faders, polarity, solo and link toggles,
    Reset, the processing-mode selector, the wordmark and the product name.

    Two arrangements, chosen once from the main output bus: mono (exactly one centre channel)
    shows Solo, one "Output" fader (`gain`) and Phase; every other layout shows the mode selector,
    "Out L"/"Out R" faders (`gain_L`, `gain_R`), Phase L, Phase R and Link. Every control is bound
    to its parameter by an attachment; the column itself reads no parameter.

    Link (stereo): while on, a change of either fader moves the other by the same amount,
    clamped to the range; a clamp is carried back on the next message turn, so the pair keeps its
    offset. Reset returns the toggles, the band strips, the input level, the mode and the output
    level to their start state.

    The section panels and the input strip belong to the editor and outlive the column.
    Threading: message thread only.
*/
class ControllerComponent : public juce::GroupComponent,
                            public juce::Slider::Listener,
                            public juce::Button::Listener
{
public:
    ControllerComponent (juce::AudioProcessorValueTreeState& parameters,
                         const juce::AudioChannelSet& outputChannelSet,
                         FilterGroupComponent& group1,
                         FilterGroupComponent& group2,
                         InputControllerComponent& inputColumn);
    ~ControllerComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    bool isMono() const noexcept { return monoOutput; }

    juce::AudioProcessorValueTreeState& parameters;
    const bool monoOutput;

    // Public for the editor's tests and pictures; the column alone changes them.
    MSLRComponent modeSelector;
    LinearSlider gainSlider, gainLSlider, gainRSlider;
    juce::Label outputLabel, rightLabel;
    juce::DrawableButton soloButton { "Solo", juce::DrawableButton::ImageFitted };
    juce::DrawableButton linkButton { "Link", juce::DrawableButton::ImageFitted };
    juce::DrawableButton phaseButton { "Phase", juce::DrawableButton::ImageFitted };
    juce::DrawableButton phaseLButton { "Phase L", juce::DrawableButton::ImageFitted };
    juce::DrawableButton phaseRButton { "Phase R", juce::DrawableButton::ImageFitted };
    juce::DrawableButton resetButton { "Reset", juce::DrawableButton::ImageFitted };
    juce::DrawableButton logoButton { "Trevik", juce::DrawableButton::ImageFitted };
    juce::Label productLabel;

    /** Where the next change of each stereo fader is measured from, in dB. */
    double linkBaseL = 0.0, linkBaseR = 0.0;

private:
    void reset();

    /** Makes `button` a toggle drawn from `svg`, bound to parameter `id` through `attachment`,
        shown on the column and reported to it on every click. */
    void addToggle (juce::DrawableButton& button, std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment,
                    const char* id, const juce::String& svg, juce::Colour offColour, juce::Colour onColour);

    void linkFrom (juce::Slider& moved, double& movedBase, juce::Slider& partner, double& partnerBase);

    FilterGroupComponent* group1;
    FilterGroupComponent* group2;
    InputControllerComponent* inputColumn;

    ColourPalette palette;
    std::array<juce::Colour, 4> buttonColours;

    // Declared after every control: each attachment is released while its control exists.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> gainAttachment, gainLAttachment, gainRAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> linkAttachment, soloAttachment, phaseAttachment,
        phaseLAttachment, phaseRAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControllerComponent)
};
