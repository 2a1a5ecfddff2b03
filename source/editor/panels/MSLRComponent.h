#pragma once

#include "editor/controls/ColourPalette.h"
#include "processor/SignalPath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

/** The processing-mode selector at the top of the output column: five radio buttons for the
    mode (Left, Right, Mid, Side, All), Link LR, and the two section solos, each bound to its
    bool parameter.

    The five mode switches can hold several modes on at once (a host's own controls, a lane, a
    preset or a restored state may leave them so); what plays is then the processor's choice,
    `SignalPath::modeThatPlays`. The selector lights that mode alone and never writes a switch
    to make the parameters agree: a change from outside is shown, not answered. Only a user's
    click on a mode button writes, as the user's change with gestures: the clicked switch on,
    then the others off.

    It also decides which of the two section panels is shown and how it is titled: on a click of
    a mode button or of Link LR, on Link LR moved from outside, and when the mode that plays
    changes, that mode's panel is shown, the other hidden, and the shown panel is titled after
    the mode ("Left Linked", "Mid Only", "All"). At opening the panels title and show themselves
    (`titleFor`, `panelFor`, from `modeThatPlays (parameters)`).

    The panels are the editor's section panels, reached as group components (only their
    visibility and title are touched); they outlive the selector.

    Threading: message thread only; parameter changes from other threads reach the selector
    through its attachments, on the message thread.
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

    using Mode = SignalPath::Mode;

    /** The mode that the processor plays with the parameters' mode switches as they are now. */
    static Mode modeThatPlays (const juce::AudioProcessorValueTreeState& parameters);

    /** The section panel (1 or 2) that shows a mode; section 2's for none. */
    static int panelFor (Mode mode) noexcept;

    /** A mode's panel title for the Link LR state; empty for none. */
    static juce::String titleFor (Mode mode, bool linked);

private:
    /** Lights the mode that plays; shows its panel when it changed since the last time. */
    void showModeThatPlays();

    /** The mode of a mode button; none for any other button. */
    Mode modeOf (const juce::Button& button) const noexcept;

    /** Shows the panel of `mode` and titles it for the Link LR state. */
    void applyMode (Mode mode);

    /** The user clicked `modeButton` on: its switch on, then every other off, each a gesture. */
    void writeUsersChoice (const juce::Button& modeButton);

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

    // After every button: each attachment is released while its button still exists. A mode
    // button has no button attachment, which would write back whatever its radio group changes:
    // its parameter's attachment only reports a change and writes the user's click.
    std::unique_ptr<juce::ParameterAttachment> leftAttachment, rightAttachment, midAttachment, sideAttachment, allAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> solo1Attachment, solo2Attachment, linkAttachment;

    // The mode buttons in the order of their parameters' ids L, R, M, S, A, with their modes.
    const std::array<std::pair<juce::DrawableButton*, Mode>, 5> modeButtons { {
        { &leftButton, Mode::left },
        { &rightButton, Mode::right },
        { &midButton, Mode::mid },
        { &sideButton, Mode::sides },
        { &allButton, Mode::all },
    } };

    Mode shownMode = Mode::none; // the mode whose panel was shown last, by opening or by the rule

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MSLRComponent)
};
