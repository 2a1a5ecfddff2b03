/*
 * Lays out and runs the output column. With a mono output bus it shows a solo toggle, one gain
 * fader and a phase toggle. Otherwise it shows the band-mode selector, left and right gain faders
 * with their own phase toggles, and a Link toggle. Both layouts also have a reset button, the logo
 * and the product name, and the faders and toggles are tied to parameters through attachments.
 * While Link is on, sliderValueChanged and linkFrom move the other fader by the same amount,
 * measured from the linkBase pair. buttonClicked rebases that pair on Link and runs reset.
 */
#include "editor/panels/ControllerComponent.h"

#include "editor/controls/SvgDrawable.h"
#include "editor/panels/ArtworkButton.h"
#include "editor/panels/OutputArtwork.h"

namespace
{
    // Stereo fader size. Each fader is centred in a two-fifths share of the selector's width.
    constexpr int faderWidth = 65, faderHeight = 160;
    // Mono layout: one wider, taller fader centred in the column, with toggles 50 wide above and
    // below it.
    constexpr int monoFaderWidth = 100, monoFaderHeight = 200;
    constexpr int toggleHeight = 28, monoToggleWidth = 50;
    constexpr int resetSize = 35;
    // The logo is wider than the 140-pixel column the constructor sets. At that width it starts at
    // x = (140 - 180) / 2 = -20 and overhangs both edges.
    constexpr int logoWidth = 180, logoHeight = 142;
    // The selector is wider than 140 as well. It starts at x = -5, and the stereo layout takes its
    // fifths from the selector's 150 pixels, not from the component's width.
    constexpr int selectorWidth = 150, selectorHeight = 112;
    constexpr float productFontHeight = 14.0f;

    // Vertical fader with the given track colour, whose value pops up while it is dragged or
    // hovered.
    void setUpFader (LinearSlider& fader, juce::Colour track)
    {
        fader.setSliderStyle (juce::Slider::LinearVertical);
        fader.setColour (juce::Slider::trackColourId, track);
        fader.setPopupDisplayEnabled (true, true, nullptr, 2000);
    }

    // Passing false places the label above the component rather than to its left, and the label
    // follows that component when it moves. In the mono layout that component is the solo toggle,
    // so the caption heads the column.
    void setUpFaderLabel (juce::Label& label, const juce::String& text, juce::Component& above)
    {
        label.setText (text, juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, juce::Colours::lightgrey);
        label.setJustificationType (juce::Justification::centred);
        label.attachToComponent (&above, false);
    }
}

