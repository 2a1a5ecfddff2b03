#include "engine/EqBand.h"

#include <juce_core/juce_core.h>

EqBand::EqBand (int bandNumberToUse)
    : bandNumber (bandNumberToUse)
{
    jassert (bandNumber >= 1 && bandNumber <= 3);
}

void EqBand::process (float* const* mainChannels, float* const* scratchChannels, int numChannels, int numSamples)
{
    // No response yet: both copies pass through as they came in.
    juce::ignoreUnused (mainChannels, scratchChannels, numChannels, numSamples);
}
