#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>

/** A failed file operation's errno in a few words for the user, as the preset bar shows it when
    a Save or Delete fails. */
inline juce::String describeFileError (int errorNumber)
{
    switch (errorNumber)
    {
        case ENOSPC:
        case EDQUOT:       return "The disk is full.";
        case EROFS:        return "The disk is read-only.";
        case EACCES:
        case EPERM:        return "The preset folder cannot be written to (no permission).";
        case ENAMETOOLONG: return "The preset file's path is too long.";
        case EIO:          return "The disk reported an error.";
        default:           break;
    }

    return juce::String ("The preset file could not be written: ") + juce::String::fromUTF8 (std::strerror (errorNumber)) + ".";
}
