// Checks the twiddle tables: every entry against long-double sine and cosine, the entry counts,
// the copied odd entries, the values that are stated outright, and that a second fill changes
// nothing.

#include "FftTestSupport.h"

#include "fft/FftTwiddleTables.h"

#include <gtest/gtest.h>

#include <string>

using namespace plenvox::test;

namespace
{
const std::vector<int> tableSizes { 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768 };

/** Distance in units in the last place between two finite floats of the same sign. */
long ulpDistance (float a, float b)
{
    return std::labs ((long) bitsOf (a) - (long) bitsOf (b));
}
} // namespace

TEST (FftTwiddleTables, EntryCountsAndLayout)
{
    const int expectedCounts[] = { 3, 7, 15, 31, 63, 127, 127, 255, 511, 1023, 2047, 4095 };
    int total = 0;

    for (std::size_t t = 0; t < tableSizes.size(); ++t)
    {
        SCOPED_TRACE (tableSizes[t]);
        EXPECT_EQ (FftTwiddleTables::getNumEntries (tableSizes[t]), expectedCounts[t]);
        total += expectedCounts[t];
    }

    EXPECT_EQ (FftTwiddleTables::totalEntries, 8304);
    EXPECT_EQ (total, 8304);

    for (auto size : { 0, 1, 2, 4, 8, 48, 65536, -16 })
        EXPECT_EQ (FftTwiddleTables::forSize (size), nullptr) << size;
}

TEST (FftTwiddleTables, EveryEntryIsTheRoundedSineAndCosine)
{
    FftTwiddleTables::fill();
    ASSERT_EQ (twiddleTablesFilled.load(), 1);
    const long double pi = 3.141592653589793238462643383279502884L;

    for (auto size : tableSizes)
    {
        const float* table = FftTwiddleTables::forSize (size);

        for (int l = 0; l < FftTwiddleTables::getNumEntries (size); ++l)
        {
            SCOPED_TRACE ("size " + std::to_string (size) + ", entry " + std::to_string (l));
            const long double angle = 2.0L * pi * (long double) (l + 1) / (long double) size;

            // Rounded from double precision, so at most one unit from the float nearest the
            // exact value, and never further than half a unit plus the double's own error.
            ASSERT_LE (ulpDistance (table[2 * l], (float) std::cos (angle)), 1);
            ASSERT_LE (ulpDistance (table[2 * l + 1], (float) std::sin (angle)), 1);
            ASSERT_NEAR ((long double) table[2 * l], std::cos (angle), 6.0e-8L);
            ASSERT_NEAR ((long double) table[2 * l + 1], std::sin (angle), 6.0e-8L);
        }
    }
}

TEST (FftTwiddleTables, OddEntriesRepeatTheHalfSizeTable)
{
    FftTwiddleTables::fill();

    for (std::size_t t = 1; t < tableSizes.size(); ++t)
    {
        const float* table = FftTwiddleTables::forSize (tableSizes[t]);
        const float* half = FftTwiddleTables::forSize (tableSizes[t - 1]);

        for (int l = 1; l < FftTwiddleTables::getNumEntries (tableSizes[t]); l += 2)
        {
            SCOPED_TRACE ("size " + std::to_string (tableSizes[t]) + ", entry " + std::to_string (l));
            ASSERT_EQ (bitsOf (table[2 * l]), bitsOf (half[l - 1]));
            ASSERT_EQ (bitsOf (table[2 * l + 1]), bitsOf (half[l]));
        }
    }
}

TEST (FftTwiddleTables, StatedValues)
{
    FftTwiddleTables::fill();
    const float* t16 = FftTwiddleTables::forSize (16);
    const float* t32 = FftTwiddleTables::forSize (32);
    const float* t1024 = FftTwiddleTables::forSize (1024);

    const std::vector<float> expected16 { 0.923879504f, 0.382683426f, 0.707106769f, 0.707106769f, 0.382683426f, 0.923879504f };
    EXPECT_EQ (std::vector<float> (t16, t16 + 6), expected16);

    EXPECT_EQ (bitsOf (t16[2]), bitsOf (t16[3]));
    EXPECT_EQ (FftTwiddleTables::sqrtHalf(), 0.70710677f);
    EXPECT_EQ (bitsOf (FftTwiddleTables::sqrtHalf()), bitsOf (t16[2]));

    EXPECT_EQ (bitsOf (t32[2]), bitsOf (t16[0]));
    EXPECT_EQ (bitsOf (t32[3]), bitsOf (t16[1]));

    // The last entry of the size-1024 table, 127π/512, just below π/4.
    EXPECT_EQ (t1024[2 * 126], 0.711432219f);
    EXPECT_EQ (t1024[2 * 126 + 1], 0.702754736f);
}

TEST (FftTwiddleTables, LaterFillsChangeNothing)
{
    FftTwiddleTables::fill();
    const float* first = FftTwiddleTables::forSize (16);
    const std::vector<float> before (first, first + 2 * FftTwiddleTables::totalEntries);

    FftTwiddleTables::fill();
    FftTwiddleTables::fill();

    const std::vector<float> after (first, first + 2 * FftTwiddleTables::totalEntries);
    EXPECT_EQ (firstBitDifference (before, after), -1);
    EXPECT_EQ (twiddleTablesFilled.load(), 1);
}
