#pragma once

#include <juce_core/juce_core.h>

/** The short text of a snap value, as the snap knob's labels and value buttons show it:
    value * 0.001 (in single precision) followed by "k" when that is 1 or more, otherwise the
    value without its sign; numbers as the framework writes a float. 6000 -> "6k", 1500 ->
    "1.5k", 500 -> "500", -20 -> "20". */
juce::String snapValueShortText (float value);

/** The full text of a snap value: the framework's float-to-text ("6000", "-20", "0"). A value
    button is named with it, and a click reads the value back from it. */
juce::String snapValueName (float value);
