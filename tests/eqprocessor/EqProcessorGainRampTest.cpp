// Automated output gains and band trims: a gain that changes between two blocks moves linearly
// across the second block, from the old factor at its first sample towards the new one, instead
// of stepping at the block's start (a zipper at every block of an automation lane); a gain that
// holds is applied exactly as one factor.
//
// Three processors hear the same noise: one holds the old value, one the new, and one changes
// from the old to the new between two blocks. Their difference gives the factor that the changing
// one applied at each sample, as a fraction of the way from the old gain to the new.

#include "../eq/CaseName.h"
#include "helpers/ProcessorRig.h"

#include <cmath>
#include <ostream>

using namespace plenvox::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int changeBlock = 10; // past the bands' warm-up
constexpr int numBlocks = 14;

struct RampCase
{
    std::string name;
    bool monoOutput;
    const char* id;
    float from, to; // dB
    int channel;    // the output channel the gain reaches
    friend void PrintTo (const RampCase& c, std::ostream* os) { *os << c.name; }
};

class GainRamp : public ::testing::TestWithParam<RampCase> {};

// A rig with audible bands in both sections (linked left/right: section 1 on the left output,
// section 2 on the right), prepared, with the case's gain at `value`.
void prepareRig (const ProcessorRig& rig, const RampCase& c, float value)
{
    if (c.monoOutput)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (rig.processor->setBusesLayout (layout));
    }

    applyDistinctBandSettings (rig);
    rig.set ("frequency_2_2", 1000.0f);
    rig.setType (2, 2, "B");
    rig.set ("gain_2_2", 12.0f);
    rig.setMode ("L", true);
    rig.set (c.id, value);
    rig.prepare (rate, blockSize);
}

// Runs the noise block by block; before block `changeAt` the gain is set to `to`.
juce::AudioBuffer<float> runChanging (const ProcessorRig& rig, const juce::AudioBuffer<float>& input, const RampCase& c, int changeAt)
{
    auto output = input;

    for (int b = 0; b < numBlocks; ++b)
    {
        if (b == changeAt)
            rig.set (c.id, c.to);

        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), b * blockSize, blockSize);
        rig.process (block);
    }

    return output;
}

TEST_P (GainRamp, ChangeRampsAcrossOneBlockAndHoldsBitExactly)
{
    const auto& c = GetParam();
    ProcessorRig changing, before, after;
    ASSERT_NO_FATAL_FAILURE (prepareRig (changing, c, c.from));
    ASSERT_NO_FATAL_FAILURE (prepareRig (before, c, c.from));
    ASSERT_NO_FATAL_FAILURE (prepareRig (after, c, c.to));

    const auto input = makeNoise (c.monoOutput ? 1 : 2, blockSize * numBlocks, 53, 0.1f);
    const auto out = runChanging (changing, input, c, changeBlock);
    const auto old = runChanging (before, input, c, numBlocks);
    const auto target = runChanging (after, input, c, numBlocks);

    // While the gain holds, the output is exactly that of a processor that always held it.
    const auto rampStart = changeBlock * blockSize, rampEnd = rampStart + blockSize;

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        if (i < rampStart)
        {
            ASSERT_EQ (out.getSample (c.channel, i), old.getSample (c.channel, i)) << "sample " << i;
        }
        else if (i >= rampEnd)
        {
            ASSERT_EQ (out.getSample (c.channel, i), target.getSample (c.channel, i)) << "sample " << i;
        }
    }

    // In the block of the change, sample k of n is k / n of the way from the old gain to the new:
    // every step is the ramp's slope, 1 / n of the change, and none is larger.
    auto largest = 0.0;
    for (int i = rampStart; i < rampEnd; ++i)
        largest = juce::jmax (largest, std::abs ((double) target.getSample (c.channel, i) - old.getSample (c.channel, i)));

    ASSERT_GT (largest, 1.0e-3);
    int checked = 0, worstSample = -1;
    auto worstError = 0.0, worstFraction = 0.0;

    for (int i = rampStart; i < rampEnd; ++i)
    {
        const auto whole = (double) target.getSample (c.channel, i) - old.getSample (c.channel, i);

        if (std::abs (whole) < 0.05 * largest)
            continue; // too small a difference to measure the factor by

        const auto fraction = ((double) out.getSample (c.channel, i) - old.getSample (c.channel, i)) / whole;
        const auto error = std::abs (fraction - (double) (i - rampStart) / blockSize);
        ++checked;

        if (error > worstError)
        {
            worstError = error;
            worstSample = i - rampStart;
            worstFraction = fraction;
        }
    }

    EXPECT_GT (checked, blockSize / 2);
    EXPECT_LE (worstError, 1.0e-3) << "sample " << worstSample << " of the block is " << worstFraction
                                   << " of the way to the new gain";
}

INSTANTIATE_TEST_SUITE_P (EqProcessor, GainRamp, ::testing::Values (
    RampCase { "LeftOutputGain",          false, "gain_L",   0.0f, -6.0f, 0 },
    RampCase { "RightOutputGain",         false, "gain_R",   -3.0f, 4.5f, 1 },
    RampCase { "MonoOutputGain",          true,  "gain",     0.0f, -9.0f, 0 },
    RampCase { "HighBandTrimOfSection1",  false, "out_1_1",  0.0f, -5.0f, 0 },
    RampCase { "MiddleBandTrimOfSection2", false, "out_2_2", 2.0f, -3.5f, 1 }),
    CaseName());
} // namespace
