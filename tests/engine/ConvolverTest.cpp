// Checks the partitioned convolver's plan against the stated engine series, zero latency at every
// block size, the handling of silent, nearly silent and non-finite input, channel-count changes,
// blocks with more than two channels, two-channel responses, steady-state allocation and what a
// failed allocation does to a processing call.

#include "ConvolverTestSupport.h"
#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <ostream>
#include <string>

using namespace plenvox::test;
using plenvox::BandConvolver;

namespace
{
// Builds a convolver from a one-channel response through toBuffer, with no reserved length.
BandConvolver makeConvolver (const std::vector<float>& response)
{
    return BandConvolver (toBuffer ({ response }));
}

// A unit impulse at position within a zero vector. position must be below length, because the
// write is not checked.
std::vector<float> delta (int length, int position)
{
    std::vector<float> v ((size_t) length, 0.0f);
    v[(size_t) position] = 1.0f;
    return v;
}

// These sizes run from single samples up to 4096, so each test runs both below and above the FFT
// sizes used in the plans.
const int blockSizes[] = { 1, 7, 64, 512, 4096 };

std::string blockSizeName (const testing::TestParamInfo<int>& caseInfo)
{
    return "block" + std::to_string (caseInfo.param);
}
} // namespace

//==============================================================================
struct PlanCase
{
    const char* name;
    int responseLength;
    std::vector<std::array<int, 4>> engines;   // FFT size (0: direct), offset, samples, partitions

    friend void PrintTo (const PlanCase& c, std::ostream* os) { *os << c.name; }
};

class ConvolverPlan : public testing::TestWithParam<PlanCase> {};

TEST_P (ConvolverPlan, FollowsTheEngineSeries)
{
    const auto& expected = GetParam().engines;
    auto band = makeConvolver (makeResponse (GetParam().responseLength, 3));
    const auto& convolver = band.getConvolver();

    // The engine count is asserted first, so the loop below never indexes past the expected table.
    ASSERT_EQ (convolver.getNumEngines(), (int) expected.size());

    for (int k = 0; k < convolver.getNumEngines(); ++k)
    {
        SCOPED_TRACE ("engine " + std::to_string (k + 1));
        const auto& engine = convolver.getEngine (k);
        EXPECT_EQ (engine.getFftSize(),       expected[(size_t) k][0]);
        EXPECT_EQ (engine.getOffset(),        expected[(size_t) k][1]);
        EXPECT_EQ (engine.getImpulseLength(), expected[(size_t) k][2]);
        EXPECT_EQ (engine.getNumPartitions(), expected[(size_t) k][3]);
    }
}

