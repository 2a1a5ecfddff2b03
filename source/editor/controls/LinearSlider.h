#pragma once

#include "editor/controls/LinearSliderLookAndFeel.h"
#include "editor/controls/LookAndFeelOwner.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The vertical level fader of the input strip and the output column. It adds nothing to
    juce::Slider but its settings (vertical, no text box, the text-box and groove colours) and its
    own look-and-feel. The owner sets the track colour, the value pop-up and the attachment.

    The look-and-feel outlives the slider base (see LookAndFeelOwner), so a value pop-up still
    open when the slider goes is destroyed while its look-and-feel exists. Message thread only.
*/
class LinearSlider : private LookAndFeelOwner<LinearSliderLookAndFeel>,
                     public juce::Slider
{
public:
    LinearSlider();
    ~LinearSlider() override;

    /** The slider's own look-and-feel, installed for the slider's whole life. */
    LinearSliderLookAndFeel& linearLookAndFeel { ownedLookAndFeel };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinearSlider)
};
