#include "common/MemoryBlockBase64.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace plenvox
{
namespace
{
    // Value of each character from '+' (43) to 'z' (122); -1 for characters that are skipped.
    constexpr int firstChar = 43, lastChar = 122;

    constexpr std::array<int8_t, 256> makeTable()
    {
        std::array<int8_t, 256> table {};
        for (auto& v : table)
            v = -1;
        for (int c = firstChar; c <= lastChar; ++c)
            table[(size_t) c] = 0;

        table[(size_t) '.'] = 0;
        for (int i = 0; i < 26; ++i)
        {
            table[(size_t) ('A' + i)] = (int8_t) (1 + i);
            table[(size_t) ('a' + i)] = (int8_t) (27 + i);
        }
        for (int i = 0; i < 10; ++i)
            table[(size_t) ('0' + i)] = (int8_t) (53 + i);
        table[(size_t) '+'] = 63;
        return table;
    }

    constexpr auto sixBitValues = makeTable();
}

bool MemoryBlockBase64::decode (const char* text, size_t numChars, std::vector<uint8_t>& dest)
{
    dest.clear();

    const auto* end = text + numChars;
    const auto* dot = std::find (text, end, '.');
    if (dot == end)
        return false;

    // The count as JUCE reads it (with the C library's atoi): optional white space (space, tab
    // to carriage return) and sign, then digits; anything after the digits is ignored.
    const auto* p = text;
    while (p < dot && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < dot && (*p == '-' || *p == '+'))
        negative = (*p++ == '-');

    // JUCE would make a block of whatever size the count names and leave the bytes its characters
    // do not reach at zero; here the block ends where the characters end, so no count can ask
    // for more memory than the text itself takes.
    const auto reachable = ((size_t) (end - dot - 1) * 6 + 7) / 8;
    size_t count = 0;
    for (; p < dot && *p >= '0' && *p <= '9'; ++p)
        count = std::min (count * 10 + (size_t) (*p - '0'), reachable + 1);

    if (negative && count > 0)
        return false;

    count = std::min (count, reachable);
    dest.assign (count, 0);

    size_t bit = 0;
    const auto totalBits = count * 8;
    for (const auto* c = dot + 1; c < end && bit < totalBits; ++c)
    {
        const auto value = sixBitValues[(uint8_t) *c];
        if (value < 0)
            continue;

        // Six bits at 'bit', least significant first; they span at most two bytes.
        const auto byte = bit / 8;
        const auto shift = bit % 8;
        const auto bits = (unsigned) value << shift;
        dest[byte] = (uint8_t) (dest[byte] | (bits & 0xffu));
        if (shift > 2 && byte + 1 < count)
            dest[byte + 1] = (uint8_t) (dest[byte + 1] | (bits >> 8));
        bit += 6;
    }

    return true;
}
} // namespace plenvox
