#include "editor/controls/SnapSlider.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

    // With Ctrl, Cmd or Alt held the framework would switch to its velocity drag, which adds a
    // little to the proportion of the value it last set at each mouse event: with a few listed
    // values every small move falls back to the same value and the knob never moves. A held key
    // leaves the drag as it is, 50 px per listed value.
    setVelocityModeParameters (1.0, 1, 0.0, false);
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
    // The framework places the knob once at the press, from the value's place without movement;
    // snapValue keeps the value as it is then, so that a value between listed ones stays too.
    dragLeftPressZone = false;
    const juce::ScopedValueSetter<bool> pressing (insidePress, true);
    juce::Slider::mouseDown (event);
}

void SnapSlider::mouseDrag (const juce::MouseEvent& event)
{
    const int count = snapValues.size();

    if (count > 0 && ! dragLeftPressZone)
    {
        // Movement right and up counts, as the framework counts it for this style.
        const auto offset = event.position - event.mouseDownPosition;
        const auto travel = offset.x - offset.y;
        const auto halfStep = (float) getMouseDragSensitivity() / (2.0f * (float) count);

        if (std::abs (travel) <= halfStep)
            return;

        dragLeftPressZone = true;
    }

    juce::Slider::mouseDrag (event);
}

int SnapSlider::wheelSteps (const juce::MouseWheelDetails& wheel)
{
    // Sideways scrolling counts like the framework counts it: to the right lowers.
    const auto amount = (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY)
                        * (wheel.isReversed ? -1.0f : 1.0f);

    if (amount == 0.0f || ! std::isfinite (amount))
        return 0;

    if (! wheel.isSmooth)
    {
        // Notches come one event each (a fast wheel may report several in one event); a notch
        // smaller than usual still counts as one.
        wheelRemainder = 0.0f;
        const int notches = juce::jmax (1, juce::roundToInt (std::abs (amount) / wheelNotch));
        return amount > 0.0f ? notches : -notches;
    }

    // A trackpad scrolls in small amounts: add them up, starting afresh when the direction turns.
    if (amount * wheelRemainder < 0.0f)
        wheelRemainder = 0.0f;

    wheelRemainder += amount;
    const auto steps = (int) (wheelRemainder / wheelNotch);
    wheelRemainder -= (float) steps * wheelNotch;
    return steps;
}

void SnapSlider::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const int count = snapValues.size();

    // Without a list, disabled or with the wheel switched off, the framework decides (a switched
    // off wheel scrolls the parent).
    if (count == 0 || ! isEnabled() || ! isScrollWheelEnabled())
    {
        juce::Slider::mouseWheelMove (event, wheel);
        return;
    }

    // The same event can arrive twice; a held button means a drag is on.
    if (event.eventTime == lastWheelTime || event.mods.isAnyMouseButtonDown())
        return;

    lastWheelTime = event.eventTime;

    if (getMaximum() <= getMinimum())
        return;

    const int steps = wheelSteps (wheel);

    if (steps == 0)
        return;

    // From a listed value to its neighbour; from between two, first to the one in that direction.
    const auto position = SnapSliderLookAndFeel::listPosition (snapValues, getValue());
    const auto target = steps > 0 ? std::floor (position) + steps : std::ceil (position) + steps;
    const auto index = juce::jlimit (0, count - 1, (int) target);
    const auto newValue = (double) snapValues.getUnchecked (index);

    if (newValue != getValue())
    {
        // One gesture for the host, as the framework's own wheel makes.
        const ScopedDragNotification gesture (*this);
        setValue (newValue, juce::sendNotificationSync);
    }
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
    const int count = snapValues.size();

    // Without a list no value has a place.
    if (count == 0)
        return -std::numeric_limits<double>::infinity();

    // The middle of the value's share (or between the middles of its two neighbours), so that a
    // drag of half a share either way reaches the next value.
    return (SnapSliderLookAndFeel::listPosition (snapValues, value) + 0.5) / (double) count;
}

double SnapSlider::snapValue (double attemptedValue, DragMode)
{
    if (insidePress)
        return getValue();

    if (snapValues.isEmpty())
        return attemptedValue;

    // Up to the next listed value, never past the last one.
    const auto* first = snapValues.begin();
    const auto* last = snapValues.end();
    const auto* found = std::lower_bound (first, last, attemptedValue,
                                          [] (float listed, double attempted) { return (double) listed < attempted; });

    return (double) (found != last ? *found : *(last - 1));
}
