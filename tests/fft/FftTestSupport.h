#pragma once

// Shared pieces of the FFT tests: a seeded generator, the split-radix order built from its
// recursive definition, and a naive DFT in long double that serves as the independent reference.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace plenvox::test
{
/** splitmix64: the same sequence on every platform and standard library. */
class FftTestRandom
{
public:
    explicit FftTestRandom (std::uint64_t seed) noexcept : state (seed) {}

    std::uint64_t next() noexcept
    {
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    /** Uniform in [-1, 1), on a grid of 2^-23. */
    float nextSigned() noexcept
    {
        return (float) (next() >> 40) * (1.0f / 8388608.0f) - 1.0f;
    }

    int nextInt (int limit) noexcept   { return (int) (next() % (std::uint64_t) limit); }

private:
    std::uint64_t state;
};

inline std::vector<float> randomComplexBlock (int size, std::uint64_t seed)
{
    FftTestRandom random (seed);
    std::vector<float> block ((std::size_t) (2 * size));

    for (auto& v : block)
        v = random.nextSigned();

    return block;
}

/** The frequency held at each position of a forward result of `size` points, by the recursive
    definition: P_1 = (0), P_2 = (0, 1); P_N = 2·P_{N/2}, then 4·P_{N/4} + 1, then
    4·P_{N/4} - 1 (mod N).
*/
inline std::vector<int> splitRadixOrder (int size)
{
    if (size == 1)
        return { 0 };

    if (size == 2)
        return { 0, 1 };

    const auto half = splitRadixOrder (size / 2);
    const auto quarter = splitRadixOrder (size / 4);
    std::vector<int> order;

    for (auto f : half)      order.push_back (2 * f);
    for (auto f : quarter)   order.push_back ((4 * f + 1) % size);
    for (auto f : quarter)   order.push_back ((4 * f - 1 + size) % size);

    return order;
}

using LongComplex = std::complex<long double>;

/** Naive DFT of `size` points in long double. The exponent of each term is indexed exactly,
    (n·k) mod N into a table of e^{2πi·m/N}, so no angle is formed in floating point beyond the
    table itself.
*/
class NaiveDft
{
public:
    explicit NaiveDft (int sizeToUse) : size (sizeToUse)
    {
        const long double pi = 3.141592653589793238462643383279502884L;

        for (int m = 0; m < size; ++m)
        {
            const long double angle = 2.0L * pi * (long double) m / (long double) size;
            roots.emplace_back (std::cos (angle), std::sin (angle));
        }
    }

    /** Σ_n x[n]·e^{sign·2πi·n·k/N}, where x[n] is the complex value at position n. */
    LongComplex term (const float* x, int k, int sign) const
    {
        LongComplex sum { 0.0L, 0.0L };

        for (int n = 0; n < size; ++n)
        {
            const auto index = (int) (((std::int64_t) n * k) % size);
            const auto root = sign > 0 ? roots[(std::size_t) index] : std::conj (roots[(std::size_t) index]);
            sum += LongComplex (x[2 * n], x[2 * n + 1]) * root;
        }

        return sum;
    }

    /** The inverse of a split-radix spectrum z at time m: Σ_p z[p]·e^{-2πi·m·P[p]/N}. */
    LongComplex inverseAt (const float* z, const std::vector<int>& order, int m) const
    {
        LongComplex sum { 0.0L, 0.0L };

        for (int p = 0; p < size; ++p)
        {
            const auto index = (int) (((std::int64_t) m * order[(std::size_t) p]) % size);
            sum += LongComplex (z[2 * p], z[2 * p + 1]) * std::conj (roots[(std::size_t) index]);
        }

        return sum;
    }

private:
    int size;
    std::vector<LongComplex> roots;
};

inline std::uint32_t bitsOf (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** Index of the first float whose bits differ, or -1 when the blocks are identical. */
inline long firstBitDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;

    for (std::size_t i = 0; i < a.size(); ++i)
        if (bitsOf (a[i]) != bitsOf (b[i]))
            return (long) i;

    return -1;
}

inline const std::vector<int>& allFftSizes()
{
    static const std::vector<int> sizes { 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768 };
    return sizes;
}
} // namespace plenvox::test
