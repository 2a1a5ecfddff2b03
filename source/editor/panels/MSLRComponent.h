#pragma once

#include "editor/controls/ColourPalette.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The processing-mode selector at the top of the output column: five radio buttons for the
    mode (Left, Right, Mid, Side, All), Link LR, and the two section solos, each bound to its
    bool parameter.

    It also decides which of the two section panels is shown and how it is titled: on every
    click report of a mode button or of Link LR (from the user, or from a parameter moved by the
    host, a preset or Reset) the mode's panel is shown, the other hidden, and the shown panel is
    titled after the mode ("Left Linked", "Mid Only", "All"). The rule reads the buttons' states:
    it runs before the button's attachment has written the parameter.

    The panels are the editor's section panels, reached as group components (only their
    visibility and title are touched); they outlive the selector.

    Threading: message thread only; parameter changes from other threads reach the buttons
    through their attachments, on the message thread.
*/
class MSLRComponent : public juce::Component,
                      public juce::Button::Listener
{
public:
    MSLRComponent (juce::AudioProcessorValueTreeState& parameters, juce::GroupComponent& filterGroup1, juce::GroupComponent& filterGroup2);
    ~MSLRComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    juce::DrawableButton& getLeftButton() noexcept { return leftButton; }
    juce::DrawableButton& getRightButton() noexcept { return rightButton; }
    juce::DrawableButton& getMidButton() noexcept { return midButton; }
    juce::DrawableButton& getSideButton() noexcept { return sideButton; }
    juce::DrawableButton& getAllButton() noexcept { return allButton; }
    juce::DrawableButton& getSolo1Button() noexcept { return solo1Button; }
    juce::DrawableButton& getSolo2Button() noexcept { return solo2Button; }
    juce::DrawableButton& getLinkButton() noexcept { return linkButton; }

    juce::GroupComponent& getFilterGroup1() const noexcept { return *filterGroup1; }
    juce::GroupComponent& getFilterGroup2() const noexcept { return *filterGroup2; }

    static constexpr int modeRadioGroup = 1001;

private:
    /** Shows the panel of the mode of `modeButton` and titles it for the Link LR state. */
    void applyMode (const juce::Button& modeButton);

    juce::AudioProcessorValueTreeState& parameters;
    juce::GroupComponent* filterGroup1;
    juce::GroupComponent* filterGroup2;

    juce::DrawableButton leftButton { "Left", juce::DrawableButton::ImageFitted };
    juce::DrawableButton rightButton { "Right", juce::DrawableButton::ImageFitted };
    juce::DrawableButton midButton { "Mid", juce::DrawableButton::ImageFitted };
    juce::DrawableButton sideButton { "Side", juce::DrawableButton::ImageFitted };
    juce::DrawableButton allButton { "All", juce::DrawableButton::ImageFitted };
    juce::DrawableButton solo1Button { "Solo CH1", juce::DrawableButton::ImageFitted };
    juce::DrawableButton solo2Button { "Solo CH2", juce::DrawableButton::ImageFitted };
    juce::DrawableButton linkButton { "Link LR", juce::DrawableButton::ImageFitted };

    ColourPalette palette;

    // After every button: each attachment is released while its button still exists.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> leftAttachment, rightAttachment, midAttachment,
        sideAttachment, allAttachment, solo1Attachment, solo2Attachment, linkAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MSLRComponent)
};
