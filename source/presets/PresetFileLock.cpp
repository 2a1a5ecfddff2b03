#include "presets/PresetFileLock.h"

#include "presets/FileErrorText.h"
#include "presets/FileModificationTime.h"
#include "presets/RandomToken.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>

namespace
{
    using Clock = std::chrono::steady_clock;

    std::recursive_mutex& getProcessMutex()
    {
        static std::recursive_mutex mutex;
        return mutex;
    }

    // A file lock this process holds: the owner file with the token written in it, the flock()ed
    // lock file where flock() works (-1 elsewhere), and the nesting count. Only touched while
    // the process mutex is held.
    struct HeldFileLock
    {
        int descriptor = -1;
        juce::String ownerPath;
        juce::String token;
        int count = 0;

        bool isHeld() const noexcept { return ownerPath.isNotEmpty(); }
    };

    std::map<juce::String, HeldFileLock>& getHeldLocks()
    {
        static std::map<juce::String, HeldFileLock> held;
        return held;
    }

    std::atomic<PresetFileLock::LockFunction> lockFunction { ::flock };
    std::atomic<int> ageLimitMs { PresetFileLock::abandonedAfterMs };

    juce::String getHostName()
    {
        char name[256] {};

        if (::gethostname (name, sizeof (name) - 1) != 0)
            return {};

        return juce::String::fromUTF8 (name);
    }

    //==============================================================================
    // What stands at a lock path, looked at without following a link. Owner files (and the
    // rights to remove an entry, see removeAbandoned) hold "<process id> <host name> <token>";
    // earlier versions wrote no token.
    struct Entry
    {
        enum class Kind
        {
            none,       // nothing there
            regular,    // a regular file: a lock file, or an owner file
            other       // a folder, a link, a FIFO, a device: nothing this lock creates
        };

        Kind kind = Kind::none;
        bool isFolder = false;
        juce::String token; // an owner file's token; empty for anything else
        bool abandoned = false;
    };

    //==============================================================================
    // Now, on the clock that stamps the files of one folder, in nanoseconds since 1970: the
    // modification time of a file created there for the purpose (and removed at once), carried
    // forward by the steady clock for up to a second. This machine's own clock plays no part:
    // on a network or FUSE file system the server stamps the files, and this machine's clock
    // may be off by any amount either way. Nothing while no file can be created there (then
    // nothing is judged old: what cannot be created there could not be removed either).
    class FolderClock
    {
    public:
        // `stampPrefix`: the stamp file's path without the token ("<lock file>.stamp-").
        explicit FolderClock (juce::String stampPrefix) : prefix (std::move (stampPrefix)) {}

        std::optional<juce::int64> now()
        {
            if (! tried || Clock::now() - stampedAt > std::chrono::seconds (1))
            {
                tried = true;
                stampedAt = Clock::now();
                stamp = takeStamp();
            }

            if (! stamp.has_value())
                return {};

            return *stamp + (juce::int64) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - stampedAt).count();
        }

    private:
        std::optional<juce::int64> takeStamp() const;

