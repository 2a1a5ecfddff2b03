#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The value button's look: the background is one plain fill of the button colour, the same
    whether hovered or pressed, on buttons of at least 2 x 2 pixels; text is the framework's.
    Transparent button colours, white text off and 0xff9ca2a8 text on. Message thread only.
*/
class PushButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PushButtonLookAndFeel();
    ~PushButtonLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PushButtonLookAndFeel)
};
