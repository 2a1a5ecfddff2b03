// Checks fftComplex against a naive long-double DFT read through the split-radix order, for
// every size and both directions; the round trip; exact cases bit for bit; sizes it must refuse;
// the direction flag; and buffers that are unaligned or have neighbours that must stay untouched.

#include "FftTestSupport.h"
#include "helpers/AllocationCounter.h"

#include "fft/FftComplex.h"
#include "fft/FftTwiddleTables.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>

using namespace plenvox::test;

namespace
{
// Both parts of the twiddle e^{±iπ/4} equal this value, so the size-8 expected blocks below are
// written with it and compared with ==.
constexpr float sqrtHalf = 0.70710677f;   // the float nearest √½

// Forward is passed to fftComplex as flag 0 and inverse as flag 1.
enum class Direction { forward, inverse };

struct SizeAndDirection
{
    int size;
    Direction direction;
};

// Gives names such as "Forward1024" or "Inverse8" with no separator, since gtest accepts only
// letters, digits and underscores in parameter names.
std::string nameOf (const testing::TestParamInfo<SizeAndDirection>& info)
{
    return (info.param.direction == Direction::forward ? "Forward" : "Inverse") + std::to_string (info.param.size);
}

// All forward cases come first, then all inverse ones, each in the order allFftSizes() returns
// them.
std::vector<SizeAndDirection> everySizeBothDirections()
{
    std::vector<SizeAndDirection> cases;

    for (auto direction : { Direction::forward, Direction::inverse })
        for (auto size : allFftSizes())
            cases.push_back ({ size, direction });

    return cases;
}

// Inverts the permutation: order[p] is the frequency held at position p, and the result maps each
// frequency back to its position. For size 8, order {0, 4, 2, 6, 1, 5, 7, 3} gives positions {0,
// 4, 2, 7, 1, 5, 3, 6}, so frequency 3 is read from position 7. The input must be a permutation of
// 0 to N−1.
std::vector<int> splitRadixPositions (const std::vector<int>& order)
{
    std::vector<int> position (order.size());

    for (std::size_t p = 0; p < order.size(); ++p)
        position[(std::size_t) order[p]] = (int) p;

    return position;
}

/** Every index up to 4096, and a fixed sample of 256 above it. */
std::vector<int> indicesToCheck (int size)
{
    std::vector<int> indices;

    // For sizes up to 4096 this covers every index and the sampling loop below adds nothing; size
    // 32768 checks 4096 + 256 = 4352 indices.
    for (int k = 0; k < std::min (size, 4096); ++k)
        indices.push_back (k);

    // Seeding with the size gives each size its own sample, the same on every run.
    FftTestRandom random (77u + (std::uint64_t) size);

    // A sampled index may come up twice; that only repeats a check.
    for (int i = 0; size > 4096 && i < 256; ++i)
        indices.push_back (4096 + random.nextInt (size - 4096));

    return indices;
}

// The twiddle tables are filled once before the first parameterised test of the suite, since
// fftComplex reads them.
class FftComplexEverySize : public testing::TestWithParam<SizeAndDirection>
{
protected:
    static void SetUpTestSuite()     { FftTwiddleTables::fill(); }
};
} // namespace

