#pragma once

#include "helpers/SeededRandom.h"

#include <cstdint>
#include <vector>

namespace plenvox::test
{
/** A named sequence of block sizes a host might call with, repeated over a whole signal. */
struct BlockPattern
{
    const char* name;
    std::vector<int> sizes;
};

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
