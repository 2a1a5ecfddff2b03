#pragma once

#include "editor/controls/LookAndFeelOwner.h"
#include "editor/controls/PushButtonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The click target the snap knob lays over each value's label: a juce::TextButton with its own
    plain-fill look-and-feel. The text given becomes both its name and its button text. The
    look-and-feel outlives the button base (see LookAndFeelOwner). Message thread only.
*/
class PushButton : private LookAndFeelOwner<PushButtonLookAndFeel>,
                   public juce::TextButton
{
public:
    using PushButtonLookAndFeel = ::PushButtonLookAndFeel;

    explicit PushButton (const juce::String& buttonText);
    ~PushButton() override;

    /** The button's own look-and-feel, installed for the button's whole life. */
    PushButtonLookAndFeel& lookAndFeel { ownedLookAndFeel };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PushButton)
};
