/*
 * Builds and drives one band strip. The constructor reads the band's record once through
 * describeBand and, when the band exists, copies its row flags and key lists; otherwise
 * sectionsInstalled retries that read on each notification until it succeeds, and relays the strip
 * out on every call. resized shows only the rows the copied flags allow and places them with
 * layoutRows. Frequency and gain knob changes become requestBandResponse calls. resetToDefaults
 * and updateFromParameters set the knobs from outside, and the knobs' listeners then carry those
 * changes on.
 */
#include "editor/panels/FilterComponent.h"

#include "processor/ZeziruverezUzAudioProcessor.h"

FilterComponent::FilterComponent (ZeziruverezUzAudioProcessor& processorToUse, int sectionNumberToUse, int bandIndexToUse)
    : processor (processorToUse),
      sectionNumber (sectionNumberToUse),
      bandNumberText (juce::String (bandIndexToUse + 1)),
      bandIndex (bandIndexToUse),
      parameters (processorToUse.parameters),
      frequencyControl (1, palette[26], palette[29], palette[32], 0.9f),
      gainControl (2, palette[27], palette[30], palette[33], 1.0f),
      typeButtons (processorToUse, sectionNumberToUse, bandIndexToUse)
{
    // Each knob has its snap values before its attachment gives it the parameter's range and
    // value, and the strip listens only after that: opening the editor asks no band for anything.
    const auto band = processor.describeBand (sectionNumber, bandIndex);

    // When the band does not exist yet, shownRows stays all false, so the first layout hides every
    // row.
    if (band.exists)
        takeBand (band);

    addChildComponent (frequencyControl);
    frequencyAttachment = std::make_unique<SliderAttachment> (parameters, bandParameterId ("frequency_"), frequencyControl.snapSlider);
    frequencyControl.snapSlider.addListener (this);

    addChildComponent (gainControl);
    gainAttachment = std::make_unique<SliderAttachment> (parameters, bandParameterId ("gain_"), gainControl.snapSlider);
    gainControl.snapSlider.addListener (this);

    addChildComponent (typeButtons);

    trimKnob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    trimKnob.setPopupDisplayEnabled (true, true, nullptr, 2000);
    trimKnob.knobLookAndFeel.knobScale = 0.8f;
    addChildComponent (trimKnob);
    trimAttachment = std::make_unique<SliderAttachment> (parameters, bandParameterId ("out_"), trimKnob);
    trimKnob.addListener (this);

    if (sectionNumber == 2)
        frequencyControl.snapSlider.setColour (juce::Slider::thumbColourId, juce::Colours::transparentBlack);

    setSize (140, 580);
    setColour (juce::GroupComponent::outlineColourId, juce::Colours::transparentBlack);

    // Registered last, so no notification can reach a strip whose controls and attachments are not
    // yet made.
    processor.sectionsInstalled.addListener (this);
}

FilterComponent::~FilterComponent()
{
    // Without this the notifier would keep a pointer to a destroyed strip and call it.
    processor.sectionsInstalled.removeListener (this);
}

juce::String FilterComponent::bandParameterId (const char* prefix) const
{
    // Band numbers count from 1: prefix "gain_", section 2 and band index 0 give "gain_2_1".
    return prefix + juce::String (sectionNumber) + "_" + bandNumberText;
}

void FilterComponent::takeBand (const BandDescription& band)
{
    // The Rows fields run frequency, type, gain, trim, so the band's mix flag decides the trim
    // row.
    shownRows = { band.frequencyEnabled, band.typeEnabled, band.gainEnabled, band.mixEnabled };
    frequencyControl.setValues (band.frequencies);
    gainControl.setValues (band.gains);
    bandRead = true;
}

void FilterComponent::sectionsInstalled()
{
    // The flags and key lists are read once, from the first section there is; the title on
    // every layout pass.
    if (! bandRead)
    {
        const auto band = processor.describeBand (sectionNumber, bandIndex);

        // bandRead stays false, so a later notification reads the band again; until then every row
        // stays hidden.
        if (! band.exists)
            return;

        // Handing the knobs their snap values must not count as a move of either knob.
        frequencyControl.snapSlider.removeListener (this);
        gainControl.snapSlider.removeListener (this);
        takeBand (band);
        frequencyControl.snapSlider.addListener (this);
        gainControl.snapSlider.addListener (this);
    }

    resized();
    repaint();
}

