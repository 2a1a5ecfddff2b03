#pragma once

#include "editor/controls/ColourPalette.h"
#include "editor/controls/KnobSlider.h"
#include "editor/controls/SnapSliderComponent.h"
#include "editor/panels/TypePushButtons.h"
#include "processor/BandDescription.h"
#include "processor/SectionInstallNotifier.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ZeziruverezUzAudioProcessor;

/** One band strip: the band's frequency knob, its six type buttons, its gain knob and its trim
    knob, stacked under the band's name ("HF", "MF", "LF").

    The band is never held: its record (number, name, row flags, key lists) is read as a copy
    through the processor's `describeBand`, and its responses are asked for through
    `requestBandResponse`, both under the processor's engine lock. An editor opened before the
    processor's first prepare reads the same record from the bank document's outline, so the strip
    is complete from the start; only its requests are skipped until the processor has sections,
    and the first prepare builds the bands from the parameters the controls have set.

    A change of the frequency or gain knob, by the user or by the knob's attachment following its
    parameter, asks the band for the response of the band's type parameter at the knob's new
    value. The trim knob asks nothing.

    Threading contract: message thread only.
*/
class FilterComponent : public juce::GroupComponent,
                        private juce::Slider::Listener,
                        private SectionInstallNotifier::Listener
{
public:
    /** sectionNumber 1 or 2; bandIndex 0 (high band, number 1) to 2 (low band, number 3). */
    FilterComponent (ZeziruverezUzAudioProcessor& processor, int sectionNumber, int bandIndex);
    ~FilterComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Puts the knobs back to their parameters' defaults (asynchronously, so their attachments
        and requests follow on the message loop) and then clicks LE the deferred way. */
    void resetToDefaults();

    /** Sets the knobs from the current values of the band's frequency, gain and trim. */
    void updateFromParameters();

    /** Which rows a band shows (its four flags) and where a strip of a size puts them: the rows
        are centred as a block, a hidden row counting no height; the type row overlaps the
        frequency row by 15 pixels but counts its full 40. Divisions round toward zero. */
    struct Rows
    {
        bool frequency = true, type = true, gain = true, trim = true;
    };

    struct RowBounds
    {
        juce::Rectangle<int> frequency, type, gain, trim;
    };

    static RowBounds layoutRows (int width, int height, Rows shown);

    /** True once the strip has read its band from an installed section. */
    bool hasBand() const noexcept { return bandRead; }

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void sliderValueChanged (juce::Slider* slider) override;
    void sectionsInstalled() override;
    void takeBand (const BandDescription& band);
    juce::String bandParameterId (const char* prefix) const;

    ZeziruverezUzAudioProcessor& processor;
    ColourPalette palette;
    const int sectionNumber;
    const juce::String bandNumberText;
    const int bandIndex;
    juce::AudioProcessorValueTreeState& parameters;

public:
    // The rows, top to bottom; public for the output column's reset and for tests.
    SnapSliderComponent frequencyControl;
    SnapSliderComponent gainControl;
    TypePushButtons typeButtons;
    KnobSlider trimKnob;

private:
    // Declared after every control: each attachment lets its control go before it is destroyed.
    std::unique_ptr<SliderAttachment> frequencyAttachment, gainAttachment, trimAttachment;

    // Copies of the band's flags, taken once when the band is first read; they decide the rows.
    Rows shownRows { false, false, false, false };
    bool bandRead = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterComponent)
};