//==============================================================================
TEST_P (FftComplexEverySize, MatchesNaiveDftReadThroughSplitRadixOrder)
{
    const auto [size, direction] = GetParam();
    const auto input = randomComplexBlock (size, 1000u + (std::uint64_t) size);
    auto output = input;
    fftComplex (output.data(), size, direction == Direction::forward ? 0 : 1);

    const NaiveDft dft (size);
    const auto order = splitRadixOrder (size);
    const auto position = splitRadixPositions (order);

    std::vector<LongComplex> expected;
    std::vector<int> outputPositions;

    for (auto index : indicesToCheck (size))
    {
        // The forward output lies in split-radix order, so the term of frequency index is compared
        // at the position that holds it. The inverse reads its input through that order and writes
        // natural order, so its output is compared at index itself.
        if (direction == Direction::forward)
        {
            expected.push_back (dft.term (input.data(), index, +1));
            outputPositions.push_back (position[(std::size_t) index]);
        }
        else
        {
            expected.push_back (dft.inverseAt (input.data(), order, index));
            outputPositions.push_back (index);
        }
    }

    // The bound scales with the largest checked output magnitude; if every expected value were
    // zero it would be zero and demand exact zeros.
    long double largest = 0;

    for (const auto& value : expected)
        largest = std::max (largest, std::abs (value));

    // Single precision accumulates about log2 N roundings; 1e-6 of the largest output leaves a
    // wide margin for that and catches any wrong twiddle, sign or order.
    const long double bound = 1.0e-6L * largest;

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        // Element p is interleaved, real part at float 2p and imaginary part at 2p + 1; both are
        // widened to long double before subtracting, so the difference adds no rounding of its
        // own.
        const auto p = (std::size_t) outputPositions[i];
        SCOPED_TRACE ("output position " + std::to_string (p));
        ASSERT_LE (std::abs ((long double) output[2 * p] - expected[i].real()), bound);
        ASSERT_LE (std::abs ((long double) output[2 * p + 1] - expected[i].imag()), bound);
    }
}

TEST_P (FftComplexEverySize, RoundTripReturnsSizeTimesInput)
{
    const auto [size, direction] = GetParam();
    const auto input = randomComplexBlock (size, 2000u + (std::uint64_t) size);
    auto block = input;

    // Forward then inverse is what the convolver does. Inverse then forward gives N·x too, since
    // the forward direction leaves each frequency where the inverse took it from.
    const int first = direction == Direction::forward ? 0 : 1;
    fftComplex (block.data(), size, first);
    fftComplex (block.data(), size, 1 - first);

    // Relative to the largest input part: a few roundings per level, far below 1e-6.
    float largest = 0.0f;

    for (auto v : input)
        largest = std::max (largest, std::abs (v));

    // Dividing by size, a power of two, is exact in float, so the tolerance measures only the
    // rounding of the two transforms.
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (block[i] / (float) size, input[i], 1.0e-6f * largest) << "float " << i;
}

TEST_P (FftComplexEverySize, UnalignedBlockGivesSameBits)
{
    const auto [size, direction] = GetParam();
    const auto input = randomComplexBlock (size, 3000u + (std::uint64_t) size);
    const int flag = direction == Direction::forward ? 0 : 1;

    auto aligned = input;
    fftComplex (aligned.data(), size, flag);

    // One float past a 64-byte boundary, with guard values on both sides of the block.
    std::vector<float> storage (input.size() + 64, 1234.5f);
    // Counts the floats from storage.data() to the next 64-byte boundary (16 when already on one,
    // since the modulo gives 0), then adds 17 to land one float past the boundary after that.
    // Example: data on a boundary gives 16 + 17 = 33; data two floats past one gives 14 + 17 = 31.
    // The offset is at most 33, so the 64 spare floats leave at least 31 guards after the block.
    const auto offset = (std::size_t) (16 - (reinterpret_cast<std::uintptr_t> (storage.data()) / sizeof (float)) % 16) + 17;
    std::copy (input.begin(), input.end(), storage.begin() + (long) offset);
    fftComplex (storage.data() + offset, size, flag);

    const std::vector<float> shifted (storage.begin() + (long) offset, storage.begin() + (long) (offset + input.size()));
    // firstBitDifference gives -1 when every float has the same bits, so the alignment of the
    // block must not change a single result bit.
    EXPECT_EQ (firstBitDifference (aligned, shifted), -1);

    // Every float outside [offset, offset + 2N) must still hold the fill value 1234.5 after the
    // transform.
    for (std::size_t i = 0; i < storage.size(); ++i)
    {
        const bool outside = i < offset || i >= offset + input.size();
        ASSERT_TRUE (! outside || storage[i] == 1234.5f) << "the transform wrote outside its block at float " << i;
    }
}

