#include "editor/panels/MSLRComponent.h"

#include "editor/panels/ArtworkButton.h"
#include "editor/panels/OutputArtwork.h"

#include <algorithm>
#include <array>

namespace
{
    /** One processing mode: its panel (1 or 2) and its titles. */
    struct ModeRow
    {
        int panel;
        const char* linkedTitle;
        const char* onlyTitle;
    };

    constexpr ModeRow leftRow  { 1, "Left Linked",  "Left Only" };
    constexpr ModeRow rightRow { 2, "Right Linked", "Right Only" };
    constexpr ModeRow midRow   { 1, "Mid Linked",   "Mid Only" };
    constexpr ModeRow sideRow  { 2, "Sides Linked", "Sides Only" };
    constexpr ModeRow allRow   { 1, "All",          "All" };
}

MSLRComponent::MSLRComponent (juce::AudioProcessorValueTreeState& parametersToUse,
                              juce::GroupComponent& group1,
                              juce::GroupComponent& group2)
    : parameters (parametersToUse),
      filterGroup1 (&group1),
      filterGroup2 (&group2)
{
    using Attachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    struct ButtonSetup
    {
        juce::DrawableButton& button;
        std::unique_ptr<Attachment>& attachment;
        const char* parameterId;
        juce::String svg;
        int offEntry, onEntry; // palette entries
        bool listened;
    };

    // In this order the buttons become children (first at the back).
    const ButtonSetup setups[] = {
        { solo1Button, solo1Attachment, "solo_1",    OutputArtwork::speakerSvg(),     11, 10, false },
        { solo2Button, solo2Attachment, "solo_2",    OutputArtwork::speakerSvg(),     13, 12, false },
        { leftButton,  leftAttachment,  "process_L", OutputArtwork::leftButtonSvg(),  17, 16, true },
        { linkButton,  linkAttachment,  "link_MSLR", OutputArtwork::linkSvg(),        15, 14, true },
        { rightButton, rightAttachment, "process_R", OutputArtwork::rightButtonSvg(), 19, 18, true },
        { midButton,   midAttachment,   "process_M", OutputArtwork::midButtonSvg(),   17, 16, true },
        { sideButton,  sideAttachment,  "process_S", OutputArtwork::sideButtonSvg(),  19, 18, true },
        { allButton,   allAttachment,   "process_A", OutputArtwork::allButtonSvg(),   17, 16, true },
    };

    for (const auto& setup : setups)
    {
        ArtworkButton::makeToggle (setup.button);
        ArtworkButton::setToggleImages (setup.button, setup.svg, palette[setup.offEntry], palette[setup.onEntry]);

        // The attachment sets the first state before anyone listens; the selector registers
        // after it, so it hears of every change before the attachment writes the parameter.
        setup.attachment = std::make_unique<Attachment> (parameters, setup.parameterId, setup.button);
        addAndMakeVisible (setup.button);

        if (setup.listened)
            setup.button.addListener (this);
    }

    // A button that is on when it joins the group turns off those that joined before it (click
    // reports included), so with several modes on in the parameters the last stays selected.
    const std::array<juce::DrawableButton*, 5> modeButtons { &leftButton, &rightButton, &midButton, &sideButton, &allButton };
    const auto countOn = [&modeButtons]
    {
        return std::count_if (modeButtons.begin(), modeButtons.end(), [] (auto* b) { return b->getToggleState(); });
    };

    const auto onBefore = countOn();

    for (auto* button : modeButtons)
        button->setRadioGroupId (modeRadioGroup, juce::sendNotification);

    // Each switch-off above ran the rule for a mode that is no longer selected; the panels must
    // end up showing, and titled after, the mode that stays.
    if (countOn() < onBefore)
        for (auto* button : modeButtons)
            if (button->getToggleState())
                applyMode (*button);

    setSize (100, 60);
}

MSLRComponent::~MSLRComponent()
{
    setLookAndFeel (nullptr);

    // Attachments before their buttons (declaration order does the same; explicit for clarity).
    linkAttachment.reset();
    solo2Attachment.reset();
    solo1Attachment.reset();
    allAttachment.reset();
    sideAttachment.reset();
    midAttachment.reset();
    rightAttachment.reset();
    leftAttachment.reset();
}

void MSLRComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::transparentBlack);
}

void MSLRComponent::resized()
{
    const auto a = getWidth() / 3;
    const auto b = getHeight() / 4;

    solo1Button.setBounds (0, 0, a, b);
    solo2Button.setBounds (2 * a, 0, a, b);
    leftButton.setBounds (0, b, a, b);
    linkButton.setBounds (a, (int) (1.5f * (float) b), a, b);
    rightButton.setBounds (2 * a, b, a, b);
    midButton.setBounds (0, 2 * b, a, b);
    sideButton.setBounds (2 * a, 2 * b, a, b);
    allButton.setBounds (0, 3 * b, getWidth(), b);
}

void MSLRComponent::buttonClicked (juce::Button* button)
{
    if (button == &linkButton)
    {
        // Link LR retitles the panel of whichever mode is selected; with none, nothing changes.
        for (auto* modeButton : { &leftButton, &rightButton, &midButton, &sideButton, &allButton })
        {
            if (modeButton->getToggleState())
            {
                applyMode (*modeButton);
                return;
            }
        }

        return;
    }

    // A mode button's report applies its own mode, whichever way its state went: when the
    // selection moves, the old button reports first and the new one last, so the new one wins.
    if (button == &leftButton || button == &rightButton || button == &midButton || button == &sideButton || button == &allButton)
        applyMode (*button);
}

void MSLRComponent::applyMode (const juce::Button& modeButton)
{
    const auto& row = &modeButton == &leftButton  ? leftRow
                    : &modeButton == &rightButton ? rightRow
                    : &modeButton == &midButton   ? midRow
                    : &modeButton == &sideButton  ? sideRow
                                                  : allRow;

    auto* shown = row.panel == 1 ? filterGroup1 : filterGroup2;
    auto* hidden = row.panel == 1 ? filterGroup2 : filterGroup1;

    hidden->setVisible (false);
    shown->setVisible (true);
    shown->setText (linkButton.getToggleState() ? row.linkedTitle : row.onlyTitle);
}
