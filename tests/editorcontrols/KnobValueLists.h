// The value lists the band strips give their snap knobs, written out for the control tests.

#pragma once

#include <juce_core/juce_core.h>

namespace controltest
{
    inline const juce::Array<float> highFrequencies { 6000.0f, 8000.0f, 12000.0f, 16000.0f };
    inline const juce::Array<float> middleFrequencies { 500.0f, 1000.0f, 2000.0f, 4000.0f };

    /** -20 dB to +20 dB in steps of 4 dB. */
    inline juce::Array<float> gains()
    {
        juce::Array<float> list;

        for (int gain = -20; gain <= 20; gain += 4)
            list.add ((float) gain);

        return list;
    }
}
