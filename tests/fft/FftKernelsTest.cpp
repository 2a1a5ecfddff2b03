// Checks the FFT kernels: the combining passes bit for bit against a plain per-index evaluation
// of their formulas; the unrolled sequence of every size bit for bit against a recursion over the
// same kernels; fftInverse32768 against its composition; and the kernels' stated exact cases.

#include "FftTestSupport.h"

#include "fft/FftComplex.h"
#include "fft/FftKernels.h"
#include "fft/FftTwiddleTables.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

using namespace plenvox::test;

namespace
{
// At j = size/8 the angle 2πj/size is π/4, where both twiddle parts equal this value; the large
// passes multiply by it directly instead of reading a table entry.
constexpr float sqrtHalf = 0.70710677f;

// One complex value; the blocks store these interleaved, real part then imaginary part.
struct Cx
{
    float re, im;
};

Cx load (const std::vector<float>& block, int index)  { return { block[(std::size_t) (2 * index)], block[(std::size_t) (2 * index + 1)] }; }

void store (std::vector<float>& block, int index, Cx value)
{
    block[(std::size_t) (2 * index)] = value.re;
    block[(std::size_t) (2 * index + 1)] = value.im;
}

/** The twiddle (c, s) of index j in a pass of `size`, read the way a small or a large pass reads
    its table.
*/
Cx twiddleOf (int size, int j, bool large)
{
    const float* table = FftTwiddleTables::forSize (size);

    // Entry k holds the twiddle of index k + 1; index 0 needs none, so a small pass reads entry j
    // − 1 for every j.
    if (! large || j < size / 8)
        return { table[2 * (j - 1)], table[2 * (j - 1) + 1] };

    // A large-pass table covers only the first eighth; past size/8 it reads entry size/4 − j − 1
    // with the parts swapped, because that entry's angle is a quarter turn minus the angle at j.
    // Example: size 1024, j = 129 reads entry 256 − 129 − 1 = 126 swapped.
    const int mirrored = size / 4 - j - 1;
    return { table[2 * mirrored + 1], table[2 * mirrored] };
}

/** The forward pass, one index at a time, straight from its formulas. */
std::vector<float> forwardPassByFormula (std::vector<float> block, int size, bool large)
{
    const int quarter = size / 4;
    const float h = sqrtHalf;

    // Each j combines elements j, j + N/4, j + N/2 and j + 3N/4; all four are loaded before any
    // store, since the stores overwrite a and b.
    for (int j = 0; j < quarter; ++j)
    {
        const Cx a = load (block, j), b = load (block, j + quarter), c = load (block, j + 2 * quarter), d = load (block, j + 3 * quarter);
        // The sums a + c and b + d form the first half, which the half-size transform takes next.
        store (block, j,           { a.re + c.re, a.im + c.im });
        store (block, j + quarter, { b.re + d.re, b.im + d.im });

        const float dr = a.re - c.re, di = a.im - c.im, er = b.re - d.re, ei = b.im - d.im;
        // With d = a − c and e = b − d, u = d + i·e goes to the third quarter times the twiddle w
        // and v = d − i·e to the fourth times its conjugate.
        const float ur = dr - ei, ui = di + er, vr = dr + ei, vi = di - er;

        // Index 0 has twiddle 1 and is stored with no multiplication.
        if (j == 0)
        {
            store (block, j + 2 * quarter, { ur, ui });
            store (block, j + 3 * quarter, { vr, vi });
        }
        else if (large && j == size / 8)
        {
            // (ur + i·ui)·h(1 + i), with one multiplication by h per part after the add; the
            // kernel must group it the same way for equal bits.
            store (block, j + 2 * quarter, { h * (ur - ui), h * (ur + ui) });
            store (block, j + 3 * quarter, { h * (vr + vi), h * (vi - vr) });
        }
        else
        {
            const auto w = twiddleOf (size, j, large);
            store (block, j + 2 * quarter, { ur * w.re - ui * w.im, ui * w.re + ur * w.im });
            store (block, j + 3 * quarter, { vr * w.re + vi * w.im, vi * w.re - vr * w.im });
        }
    }

    return block;
}

/** The inverse pass, one index at a time, straight from its formulas. */
std::vector<float> inversePassByFormula (std::vector<float> block, int size, bool large)
{
    const int quarter = size / 4;
    const float h = sqrtHalf;

    for (int j = 0; j < quarter; ++j)
    {
        // The third and fourth quarters are multiplied by conj(w) and w, the reverse of the
        // forward pass; sum = u + v and t = −i·(u − v) then go onto the first two quarters as s0 ±
        // sum and s1 ± t.
        const Cx s0 = load (block, j), s1 = load (block, j + quarter);
        const float p = block[(std::size_t) (2 * (j + 2 * quarter))], q = block[(std::size_t) (2 * (j + 2 * quarter) + 1)];
        const float pp = block[(std::size_t) (2 * (j + 3 * quarter))], qq = block[(std::size_t) (2 * (j + 3 * quarter) + 1)];
        Cx sum, t;

        if (large && j == size / 8)
        {
            // At j = size/8 the √½ factor is applied once, after adding inside each part, not to
            // each product.
            sum = { h * ((p + q) + (pp - qq)), h * ((q - p) + (pp + qq)) };
            t   = { h * ((q - p) - (pp + qq)), h * ((pp - qq) - (p + q)) };
        }
        else
        {
            Cx u { p, q }, v { pp, qq };

            if (j != 0)
            {
                const auto w = twiddleOf (size, j, large);
                u = { p * w.re + q * w.im, q * w.re - p * w.im };
                v = { pp * w.re - qq * w.im, qq * w.re + pp * w.im };
            }

            sum = { u.re + v.re, u.im + v.im };
            t   = { u.im - v.im, v.re - u.re };
        }

        store (block, j,               { s0.re + sum.re, s0.im + sum.im });
        store (block, j + 2 * quarter, { s0.re - sum.re, s0.im - sum.im });
        store (block, j + quarter,     { s1.re + t.re, s1.im + t.im });
        store (block, j + 3 * quarter, { s1.re - t.re, s1.im - t.im });
    }

    return block;
}

// Sizes up to 512 use the small pass and larger ones the large pass, the same split as size >=
// 1024 in the tests below; count is size/8 for both, e.g. 128 for size 1024.
void runPass (bool forward, std::vector<float>& block, int size)
{
    const auto* table = FftTwiddleTables::forSize (size);
    const auto count = (std::uint32_t) (size / 8);

    if (forward)
        (size <= 512 ? fftPassForward : fftPassForwardLarge) (block.data(), table, count);
    else
        (size <= 512 ? fftPassInverse : fftPassInverseLarge) (block.data(), table, count);
}

/** Random values with signed zeros, infinities, subnormals and large magnitudes mixed in, so
    that a change of grouping or operand order shows in the bits.
*/
std::vector<float> awkwardBlock (int size, std::uint64_t seed)
{
    auto block = randomComplexBlock (size, seed);
    FftTestRandom random (seed * 31u);
    const float specials[] = { 0.0f, -0.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               1.0e-40f, -3.0e-39f, 3.0e38f, -1.0e30f, 1.0f, -1.0f };

    // A value is replaced when nextInt(16) gives 0; the second generator, seeded with seed·31,
    // picks which special. 1.0e-40 and −3.0e-39 lie below the smallest normal float, and sums with
    // 3.0e38 overflow to infinity.
    for (auto& v : block)
        if (random.nextInt (16) == 0)
            v = specials[random.nextInt ((int) std::size (specials))];

    return block;
}

// The sizes that end in a combining pass; sizes 8 and 16 are done by leaf kernels alone.
std::vector<int> passSizes()   { return { 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768 }; }

// The split-radix recursion, over the same kernels, to check the expanded sequences against.
void recursiveForward (float* data, int size)
{
    if (size == 8)  { fftForward8 (data);  return; }
    if (size == 16) { fftForward16 (data); return; }

    (size <= 512 ? fftPassForward : fftPassForwardLarge) (data, FftTwiddleTables::forSize (size), (std::uint32_t) (size / 8));
    recursiveForward (data + size, size / 4);
    recursiveForward (data + 3 * size / 2, size / 4);
    recursiveForward (data, size / 2);
}

// The mirror of the forward recursion: the three smaller inverses run first on their ranges, and
// the pass combines them last.
void recursiveInverse (float* data, int size)
{
    if (size == 8)  { fftInverse8 (data);  return; }
    if (size == 16) { fftInverse16 (data); return; }

    recursiveInverse (data, size / 2);
    recursiveInverse (data + size, size / 4);
    recursiveInverse (data + 3 * size / 2, size / 4);
    (size <= 512 ? fftPassInverse : fftPassInverseLarge) (data, FftTwiddleTables::forSize (size), (std::uint32_t) (size / 8));
}

class FftKernels : public testing::TestWithParam<int>
{
protected:
    static void SetUpTestSuite()     { FftTwiddleTables::fill(); }
};

// Names the instances Size32 to Size32768.
std::string sizeName (const testing::TestParamInfo<int>& info)   { return "Size" + std::to_string (info.param); }
} // namespace

