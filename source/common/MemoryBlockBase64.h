#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plenvox
{
/*  Reads JUCE's memory-block base-64 form: a decimal byte count, a point, then six bits per
    character ("." = 0, "A"-"Z" = 1-26, "a"-"z" = 27-52, "0"-"9" = 53-62, "+" = 63, any other
    character from "+" to "z" = 0, characters outside that range skipped), least significant bit
    first, bits beyond the count dropped. It gives the same bytes as
    juce::MemoryBlock::fromBase64Encoding and is safe where JUCE is not: it refuses a negative
    count (which JUCE turns into an allocation of nearly 2^64 bytes), and cuts a count larger than
    its characters can fill to the bytes they reach (JUCE allocates whatever the count says and
    leaves the rest zero).
*/
struct MemoryBlockBase64
{
    // Decodes text[0 .. numChars) into dest, reusing its storage. False (dest emptied) when the
    // text has no point or a negative count.
    static bool decode (const char* text, size_t numChars, std::vector<uint8_t>& dest);
};
} // namespace plenvox
