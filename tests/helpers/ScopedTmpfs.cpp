/*
 * Mounts a size-limited tmpfs over a test folder on Linux and detaches it on destruction.
 * fillLeaving and getFreeBytes let a test set and read how full it is. `mounted` records whether
 * the mount worked, and it gates both the unmount and the filling.
 */
#include "helpers/ScopedTmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

namespace plenvox::test
{
ScopedTmpfs::ScopedTmpfs (const juce::File& mountPoint, std::size_t sizeBytes)
    : folder (mountPoint)
{
   #if JUCE_LINUX
    // If the folder cannot be created, nothing is mounted and isMounted stays false.
    if (! folder.createDirectory())
        return;

    const auto options = "size=" + std::to_string (sizeBytes) + ",mode=0755";
    mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.c_str()) == 0;
   #else
    juce::ignoreUnused (sizeBytes);
   #endif
}

ScopedTmpfs::~ScopedTmpfs()
{
   #if JUCE_LINUX
    // Detached, so that a file still open somewhere cannot keep the mount in place.
    if (mounted)
        ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
   #endif
}

std::size_t ScopedTmpfs::getFreeBytes() const
{
    struct statvfs info {};

    // Returns 0 when the file system cannot be queried.
    if (::statvfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;

    return (std::size_t) info.f_bavail * (std::size_t) info.f_frsize;
}

void ScopedTmpfs::fillLeaving (std::size_t freeBytes, const juce::String& fillerName) const
{
    if (! mounted)
        return;

    const auto path = folder.getChildFile (fillerName).getFullPathName();
    const auto descriptor = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (descriptor < 0)
        return;

    // Everything first, then back to what leaves the wanted room: the file system counts
    // whole pages, and cutting the file frees them.
    const std::vector<char> block (4096, 'x');
    off_t size = 0;

    for (;;)
    {
        const auto written = ::write (descriptor, block.data(), block.size());

        // Writing stops at the first failed or empty write, normally when the file system is full.
        if (written <= 0)
            break;

        size += written;
    }

    const auto page = (off_t) ::sysconf (_SC_PAGESIZE);
    // The room is rounded up to whole pages: with 4096-byte pages, asking for 5000 bytes frees
    // 8192. The new file length is floored at 0.
    const auto toFree = ((off_t) freeBytes + page - 1) / page * page;
    const auto truncated = ::ftruncate (descriptor, juce::jmax ((off_t) 0, size - toFree));
    juce::ignoreUnused (truncated);
    ::close (descriptor);
}
}
