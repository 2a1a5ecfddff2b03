#include "presets/PresetFile.h"

#include "presets/FileErrorText.h"
#include "presets/FileModificationTime.h"
#include "presets/PresetFileLock.h"
#include "presets/RandomToken.h"
#include "presets/PresetValueRule.h"
#include "common/SafeXmlText.h"

#include <dirent.h>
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

    // What a preset's missing value reads as: no finite number, like a stored "nan".
    const juce::String missingValue { "nan" };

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

    constexpr XmlSizeLimits readerLimits { maxPresetFileElements, maxPresetFileAttributes, maxPresetFileAttributesPerElement,
                                           maxPresetFileAttributeNames };

    // The preset list in `file`; nothing for a file that does not read as one (another kind of
    // document above all: a user's file of another program at the path).
    std::unique_ptr<juce::XmlElement> parsePresetFile (const juce::File& file)
    {
        auto document = parseSafeXmlFile (file, maxPresetFileBytes, readerLimits);
        return document != nullptr && document->hasTagName (presetListTag) ? std::move (document) : nullptr;
    }

    bool holdsParsableDocument (const juce::File& file)
    {
        return parsePresetFile (file) != nullptr;
    }

    // Why the reader would refuse `document`, for the user; empty when it would read it.
    juce::String whyUnreadable (const std::string& document)
    {
        if (document.size() > maxPresetFileBytes)
            return "The preset file would be too large to be read back (" + juce::String ((juce::int64) ((document.size() + 1023) / 1024))
                 + " KB; at most " + juce::String ((juce::int64) (maxPresetFileBytes / 1024)) + " KB). Nothing was written.";

        if (! isSafeXmlText (document.data(), document.size(), readerLimits))
            return "The preset file would hold more than can be read back (at most " + juce::String (maxPresetFileElements - 1)
                 + " presets of " + juce::String (maxPresetFileAttributesPerElement) + " values each, "
                 + juce::String (maxPresetFileAttributeNames) + " names of values in all). Nothing was written.";

        return {};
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
            {
                // Nothing taken and no error given: no room, as far as the writer can tell.
                if (written == 0 || errno == 0)
                    errno = ENOSPC;

                return false;
            }

            data += written;
            size -= (std::size_t) written;
        }

        return true;
    }

    // The writer's temporary files beside `file`: hidden, the plug-in's prefix, the target's
    // name and a random token, ".plenvox-presets.xml-<token>". No user's copy carries such a name.
    juce::String getTemporaryFilePrefixFor (const juce::File& file)
    {
        return ".plenvox-" + file.getFileName() + "-";
    }

    bool isTemporaryFileNameFor (const juce::File& file, const juce::String& name)
    {
        const auto prefix = getTemporaryFilePrefixFor (file);
        return name.startsWith (prefix) && isRandomToken (name.substring (prefix.length()));
    }

    // "<name>_temp<hex><extension>": the name an earlier version gave its temporary files, the
    // hexadecimal digits of a 32-bit random number. A user may well pick such a name for a copy.
    bool isEarlierTemporaryFileNameFor (const juce::File& file, const juce::String& name)
    {
        const auto prefix = file.getFileNameWithoutExtension() + "_temp";
        const auto extension = file.getFileExtension();

        if (! name.startsWith (prefix) || ! name.endsWith (extension))
            return false;

        const auto digits = name.substring (prefix.length(), name.length() - extension.length());
        return digits.length() >= 1 && digits.length() <= 8 && digits.containsOnly ("0123456789abcdef");
    }

    // The permissions of the file that a write replaces, to be given to the new one; -1 when
    // there is no such file.
    int getModeOf (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) ? (int) (info.st_mode & 07777) : -1;
    }

    // The writer's temporary file beside the target, created here and nowhere else (O_EXCL),
    // opened for writing, with `mode` unless that is -1; -1 with errno set when no such file can
    // be created.
    int createTemporaryFileFor (const juce::File& file, int mode, juce::File& temporary)
    {
        for (int attempt = 0; attempt < 16; ++attempt)
        {
            temporary = file.getSiblingFile (getTemporaryFilePrefixFor (file) + createRandomToken());

            const auto descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

            if (descriptor >= 0 || errno != EEXIST)
            {
                // A file the user made private stays private. Where the file system keeps no
                // permissions, the file is written all the same.
                if (descriptor >= 0 && mode >= 0)
                    juce::ignoreUnused (::fchmod (descriptor, (mode_t) mode));

                return descriptor;
            }
        }

        errno = EEXIST;
        return -1;
    }

    // What stands at `path`, the link itself where it is one.
    enum class NodeKind { nothing, regularFile, other, unknown };

    NodeKind getNodeKind (const juce::File& path)
    {
        struct stat info {};

        if (::lstat (path.getFullPathName().toRawUTF8(), &info) != 0)
            return errno == ENOENT ? NodeKind::nothing : NodeKind::unknown;

        return S_ISREG (info.st_mode) ? NodeKind::regularFile : NodeKind::other;
    }

    constexpr const char* notAFile = "The preset file is not a regular file (a folder, a device or the like stands there); nothing was written.";
    constexpr const char* lockLost = "Another instance of the plug-in took the preset file over while this one was saving; nothing was written.";

    // The folder as the system finds it, links resolved; empty where it does not exist.
    juce::String getCanonicalFolder (const juce::File& folder)
    {
        std::unique_ptr<char, decltype (&std::free)> canonical (::realpath (folder.getFullPathName().toRawUTF8(), nullptr), &std::free);
        return canonical == nullptr ? juce::String() : juce::String::fromUTF8 (canonical.get());
    }

    // Whether the file's first bytes could be the start of `header`, the beginning of the
    // writer's document up to its root's tag name (nothing at all included: a Save stopped
    // before its first write).
    bool beginsLikeTheWriter (const juce::File& candidate, const std::string& header)
    {
        const auto descriptor = ::open (candidate.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);

        if (descriptor < 0)
            return false;

        std::string start (header.size(), '\0');
        const auto got = ::read (descriptor, start.data(), start.size());
        ::close (descriptor);
        return got >= 0 && header.compare (0, (size_t) got, start, 0, (size_t) got) == 0;
    }

    // How every document of the writer begins: its XML declaration and line ends, then the root's
    // opening "<" and tag name.
    std::string getDocumentStart (const std::string& document, const juce::XmlElement& root)
    {
        const auto tag = "<" + root.getTagName().toStdString();
        const auto at = document.find (tag);
        return at == std::string::npos ? document.substr (0, document.find ('\n') + 1) : document.substr (0, at + tag.size());
    }

    // Temporary files that a Save left behind when it was stopped between creating and renaming
    // one (a host killed, a power cut). Only in the plug-in's own folder (where `file` lies;
    // never beside the target of a link into the user's folders), only regular files of this
    // user with a single name, and only once older than any write takes, judged on the clock
    // that stamps the files (`nowNs`, the time of the temporary file just created there), so
    // that a Save at work keeps its own. The writer's own names go whatever they hold. Of an
    // earlier version's names, which a user may pick for a copy, only what cannot be a copy
    // goes: an empty file, or the beginning of the writer's document (`header`) that does not
    // parse, a Save cut off mid-write. A whole document stays, whoever wrote it.
    void removeLeftoverTemporaryFiles (const juce::File& file, const juce::File& target, const juce::File& ownTemporary,
                                       juce::int64 nowNs, const std::string& header)
    {
        const auto folder = getCanonicalFolder (target.getParentDirectory());

        if (folder.isEmpty() || folder != getCanonicalFolder (file.getParentDirectory()))
            return;

        const auto limitNs = (juce::int64) PresetFileLock::getAgeLimitMs() * 1000000;
        auto* listing = ::opendir (target.getParentDirectory().getFullPathName().toRawUTF8());

        if (listing == nullptr)
            return;

        while (const auto* item = ::readdir (listing))
        {
            const auto name = juce::String::fromUTF8 (item->d_name);
            const auto own = isTemporaryFileNameFor (target, name);

            if (! own && ! isEarlierTemporaryFileNameFor (target, name))
                continue;

            const auto candidate = target.getSiblingFile (name);
            struct stat info {};

            if (candidate == ownTemporary || ::lstat (candidate.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode)
                || info.st_uid != ::geteuid() || info.st_nlink != 1 || nowNs - getModificationTimeNs (info) <= limitNs)
                continue;

            const auto cutOff = info.st_size == 0
                             || ((std::uint64_t) info.st_size <= (std::uint64_t) maxPresetFileBytes
                                 && beginsLikeTheWriter (candidate, header) && ! holdsParsableDocument (candidate));

            if (own || cutOff)
                ::unlink (candidate.getFullPathName().toRawUTF8());
        }

        ::closedir (listing);
    }

    // The document in the writer's layout goes to a temporary file, which replaces the target
    // by rename only once every byte is written and synced: a short write, a failed sync or a
    // failed close (where a network file system reports a deferred write error) leaves the
    // target as it was. The framework's file stream would not do: it ignores a short write.
    // Just before the rename, the lock must still be this process's (a Save stalled past the
    // age limit has lost it to another that may have saved since) and the target still a
    // regular file or nothing.
    juce::Result replaceWithDocument (const juce::XmlElement& root, const juce::File& file, const juce::File& target,
                                      int mode, const PresetFileLock& lock)
    {
        juce::MemoryOutputStream text;
        root.writeTo (text, juce::XmlElement::TextFormat());
        const std::string document (static_cast<const char*> (text.getData()), text.getDataSize());

        // What the reader would refuse would empty every instance's list: never written.
        if (const auto refused = whyUnreadable (document); refused.isNotEmpty())
            return juce::Result::fail (refused);

        juce::File temporary;
        const auto descriptor = createTemporaryFileFor (target, mode, temporary);

        if (descriptor < 0)
            return juce::Result::fail (describeFileError (errno, temporary.getFullPathName()));

        // The new file's stamp is now on the clock that stamps this folder's files.
        struct stat created {};

        if (::fstat (descriptor, &created) == 0)
            removeLeftoverTemporaryFiles (file, target, temporary, getModificationTimeNs (created), getDocumentStart (document, root));

        auto error = 0;

        if (! writeEveryByte (descriptor, document.data(), document.size()))
            error = errno;
        else if (::fsync (descriptor) != 0)
            error = errno;

        if (::close (descriptor) != 0 && error == 0)
            error = errno;

        auto result = juce::Result::ok();

        if (error != 0)
            result = juce::Result::fail (describeFileError (error, temporary.getFullPathName()));
        else if (! lock.isStillHeld())
            result = juce::Result::fail (lockLost);
        else if (const auto kind = getNodeKind (target); kind == NodeKind::other)
            result = juce::Result::fail (notAFile);
        else if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            result = juce::Result::fail (describeFileError (errno, target.getFullPathName()));
        else
            return result;

        ::unlink (temporary.getFullPathName().toRawUTF8());
        return result;
    }

    // The file that `file` names: where a symbolic link stands (users link the preset file in
    // from a synced or versioned folder), the file at the end of its chain of links, so that
    // the write replaces that file and the link stays. A relative target is taken from the
    // link's folder, as the system takes it. An empty File for a loop of links.
    juce::File resolveLinks (const juce::File& file)
    {
        auto path = file.getFullPathName().toStdString();

        for (int hop = 0; hop < 40; ++hop)
        {
            char target[4096];
            const auto length = ::readlink (path.c_str(), target, sizeof (target));
            const auto slash = path.rfind ('/');
            const auto folder = slash == std::string::npos ? std::string (".") : path.substr (0, juce::jmax ((size_t) 1, slash));

            if (length < 0 || (size_t) length >= sizeof (target))
            {
                // Not a link (or nothing there yet). The folder is made canonical the system's
                // way: juce::File would resolve ".." in the path by its text alone.
                std::unique_ptr<char, decltype (&std::free)> canonical (::realpath (folder.c_str(), nullptr), &std::free);

                if (canonical == nullptr)
                {
                    // A folder still to be made: taken as written, unless ".." would have to
                    // be resolved through folders that are not there.
                    const auto text = juce::String::fromUTF8 (path.c_str());
                    return text.contains ("/../") ? juce::File() : juce::File (text);
                }

                return juce::File (juce::String::fromUTF8 (canonical.get())).getChildFile (juce::String::fromUTF8 (path.substr (slash + 1).c_str()));
            }

            const std::string text (target, (size_t) length);
            path = text.front() == '/' ? text : folder + "/" + text;
        }

        return {};
    }
}

