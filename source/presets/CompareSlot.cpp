#include "presets/CompareSlot.h"

#include "presets/PresetFile.h"

CompareSlot::CompareSlot (juce::AudioProcessor& owner)
    : processor (owner)
{
    storeParametersInPreset (processor, state);
}

void CompareSlot::keep()
{
    storeParametersInPreset (processor, state);
}

void CompareSlot::swap()
{
}