//==============================================================================
TEST_P (FftKernels, ForwardPassMatchesItsFormulasBitForBit)
{
    const int size = GetParam();
    auto block = awkwardBlock (size, 500u + (std::uint64_t) size);
    // large exactly when size ≥ 1024, matching the choice runPass makes.
    const auto expected = forwardPassByFormula (block, size, size >= 1024);
    runPass (true, block, size);
    EXPECT_EQ (firstBitDifference (block, expected), -1);
}

TEST_P (FftKernels, InversePassMatchesItsFormulasBitForBit)
{
    const int size = GetParam();
    auto block = awkwardBlock (size, 600u + (std::uint64_t) size);
    const auto expected = inversePassByFormula (block, size, size >= 1024);
    runPass (false, block, size);
    EXPECT_EQ (firstBitDifference (block, expected), -1);
}

TEST_P (FftKernels, UnrolledSequencesMatchTheRecursionBitForBit)
{
    const int size = GetParam();
    const auto input = randomComplexBlock (size, 700u + (std::uint64_t) size);

    auto unrolled = input, recursed = input;
    // Equal bits show the unrolled sequence runs the same kernels on the same ranges as the
    // recursion, in an order that gives the same values.
    fftComplex (unrolled.data(), size, 0);
    recursiveForward (recursed.data(), size);
    EXPECT_EQ (firstBitDifference (unrolled, recursed), -1) << "forward";

    unrolled = input;
    recursed = input;
    fftComplex (unrolled.data(), size, 1);
    recursiveInverse (recursed.data(), size);
    EXPECT_EQ (firstBitDifference (unrolled, recursed), -1) << "inverse";
}

