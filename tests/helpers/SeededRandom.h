#pragma once

#include <cstdint>

namespace plenvox::test
{
/** A small seeded generator (xorshift64*) that gives the same sequence with every compiler and
    standard library, for test signals and random block sizes.
*/
class SeededRandom
{
public:
    explicit SeededRandom (std::uint64_t seed) noexcept : state (seed * 0x9E3779B97F4A7C15ull + 1) {}

    std::uint64_t nextBits() noexcept
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }

    /** Uniform in [0, 1). */
    double nextDouble() noexcept  { return (double) (nextBits() >> 11) * (1.0 / 9007199254740992.0); }

    /** Uniform in [-1, 1). */
    float nextSigned() noexcept   { return (float) (2.0 * nextDouble() - 1.0); }

    /** Uniform integer in [low, high]. */
    int nextInt (int low, int high) noexcept
    {
        return low + (int) (nextBits() % (std::uint64_t) (high - low + 1));
    }

private:
    std::uint64_t state;
};
} // namespace plenvox::test
