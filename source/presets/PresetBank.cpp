#include "presets/PresetBank.h"

#include "presets/PresetFileLock.h"

#include "PlenvoxBinaryData.h"

#include <cstdlib>
#include <utility>

namespace
{
    std::unique_ptr<juce::XmlElement> parseFactoryPresets()
    {
        auto factory = juce::XmlDocument::parse (juce::String::fromUTF8 (PlenvoxBinaryData::factory_presets_xml,
                                                                        PlenvoxBinaryData::factory_presets_xmlSize));
        jassert (factory != nullptr);
        return factory;
    }

    // The folder of the file that `file` names at the end of any links, where the writer puts a
    // file it keeps aside; the file's own folder when that cannot be found.
    juce::File getTargetFolder (const juce::File& file)
    {
        std::unique_ptr<char, decltype (&std::free)> canonical (::realpath (file.getFullPathName().toRawUTF8(), nullptr), &std::free);
        return canonical != nullptr ? juce::File (juce::String::fromUTF8 (canonical.get())).getParentDirectory()
                                    : file.getParentDirectory();
    }

    // Writes the factory presets when nothing readable as a file exists at the path, waiting for
    // the lock up to `timeoutMs`. An existing file is never replaced here, whatever it holds; a
    // failure leaves nothing behind. False only while the write is still due: the lock was not
    // had (another instance holds it, or its files cannot be made yet).
    bool writeFactoryPresetsIfMissing (const juce::File& presetsFile, int timeoutMs)
    {
        if (presetsFile == juce::File() || presetsFile.existsAsFile())
            return true;

        if (! presetsFile.getParentDirectory().createDirectory())
            return false;

        // Another instance (another host, or a scan) may be creating the file right now: decide
        // under the lock, and only when it still does not exist.
        const PresetFileLock lock (presetsFile, timeoutMs);

        if (! lock.isLocked())
            return false;

        if (presetsFile.existsAsFile())
            return true;

        const auto factory = parseFactoryPresets();

        // A failure here only means an empty preset list; the constructor reports nothing.
        if (factory != nullptr)
            juce::ignoreUnused (writePresetFile (*factory, presetsFile));

        return true;
    }

    // How often a factory write that found the lock busy tries again, without waiting.
    constexpr int factoryWriteRetryMs = 100;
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

    // A host builds instances on its own threads (its window's, a scan's): none waits longer for
    // another instance than the preset bar does.
    if (! writeFactoryPresetsIfMissing (presetsFile, PresetFileLock::messageThreadTimeoutMs))
        factoryWrite.startTimer (factoryWriteRetryMs);

    reloadPresetFile (presetsFile, root);
    markFileAsSeen();
}

void PresetBank::FactoryWriteRetry::timerCallback()
{
    if (! writeFactoryPresetsIfMissing (bank.presetsFile, 0))
        return;

    stopTimer();

    // The list shows the factory presets (or the file another instance wrote meanwhile). The
    // stamp seen stays: an open preset bar finds the file changed and shows the new list.
    if (bank.root.getNumChildElements() == 0)
        reloadPresetFile (bank.presetsFile, bank.root);
}

bool PresetBank::loadPreset (int id, PresetValueRule::OtherArrival otherArrival)
{
    if (id > 0 && id == currentPreset && findHeldPreset (root) == id)
        return true;

    return applyPreset (id, otherArrival);
}

bool PresetBank::applyPreset (int id, PresetValueRule::OtherArrival otherArrival)
{
    const auto* preset = id > 0 ? root.getChildElement (id - 1) : nullptr;

    if (preset == nullptr)
    {
        holdPreset (id);
        return true;
    }

    // Applied and held as a copy: listeners of the parameters may edit the list meanwhile.
    auto copy = std::make_unique<juce::XmlElement> (*preset);

    if (! applyPresetToParameters (*copy, processor, otherArrival))
        return false;

    heldPreset = std::move (copy);
    currentPreset = id;
    return true;
}

namespace
{
    // The same preset: the same attributes - its name and every value - with the same text, in
    // any order.
    bool isSamePreset (const juce::XmlElement& a, const juce::XmlElement& b)
    {
        const auto count = a.getNumAttributes();

        if (count != b.getNumAttributes() || a.getStringAttribute ("presetName") != b.getStringAttribute ("presetName"))
            return false;

        for (int i = 0; i < count; ++i)
        {
            const auto& name = a.getAttributeName (i);

            if (b.getAttributeName (i) == name ? b.getAttributeValue (i) != a.getAttributeValue (i)
                                               : ! b.hasAttribute (name) || b.getStringAttribute (name) != a.getAttributeValue (i))
                return false;
        }

        return true;
    }
}

