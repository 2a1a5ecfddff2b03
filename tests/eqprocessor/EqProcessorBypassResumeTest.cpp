// Leaving bypass: whichever way the block was bypassed (the `bypass` parameter, or the host's own
// bypass, for which the format layers call processBlockBypassed), the first block after it must
// sound exactly as it does from a processor that never heard the audio from before the bypass.
// The bands held that audio in their convolvers and played it out for hundreds of samples.

#include "../eq/CaseName.h"
#include "helpers/AllocationCounter.h"
#include "helpers/LockCounter.h"
#include "helpers/MallocCounter.h"
#include "helpers/ProcessorRig.h"

#include <functional>
#include <ostream>

using namespace plenvox::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr float level = 0.18f;

// Both sections' bands at settings of their own, all heard in the linked left/right mode.
void applyAudibleSettings (const ProcessorRig& rig)
{
    applyDistinctBandSettings (rig);
    rig.set ("frequency_2_2", 1000.0f);
    rig.setType (2, 2, "B");
    rig.set ("gain_2_2", 12.0f);
    rig.setMode ("L", true);
}

struct BypassWay
{
    std::string name;
    std::function<void (const ProcessorRig&)> start;                       // before the first bypassed block
    std::function<void (const ProcessorRig&, juce::AudioBuffer<float>&)> block; // one bypassed block
    std::function<void (const ProcessorRig&)> end;                         // before the first block after
    friend void PrintTo (const BypassWay& w, std::ostream* os) { *os << w.name; }
};

void plainBlock (const ProcessorRig& rig, juce::AudioBuffer<float>& block) { rig.process (block); }

void hostBypassedBlock (const ProcessorRig& rig, juce::AudioBuffer<float>& block)
{
    // As the VST3 and LV2 format layers call it while the host's bypass is on.
    juce::MidiBuffer midi;
    const juce::ScopedLock lock (rig.processor->getCallbackLock());
    rig.processor->processBlockBypassed (block, midi);
}

const BypassWay bypassWays[] = {
    { "BypassParameter",
      [] (const ProcessorRig& r) { r.set ("bypass", 1.0f); }, plainBlock,
      [] (const ProcessorRig& r) { r.set ("bypass", 0.0f); } },
    { "HostBypass",
      [] (const ProcessorRig&) {}, hostBypassedBlock,
      [] (const ProcessorRig&) {} },
};

// Runs `numBlocks` blocks of noise through the rig the given way and returns what came out.
juce::AudioBuffer<float> runBypassed (const BypassWay& way, const ProcessorRig& rig, int numBlocks)
{
    const auto input = makeNoise (2, blockSize * numBlocks, 31, level);
    auto output = input;
    way.start (rig);

    for (int b = 0; b < numBlocks; ++b)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        way.block (rig, block);
    }

    way.end (rig);
    return output;
}

class BypassResume : public ::testing::TestWithParam<BypassWay> {};

TEST_P (BypassResume, FirstBlocksSoundAsFromAProcessorThatNeverHeardTheEarlierAudio)
{
    ProcessorRig rig, fresh;

    for (auto* r : { &rig, &fresh })
    {
        applyAudibleSettings (*r);
        r->prepare (rate, blockSize);
    }

    // Twelve blocks, past the bands' warm-up: the rig hears noise, the fresh one silence. Then the
    // rig is bypassed for four blocks, which pass through unchanged.
    const auto earlier = makeNoise (2, blockSize * 12, 29, level);
    juce::AudioBuffer<float> silence (2, earlier.getNumSamples());
    silence.clear();
    rig.run (earlier, blockSize);
    fresh.run (silence, blockSize);

    const auto bypassedIn = makeNoise (2, blockSize * 4, 31, level);
    const auto bypassedOut = runBypassed (GetParam(), rig, 4);
    EXPECT_EQ (maxDifference (bypassedOut, 0, bypassedIn, 0), 0.0);
    EXPECT_EQ (maxDifference (bypassedOut, 1, bypassedIn, 1), 0.0);

    // After the bypass both play the same noise: nothing of the earlier noise may be heard.
    const auto later = makeNoise (2, blockSize * 6, 37, level);
    const auto resumed = rig.run (later, blockSize);
    const auto reference = fresh.run (later, blockSize);

    for (int c = 0; c < 2; ++c)
        EXPECT_LE (maxDifference (resumed, c, reference, c), 1.0e-6) << "channel " << c;
}

TEST_P (BypassResume, FirstBlockTakesNoLockAndAllocatesNothing)
{
    ProcessorRig rig;
    applyAudibleSettings (rig);
    rig.prepare (rate, blockSize);
    rig.run (makeNoise (2, blockSize * 12, 41, level), blockSize);

    // Twice, so that the buffers of the first resume are no excuse the second time.
    for (int round = 0; round < 2; ++round)
    {
        runBypassed (GetParam(), rig, 2);

        auto block = makeNoise (2, blockSize, 43, level);
        juce::MidiBuffer midi;
        AllocationCounter newCounter;
        MallocCounter mallocCounter;
        LockCounter lockCounter;
        rig.processor->processBlock (block, midi);

        EXPECT_EQ (newCounter.getCount(), 0u) << "round " << round;
        EXPECT_EQ (mallocCounter.getCount(), 0u) << "round " << round;
        EXPECT_EQ (lockCounter.getCount(), 0u) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P (EqProcessor, BypassResume, ::testing::ValuesIn (bypassWays), CaseName());
} // namespace
