#include "engine/LowLatencyConvolver.h"

#include "fft/FftTwiddleTables.h"

#include <algorithm>
#include <cstring>

namespace plenvox
{
namespace
{
constexpr int largestFftSize = 32768;

/** The response's channels to keep: a second channel identical to the first is not kept. */
int keptChannels (const ImpulseSet& response) noexcept
{
    if (response.getNumChannels() < 2 || response.getLength() == 0)
        return 1;

    const auto bytes = (std::size_t) response.getLength() * sizeof (float);
    return std::memcmp (response.getChannel (0), response.getChannel (1), bytes) == 0 ? 1 : 2;
}
} // namespace

void LowLatencyConvolver::setImpulse (const ImpulseSet& response) noexcept
{
    impulseChanged = true;
    clearEngines();

    // Process-wide and filled once; whoever comes second waits until the tables are complete.
    FftTwiddleTables::fill();

    const auto channels = keptChannels (response);
    int start = 0, fftSize = 64, partLength = 64, remaining = response.getLength();

    for (;;)
    {
        const bool first = numEngines == 0;

        if (remaining <= (first ? 2 : 3) * partLength || fftSize >= largestFftSize)
            partLength = remaining;

        fftSize = std::min (fftSize, largestFftSize);

        auto& engine = engines[(size_t) numEngines++];
        engine.loadPart (response, channels, start, partLength, first ? 0 : fftSize);

        start += partLength;

        if (remaining <= partLength)
            break;

        remaining -= partLength;
        fftSize = 2 * start;
        partLength = 3 * start;
    }
}

void LowLatencyConvolver::clearEngines() noexcept
{
    while (numEngines > 0)
        engines[(size_t) --numEngines] = UniformConvolver();
}

void LowLatencyConvolver::process (float* const* buffers, int newNumChannels, int numSamples) noexcept
{
    if (buffers == nullptr || newNumChannels < 1 || numSamples < 0)
        return;

    // The engines hold state for two channels; further channels are left as they are.
    const auto channels = std::min (newNumChannels, maxChannels);

    if (channels != numChannels)
    {
        // A channel that joins starts level with channel 0; one that leaves is dropped.
        for (int c = 1; c < maxChannels; ++c)
        {
            if (c < channels && c >= numChannels)
            {
                output[c].reset();
                output[c].append (nullptr, output[0].available());
            }
            else if (c >= channels)
            {
                output[c].release();
            }
        }

        numChannels = channels;
    }

    const bool starting = impulseChanged;
    impulseChanged = false;

    // Feed every engine.
    for (int k = 0; k < numEngines; ++k)
    {
        auto& engine = engines[(size_t) k];

        if (starting)
        {
            const bool middle = k > 0 && k < numEngines - 1;
            engine.preroll = middle ? engine.getFftSize() / 8 : 0;

            if (engine.preroll > 0)
                engine.add (nullptr, engine.preroll, channels);
        }

        engine.add (buffers, numSamples, channels);

        if (starting)
            for (int c = 0; c < channels; ++c)
                engine.getOutput (c).append (nullptr, engine.getOffset());
    }

    // Run the FFT engines and see how much every engine can deliver.
    auto ready = numSamples;

    for (int k = 0; k < numEngines; ++k)
    {
        auto& engine = engines[(size_t) k];
        engine.fill (engine.preroll + numSamples);

        for (int c = 0; c < channels; ++c)
            ready = std::min (ready, engine.getOutput (c).available() - engine.preroll);
    }

    // Sum the engines' outputs.
    if (ready > 0)
    {
        float* sum[maxChannels] {};
        bool grown = true;

        for (int c = 0; c < channels && grown; ++c)
            grown = (sum[c] = output[c].appendZeros (ready)) != nullptr;

        if (! grown)
        {
            // Nothing may be written past what was appended: take the engines' output later.
            for (int c = 0; c < channels; ++c)
                if (sum[c] != nullptr)
                    output[c].discardNewest (ready);
        }
        else
        {
            for (int k = 0; k < numEngines; ++k)
            {
                auto& engine = engines[(size_t) k];

                for (int c = 0; c < channels; ++c)
                {
                    auto& part = engine.getOutput (c);

                    if (engine.preroll > 0)
                        part.advance (engine.preroll);

                    const auto* src = part.readPointer();

                    for (int i = 0; i < ready; ++i)
                        sum[c][i] += src[i];

                    part.advance (ready);
                }

                engine.preroll = 0;
            }
        }
    }

    // Hand the output out, or leave the buffers as they were when it is not complete.
    for (int c = 0; c < channels; ++c)
        if (output[c].available() < numSamples)
            return;

    for (int c = 0; c < channels; ++c)
    {
        if (buffers[c] != nullptr && numSamples > 0)
            std::memcpy (buffers[c], output[c].readPointer(), sizeof (float) * (size_t) numSamples);

        output[c].advance (numSamples);
    }
}
} // namespace plenvox
