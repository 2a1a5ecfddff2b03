#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's toggle with a smaller tick and text, so that a short word ("Bypass") reads
    whole in the preset bar's narrow slot instead of being cut to "Byp...". Everything else,
    colours included, is the framework's. Message thread only. */
class CompactToggleLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override;
};
