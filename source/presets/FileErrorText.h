#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>

/** A failed file operation's errno for the user, as the preset bar shows it when a Save or
    Delete fails: a few words on what it means, then the path that failed and the system's own
    reason, so that the user (or whoever helps them) can see what to mend. */
inline juce::String describeFileError (int errorNumber, const juce::String& path)
{
    juce::String summary;

    switch (errorNumber)
    {
        case ENOSPC:
        case EDQUOT:       summary = "The disk is full."; break;
        case EROFS:        summary = "The disk is read-only."; break;
        case EACCES:
        case EPERM:        summary = "No permission."; break;
        case ENAMETOOLONG: summary = "The path is too long."; break;
        case EIO:          summary = "The disk reported an error."; break;
        default:           summary = "The preset file could not be written."; break;
    }

    return summary + "\n" + path + ": " + juce::String::fromUTF8 (std::strerror (errorNumber)) + ".";
}
