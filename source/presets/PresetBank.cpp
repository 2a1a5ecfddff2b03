#include "presets/PresetBank.h"

#include "presets/PresetFileLock.h"

#include "PlenvoxBinaryData.h"

namespace
{
    // Writes the factory presets when nothing readable as a file exists at the path. An
    // existing file is never replaced here, whatever it holds; a failure leaves nothing behind.
    void writeFactoryPresetsIfMissing (const juce::File& presetsFile)
    {
        if (presetsFile == juce::File() || presetsFile.existsAsFile())
            return;

        if (! presetsFile.getParentDirectory().createDirectory())
            return;

        // Another instance (another host, or a scan) may be creating the file right now: decide
        // under the lock, and only when it still does not exist.
        const PresetFileLock lock (presetsFile);

        if (! lock.isLocked() || presetsFile.existsAsFile())
            return;

        const auto factory = juce::XmlDocument::parse (juce::String::fromUTF8 (PlenvoxBinaryData::factory_presets_xml,
                                                                              PlenvoxBinaryData::factory_presets_xmlSize));
        jassert (factory != nullptr);

        // A failure here only means an empty preset list; the constructor reports nothing.
        if (factory != nullptr)
            juce::ignoreUnused (writePresetFile (*factory, presetsFile));
    }
}

PresetBank::PresetBank (juce::AudioProcessor& owner, const juce::String& relativePath)
    : PresetBank (owner, relativePath, getDefaultUserDataFolder())
{
}

PresetBank::PresetBank (juce::AudioProcessor& owner, const juce::String& relativePath, const juce::File& userDataFolder)
    : processor (owner)
{
    options.osxLibrarySubFolder = "Application Support/Trevik";
    presetsFile = userDataFolder.getChildFile ("Trevik").getChildFile (relativePath);

    writeFactoryPresetsIfMissing (presetsFile);
    reloadPresetFile (presetsFile, root);
    markFileAsSeen();
}

void PresetBank::loadPreset (int id)
{
    if (id > 0 && id != currentPreset && id <= root.getNumChildElements())
    {
        // Applied from a copy: listeners of the parameters may edit the list meanwhile.
        if (const auto* preset = root.getChildElement (id - 1))
        {
            const juce::XmlElement copy (*preset);
            applyPresetToParameters (copy, processor);
        }
    }

    currentPreset = id;
}

bool PresetBank::hasFileChangedOnDisk() const
{
    return PresetFileStamp::read (presetsFile) != lastSeenStamp;
}

void PresetBank::markFileAsSeen()
{
    markFileAsSeen (PresetFileStamp::read (presetsFile));
}

void PresetBank::markFileAsSeen (const PresetFileStamp& stamp)
{
    lastSeenStamp = stamp;
    lastModifiedMs = lastSeenStamp.exists ? lastSeenStamp.getModificationTimeMs() : 0;
}

juce::File PresetBank::getDefaultUserDataFolder()
{
   #if JUCE_MAC
    // ~/Library/Application Support: the parent of the options' default file.
    juce::PropertiesFile::Options macOptions;
    macOptions.osxLibrarySubFolder = "Application Support/Trevik";
    return macOptions.getDefaultFile().getParentDirectory();
   #else
    // ~/.config on Linux, built from HOME.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #endif
}