INSTANTIATE_TEST_SUITE_P (PassSizes, FftKernels, testing::ValuesIn (passSizes()), sizeName);

//==============================================================================
TEST (FftPassVariants, EveryVectorWidthMatchesTheFormulasBitForBit)
{
    FftTwiddleTables::fill();
    int numVariants = 0;
    // getPassVariants returns the array and writes its length into numVariants.
    const auto* variants = plenvox::fft::getPassVariants (numVariants);
    ASSERT_GE (numVariants, 1);

    // The sizes in use, and the smallest counts the passes accept (a small pass of 16, large
    // passes of 32 and 64 reading the first entries of those tables, which hold the same angles).
    struct Shape { int size; bool large; };
    std::vector<Shape> shapes { { 16, false }, { 32, true }, { 64, true } };

    // Each in-use size adds the shape runPass uses for it.
    for (auto size : passSizes())
        shapes.push_back ({ size, size >= 1024 });

    for (int v = 0; v < numVariants; ++v)
    {
        const auto& variant = variants[v];

        for (const auto& shape : shapes)
        {
            // A variant runs only where its width divides the indices it loops over.
            const int indices = shape.large ? shape.size / 8 : shape.size / 4;

            // A width of 8, for example, would skip the small 16 (4 indices) and the large 32 (4
            // indices) but run the large 64 (8 indices).
            if (indices % variant.width != 0)
                continue;

            SCOPED_TRACE (std::string (variant.name) + (shape.large ? " large " : " small ") + std::to_string (shape.size));
            const auto* table = FftTwiddleTables::forSize (shape.size);
            // count is size/8 whether the pass is small or large, as in runPass.
            const auto count = (std::uint32_t) (shape.size / 8);

            auto block = awkwardBlock (shape.size, 1200u + (std::uint64_t) shape.size);
            auto expected = forwardPassByFormula (block, shape.size, shape.large);
            (shape.large ? variant.forwardLarge : variant.forward) (block.data(), table, count);
            EXPECT_EQ (firstBitDifference (block, expected), -1) << "forward";

            // A different seed, so the inverse is checked on other data than the forward.
            block = awkwardBlock (shape.size, 1300u + (std::uint64_t) shape.size);
            expected = inversePassByFormula (block, shape.size, shape.large);
            (shape.large ? variant.inverseLarge : variant.inverse) (block.data(), table, count);
            EXPECT_EQ (firstBitDifference (block, expected), -1) << "inverse";
        }
    }
}

