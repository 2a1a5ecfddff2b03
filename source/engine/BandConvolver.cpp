#include "engine/BandConvolver.h"

namespace plenvox
{
BandConvolver::BandConvolver (const juce::AudioBuffer<float>& source)
{
    load (source);
}

void BandConvolver::load (const float* const* channels, int length, int numChannels) noexcept
{
    impulseSet.set (channels, length, numChannels);
    convolver.setImpulse (impulseSet);
    fresh = true;
}

void BandConvolver::load (const juce::AudioBuffer<float>& source) noexcept
{
    load (source.getArrayOfReadPointers(), source.getNumSamples(), source.getNumChannels());
}

void BandConvolver::process (float* const* buffers, int numChannels, int numSamples) noexcept
{
    convolver.process (buffers, numChannels, numSamples);
}
} // namespace plenvox
