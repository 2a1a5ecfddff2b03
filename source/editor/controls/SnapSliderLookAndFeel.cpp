/*
 * Draws a snap knob by its value's place in the list. angleStep spaces the listed values evenly
 * between the rotary angles, and listPosition turns the slider's value into a possibly fractional
 * index. labelFor puts each value's text on a circle of radius labelRadius around the centre.
 * drawRotarySlider paints the labels, then the body turned to the value's place, then the unturned
 * detail when showDetail is set. The public fields are read afresh at each paint.
 */
#include "editor/controls/SnapSliderLookAndFeel.h"

#include "editor/controls/SnapValueText.h"

#include <cmath>

namespace
{
    constexpr float labelFontHeight = 15.0f;
    constexpr int labelBoxHeight = 10;
    // Pulls the label anchors 4 pixels inside the knob's scaled half-width.
    constexpr int labelInset = 4;
}

SnapSliderLookAndFeel::SnapSliderLookAndFeel() = default;

SnapSliderLookAndFeel::~SnapSliderLookAndFeel() = default;

double SnapSliderLookAndFeel::angleStep (float rotaryStartAngle, float rotaryEndAngle, int count)
{
    // With fewer than two values there is no step: everything sits at the start angle.
    if (count < 2)
        return 0.0;

    // Example: start -2.5, end 2.5, five values: |5.0 / 4| = 1.25 radians between labels. Only the
    // magnitude is kept, so the step is never negative.
    return std::abs ((double) (rotaryEndAngle - rotaryStartAngle) / (count - 1));
}

double SnapSliderLookAndFeel::listPosition (const juce::Array<float>& values, double value)
{
    const int count = values.size();

    for (int i = count; --i >= 0;)
        if ((double) values.getUnchecked (i) == value)
            return (double) i;

    // Equality with the first entry was caught above. This catches a value below it, an empty
    // list, and a NaN, which fails every comparison.
    if (count == 0 || ! (value > (double) values.getFirst()))
        return 0.0;

    if (value > (double) values.getLast())
        return (double) (count - 1);

    // Example: values 30, 60, 120, 240 and value 90: it lies between 60 and 120, so the result is
    // 1 + 30 / 60 = 1.5.
    for (int i = 0; i + 1 < count; ++i)
    {
        const auto lower = (double) values.getUnchecked (i);
        const auto upper = (double) values.getUnchecked (i + 1);

        if (lower < value && value < upper)
            return (double) i + (value - lower) / (upper - lower);
    }

    // Reached only for a list that is not ascending. In an ascending list, a value strictly inside
    // the range and equal to no entry always falls between two neighbours.
    return 0.0;
}

int SnapSliderLookAndFeel::labelRadius() const
{
    // Both truncations happen. With a body width of 100 and knobScale 0.8: trunc (50) = 50, 50 *
    // 0.8 = 40, so the radius is 36.
    return (int) ((float) (int) (0.5f * (float) artwork.getBodyWidth()) * knobScale) - labelInset;
}

SnapSliderLookAndFeel::Label SnapSliderLookAndFeel::labelFor (int index, juce::Rectangle<int> area,
                                                              float rotaryStartAngle, float rotaryEndAngle,
                                                              const juce::Font& font) const
{
    const int count = snapValues.size();
    const float value = snapValues[index];
    const juce::Point<float> centre ((float) area.getX() + 0.5f * (float) area.getWidth(),
                                     (float) area.getY() + 0.5f * (float) area.getHeight());

    Label label;
    label.text = snapValueShortText (value);
    label.angle = (float) (rotaryStartAngle + index * angleStep (rotaryStartAngle, rotaryEndAngle, count));
    // A point straight above the centre at the label radius, rotated by the label's angle and then
    // moved to the centre. Angle 0 is up, and a positive angle goes clockwise because screen y
    // grows downwards.
    label.anchor = juce::Point<float> (0.0f, (float) -labelRadius())
                       .transformedBy (juce::AffineTransform::rotation (label.angle)
                                           .translated (centre.x, centre.y));

    const auto textWidth = (int) std::ceil (font.getStringWidthFloat (label.text));
    const auto top = (int) (label.anchor.y - 0.5f * font.getHeight());
    int left = 0;

    // In a gain list such as -12, -6, 0, 6, 12, index 5 / 2 = 2 is the 0. It is centred even when
    // its anchor is not exactly on the vertical line.
    if (index == count / 2 && value == 0.0f)
        left = (int) (centre.x - (float) (textWidth / 2)); // the middle 0 straddles the vertical line
    else if (label.anchor.x < centre.x)
        left = (int) (label.anchor.x - (float) textWidth); // ends at the anchor
    else if (label.anchor.x > centre.x)
        left = (int) label.anchor.x;                        // starts at the anchor
    else
        left = (int) (centre.x - (float) (textWidth / 2)); // on the vertical line: centred on it

    label.box = { left, top, textWidth, labelBoxHeight };
    return label;
}

void SnapSliderLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float, float rotaryStartAngle, float rotaryEndAngle,
                                              juce::Slider& slider)
{
    const juce::Rectangle<int> area (x, y, width, height);
    const auto centre = area.toFloat().getCentre();

    // Labels first, so that the knob lies over any label it reaches.
    const juce::Font font (labelFontHeight);
    g.setFont (font);
    g.setColour (textColour);

    for (int i = 0; i < snapValues.size(); ++i)
    {
        const auto label = labelFor (i, area, rotaryStartAngle, rotaryEndAngle, g.getCurrentFont());
        g.drawText (label.text, label.box, juce::Justification::centred, true);
    }

    // The knob points at the value's place in the list, whatever its place in the range; a value
    // between two listed ones points between their labels.
    const auto position = listPosition (snapValues, slider.getValue());
    // Example: start -2.5, end 2.5, values 30, 60, 120, 240, value 90: the step is 5/3 and the
    // position 1.5, so the angle is 0, straight up.
    const auto angle = (float) (rotaryStartAngle
                                + position * angleStep (rotaryStartAngle, rotaryEndAngle, snapValues.size()));
    artwork.drawBody (g, knobColour, angle, knobScale, centre);

    // Drawn after the body so it lies on top. It gets no angle, so it never turns.
    if (showDetail)
        artwork.drawDetail (g, knobScale, centre);
}
