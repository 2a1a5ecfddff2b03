#pragma once

#include "editor/controls/KnobDrawing.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws a snap knob: one label per listed value on an arc around the knob, the knob artwork
    turned to where the slider's value lies in the list, and the unturned centre cap over it.

    Placement is by position in the list, not by value: value i of n sits at the start angle plus
    i * (end - start) / (n - 1), so unevenly spaced values (30, 60, 120, 240 Hz) sit at equal
    angles. A value between two listed ones (set by automation, a host or an older state: the
    parameters are continuous) turns the knob between their angles, in proportion to where it
    lies between them, so the knob never shows a setting far from the one in force. Labels lie
    at distance r - 4 from the centre, r = trunc (trunc (50) * knobScale); each box ends at its
    anchor left of the centre and starts at it right of the centre; a 0 in the middle of the list
    is centred on the vertical line. A list of one value puts its label and the knob at the start
    angle; an empty list draws the knob at the start angle and no labels.

    The owner fills the fields while it builds the knob; the next paint uses them. Message thread
    only.
*/
class SnapSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SnapSliderLookAndFeel();
    ~SnapSliderLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

    /** The angle between neighbouring listed values for a list of `count`: 0 for fewer than two
        values, so every label and the knob sit at the start angle. */
    static double angleStep (float rotaryStartAngle, float rotaryEndAngle, int count);

    /** Where `value` lies in the ascending list, counted in entries: the index of the last entry
        equal to it (compared in double precision); between two neighbouring entries, the lower
        one's index plus the fraction of the way from it to the higher one; 0 below the first
        entry (and for an empty list or a value that is not a number), n - 1 above the last. */
    static double listPosition (const juce::Array<float>& values, double value);

    /** Where value i's label goes, for a knob area, the rotary angles and the font height used
        by the drawing. */
    struct Label
    {
        juce::String text;
        juce::Point<float> anchor;
        float angle = 0.0f;
        juce::Rectangle<int> box;
    };

    /** The label of entry `index` of `snapValues` on a knob filling `area` with the given
        angles, its text measured in `font`. */
    Label labelFor (int index, juce::Rectangle<int> area, float rotaryStartAngle,
                    float rotaryEndAngle, const juce::Font& font) const;

    /** Distance of the label anchors from the knob centre: trunc (trunc (w / 2) * knobScale) - 4,
        w the knob artwork's width. */
    int labelRadius() const;

    float knobScale = 0.1f;
    juce::Colour knobColour { 0xffffffff };
    juce::Colour textColour { 0x00000000 };
    bool showDetail = false;
    juce::Array<float> snapValues;

private:
    mutable KnobDrawing artwork;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnapSliderLookAndFeel)
};
