// A band switched off stays off when the session is reopened: in headless Ardour 7 the middle band
// of section 1 is set to a boost (1000 Hz, type B, +12 dB) and switched off, the session is saved,
// re-opened and rendered by a new process that restores the plug-in's state. The band must pass
// its copy unprocessed, so a 1 kHz tone comes out at the level of the high and low bands' responses
// from the bank plus the unprocessed copy, not at the level of the boost.

#include "HostCommand.h"
#include "HostRender.h"
#include "HostTestCase.h"
#include "HostTone.h"
#include "HostWav.h"
#include "engine/ResponseBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace
{
using namespace plenvox::hosttest;

constexpr double sampleRate = 48000.0;
constexpr double toneFrequency = 1000.0;
constexpr float toneLevel = 0.1f;
constexpr int numSamples = 48000;


// VST3 by place in the host's list and normalised value, LV2 by id and plain value.
std::string parameterText (Format format)
{
    if (format == Format::vst3)
        return "#20=" + juce::String ((toneFrequency - 500.0) / 3500.0, 12).toStdString() // frequency_1_2, 500..4000 Hz
             + ";#41=0.2"                                                                // type_1_2: index 1 of 0..5, "B"
             + ";#44=0.8"                                                                // gain_1_2: +12 of -20..20 dB
             + ";#50=0";                                                                 // active_1_2: off

    return "frequency_1_2=1000;type_1_2=1;gain_1_2=12;active_1_2=0";
}

// The complex gain of a response at the tone.
std::complex<double> gainAtTone (const juce::AudioBuffer<float>& response)
{
    const auto omega = 2.0 * juce::MathConstants<double>::pi * toneFrequency / sampleRate;
    std::complex<double> h;

    for (int n = 0; n < response.getNumSamples(); ++n)
        h += (double) response.getSample (0, n) * std::polar (1.0, -omega * n);

    return h;
}

// The tone's amplitude in samples [start, end) of one channel, by a single DFT bin.
double measuredAmplitude (const juce::AudioBuffer<float>& output, int channel, int start, int end)
{
    const auto omega = 2.0 * juce::MathConstants<double>::pi * toneFrequency / sampleRate;
    std::complex<double> sum;

    for (int n = start; n < end; ++n)
        sum += (double) output.getSample (channel, n) * std::polar (1.0, -omega * n);

    return std::abs (sum) * 2.0 / (end - start);
}

class HostSavedBandOff : public HostTestCase<Format> {};

TEST_P (HostSavedBandOff, StaysOffAfterReopening)
{
    const auto input = work.getChildFile ("tone.wav");
    const auto output = work.getChildFile ("out.wav");
    juce::AudioBuffer<float> signal (2, numSamples);

    for (int n = 0; n < numSamples; ++n)
        for (int c = 0; c < 2; ++c)
            signal.setSample (c, n, toneLevel * (float) std::sin (2.0 * juce::MathConstants<double>::pi * toneFrequency * n / sampleRate));

    ASSERT_NO_FATAL_FAILURE (writeStereoWav (input, signal, sampleRate));

    const auto format = GetParam();
    const auto command = renderCommand (format, input, output, parameterText (format), work.getChildFile ("ardour"));

    const auto result = runCommand (command);
    ASSERT_TRUE (result.succeeded()) << result.describe();
    juce::AudioBuffer<float> rendered;
    ASSERT_NO_FATAL_FAILURE (readStereoWav (output, rendered, sampleRate, numSamples));

    // Default routing: both outputs are section 1's sum. The high and low bands at their defaults
    // (6000 Hz and 30 Hz, LE, 0 dB; the low band 3 dB down), the middle band's copy unprocessed
    // and unscaled, then the output trim at 48 kHz (-10.5 dB).
    plenvox::ResponseBank bank (sampleRate);
    bank.loadAll();
    const auto minus3Db = std::pow (10.0, -0.15);
    const auto trim = std::pow (10.0, -10.5 / 20.0);
    const auto high = gainAtTone (*bank.getBandResponses (1).at (6000).at ("LE").at (0));
    const auto low = gainAtTone (*bank.getBandResponses (3).at (30).at ("LE").at (0)) * minus3Db;
    const auto boost = gainAtTone (*bank.getBandResponses (2).at (1000).at ("B").at (12)) * minus3Db;
    const auto bandOff = std::abs (high + 1.0 + low) * trim * toneLevel;
    const auto bandOn = std::abs (high + boost + low) * trim * toneLevel;
    ASSERT_GT (std::abs (decibels (bandOn / bandOff)), 1.0); // the case tells the two apart

    // From a quarter of a second on: past the bands' warm-up and their responses.
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (decibels (measuredAmplitude (rendered, c, numSamples / 4, numSamples) / bandOff), 0.0, 0.05)
            << "channel " << c << "; with the band on it would read " << decibels (bandOn / bandOff) << " dB";
}

INSTANTIATE_TEST_SUITE_P (Ardour, HostSavedBandOff, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param == Format::vst3 ? "Vst3" : "Lv2"); });
} // namespace
