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

int LowLatencyConvolver::planParts (int length, Part* parts) noexcept
{
    int count = 0, start = 0, fftSize = 64, partLength = 64, remaining = std::max (length, 0);

    for (;;)
    {
        const bool first = count == 0;

        if (remaining <= (first ? 2 : 3) * partLength || fftSize >= largestFftSize)
            partLength = remaining;

        fftSize = std::min (fftSize, largestFftSize);
        parts[count++] = { start, partLength, first ? 0 : fftSize };
        start += partLength;

        if (remaining <= partLength)
            return count;

        remaining -= partLength;
        fftSize = 2 * start;
        partLength = 3 * start;
    }
}

bool LowLatencyConvolver::reserve (int maxLength, int maxResponseChannels) noexcept
{
    Part parts[maxEngines];
    const auto count = planParts (maxLength, parts);
    bool ok = true;

    for (int k = 0; k < count; ++k)
    {
        // A shorter response gives an engine at most as much as the longest, except that a last
        // engine takes the rest up to three of its regular parts: 128 samples for the direct one,
        // nine partitions for the middle ones.
        const auto& part = parts[k];
        const auto regularMost = part.fftSize == 0 ? 128 : 9 * (part.fftSize / 2);
        const auto most = part.fftSize == largestFftSize ? part.length : std::min (maxLength - part.offset, regularMost);
        ok = engines[(size_t) k].reserve (part.fftSize, part.offset, most, maxResponseChannels, maxCallSamples) && ok;
    }

    for (auto& fifo : output)
        ok = fifo.reserve (2 * maxCallSamples + 16) && ok;

    return ok;
}

void LowLatencyConvolver::setPhaseSlot (int slot) noexcept
{
    phaseSlot = std::clamp (slot, 0, numPhaseSlots - 1);
}

void LowLatencyConvolver::setImpulse (const ImpulseSet& response, long long startTime) noexcept
{
    impulseChanged = true;
    failed = false;

    for (auto& fifo : output)
        fifo.reset();

    // Process-wide and filled once; whoever comes second waits until the tables are complete.
    FftTwiddleTables::fill();

    Part parts[maxEngines];
    numEngines = planParts (response.getLength(), parts);
    const auto channels = keptChannels (response);

    for (int k = 0; k < numEngines; ++k)
    {
        auto& engine = engines[(size_t) k];
        const auto& part = parts[k];

        if (! engine.loadPart (response, channels, part.offset, part.length, part.fftSize))
            failed = true;

        // The preroll that puts this engine's block ends at its phase of the shared clock.
        const long long h = part.fftSize / 2;

        if (h > 0)
        {
            const bool middle = k < numEngines - 1;
            const auto phase = (middle ? 3 * h / 4 : 0) + (long long) phaseSlot * h / numPhaseSlots;
            engine.preroll = (int) (((startTime - phase) % h + h) % h);
        }
    }
}

void LowLatencyConvolver::process (float* const* buffers, int newNumChannels, int numSamples) noexcept
{
    if (buffers == nullptr || newNumChannels < 1 || numSamples < 0 || failed)
        return;

    // The engines hold state for two channels; further channels are left as they are.
    const auto channels = std::min (newNumChannels, maxChannels);
    int done = 0;

    do
    {
        const auto piece = std::min (numSamples - done, maxCallSamples);
        float* pieceBuffers[maxChannels] {};

        for (int c = 0; c < channels; ++c)
            pieceBuffers[c] = buffers[c] != nullptr ? buffers[c] + done : nullptr;

        if (! processPiece (pieceBuffers, channels, piece))
        {
            failed = true;
            return;
        }

        transformAhead();
        done += piece;
    }
    while (done < numSamples);
}

void LowLatencyConvolver::transformAhead() noexcept
{
    // One partition per piece, the engine that needs its next one soonest first: a new
    // response's transforms are spread over the calls after its load instead of all falling into
    // the calls that first need them.
    for (int k = 0; k < numEngines; ++k)
        if (engines[(size_t) k].transformNextPartition())
            return;
}

bool LowLatencyConvolver::processPiece (float* const* buffers, int channels, int numSamples) noexcept
{
    if (channels != numChannels)
    {
        // A channel that joins starts level with channel 0; one that leaves is dropped.
        for (int c = 1; c < maxChannels; ++c)
        {
            if (c < channels && c >= numChannels)
            {
                output[c].reset();

                if (! output[c].append (nullptr, output[0].available()))
                    return false;
            }
            else if (c >= channels)
            {
                output[c].reset();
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
            for (int left = engine.preroll; left > 0; left -= maxCallSamples)
                if (! engine.add (nullptr, std::min (left, maxCallSamples), channels))
                    return false;

        if (! engine.add (buffers, numSamples, channels))
            return false;

        if (starting)
            for (int c = 0; c < channels; ++c)
                if (! engine.getOutput (c).append (nullptr, engine.getOffset()))
                    return false;
    }

    // Run the FFT engines; every engine must deliver the whole piece.
    for (int k = 0; k < numEngines; ++k)
    {
        auto& engine = engines[(size_t) k];

        if (! engine.fill (engine.preroll + numSamples))
            return false;

        for (int c = 0; c < channels; ++c)
            if (engine.getOutput (c).available() - engine.preroll < numSamples)
                return false;
    }

    // Sum the engines' outputs.
    if (numSamples > 0)
    {
        float* sum[maxChannels] {};

        for (int c = 0; c < channels; ++c)
            if ((sum[c] = output[c].appendZeros (numSamples)) == nullptr)
                return false;

        for (int k = 0; k < numEngines; ++k)
        {
            auto& engine = engines[(size_t) k];

            for (int c = 0; c < channels; ++c)
            {
                auto& part = engine.getOutput (c);

                if (engine.preroll > 0)
                    part.advance (engine.preroll);

                const auto* src = part.readPointer();

                for (int i = 0; i < numSamples; ++i)
                    sum[c][i] += src[i];

                part.advance (numSamples);
            }

            engine.preroll = 0;
        }
    }

    // Hand the output out.
    for (int c = 0; c < channels; ++c)
    {
        if (output[c].available() < numSamples)
            return false;

        if (buffers[c] != nullptr && numSamples > 0)
            std::memcpy (buffers[c], output[c].readPointer(), sizeof (float) * (size_t) numSamples);

        output[c].advance (numSamples);
    }

    return true;
}
} // namespace plenvox