TEST (FftLeafVariants, EveryImplementationGivesThePortableBits)
{
    FftTwiddleTables::fill();
    int numVariants = 0;
    const auto* variants = plenvox::fft::getLeafVariants (numVariants);
    ASSERT_GE (numVariants, 1);
    // Variant 0 must be the portable one; every other variant is compared against it.
    ASSERT_EQ (std::string (variants[0].name), "Portable");

    using Leaf = plenvox::fft::LeafFunction plenvox::fft::LeafVariant::*;
    const std::pair<const char*, Leaf> leaves[] = {
        { "forward8",  &plenvox::fft::LeafVariant::forward8 },
        { "forward16", &plenvox::fft::LeafVariant::forward16 },
        { "inverse8",  &plenvox::fft::LeafVariant::inverse8 },
        { "inverse16", &plenvox::fft::LeafVariant::inverse16 },
    };

    for (int v = 1; v < numVariants; ++v)
    {
        for (const auto& [name, leaf] : leaves)
        {
            SCOPED_TRACE (std::string (variants[v].name) + " " + name);

            // 256 blocks of 16 values each, with special values mixed in.
            auto portable = awkwardBlock (4096, 1400u);
            auto other = portable;
            // The 8-point leaves step by 8 elements, giving 512 blocks instead of 256 over the
            // 4096 values.
            const int size = (leaf == &plenvox::fft::LeafVariant::forward8 || leaf == &plenvox::fft::LeafVariant::inverse8) ? 8 : 16;

            // Each step passes float offset 2·start, where complex element start begins.
            for (int start = 0; start < 4096; start += size)
            {
                (variants[0].*leaf) (portable.data() + 2 * start);
                (variants[v].*leaf) (other.data() + 2 * start);
            }

            EXPECT_EQ (firstBitDifference (other, portable), -1);
        }
    }
}

