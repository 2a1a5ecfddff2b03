#include "presets/PresetFileLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <map>

namespace
{
    using Clock = std::chrono::steady_clock;

    std::recursive_mutex& getProcessMutex()
    {
        static std::recursive_mutex mutex;
        return mutex;
    }

    // Which file on disk a path named when it was looked at: tells an owner file from one
    // created at the same path later.
    struct FileIdentity
    {
        dev_t device = 0;
        ino_t inode = 0;

        static FileIdentity of (const struct stat& info) noexcept { return { info.st_dev, info.st_ino }; }
        bool operator== (const FileIdentity& other) const noexcept { return device == other.device && inode == other.inode; }
        bool operator!= (const FileIdentity& other) const noexcept { return ! operator== (other); }
    };

    // A file lock this process holds: the flock()ed lock file, or the owner file created in its
    // place, with the nesting count. Only touched while the process mutex is held.
    struct HeldFileLock
    {
        int descriptor = -1;
        juce::String ownerPath;
        FileIdentity owner;
        int count = 0;

        bool isHeld() const noexcept { return descriptor >= 0 || ownerPath.isNotEmpty(); }
    };

    std::map<juce::String, HeldFileLock>& getHeldLocks()
    {
        static std::map<juce::String, HeldFileLock> held;
        return held;
    }

    std::atomic<PresetFileLock::LockFunction> lockFunction { ::flock };

    juce::String getHostName()
    {
        char name[256] {};

        if (::gethostname (name, sizeof (name) - 1) != 0)
            return {};

        return juce::String::fromUTF8 (name);
    }

    //==============================================================================
    // The owner file, where flock() is not available.

    enum class OwnerState
    {
        gone,      // no file at the path any more
        live,      // its owner may still be at work: wait
        abandoned  // its owner is gone, or it is too old to belong to a live one
    };

    OwnerState inspectOwnerFile (const juce::String& path, FileIdentity& identity)
    {
        const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

        if (descriptor < 0)
            return errno == ENOENT ? OwnerState::gone : OwnerState::live;

        struct stat info {};
        char text[256] {};
        ssize_t got = -1;

        if (::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode))
            got = ::read (descriptor, text, sizeof (text) - 1);

        ::close (descriptor);

        if (got < 0)
            return OwnerState::live;

        identity = FileIdentity::of (info);

        if (((juce::int64) std::time (nullptr) - (juce::int64) info.st_mtime) * 1000 > PresetFileLock::abandonedAfterMs)
            return OwnerState::abandoned;

        // "<process id> <host name>"; an empty file is an owner still writing its name.
        const auto owner = juce::String::fromUTF8 (text, (int) got).trim();
        const auto pidText = owner.upToFirstOccurrenceOf (" ", false, false);
        const auto host = owner.fromFirstOccurrenceOf (" ", false, false).trim();

        if (pidText.isEmpty() || ! pidText.containsOnly ("0123456789") || pidText.length() > 18 || host != getHostName())
            return OwnerState::live;

        const auto pid = pidText.getLargeIntValue();