        juce::String prefix;
        bool tried = false;
        Clock::time_point stampedAt;
        std::optional<juce::int64> stamp;
    };

    std::optional<juce::int64> FolderClock::takeStamp() const
    {
        const auto path = prefix + createRandomToken();
        const auto descriptor = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);

        if (descriptor < 0)
            return {};

        struct stat info {};
        const auto stamped = ::fstat (descriptor, &info) == 0;
        ::close (descriptor);
        ::unlink (path.toRawUTF8());

        if (! stamped)
            return {};

        return getModificationTimeNs (info);
    }

    bool isOlderThanAnyHolder (const struct stat& info, FolderClock& clock)
    {
        const auto now = clock.now();
        return now.has_value() && *now - getModificationTimeNs (info) > (juce::int64) ageLimitMs.load() * 1000000;
    }

    // Whether the owner named by "<process id> <host name> [<token>]" is gone. Text that names
    // no owner (nothing written yet, or not an owner file at all) counts as a live owner.
    bool isOwnerGone (const juce::String& owner)
    {
        const auto pidText = owner.upToFirstOccurrenceOf (" ", false, false);
        const auto host = owner.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

        if (pidText.isEmpty() || ! pidText.containsOnly ("0123456789") || pidText.length() > 18 || host != getHostName())
            return false;

        const auto pid = pidText.getLargeIntValue();

        // This process holds no such file (the process mutex is held, and the held one is never
        // looked at): a file naming it was left by an earlier process of the same id.
        if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == (juce::int64) ::getpid())
            return true;

        return ::kill ((pid_t) pid, 0) != 0 && errno == ESRCH;
    }

    // `ownerFiles`: the path holds owner files (owner path and rights); otherwise it is the
    // flock()ed lock file, where any regular file will do.
    Entry inspect (const juce::String& path, bool ownerFiles, FolderClock& clock)
    {
        Entry entry;
        struct stat info {};

        if (::lstat (path.toRawUTF8(), &info) != 0)
            return entry;

        if (! S_ISREG (info.st_mode))
        {
            entry.kind = Entry::Kind::other;
            entry.isFolder = S_ISDIR (info.st_mode);
            entry.abandoned = isOlderThanAnyHolder (info, clock);
            return entry;
        }

        entry.kind = Entry::Kind::regular;

        if (! ownerFiles)
        {
            // A lock file that this user cannot even open for reading (another user's, private
            // to them) is judged by its age, so that an old one can be made anew.
            const auto readable = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);

            if (readable >= 0)
                ::close (readable);
            else if (errno == EACCES || errno == EPERM)
                entry.abandoned = isOlderThanAnyHolder (info, clock);

            return entry;
        }

        const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);

        if (descriptor < 0)
        {
            if (errno == ENOENT)
                return {};

            // Unreadable: judged by its age alone.
            entry.abandoned = isOlderThanAnyHolder (info, clock);
            return entry;
        }

        char text[256] {};
        ssize_t got = -1;

        if (::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode))
            got = ::read (descriptor, text, sizeof (text) - 1);

        ::close (descriptor);

        if (got < 0)
            return entry; // replaced meanwhile, or unreadable: looked at again after a wait

        const auto owner = juce::String::fromUTF8 (text, (int) got).trim();
        const auto token = owner.fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false);

        if (isRandomToken (token))
            entry.token = token;

        entry.abandoned = isOlderThanAnyHolder (info, clock) || isOwnerGone (owner);
        return entry;
    }

    // Still the entry judged abandoned: the same owner file (by its token, which no later file
    // carries), or a tokenless or foreign entry that is still abandoned.
    bool isStillAbandoned (const Entry& now, const Entry& judged)
    {
        if (now.kind != judged.kind || now.token != judged.token)
            return false;

        return judged.token.isNotEmpty() || now.abandoned;
    }

    // False when the entry cannot be removed (another user's, in a sticky folder, say).
    bool removeEntry (const juce::String& path, const Entry& entry)
    {
        // A link goes, never what it names.
        if (! entry.isFolder)
            return ::unlink (path.toRawUTF8()) == 0;

        if (::rmdir (path.toRawUTF8()) == 0)
            return true;

        // A folder that is not empty is not ours to delete: it is moved aside instead.
        return (errno == ENOTEMPTY || errno == EEXIST)
            && ::rename (path.toRawUTF8(), (path + ".aside" + createRandomToken().substring (0, 8)).toRawUTF8()) == 0;
    }

    bool writeWhole (int descriptor, const juce::String& text)
    {
        const auto size = (ssize_t) text.getNumBytesAsUTF8();
        const auto written = ::write (descriptor, text.toRawUTF8(), (size_t) size);
        const auto writeError = errno;
        const auto closed = ::close (descriptor) == 0;

        if (written == size && closed)
            return true;

        // The cause the system gave: the write's own (a full disk, a quota, an I/O error...); a
        // write cut short, the disk filling up; else the close's, where a network file system
        // reports a full disk.
        errno = written < 0 ? writeError : written < size ? ENOSPC : errno;
        return false;
    }

    // Errors of link() or of a rename that never replaces, on file systems that have no such
    // call (hard links are missing on some FUSE and FAT-like file systems).
    bool isUnsupported (int error)
    {
        return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == EINVAL || error == EXDEV;
    }

    // The old way, for file systems without hard links: created exclusively, then written. Only
    // here can a holder killed between the two leave an empty file, judged by its age alone.
    bool createOwnerFileInPlace (const juce::String& path, const juce::String& owner)
    {
        const auto descriptor = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);

        if (descriptor < 0)
            return false;

        if (writeWhole (descriptor, owner))
            return true;

        // Without its token the file could not be told apart from another: it goes at once (a
        // file just created, naming this live process, is removed by nobody else).
        const auto error = errno;
        ::unlink (path.toRawUTF8());
        errno = error;
        return false;
    }

    // Creates the file naming this process and the token, whole: written first under its
    // staging name "<path>.new-<token>", then linked into place, which fails when anything
    // stands there. So no process ever finds it empty or half written, whenever its writer
    // dies. False with errno set when it cannot (EEXIST: something stands there).
    bool createOwnerFile (const juce::String& path, const juce::String& token)
    {
        const auto owner = juce::String ((juce::int64) ::getpid()) + " " + getHostName() + " " + token + "\n";
        const auto staging = path + ".new-" + token;
        const auto descriptor = ::open (staging.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);

        if (descriptor < 0)
            return false;

        if (! writeWhole (descriptor, owner))
        {
            const auto error = errno;
            ::unlink (staging.toRawUTF8());
            errno = error;
            return false;
        }

        if (::link (staging.toRawUTF8(), path.toRawUTF8()) == 0)
        {
            ::unlink (staging.toRawUTF8());
            return true;
        }

        const auto linkError = errno;
        auto error = linkError;

       #if defined (__linux__)
        if (linkError != EEXIST)
        {
            if (::renameat2 (AT_FDCWD, staging.toRawUTF8(), AT_FDCWD, path.toRawUTF8(), RENAME_NOREPLACE) == 0)
                return true;

            error = errno;
        }
       #endif

        ::unlink (staging.toRawUTF8());

        if (error != EEXIST && isUnsupported (linkError) && isUnsupported (error))
            return createOwnerFileInPlace (path, owner);

        errno = error;
        return false;
    }

    // The token of the owner file at `path`; empty when there is none, or no token in it.
    juce::String readOwnerToken (const juce::String& path)
    {
        const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);

        if (descriptor < 0)
            return {};

        char text[256] {};
        struct stat info {};
        ssize_t got = -1;

        if (::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode))
            got = ::read (descriptor, text, sizeof (text) - 1);

        ::close (descriptor);

        if (got <= 0)
            return {};

        const auto token = juce::String::fromUTF8 (text, (int) got).trim()
                               .fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false);
        return isRandomToken (token) ? token : juce::String();
    }

    // Removes this process's own owner file. Nobody else removes a file whose owner is alive
    // and younger than the age limit, so the file checked is the file removed.
    void releaseOwnerFile (const juce::String& path, const juce::String& token)
    {
        if (readOwnerToken (path) == token)
            ::unlink (path.toRawUTF8());
    }

    constexpr int maxRightDepth = 4;

    // Removes what stands at `path`, judged abandoned, unless it has been replaced meanwhile.
    // Only the holder of the right "<path>.break" (an owner file itself, created exclusively)
    // removes anything at the path; holding it, it looks again and removes the entry only if it
    // is still the one judged. So an entry is removed at most once, and a live owner's file
    // that took its place is never touched. A right left by a process that died while holding
    // it is abandoned like any owner file and removed the same way, through its own right.
    bool removeAbandoned (const juce::String& path, const Entry& judged, bool ownerFiles, FolderClock& clock, int depth = 0)
    {
        const auto right = path + ".break";
        const auto token = createRandomToken();

        if (! createOwnerFile (right, token))
        {
            if (errno == EEXIST && depth < maxRightDepth)
            {
                const auto holder = inspect (right, true, clock);

                if (holder.abandoned)
                    removeAbandoned (right, holder, true, clock, depth + 1);
            }

            return false;
        }

        const auto now = inspect (path, ownerFiles, clock);
        const auto removed = isStillAbandoned (now, judged) && removeEntry (path, now);

        releaseOwnerFile (right, token);
        return removed;
    }

    //==============================================================================
    // The owner file, where flock() is not available.
    bool takeOwnerFile (const juce::String& path, Clock::time_point deadline, const juce::String& token, FolderClock& clock)
    {
        for (;;)
        {
            if (createOwnerFile (path, token))
                return true;

            // Anything but "something stands there" (a folder that cannot be written, say) will
            // not change by waiting.
            if (errno != EEXIST)
                return false;

            const auto found = inspect (path, true, clock);

            // A folder or a link that is not old yet: no owner made it, none will remove it.
            if (found.kind == Entry::Kind::other && ! found.abandoned)
            {
                errno = EEXIST;
                return false;
            }

            // After a removal the next attempt follows at once; otherwise it waits a moment.
            const auto removed = found.abandoned && removeAbandoned (path, found, true, clock);

            if (Clock::now() >= deadline)
            {
                errno = EBUSY;
                return false;
            }

            if (! removed)
                juce::Thread::sleep (2);
        }
    }

    // The lock file, opened for flock() without following a link and without blocking; -1 when
    // something else stands at the path or it cannot be created.
    int openLockFile (const juce::String& path)
    {
        struct stat info {};

        if (::lstat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
        {
            errno = EEXIST;
            return -1;
        }

        auto descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);

        // flock() needs no write access: a lock file that is only readable (another user's, left
        // by a run of the host as that user) does as well.
        if (descriptor < 0 && (errno == EACCES || errno == EPERM))
        {
            const auto error = errno;
            descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);

            if (descriptor < 0 && errno == ENOENT)
                errno = error;
        }

        if (descriptor < 0)
        {
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
                errno = EEXIST;

            return -1;
        }

        if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (descriptor);
            errno = EEXIST;
            return -1;
        }

        return descriptor;
    }

    //==============================================================================
    // Files that a process killed at the wrong moment left behind: the staging name of an owner
    // file or of a right ("<lock path>[.owner][.break].new-<token>") and clock stamps
    // ("<lock file>.stamp-<token>"). Only regular files of this user, of exactly those names,
    // once older than the age limit; the clock is read only when there is such a file.
    void removeStrayFiles (const juce::String& lockPath, FolderClock& clock)
    {
        const auto slash = lockPath.lastIndexOfChar ('/');
        const auto folder = slash <= 0 ? juce::String ("/") : lockPath.substring (0, slash);
        const auto prefix = lockPath.substring (slash + 1);
        auto* listing = ::opendir (folder.toRawUTF8());

        if (listing == nullptr)
            return;

        while (const auto* item = ::readdir (listing))
        {
            const auto name = juce::String::fromUTF8 (item->d_name);
            const auto dash = name.lastIndexOfChar ('-');
            const auto head = name.substring (0, juce::jmax (0, dash));

            if (! name.startsWith (prefix) || dash < 0 || ! isRandomToken (name.substring (dash + 1))
                || ! (head.endsWith (".new") || head == prefix + ".stamp"))
                continue;

            const auto path = folder + "/" + name;
            struct stat info {};

            if (::lstat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid()
                && isOlderThanAnyHolder (info, clock))
                ::unlink (path.toRawUTF8());
        }

        ::closedir (listing);
    }

    juce::String describeBusy (const juce::String& lockPath)
    {
        return "The preset file is busy: another instance of the plug-in is saving to it (" + lockPath
             + "). Nothing was changed; try again in a moment.";
    }

    juce::String describeForeignEntry (const juce::String& path)
    {
        return "Something that is not the plug-in's own stands where the preset file's lock belongs ("
             + path + ").";
    }

    // The flock() layer: the lock file opened (read-only where that is all this user may) and
    // flock()ed until the deadline. Sets `descriptor` to the locked file, or leaves it at -1
    // where there is no flock() layer to be had: the file system offers no file locks, or the
    // lock file is another user's and this one may not even read it (the owner file, which
    // every holder takes, still keeps the others out). False when the lock cannot be had at
    // all, and then `failure` says why.
    bool takeFlockLayer (const juce::String& lockPath, Clock::time_point deadline, FolderClock& clock, int& descriptor, juce::String& failure)
    {
        descriptor = -1;
        auto madeFolder = false;

        while ((descriptor = openLockFile (lockPath)) < 0)
        {
            // The plug-in's folder was removed (by the user, or a clean-up): made again.
            if (errno == ENOENT && ! madeFolder)
            {
                madeFolder = true;

                if (juce::File (lockPath).getParentDirectory().createDirectory())
                    continue;

                failure = describeFileError (errno != 0 ? errno : EACCES, juce::File (lockPath).getParentDirectory().getFullPathName());
                return false;
            }

            const auto error = errno;
            const auto found = inspect (lockPath, false, clock);

            if (error == EACCES || error == EPERM)
            {
                if (found.kind != Entry::Kind::regular)
                {
                    failure = describeFileError (error, lockPath);
                    return false;
                }

                // Another user's lock file that this one cannot open: replaced once old, used
                // without flock() until then.
                if (found.abandoned && removeAbandoned (lockPath, found, false, clock))
                    continue;

                return true;
            }

            if (error != EEXIST)
            {
                failure = describeFileError (error, lockPath);
                return false;
            }

            // Something other than a file at the lock path: removed once it is old, as an
            // abandoned owner file is; until then no lock can be taken there.
            if (found.kind == Entry::Kind::other && ! found.abandoned)
            {
                failure = describeForeignEntry (lockPath);
                return false;
            }

            const auto removed = found.kind == Entry::Kind::other && removeAbandoned (lockPath, found, false, clock);

            if (Clock::now() >= deadline)
            {
                failure = found.kind == Entry::Kind::other ? describeForeignEntry (lockPath) : describeBusy (lockPath);
                return false;
            }

            if (! removed)
                juce::Thread::sleep (2);
        }

        for (;;)
        {
            if (lockFunction.load() (descriptor, LOCK_EX | LOCK_NB) == 0)
                return true;

            // Anything but "held by another" or an interruption means no file locks here.
            if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR)
            {
                ::close (descriptor);
                descriptor = -1;
                return true;
            }

            if (Clock::now() >= deadline)
                break;

            juce::Thread::sleep (PresetFileLock::pollIntervalMs);
        }

        ::close (descriptor);
        descriptor = -1;
        failure = describeBusy (lockPath);
        return false;
    }

    // The lock every holder takes, whatever flock() does on its machine: the lock file flock()ed
    // where that works, and in every case the owner file created on top. So a process whose
    // flock() works and one whose flock() fails (one network home mounted two ways) exclude each
    // other through the owner file, and the flock() orders the waiters that have it. Nothing is
    // held when another process kept either until the deadline, or the files cannot be made,
    // and then `failure` says why.
    HeldFileLock takeFileLock (const juce::String& lockPath, const juce::String& ownerPath, Clock::time_point deadline, juce::String& failure)
    {
        HeldFileLock held;
        FolderClock clock (lockPath + ".stamp-");
        int descriptor = -1;

        if (! takeFlockLayer (lockPath, deadline, clock, descriptor, failure))
            return held;

        const auto token = createRandomToken();

        if (! takeOwnerFile (ownerPath, deadline, token, clock))
        {
            const auto error = errno;

            if (descriptor >= 0)
                ::close (descriptor);

            failure = error == EBUSY ? describeBusy (ownerPath)
                    : error == EEXIST ? describeForeignEntry (ownerPath)
                                      : describeFileError (error, ownerPath);
            return held;
        }

        held.descriptor = descriptor;
        held.ownerPath = ownerPath;
        held.token = token;
        removeStrayFiles (lockPath, clock);
        return held;
    }

    // Whether `held` is still this process's lock at `lockPath` (see isStillHeld): the owner
    // file still carries this holder's token and, where flock() was taken, the flock()ed file is
    // still the one at the path (a lock file removed or replaced by hand would let another
    // process flock() a new one).
    bool isStillHeldAt (const juce::String& lockPath, const HeldFileLock& held)
    {
        if (held.descriptor >= 0)
        {
            struct stat open {}, atPath {};

            if (::fstat (held.descriptor, &open) != 0 || ::lstat (lockPath.toRawUTF8(), &atPath) != 0
                || open.st_dev != atPath.st_dev || open.st_ino != atPath.st_ino)
                return false;
        }

        return held.ownerPath.isNotEmpty() && readOwnerToken (held.ownerPath) == held.token;
    }
}

