#pragma once

// A small memory file system mounted over a test's folder, for what only a real file system
// shows: a disk that fills up. Mounting needs privileges; where it fails, the test skips.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace plenvox::test
{
/** Mounts a tmpfs of `sizeBytes` (whole pages) over `folder`, created as needed, and unmounts it
    again on destruction, with everything written into it. */
class ScopedTmpfs
{
public:
    ScopedTmpfs (const juce::File& folder, std::size_t sizeBytes);
    ~ScopedTmpfs();

    /** False when the mount failed (no privilege to mount, as for most users). */
    bool isMounted() const noexcept { return mounted; }

    /** Fills the file system with a file named `fillerName` until only `freeBytes` (rounded up
        to whole pages) remain. */
    void fillLeaving (std::size_t freeBytes, const juce::String& fillerName = "filler") const;

    /** Bytes that can still be written, from the file system's own count. */
    std::size_t getFreeBytes() const;

private:
    juce::File folder;
    bool mounted = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedTmpfs)
};
}
