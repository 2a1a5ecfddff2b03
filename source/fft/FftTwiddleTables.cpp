#include "FftTwiddleTables.h"

#include <cmath>
#include <mutex>

alignas (64) float FftTwiddleTables::storage[std::size_t (2 * FftTwiddleTables::totalEntries)] {};

std::atomic<std::uint8_t> twiddleTablesFilled { 0 };

static_assert (FftTwiddleTables::totalEntries == 8304, "the twelve tables hold 8304 entries");

namespace
{
// Computes the tables in size order. Every odd entry of a table from 32 on holds the angle of
// entry (l - 1) / 2 of the table for half the size and is copied from it, so each table is,
// entry by entry, the rounded double-precision e^{+iθ}, and only 4159 sine-cosine pairs are
// evaluated.
void computeTables (float* storage) noexcept
{
    constexpr double quarterPi = 0.78539816339744830962;
    const float* previous = nullptr;

    for (int size = FftTwiddleTables::smallestSize; size <= FftTwiddleTables::largestSize; size *= 2)
    {
        const int numEntries = FftTwiddleTables::getNumEntries (size);
        auto* table = storage + 2 * FftTwiddleTables::entryOffset (size);

        // π/4 over (entries + 1) is π/4·8/N for the large tables and π/4·4/N for the small ones,
        // so doubled for the latter it is 2π/N either way, as the same double.
        double step = quarterPi / (double) (numEntries + 1);

        if (size <= 512)
            step *= 2.0;

        for (int l = 0; l < numEntries; ++l)
        {
            if (previous != nullptr && (l & 1) != 0)
            {
                table[2 * l]     = previous[l - 1];
                table[2 * l + 1] = previous[l];
            }
            else
            {
                const double angle = (double) (l + 1) * step;
                table[2 * l]     = (float) std::cos (angle);
                table[2 * l + 1] = (float) std::sin (angle);
            }
        }

        previous = table;
    }
}
} // namespace

void FftTwiddleTables::fill() noexcept
{
    if (twiddleTablesFilled.load (std::memory_order_acquire) != 0)
        return;

    // call_once makes a second caller wait until the first has written every entry; the flag
    // is only the cheap test for later calls.
    static std::once_flag once;

    std::call_once (once, []
    {
        computeTables (storage);
        twiddleTablesFilled.store (1, std::memory_order_release);
    });
}

const float* FftTwiddleTables::forSize (int size) noexcept
{
    if (size < smallestSize || size > largestSize || (size & (size - 1)) != 0)
        return nullptr;

    return storage + 2 * entryOffset (size);
}