// The layout is chosen once from the output bus: monoOutput never changes, and both resized and
// reset branch on it. The mode selector is built in either layout but added only in stereo.
ControllerComponent::ControllerComponent (juce::AudioProcessorValueTreeState& parametersToUse,
                                          const juce::AudioChannelSet& outputChannelSet,
                                          FilterGroupComponent& filterGroup1,
                                          FilterGroupComponent& filterGroup2,
                                          InputControllerComponent& input)
    : juce::GroupComponent (juce::String(), juce::String()),
      parameters (parametersToUse),
      monoOutput (outputChannelSet == juce::AudioChannelSet::mono()),
      modeSelector (parametersToUse, filterGroup1, filterGroup2),
      group1 (&filterGroup1),
      group2 (&filterGroup2),
      inputColumn (&input)
{
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // In the shared toggles, index 1 is the off colour and 0 the on colour. The right phase toggle
    // uses 3 for off and 2 for on.
    for (int i = 0; i < 4; ++i)
        buttonColours[(size_t) i] = palette[20 + i];

    const auto phaseSvg = OutputArtwork::phaseSvg();

    if (monoOutput)
    {
        ArtworkButton::makeToggle (soloButton);
        ArtworkButton::setToggleImages (soloButton, OutputArtwork::speakerSvg(), palette[11], palette[10]);
        // The solo toggle gets no listener, so its clicks reach only the parameter, through the
        // attachment.
        soloAttachment = std::make_unique<ButtonAttachment> (parameters, "solo", soloButton);
        addAndMakeVisible (soloButton);

        addAndMakeVisible (outputLabel);
        setUpFaderLabel (outputLabel, "Output", soloButton);

        addAndMakeVisible (gainSlider);
        setUpFader (gainSlider, palette[24]);
        gainAttachment = std::make_unique<SliderAttachment> (parameters, "gain", gainSlider);

        addToggle (phaseButton, phaseAttachment, "phase", phaseSvg, buttonColours[1], buttonColours[0]);
    }
    else
    {
        addAndMakeVisible (modeSelector);

        setUpFader (gainLSlider, palette[24]);
        addAndMakeVisible (gainLSlider);
        gainLAttachment = std::make_unique<SliderAttachment> (parameters, "gain_L", gainLSlider);
        // Listening starts after the attachment has given the fader its parameter value, so that
        // first sync never runs the link rule.
        gainLSlider.addListener (this);
        setUpFaderLabel (outputLabel, "Out L", gainLSlider);
        addAndMakeVisible (outputLabel);
        // Read after the attachment, so the base starts at the parameter's value rather than the
        // fader's default.
        linkBaseL = gainLSlider.getValue();

        addToggle (phaseLButton, phaseLAttachment, "phase_L", phaseSvg, buttonColours[1], buttonColours[0]);
        addToggle (linkButton, linkAttachment, "link_gain", OutputArtwork::linkSvg(), buttonColours[1], buttonColours[0]);

        setUpFader (gainRSlider, palette[25]);
        addAndMakeVisible (gainRSlider);
        gainRAttachment = std::make_unique<SliderAttachment> (parameters, "gain_R", gainRSlider);
        gainRSlider.addListener (this);
        setUpFaderLabel (rightLabel, "Out R", gainRSlider);
        addAndMakeVisible (rightLabel);
        linkBaseR = gainRSlider.getValue();

        addToggle (phaseRButton, phaseRAttachment, "phase_R", phaseSvg, buttonColours[3], buttonColours[2]);
    }

    // Reset: green under the pointer and while pressed.
    {
        const juce::Colour white (0xffffffff);
        const auto resetSvg = OutputArtwork::resetSvg();
        const auto idle = createDrawableFromSvg (resetSvg, white, buttonColours[1], 1.0f);
        const auto lit = createDrawableFromSvg (resetSvg, white, buttonColours[0], 1.0f);
        // setImages takes normal, over, down, disabled, then the four on slots. The idle image
        // shows only when untouched or disabled; every other slot shows the lit one.
        resetButton.setImages (idle.get(), lit.get(), lit.get(), idle.get(), lit.get(), lit.get(), lit.get(), lit.get());
    }

    addAndMakeVisible (resetButton);
    resetButton.addListener (this);

    addAndMakeVisible (logoButton);
    {
        const auto logo = createDrawableFromSvg (OutputArtwork::logoSvg(), juce::Colour (0xff7df97d), juce::Colour (0xffa9b0b7), 1.5f);
        logoButton.setImages (logo.get());
    }

    productLabel.setText ("Plenvox", juce::dontSendNotification);
    productLabel.setFont (juce::Font (productFontHeight, juce::Font::plain));
    productLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    productLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (productLabel);

    // Default size only: resized takes every position from the actual width and height.
    setSize (140, 660);
}

ControllerComponent::~ControllerComponent()
{
    setLookAndFeel (nullptr);
}

void ControllerComponent::addToggle (juce::DrawableButton& button,
                                     std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment,
                                     const char* id, const juce::String& svg, juce::Colour offColour, juce::Colour onColour)
{
    ArtworkButton::makeToggle (button);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, id, button);
    addAndMakeVisible (button);
    button.addListener (this);
    ArtworkButton::setToggleImages (button, svg, offColour, onColour);
}

void ControllerComponent::paint (juce::Graphics& g)
{
    // No outline and no title: the children draw over the editor's background.
    g.fillAll (juce::Colours::transparentBlack);
}

void ControllerComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    logoButton.setBounds ((w - logoWidth) / 2, h - logoHeight, logoWidth, logoHeight);

    const auto font = productLabel.getFont();
    const auto textWidth = (int) std::ceil (font.getStringWidthFloat (productLabel.getText()));
    // Right-aligned to the column's edge, with its top 27 pixels above the bottom: at 660 high,
    // that is 633.
    productLabel.setBounds (w - textWidth, (int) ((float) h - 13.0f - productFontHeight), textWidth, (int) font.getHeight());

    if (monoOutput)
    {
        // At the default height: (660 - 28 - 200 - 142 - 28 - 35) * 0.5 + 30 = 143.5, truncated to
        // 143. The fader then spans 171 to 371, the phase toggle 371 to 399, and reset starts 10
        // pixels lower, at 409.
        const auto soloY = (int) ((float) (h - toggleHeight - monoFaderHeight - logoHeight - toggleHeight - resetSize) * 0.5f + 30.0f);
        soloButton.setBounds ((w - monoToggleWidth) / 2, soloY, monoToggleWidth, toggleHeight);
        gainSlider.setBounds ((w - monoFaderWidth) / 2, soloButton.getBottom(), monoFaderWidth, monoFaderHeight);
        phaseButton.setBounds ((w - monoToggleWidth) / 2, gainSlider.getBottom(), monoToggleWidth, toggleHeight);
        resetButton.setBounds ((w - resetSize) / 2, gainSlider.getBottom() + phaseButton.getHeight() + 10, resetSize, resetSize);
    }
    else
    {
        modeSelector.setBounds ((w - selectorWidth) / 2, 0, selectorWidth, selectorHeight);
        const auto m = modeSelector.getBounds();
        // With the selector's 150 width: fifth is 30, the cell 50 wide (150 * 0.33333334
        // truncated) and 28 high, and the faders start at y 142.
        const auto fifth = m.getWidth() / 5;
        const auto cellWidth = (int) ((float) m.getWidth() * 0.33333334f);
        const auto cellHeight = (int) ((float) m.getHeight() * 0.25f);
        const auto faderTop = m.getBottom() + 30;
        const auto twoFifths = (2 * m.getWidth()) / 5;

        // Centred in the left two fifths: -5 + (60 - 65) / 2 = -7, since the negative half
        // truncates towards zero. The fader spans -7 to 58.
        gainLSlider.setBounds (m.getX() + (twoFifths - faderWidth) / 2, faderTop, faderWidth, faderHeight);
        phaseLButton.setBounds (m.getX() + (twoFifths - cellWidth) / 2, gainLSlider.getBottom(), cellWidth, cellHeight);
        // Centred in the middle fifth: -5 + 60 + (30 - 50) / 2 = 45. Its top is half the
        // fader-plus-caption height below the selector, between the faders.
        linkButton.setBounds (m.getX() + 2 * fifth + (fifth - cellWidth) / 2,
                              m.getBottom() + (gainLSlider.getHeight() + outputLabel.getHeight()) / 2,
                              cellWidth, cellHeight);
        // Mirrors the left fader in the right two fifths, starting three fifths in: -5 + 90 - 2 =
        // 83.
        gainRSlider.setBounds (m.getX() + 3 * fifth + (twoFifths - faderWidth) / 2, faderTop, faderWidth, faderHeight);
        phaseRButton.setBounds (m.getX() + 3 * fifth + (twoFifths - cellWidth) / 2, gainRSlider.getBottom(), cellWidth, cellHeight);
        // Middle fifth, just below the right phase toggle: x = -5 + 60 + (30 - 35) / 2 = 53, y =
        // 302 + 28 = 330.
        resetButton.setBounds (m.getX() + 2 * fifth + (fifth - resetSize) / 2, gainRSlider.getBottom() + phaseRButton.getHeight(),
                               resetSize, resetSize);
    }

    // Reset overlaps the wordmark: it draws above it and takes the clicks. No keyboard focus is
    // taken: a plug-in window must not steal the host's keys.
    resetButton.toFront (false);
}