bool applyPresetToParameters (const juce::XmlElement& storedPreset, juce::AudioProcessor& processor,
                              PresetValueRule::OtherArrival otherArrival)
{
    // Values that disagree among themselves are applied as they are to play.
    auto preset = storedPreset;
    auto* rule = dynamic_cast<PresetValueRule*> (&processor);

    if (rule != nullptr)
    {
        rule->settlePresetToApply (preset);

        if (! rule->presetValuesArriving (otherArrival))
            return false;
    }

    const juce::ScopeGuard arrived { [rule] { if (rule != nullptr) rule->presetValuesArrived(); } };

    for (auto* parameter : processor.getParameters())
    {
        const auto* withId = getStorableParameter (parameter);

        if (withId == nullptr)
            continue;

        // A missing attribute (read as "nan", in one walk of the attribute list), or one that
        // holds no finite number, leaves the parameter where it is; it is still set and
        // announced, so host and listeners see every parameter.
        auto value = (double) parameter->getValue();
        const auto stored = withBoundedExponent (preset.getStringAttribute (withId->paramID, missingValue)).getDoubleValue();

        if (std::isfinite (stored))
            value = juce::jlimit (0.0, 1.0, stored);

        parameter->setValueNotifyingHost ((float) value);
    }

    return true;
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
    auto parsed = parsePresetFile (file);

    if (parsed == nullptr)
        return false;

    root = std::move (*parsed);
    return true;
}

