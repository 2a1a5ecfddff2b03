// The base-64 reader of the bank's payloads against JUCE's own juce::MemoryBlock::fromBase64Encoding
// (texts written by JUCE, with skipped and zero-valued characters mixed in) and on the texts JUCE
// would mishandle (negative or oversized byte counts).

#include "common/MemoryBlockBase64.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
using plenvox::MemoryBlockBase64;

// A small xorshift generator of our own, the same on every standard library.
struct TestRandom
{
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

std::vector<uint8_t> decode (const juce::String& text)
{
    std::vector<uint8_t> bytes;
    const auto* raw = text.toRawUTF8();
    EXPECT_TRUE (MemoryBlockBase64::decode (raw, std::strlen (raw), bytes)) << text;
    return bytes;
}

std::vector<uint8_t> juceDecode (const juce::String& text)
{
    juce::MemoryBlock block;
    block.fromBase64Encoding (text);
    return { static_cast<const uint8_t*> (block.getData()), static_cast<const uint8_t*> (block.getData()) + block.getSize() };
}

TEST (MemoryBlockBase64, DecodesTheWorkedExample)
{
    EXPECT_EQ (decode ("3.gI1X"), (std::vector<uint8_t> { 'a', 'b', 'c' }));
}

TEST (MemoryBlockBase64, MatchesJuceOnRandomBlocksOfEveryLength)
{
    TestRandom random { 12345 };
    for (int size = 0; size < 300; ++size)
    {
        std::vector<uint8_t> bytes ((size_t) size);
        for (auto& b : bytes)
            b = (uint8_t) random.next();

        const auto text = juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding();
        SCOPED_TRACE (size);
        EXPECT_EQ (decode (text), bytes);
    }
}

TEST (MemoryBlockBase64, TreatsStrayCharactersAsJuceDoes)
{
    // Characters outside '+'..'z' are skipped; those inside but not in the alphabet count as 0;
    // text after the count's digits is ignored; the count is read as JUCE reads it (atoi: any
    // white space and a sign first).
    const juce::String cases[] = {
        "3.g I\r\n1X",
        "3.g~I1X",
        "3.g,I1X",
        "3.g=I1X{}",
        "3abc.gI1X",
        " 3.gI1X",
        "\v\f3.gI1X",
        "+3.gI1X",
        "0.gI1X",
    };
    for (const auto& text : cases)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (decode (text), juceDecode (text));
    }
}

TEST (MemoryBlockBase64, EndsTheBlockWhereTheCharactersEnd)
{
    // JUCE pads such blocks with zeros up to the count, whatever its size.
    EXPECT_EQ (decode ("8.gI1X"), (std::vector<uint8_t> { 'a', 'b', 'c' }));
    EXPECT_EQ (decode ("99999999999999999999.gI1X"), (std::vector<uint8_t> { 'a', 'b', 'c' }));
    EXPECT_EQ (decode ("4."), std::vector<uint8_t>());

    const auto padded = juceDecode ("8.gI1X");
    EXPECT_EQ (padded, (std::vector<uint8_t> { 'a', 'b', 'c', 0, 0, 0, 0, 0 }));
}

TEST (MemoryBlockBase64, RefusesTextsWithoutPointOrWithANegativeCount)
{
    const char* const cases[] = { "gI1X", "", "-3.gI1X" };
    for (const auto* text : cases)
    {
        SCOPED_TRACE (text);
        std::vector<uint8_t> bytes { 1, 2, 3 };
        EXPECT_FALSE (MemoryBlockBase64::decode (text, std::strlen (text), bytes));
        EXPECT_TRUE (bytes.empty());
    }
}
} // namespace