//==============================================================================
TEST (FftInverse32768, IsTheInverseOf16384ThenTwo8192ThenTheLargestPass)
{
    FftTwiddleTables::fill();
    const auto input = randomComplexBlock (32768, 800u);

    // Inverse 16384 on elements 0 to 16383, inverse 8192 on 16384 to 24575 and on 24576 to 32767,
    // then the large pass with count 32768/8 = 4096 combines them.
    auto composed = input;
    fftComplex (composed.data(), 16384, 1);
    fftComplex (composed.data() + 2 * 16384, 8192, 1);
    fftComplex (composed.data() + 2 * 24576, 8192, 1);
    fftPassInverseLarge (composed.data(), FftTwiddleTables::forSize (32768), 4096);

    auto direct = input;
    fftInverse32768 (direct.data());
    EXPECT_EQ (firstBitDifference (direct, composed), -1);

    // The fftComplex entry with flag 1 must reach the same bits for size 32768.
    auto viaEntry = input;
    fftComplex (viaEntry.data(), 32768, 1);
    EXPECT_EQ (firstBitDifference (viaEntry, composed), -1);
}

TEST (FftInverse32768, LowestFrequenciesGiveTheUnitCircle)
{
    FftTwiddleTables::fill();
    const long double pi = 3.141592653589793238462643383279502884L;

    // Frequency 1 sits at element 16384 and gives e^{-2πi·n/N}; frequency 32767 sits at element
    // 24576 and gives e^{+2πi·n/N}.
    for (auto [position, sign] : { std::pair { 16384, -1 }, std::pair { 24576, +1 } })
    {
        SCOPED_TRACE ("unit at " + std::to_string (position));
        std::vector<float> block (2 * 32768, 0.0f);
        block[(std::size_t) (2 * position)] = 1.0f;
        fftInverse32768 (block.data());

        for (int n = 0; n < 32768; ++n)
        {
            // The reference angle, cosine and sine are computed in long double, so the tolerance
            // measures only the float error accumulated through every pass.
            const long double angle = 2.0L * pi * (long double) n / 32768.0L;
            ASSERT_NEAR (block[(std::size_t) (2 * n)], (double) std::cos (angle), 1.0e-7) << n;
            ASSERT_NEAR (block[(std::size_t) (2 * n + 1)], (double) (sign * std::sin (angle)), 1.0e-7) << n;
        }
    }
}

TEST (FftInverse32768, ZerosStayZeros)
{
    FftTwiddleTables::fill();
    std::vector<float> block (2 * 32768, 0.0f);
    // The comparison is by bits, so a −0 anywhere fails: zero input must give +0 in every float.
    fftInverse32768 (block.data());
    EXPECT_EQ (firstBitDifference (block, std::vector<float> (2 * 32768, 0.0f)), -1);
}

