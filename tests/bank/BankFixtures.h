#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace plenvox::test
{
// A mono FLAC stream at 96 kHz, 24 bits, fixed block size, written without a stated total (as in
// the bank), of the given 24-bit samples.
std::vector<uint8_t> encodeFlac (const std::vector<int32_t>& samples, unsigned blockSize = 1152);

// Bytes in JUCE's memory-block base-64 form, written by juce::MemoryBlock itself.
juce::String toAudio64 (const std::vector<uint8_t>& bytes);

// A frame header (fixed block size 1152, 96 kHz, mono, 24 bits, frame number 2) with a valid
// CRC-8, then a constant subframe and a wrong CRC-16: what a decoder searching for a frame sync
// finds and takes for a damaged frame.
std::vector<uint8_t> fakeFrame();

// A complete, valid frame (frame number 0) of 1152 samples, as found inside a stream.
std::vector<uint8_t> validFrame();

// A sawtooth-like ramp of 24-bit samples, distinct per seed.
std::vector<int32_t> testSamples (int length, int seed);
} // namespace plenvox::test
