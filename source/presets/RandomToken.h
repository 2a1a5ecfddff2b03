#pragma once

#include <juce_core/juce_core.h>

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

/** The length of a token of createRandomToken, in hexadecimal digits. */
constexpr int randomTokenLength = 32;

/** 128 bits from the system's random source, as 32 lowercase hexadecimal digits: no other file
    of the preset file's lock or writer, in any process, ever carries the same token. (Not
    juce::Random: forked processes share its state.) */
inline juce::String createRandomToken()
{
    unsigned char bits[randomTokenLength / 2] {};

    if (::getentropy (bits, sizeof (bits)) != 0)
    {
        // No random source: this process, this moment and a count are unique enough.
        static std::atomic<juce::uint64> count { 0 };
        const juce::uint64 parts[2] { ((juce::uint64) ::getpid() << 32) ^ (juce::uint64) ++count,
                                      (juce::uint64) std::chrono::steady_clock::now().time_since_epoch().count() };
        std::memcpy (bits, parts, sizeof (bits));
    }

    return juce::String::toHexString (bits, (int) sizeof (bits), 0);
}

/** True for text in the form of createRandomToken's. */
inline bool isRandomToken (const juce::String& text)
{
    return text.length() == randomTokenLength && text.containsOnly ("0123456789abcdef");
}
