// The float WAV files that the render driver writes (tools/ardour/marker.pl: the marker it plays
// into the session, and each render it takes out of an export, the demo's included) carry the
// header that the WAVE format defines for IEEE float data: a format chunk of 18 bytes with format
// tag 3 and cbSize 0, then a fact chunk with the length in frames, then the data. sox reads them
// without a warning, and the framework's reader reads back every sample to the bit.

#include "HostCommand.h"
#include "HostTestCase.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace plenvox::hosttest;

const std::string markerScript = PLENVOX_SOURCE_DIR "/tools/ardour/marker.pl";

// The header's bytes as the WAVE format lays them out, all numbers little-endian.
std::vector<std::uint8_t> standardFloatHeader (int channels, int rate, int frames)
{
    std::vector<std::uint8_t> bytes;
    const auto text = [&] (const char* id) { bytes.insert (bytes.end(), id, id + 4); };
    const auto u16 = [&] (std::uint32_t v) { for (int i = 0; i < 2; ++i) bytes.push_back ((std::uint8_t) (v >> (8 * i))); };
    const auto u32 = [&] (std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back ((std::uint8_t) (v >> (8 * i))); };
    const auto dataBytes = (std::uint32_t) (frames * channels * 4);

    text ("RIFF");
    u32 (4 + (8 + 18) + (8 + 4) + (8 + dataBytes)); // everything after this field
    text ("WAVE");
    text ("fmt ");
    u32 (18);
    u16 (3);                                         // WAVE_FORMAT_IEEE_FLOAT
    u16 ((std::uint32_t) channels);
    u32 ((std::uint32_t) rate);
    u32 ((std::uint32_t) (rate * channels * 4));     // average bytes per second
    u16 ((std::uint32_t) (channels * 4));            // block align: one frame
    u16 (32);                                        // bits per sample
    u16 (0);                                         // cbSize: no extension
    text ("fact");
    u32 (4);
    u32 ((std::uint32_t) frames);                    // sample frames per channel
    text ("data");
    u32 (dataBytes);
    return bytes;
}

struct HeaderCase
{
    const char* name;
    // "make": the marker file, mono; "take": the render out of a three-channel export, stereo.
    const char* mode;
    int rate;
    int frames;
};

const HeaderCase cases[] = {
    { "MarkerAt48k", "make", 48000, 4800 },
    { "MarkerAt44k1OddLength", "make", 44100, 4411 },
    { "RenderAt48k", "take", 48000, 4800 },
    { "RenderAt96kOddLength", "take", 96000, 9601 },
};

class HostWavHeader : public HostTestCase<HeaderCase>
{
};

TEST_P (HostWavHeader, IsTheStandardOneForFloatDataAndReadsWithoutWarnings)
{
    const auto& c = GetParam();
    const auto markerAt = c.frames / 2;
    const auto file = work.getChildFile ("out.wav");
    const auto channels = std::string (c.mode) == "make" ? 1 : 2;

    // What the file must hold: the marker's single 1.0, or the export's first two channels.
    juce::AudioBuffer<float> expected (channels, c.frames);
    expected.clear();

    if (channels == 1)
    {
        expected.setSample (0, markerAt, 1.0f);
        const auto made = runCommand ({ "perl", markerScript, "make", file.getFullPathName().toStdString(),
                                        std::to_string (c.rate), std::to_string (c.frames), std::to_string (markerAt) });
        ASSERT_TRUE (made.succeeded()) << made.describe();
    }
    else
    {
        // An export as Ardour writes one: three float channels, the marker in place on the third;
        // beyond full scale and tiny values on the first two.
        juce::AudioBuffer<float> exported (3, c.frames);
        exported.clear();
        exported.setSample (2, markerAt, 1.0f);

        for (int n = 0; n < c.frames; ++n)
        {
            expected.setSample (0, n, 3.5f * (float) (n % 7) - 8.0f);
            expected.setSample (1, n, 1.0e-30f * (float) (n + 1));
            exported.copyFrom (0, n, expected, 0, n, 1);
            exported.copyFrom (1, n, expected, 1, n, 1);
        }

        const auto exportFile = work.getChildFile ("export.wav");
        auto stream = exportFile.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), c.rate, 3, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (exported, 0, c.frames));
        writer.reset();

        const auto taken = runCommand ({ "perl", markerScript, "take", exportFile.getFullPathName().toStdString(),
                                         file.getFullPathName().toStdString(), std::to_string (markerAt) });
        ASSERT_TRUE (taken.succeeded()) << taken.describe();
    }

    // The header, byte for byte, and nothing but the samples after it.
    juce::MemoryBlock contents;
    ASSERT_TRUE (file.loadFileAsData (contents));
    const auto header = standardFloatHeader (channels, c.rate, c.frames);
    ASSERT_EQ (contents.getSize(), header.size() + (size_t) (c.frames * channels * 4));
    const auto* bytes = static_cast<const std::uint8_t*> (contents.getData());

    for (size_t i = 0; i < header.size(); ++i)
        EXPECT_EQ ((int) bytes[i], (int) header[i]) << "header byte " << i;

    // sox and soxi read the header without a warning ("wave header missing extended part of fmt
    // chunk" for a format chunk of 16 bytes).
    for (const auto& command : { std::vector<std::string> { "sox", "--i", file.getFullPathName().toStdString() },
                                                    std::vector<std::string> { "soxi", file.getFullPathName().toStdString() } })
    {
        const auto info = runCommand (command);
        EXPECT_TRUE (info.succeeded()) << info.describe();
        EXPECT_EQ (info.output.find ("WARN"), std::string::npos) << command[0] << ": " << info.output;
        EXPECT_NE (info.output.find ("32-bit Floating Point PCM"), std::string::npos) << command[0] << ": " << info.output;
    }

    // The framework's reader: every sample back to the bit.
    auto input = file.createInputStream();
    ASSERT_NE (input, nullptr);
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (input.release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ ((int) reader->numChannels, channels);
    ASSERT_EQ (reader->sampleRate, (double) c.rate);
    ASSERT_EQ (reader->lengthInSamples, c.frames);
    juce::AudioBuffer<float> read (channels, c.frames);
    ASSERT_TRUE (reader->read (&read, 0, c.frames, 0, true, true));

    int wrong = 0;
    for (int ch = 0; ch < channels; ++ch)
        for (int n = 0; n < c.frames; ++n)
            wrong += read.getSample (ch, n) != expected.getSample (ch, n) ? 1 : 0;

    EXPECT_EQ (wrong, 0) << "samples that differ from what was written";
}

INSTANTIATE_TEST_SUITE_P (RenderDriver, HostWavHeader, ::testing::ValuesIn (cases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
