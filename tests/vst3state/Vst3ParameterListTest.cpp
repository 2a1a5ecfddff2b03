// The VST3 bundle's list of parameters as a host shows it: the plug-in's own "Bypass" and the
// format layer's bypass switch, titled "Master Bypass", each once, so that a host's automation
// list tells them apart. The format layer's switch keeps its id ('byps'), its flag as the host's
// bypass and what it does: with it on, the input passes unchanged.

#include "Vst3Bundle.h"
#include "Vst3Instance.h"
#include "Vst3NoiseBlocks.h"
#include "Vst3ParameterChanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace Steinberg;
using namespace plenvox::vst3test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
} // namespace

TEST (Vst3ParameterList, EachBypassHasATitleOfItsOwn)
{
    ASSERT_TRUE (bundle().isLoaded());
    Vst3Instance instance (sampleRate, blockSize);
    ASSERT_TRUE (instance.isReady());

    int bypassTitles = 0, masterBypassTitles = 0;

    for (int32 place = 0; place < instance.getParameterCount(); ++place)
    {
        Vst::ParameterInfo info {};
        ASSERT_TRUE (instance.getParameterInfo (place, info));
        const auto title = instance.getParameterTitle (place);
        bypassTitles += title == "Bypass" ? 1 : 0;

        if (title == "Master Bypass")
        {
            ++masterBypassTitles;
            EXPECT_EQ (info.id, (Vst::ParamID) 0x62797073) << "the id 'byps'";
            EXPECT_NE (info.flags & Vst::ParameterInfo::kIsBypass, 0) << "the host's bypass switch";
        }
        else
        {
            EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsBypass, 0) << title;
        }
    }

    EXPECT_EQ (bypassTitles, 1);
    EXPECT_EQ (masterBypassTitles, 1);
}

TEST (Vst3ParameterList, TheMasterBypassPassesTheInput)
{
    ASSERT_TRUE (bundle().isLoaded());
    Vst3Instance instance (sampleRate, blockSize);
    ASSERT_TRUE (instance.isReady());

    Vst3NoiseBlocks blocks (instance, blockSize, 5);

    for (int b = 0; b < 6; ++b)
    {
        // The switch on from the third block; before, the plug-in at its defaults changes what it hears.
        Vst3ParameterChanges changes;
        if (b == 2)
            changes.queues.emplace_back ((Vst::ParamID) 0x62797073, Vst3ParameterChanges::Points { { 0, 1.0 } });

        ASSERT_TRUE (blocks.process (&changes));

        auto largestDifference = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < blockSize; ++n)
                largestDifference = std::max (largestDifference, std::abs (blocks.getOutput().getSample (ch, n) - blocks.getInput().getSample (ch, n)));

        if (b >= 2)
            EXPECT_EQ (largestDifference, 0.0f) << "block " << b;
        else
            EXPECT_GT (largestDifference, 1.0e-3f) << "block " << b;
    }
}
