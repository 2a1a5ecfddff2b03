// A tone through section 1 in a real host: what the embedded bank predicts its level to be at the
// output, and what a rendered file measures, so that the host tests compare the two.
#pragma once

#include "engine/ResponseBank.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

namespace plenvox::hosttest
{
struct Tone
{
    double sampleRate;
    double frequency;
    float level;
};

// The tone's amplitude at the output with the plug-in at its defaults but for section 1's middle
// band (frequency, type, gain): the three bands' responses from the bank with their make-up gains,
// summed, then the output trim at 48 kHz. Default routing: both channels through section 1.
double predictedToneAmplitude (const ResponseBank& bank, const Tone& tone,
                               std::uint32_t middleFrequency, const char* middleType, int middleGainDb);

// The tone on both channels of a stereo buffer of numSamples samples, from its phase zero.
juce::AudioBuffer<float> makeToneSignal (const Tone& tone, int numSamples);

// A ratio of amplitudes in decibels.
inline double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

// The amplitude of the tone's frequency in samples [start, end) of one channel, by a single
// DFT bin.
double measuredToneAmplitude (const juce::AudioBuffer<float>& output, int channel, int start, int end, const Tone& tone);
} // namespace plenvox::hosttest
