#include "presets/PresetFile.h"

#include "presets/PresetFileLock.h"
#include "presets/PresetValueRule.h"
#include "common/SafeXmlText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
        return parseSafeXmlFile (file, maxPresetFileBytes) != nullptr;
    }

    std::atomic<PresetFileWriteFunction> writeFunction { ::write };

    // A full disk shows as a write that takes fewer bytes than offered, then as an error: the
    // rest is offered again until it is all taken or the call fails.
    bool writeEveryByte (int descriptor, const char* data, std::size_t size)
    {
        while (size > 0)
        {
            const auto written = writeFunction.load() (descriptor, data, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            data += written;
            size -= (std::size_t) written;
        }

        return true;
    }

    // presets_temp<hex>.xml beside the target, created here and nowhere else (O_EXCL), opened for
    // writing; -1 when no such file can be created.
    int createTemporaryFileFor (const juce::File& file, juce::File& temporary)
    {
        juce::Random random;

        for (int attempt = 0; attempt < 16; ++attempt)
        {
            temporary = file.getSiblingFile (file.getFileNameWithoutExtension() + "_temp"
                                             + juce::String::toHexString (random.nextInt()) + file.getFileExtension());

            const auto descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

            if (descriptor >= 0 || errno != EEXIST)
                return descriptor;
        }

        return -1;
    }

    // The document in the writer's layout goes to a temporary file, which replaces the target
    // by rename only once every byte is written and synced: a short write, a failed sync or a
    // failed close (where a network file system reports a deferred write error) leaves the
    // target as it was. The framework's file stream would not do: it ignores a short write.
    bool replaceWithDocument (const juce::XmlElement& root, const juce::File& file)
    {
        juce::MemoryOutputStream text;
        root.writeTo (text, juce::XmlElement::TextFormat());

        juce::File temporary;
        const auto descriptor = createTemporaryFileFor (file, temporary);

        if (descriptor < 0)
            return false;

        auto complete = writeEveryByte (descriptor, static_cast<const char*> (text.getData()), text.getDataSize())
                     && ::fsync (descriptor) == 0;
        complete = ::close (descriptor) == 0 && complete;

        if (complete && ::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
            return true;

        ::unlink (temporary.getFullPathName().toRawUTF8());
        return false;
    }
}

void applyPresetToParameters (const juce::XmlElement& storedPreset, juce::AudioProcessor& processor)
{
    // Values that disagree among themselves are applied as they are to play.
    auto preset = storedPreset;

    if (const auto* rule = dynamic_cast<const PresetValueRule*> (&processor))
        rule->settlePresetToApply (preset);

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

    // A value that a host moved a moment ago is stored as it plays. (A compare slot built with
    // its processor stores before any parameter exists, and before the rule does: nothing to
    // settle then.)
    if (element.getNumAttributes() > 0)
        if (const auto* rule = dynamic_cast<const PresetValueRule*> (&processor))
            rule->settleStoredPreset (element);
}

bool reloadPresetFile (const juce::File& file, juce::XmlElement& root)
{
    // No lock needed for a plain read: every write replaces the file by an atomic rename, so a
    // reader sees either the old or the new document, never a partial one.
    auto parsed = parseSafeXmlFile (file, maxPresetFileBytes);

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
    juce::File aside;

    if (file.existsAsFile() && file.getSize() > 0 && ! holdsParsableDocument (file))
    {
        aside = getAsideFileFor (file);

        if (! file.moveFileTo (aside))
            return false;
    }

    if (replaceWithDocument (root, file))
        return true;

    // Nothing written: the file goes back where it was.
    if (aside != juce::File())
        ::rename (aside.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8());

    return false;
}

PresetFileWriteFunction replacePresetFileWriteFunction (PresetFileWriteFunction newFunction) noexcept
{
    return writeFunction.exchange (newFunction);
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
