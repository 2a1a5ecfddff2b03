#include "presets/PresetFile.h"

#include "presets/PresetFileLock.h"
#include "engine/SafeXmlText.h"
#include "processor/BandTypeSync.h"
#include "processor/ZeziruverezUzAudioProcessor.h"

#include <sys/stat.h>

#include <cmath>

namespace
{
    // The one parameter that presets neither store nor apply: it only mirrors the preset list's
    // selection.
    const juce::String presetParameterId { "preset" };

    const juce::AudioProcessorParameterWithID* getStorableParameter (const juce::AudioProcessorParameter* parameter)
    {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);

        if (withId == nullptr || withId->paramID.isEmpty() || withId->paramID == presetParameterId)
            return nullptr;

        return withId;
    }

    // Where an unreadable preset file goes instead of being overwritten: presets_unreadable.xml
    // beside it, numbered when that name is taken.
    juce::File getAsideFileFor (const juce::File& file)
    {
        return file.getSiblingFile (file.getFileNameWithoutExtension() + "_unreadable" + file.getFileExtension())
                   .getNonexistentSibling (false);
    }

    bool holdsParsableDocument (const juce::File& file)
    {
        return parseSafeXmlFile (file) != nullptr;
    }
}

void applyPresetToParameters (const juce::XmlElement& storedPreset, juce::AudioProcessor& processor)
{
    // A band whose lit button disagrees with its type plays the lit button.
    auto preset = storedPreset;
    BandTypeSync::settlePreset (preset, processor);

    for (auto* parameter : processor.getParameters())
    {
        const auto* withId = getStorableParameter (parameter);

        if (withId == nullptr)
            continue;

        // A missing attribute, or one that holds no finite number, leaves the parameter where it
        // is; it is still set and announced, so host and listeners see every parameter.
        auto value = (double) parameter->getValue();

        if (preset.hasAttribute (withId->paramID))
        {
            const auto stored = withBoundedExponent (preset.getStringAttribute (withId->paramID)).getDoubleValue();

            if (std::isfinite (stored))
                value = juce::jlimit (0.0, 1.0, stored);
        }

        parameter->setValueNotifyingHost ((float) value);
    }
}

void storeParametersInPreset (juce::AudioProcessor& processor, juce::XmlElement& element)
{
    element.removeAllAttributes();

    for (auto* parameter : processor.getParameters())
        if (const auto* withId = getStorableParameter (parameter))
            element.setAttribute (withId->paramID, (double) parameter->getValue());

    // A type or button that a host moved a moment ago is stored as it plays. (The processor's
    // compare slot stores before any parameter exists: nothing to settle then.)
    if (element.getNumAttributes() > 0)
        if (const auto* ours = dynamic_cast<const ZeziruverezUzAudioProcessor*> (&processor))
            ours->bandTypes.settleStoredPreset (element);
}

bool reloadPresetFile (const juce::File& file, juce::XmlElement& root)
{
    // No lock needed for a plain read: every write replaces the file by an atomic rename, so a
    // reader sees either the old or the new document, never a partial one.
    auto parsed = parseSafeXmlFile (file);

    if (parsed == nullptr)
        return false;

    root = *parsed;
    return true;
}

bool writePresetFile (const juce::XmlElement& root, const juce::File& file)
{
    if (file == juce::File() || file.isDirectory())
        return false;

    if (! file.getParentDirectory().createDirectory())
        return false;

    const PresetFileLock lock (file);

    if (! lock.isLocked())
        return false;

    // The user's presets are worth more than the new list: a file that no longer parses is
    // kept under another name, never overwritten.
    if (file.existsAsFile() && file.getSize() > 0 && ! holdsParsableDocument (file))
        if (! file.moveFileTo (getAsideFileFor (file)))
            return false;

    // Written to presets_temp<hex>.xml in the same folder, flushed to disk, then renamed over
    // the target; on failure the temporary file is removed and the target stays as it was.
    return root.writeTo (file);
}

bool PresetFileStamp::operator== (const PresetFileStamp& other) const noexcept
{
    return exists == other.exists
        && modificationTimeNs == other.modificationTimeNs
        && size == other.size
        && device == other.device
        && inode == other.inode;
}

PresetFileStamp PresetFileStamp::read (const juce::File& file)
{
    PresetFileStamp stamp;

    if (file == juce::File())
        return stamp;

    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return stamp;

   #if JUCE_MAC
    const auto& time = info.st_mtimespec;
   #else
    const auto& time = info.st_mtim;
   #endif

    stamp.exists = true;
    stamp.modificationTimeNs = (juce::int64) time.tv_sec * 1000000000 + (juce::int64) time.tv_nsec;
    stamp.size = (juce::int64) info.st_size;
    stamp.device = (juce::uint64) info.st_dev;
    stamp.inode = (juce::uint64) info.st_ino;
    return stamp;
}