juce::Result writePresetFile (const juce::XmlElement& root, const juce::File& file)
{
    if (file == juce::File())
        return juce::Result::fail ("There is no preset file.");

    // The reader would take it for another kind of file.
    if (! root.hasTagName (presetListTag))
        return juce::Result::fail ("The document to write is not a preset list. Nothing was written.");

    if (file.isDirectory())
        return juce::Result::fail (notAFile);

    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail (describeFileError (errno != 0 ? errno : EACCES, file.getParentDirectory().getFullPathName()));

    const PresetFileLock lock (file);

    if (! lock.isLocked())
        return juce::Result::fail (lock.getFailureReason());

    // Through a link, the file it names is written: the temporary file goes beside that file,
    // so that the rename stays within one folder and atomic.
    const auto target = resolveLinks (file);

    if (target == juce::File())
        return juce::Result::fail ("The preset file is a link that leads to no file (a loop of links).");

    // Only a regular file is replaced, or one created where nothing is: a FIFO, a device, a
    // socket or a folder at the end of a link stays as it is.
    if (getNodeKind (target) == NodeKind::other)
        return juce::Result::fail (notAFile);

    if (! target.getParentDirectory().createDirectory())
        return juce::Result::fail (describeFileError (errno != 0 ? errno : EACCES, target.getParentDirectory().getFullPathName()));

    const auto mode = getModeOf (target);

    // The user's presets are worth more than the new list: a file that no longer parses is
    // kept under another name, never overwritten.
    juce::File aside;

    if (target.existsAsFile() && target.getSize() > 0 && ! holdsParsableDocument (target))
    {
        aside = getAsideFileFor (target);

        if (! target.moveFileTo (aside))
            return juce::Result::fail ("The unreadable preset file could not be kept aside; nothing was written.");
    }

    const auto result = replaceWithDocument (root, file, target, mode, lock);

    // Nothing written: the file goes back where it was.
    if (result.failed() && aside != juce::File())
        ::rename (aside.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8());

    return result;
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

    stamp.exists = true;
    stamp.modificationTimeNs = getModificationTimeNs (info);
    stamp.size = (juce::int64) info.st_size;
    stamp.device = (juce::uint64) info.st_dev;
    stamp.inode = (juce::uint64) info.st_ino;
    return stamp;
}
