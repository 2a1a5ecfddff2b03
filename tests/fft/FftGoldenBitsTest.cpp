// Pins the exact bits of every size and direction for one seeded input. The operations and their
// grouping are fixed, so every compiler, optimisation level and instruction set must give these
// bits (the table was made with the one-lane kernels and is matched by the SSE and AVX ones, with
// GCC and Clang); a build that contracts multiply-adds, reassociates or groups a step differently
// changes them.

#include "FftTestSupport.h"

#include "fft/FftComplex.h"
#include "fft/FftTwiddleTables.h"

#include <gtest/gtest.h>

#include <string>

using namespace plenvox::test;

namespace
{
/** FNV-1a over the bits of every float. */
std::uint64_t hashOfBits (const std::vector<float>& block)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;

    for (auto v : block)
    {
        auto bits = bitsOf (v);

        for (int byte = 0; byte < 4; ++byte)
        {
            hash = (hash ^ (bits & 0xffu)) * 0x100000001b3ull;
            bits >>= 8;
        }
    }

    return hash;
}

struct Golden
{
    int size;
    std::uint64_t forward, inverse;
};

const Golden goldenHashes[] = {
    { 2, 0x7cf1b7bdb3285decull, 0x7cf1b7bdb3285decull },
    { 4, 0xec4a0a92c7caf2ddull, 0x03906766d89c03b7ull },
    { 8, 0x8349c3b3d46a4091ull, 0x0d9f70a63443548full },
    { 16, 0x9ec124e80a480abdull, 0xdc8cfa97a4821207ull },
    { 32, 0xc966de42069a0b19ull, 0xc16a89f52d82d453ull },
    { 64, 0xbe7030be84a0b6d6ull, 0x6ece1dcba7b01602ull },
    { 128, 0x9d5a49db6c292417ull, 0x4aac0aa9a9afc76eull },
    { 256, 0x074e4d03179718fcull, 0x9ab0aa04a185fdefull },
    { 512, 0xd6b8bd87493a5fefull, 0x40ffa60d0ca68429ull },
    { 1024, 0xf0f6d41e565bd0f4ull, 0x0ebdc02fba7b500full },
    { 2048, 0xcc4c0020eb28c173ull, 0xbda2e5e54e03c997ull },
    { 4096, 0x45dd2fb1f4c77abcull, 0x551122ae68a35f8bull },
    { 8192, 0x2f833675291a5586ull, 0x76a4b121db762404ull },
    { 16384, 0xcf33479f8e566fc3ull, 0x3538399c0ba3b023ull },
    { 32768, 0xf1bedd980b785034ull, 0x6ddf6c0f0b1b4275ull },
};
} // namespace

TEST (FftGoldenBits, EverySizeGivesThePinnedBits)
{
    FftTwiddleTables::fill();

    for (const auto& golden : goldenHashes)
    {
        SCOPED_TRACE (golden.size);
        const auto input = randomComplexBlock (golden.size, 5000u + (std::uint64_t) golden.size);

        auto forward = input;
        fftComplex (forward.data(), golden.size, 0);

        auto inverse = input;
        fftComplex (inverse.data(), golden.size, 1);

        EXPECT_EQ (hashOfBits (forward), golden.forward);
        EXPECT_EQ (hashOfBits (inverse), golden.inverse);
    }
}
