#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Draws a vertical level fader as a console fader: a decibel scale of ticks with labels on
    both sides, a grooved track whose lower part shows the slider's track colour, and a fader cap
    drawn from artwork at a tenth of its size, centred on the value's position.

    The ticks start at +12 dB and step down 1 dB at a time over the slider's range; each sits
    where the slider's own value mapping (with its skew) puts its value, so the cap always lies on
    the tick of its value. Message thread only.
*/
class LinearSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    LinearSliderLookAndFeel();
    ~LinearSliderLookAndFeel() override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

    /** The scale's label for a tick value in dB: the number without sign for positive values
        and without decimals for whole ones; -96 reads "-" followed by the infinity sign. */
    static juce::String scaleLabelText (double decibels);

private:
    // The cap is the same in every paint: parsed once, on first use.
    std::unique_ptr<juce::Drawable> faderCap;
    bool faderCapParsed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinearSliderLookAndFeel)
};
