// Host automation in a real host: section 1's middle band (1000 Hz, type B) has its gain automated
// in headless Ardour 7, a step from 0 to +20 dB halfway through a 1 kHz tone. The session is saved,
// re-opened and exported twice, in VST3 and LV2. The first half must sound as the bank's response
// at 0 dB predicts and the second half, once the band has taken the new response over, as the one
// at +20 dB. The two exports of the one session must be the same, up to exactly what Ardour's
// export can change: now and then it cuts an export into blocks that begin 16 samples later on the
// timeline, which moves the band's take-over, a block boundary, 16 samples later too, and the
// rounding of the convolutions by a few units in the last place (see HostRenderDifference.h). A
// change that took effect at another block, a glitch or a shifted render fails.

#include "HostCommand.h"
#include "HostRender.h"
#include "HostRenderDifference.h"
#include "HostTestCase.h"
#include "HostTone.h"
#include "HostWav.h"
#include "engine/ResponseBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace
{
using namespace plenvox::hosttest;

constexpr Tone tone { 48000.0, 1000.0, 0.1f };
constexpr int numSamples = 96000;
constexpr int stepAt = numSamples / 2;

// How long after the start and after the step the measurement waits: the band's five blocks of
// warm-up at the host's block size and the length of its response, with room to spare. A whole
// number of the tone's periods, like the windows.
constexpr int settle = 12000;

// The tone's period in samples, and how much later Ardour's export may begin its blocks on the
// timeline in one export than in another.
constexpr int period = 48;
static_assert (period * tone.frequency == tone.sampleRate);
constexpr int blockShift = 16;


// The fixed settings and the lane as the two formats take them: VST3 by the parameter's place in
// the host's list and normalised values, LV2 by id and plain values.
struct Session
{
    juce::String parameters, lane;
};

Session sessionFor (Format format)
{
    if (format == Format::vst3)
        return { "#20=" + juce::String ((tone.frequency - 500.0) / 3500.0, 12)   // frequency_1_2, 500..4000 Hz
                     + ";#41=0.2",                                              // type_1_2: index 1 of 0..5, "B"
                 "#44=0:0.5," + juce::String (stepAt) + ":1" };                 // gain_1_2, -20..20 dB: 0, then +20

    return { "frequency_1_2=" + juce::String (tone.frequency) + ";type_1_2=1",
             "gain_1_2=0:0," + juce::String (stepAt) + ":20" };
}

class HostAutomation : public HostTestCase<Format>
{
};

TEST_P (HostAutomation, GainStepBoostsTheSecondHalfAndExportsRepeat)
{
    const auto format = GetParam();
    const auto input = work.getChildFile ("tone.wav");
    const auto first = work.getChildFile ("out.wav");
    const auto second = work.getChildFile ("out.2.wav");

    ASSERT_NO_FATAL_FAILURE (writeStereoWav (input, makeToneSignal (tone, numSamples), tone.sampleRate));

    const auto session = sessionFor (format);
    const auto command = renderCommand (format, input, first, session.parameters.toStdString(), work.getChildFile ("ardour"),
                                        { "--automate", session.lane.toStdString(), "--exports", "2" });

    const auto result = runCommand (command);
    ASSERT_TRUE (result.succeeded()) << result.describe();

    juce::AudioBuffer<float> once, again;
    ASSERT_NO_FATAL_FAILURE (readStereoWav (first, once, tone.sampleRate, numSamples));
    ASSERT_NO_FATAL_FAILURE (readStereoWav (second, again, tone.sampleRate, numSamples));

    // The two exports, sample for sample: equal up to rounding (see roundingTolerance), but for
    // one take-over 16 samples apart. The largest difference is printed whatever the outcome.
    const auto roundingOnly = roundingTolerance (once, again);
    std::cout << "The two exports compared:\n" << compareRenders (once, again, roundingOnly).describe();

    EXPECT_EQ (unexplainedTakeOverDifference (once, again, roundingOnly, period, blockShift, stepAt), "")
        << "the exports, " << first.getFullPathName() << " and " << second.getFullPathName()
        << ", differ by more than a take-over " << blockShift << " samples later";

    // The level before and after the step, against the bank's responses at 0 and +20 dB.
    plenvox::ResponseBank bank (tone.sampleRate);
    bank.loadAll();
    const auto flatAmplitude = predictedToneAmplitude (bank, tone, 1000, "B", 0);
    const auto boostedAmplitude = predictedToneAmplitude (bank, tone, 1000, "B", 20);

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c);
        const auto before = measuredToneAmplitude (once, c, settle, stepAt, tone);
        const auto after = measuredToneAmplitude (once, c, stepAt + settle, numSamples, tone);
        const auto decibels = [] (double ratio) { return 20.0 * std::log10 (ratio); };
        EXPECT_NEAR (decibels (before / flatAmplitude), 0.0, 0.05) << "before the step";
        EXPECT_NEAR (decibels (after / boostedAmplitude), 0.0, 0.05)
            << "after the step; the level there is " << decibels (after / flatAmplitude)
            << " dB from the band's response at 0 dB, and the +20 dB response is "
            << decibels (boostedAmplitude / flatAmplitude) << " dB from it";
    }
}

INSTANTIATE_TEST_SUITE_P (Ardour, HostAutomation, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param == Format::vst3 ? "Vst3" : "Lv2"); });
} // namespace