// One instance per size and direction, twice the count of allFftSizes(), named by nameOf.
INSTANTIATE_TEST_SUITE_P (AllSizes, FftComplexEverySize, testing::ValuesIn (everySizeBothDirections()), nameOf);

//==============================================================================
namespace
{
// The two functions build the input and the expected block for a size; as plain function pointers
// they accept only lambdas without captures.
struct ExactCase
{
    const char* name;
    int flag;
    std::vector<float> (*input) (int size);
    std::vector<float> (*expected) (int size);
};

// Interleaved block of size complex zeros with real part 1 at element position.
std::vector<float> unitAt (int size, int position)
{
    std::vector<float> block ((std::size_t) (2 * size), 0.0f);
    block[(std::size_t) (2 * position)] = 1.0f;
    return block;
}

std::vector<float> constant (int size, float re, float im)
{
    std::vector<float> block ((std::size_t) (2 * size));

    for (int n = 0; n < size; ++n)
    {
        block[(std::size_t) (2 * n)] = re;
        block[(std::size_t) (2 * n + 1)] = im;
    }

    return block;
}

// Real parts +1, −1, +1, … and zero imaginary parts, the signal of frequency size/2.
std::vector<float> alternating (int size)
{
    std::vector<float> block ((std::size_t) (2 * size), 0.0f);

    for (int n = 0; n < size; ++n)
        block[(std::size_t) (2 * n)] = (n % 2 == 0) ? 1.0f : -1.0f;

    return block;
}

std::vector<float> scaledUnitAt (int size, int position, float re, float im)
{
    auto block = unitAt (size, position);
    block[(std::size_t) (2 * position)] = re;
    block[(std::size_t) (2 * position + 1)] = im;
    return block;
}

// Frequency 0 sits at position 0 and frequency N/2 at position 1 of the split-radix order, so the
// alternating input gives N at element 1 forward, and a unit at element 1 inverts to the
// alternating signal. The constant is scaled by N, a power of two, so 0.75·N and −0.5·N are exact.
const ExactCase exactCases[] = {
    { "ForwardImpulseGivesOnes",          0, [] (int n) { return unitAt (n, 0); },              [] (int n) { return constant (n, 1.0f, 0.0f); } },
    { "ForwardConstantGivesSizeAtZero",   0, [] (int n) { return constant (n, 0.75f, -0.5f); }, [] (int n) { return scaledUnitAt (n, 0, 0.75f * (float) n, -0.5f * (float) n); } },
    { "ForwardAlternatingGivesSizeAtOne", 0, alternating,                                        [] (int n) { return scaledUnitAt (n, 1, (float) n, 0.0f); } },
    { "InverseUnitAtZeroGivesOnes",       1, [] (int n) { return unitAt (n, 0); },              [] (int n) { return constant (n, 1.0f, 0.0f); } },
    { "InverseUnitAtOneAlternates",       1, [] (int n) { return unitAt (n, 1); },              alternating },
    { "InverseOnesGiveSizeAtZero",        1, [] (int n) { return constant (n, 1.0f, 0.0f); },   [] (int n) { return scaledUnitAt (n, 0, (float) n, 0.0f); } },
};
} // namespace

TEST (FftComplexExact, ImpulseConstantAndAlternatingAreExactAtEverySize)
{
    FftTwiddleTables::fill();

    for (const auto& exactCase : exactCases)
    {
        for (auto size : allFftSizes())
        {
            SCOPED_TRACE (std::string (exactCase.name) + " at " + std::to_string (size));
            auto block = exactCase.input (size);
            fftComplex (block.data(), size, exactCase.flag);
            const auto expected = exactCase.expected (size);
            // The comparison is by bits, so a −0 where +0 is expected fails here.
            EXPECT_EQ (firstBitDifference (block, expected), -1);
        }
    }
}

