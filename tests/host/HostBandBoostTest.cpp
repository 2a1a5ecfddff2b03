// A band boost through a real host: the middle band of section 1 is set by its parameters (1000 Hz,
// type B, +12 dB) in headless Ardour 7, the session is saved and re-opened (a new instance restores
// the state, the type included) and rendered. The level of a 1 kHz tone in the rendered output
// must be what the embedded bank's responses predict, with the boost and with the band at 0 dB,
// for the VST3 and the LV2 bundle.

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
constexpr int numSamples = 48000;


// The settings as the two formats take them: VST3 by the parameter's place in the host's list
// and its normalised value, LV2 by id and plain value.
juce::String parameterText (Format format, int middleGainDb)
{
    if (format == Format::vst3)
        return "#20=" + juce::String ((tone.frequency - 500.0) / 3500.0, 12)   // frequency_1_2, 500..4000 Hz
             + ";#41=0.2"                                                     // type_1_2: index 1 of 0..5, "B"
             + ";#44=" + juce::String ((middleGainDb + 20.0) / 40.0, 12);     // gain_1_2, -20..20 dB

    return "frequency_1_2=" + juce::String (tone.frequency) + ";type_1_2=1;gain_1_2=" + juce::String (middleGainDb);
}

class HostBandBoost : public HostTestCase<Format>
{
protected:
    // Renders the tone with the given middle-band gain into `rendered`.
    void render (int middleGainDb, juce::AudioBuffer<float>& rendered)
    {
        const auto input = work.getChildFile ("tone.wav");
        const auto output = work.getChildFile ("out" + juce::String (middleGainDb) + ".wav");

        if (! input.existsAsFile())
        {
            ASSERT_NO_FATAL_FAILURE (writeStereoWav (input, makeToneSignal (tone, numSamples), tone.sampleRate));
        }

        const auto format = GetParam();
        const auto command = renderCommand (format, input, output, parameterText (format, middleGainDb).toStdString(),
                                            work.getChildFile ("ardour" + juce::String (middleGainDb)));

        const auto result = runCommand (command);
        ASSERT_TRUE (result.succeeded()) << result.describe();
        ASSERT_NO_FATAL_FAILURE (readStereoWav (output, rendered, tone.sampleRate, numSamples));
    }
};

TEST_P (HostBandBoost, ShowsInTheRenderedSpectrumAfterReopening)
{
    plenvox::ResponseBank bank (tone.sampleRate);
    bank.loadAll();

    juce::AudioBuffer<float> boosted, flat;
    ASSERT_NO_FATAL_FAILURE (render (12, boosted));
    ASSERT_NO_FATAL_FAILURE (render (0, flat));

    // From a quarter of a second on: past the bands' five blocks of warm-up and their responses.
    const auto measure = [] (const juce::AudioBuffer<float>& output, int channel)
    { return measuredToneAmplitude (output, channel, numSamples / 4, numSamples, tone); };

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c);
        const auto boostedDb = 20.0 * std::log10 (measure (boosted, c) / predictedToneAmplitude (bank, tone, 1000, "B", 12));
        const auto flatDb = 20.0 * std::log10 (measure (flat, c) / predictedToneAmplitude (bank, tone, 1000, "B", 0));
        EXPECT_NEAR (boostedDb, 0.0, 0.05);
        EXPECT_NEAR (flatDb, 0.0, 0.05);
        EXPECT_GT (20.0 * std::log10 (measure (boosted, c) / measure (flat, c)), 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Ardour, HostBandBoost, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param == Format::vst3 ? "Vst3" : "Lv2"); });
} // namespace
