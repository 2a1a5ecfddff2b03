/*
 * Writes and reads the stereo 32-bit float WAV files passed to and from the host. The writer
 * refuses anything but two channels and checks every step. The reader checks channel count, rate
 * and length against what the caller expects before filling its buffer, so a render of the wrong
 * shape fails rather than being padded or cut.
 */
#include "HostWav.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <memory>

namespace plenvox::hosttest
{
void writeStereoWav (const juce::File& file, const juce::AudioBuffer<float>& signal, double sampleRate)
{
    ASSERT_EQ (signal.getNumChannels(), 2);
    // JUCE's file output stream writes after any existing content, so an old file would otherwise
    // come before the new WAV.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr) << file.getFullPathName();

    // 32-bit WAV from JUCE is IEEE float: values beyond full scale survive.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    // Released only once the writer exists: the writer now deletes the stream, and a failed
    // creation leaves it to the unique_ptr.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples())) << file.getFullPathName();
}

void readStereoWav (const juce::File& file, juce::AudioBuffer<float>& signal, double sampleRate, int expectedLength)
{
    // JUCE's WAV reader dereferences the stream it is given: a missing file must stop here.
    auto stream = file.createInputStream();
    ASSERT_NE (stream, nullptr) << "no file at " << file.getFullPathName();
    // true: the reader takes over the stream and deletes it.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    ASSERT_NE (reader, nullptr) << "not a WAV file: " << file.getFullPathName();
    ASSERT_EQ (reader->numChannels, 2u) << file.getFullPathName();
    ASSERT_EQ (reader->sampleRate, sampleRate) << file.getFullPathName();
    ASSERT_EQ (reader->lengthInSamples, expectedLength) << file.getFullPathName();

    // The buffer is resized to the checked shape, and the read fills both channels from sample 0.
    signal.setSize (2, expectedLength);
    ASSERT_TRUE (reader->read (&signal, 0, expectedLength, 0, true, true)) << file.getFullPathName();
}
} // namespace plenvox::hosttest
