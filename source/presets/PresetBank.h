#pragma once

#include "presets/PresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>

/** The in-memory model of the shared preset file, owned by the processor.

    Construction locates the file (Trevik/<plug-in>/presets.xml in the user's application data
    folder), writes the factory presets when no file exists, and loads it. `root` then holds the
    document: its children are the presets, position 1 first. The preset bar edits `root` and
    writes it back through the free functions of PresetFile.h.

    The factory write waits for the preset file's lock no longer than the preset bar does
    (PresetFileLock::messageThreadTimeoutMs), whatever thread builds the bank. When another
    instance holds the lock that long, the write is retried on the message thread until it is
    done (or another instance has written a file); `root` then takes the file's presets, unless
    it holds some by then.

    The bank also keeps which preset the bar shows, by position and name, for the host state:
    a state saved names it, and a state restored names the preset the bar is to show, found by
    its name wherever the list has it by then.

    Threading: constructed on whichever thread the host constructs the processor on, and
    destroyed on the message thread (a retry of the factory write runs there); every other
    use is on the message thread, except the state-restore count, an atomic that the host's
    restore thread raises, and the shown and restored presets, which the host's threads save
    and restore under `shownPresetLock` (held only to copy them). The audio thread never touches
    the bank.
*/
class PresetBank
{
public:
    /** `relativePath` is the plug-in's name followed by "/presets.xml". */
    PresetBank (juce::AudioProcessor& owner, const juce::String& relativePath);

    /** As above, but with the per-user folder (the one that holds Trevik/) given explicitly. */
    PresetBank (juce::AudioProcessor& owner, const juce::String& relativePath, const juce::File& userDataFolder);

    /** As applyPreset, but applies nothing when `id` is where the preset held as current still
        stands (see holdPreset): the user picked the current preset again. */
    bool loadPreset (int id, PresetValueRule::OtherArrival otherArrival = PresetValueRule::OtherArrival::wait);

    /** Applies the preset at position `id` (counted from 1) and holds it as current; a position
        outside the list applies nothing and holds none, but is recorded in `currentPreset`. With
        `OtherArrival::giveWay`, a preset that gives way to values arriving on another thread
        (see applyPresetToParameters) is neither applied nor held, and the result is false. */
    bool applyPreset (int id, PresetValueRule::OtherArrival otherArrival = PresetValueRule::OtherArrival::wait);

    /** Holds the preset at position `id` of `root` as the current one - the preset that the bar
        shows as loaded - by what it is: a copy of its name and values, not its position, so
        that another instance's Save or Delete never makes the bar show, or Delete remove, a
        preset that the user did not load. `currentPreset` is where it stood; 0 holds none. */
    void holdPreset (int id);

    /** Where the held preset stands in `list`: its last position when it still stands there
        unchanged, else the one position whose preset has the same name and values. 0 when no
        preset is held or none in `list` is it; `ambiguousPreset` when several are, none of them
        where it stood (two presets alike in everything cannot be told apart). The element's tag
        is a counter of no meaning and is not compared. */
    int findHeldPreset (const juce::XmlElement& list) const;

    static constexpr int ambiguousPreset = -1;

    /** After `root` was reloaded: holds the current preset where it stands now, or none when it
        is gone or cannot be told apart; returns its position (0 for none). */
    int findHeldPresetAfterReload();

    /** True when the file on disk differs (time to the nanosecond, size or inode) from the one
        last seen; the preset bar polls this and reloads. */
    bool hasFileChangedOnDisk() const;

    /** Records the file's present state as seen (and `lastModifiedMs` with it). */
    void markFileAsSeen();

    /** Records `stamp`, read before the file was last reloaded, as the state seen. */
    void markFileAsSeen (const PresetFileStamp& stamp);

    /** Marks a host state restore for the preset bar, which must not apply a preset because the
        restore moved `preset`: the count goes up once as the restore begins and once as it
        ends, on whichever thread the host restores on. */
    class ScopedStateRestore
    {
    public:
        explicit ScopedStateRestore (PresetBank& bank) noexcept : owner (bank) { ++owner.stateRestores; }
        ~ScopedStateRestore() { ++owner.stateRestores; }

    private:
        PresetBank& owner;
        JUCE_DECLARE_NON_COPYABLE (ScopedStateRestore)
    };

    juce::uint32 getStateRestoreCount() const noexcept { return stateRestores.load(); }

