/*
 * Pairs a band's copied response with its low-latency convolver. The constructor reserves both for
 * the longest response, each load copies the response before building a new convolver plan from
 * it, and processing passes straight through to the convolver.
 */
#include "engine/BandConvolver.h"

#include <algorithm>

namespace plenvox
{
BandConvolver::BandConvolver (const juce::AudioBuffer<float>& source, int maxResponseLength)
{
    // Taking the larger length means a zero or short limit still fits the source. Clamping the
    // channel count means a source with no channels still reserves one.
    const auto length = std::max (source.getNumSamples(), maxResponseLength);
    const auto channels = std::clamp (source.getNumChannels(), 1, ImpulseSet::maxChannels);

    // Without the memory, loads and calls allocate as they go.
    impulseSet.reserve (length, channels);
    convolver.reserve (length, channels);
    load (source);
}

void BandConvolver::load (const float* const* channels, int length, int numChannels, long long startTime) noexcept
{
    // The copy must be in place before the convolver builds its plan from it.
    impulseSet.set (channels, length, numChannels);
    convolver.setImpulse (impulseSet, startTime);
    fresh = true;
}

void BandConvolver::load (const juce::AudioBuffer<float>& source, long long startTime) noexcept
{
    load (source.getArrayOfReadPointers(), source.getNumSamples(), source.getNumChannels(), startTime);
}

void BandConvolver::process (float* const* buffers, int numChannels, int numSamples) noexcept
{
    convolver.process (buffers, numChannels, numSamples);
}
} // namespace plenvox
