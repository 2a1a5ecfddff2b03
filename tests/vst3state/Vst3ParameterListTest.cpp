// The VST3 bundle's list of parameters as a host shows it: the plug-in's own "Bypass" and the
// format layer's bypass switch, titled "Master Bypass", each once, so that a host's automation
// list tells them apart. The format layer's switch keeps its id ('byps'), its flag as the host's
// bypass and what it does: with it on, the input passes unchanged.

#include "Vst3Bundle.h"
#include "Vst3Instance.h"
#include "Vst3ParameterChanges.h"
#include "helpers/SeededRandom.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace Steinberg;
using namespace plenvox::vst3test;
using plenvox::test::SeededRandom;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::String titleOf (const Vst::ParameterInfo& info)
{
    return juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) info.title));
}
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
        const auto title = titleOf (info);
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

    juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize);
    SeededRandom noise (5);

    for (int b = 0; b < 6; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < blockSize; ++n)
                input.setSample (ch, n, 0.25f * noise.nextSigned());

        // The switch on from the third block; before, the plug-in at its defaults changes what it hears.
        Vst3ParameterChanges changes;
        if (b == 2)
            changes.queues.emplace_back ((Vst::ParamID) 0x62797073, Vst3ParameterChanges::Points { { 0, 1.0 } });

        ASSERT_EQ (instance.process (input, output, blockSize, &changes), kResultTrue);

        auto largestDifference = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < blockSize; ++n)
                largestDifference = std::max (largestDifference, std::abs (output.getSample (ch, n) - input.getSample (ch, n)));

        if (b >= 2)
            EXPECT_EQ (largestDifference, 0.0f) << "block " << b;
        else
            EXPECT_GT (largestDifference, 1.0e-3f) << "block " << b;
    }
}