void FilterComponent::paint (juce::Graphics& g)
{
    // The outline colour was made transparent in the constructor, so the group paint shows only
    // the title.
    g.fillAll (juce::Colours::transparentBlack);
    juce::GroupComponent::paint (g);
}

void FilterComponent::resized()
{
    setText (processor.describeBand (sectionNumber, bandIndex).bandName);
    setTextLabelPosition (juce::Justification::centred);

    // A hidden row keeps the bounds it had.
    const auto rows = layoutRows (getWidth(), getHeight(), shownRows);
    // placed and shown must list the rows in the same order, since the loop pairs them by index.
    const std::pair<juce::Component*, const juce::Rectangle<int>*> placed[] {
        { &frequencyControl, &rows.frequency }, { &typeButtons, &rows.type }, { &gainControl, &rows.gain }, { &trimKnob, &rows.trim }
    };
    const bool shown[] { shownRows.frequency, shownRows.type, shownRows.gain, shownRows.trim };

    for (size_t i = 0; i < std::size (placed); ++i)
    {
        placed[i].first->setVisible (shown[i]);

        if (shown[i])
            placed[i].first->setBounds (*placed[i].second);
    }
}

FilterComponent::RowBounds FilterComponent::layoutRows (int width, int height, Rows shown)
{
    const auto hF = shown.frequency ? 120 : 0;
    const auto hT = shown.type ? 40 : 0;
    const auto hG = shown.gain ? 120 : 0;
    const auto hK = shown.trim ? 120 : 0;
    // For a 150 by 460 strip with every row shown, the rows take 120+40+120+120 = 400, so top is
    // 30: frequency at y 30, type at x 15 and y 135, gain at y 190, trim at y 310, each knob at x
    // 0.
    const auto top = (height - (hF + hG + hT + hK)) / 2;
    const auto knobX = (width - 150) / 2;

    return { { knobX, top, 150, 120 },
             { (width - 120) / 2, top + hF - 15, 120, 40 },
             { knobX, top + hF + hT, 150, 120 },
             { knobX, top + hF + hT + hG, 150, 120 } };
}

void FilterComponent::sliderValueChanged (juce::Slider* slider)
{
    const auto isFrequency = slider == &frequencyControl.snapSlider;

    if (! isFrequency && slider != &gainControl.snapSlider)
        return; // the trim knob asks the band for nothing

    // The quantity that moved comes from the knob, the other from the tree: the request does not
    // depend on whether the knob's attachment has written its value yet.
    auto* type = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (bandParameterId ("type_")));
    // The attachment gives the knob the parameter's range, so the knob's value and the raw value
    // are on the same plain scale.
    const auto frequency = isFrequency ? slider->getValue() : (double) parameters.getRawParameterValue (bandParameterId ("frequency_"))->load();
    const auto gain = isFrequency ? (double) parameters.getRawParameterValue (bandParameterId ("gain_"))->load() : slider->getValue();

    // The band type goes to the processor as the choice's name, not its index.
    processor.requestBandResponse (sectionNumber, bandIndex, type->getCurrentChoiceName(), frequency, gain,
                                   BandRequestKind::followsParameters);
}

void FilterComponent::resetToDefaults()
{
    const auto defaultOf = [this] (const char* prefix, juce::Slider& slider)
    {
        // The default arrives normalised and is mapped linearly onto the knob's range: a 0.5
        // default on a -12 to 12 knob gives 0.
        const auto normalised = (double) parameters.getParameter (bandParameterId (prefix))->getDefaultValue();
        slider.setValue (slider.getMinimum() + normalised * (slider.getMaximum() - slider.getMinimum()), juce::sendNotificationAsync);
    };

    defaultOf ("frequency_", frequencyControl.snapSlider);
    defaultOf ("gain_", gainControl.snapSlider);
    defaultOf ("out_", trimKnob);
    typeButtons.buttonLE.triggerClick();
}

void FilterComponent::updateFromParameters()
{
    // Slider::setValue notifies asynchronously by default, so a knob that actually moves later
    // reaches sliderValueChanged and sends a request; an unchanged value sends nothing.
    frequencyControl.snapSlider.setValue (parameters.getRawParameterValue (bandParameterId ("frequency_"))->load());
    gainControl.snapSlider.setValue (parameters.getRawParameterValue (bandParameterId ("gain_"))->load());
    trimKnob.setValue (parameters.getRawParameterValue (bandParameterId ("out_"))->load());
}
