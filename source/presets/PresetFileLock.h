#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/** Exclusive access to the shared preset file, across the threads of this process and across
    processes (every host running the plug-in shares one file per user).

    Two layers, because neither is enough alone: a process-wide recursive mutex orders the
    threads of this process, and a file lock orders processes. The file lock is held once per
    process and path, with a count, so a thread that already holds the lock (a read-modify-write
    sequence) can call functions that take it again without waiting on itself.

    The file lock is the same for every holder, whatever flock() does on its machine: an owner
    file, "<preset file>.lock.owner", holding "<process id> <host name> <token>", the token 128
    random bits that no other file ever carries, and on top of it, where the file system offers
    it, an advisory flock() on "<preset file>.lock" (opened read-only where this user may not
    write it: a lock file left by a run as another user). So a process whose flock() works and
    one whose flock() fails with ENOLCK (one network home mounted two ways) exclude each other;
    the flock() only orders the waiters that have it. The owner file is written whole under
    another name and linked into place, which fails when something stands there, so no other
    process ever sees it empty or half written. A process that finds it waits; the file is
    abandoned when it names a process of this host that is gone, this process itself (which
    holds no lock there), or when it is older than the age limit (its owner on another host, or
    a process id used again). Only the holder of the right to remove, "<path>.break" (an owner
    file itself), removes an abandoned entry, and only after finding it still there under its
    token: an entry goes at most once, and a live owner's file is never taken for an abandoned
    one. A lock file that this user cannot open at all is judged by its age as well: replaced
    once old, done without until then. A missing folder is made again (with its parents).

    Ages are taken on the clock that stamps the files, never on this machine's: "now" is the
    modification time of a file this process has just created in the same folder. On a network
    file system the server stamps the files, and this machine's clock may be off by any amount.
    A staging file or a stamp left by a process killed at that moment goes with a later lock,
    once old.

    Whatever else stands at a lock path (a folder, a link, a FIFO) is judged by the same age:
    while younger than the limit no lock can be had there and the lock fails at once; older, it
    is removed as an abandoned owner file is. A link is never followed: it is the link that
    goes, never what it names. Every wait sleeps between looks.

    Hold one around every read-modify-write of the preset file: the bootstrap of a missing file,
    and Save/Delete (reload, edit, write). Waiting is bounded, for both layers together: when
    another thread of this process or another process keeps the lock longer than the timeout,
    `isLocked` is false and the caller must not write. A
    holder stalled past the age limit may lose the owner file to another process: a writer asks
    `isStillHeld` just before it replaces the file.

    Threading: any thread; the message thread in practice. Never on the audio thread (it blocks).
*/
class PresetFileLock
{
public:
    explicit PresetFileLock (const juce::File& presetsFile, int timeoutMs = defaultTimeoutMs);
    ~PresetFileLock();

    /** True when the caller may write: this thread holds the process-wide mutex and this
        process the file lock (the owner file, and the flock() where it works) for the path.
        False when another thread or process held the lock until the timeout, or the lock's
        files cannot be made. */
    bool isLocked() const noexcept { return locked; }

    /** Why the lock was not had, in a few words for the user, naming the path (the file busy:
        another instance holding it past the timeout; a folder that cannot be written, with the
        system's reason...); empty while locked. */
    const juce::String& getFailureReason() const noexcept { return failureReason; }

    /** True while this process still holds the file lock taken here: the owner file still
        carries this process's token and, where flock() was taken, the flock()ed file is still
        the one at the lock path.
        False once another process took over an owner file judged abandoned (this one stalled
        past the age limit), or when the lock was never had. */
    bool isStillHeld() const;

    static juce::File getLockFileFor (const juce::File& presetsFile);

    /** The owner file, which every holder creates (see above). */
    static juce::File getOwnerFileFor (const juce::File& presetsFile);

    /** The call that takes the file lock, flock() unless replaced: it returns 0 or -1 with
        errno set, as flock() does. A test puts in one that reports an error; the previous one
        is returned. Replace it only while no thread takes a lock. */
    using LockFunction = int (*) (int descriptor, int operation);
    static LockFunction replaceLockFunction (LockFunction newFunction) noexcept;

    static constexpr int defaultTimeoutMs = 5000;

    /** The timeout of a lock taken on a host's thread: the preset bar's Save and Delete on the
        message thread, and the factory write of a new instance on whichever thread builds it.
        Short enough that a lock held elsewhere never freezes the window (or a host's whole
        interface, or its scan); the user is told the file is busy and tries again. */
    static constexpr int messageThreadTimeoutMs = 150;

    /** How long a waiter sleeps between two tries of a flock() held by another. */
    static constexpr int pollIntervalMs = 5;

    /** An owner file (or anything else at a lock path) this old is abandoned whoever it names:
        far longer than any holder keeps it (one read and one write of a file of a few hundred
        kilobytes). The same age marks a writer's temporary file as left behind. */
    static constexpr int abandonedAfterMs = 30000;

    /** The age limit in force: `abandonedAfterMs` unless a test replaced it, so that a holder
        stalled past it can be seen in seconds; the previous limit is returned. Replace it only
        while no thread takes a lock. */
    static int getAgeLimitMs() noexcept;
    static int replaceAgeLimitMs (int newLimitMs) noexcept;

private:
    std::unique_lock<std::recursive_mutex> processLock;
    juce::String lockPath;
    bool locked = false;
    juce::String failureReason;

    JUCE_DECLARE_NON_COPYABLE (PresetFileLock)
};
