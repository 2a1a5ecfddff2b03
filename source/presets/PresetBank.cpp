#include "presets/PresetBank.h"

PresetBank::PresetBank (juce::AudioProcessor& owner, const juce::String& relativePath)
    : PresetBank (owner, relativePath, getDefaultUserDataFolder())
{
}

PresetBank::PresetBank (juce::AudioProcessor& owner, const juce::String& relativePath, const juce::File& userDataFolder)
    : processor (owner)
{
    options.osxLibrarySubFolder = "Application Support/Trevik";
    presetsFile = userDataFolder.getChildFile ("Trevik").getChildFile (relativePath);
}

void PresetBank::loadPreset (int id)
{
    currentPreset = id;
}

bool PresetBank::hasFileChangedOnDisk() const
{
    return false;
}

void PresetBank::markFileAsSeen()
{
}

juce::File PresetBank::getDefaultUserDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}