TEST (FftComplexExact, SmallSizesGiveTheStatedValues)
{
    FftTwiddleTables::fill();
    const float c = sqrtHalf;

    struct Case
    {
        const char* name;
        int size, flag;
        std::vector<float> input, expected;
    };

    // Forward2: (1+2i, 3+5i) gives the sum 4+7i and the difference −2−3i, the same for both flags.
    // Forward4UnitAt1: the forward output of frequency k is i^k, so positions holding 0, 2, 1, 3
    // read 1, −1, i, −i. Inverse4Frequency1: the unit at position 2 is frequency 1 and gives
    // e^{−iπn/2} = 1, −i, −1, i. For size 8, position 4 holds frequency 1 and position 6 frequency
    // 7.
    const Case cases[] = {
        // Position p holds frequency 0, 2, 1, 3 (size 4) or 0, 4, 2, 6, 1, 5, 7, 3 (size 8).
        { "Forward2", 2, 0, { 1, 2, 3, 5 }, { 4, 7, -2, -3 } },
        { "Inverse2", 2, 1, { 1, 2, 3, 5 }, { 4, 7, -2, -3 } },
        { "Forward4UnitAt1", 4, 0, { 0, 0, 1, 0, 0, 0, 0, 0 }, { 1, 0, -1, 0, 0, 1, 0, -1 } },
        { "Inverse4Frequency1", 4, 1, { 0, 0, 0, 0, 1, 0, 0, 0 }, { 1, 0, 0, -1, -1, 0, 0, 1 } },
        { "Forward8UnitAt1", 8, 0, unitAt (8, 1),
          { 1, 0, -1, 0, 0, 1, 0, -1, c, c, -c, -c, c, -c, -c, c } },
        { "Inverse8Frequency1", 8, 1, unitAt (8, 4),
          { 1, 0, c, -c, 0, -1, -c, -c, -1, 0, -c, c, 0, 1, c, c } },
        { "Inverse8Frequency7", 8, 1, unitAt (8, 6),
          { 1, 0, c, c, 0, 1, -c, c, -1, 0, -c, -c, 0, -1, c, -c } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        auto block = testCase.input;
        fftComplex (block.data(), testCase.size, testCase.flag);
        // Vector == compares floats by value, so here −0 matches +0, unlike the bit comparisons
        // elsewhere.
        EXPECT_EQ (block, testCase.expected);
    }
}

TEST (FftComplexDispatch, UnsupportedSizesLeaveTheBufferBitwiseUntouched)
{
    FftTwiddleTables::fill();
    // Zero, one, non-powers of two, powers above 32768, negatives and both int extremes; each is
    // tried with flags 0, 1 and −1.
    const int sizes[] = { 0, 1, 3, 6, 48, 100, 1000, 65536, 131072, -2, -32768, INT_MIN, INT_MAX };

    // Large enough for any size that might be mistaken for a valid one, with NaN payloads that a
    // copy through arithmetic would not keep.
    auto block = randomComplexBlock (131072, 42u);
    block[5] = std::numeric_limits<float>::quiet_NaN();
    const auto original = block;

    for (auto size : sizes)
    {
        for (auto flag : { 0, 1, -1 })
        {
            SCOPED_TRACE ("size " + std::to_string (size) + ", flag " + std::to_string (flag));
            fftComplex (block.data(), size, flag);
            // ASSERT stops at the first size and flag that changed anything, since every later
            // check reuses the same block.
            ASSERT_EQ (firstBitDifference (block, original), -1);
        }
    }
}

TEST (FftComplexDispatch, EveryNonZeroFlagIsTheInverse)
{
    FftTwiddleTables::fill();

    for (auto size : allFftSizes())
    {
        const auto input = randomComplexBlock (size, 4000u + (std::uint64_t) size);
        auto reference = input;
        // The reference is made with flag 1; every other non-zero flag below must reproduce it bit
        // for bit.
        fftComplex (reference.data(), size, 1);

        for (auto flag : { -1, 7, 2, INT_MIN, INT_MAX })
        {
            SCOPED_TRACE ("size " + std::to_string (size) + ", flag " + std::to_string (flag));
            auto block = input;
            fftComplex (block.data(), size, flag);
            ASSERT_EQ (firstBitDifference (block, reference), -1);
        }
    }
}

TEST (FftSplitRadixOrder, RecursiveDefinitionGivesTheListedOrders)
{
    // Frequencies with the positive exponent of the forward transform, position by position.
    const std::vector<std::vector<int>> listed {
        { 0, 1 },
        { 0, 2, 1, 3 },
        { 0, 4, 2, 6, 1, 5, 7, 3 },
        { 0, 8, 4, 12, 2, 10, 14, 6, 1, 9, 5, 13, 15, 7, 3, 11 },
        { 0, 16, 8, 24, 4, 20, 28, 12, 2, 18, 10, 26, 30, 14, 6, 22, 1, 17, 9, 25, 5, 21, 29, 13, 31, 15, 7, 23, 3, 19, 27, 11 },
    };

    // The same positions named by bins of the negative-exponent convention, bin = -frequency mod N.
    const std::vector<std::vector<int>> listedAsBins {
        { 0, 1 },
        { 0, 2, 3, 1 },
        { 0, 4, 6, 2, 7, 3, 1, 5 },
        { 0, 8, 12, 4, 14, 6, 2, 10, 15, 7, 11, 3, 1, 9, 13, 5 },
        { 0, 16, 24, 8, 28, 12, 4, 20, 30, 14, 22, 6, 2, 18, 26, 10, 31, 15, 23, 7, 27, 11, 3, 19, 1, 17, 25, 9, 29, 13, 5, 21 },
    };

    for (std::size_t i = 0; i < listed.size(); ++i)
    {
        const int size = (int) listed[i].size();
        SCOPED_TRACE (size);
        const auto order = splitRadixOrder (size);
        EXPECT_EQ (order, listed[i]);

        std::vector<int> bins;

        for (auto f : order)
            bins.push_back ((size - f) % size);

        EXPECT_EQ (bins, listedAsBins[i]);
    }

    // For every power of two from 4 to 32768: positions 1, 2 and 3 hold N/2, N/4 and 3N/4, and
    // frequencies 1 and N−1 sit at positions N/2 and 3N/4; for size 8 that is order[4] = 1 and
    // order[6] = 7.
    for (int size = 4; size <= 32768; size *= 2)
    {
        SCOPED_TRACE (size);
        const auto order = splitRadixOrder (size);
        EXPECT_EQ (order[1], size / 2);
        EXPECT_EQ (order[2], size / 4);
        EXPECT_EQ (order[3], 3 * size / 4);
        EXPECT_EQ (order[(std::size_t) size / 2], 1);
        EXPECT_EQ (order[(std::size_t) (3 * size / 4)], size - 1);

        // Sorting and comparing with 0 to N−1 shows each frequency appears exactly once.
        auto sorted = order;
        std::sort (sorted.begin(), sorted.end());

        for (int k = 0; k < size; ++k)
            ASSERT_EQ (sorted[(std::size_t) k], k) << "not a permutation";
    }
}

TEST (FftComplexDispatch, TransformsAndLaterFillsAllocateNothing)
{
    // The first fill and the block's allocation happen before the counter is made, so only the
    // later fill and the transforms are counted.
    FftTwiddleTables::fill();
    std::vector<float> block (2 * 32768, 0.5f);

    plenvox::test::AllocationCounter counter;
    FftTwiddleTables::fill();

    // Every size transforms the front 2N floats of the one 32768-point block, in both directions.
    for (auto size : allFftSizes())
    {
        fftComplex (block.data(), size, 0);
        fftComplex (block.data(), size, 1);
    }

    EXPECT_EQ (counter.getCount(), 0u);
}
