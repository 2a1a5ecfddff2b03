#pragma once

#include "editor/controls/LookAndFeelOwner.h"
#include "editor/controls/SnapSliderLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A rotary knob that takes only the values of one ascending list (a band's frequencies or
    gains). Value i of n owns the proportions i/n up to (i + 1)/n, the last one also 1, so every
    listed value gets the same share of the travel however unevenly the values are spaced. A
    value sits in the middle of its share, (i + 0.5)/n, so that a drag reaches a neighbour after
    the same distance either way; a value between two listed ones sits between their places, in
    proportion to where it lies between them. Attempted values snap up to the next listed value,
    never past the last.

    A drag covers the whole list in n * 50 px (the 200 px base times n / 4). The value changes
    only once a drag has gone more than half a step (25 px) from where the press began, either
    way, so a press alone or a click with a few pixels of jitter changes nothing. A drag with Ctrl,
    Cmd or Alt held, which the framework would make its fine, velocity-driven drag, is the same
    drag. One notch of the mouse wheel (or a trackpad's scroll adding up to one) moves the knob
    by exactly one listed value; from a value between two listed ones, to the neighbour in that
    direction.

    The look-and-feel outlives the slider base (see LookAndFeelOwner). Message thread only.
*/
class SnapSlider : private LookAndFeelOwner<SnapSliderLookAndFeel>,
                   public juce::Slider
{
public:
    /** Drag distance for the whole range before a list is set, in pixels. */
    static constexpr int baseDragDistance = 200;

    SnapSlider (float knobScale, juce::Colour knobColour, juce::Colour valueTextColour,
                juce::Colour tickColour);
    ~SnapSlider() override;

    /** Replaces the list (ascending), gives the look-and-feel its copy and, for a list that is
        not empty, sets the drag distance to trunc (n * 200 * 0.25) px, always from the 200 px
        base. An empty list keeps the drag distance. */
    void setValues (const juce::Array<float>& values);

    const juce::Array<float>& getSnapValues() const noexcept { return snapValues; }
    float getKnobScale() const noexcept { return knobScale; }
    juce::Colour getKnobColour() const noexcept { return knobColour; }
    juce::Colour getValueTextColour() const noexcept { return valueTextColour; }
    juce::Colour getTickColour() const noexcept { return tickColour; }

    /** The wheel amount the framework reports for one notch of an ordinary mouse wheel (on
        Linux; a little more on Windows): a trackpad's smooth scroll steps the knob once per
        this much. */
    static constexpr float wheelNotch = 50.0f / 256.0f;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;
    double snapValue (double attemptedValue, DragMode dragMode) override;

    /** The knob's own look-and-feel, installed for the slider's whole life. */
    SnapSliderLookAndFeel& lookAndFeel { ownedLookAndFeel };

private:
    /** Listed values to step by for one wheel event: the sign of the movement, at least one per
        notch of a wheel, and for a trackpad one per notch's worth of accumulated scrolling. */
    int wheelSteps (const juce::MouseWheelDetails& wheel);

    juce::Array<float> snapValues;
    float knobScale;
    juce::Colour knobColour, valueTextColour, tickColour;

    bool insidePress = false;       // the framework's own placing of the knob at a press
    bool dragLeftPressZone = false; // this press's drag has gone beyond half a step
    float wheelRemainder = 0.0f;    // smooth scrolling not yet turned into a step
    juce::Time lastWheelTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnapSlider)
};
