#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace state
{
/** The preset bar's look for its preset list, the list's drop-down menu and the save dialog:
    black surfaces, grey-blue list text, white button text and a dark grey text selection.
    Only colours change; every drawing method is the framework's.

    Threading: message thread only, like every look-and-feel.
*/
class StateLookAndFeel : public juce::LookAndFeel_V4
{
public:
    StateLookAndFeel();

    JUCE_DECLARE_NON_COPYABLE (StateLookAndFeel)
};
}
