// Stereo 32-bit float WAV files for the host tests. Each function asserts every step, so a caller
// wraps it in ASSERT_NO_FATAL_FAILURE and never goes on with a file that was not written or read.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace plenvox::hosttest
{
void writeStereoWav (const juce::File& file, const juce::AudioBuffer<float>& signal, double sampleRate);

// Reads `file` into `signal`; it must hold two channels of `expectedLength` samples at `sampleRate`.
void readStereoWav (const juce::File& file, juce::AudioBuffer<float>& signal, double sampleRate, int expectedLength);
} // namespace plenvox::hosttest