PresetFileLock::PresetFileLock (const juce::File& presetsFile, int timeoutMs)
    : processLock (getProcessMutex(), std::defer_lock),
      lockPath (getLockFileFor (presetsFile).getFullPathName())
{
    // One deadline for both layers: a thread of this process holding the lock (another
    // instance's Save, or one being built) costs the waiter as much time as another process.
    const auto deadline = Clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));

    // Tried with short sleeps between looks, as the file layer is: a timed mutex's clock-based
    // wait is one ThreadSanitizer cannot see, so it would report every release as a fault.
    while (! processLock.try_lock())
    {
        if (Clock::now() >= deadline)
        {
            failureReason = describeBusy (lockPath);
            return;
        }

        juce::Thread::sleep (1);
    }

    if (presetsFile == juce::File())
    {
        failureReason = "There is no preset file.";
        return;
    }

    auto& heldLocks = getHeldLocks();
    auto& held = heldLocks[lockPath];

    if (held.count == 0)
        held = takeFileLock (lockPath, getOwnerFileFor (presetsFile).getFullPathName(), deadline, failureReason);

    if (held.isHeld())
    {
        ++held.count;
        locked = true;
        failureReason.clear();
    }
    else
    {
        heldLocks.erase (lockPath);
    }
}

PresetFileLock::~PresetFileLock()
{
    if (! locked)
        return;

    auto& heldLocks = getHeldLocks();
    const auto entry = heldLocks.find (lockPath);
    jassert (entry != heldLocks.end());

    if (entry != heldLocks.end() && --entry->second.count == 0)
    {
        // The owner file goes first, then closing the descriptor releases the flock.
        releaseOwnerFile (entry->second.ownerPath, entry->second.token);

        if (entry->second.descriptor >= 0)
            ::close (entry->second.descriptor);

        heldLocks.erase (entry);
    }
}

bool PresetFileLock::isStillHeld() const
{
    if (! locked)
        return false;

    const auto& heldLocks = getHeldLocks();
    const auto entry = heldLocks.find (lockPath);
    return entry != heldLocks.end() && isStillHeldAt (lockPath, entry->second);
}

int PresetFileLock::getAgeLimitMs() noexcept
{
    return ageLimitMs.load();
}

int PresetFileLock::replaceAgeLimitMs (int newLimitMs) noexcept
{
    return ageLimitMs.exchange (newLimitMs);
}

PresetFileLock::LockFunction PresetFileLock::replaceLockFunction (LockFunction newFunction) noexcept
{
    return lockFunction.exchange (newFunction);
}

juce::File PresetFileLock::getLockFileFor (const juce::File& presetsFile)
{
    return presetsFile.getSiblingFile (presetsFile.getFileName() + ".lock");
}

juce::File PresetFileLock::getOwnerFileFor (const juce::File& presetsFile)
{
    return presetsFile.getSiblingFile (presetsFile.getFileName() + ".lock.owner");
}
