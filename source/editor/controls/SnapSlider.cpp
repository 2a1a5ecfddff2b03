#include "editor/controls/SnapSlider.h"

#include <algorithm>
#include <cmath>

SnapSlider::SnapSlider (float scale, juce::Colour knob, juce::Colour valueText, juce::Colour tick)
    : knobScale (scale), knobColour (knob), valueTextColour (valueText), tickColour (tick)
{
    setLookAndFeel (&ownedLookAndFeel);

    ownedLookAndFeel.knobScale = knobScale;
    ownedLookAndFeel.knobColour = knobColour;
    ownedLookAndFeel.textColour = valueTextColour;
    ownedLookAndFeel.showDetail = true;

    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setMouseDragSensitivity (baseDragDistance);
}

SnapSlider::~SnapSlider()
{
    setLookAndFeel (nullptr);
}

void SnapSlider::setValues (const juce::Array<float>& values)
{
    snapValues = values;
    ownedLookAndFeel.snapValues = snapValues;

    // 50 px of movement per listed value, always from the base distance, so a second list does
    // not compound the first one's factor.
    if (! snapValues.isEmpty())
        setMouseDragSensitivity ((int) ((float) snapValues.size() * (float) baseDragDistance * 0.25f));

    repaint();
}

void SnapSlider::mouseDown (const juce::MouseEvent& event)
{
    juce::Slider::mouseDown (event);
}

double SnapSlider::proportionOfLengthToValue (double proportion)
{
    const int count = snapValues.size();
    const auto countAsFloat = (float) count;
    auto position = (float) ((double) countAsFloat * proportion);

    // The end of the travel belongs to the last value.
    if (position == countAsFloat)
        position -= 1.0f;

    if (! std::isfinite (position))
        return 0.0;

    const auto index = std::trunc (position);

    if (index < 0.0f || index >= countAsFloat)
        return 0.0;

    return (double) snapValues.getUnchecked ((int) index);
}

double SnapSlider::valueToProportionOfLength (double value)
{
    const auto countAsFloat = (float) snapValues.size();
    const int index = snapValues.indexOf ((float) value);

    // A value off the list sits one step before the first one.
    if (index < 0)
        return (double) (-1.0f / countAsFloat);

    return (double) ((float) index / countAsFloat);
}

double SnapSlider::snapValue (double attemptedValue, DragMode)
{
    if (snapValues.isEmpty())
        return attemptedValue;

    // Up to the next listed value, never past the last one.
    const auto* first = snapValues.begin();
    const auto* last = snapValues.end();
    const auto* found = std::lower_bound (first, last, attemptedValue,
                                          [] (float listed, double attempted) { return (double) listed < attempted; });

    return (double) (found != last ? *found : *(last - 1));
}
