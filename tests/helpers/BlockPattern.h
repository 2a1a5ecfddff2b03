#pragma once

#include "helpers/SeededRandom.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace plenvox::test
{
/** A named sequence of block sizes a host might call with, repeated over a whole signal. */
struct BlockPattern
{
    const char* name;
    std::vector<int> sizes;
};

/** The steady patterns, every block one size: a single sample, an odd size, and powers of two
    up to a large host buffer; then `others`. */
inline std::vector<BlockPattern> steadyBlockPatternsAnd (std::initializer_list<BlockPattern> others)
{
    std::vector<BlockPattern> patterns {
        { "block1",    { 1 } },
        { "block7",    { 7 } },
        { "block64",   { 64 } },
        { "block512",  { 512 } },
        { "block4096", { 4096 } },
    };

    patterns.insert (patterns.end(), others);
    return patterns;
}

/** count block sizes drawn from a seed: about one in every oneEmptyIn is 0 (a call with no
    samples, which hosts make), the others uniform in [1, largest]. */
inline std::vector<int> randomBlockSizes (std::uint64_t seed, int count, int largest, int oneEmptyIn)
{
    SeededRandom random (seed);
    std::vector<int> sizes;

    for (int i = 0; i < count; ++i)
        sizes.push_back (random.nextInt (0, oneEmptyIn - 1) == 0 ? 0 : random.nextInt (1, largest));

    return sizes;
}
} // namespace plenvox::test
