#include "presets/PresetFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>

namespace
{
    std::recursive_mutex& getProcessMutex()
    {
        static std::recursive_mutex mutex;
        return mutex;
    }

    // Lock files this process holds, with their descriptor and nesting count. Only touched
    // while the process mutex is held.
    struct HeldFileLock
    {
        int descriptor = -1;
        int count = 0;
    };

    std::map<juce::String, HeldFileLock>& getHeldLocks()
    {
        static std::map<juce::String, HeldFileLock> held;
        return held;
    }

    std::atomic<PresetFileLock::LockFunction> lockFunction { ::flock };

    // The descriptor of the opened lock file, locked or, where the file system offers no file
    // locks, open without one; -1 when another process kept it locked until the deadline or
    // the file cannot be opened.
    int openAndLock (const juce::String& path, int timeoutMs)
    {
        const auto descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);

        if (descriptor < 0)
            return -1;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));

        for (;;)
        {
            if (lockFunction.load() (descriptor, LOCK_EX | LOCK_NB) == 0)
                return descriptor;

            // Anything but "held by another" or an interruption means no file locks here.
            if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR)
                return descriptor;

            if (std::chrono::steady_clock::now() >= deadline)
                break;

            juce::Thread::sleep (5);
        }

        ::close (descriptor);
        return -1;
    }
}

PresetFileLock::PresetFileLock (const juce::File& presetsFile, int timeoutMs)
    : processLock (getProcessMutex()),
      lockPath (getLockFileFor (presetsFile).getFullPathName())
{
    if (presetsFile == juce::File())
        return;

    auto& held = getHeldLocks()[lockPath];

    if (held.count == 0)
        held.descriptor = openAndLock (lockPath, timeoutMs);

    if (held.descriptor >= 0)
    {
        ++held.count;
        locked = true;
    }
    else
    {
        getHeldLocks().erase (lockPath);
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
        ::close (entry->second.descriptor);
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
