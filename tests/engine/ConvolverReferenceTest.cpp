// Checks BandConvolver against a direct convolution in double precision, for response lengths at
// and around every change of the partition plan, for fixed and random block sizes (zero-sample
// calls included), in mono and in stereo (where the two channels share one transform).

#include "ConvolverTestSupport.h"
#include "helpers/BlockPattern.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace plenvox::test;

namespace
{
struct ReferenceSignals
{
    std::vector<float> response;
    std::vector<std::vector<float>> input;       // two channels
    std::vector<std::vector<double>> expected;   // their convolutions with the response
};

/** Signals for one response length, computed once and shared by every block pattern. */
const ReferenceSignals& signalsFor (int responseLength)
{
    static std::map<int, ReferenceSignals> cache;
    auto& s = cache[responseLength];

    if (s.input.empty())
    {
        // Long enough for the whole tail, and for several blocks of the largest engine.
        const auto length = std::max (5000, responseLength + 3000);
        s.response = makeResponse (responseLength, 1000 + (std::uint64_t) responseLength);

        for (std::uint64_t c = 0; c < 2; ++c)
        {
            s.input.push_back (makeNoise (length, 7 + c));
            s.expected.push_back (referenceConvolution (s.input.back(), s.response));
        }
    }

    return s;
}

// An empty call and a short one first, then random sizes.
std::vector<int> mixedBlockSizes()
{
    std::vector<int> sizes { 0, 3 };
    const auto random = randomBlockSizes (42, 200, 1500, 10);
    sizes.insert (sizes.end(), random.begin(), random.end());
    return sizes;
}

const auto blockPatterns = steadyBlockPatternsAnd ({ { "random", mixedBlockSizes() } });

const int responseLengths[] = { 0, 1, 128, 129, 640, 641, 1058, 2304, 2560, 2561, 10240, 10241, 40960, 40961 };

using ReferenceCase = std::tuple<int, int, int>;   // response length, pattern index, channels

class ConvolverAgainstReference : public testing::TestWithParam<ReferenceCase> {};
} // namespace

TEST_P (ConvolverAgainstReference, MatchesDirectConvolution)
{
    const auto [responseLength, patternIndex, numChannels] = GetParam();
    const auto& signals = signalsFor (responseLength);

    plenvox::BandConvolver convolver (toBuffer ({ signals.response }));

    std::vector<std::vector<float>> signal (signals.input.begin(), signals.input.begin() + numChannels);
    processInBlocks (convolver, signal, blockPatterns[(size_t) patternIndex].sizes);

    for (int c = 0; c < numChannels; ++c)
    {
        SCOPED_TRACE ("channel " + std::to_string (c));

        if (responseLength == 0)
            EXPECT_EQ (signal[(size_t) c], signals.input[(size_t) c]);   // passes through unchanged
        else
            EXPECT_LE (maxError (signal[(size_t) c], signals.expected[(size_t) c]), toleranceFor (responseLength));
    }
}

INSTANTIATE_TEST_SUITE_P (Plans, ConvolverAgainstReference,
    testing::Combine (testing::ValuesIn (responseLengths),
                      testing::Range (0, (int) std::size (blockPatterns)),
                      testing::Values (1, 2)),
    [] (const testing::TestParamInfo<ReferenceCase>& caseInfo)
    {
        return "length" + std::to_string (std::get<0> (caseInfo.param)) + "_"
             + blockPatterns[(size_t) std::get<1> (caseInfo.param)].name
             + (std::get<2> (caseInfo.param) == 1 ? "_mono" : "_stereo");
    });
