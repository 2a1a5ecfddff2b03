#pragma once

#include "presets/PresetValueRule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/types.h>

#include <cstddef>

/*  Moving values between a processor's parameters, preset elements and the preset file.

    A preset element holds one attribute per parameter except `preset`, named by the parameter
    id, with the normalised value (0..1) as the text of a double. The preset file's children and
    the compare slot's state are preset elements.

    Threading: message thread (and the processor's constructor); never the audio thread.
    `writePresetFile` takes the preset file lock itself, `reloadPresetFile` needs none (writes
    replace the file atomically). A caller doing read-modify-write (Save: reload, append, write;
    Delete: reload, remove, write) holds a PresetFileLock across the whole sequence, so that no
    other instance's write falls between its read and its write.
*/

/** Sets every parameter but `preset` from the element's attribute of the same id, or to its own
    current value where the element has none (or holds no finite number), notifying the host and
    every listener of each parameter. When the processor is a PresetValueRule, the values are
    first settled by it (a band whose lit type button disagrees with its type plays the lit
    button). With `OtherArrival::giveWay`, nothing is set while values are arriving whole on
    another thread (a host's state restore), and the result is false; otherwise it is true. */
bool applyPresetToParameters (const juce::XmlElement& preset, juce::AudioProcessor& processor,
                              PresetValueRule::OtherArrival otherArrival = PresetValueRule::OtherArrival::wait);

/** Replaces every attribute of `element` with one attribute per parameter but `preset`, in
    parameter order, holding its normalised value. Children stay. When the processor is a
    PresetValueRule, the values are stored as they play (a band whose type or buttons a host has
    just moved, say). */
void storeParametersInPreset (juce::AudioProcessor& processor, juce::XmlElement& element);

/** What the preset file reader accepts. A document beyond any of these counts as unreadable, so
    that no file - a hostile one above all - can stall or exhaust a host that constructs the
    plug-in; the writer never writes a document beyond them (see writePresetFile).

    The figures come from the longest list the preset bar lets a user build: 101 presets of 84
    parameter values and a name, 85 attributes each. With every value at its longest text and
    every name at `maxPresetNameLength` characters of the longest escaped form, that list takes
    about 0.52 MB (PlenvoxBench_presets prints the figure); the limits leave ample room above it
    (and room for files written by hand or by earlier versions), while any document within them
    reloads in a few tens of milliseconds and megabytes. */
constexpr std::size_t maxPresetFileBytes = (std::size_t) 2 << 20;

/** The most elements the reader builds: the root and a thousand presets. */
constexpr int maxPresetFileElements = 1001;

/** The most attributes in all, and on any one element. A full preset holds 85, so a list of
    full presets reads up to 385 of them. */
constexpr int maxPresetFileAttributes = 32768;
constexpr int maxPresetFileAttributesPerElement = 256;

/** The most different attribute names: a preset list uses 85 (a value per parameter and the
    name). The framework pools every name it reads for the whole process. */
constexpr int maxPresetFileAttributeNames = 1024;

/** The tag of the preset list, the document element of every preset file. A document with
    another is not a preset list: it counts as unreadable. */
constexpr const char* presetListTag = "PRESETS";

/** The longest preset name the preset bar saves, in characters. */
constexpr int maxPresetNameLength = 256;

/** Parses `file`; when that yields a preset list (a document element tagged `presetListTag`),
    `root` becomes it (tag, attributes and children) and the result is true. Otherwise `root` is
    left as it was. Only a regular file of at most `maxPresetFileBytes`, whose document holds no
    more than the limits above allow, is read, in time linear in its length; a FIFO, a device or
    a folder at the path is unreadable, and the call never waits for one. */
bool reloadPresetFile (const juce::File& file, juce::XmlElement& root);

/** Writes `root` to `file` whole: the parent folders are created as needed, the document goes
    to a temporary file in the same folder, every byte written and synced to the disk, which then
    atomically replaces the target with the target's permissions. Where `file` is a symbolic
    link, the target is the file it names (the link stays). Only a regular file is replaced, or
    one created where nothing is: a FIFO, a device, a socket or a folder is left as it is. An
    existing file that does not read as a preset list is first moved aside rather than
    overwritten. A document
    that the reader would refuse (larger than `maxPresetFileBytes`, or beyond the reader's other
    limits) is not written at all, nor one whose root is not tagged `presetListTag`.

    The temporary file's name is the writer's own: hidden, the plug-in's prefix, the target's
    name and a random token (".plenvox-presets.xml-<32 hexadecimal digits>"), a name no user's
    copy carries. Such files that an interrupted write left in the plug-in's folder are removed
    once older than the lock's age limit on the files' own clock. Of the names an earlier
    version used ("presets_temp<hex>.xml"), only what cannot be a user's copy goes: an empty
    file, or the beginning of the writer's document cut off before its end.

    The file is replaced only while this process holds the preset file's lock, checked just
    before the rename: a Save stalled long enough for another process to take the lock over
    writes nothing. On failure (that, the lock held elsewhere, a full disk, a folder that cannot
    be written...) the temporary file goes, the previous file stays in place, and the result's
    error message says why for the user, with the path and the system's reason where the system
    gave one. */
[[nodiscard]] juce::Result writePresetFile (const juce::XmlElement& root, const juce::File& file);

/** The call that writes the document's bytes to the temporary file, write() unless replaced:
    it returns the number of bytes written, or -1 with errno set, as write() does. A test puts in
    one that writes less, as a full disk does; the previous one is returned. Replace it only
    while no thread writes a preset file. */
using PresetFileWriteFunction = ssize_t (*) (int descriptor, const void* data, size_t numBytes);
PresetFileWriteFunction replacePresetFileWriteFunction (PresetFileWriteFunction newFunction) noexcept;

/** What identifies one version of a file on disk: a rewrite through rename changes the inode,
    an edit in place changes the size or the time, to the nanosecond. */
struct PresetFileStamp
{
    bool exists = false;
    juce::int64 modificationTimeNs = 0;
    juce::int64 size = 0;
    juce::uint64 device = 0;
    juce::uint64 inode = 0;

    /** Milliseconds since 1970, truncated; 0 when the file's status cannot be read. */
    juce::int64 getModificationTimeMs() const noexcept { return modificationTimeNs / 1000000; }

    bool operator== (const PresetFileStamp& other) const noexcept;
    bool operator!= (const PresetFileStamp& other) const noexcept { return ! operator== (other); }

    static PresetFileStamp read (const juce::File& file);
};
