// A band boost through a real host: the middle band of section 1 is set by its parameters (1000 Hz,
// type B, +12 dB) in headless Ardour 7, the session is saved and re-opened (a new instance restores
// the state, the type included) and rendered. The level of a 1 kHz tone in the rendered output
// must be what the embedded bank's responses predict, with the boost and with the band at 0 dB,
// for the VST3 and the LV2 bundle.

#include "HostCommand.h"
#include "engine/ResponseBank.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numSamples = 48000;
constexpr double toneFrequency = 1000.0;
constexpr float toneLevel = 0.1f;

enum class Format { vst3, lv2 };

// The settings as the two formats take them: VST3 by the parameter's place in the host's list
// and its normalised value, LV2 by id and plain value.
juce::String parameterText (Format format, int middleGainDb)
{
    if (format == Format::vst3)
        return "#20=" + juce::String ((toneFrequency - 500.0) / 3500.0, 12)   // frequency_1_2, 500..4000 Hz
             + ";#41=0.2"                                                      // type_1_2: index 1 of 0..5, "B"
             + ";#44=" + juce::String ((middleGainDb + 20.0) / 40.0, 12);      // gain_1_2, -20..20 dB

    return "frequency_1_2=" + juce::String (toneFrequency) + ";type_1_2=1;gain_1_2=" + juce::String (middleGainDb);
}

// The complex gain of a response at the tone.
std::complex<double> toneGainOf (const juce::AudioBuffer<float>& response)
{
    const auto omega = 2.0 * juce::MathConstants<double>::pi * toneFrequency / sampleRate;
    std::complex<double> h;

    for (int n = 0; n < response.getNumSamples(); ++n)
        h += (double) response.getSample (0, n) * std::polar (1.0, -omega * n);

    return h;
}

// The tone's amplitude at the output as the bank predicts it: the three bands of section 1 (the
// high and low bands at their defaults, 6000 Hz and 30 Hz, type LE, 0 dB) with their make-up
// gains, summed, then the output trim at 48 kHz (-10.5 dB). Default routing: all through section 1.
double predictedAmplitude (const plenvox::ResponseBank& bank, int middleGainDb)
{
    const auto& high = *bank.getBandResponses (1).at (6000).at ("LE").at (0);
    const auto& middle = *bank.getBandResponses (2).at ((std::uint32_t) toneFrequency).at ("B").at (middleGainDb);
    const auto& low = *bank.getBandResponses (3).at (30).at ("LE").at (0);
    const auto minus3Db = std::pow (10.0, -0.15);
    const auto sum = toneGainOf (high) + toneGainOf (middle) * minus3Db + toneGainOf (low) * minus3Db;
    return std::abs (sum) * std::pow (10.0, 0.05 * -10.5) * toneLevel;
}

double measuredAmplitude (const juce::AudioBuffer<float>& output, int channel)
{
    // From a quarter of a second on: past the bands' five blocks of warm-up and their responses.
    const auto start = numSamples / 4;
    const auto length = numSamples - start;
    const auto omega = 2.0 * juce::MathConstants<double>::pi * toneFrequency / sampleRate;
    std::complex<double> sum;

    for (int n = start; n < numSamples; ++n)
        sum += (double) output.getSample (channel, n) * std::polar (1.0, -omega * n);

    return std::abs (sum) * 2.0 / length;
}

class HostBandBoost : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        work = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("plenvox-host-boost-" + juce::String ((int) GetParam()) + "-" + juce::String ((int) ::getpid()));
        work.deleteRecursively();
        ASSERT_TRUE (work.createDirectory());
    }

    void TearDown() override
    {
        if (! HasFailure())
            work.deleteRecursively();
    }

    // Renders the tone with the given middle-band gain into `rendered`. Every step that the next
    // one reads from is asserted, so a failed render ends the case instead of reading a file it
    // did not write.
    void render (int middleGainDb, juce::AudioBuffer<float>& rendered)
    {
        const auto input = work.getChildFile ("tone.wav");
        const auto output = work.getChildFile ("out" + juce::String (middleGainDb) + ".wav");

        if (! input.existsAsFile())
        {
            juce::AudioBuffer<float> tone (2, numSamples);

            for (int n = 0; n < numSamples; ++n)
                for (int c = 0; c < 2; ++c)
                    tone.setSample (c, n, toneLevel * (float) std::sin (2.0 * juce::MathConstants<double>::pi * toneFrequency * n / sampleRate));

            auto stream = input.createOutputStream();
            ASSERT_NE (stream, nullptr) << input.getFullPathName();
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, numSamples));
        }

        const auto format = GetParam();
        const std::vector<std::string> command {
            "bash", PLENVOX_SOURCE_DIR "/tools/ardour/render.sh",
            format == Format::vst3 ? "vst3" : "lv2",
            format == Format::vst3 ? PLENVOX_VST3_BUNDLE : PLENVOX_LV2_BUNDLE,
            format == Format::vst3 ? "Plenvox" : PLENVOX_LV2_URI,
            input.getFullPathName().toStdString(), output.getFullPathName().toStdString(),
            parameterText (format, middleGainDb).toStdString(),
            work.getChildFile ("ardour" + juce::String (middleGainDb)).getFullPathName().toStdString()
        };

        const auto result = plenvox::hosttest::runCommand (command);
        ASSERT_TRUE (result.succeeded()) << result.describe();

        auto stream = output.createInputStream();
        ASSERT_NE (stream, nullptr) << "no output at " << output.getFullPathName();
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
        ASSERT_NE (reader, nullptr) << output.getFullPathName();
        ASSERT_EQ (reader->numChannels, 2u);
        ASSERT_EQ (reader->lengthInSamples, numSamples);

        rendered.setSize (2, numSamples);
        ASSERT_TRUE (reader->read (&rendered, 0, numSamples, 0, true, true));
    }

    juce::File work;
};

TEST_P (HostBandBoost, ShowsInTheRenderedSpectrumAfterReopening)
{
    plenvox::ResponseBank bank (sampleRate);
    bank.loadAll();

    juce::AudioBuffer<float> boosted, flat;
    ASSERT_NO_FATAL_FAILURE (render (12, boosted));
    ASSERT_NO_FATAL_FAILURE (render (0, flat));

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c);
        const auto boostedDb = 20.0 * std::log10 (measuredAmplitude (boosted, c) / predictedAmplitude (bank, 12));
        const auto flatDb = 20.0 * std::log10 (measuredAmplitude (flat, c) / predictedAmplitude (bank, 0));
        EXPECT_NEAR (boostedDb, 0.0, 0.05);
        EXPECT_NEAR (flatDb, 0.0, 0.05);
        EXPECT_GT (20.0 * std::log10 (measuredAmplitude (boosted, c) / measuredAmplitude (flat, c)), 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Ardour, HostBandBoost, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param == Format::vst3 ? "Vst3" : "Lv2"); });
} // namespace
