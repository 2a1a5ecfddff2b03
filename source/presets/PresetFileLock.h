#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/** Exclusive access to the shared preset file, across the threads of this process and across
    processes (every host running the plug-in shares one file per user).

    Two layers, because neither is enough alone: a process-wide recursive mutex orders the
    threads of this process, and a file lock orders processes. The file lock is held once per
    process and path, with a count, so a thread that already holds the lock (a read-modify-write
    sequence) can call functions that take it again without waiting on itself.

    The file lock is an advisory flock() on "<preset file>.lock" beside the preset file. Where
    the file system offers no such lock (some network and FUSE file systems answer ENOLCK,
    EOPNOTSUPP and the like), an owner file takes its place: "<preset file>.lock.owner", created
    exclusively (O_EXCL) and removed on release, holding "<process id> <host name> <token>",
    the token 128 random bits that no other file ever carries. A process that finds it waits;
    the file is abandoned when it names a process of this host that is gone, this process
    itself (which holds no lock there), or when it is older than `abandonedAfterMs` (its owner
    on another host, or a process id used again). Only the holder of the right to remove,
    "<path>.break" (created exclusively, an owner file itself), removes an abandoned entry, and
    only after finding it still there under its token: an entry goes at most once, and a live
    owner's file is never taken for an abandoned one.

    Whatever else stands at a lock path (a folder, a link, a FIFO) is judged by the same age:
    while younger than `abandonedAfterMs` no lock can be had there and the lock fails at once;
    older, it is removed as an abandoned owner file is. A link is never followed: it is the
    link that goes, never what it names. Every wait sleeps between looks.

    Hold one around every read-modify-write of the preset file: the bootstrap of a missing file,
    and Save/Delete (reload, edit, write). Waiting is bounded: when another process keeps the
    file locked longer than the timeout, `isLocked` is false and the caller must not write.

    Threading: any thread; the message thread in practice. Never on the audio thread (it blocks).
*/
class PresetFileLock
{
public:
    explicit PresetFileLock (const juce::File& presetsFile, int timeoutMs = defaultTimeoutMs);
    ~PresetFileLock();

    /** True when the caller may write: this process holds the file lock (or the owner file) for
        the path; the mutex is always held. False when another process held the lock until the
        timeout, or neither the lock file nor the owner file can be created. */
    bool isLocked() const noexcept { return locked; }

    static juce::File getLockFileFor (const juce::File& presetsFile);

    /** The file that marks the lock where flock() is not available (see above). */
    static juce::File getOwnerFileFor (const juce::File& presetsFile);

    /** The call that takes the file lock, flock() unless replaced: it returns 0 or -1 with
        errno set, as flock() does. A test puts in one that reports an error; the previous one
        is returned. Replace it only while no thread takes a lock. */
    using LockFunction = int (*) (int descriptor, int operation);
    static LockFunction replaceLockFunction (LockFunction newFunction) noexcept;

    static constexpr int defaultTimeoutMs = 5000;

    /** An owner file (or anything else at a lock path) this old is abandoned whoever it names:
        far longer than any holder keeps it (one read and one write of a file of a few hundred
        kilobytes). */
    static constexpr int abandonedAfterMs = 30000;

private:
    std::unique_lock<std::recursive_mutex> processLock;
    juce::String lockPath;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (PresetFileLock)
};
