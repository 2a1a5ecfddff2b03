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
    constexpr ModeRow noRow    { 2, "",             "" };

    const ModeRow& rowOf (MSLRComponent::Mode mode) noexcept
    {
        using Mode = MSLRComponent::Mode;

        switch (mode)
        {
            case Mode::left:  return leftRow;
            case Mode::right: return rightRow;
            case Mode::mid:   return midRow;
            case Mode::sides: return sideRow;
            case Mode::all:   return allRow;
            case Mode::none:  break;
        }

        return noRow;
    }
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
        std::unique_ptr<Attachment>* buttonAttachment;          // solo and link buttons
        std::unique_ptr<juce::ParameterAttachment>* modeAttachment; // mode buttons
        const char* parameterId;
        juce::String svg;
        int offEntry, onEntry; // palette entries
        bool listened;
    };

    // In this order the buttons become children (first at the back).
    const ButtonSetup setups[] = {
        { solo1Button, &solo1Attachment, nullptr,         "solo_1",    OutputArtwork::speakerSvg(),     11, 10, false },
        { solo2Button, &solo2Attachment, nullptr,         "solo_2",    OutputArtwork::speakerSvg(),     13, 12, false },
        { leftButton,  nullptr,          &leftAttachment, "process_L", OutputArtwork::leftButtonSvg(),  17, 16, true },
        { linkButton,  &linkAttachment,  nullptr,         "link_MSLR", OutputArtwork::linkSvg(),        15, 14, true },
        { rightButton, nullptr,          &rightAttachment, "process_R", OutputArtwork::rightButtonSvg(), 19, 18, true },
        { midButton,   nullptr,          &midAttachment,  "process_M", OutputArtwork::midButtonSvg(),   17, 16, true },
        { sideButton,  nullptr,          &sideAttachment, "process_S", OutputArtwork::sideButtonSvg(),  19, 18, true },
        { allButton,   nullptr,          &allAttachment,  "process_A", OutputArtwork::allButtonSvg(),   17, 16, true },
    };

    for (const auto& setup : setups)
    {
        ArtworkButton::makeToggle (setup.button);
        ArtworkButton::setToggleImages (setup.button, setup.svg, palette[setup.offEntry], palette[setup.onEntry]);

        // A button attachment sets the first state before anyone listens; the selector registers
        // after it, so it hears of every change before the attachment writes the parameter.
        if (setup.buttonAttachment != nullptr)
            *setup.buttonAttachment = std::make_unique<Attachment> (parameters, setup.parameterId, setup.button);

        // A mode switch's change, from anywhere, shows the mode that plays; nothing is written.
        if (setup.modeAttachment != nullptr)
            *setup.modeAttachment = std::make_unique<juce::ParameterAttachment> (*parameters.getParameter (setup.parameterId),
                                                                                [this] (float) { showModeThatPlays(); },
                                                                                parameters.undoManager);

        addAndMakeVisible (setup.button);

        if (setup.listened)
            setup.button.addListener (this);
    }

    for (const auto& [button, mode] : modeButtons)
        button->setRadioGroupId (modeRadioGroup, juce::dontSendNotification);

    // The panels title and show themselves at opening; the selector only lights the mode.
    shownMode = modeThatPlays (parameters);

    for (const auto& [button, mode] : modeButtons)
        button->setToggleState (mode == shownMode, juce::dontSendNotification);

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

MSLRComponent::Mode MSLRComponent::modeThatPlays (const juce::AudioProcessorValueTreeState& tree)
{
    // The value the processor's raw value takes: while a change is being reported to this
    // selector, the raw value may not have caught up yet.
    const auto isOn = [&tree] (const char* id)
    {
        const auto* parameter = tree.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue()) != 0.0f;
    };
    return SignalPath::modeThatPlays (isOn ("process_L"), isOn ("process_R"), isOn ("process_M"), isOn ("process_S"), isOn ("process_A"));
}

int MSLRComponent::panelFor (Mode mode) noexcept
{
    return rowOf (mode).panel;
}

juce::String MSLRComponent::titleFor (Mode mode, bool linked)
{
    const auto& row = rowOf (mode);
    return linked ? row.linkedTitle : row.onlyTitle;
}

void MSLRComponent::buttonClicked (juce::Button* button)
{
    // Link LR, clicked or moved from outside, retitles the panel of the mode that plays.
    if (button == &linkButton)
    {
        if (const auto mode = modeThatPlays (parameters); mode != Mode::none)
            applyMode (mode);

        return;
    }

    if (modeOf (*button) == Mode::none)
        return;

    // The mode buttons report only what a person does (the selector sets their states without
    // reports). A button reporting off is the lit one, which its radio group switched off for
    // the one now being clicked (that one reports next) or an accessibility toggle switched off:
    // the rule runs for its mode, as for every report, and until a choice is written the mode
    // that plays stays lit.
    if (! button->getToggleState())
    {
        applyMode (modeOf (*button));
        showModeThatPlays();
        return;
    }

    writeUsersChoice (*button);
    showModeThatPlays();

    // A click shows its mode's panel even when that mode already played.
    if (const auto mode = modeThatPlays (parameters); mode != Mode::none)
        applyMode (mode);
}

MSLRComponent::Mode MSLRComponent::modeOf (const juce::Button& button) const noexcept
{
    for (const auto& [modeButton, mode] : modeButtons)
        if (modeButton == &button)
            return mode;

    return Mode::none;
}

void MSLRComponent::writeUsersChoice (const juce::Button& modeButton)
{
    const std::array<std::pair<const juce::Button*, juce::ParameterAttachment*>, 5> attachments { {
        { &leftButton, leftAttachment.get() },
        { &rightButton, rightAttachment.get() },
        { &midButton, midAttachment.get() },
        { &sideButton, sideAttachment.get() },
        { &allButton, allAttachment.get() },
    } };

    // The clicked switch first, so that no block between the writes finds every switch off.
    for (const auto& [button, attachment] : attachments)
        if (button == &modeButton)
            attachment->setValueAsCompleteGesture (1.0f);

    for (const auto& [button, attachment] : attachments)
        if (button != &modeButton)
            attachment->setValueAsCompleteGesture (0.0f);
}

void MSLRComponent::showModeThatPlays()
{
    const auto mode = modeThatPlays (parameters);

    // Off before on, so that the radio group never sees two buttons on.
    for (const auto& [button, buttonMode] : modeButtons)
        if (buttonMode != mode)
            button->setToggleState (false, juce::dontSendNotification);

    for (const auto& [button, buttonMode] : modeButtons)
        if (buttonMode == mode)
            button->setToggleState (true, juce::dontSendNotification);

    // With no mode on, the panels stay as they are.
    if (mode != shownMode && mode != Mode::none)
        applyMode (mode);
}

void MSLRComponent::applyMode (Mode mode)
{
    const auto& row = rowOf (mode);
    auto* shown = row.panel == 1 ? filterGroup1 : filterGroup2;
    auto* hidden = row.panel == 1 ? filterGroup2 : filterGroup1;

    hidden->setVisible (false);
    shown->setVisible (true);
    shown->setText (linkButton.getToggleState() ? row.linkedTitle : row.onlyTitle);
    shownMode = mode;
}
