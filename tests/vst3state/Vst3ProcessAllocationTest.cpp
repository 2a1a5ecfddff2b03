// The VST3 bundle's process() allocates nothing in steady state, whatever the host's parameter
// changes do: a block without changes, every parameter moving in every block (four points each),
// and the bands' types changing in every block through their choices and switches. Allocations
// (operator new and malloc) are counted on the calling thread inside process() only, after a few
// blocks of the same kind have let the plug-in settle in.

#include "Vst3Bundle.h"
#include "Vst3Instance.h"
#include "Vst3NoiseBlocks.h"
#include "Vst3ParameterChanges.h"
#include "helpers/AllocationCounter.h"
#include "helpers/MallocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using namespace Steinberg;
using namespace plenvox::vst3test;
using plenvox::test::AllocationCounter;
using plenvox::test::MallocCounter;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int settleBlocks = 12, countedBlocks = 24;

enum class Changes
{
    none,
    everyParameter,
    bandTypes
};

struct AllocationCase
{
    const char* name;
    Changes changes;
};

const AllocationCase allocationCases[] = {
    { "NoChanges", Changes::none },
    { "EveryParameterMovingEveryBlock", Changes::everyParameter },
    { "BandTypesChangingEveryBlock", Changes::bandTypes },
};

void PrintTo (const AllocationCase& c, std::ostream* os) { *os << c.name; }

// The places of section 1's and 2's type switches (six a band) and type choices in the host's list.
bool isBandTypePlace (int32 place)
{
    return (place >= 22 && place < 43) || (place >= 55 && place < 76);
}

// The parameter changes of one block, set in place so that building them allocates only once.
void setBlockChanges (Vst3ParameterChanges& changes, Changes kind, int block)
{
    for (size_t q = 0; q < changes.queues.size(); ++q)
    {
        auto& points = changes.queues[q].getPoints();

        for (size_t i = 0; i < points.size(); ++i)
        {
            const auto step = block * (int) points.size() + (int) i;
            points[i].first = (int32) ((int) i * blockSize / (int) points.size());
            // Every parameter sweeps its range; a band's switches and choice jump between values.
            points[i].second = kind == Changes::bandTypes ? ((step + (int) q) % 6) / 5.0
                                                          : 0.5 + 0.5 * std::sin (0.05 * step + (double) q);
        }
    }
}

class Vst3ProcessAllocation : public ::testing::TestWithParam<AllocationCase>
{
};
} // namespace

TEST_P (Vst3ProcessAllocation, NothingIsAllocatedInProcess)
{
    ASSERT_TRUE (bundle().isLoaded());
    Vst3Instance instance (sampleRate, blockSize);
    ASSERT_TRUE (instance.isReady());

    const auto kind = GetParam().changes;
    Vst3ParameterChanges changes;
    for (int32 place = 0; place < instance.getParameterCount(); ++place)
        if (kind == Changes::everyParameter || (kind == Changes::bandTypes && isBandTypePlace (place)))
            changes.queues.emplace_back (instance.getParameterId (place), Vst3ParameterChanges::Points (4));

    Vst3NoiseBlocks blocks (instance, blockSize, 3);

    for (int b = 0; b < settleBlocks + countedBlocks; ++b)
    {
        setBlockChanges (changes, kind, b);

        const AllocationCounter news;
        const MallocCounter mallocs;
        ASSERT_TRUE (blocks.process (&changes)) << "block " << b;

        if (b >= settleBlocks)
        {
            EXPECT_EQ (news.getCount(), 0u) << "operator new in block " << b;
            EXPECT_EQ (mallocs.getCount(), 0u) << "malloc in block " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Vst3ProcessAllocation, Vst3ProcessAllocation, ::testing::ValuesIn (allocationCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