    /** True for a count taken while a restore was between its two marks. */
    static bool isStateRestoreRunning (juce::uint32 count) noexcept { return (count & 1u) != 0; }

    /** True while the factory presets are still to be written (see above). */
    bool isFactoryWritePending() const { return factoryWrite.isTimerRunning(); }

    /** The per-user folder that holds Trevik/ on this platform. */
    static juce::File getDefaultUserDataFolder();

    /** A preset as a host state names it: its position in the list (counted from 1; 0 for
        none) and its name as the list shows it. */
    struct ShownPreset
    {
        int position = 0;
        juce::String name;

        bool operator== (const ShownPreset& other) const { return position == other.position && name == other.name; }
    };

    /** Records the preset that the bar shows (message thread). */
    void setShownPreset (const ShownPreset& shown);

    /** The preset that a state saved now names: the one the bar showed last, or else the one the
        last restored state named; nothing before either. Any thread. */
    std::optional<ShownPreset> getShownPreset() const;

    /** A host state restore, as it begins: the preset that the state names, and the value of
        `preset` that it restores. The bar shows that preset while `preset` keeps that value, and
        none after a state that names no preset: one saved before states named presets, whose
        `preset` value alone cannot tell which preset it meant, the list having perhaps grown or
        shrunk since. A state saved before the bar shows anything again names what this one
        named. Any thread. */
    void noteRestoredPreset (const std::optional<ShownPreset>& restored, int presetValue);

    /** The preset that the last restore named, while `preset` still holds `presetValue`, the
        value restored with it, and the bar has not since let the list and `preset` agree again. */
    std::optional<ShownPreset> getRestoredPreset (int presetValue) const;

    /** The value of `preset` that the last host state restore set (as an int, 0 to 100). A
        report of `preset` holding another value is a later move of the host's. Any thread. */
    int getRestoredPresetValue() const;

    /** The list and `preset` agree again (a pick, the host's move of `preset`, a changed list):
        the restored preset no longer overrides what `preset` points to. Message thread. */
    void forgetRestoredPreset();

    /** True when something stands at the path that does not read as a preset document (an empty
        file, one cut short, not XML...); false for a readable file and for none at all. A file
        with content found so is remembered, for getUnreadableFileKeptAside. */
    bool isFileUnreadable();

    /** Where an unreadable preset file that this bank saw lies now that a write has kept it
        aside (beside the preset file, or beside the file that a link names); an empty File
        while it has not been. */
    juce::File getUnreadableFileKeptAside();

    /** Save's step between re-reading the file and appending the new preset: a list that holds
        no preset (the file missing, empty, unreadable or holding none) starts again with the
        factory presets, so that the new preset follows them rather than taking the first,
        undeletable position. */
    void prepareListForSave();

    juce::PropertiesFile::Options options;
    juce::AudioProcessor& processor;
    juce::XmlElement root { "PRESETS" };
    juce::File presetsFile;
    int currentPreset = 0; // where the held preset stood when last found (see holdPreset); 0 for none
    juce::int64 lastModifiedMs = 0;
    PresetFileStamp lastSeenStamp;
    std::atomic<juce::uint32> stateRestores { 0 };

private:
    // The preset held as current (message thread); nullptr when none is, or when
    // `currentPreset` is a position outside the list.
    std::unique_ptr<juce::XmlElement> heldPreset;

    mutable juce::CriticalSection shownPresetLock;
    std::optional<ShownPreset> shownPreset, restoredPreset;
    int restoredPresetValue = 0;

    // The file version last judged by isFileUnreadable, and the verdict.
    PresetFileStamp judgedStamp;
    bool judgedUnreadable = false;

    // An unreadable file with content last seen at the path, until looked for once it has gone
    // from there. A rename keeps a file's stamp, so the stamp finds it under its new name.
    PresetFileStamp unreadableStamp;
    juce::File keptAside;

    // The factory write that found the lock busy, retried on the message thread. Last, so that
    // it stops before anything it uses goes.
    struct FactoryWriteRetry : juce::Timer
    {
        explicit FactoryWriteRetry (PresetBank& bankToFill) : bank (bankToFill) {}
        void timerCallback() override;
        PresetBank& bank;
    };

    FactoryWriteRetry factoryWrite { *this };

    JUCE_DECLARE_NON_COPYABLE (PresetBank)
};