//==============================================================================
namespace
{
// One expected nonzero element: its position and exact value.
struct Nonzero
{
    int position;
    float re, im;
};

struct PassCase
{
    const char* name;
    bool forward;
    int size, unitAt;
    std::function<std::vector<Nonzero>()> expected;   // every other element must be exactly 0
};

// Reads the raw entry index, with no offset by one and no mirroring, unlike twiddleOf.
Cx entry (int size, int index)
{
    const float* table = FftTwiddleTables::forSize (size);
    return { table[2 * index], table[2 * index + 1] };
}

std::vector<PassCase> passCases()
{
    // UnitAtZero sets a = 1 at j = 0: a + c = 1 stays at 0, d = 1 and e = 0 give u = v = 1, and
    // index 0 takes no twiddle, so 1 also lands at N/2 and 3N/4. UnitAtQuarter sets b instead: b +
    // d = 1 stays put, e = 1 gives u = i and v = −i.
    const float h = sqrtHalf;

    // Forward128UnitAtOne: j = 1 reads entry 0, putting w at 65 and its conjugate at 97.
    // Forward4096UnitAtLastIndex: j = 1023 mirrors to entry 1024 − 1023 − 1 = 0, swapped.
    // Inverse32UnitAtHalf: the unit is p at j = 0, so sum = 1 and t = −i, giving s0 ± sum at 0 and
    // 16 and s1 ± t at 8 and 24.
    return {
        { "Forward32UnitAtZero",       true,  32,    0,    [] { return std::vector<Nonzero> { { 0, 1, 0 }, { 16, 1, 0 }, { 24, 1, 0 } }; } },
        { "Forward512UnitAtZero",      true,  512,   0,    [] { return std::vector<Nonzero> { { 0, 1, 0 }, { 256, 1, 0 }, { 384, 1, 0 } }; } },
        { "Forward1024UnitAtZero",     true,  1024,  0,    [] { return std::vector<Nonzero> { { 0, 1, 0 }, { 512, 1, 0 }, { 768, 1, 0 } }; } },
        { "Forward32768UnitAtZero",    true,  32768, 0,    [] { return std::vector<Nonzero> { { 0, 1, 0 }, { 16384, 1, 0 }, { 24576, 1, 0 } }; } },
        { "Forward64UnitAtQuarter",    true,  64,    16,   [] { return std::vector<Nonzero> { { 16, 1, 0 }, { 32, 0, 1 }, { 48, 0, -1 } }; } },
        { "Forward2048UnitAtQuarter",  true,  2048,  512,  [] { return std::vector<Nonzero> { { 512, 1, 0 }, { 1024, 0, 1 }, { 1536, 0, -1 } }; } },
        { "Forward128UnitAtOne",       true,  128,   1,    [] { const auto e = entry (128, 0); return std::vector<Nonzero> { { 1, 1, 0 }, { 65, e.re, e.im }, { 97, e.re, -e.im } }; } },
        { "Forward1024UnitAtEighth",   true,  1024,  128,  [h] { return std::vector<Nonzero> { { 128, 1, 0 }, { 640, h, h }, { 896, h, -h } }; } },
        { "Forward1024UnitAfterEighth", true, 1024,  129,  [] { const auto e = entry (1024, 126); return std::vector<Nonzero> { { 129, 1, 0 }, { 641, e.im, e.re }, { 897, e.im, -e.re } }; } },
        { "Forward4096UnitAtLastIndex", true, 4096,  1023, [] { const auto e = entry (4096, 0); return std::vector<Nonzero> { { 1023, 1, 0 }, { 3071, e.im, e.re }, { 4095, e.im, -e.re } }; } },
        { "Inverse32UnitAtHalf",       false, 32,    16,   [] { return std::vector<Nonzero> { { 0, 1, 0 }, { 16, -1, 0 }, { 8, 0, -1 }, { 24, 0, 1 } }; } },
        { "Inverse4096UnitAtHalf",     false, 4096,  2048, [] { return std::vector<Nonzero> { { 0, 1, 0 }, { 2048, -1, 0 }, { 1024, 0, -1 }, { 3072, 0, 1 } }; } },
    };
}
} // namespace

TEST (FftPassCases, UnitInputsGiveTheirStatedOutputsExactly)
{
    FftTwiddleTables::fill();

    for (const auto& passCase : passCases())
    {
        SCOPED_TRACE (passCase.name);
        std::vector<float> block ((std::size_t) (2 * passCase.size), 0.0f);
        block[(std::size_t) (2 * passCase.unitAt)] = 1.0f;
        runPass (passCase.forward, block, passCase.size);

        std::vector<float> expected (block.size(), 0.0f);

        // Elements not listed stay 0.
        for (const auto& value : passCase.expected())
            store (expected, value.position, { value.re, value.im });

        // == compares by value, so a −0 counts as 0 here.
        EXPECT_EQ (block, expected);
    }
}

