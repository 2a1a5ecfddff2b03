#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

/** A file's modification time from its status, in nanoseconds since 1970: the clock that the
    preset file's lock and writer judge every age on. */
inline juce::int64 getModificationTimeNs (const struct stat& info) noexcept
{
   #if JUCE_MAC
    const auto& time = info.st_mtimespec;
   #else
    const auto& time = info.st_mtim;
   #endif
    return (juce::int64) time.tv_sec * 1000000000 + (juce::int64) time.tv_nsec;
}
