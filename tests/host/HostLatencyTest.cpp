// Latency in a real host: an impulse through the LV2 at its defaults in headless Ardour 7, at
// 44.1, 48, 88.2 and 96 kHz. A host compensates the latency a plug-in reports; sound delayed by
// more than that leaves the track late against the others. The plug-in reports none, so the
// exported impulse must start where it went in, within 2 samples.

#include "HostCommand.h"
#include "HostRender.h"
#include "HostTestCase.h"
#include "HostWav.h"
#include "helpers/ImpulseOnset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace plenvox::hosttest;

struct RateCase
{
    const char* name;
    double sampleRate;
};

const RateCase rates[] = {
    { "At44k1", 44100.0 }, { "At48k", 48000.0 }, { "At88k2", 88200.0 }, { "At96k", 96000.0 },
};

class HostLatency : public HostTestCase<RateCase>
{
};

TEST_P (HostLatency, ImpulseStartsWhereItWentIn)
{
    const auto sampleRate = GetParam().sampleRate;
    const auto numSamples = (int) sampleRate;
    // Half a second in: long after the bands' switch to their responses, off any block boundary.
    const auto impulseAt = numSamples / 2 + 37;

    const auto input = work.getChildFile ("impulse.wav");
    const auto output = work.getChildFile ("out.wav");

    // Half scale: below the soft clip, which acts above 0 dB only.
    juce::AudioBuffer<float> signal (2, numSamples);
    signal.clear();
    for (int ch = 0; ch < 2; ++ch)
        signal.setSample (ch, impulseAt, 0.5f);

    ASSERT_NO_FATAL_FAILURE (writeStereoWav (input, signal, sampleRate));

    const auto result = runCommand (renderCommand (Format::lv2, input, output, "", work.getChildFile ("ardour")));
    ASSERT_TRUE (result.succeeded()) << result.describe();

    juce::AudioBuffer<float> rendered;
    ASSERT_NO_FATAL_FAILURE (readStereoWav (output, rendered, sampleRate, numSamples));

    // The onset is sought from the file's start, so that an export that came out early fails too.
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto found = plenvox::test::impulseOnset (rendered.getReadPointer (ch), 0, numSamples);
        ASSERT_GE (found, 0) << "channel " << ch << ": silent";
        const auto onset = found - impulseAt;
        EXPECT_LE (std::abs (onset), 2) << "channel " << ch << ": the impulse starts " << onset << " samples after it went in ("
                                        << 1000.0 * onset / sampleRate << " ms)";
    }
}

INSTANTIATE_TEST_SUITE_P (Ardour, HostLatency, ::testing::ValuesIn (rates),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