// In this table, each FFT engine's offset is the sum of the samples of the engines before it. Its
// partitions are its samples divided by half its FFT size, rounded up: for L1058 the 512-point
// engine holds 1058 − 256 = 802 samples, and 802 / 256 rounds up to 4. An engine holds at most 9
// partitions before a four times larger one follows (L2560 has 9, while L2561 splits into 3 and
// 2). The exception is the 32768-point engine, which holds 12 in L200000. Lengths up to 128 use
// the direct head alone.
INSTANTIATE_TEST_SUITE_P (Lengths, ConvolverPlan, testing::Values (
    PlanCase { "empty",  0,      { { 0, 0, 0, 0 } } },
    PlanCase { "L1",     1,      { { 0, 0, 1, 0 } } },
    PlanCase { "L100",   100,    { { 0, 0, 100, 0 } } },
    PlanCase { "L128",   128,    { { 0, 0, 128, 0 } } },
    PlanCase { "L129",   129,    { { 0, 0, 64, 0 }, { 128, 64, 65, 2 } } },
    PlanCase { "L640",   640,    { { 0, 0, 64, 0 }, { 128, 64, 576, 9 } } },
    PlanCase { "L641",   641,    { { 0, 0, 64, 0 }, { 128, 64, 192, 3 }, { 512, 256, 385, 2 } } },
    PlanCase { "L1058",  1058,   { { 0, 0, 64, 0 }, { 128, 64, 192, 3 }, { 512, 256, 802, 4 } } },
    PlanCase { "L2304",  2304,   { { 0, 0, 64, 0 }, { 128, 64, 192, 3 }, { 512, 256, 2048, 8 } } },
    PlanCase { "L2560",  2560,   { { 0, 0, 64, 0 }, { 128, 64, 192, 3 }, { 512, 256, 2304, 9 } } },
    PlanCase { "L2561",  2561,   { { 0, 0, 64, 0 }, { 128, 64, 192, 3 }, { 512, 256, 768, 3 }, { 2048, 1024, 1537, 2 } } },
    PlanCase { "L10240", 10240,  { { 0, 0, 64, 0 }, { 128, 64, 192, 3 }, { 512, 256, 768, 3 }, { 2048, 1024, 9216, 9 } } },
    PlanCase { "L10241", 10241,  { { 0, 0, 64, 0 }, { 128, 64, 192, 3 }, { 512, 256, 768, 3 }, { 2048, 1024, 3072, 3 },
                                   { 8192, 4096, 6145, 2 } } },
    PlanCase { "L40960", 40960,  { { 0, 0, 64, 0 }, { 128, 64, 192, 3 }, { 512, 256, 768, 3 }, { 2048, 1024, 3072, 3 },
                                   { 8192, 4096, 36864, 9 } } },
    PlanCase { "L40961", 40961,  { { 0, 0, 64, 0 }, { 128, 64, 192, 3 }, { 512, 256, 768, 3 }, { 2048, 1024, 3072, 3 },
                                   { 8192, 4096, 12288, 3 }, { 32768, 16384, 24577, 2 } } },
    PlanCase { "L200000", 200000, { { 0, 0, 64, 0 }, { 128, 64, 192, 3 }, { 512, 256, 768, 3 }, { 2048, 1024, 3072, 3 },
                                   { 8192, 4096, 12288, 3 }, { 32768, 16384, 183616, 12 } } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST (ConvolverPlan, IdenticalResponseChannelsAreKeptAsOne)
{
    // 2304 samples give three engines (the direct head plus the 128- and 512-point engines, as
    // L2304 shows), which k < 3 covers.
    const auto h = makeResponse (2304, 5);
    // Two identical response channels must be stored once in each engine, and two different ones
    // twice.
    BandConvolver same (toBuffer ({ h, h }));
    BandConvolver different (toBuffer ({ h, makeResponse (2304, 6) }));

    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (same.getConvolver().getEngine (k).getImpulseChannels(), 1);
        EXPECT_EQ (different.getConvolver().getEngine (k).getImpulseChannels(), 2);
    }
}

//==============================================================================
class ZeroLatency : public testing::TestWithParam<int> {};

TEST_P (ZeroLatency, ImpulseGivesTheResponseFromItsFirstSample)
{
    const auto h = makeResponse (2304, 11);

    // An impulse at 0 tests the very first call. One at 1000 tests the same after 1000 samples of
    // silence.
    for (int position : { 0, 1000 })
    {
        SCOPED_TRACE ("impulse at " + std::to_string (position));
        auto band = makeConvolver (h);
        std::vector<std::vector<float>> signal { delta (4000 + position, position) };
        processInBlocks (band, signal, { GetParam() });

        // The silence before the impulse must stay exactly zero.
        for (int i = 0; i < position; ++i)
            ASSERT_EQ (signal[0][(size_t) i], 0.0f);

        for (int i = 0; i < 4000; ++i)
            ASSERT_NEAR (signal[0][(size_t) (position + i)], i < 2304 ? h[(size_t) i] : 0.0f, 1.0e-6) << "sample " << i;
    }
}

TEST_P (ZeroLatency, UnitResponseReturnsTheInputUnchanged)
{
    const auto input = makeNoise (10000, 12);
    // A one-sample response uses only the direct head, so both channels must come out
    // bit-identical to their input.
    auto band = makeConvolver ({ 1.0f });
    std::vector<std::vector<float>> signal { input, makeNoise (10000, 13) };
    const auto second = signal[1];
    processInBlocks (band, signal, { GetParam() });
    EXPECT_EQ (signal[0], input);
    EXPECT_EQ (signal[1], second);
}

TEST_P (ZeroLatency, DelayedUnitResponseDelaysExactly)
{
    const auto input = makeNoise (10000, 14);
    // delta(301, 300) is 301 samples long, so the tap at 300 lies past the 64-sample head, in the
    // 128-point FFT engine (as in the L129 to L640 plans). The test checks that the FFT path
    // delays by exactly 300 samples.
    auto band = makeConvolver (delta (301, 300));
    std::vector<std::vector<float>> signal { input };
    processInBlocks (band, signal, { GetParam() });

    for (int i = 0; i < 10000; ++i)
        ASSERT_NEAR (signal[0][(size_t) i], i < 300 ? 0.0f : input[(size_t) (i - 300)], 1.0e-6) << "sample " << i;
}

TEST (DirectHead, GivesTheSameBitsForEveryBlockSize)
{
    // A response of 128 samples is all direct head. Each output is summed in the same order by
    // the scalar, SSE2, AVX and fused paths, which the different block sizes reach.
    auto h = makeResponse (128, 42);
    const auto input = makeNoise (20000, 43);
    std::vector<float> first;

    for (int blockSize : { 1, 7, 8, 16, 64, 4096 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        auto band = makeConvolver (h);
        std::vector<std::vector<float>> signal { input };
        processInBlocks (band, signal, { blockSize });

        // The first block size's output becomes the reference, and every other block size must
        // match it bit for bit.
        if (first.empty())
            first = signal[0];
        else
            EXPECT_EQ (signal[0], first);
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, ZeroLatency, testing::ValuesIn (blockSizes), blockSizeName);

//==============================================================================
TEST (ConvolverInput, SilenceGivesExactSilence)
{
    // 40961 samples give the full six-engine plan, so every engine runs on silent input, and only
    // exact zeros pass.
    auto band = makeConvolver (makeResponse (40961, 15));
    std::vector<std::vector<float>> signal { std::vector<float> (100000, 0.0f), std::vector<float> (100000, 0.0f) };
    processInBlocks (band, signal, { 512 });

    for (const auto& channel : signal)
        EXPECT_EQ (channel, std::vector<float> (100000, 0.0f));
}

TEST (ConvolverInput, NearlySilentBlocksReachOnlyTheDirectHead)
{
    // Loud noise, then noise far below the silence threshold of the FFT engines: once the loud
    // part's tail has left every engine, only the direct head's 64 taps convolve the quiet part.
    const auto h = makeResponse (2304, 16);
    auto input = makeNoise (12000, 17);
    const auto quiet = makeNoise (12000, 18, 1.0e-13f);

    // From sample 3000 on the input is the quiet noise, so it is loud only in its first 3000
    // samples.
    for (int i = 3000; i < 12000; ++i)
        input[(size_t) i] = quiet[(size_t) i];

    auto quietOnly = quiet;
    // The expected output convolves only the quiet part (zeroed before 3000) with the first 64
    // taps, which are the direct head's share.
    std::fill (quietOnly.begin(), quietOnly.begin() + 3000, 0.0f);
    const auto expected = referenceConvolution (quietOnly, std::vector<float> (h.begin(), h.begin() + 64));

    for (int blockSize : { 64, 4096 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        auto band = makeConvolver (h);
        std::vector<std::vector<float>> signal { input };
        processInBlocks (band, signal, { blockSize });

        // Starting the check at 7000 leaves 4000 samples after the loud part ends, more than the
        // 2304-sample response, for its tail to clear. The 1e-19 tolerance is far below the
        // 1.0e-13 passed for the quiet noise, so any quiet block that an FFT engine convolved
        // would show.
        for (int i = 7000; i < 12000; ++i)
            ASSERT_NEAR (signal[0][(size_t) i], expected[(size_t) i], 1.0e-19) << "sample " << i;
    }
}

TEST (ConvolverInput, NonFiniteSamplesReachOnlyTheDirectHead)
{
    // The direct head convolves NaN and infinity as they are; the FFT engines take them as 0.
    const auto h = makeResponse (2304, 19);
    auto input = makeNoise (8000, 20);
    auto cleaned = input;
    // The NaN and the infinity sit 2000 samples apart, more than the 64-tap head, so the samples
    // they spoil do not overlap.
    input[1000] = std::numeric_limits<float>::quiet_NaN();
    input[3000] = std::numeric_limits<float>::infinity();
    cleaned[1000] = cleaned[3000] = 0.0f;
    const auto expected = referenceConvolution (cleaned, h);

    for (int blockSize : { 1, 64, 512 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        auto band = makeConvolver (h);
        std::vector<std::vector<float>> signal { input };
        processInBlocks (band, signal, { blockSize });

        for (int i = 0; i < 8000; ++i)
        {
            const auto y = signal[0][(size_t) i];

            // Through the 64 direct taps, the NaN turns samples 1000 to 1063 into NaN and the
            // infinity makes 3000 to 3063 non-finite. Every other sample must match the cleaned
            // reference, so no FFT engine may carry either value further.
            if (i >= 1000 && i < 1064)
                ASSERT_TRUE (std::isnan (y)) << "sample " << i;
            else if (i >= 3000 && i < 3064)
                ASSERT_FALSE (std::isfinite (y)) << "sample " << i;
            else
                ASSERT_NEAR (y, expected[(size_t) i], toleranceFor (2304)) << "sample " << i;
        }
    }
}

//==============================================================================
class ChannelChange : public testing::TestWithParam<int> {};

TEST_P (ChannelChange, SecondChannelJoinsWithoutDisturbingTheFirst)
{
    // Mono blocks up to sample 5000 or just after, then stereo: the first channel goes on as one
    // convolution; the second is the convolution of its input from the moment it joined.
    const auto h = makeResponse (10241, 21);
    const auto blockSize = GetParam();
    // Rounds 5000 up to a multiple of the block size, so the channel count changes exactly at a
    // call: 5005 for 7, 5056 for 64 and 5120 for 512.
    const auto joinAt = (5000 + blockSize - 1) / blockSize * blockSize;
    const auto x0 = makeNoise (30000, 22), x1 = makeNoise (30000, 23);
    auto x1Joined = x1;
    // The second channel's reference input is silent before it joins, so its output must behave as
    // if its history were silence.
    std::fill (x1Joined.begin(), x1Joined.begin() + joinAt, 0.0f);

    auto band = makeConvolver (h);
    auto y0 = x0, y1 = x1;

    for (int start = 0; start < 30000; start += blockSize)
    {
        const auto size = std::min (blockSize, 30000 - start);
        float* pointers[] = { y0.data() + start, y1.data() + start };
        // Before joinAt, only y0 is passed as a channel, and y1 is left alone.
        band.process (pointers, start < joinAt ? 1 : 2, size);
    }

    EXPECT_LE (maxError (y0, referenceConvolution (x0, h)), toleranceFor (10241));

    const auto expected1 = referenceConvolution (x1Joined, h);
    // Before joining, the second channel was never processed, so its samples must equal its input
    // exactly.
    EXPECT_EQ (std::vector<float> (y1.begin(), y1.begin() + joinAt), std::vector<float> (x1.begin(), x1.begin() + joinAt));
    EXPECT_LE (maxError (std::vector<float> (y1.begin() + joinAt, y1.end()),
                         std::vector<double> (expected1.begin() + joinAt, expected1.end())),
               toleranceFor (10241));
}

TEST_P (ChannelChange, SecondChannelThatReturnsStartsFromSilence)
{
    // Stereo, two mono blocks around sample 5000, then stereo again with the second channel
    // silent: the first channel goes on as one convolution; the second, which left before the
    // engines' rings had turned over, must play nothing of what it held before.
    const auto h = makeResponse (10241, 25);
    const auto blockSize = GetParam();
    const auto leaveAt = (5000 + blockSize - 1) / blockSize * blockSize;
    // For a block size of 64, the channel leaves at 5056 and returns at 5184, after two mono
    // calls.
    const auto returnAt = leaveAt + 2 * blockSize;
    const auto x0 = makeNoise (30000, 26);
    auto x1 = makeNoise (30000, 27);
    // The second channel is silent from the moment it leaves, so after it returns any nonzero
    // output could only come from history kept from before.
    std::fill (x1.begin() + leaveAt, x1.end(), 0.0f);

    auto band = makeConvolver (h);
    auto y0 = x0, y1 = x1;

    for (int start = 0; start < 30000; start += blockSize)
    {
        const auto size = std::min (blockSize, 30000 - start);
        float* pointers[] = { y0.data() + start, y1.data() + start };
        band.process (pointers, start >= leaveAt && start < returnAt ? 1 : 2, size);
    }

    EXPECT_LE (maxError (y0, referenceConvolution (x0, h)), toleranceFor (10241));
    EXPECT_EQ (std::vector<float> (y1.begin() + returnAt, y1.end()), std::vector<float> ((size_t) (30000 - returnAt), 0.0f));
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, ChannelChange, testing::Values (7, 64, 512), blockSizeName);

TEST (ConvolverChannels, OnlyTheFirstTwoOfSixChannelsAreProcessed)
{
    const auto h = makeResponse (2304, 24);
    std::vector<std::vector<float>> signal;

    for (std::uint64_t c = 0; c < 6; ++c)
        signal.push_back (makeNoise (6000, 30 + c));

    const auto original = signal;
    auto band = makeConvolver (h);
    // All six channels go to each call. Only channels 0 and 1 may be convolved, and channels 2 to
    // 5 must stay bit-identical.
    processInBlocks (band, signal, { 256 });

    for (size_t c = 0; c < 2; ++c)
        EXPECT_LE (maxError (signal[c], referenceConvolution (original[c], h)), toleranceFor (2304));

    for (size_t c = 2; c < 6; ++c)
        EXPECT_EQ (signal[c], original[c]) << "channel " << c;
}

TEST (ConvolverChannels, TwoChannelResponseConvolvesEachChannelWithItsOwn)
{
    const auto h0 = makeResponse (2561, 25), h1 = makeResponse (2561, 26);
    const auto x0 = makeNoise (8000, 27), x1 = makeNoise (8000, 28);

    // A two-channel response with two different channels, so each input channel must be convolved
    // with its own response channel.
    BandConvolver stereo (toBuffer ({ h0, h1 }));
    std::vector<std::vector<float>> signal { x0, x1 };
    processInBlocks (stereo, signal, { 100 });
    EXPECT_LE (maxError (signal[0], referenceConvolution (x0, h0)), toleranceFor (2561));
    EXPECT_LE (maxError (signal[1], referenceConvolution (x1, h1)), toleranceFor (2561));

    // A mono block against the same two-channel response is convolved with the first response
    // channel only.
    BandConvolver mono (toBuffer ({ h0, h1 }));
    std::vector<std::vector<float>> single { x0 };
    processInBlocks (mono, single, { 100 });
    EXPECT_LE (maxError (single[0], referenceConvolution (x0, h0)), toleranceFor (2561));
}

TEST (ConvolverChannels, NullBuffersChangeNothing)
{
    const auto h = makeResponse (2304, 29);
    const std::vector<std::vector<float>> input { makeNoise (4096, 30), makeNoise (4096, 31) };
    auto plain = input, interrupted = input;

    auto a = makeConvolver (h);
    processInBlocks (a, plain, { 64 });

    auto b = makeConvolver (h);

    for (int start = 0; start < 4096; start += 64)
    {
        // A call with null buffers precedes every real call. The output must still be
        // bit-identical to the uninterrupted run, so a null call must leave the convolver's state
        // untouched.
        b.process (nullptr, 2, 64);
        float* pointers[] = { interrupted[0].data() + start, interrupted[1].data() + start };
        b.process (pointers, 2, 64);
    }

    EXPECT_EQ (plain, interrupted);
}

TEST (ConvolverChannels, SwitchFlagsStartAsTheBandExpects)
{
    // A one-sample zero response; the flags are read before any processing call.
    auto band = makeConvolver ({ 0.0f });
    EXPECT_FALSE (band.active);
    EXPECT_TRUE (band.fresh);
    EXPECT_FALSE (band.warm);
    EXPECT_EQ (band.warmUpCount, 0);

    // fresh is cleared by hand to show that load sets it back.
    band.fresh = false;
    const float one[] = { 1.0f };
    const float* channels[] = { one };
    band.load (channels, 1, 1);
    EXPECT_TRUE (band.fresh);
    EXPECT_EQ (band.getImpulseSet().getLength(), 1);
}

TEST (ConvolverChannels, NewResponseTakesOverAtTheNextCall)
{
    // After a load, output is the convolution of the input from that call on with the new response.
    const auto h1 = makeResponse (2304, 32), h2 = makeResponse (641, 33);
    const auto x = makeNoise (8000, 34);
    auto band = makeConvolver (h1);
    auto y = x;
    // The first 3000 samples go through the first response, in blocks of 100.
    std::vector<std::vector<float>> first { std::vector<float> (y.begin(), y.begin() + 3000) };
    processInBlocks (band, first, { 100 });

    const float* channels[] = { h2.data() };
    // The new response is loaded between calls. From the next call on, the output must match the
    // new response's convolution of the input from sample 3000, with none of the first response's
    // tail above the tolerance.
    band.load (channels, (int) h2.size(), 1);
    std::vector<std::vector<float>> second { std::vector<float> (x.begin() + 3000, x.end()) };
    const auto expected = referenceConvolution (second[0], h2);
    processInBlocks (band, second, { 100 });
    EXPECT_LE (maxError (second[0], expected), toleranceFor (2304));
    // Processing alone does not clear fresh after a load.
    EXPECT_TRUE (band.fresh);
}

//==============================================================================
struct SteadyCase
{
    int responseLength;
    int blockSize;
};

class SteadyState : public testing::TestWithParam<SteadyCase> {};

TEST_P (SteadyState, BlocksAllocateNothing)
{
    const auto responseLength = GetParam().responseLength;
    const auto blockSize = GetParam().blockSize;
    auto band = makeConvolver (makeResponse (responseLength, 35));
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    float* pointers[] = { left.data(), right.data() };
    SeededRandom random (36);

    // Each call gets fresh random samples on both channels, so no block is silent or nearly
    // silent.
    const auto run = [&] (int numSamples)
    {
        for (int done = 0; done < numSamples; done += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                left[(size_t) i] = random.nextSigned();
                right[(size_t) i] = random.nextSigned();
            }

            band.process (pointers, 2, blockSize);
        }
    };

    // The first calls after a load size the engines' buffers and queues.
    const auto warmUp = 4 * (responseLength + 32768);

    // The first pass checks the steady state after construction. The second checks it after a load
    // of a different response with the same length.
    for (int load = 0; load < 2; ++load)
    {
        SCOPED_TRACE ("load " + std::to_string (load));
        run (warmUp);

        // Only the 100000 samples after warm-up are counted.
        AllocationCounter counter;
        run (100000);
        EXPECT_EQ (counter.getCount(), 0u);

        // Taking over a new response may allocate; the steady state after it must not.
        const auto next = makeResponse (responseLength, 37);
        const float* channels[] = { next.data() };
        band.load (channels, responseLength, 1);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, SteadyState, testing::Values (
    SteadyCase { 2304, 64 }, SteadyCase { 2304, 512 }, SteadyCase { 1152, 64 },
    SteadyCase { 40961, 64 }, SteadyCase { 40961, 4096 }),
    [] (const testing::TestParamInfo<SteadyCase>& caseInfo)
    {
        return "length" + std::to_string (caseInfo.param.responseLength) + "_block" + std::to_string (caseInfo.param.blockSize);
    });

//==============================================================================
struct PhaseCase
{
    const char* name;
    int blockSize;
    int loadSpacing;   // samples between the loads of consecutive convolvers
    friend void PrintTo (const PhaseCase& c, std::ostream* os) { *os << c.name; }
};

class ConvolverPhase : public testing::TestWithParam<PhaseCase> {};

// Twelve convolvers side by side (six bands, two each) with the same response, loaded at the
// same time (as after a prepare) or one after another (as bands take over new responses): with a
// phase slot each, and their loads' times on the shared clock, no two of them compute a block of
// their largest engine in the same call.
TEST_P (ConvolverPhase, LargestTransformsFallIntoDifferentCalls)
{
    const auto& param = GetParam();
    constexpr int numConvolvers = plenvox::LowLatencyConvolver::numPhaseSlots;
    // 9216 samples make the 2048-point engine the largest, which is asserted on every call.
    const auto response = makeResponse (9216, 60);
    plenvox::ImpulseSet set;
    const float* channels[] = { response.data() };
    set.set (channels, (int) response.size(), 1);

    std::vector<plenvox::LowLatencyConvolver> convolvers ((size_t) numConvolvers);
    std::vector<int> loadedAt;

    for (int i = 0; i < numConvolvers; ++i)
    {
        convolvers[(size_t) i].setPhaseSlot (i);
        // With a spacing of 0 all convolvers load at clock 0. Otherwise convolver i loads at i ×
        // spacing, for example 2368 samples apart at 64 × 37.
        loadedAt.push_back (i * param.loadSpacing);
    }

    const auto noise = makeNoise (param.blockSize, 61);
    std::vector<float> left, right;
    int worstCall = 0;

    for (int clock = 0; clock < 40000; clock += param.blockSize)
    {
        int largestBlocks = 0;

        for (int i = 0; i < numConvolvers; ++i)
        {
            auto& convolver = convolvers[(size_t) i];

            // setImpulse receives the shared clock's value at the load.
            if (clock == loadedAt[(size_t) i])
                convolver.setImpulse (set, clock);

            if (clock < loadedAt[(size_t) i])
                continue;

            const auto& largest = convolver.getEngine (convolver.getNumEngines() - 1);
            ASSERT_EQ (largest.getFftSize(), 2048);
            // On the loading call the earlier count is taken as 0. Otherwise it is what the
            // largest engine's output held before this call.
            const auto before = clock == loadedAt[(size_t) i] ? 0 : largest.getOutput (0).available();

            left = right = noise;
            float* pointers[] = { left.data(), right.data() };
            convolver.process (pointers, 2, param.blockSize);

            // Each call hands out blockSize samples (and skips the preroll once); a computed
            // block adds 1024.
            const auto added = largest.getOutput (0).available() - before + param.blockSize;
            // For example, with blocks of 64 and no computed block, available falls by 64 and
            // added is 0. One computed block makes added 1024.
            largestBlocks += added >= 1024 ? 1 : 0;
        }

        worstCall = std::max (worstCall, largestBlocks);
    }

    // Exactly 1: at least one call computes a largest-engine block, and no call computes two.
    EXPECT_EQ (worstCall, 1);
}

INSTANTIATE_TEST_SUITE_P (Cases, ConvolverPhase, testing::Values (
    PhaseCase { "block64_loadedTogether", 64, 0 },
    PhaseCase { "block64_loadedApart", 64, 64 * 37 },
    PhaseCase { "block32_loadedApart", 32, 32 * 11 }),
    [] (const testing::TestParamInfo<PhaseCase>& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
struct ReservedCase
{
    const char* name;
    int reservedLength;
    std::vector<int> blockSizes;
    friend void PrintTo (const ReservedCase& c, std::ostream* os) { *os << c.name; }
};

class ReservedConvolver : public testing::TestWithParam<ReservedCase> {};

// Once built for its longest response, a convolver takes over responses of every plan shape up to
// that length, and processes blocks of any size (one sample to more than it splits calls into,
// zero-length calls included), without a single allocation.
TEST_P (ReservedConvolver, LoadsAndCallsAllocateNothing)
{
    const auto& param = GetParam();
    // Built from a one-sample response but reserved for reservedLength, so later loads up to that
    // length must fit in what is made here.
    BandConvolver band (toBuffer ({ makeResponse (1, 50) }), param.reservedLength);
    std::vector<std::vector<float>> signal { makeNoise (20000, 51), makeNoise (20000, 52) };
    const int lengths[] = { 1, 128, 129, 640, 641, 2304, 2561, 4608, 10241, 40961 };
    std::size_t allocations = 0;

    for (auto length : lengths)
    {
        // Lengths above the reservation are skipped: 10241 and 40961 in the 4608 and 9216 cases.
        // long_irregular runs all ten.
        if (length > param.reservedLength)
            continue;

        SCOPED_TRACE ("length " + std::to_string (length));
        const auto response = makeResponse (length, 53 + (std::uint64_t) length);
        const float* channels[] = { response.data() };
        // The reference and the copy are made outside the counter's scope, so their allocations
        // are not counted.
        const auto expected = referenceConvolution (signal[0], response);
        auto copy = signal;

        {
            AllocationCounter counter;
            // The counter covers the load and every processing call after it.
            band.load (channels, length, 1, length);

            for (int start = 0, next = 0; start < (int) copy[0].size();)
            {
                // Block sizes cycle through the case's list. A 0 entry makes a zero-sample call,
                // after which start stays put while next moves on, so the loop still ends.
                const auto size = std::min (param.blockSizes[(size_t) next++ % param.blockSizes.size()], (int) copy[0].size() - start);
                float* block[] = { copy[0].data() + start, copy[1].data() + start };
                band.process (block, 2, size);
                start += size;
            }

            allocations += counter.getCount();
        }

        EXPECT_LE (maxError (copy[0], expected), toleranceFor (length));
    }

    EXPECT_EQ (allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P (Cases, ReservedConvolver, testing::Values (
    ReservedCase { "bandAt48k_block64", 4608, { 64 } },
    ReservedCase { "bandAt96k_block7", 9216, { 7 } },
    ReservedCase { "bandAt96k_block4096", 9216, { 4096 } },
    ReservedCase { "bandAt96k_irregular", 9216, { 0, 17, 1500, 3, 0, 700, 2049, 1 } },
    ReservedCase { "long_irregular", 40961, { 5000, 0, 1, 333, 1024, 1025 } }),
    [] (const testing::TestParamInfo<ReservedCase>& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
namespace
{
/** Records every allocation request of the engine's containers; fails the ones asked for. */
class FailingAllocator
{
public:
    // Works like the containers' hook but records no sizes: numRequests counts every request from
    // 0, failed or not.
    FailingAllocator()  { current = this; previous = plenvox::GrowableBuffer::setAllocateFunction (&allocate); }
    ~FailingAllocator() { plenvox::GrowableBuffer::setAllocateFunction (previous); current = nullptr; }

    bool failAll = false;
    int failRequest = -1;
    int numRequests = 0;

private:
    static void* allocate (std::size_t bytes) noexcept
    {
        // The post-increment gives the first request index 0, which matches failRequest's count.
        const auto index = current->numRequests++;

        if (current->failAll || index == current->failRequest)
            return nullptr;

        return ::operator new (bytes, std::nothrow);
    }

    static inline FailingAllocator* current = nullptr;
    plenvox::GrowableBuffer::AllocateFunction previous = nullptr;
};
} // namespace

// Without a reservation the convolver sizes its buffers in its first calls, which is where an
// allocation can fail.
TEST (ConvolverFailure, NothingCanBeAllocatedSoBuffersStayAsTheyWere)
{
    plenvox::ImpulseSet response;
    const auto h = makeResponse (2304, 38);
    const float* channels[] = { h.data() };
    response.set (channels, (int) h.size(), 1);
    plenvox::LowLatencyConvolver convolver;
    // No reservation is made, so the buffers are sized during the first process calls, all of
    // which run under the failing allocator.
    convolver.setImpulse (response);

    const auto input = makeNoise (4096, 39);
    auto left = input, right = input;
    float* pointers[] = { left.data(), right.data() };

    FailingAllocator allocator;
    allocator.failAll = true;

    for (int start = 0; start < 4096; start += 64)
    {
        float* block[] = { pointers[0] + start, pointers[1] + start };
        convolver.process (block, 2, 64);
    }

    // The convolver must report the failure and pass both channels through as they came in.
    EXPECT_TRUE (convolver.hasFailed());
    EXPECT_EQ (left, input);
    EXPECT_EQ (right, input);
}

namespace
{
/** Runs x through the convolver in blocks of blockSize, two channels (the second reversed). */
std::vector<std::vector<float>> runStereo (plenvox::LowLatencyConvolver& convolver, const std::vector<float>& x, int blockSize)
{
    // Copies x and its reverse, so the two channels differ. The last block is shorter when
    // blockSize does not divide x.size(); for 12000 samples that is 3808 with 4096 and 2 with 7.
    std::vector<std::vector<float>> y { x, std::vector<float> (x.rbegin(), x.rend()) };

    for (size_t start = 0; start < x.size(); start += (size_t) blockSize)
    {
        const auto size = (int) std::min ((size_t) blockSize, x.size() - start);
        float* block[] = { y[0].data() + start, y[1].data() + start };
        convolver.process (block, 2, size);
    }

    return y;
}

class FailedAllocation : public testing::TestWithParam<int> {};
} // namespace

// Fails each allocation of the first call in turn. Whatever fails, the engines never sum out of
// step: the output is either the whole convolution (the failure cost nothing) or the dry input
// from that call on, and the next load plays correctly again.
TEST_P (FailedAllocation, KeepsEveryEngineInStep)
{
    const auto blockSize = GetParam();
    const auto h = makeResponse (5000, 40);   // direct head and four FFT engines
    const auto x = makeNoise (12000, 41);
    const std::vector<std::vector<float>> input { x, std::vector<float> (x.rbegin(), x.rend()) };
    const std::vector<std::vector<double>> expected { referenceConvolution (input[0], h), referenceConvolution (input[1], h) };
    plenvox::ImpulseSet response;
    const float* channels[] = { h.data() };
    response.set (channels, (int) h.size(), 1);

    int firstCallRequests = 0;
    {
        // A separate convolver, counted by an allocator that fails nothing, gives how many
        // requests the first call makes at this block size.
        plenvox::LowLatencyConvolver probe;
        probe.setImpulse (response);
        std::vector<float> left (x.begin(), x.begin() + blockSize), right = left;
        float* block[] = { left.data(), right.data() };
        FailingAllocator counting;
        probe.process (block, 2, blockSize);
        firstCallRequests = counting.numRequests;
    }

    ASSERT_GT (firstCallRequests, 0);
    int dryCases = 0;

    // Each run fails exactly one of those indices. The allocator stays installed for the whole
    // run, and its index counts requests from the first call on, the same way the probe counted
    // them.
    for (int request = 0; request < firstCallRequests; ++request)
    {
        SCOPED_TRACE ("failed allocation " + std::to_string (request));
        plenvox::LowLatencyConvolver convolver;
        convolver.setImpulse (response);
        std::vector<std::vector<float>> output;
        {
            FailingAllocator allocator;
            allocator.failRequest = request;
            output = runStereo (convolver, x, blockSize);
        }

        for (size_t c = 0; c < 2; ++c)
        {
            // A convolver that failed must give the dry input on both channels for the whole run.
            // One that absorbed the failure must give the full convolution.
            if (convolver.hasFailed())
                EXPECT_EQ (output[c], input[c]);
            else
                EXPECT_LE (maxError (output[c], expected[c]), toleranceFor (5000));
        }

        // Counts the runs that went dry. The final check needs at least one, so some counted
        // request must be one whose failure matters.
        dryCases += convolver.hasFailed() ? 1 : 0;

        // The next load starts again from silence and plays the response in full.
        convolver.setImpulse (response);
        // By now the allocator is gone. After the reload the failed state must be cleared and both
        // channels must match the full convolution.
        const auto again = runStereo (convolver, x, blockSize);
        EXPECT_FALSE (convolver.hasFailed());

        for (size_t c = 0; c < 2; ++c)
            EXPECT_LE (maxError (again[c], expected[c]), toleranceFor (5000));
    }

    EXPECT_GT (dryCases, 0);
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, FailedAllocation, testing::Values (7, 64, 4096), blockSizeName);