//==============================================================================
TEST (FftSmallTransforms, RotatingInputsLandOnOneElement)
{
    FftTwiddleTables::fill();
    const long double pi = 3.141592653589793238462643383279502884L;

    struct Case { const char* name; int size, sign, element; };
    const Case cases[] = {
        { "Forward8PositiveRotation",  8,  +1, 6 },    // frequency 7
        { "Forward8NegativeRotation",  8,  -1, 4 },    // frequency 1
        { "Forward16PositiveRotation", 16, +1, 12 },   // frequency 15
        { "Forward16NegativeRotation", 16, -1, 8 },    // frequency 1
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        std::vector<float> block ((std::size_t) (2 * testCase.size));

        // The forward transform sums with e^{+2πijk/N}, so the negative rotation peaks at
        // frequency 1 and the positive one at N − 1: size 8 holds frequency 1 at element 4 and 7
        // at element 6, size 16 holds 1 at 8 and 15 at 12.
        for (int j = 0; j < testCase.size; ++j)
            store (block, j, { (float) std::cos (2.0L * pi * j / testCase.size), (float) (testCase.sign * std::sin (2.0L * pi * j / testCase.size)) });

        (testCase.size == 8 ? fftForward8 : fftForward16) (block.data());

        for (int p = 0; p < testCase.size; ++p)
        {
            // The inputs are rounded to float, so the other elements come out near zero rather
            // than zero, and 1e-5 allows for that.
            const auto expected = p == testCase.element ? (float) testCase.size : 0.0f;
            EXPECT_NEAR (block[(std::size_t) (2 * p)], expected, 1.0e-5f) << p;
            EXPECT_NEAR (block[(std::size_t) (2 * p + 1)], 0.0f, 1.0e-5f) << p;
        }
    }
}

TEST (FftSmallTransforms, FirstHalfOf16IsThe8PointTransformOfPairwiseSums)
{
    FftTwiddleTables::fill();
    auto block = randomComplexBlock (16, 900u);
    std::vector<float> sums (16);

    // Floats i and i + 16 are the same part of elements j and j + 8, so this forms x[j] + x[j + 8]
    // for j from 0 to 7. The first eight positions of size 16 hold frequencies 0, 8, 4, 12, 2, 10,
    // 14, 6, twice the size-8 order, and these even frequencies are the 8-point transform of the
    // sums.
    for (std::size_t i = 0; i < 16; ++i)
        sums[i] = block[i] + block[i + 16];

    fftForward16 (block.data());
    fftForward8 (sums.data());
    // Only the first 16 floats, elements 0 to 7, are compared, bit for bit.
    EXPECT_EQ (firstBitDifference (std::vector<float> (block.begin(), block.begin() + 16), sums), -1);
}

TEST (FftSmallTransforms, UnusedPartsOfThe16PointTableChangeNothing)
{
    FftTwiddleTables::fill();

    // The kernels take √½ from the real part of entry 1 and 3π/8 from entry 0 exchanged; the
    // imaginary part of entry 1 and the whole of entry 2 must never be read.
    auto* table16 = const_cast<float*> (FftTwiddleTables::forSize (16));
    // Floats 3, 4 and 5 are the imaginary part of entry 1 and both parts of entry 2.
    const float saved[3] = { table16[3], table16[4], table16[5] };

    // The kernels work on disjoint ranges, elements 0–7, 8–23, 24–31 and 32–47, then large 1024
    // passes at elements 512 and 2048, before full transforms of the whole block in both
    // directions.
    const auto runAll = []
    {
        auto a = randomComplexBlock (32768, 1100u);
        fftForward8 (a.data());
        fftForward16 (a.data() + 16);
        fftInverse8 (a.data() + 48);
        fftInverse16 (a.data() + 64);
        fftPassForwardLarge (a.data() + 1024, FftTwiddleTables::forSize (1024), 128);
        fftPassInverseLarge (a.data() + 4096, FftTwiddleTables::forSize (1024), 128);
        fftComplex (a.data(), 32768, 0);
        fftComplex (a.data(), 32768, 1);
        return a;
    };

    const auto reference = runAll();
    // Arbitrary values in the three floats; no output may change.
    table16[3] = 0.25f;
    table16[4] = -3.0f;
    table16[5] = 17.0f;
    const auto changed = runAll();
    // The saved floats go back before the check, so later tests read the table unchanged.
    std::copy (saved, saved + 3, table16 + 3);

    EXPECT_EQ (firstBitDifference (changed, reference), -1);
}
