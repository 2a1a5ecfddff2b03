#pragma once

#include "editor/controls/PushButton.h"
#include "editor/controls/SnapSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A band's frequency or gain knob: a SnapSlider filling the component, one invisible value
    button centred on the knob's rim at each listed value's angle (a click on a value's label sets
    the knob to that value), and two corner captions: "Hz" top right in label mode 1, "-" and "+"
    in the top corners in label mode 2, none otherwise.

    The button of the knob's current value lies directly behind the knob, so a click on that
    label grabs the knob; every other value button lies in front. A second `setValues` replaces
    the buttons and derives the drag distance afresh. The wheel turns the knob wherever the
    pointer is over the component, the value buttons and captions included. The owner attaches
    `snapSlider` to its parameter and listens to it. Message thread only.
*/
class SnapSliderComponent : public juce::Component,
                            private juce::Button::Listener,
                            private juce::Slider::Listener
{
public:
    SnapSliderComponent (int labelMode, juce::Colour knobColour, juce::Colour valueTextColour,
                         juce::Colour tickColour, float knobScale);
    ~SnapSliderComponent() override;

    /** Gives the knob its list (ascending) and makes one value button per value. */
    void setValues (const juce::Array<float>& values);

    void resized() override;

    /** The value buttons and captions lie over the knob and pass a wheel event up to here, not
        to the knob beside them: it goes on to the knob, so a notch anywhere over the knob turns
        it. What the knob does not use goes on up to the parent. */
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    const juce::Array<float>& getSnapValues() const noexcept { return snapValues; }
    int getNumValueButtons() const noexcept { return valueButtons.size(); }
    PushButton* getValueButton (int index) const noexcept { return valueButtons[index]; }
    const juce::Label& getRightLabel() const noexcept { return rightLabel; }
    const juce::Label& getLeftLabel() const noexcept { return leftLabel; }

    /** Radius of the arc the value buttons sit on: knobScale * 0.5 * the knob artwork's width. */
    float getArcRadius() const;

    /** Height of a value button relative to the component's height, for n values on an arc with
        the given angle step: 1.5 times the gap between neighbouring points on a circle of half the
        arc's radius, over the arc's diameter (0.75 * |sin (step / 2)|) for 10 values or more;
        0.2 below. */
    static float relativeButtonHeight (int count, float angleStep);

private:
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;

    /** Puts the current value's button behind the knob and every other one in front. */
    void orderButtons (const juce::String& currentValueName, const juce::Button* behindKnob);

    const int labelMode;
    juce::Array<float> snapValues;

public:
    /** The knob; the owner attaches it to a parameter and listens to it. */
    SnapSlider snapSlider;

private:
    juce::Label rightLabel;
    juce::Label leftLabel;
    juce::OwnedArray<PushButton> valueButtons;
    bool handingWheelToKnob = false; // the knob passes back a wheel event it does not use

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnapSliderComponent)
};
