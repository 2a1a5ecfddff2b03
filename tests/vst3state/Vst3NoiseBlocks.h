// Seeded noise through one instance of the VST3 bundle's effect, block after block, as a host
// feeds it.
//
// Threading: the thread that drives the instance.
#pragma once

#include "Vst3Instance.h"
#include "helpers/SeededRandom.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace plenvox::vst3test
{
class Vst3NoiseBlocks
{
public:
    Vst3NoiseBlocks (Vst3Instance& instance, int blockSize, std::uint64_t seed);

    // Processes the next block of noise with these parameter changes (none when null); true when
    // the plug-in took the block and gave finite samples. Allocates nothing.
    bool process (Steinberg::Vst::IParameterChanges* changes);

    // The last block's input and output.
    const juce::AudioBuffer<float>& getInput() const { return input; }
    const juce::AudioBuffer<float>& getOutput() const { return output; }

private:
    Vst3Instance& instance;
    const int blockSize;
    juce::AudioBuffer<float> input, output;
    test::SeededRandom noise;
};
} // namespace plenvox::vst3test
