/*
 * Turns a snap value into the short label text the knob draws and the full name its value button
 * carries.
 */
#include "editor/controls/SnapValueText.h"

#include <cmath>

juce::String snapValueShortText (float value)
{
    const float thousands = value * 0.001f;

    if (thousands >= 1.0f)
        return juce::String (thousands) + "k";

    return juce::String (std::abs (value));
}

juce::String snapValueName (float value)
{
    return juce::String (value);
}
