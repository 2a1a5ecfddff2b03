#pragma once

#include "editor/controls/LookAndFeelOwner.h"
#include "editor/controls/SnapSliderLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A rotary knob that takes only the values of one ascending list (a band's frequencies or
    gains). Value i of n owns the proportions i/n up to (i + 1)/n, the last one also 1, so every
    listed value gets the same share of the travel however unevenly the values are spaced; a value
    outside the list sits at -1/n, one step before the first. Attempted values snap up to the next
    listed value, never past the last.

    A drag covers the whole list in n * 50 px (the 200 px base times n / 4). The look-and-feel
    outlives the slider base (see LookAndFeelOwner). Message thread only.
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

    void mouseDown (const juce::MouseEvent& event) override;
    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;
    double snapValue (double attemptedValue, DragMode dragMode) override;

    /** The knob's own look-and-feel, installed for the slider's whole life. */
    SnapSliderLookAndFeel& lookAndFeel { ownedLookAndFeel };

private:
    juce::Array<float> snapValues;
    float knobScale;
    juce::Colour knobColour, valueTextColour, tickColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnapSlider)
};
