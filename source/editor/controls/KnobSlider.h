#pragma once

#include "editor/controls/KnobSliderLookAndFeel.h"
#include "editor/controls/LookAndFeelOwner.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The rotary trim knob of a band strip: a juce::Slider that drags horizontally or vertically,
    with a read-only value box 40 px wide below the knob, drawn by its own look-and-feel. Range and
    value come from the owner's parameter attachment; the rotary angles stay the framework's.

    The look-and-feel outlives the slider base (see LookAndFeelOwner). Message thread only.
*/
class KnobSlider : private LookAndFeelOwner<KnobSliderLookAndFeel>,
                   public juce::Slider
{
public:
    KnobSlider();
    ~KnobSlider() override;

    /** The knob's own look-and-feel; the owner sets its scale, colour and detail flag here. */
    KnobSliderLookAndFeel& knobLookAndFeel { ownedLookAndFeel };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};
