#include "presets/PresetFile.h"

void applyPresetToParameters (const juce::XmlElement&, juce::AudioProcessor&)
{
}

void storeParametersInPreset (juce::AudioProcessor&, juce::XmlElement& element)
{
    element.removeAllAttributes();
}

bool reloadPresetFile (const juce::File&, juce::XmlElement&)
{
    return false;
}

bool writePresetFile (const juce::XmlElement&, const juce::File&)
{
    return false;
}

bool PresetFileStamp::operator== (const PresetFileStamp& other) const noexcept
{
    return exists == other.exists && modificationTimeNs == other.modificationTimeNs
        && size == other.size && device == other.device && inode == other.inode;
}

PresetFileStamp PresetFileStamp::read (const juce::File&)
{
    return {};
}
