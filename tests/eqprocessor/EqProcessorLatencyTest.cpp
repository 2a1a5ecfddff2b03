// The processor is as free of latency as it reports: with the embedded bank at the defaults, an
// impulse comes out where it went in (within 2 samples of the reported latency, which is zero) at
// the common host rates, whatever the bank's resampling to the rate does.

#include "helpers/ImpulseOnset.h"
#include "helpers/ProcessorRig.h"

#include <cstdlib>

using namespace plenvox::test;

namespace
{
struct RateCase
{
    const char* name;
    double sampleRate;
};

class ImpulseOnset : public ::testing::TestWithParam<RateCase> {};

TEST_P (ImpulseOnset, StartsAtTheReportedLatency)
{
    const auto sampleRate = GetParam().sampleRate;
    constexpr int blockSize = 512;
    // Well after the bands' switch to their responses (five blocks), and off a block boundary.
    constexpr int impulseAt = blockSize * 12 + 37;
    const int length = impulseAt + (int) sampleRate / 20;

    ProcessorRig rig;
    rig.prepare (sampleRate, blockSize);

    // Half scale: below the soft clip, which acts above 0 dB only.
    juce::AudioBuffer<float> input (2, length);
    input.clear();
    for (int c = 0; c < 2; ++c)
        input.setSample (c, impulseAt, 0.5f);

    const auto output = rig.run (input, blockSize);
    const auto latency = rig.processor->getLatencySamples();
    EXPECT_EQ (latency, 0);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (output.getMagnitude (c, 0, impulseAt), 0.0f) << "channel " << c << ": sound before the impulse";

        const auto onset = impulseOnset (output.getReadPointer (c), impulseAt, length);
        ASSERT_GE (onset, 0) << "channel " << c << ": no response to the impulse";
        EXPECT_LE (std::abs (onset - latency), 2)
            << "channel " << c << ": the impulse starts " << onset << " samples after it went in ("
            << 1000.0 * onset / sampleRate << " ms), the reported latency is " << latency;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ImpulseOnset,
                          ::testing::Values (RateCase { "At44k1", 44100.0 }, RateCase { "At48k", 48000.0 },
                                             RateCase { "At88k2", 88200.0 }, RateCase { "At96k", 96000.0 }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