void PresetBank::holdPreset (int id)
{
    const auto* preset = id > 0 ? root.getChildElement (id - 1) : nullptr;
    heldPreset = preset != nullptr ? std::make_unique<juce::XmlElement> (*preset) : nullptr;
    currentPreset = id;
}

int PresetBank::findHeldPreset (const juce::XmlElement& list) const
{
    if (heldPreset == nullptr)
        return 0;

    const auto* atItsPlace = currentPreset > 0 ? list.getChildElement (currentPreset - 1) : nullptr;

    if (atItsPlace != nullptr && isSamePreset (*atItsPlace, *heldPreset))
        return currentPreset;

    auto found = 0, position = 1;

    for (const auto* preset : list.getChildIterator())
    {
        if (isSamePreset (*preset, *heldPreset))
        {
            if (found != 0)
                return ambiguousPreset;

            found = position;
        }

        ++position;
    }

    return found;
}

int PresetBank::findHeldPresetAfterReload()
{
    const auto found = juce::jmax (0, findHeldPreset (root));
    holdPreset (found);
    return found;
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

bool PresetBank::isFileUnreadable()
{
    const auto stamp = PresetFileStamp::read (presetsFile);

    // Nothing to read is no unreadable file: a folder at the path counts as no file at all.
    if (! stamp.exists || presetsFile.isDirectory())
        return false;

    if (stamp != judgedStamp)
    {
        juce::XmlElement scratch ("PRESETS");
        judgedStamp = stamp;
        judgedUnreadable = ! reloadPresetFile (presetsFile, scratch);

        // The writer keeps a file with content aside before it replaces it; an empty one it
        // overwrites.
        if (judgedUnreadable && stamp.size > 0)
            unreadableStamp = stamp;
    }

    return judgedUnreadable;
}

juce::File PresetBank::getUnreadableFileKeptAside()
{
    // Looked for once the path holds another file: a writer renames the old file aside before
    // the new one takes its place, and a rename keeps the file's stamp. Not found then (removed
    // or replaced by hand), it is not looked for again.
    if (! unreadableStamp.exists || PresetFileStamp::read (presetsFile) == unreadableStamp)
        return keptAside;

    const auto wanted = std::exchange (unreadableStamp, {});

    for (const auto& folder : { presetsFile.getParentDirectory(), getTargetFolder (presetsFile) })
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (PresetFileStamp::read (entry.getFile()) == wanted)
                return keptAside = entry.getFile();

    return keptAside;
}

void PresetBank::prepareListForSave()
{
    // Judged now, so that a file kept aside by this Save is found afterwards.
    juce::ignoreUnused (isFileUnreadable());

    if (root.getNumChildElements() > 0)
        return;

    if (const auto factory = parseFactoryPresets())
        for (const auto* preset : factory->getChildIterator())
            root.addChildElement (new juce::XmlElement (*preset));
}

void PresetBank::setShownPreset (const ShownPreset& shown)
{
    const juce::ScopedLock lock (shownPresetLock);
    shownPreset = shown;
}

std::optional<PresetBank::ShownPreset> PresetBank::getShownPreset() const
{
    const juce::ScopedLock lock (shownPresetLock);
    return shownPreset;
}

void PresetBank::noteRestoredPreset (const std::optional<ShownPreset>& restored, int presetValue)
{
    const juce::ScopedLock lock (shownPresetLock);
    shownPreset = restored;
    restoredPreset = restored.value_or (ShownPreset {});
    restoredPresetValue = presetValue;
}

std::optional<PresetBank::ShownPreset> PresetBank::getRestoredPreset (int presetValue) const
{
    const juce::ScopedLock lock (shownPresetLock);

    if (presetValue != restoredPresetValue)
        return {};

    return restoredPreset;
}

int PresetBank::getRestoredPresetValue() const
{
    const juce::ScopedLock lock (shownPresetLock);
    return restoredPresetValue;
}

void PresetBank::forgetRestoredPreset()
{
    const juce::ScopedLock lock (shownPresetLock);
    restoredPreset.reset();
}
