#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/** Exclusive access to the shared preset file, across the threads of this process and across
    processes (every host running the plug-in shares one file per user).

    Two layers, because neither is enough alone: a process-wide recursive mutex orders the
    threads of this process, and an advisory flock() on "<preset file>.lock" beside the preset
    file orders processes. The file lock is held once per process and path, with a count, so a
    thread that already holds the lock (a read-modify-write sequence) can call functions that
    take it again without waiting on itself.

    Hold one around every read-modify-write of the preset file: the bootstrap of a missing file,
    and Save/Delete (reload, edit, write). Waiting is bounded: when another process keeps the
    file locked longer than the timeout, `isLocked` is false and the caller must not write.
    Where the file system offers no such lock (some network and FUSE file systems answer
    ENOLCK, EOPNOTSUPP and the like), the caller writes without it: every write replaces the
    file by an atomic rename, so the file stays whole, and only a concurrent edit by another
    process can be lost, as it could be without locks at all.

    Threading: any thread; the message thread in practice. Never on the audio thread (it blocks).
*/
class PresetFileLock
{
public:
    explicit PresetFileLock (const juce::File& presetsFile, int timeoutMs = defaultTimeoutMs);
    ~PresetFileLock();

    /** True when the caller may write: this process holds the file lock for the path, or the
        file system offers no file locks there (the mutex is always held). False when another
        process held the lock until the timeout, or the lock file cannot be opened. */
    bool isLocked() const noexcept { return locked; }

    static juce::File getLockFileFor (const juce::File& presetsFile);

    /** The call that takes the file lock, flock() unless replaced: it returns 0 or -1 with
        errno set, as flock() does. A test puts in one that reports an error; the previous one
        is returned. Replace it only while no thread takes a lock. */
    using LockFunction = int (*) (int descriptor, int operation);
    static LockFunction replaceLockFunction (LockFunction newFunction) noexcept;

    static constexpr int defaultTimeoutMs = 5000;

private:
    std::unique_lock<std::recursive_mutex> processLock;
    juce::String lockPath;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (PresetFileLock)
};
