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
    // Capture the current settings before applying the slot, and overwrite the slot only after
    // it has been applied.
    juce::XmlElement current { "Temp" };
    storeParametersInPreset (processor, current);
    applyPresetToParameters (state, processor);
    state = current;
}