// Registered only on the two stereo faders. Each report runs the link rule, the partner's later
// report included. With Link off the bases are left alone, and the Link click rebases them before
// the next linked move.
void ControllerComponent::sliderValueChanged (juce::Slider* slider)
{
    if (! linkButton.getToggleState())
        return;

    if (slider == &gainLSlider)
        linkFrom (gainLSlider, linkBaseL, gainRSlider, linkBaseR);
    else if (slider == &gainRSlider)
        linkFrom (gainRSlider, linkBaseR, gainLSlider, linkBaseL);
}

// Example, with 12 as the partner's maximum: L at 0 (base 0), R at 10 (base 10), L moves to 5. The
// delta is 5 and the target 15, so R is set to 12, base L becomes 5 and base R 15. R's later
// report gives a delta of 12 - 15 = -3, so L is set to 2, base R becomes 12 and base L 2. L's
// report then has a delta of 0 and sets R to the 12 it already holds, which sends no further
// report. The 10 offset is kept.
void ControllerComponent::linkFrom (juce::Slider& moved, double& movedBase, juce::Slider& partner, double& partnerBase)
{
    // The partner moves by the same amount. Its base is the unclamped target, so when the range
    // clamps it, its own report (a later message turn) carries the shortfall back to `moved`.
    const auto delta = moved.getValue() - movedBase;
    const auto target = partner.getValue() + delta;
    const auto clamped = target >= partner.getMaximum() ? partner.getMaximum()
                       : target > partner.getMinimum()  ? target
                                                        : partner.getMinimum();

    partner.setValue (clamped, juce::sendNotificationAsync);
    movedBase = moved.getValue();
    partnerBase = target;
}

void ControllerComponent::sliderDragEnded (juce::Slider*)
{
}

void ControllerComponent::buttonClicked (juce::Button* button)
{
    // Example: L at -3 and R at 2 when Link is switched on. Both bases are taken here, so the next
    // move of either fader shifts the other by the same amount and the 5 dB gap stays.
    if (button == &linkButton)
    {
        // Whichever way Link went, the next move is measured from where the faders stand now.
        linkBaseL = gainLSlider.getValue();
        linkBaseR = gainRSlider.getValue();
    }
    else if (button == &resetButton)
    {
        reset();
    }
}

// Restores the toggles first, then the band strips, the input level and the mode, with the output
// level last.
void ControllerComponent::reset()
{
    // Toggles: each reports at once when its state changes, and its attachment writes it.
    soloButton.setToggleState (true, juce::sendNotification);
    phaseButton.setToggleState (false, juce::sendNotification);
    linkButton.setToggleState (true, juce::sendNotification);
    phaseLButton.setToggleState (false, juce::sendNotification);
    phaseRButton.setToggleState (false, juce::sendNotification);

    // Band strips: defaults, delivered on later message turns, then each band's LE click.
    for (auto* group : { group1, group2 })
    {
        for (auto* strip : { &group->filter1, &group->filter2, &group->filter3 })
            strip->resetToDefaults();

        group->repaint();
    }

    // Like the strips' defaults, the input's report arrives on a later message turn.
    inputColumn->inputSlider.setValue (0.0, juce::sendNotificationAsync);

    // The mode: All, both solos and Link LR on; the selector retitles and shows the panels.
    for (auto* button : { &modeSelector.getAllButton(), &modeSelector.getSolo1Button(),
                          &modeSelector.getSolo2Button(), &modeSelector.getLinkButton() })
        button->setToggleState (true, juce::sendNotification);

    modeSelector.getFilterGroup1().setVisible (true);
    modeSelector.getFilterGroup2().setVisible (false);

    // Output level: 0 dB on the mono fader, or on both stereo faders whatever their offset.
    // Their reports arrive on later message turns, when both faders already stand at 0 dB; with
    // the link's bases there too, the link rule then finds no change to pass on.
    if (monoOutput)
    {
        gainSlider.setValue (0.0, juce::sendNotificationAsync);
    }
    else
    {
        gainLSlider.setValue (0.0, juce::sendNotificationAsync);
        gainRSlider.setValue (0.0, juce::sendNotificationAsync);
        // These are set last, once both faders already hold 0 dB, so they replace any bases taken
        // when Link was switched on above.
        linkBaseL = gainLSlider.getValue();
        linkBaseR = gainRSlider.getValue();
    }
}
