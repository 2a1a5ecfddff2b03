#pragma once

#include "editor/controls/KnobDrawing.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws the trim knob: the knob artwork turned to the value (its black replaced by
    `knobColour`, scaled by `knobScale`), a label in white at every whole-unit step of the range
    whose whole part is a multiple of 6 ("-6dB", "0", "6dB"), on a circle of radius
    trunc (trunc (w / 2) * knobScale) around the centre (w the artwork's width, 100), and the
    unturned centre cap over both.

    The owner may change the three fields at any time; the next paint uses them. Message thread
    only.
*/
class KnobSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KnobSliderLookAndFeel();
    ~KnobSliderLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

    /** A step's label: the value as the framework writes a double, then "dB" unless its whole
        part is 0 ("-6dB", "0", "0.5"). */
    static juce::String labelText (double value);

    /** The steps i (value = range start + i, one per whole unit of the range) that carry a label:
        those whose value's whole part, truncated toward zero, is a multiple of 6. A range of
        -6 to 6 gives the steps of -6, 0 and 6; -5.5 to 6 those of -0.5 and 0.5. */
    static juce::Array<int> labelledSteps (juce::Range<double> range);

    /** Where a label sits and how it is justified, for an anchor point on the label circle. */
    struct LabelBox
    {
        int left = 0;
        int top = 0;
        juce::Justification justification { juce::Justification::right };
    };

    /** The label box for an anchor, the knob centre, the text's width in whole pixels and the
        font height: beside the anchor on its side of the centre, centred on the vertical line
        within 1 px of it, lowered by half the font height just around the horizontal line. */
    static LabelBox labelBox (juce::Point<float> anchor, juce::Point<float> centre,
                              int textWidth, float fontHeight);

    float knobScale = 0.09f;
    juce::Colour knobColour { 0xff000000 };
    bool showDetail = true;

private:
    mutable KnobDrawing artwork;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSliderLookAndFeel)
};