        // This process holds no file lock for the path (the caller looked): a file naming it was
        // left by an earlier process of the same id.
        if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == (juce::int64) ::getpid())
            return OwnerState::abandoned;

        if (::kill ((pid_t) pid, 0) != 0 && errno == ESRCH)
            return OwnerState::abandoned;

        return OwnerState::live;
    }

    // Removes the owner file found abandoned, unless it has been replaced meanwhile. The rename
    // to a name of this process's own is atomic: of two processes removing the same file, one
    // renames it and the other finds nothing. When what was renamed is not the file judged
    // abandoned (another process removed that one and a new owner created this one in between),
    // it goes back in place.
    bool removeAbandoned (const juce::String& path, const FileIdentity& judged)
    {
        const auto aside = path + ".abandoned" + juce::String::toHexString (juce::Random().nextInt());

        if (::rename (path.toRawUTF8(), aside.toRawUTF8()) != 0)
            return false;

        struct stat info {};

        if (::stat (aside.toRawUTF8(), &info) == 0 && FileIdentity::of (info) != judged)
        {
            // link() cannot replace yet another owner's file; where links are not offered, a
            // rename back is the best left.
            if (::link (aside.toRawUTF8(), path.toRawUTF8()) != 0 && errno != EEXIST)
            {
                ::rename (aside.toRawUTF8(), path.toRawUTF8());
                return false;
            }

            ::unlink (aside.toRawUTF8());
            return false;
        }

        ::unlink (aside.toRawUTF8());
        return true;
    }

    // Creates the owner file, naming this process; false with errno set when it cannot.
    bool createOwnerFile (const juce::String& path, FileIdentity& identity)
    {
        const auto descriptor = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (descriptor < 0)
            return false;

        // The name only serves to recover the lock should this process die holding it; a file
        // left empty (a full disk) still locks, and counts as abandoned once old enough.
        const auto owner = juce::String ((juce::int64) ::getpid()) + " " + getHostName() + "\n";
        const auto written = ::write (descriptor, owner.toRawUTF8(), owner.getNumBytesAsUTF8());
        juce::ignoreUnused (written);

        struct stat info {};
        const auto known = ::fstat (descriptor, &info) == 0;
        ::close (descriptor);

        if (! known)
        {
            ::unlink (path.toRawUTF8());
            errno = EIO;
            return false;
        }

        identity = FileIdentity::of (info);
        return true;
    }

    bool takeOwnerFile (const juce::String& path, Clock::time_point deadline, FileIdentity& identity)
    {
        for (;;)
        {
            if (createOwnerFile (path, identity))
                return true;

            // Anything but "held by another" (a folder that cannot be written, say) will not
            // change by waiting.
            if (errno != EEXIST)
                return false;

            FileIdentity found;
            const auto state = inspectOwnerFile (path, found);
            const auto removed = state == OwnerState::abandoned && removeAbandoned (path, found);

            if (Clock::now() >= deadline)
                return false;

            if (state == OwnerState::live || (state == OwnerState::abandoned && ! removed))
                juce::Thread::sleep (2);
        }
    }

    void releaseOwnerFile (const HeldFileLock& held)
    {
        // Only this process's own file: one removed as abandoned meanwhile (this process kept it
        // beyond all reason) may have a new owner by now.
        struct stat info {};

        if (::stat (held.ownerPath.toRawUTF8(), &info) == 0 && FileIdentity::of (info) == held.owner)
            ::unlink (held.ownerPath.toRawUTF8());
    }

    //==============================================================================
    // The lock file flock()ed, or where the file system offers no file locks, the owner file
    // created in its place; nothing held when another process kept either until the deadline,
    // or the files cannot be created.
    HeldFileLock takeFileLock (const juce::String& lockPath, const juce::String& ownerPath, int timeoutMs)
    {
        HeldFileLock held;
        // Without blocking, whatever stands at the path.
        const auto descriptor = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);

        if (descriptor < 0)
            return held;

        const auto deadline = Clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));

        for (;;)
        {
            if (lockFunction.load() (descriptor, LOCK_EX | LOCK_NB) == 0)
            {
                held.descriptor = descriptor;
                return held;
            }

            // Anything but "held by another" or an interruption means no file locks here.
            if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR)
            {
                ::close (descriptor);

                if (takeOwnerFile (ownerPath, deadline, held.owner))
                    held.ownerPath = ownerPath;

                return held;
            }

            if (Clock::now() >= deadline)
                break;

            juce::Thread::sleep (5);
        }

        ::close (descriptor);
        return held;
    }
}

PresetFileLock::PresetFileLock (const juce::File& presetsFile, int timeoutMs)
    : processLock (getProcessMutex()),
      lockPath (getLockFileFor (presetsFile).getFullPathName())
{
    if (presetsFile == juce::File())
        return;

    auto& heldLocks = getHeldLocks();
    auto& held = heldLocks[lockPath];

    if (held.count == 0)
        held = takeFileLock (lockPath, getOwnerFileFor (presetsFile).getFullPathName(), timeoutMs);

    if (held.isHeld())
    {
        ++held.count;
        locked = true;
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
        // Closing the descriptor releases the flock.
        if (entry->second.descriptor >= 0)
            ::close (entry->second.descriptor);
        else
            releaseOwnerFile (entry->second);

        heldLocks.erase (entry);
    }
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
