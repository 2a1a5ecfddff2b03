// A stepped automation lane of three points in a real host: section 1's middle band (1000 Hz,
// type B) has its gain automated 0, +20 and -20 dB in three equal parts of a 1 kHz tone, in
// headless Ardour 7, VST3 and LV2. The driver must accept the lane after re-opening the session
// (Ardour evaluates such a lane at an inner point to the previous value, although it plays it on
// time), and each part must sound as the bank's response of its gain predicts.

#include "HostCommand.h"
#include "HostRender.h"
#include "HostTestCase.h"
#include "HostTone.h"
#include "HostWav.h"
#include "engine/ResponseBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace plenvox::hosttest;

constexpr Tone tone { 48000.0, 1000.0, 0.1f };
constexpr int partLength = 96000;
constexpr int numSamples = 3 * partLength;

// How long after the start of a part the measurement waits: the band's five blocks of warm-up at
// the host's block size and the length of its response, with room to spare. A whole number of
// the tone's periods, like the windows.
constexpr int settle = 12000;

struct LaneCase
{
    const char* name;
    bool vst3;
    // The fixed settings and the lane as the format takes them: VST3 by the parameter's place in
    // the host's list and normalised values, LV2 by id and plain values.
    const char* parameters;
    const char* lane;
};

const LaneCase cases[] = {
    { "Vst3", true, "#20=0.142857142857;#41=0.2", "#44=0:0.5,96000:1,192000:0" }, // frequency_1_2 1000 Hz, type_1_2 "B", gain_1_2
    { "Lv2", false, "frequency_1_2=1000;type_1_2=1", "gain_1_2=0:0,96000:20,192000:-20" },
};

class HostSteppedLane : public HostTestCase<LaneCase>
{
};

TEST_P (HostSteppedLane, EveryPartSoundsAtItsGain)
{
    const auto& c = GetParam();
    const auto input = work.getChildFile ("tone.wav");
    const auto output = work.getChildFile ("out.wav");

    ASSERT_NO_FATAL_FAILURE (writeStereoWav (input, makeToneSignal (tone, numSamples), tone.sampleRate));

    const auto result = runCommand (renderCommand (c.vst3 ? Format::vst3 : Format::lv2, input, output, c.parameters,
                                                   work.getChildFile ("ardour"), { "--automate", c.lane }));
    ASSERT_TRUE (result.succeeded()) << result.describe();

    juce::AudioBuffer<float> rendered;
    ASSERT_NO_FATAL_FAILURE (readStereoWav (output, rendered, tone.sampleRate, numSamples));

    plenvox::ResponseBank bank (tone.sampleRate);
    bank.loadAll();

    const int gains[] = { 0, 20, -20 };
    for (int part = 0; part < 3; ++part)
    {
        const auto predicted = predictedToneAmplitude (bank, tone, 1000, "B", gains[part]);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto measured = measuredToneAmplitude (rendered, ch, part * partLength + settle, (part + 1) * partLength, tone);
            EXPECT_NEAR (20.0 * std::log10 (measured / predicted), 0.0, 0.05)
                << "part " << part << " (" << gains[part] << " dB), channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Ardour, HostSteppedLane, ::testing::ValuesIn (cases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
