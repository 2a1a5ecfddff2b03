/*
 * Convolves up to maxChannels input channels with one part of an impulse response, either directly
 * in double precision when fftSize is 0 or by uniformly partitioned FFT convolution with blocks of
 * h = fftSize / 2 samples. reserve() sizes the memory ahead, loadPart() clears all running state
 * and prepares the response, and add() queues input (or, on the direct path, convolves it at once)
 * while fill() turns queued input into output blocks. Response partitions are transformed lazily,
 * by transformNextPartition() or by computeBlock() when a block first reaches them. Each channel
 * keeps a ring of input spectra at ringPos, and each block multiplies partition j with the slot j
 * blocks old, then overlap-adds. With a one-channel response, two channels in step share one
 * complex transform, one in the real part and one in the imaginary part.
 */
#include "engine/UniformConvolver.h"

#include "engine/DirectKernels.h"
#include "engine/FlushTiny.h"
#include "engine/SpectrumKernels.h"
#include "fft/FftComplex.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace plenvox
{
namespace
{
// Compared with the peak magnitude of the flushed input block; at or below it the slot is flagged
// 0, and the block is neither transformed nor multiplied.
constexpr float silenceThreshold = 1.0e-12f;     // input block: below this, no transform
// Compared with the peak of the raw response samples, before the 1/n scaling.
constexpr float partitionThreshold = 1.0e-15f;   // response partition: below this, skipped

bool isValidFftSize (int n) noexcept
{
    // n & (n - 1) clears the lowest set bit, so it is zero only for a power of two: 4096 & 4095 is
    // 0, while 3000 & 2999 is not.
    return n >= 128 && n <= 32768 && (n & (n - 1)) == 0;
}
} // namespace

//==============================================================================
bool UniformConvolver::reserve (int newFftSize, int partOffset, int maxPartLength, int responseChannels, int maxCallSamples) noexcept
{
    const auto length = std::max (maxPartLength, 0);
    const auto call = std::max (maxCallSamples, 1);
    const auto channels = std::clamp (responseChannels, 1, maxChannels);
    bool ok = true;

    // The direct path stores the reversed response as doubles, two floats per sample, and its
    // scratch holds length + call doubles. The FIFOs get twice their largest content, which, by
    // SampleFifo's reserve rule, keeps them from allocating.
    if (newFftSize == 0)
    {
        for (int k = 0; k < channels; ++k)
            ok = ok && impulse[k].reserveFloats (2 * length);

        for (int c = 0; c < maxChannels; ++c)
            ok = ok && history[c].reserve (2 * (length + call) + 16)
                    && output[c].reserve (2 * call + 16);

        return ok && directScratch.reserveFloats (2 * (length + call));
    }

    if (! isValidFftSize (newFftSize))
        return false;

    const auto n = newFftSize;
    const auto h = n / 2;
    // Partitions are ceil(length / h): length 10000 with n 4096 (h 2048) gives 12047 / 2048 = 5.
    const auto partitions = (long long) (length + h - 1) / h;

    // Computed in long long, so that the check itself cannot overflow before the casts to int
    // below.
    if (partitions * 2 * n > INT_MAX / 8)
        return false;

    const auto spectrumFloats = (int) partitions * 2 * n;

    for (int k = 0; k < channels; ++k)
        ok = ok && impulse[k].reserveFloats (spectrumFloats) && impulseFlags[k].reserve ((int) partitions);

    // The output leads the input by the part's offset and the preroll (below a block); a fill
    // adds up to a block beyond the call's need; input waits for as long.
    const auto mostOutput = (long long) std::max (partOffset, 0) + 2LL * h + call;
    // Example: offset 0, h 2048, call 512 gives mostOutput 4608 and mostInput 6656.
    const auto mostInput = mostOutput + h;

    if (2 * mostOutput + 16 > INT_MAX / 4 || 4 * mostInput > INT_MAX)
        return false;

    for (int c = 0; c < maxChannels; ++c)
        ok = ok && spectra[c].reserveFloats (spectrumFloats)
                && spectraFlags[c].reserve ((int) partitions)
                && overlap[c].reserveFloats (h)
                && output[c].reserve ((int) (2 * mostOutput + 16))
                && input[c].reserve ((int) (4 * mostInput), 4 * call);

    // The accumulator's first 2n floats take the summed spectrum; computeBlock stages the input
    // block at acc + 2n, up to 2h floats.
    return ok && accumulator.reserveFloats (4 * n);
}

bool UniformConvolver::loadPart (const ImpulseSet& response, int keptChannels, int partOffset, int partLength, int newFftSize) noexcept
{
    // Start over from silence, keeping the memory.
    for (int c = 0; c < maxChannels; ++c)
    {
        output[c].reset();
        history[c].reset();
        input[c].clear();
        configured[c] = false;
        ringPos[c] = 0;
        blocksComputed[c] = 0;
    }

    // -1 matches no clamped count, so the next add() always runs configureChannels(), even for
    // zero channels.
    numChannels = -1;
    blocksSincePaired = std::numeric_limits<int>::max();
    pairingOff = false;
    preroll = 0;
    source = nullptr;
    transformedPartitions = numPartitions = 0;
    directLength[0] = directLength[1] = 0;

    // At least one response channel, and never more than the response has or maxChannels.
    impulseChannels = std::clamp (keptChannels, 1, std::min (maxChannels, response.getNumChannels()));
    fftSize = newFftSize;
    offset = std::max (partOffset, 0);
    // Samples past the offset, capped by partLength and never negative: length 1000, offset 800,
    // partLength 500 gives 200.
    impulseLength = std::max (0, std::min (response.getLength() - offset, partLength));

    if (fftSize == 0)
        return loadDirect (response);

    // Only the FFT path keeps the response, because its partitions are transformed later; the
    // response must stay valid until all have been.
    source = &response;
    return loadFft();
}

bool UniformConvolver::loadDirect (const ImpulseSet& response) noexcept
{
    for (int k = 0; k < impulseChannels; ++k)
    {
        const auto n = impulseLength;

        if (n < 1)
            continue;

        // 2n floats hold the n doubles written below.
        if (! impulse[k].resizeFloats (2 * n, false))
            return false;

        const auto* h = response.getChannel (k);
        auto* reversed = reinterpret_cast<double*> (impulse[k].getFloats());

        // Reversed order: for n 3 the buffer holds h[2], h[1], h[0].
        for (int m = 0; m < n; ++m)
            reversed[n - 1 - m] = (double) h[m];

        // Only loaded channels get a length; any other stays 0, and addDirect passes its input
        // through.
        directLength[k] = n;
    }

    return true;
}

bool UniformConvolver::loadFft() noexcept
{
    if (! isValidFftSize (fftSize))
        return false;

    const auto n = fftSize;
    const auto h = n / 2;
    const auto partitions = (impulseLength + h - 1) / h;

    if ((long long) partitions * 2 * n > INT_MAX / 8)
        return false;

    // Only sizes the buffers; no partition is transformed until one is asked for.
    for (int k = 0; k < impulseChannels; ++k)
        if (! impulse[k].resizeFloats (partitions * 2 * n, false) || ! impulseFlags[k].setSize (partitions, false))
            return false;

    numPartitions = partitions;
    return true;
}

void UniformConvolver::transformPartition (int p) noexcept
{
    const auto n = fftSize;
    const auto h = n / 2;
    // The response carries the 1/n factor, so nothing in this file scales the inverse transform's
    // output.
    const auto scale = 1.0f / (float) n;
    const auto start = p * h;
    // The last partition may be short: impulseLength 5000, h 2048, p 2 gives start 4096 and count
    // 904. The zeros past count, and the second half of the n complex values, are the padding for
    // linear convolution.
    const auto count = std::min (h, impulseLength - start);

    for (int k = 0; k < impulseChannels; ++k)
    {
        const auto* re = source->getChannel (k) + offset;
        // A following response channel fills this channel's imaginary part; the last channel's
        // imaginary part stays zero.
        const auto* im = k + 1 < impulseChannels ? source->getChannel (k + 1) + offset : nullptr;
        auto* flags = static_cast<unsigned char*> (impulseFlags[k].getData());
        auto* spectrum = impulse[k].getFloats() + (std::size_t) p * 2 * (std::size_t) n;
        std::memset (spectrum, 0, sizeof (float) * 2 * (std::size_t) n);
        float peakRe = 0.0f, peakIm = 0.0f;

        for (int j = 0; j < count; ++j)
        {
            peakRe = std::max (peakRe, std::abs (re[start + j]));
            spectrum[2 * j] = flushTiny (re[start + j] * scale);

            if (im != nullptr)
            {
                peakIm = std::max (peakIm, std::abs (im[start + j]));
                spectrum[2 * j + 1] = flushTiny (im[start + j] * scale);
            }
        }

        // 2 when the real part has energy, 1 when only the imaginary part has, 0 otherwise. Any
        // nonzero flag is transformed, but computeBlock multiplies only partitions flagged 2.
        flags[p] = peakRe > partitionThreshold ? 2 : (peakIm > partitionThreshold ? 1 : 0);

        if (flags[p] != 0)
        {
            fftComplex (spectrum, n, 0);
            SpectrumKernels::split (spectrum, n);
        }
    }
}

bool UniformConvolver::transformNextPartition() noexcept
{
    // Returns false once all partitions are done or on the direct path, so a caller can spread
    // this work over calls.
    if (fftSize == 0 || transformedPartitions >= numPartitions)
        return false;

    transformPartition (transformedPartitions++);
    return true;
}

//==============================================================================
bool UniformConvolver::add (const float* const* inputs, int numSamples, int newNumChannels) noexcept
{
    newNumChannels = std::clamp (newNumChannels, 0, maxChannels);

    if (newNumChannels != numChannels && ! configureChannels (newNumChannels))
        return false;

    // Channels are reconfigured even when no samples come.
    if (numSamples <= 0)
        return true;

    return fftSize == 0 ? addDirect (inputs, numSamples) : addFft (inputs, numSamples);
}

bool UniformConvolver::configureChannels (int newNumChannels) noexcept
{
    const auto oldNumChannels = numChannels;
    numChannels = newNumChannels;
    bool ok = true;

    for (int c = 0; c < maxChannels; ++c)
    {
        if (c < numChannels)
        {
            if (c < oldNumChannels)
                continue;   // a channel that goes on running keeps its state

            // A new channel starts from silence, level with channel 0 when that one is running:
            // as much output and as much queued input, and the same ring position, so that the
            // two stay paired in one transform.
            output[c].reset();
            history[c].reset();
            input[c].clear();
            blocksComputed[c] = 0;

            // A returning channel 0 marks pairing as turned over. A later channel turns pairing
            // off while channel 0 computed a paired block fewer than numPartitions blocks ago,
            // since its ring may still hold a former partner's input in the imaginary parts.
            if (c == 0)
                blocksSincePaired = std::numeric_limits<int>::max();
            else
                pairingOff = blocksSincePaired < numPartitions;

            if (fftSize != 0 && ! configureFftChannel (c))
            {
                ok = false;
                continue;
            }

            if (c > 0)
            {
                // Zeros as many as channel 0 has queued and as many output samples as it holds, so
                // fill() finds the two equal and can pair them.
                const auto queued = input[0].getQueuedBytes();
                input[c].append (nullptr, queued);
                // Input append reports nothing, so its success is checked by the queued byte
                // count.
                ok = ok && output[c].append (nullptr, output[0].available()) && input[c].getQueuedBytes() == queued;
                ringPos[c] = ringPos[0];
            }
            else
            {
                ringPos[c] = 0;
            }
        }
        else
        {
            // A channel that leaves is dropped; its memory stays for its return.
            output[c].reset();
            history[c].reset();
            input[c].clear();
            configured[c] = false;
        }
    }

    return ok;
}

bool UniformConvolver::configureFftChannel (int c) noexcept
{
    const auto n = fftSize;
    // Needs at least one partition; the shared accumulator is sized here as well.
    configured[c] = numPartitions > 0
                 && accumulator.resizeFloats (4 * n, false)
                 && spectra[c].resizeFloats (numPartitions * 2 * n, false)
                 && spectraFlags[c].setSize (numPartitions, false)
                 && overlap[c].resizeFloats (n / 2, false);

    if (! configured[c])
        return false;

    // Slots marked silent are never read, so only the flags and the overlap need clearing.
    std::memset (spectraFlags[c].getData(), 0, (std::size_t) numPartitions);
    std::memset (overlap[c].getFloats(), 0, sizeof (float) * (std::size_t) (n / 2));
    return true;
}

//==============================================================================
bool UniformConvolver::addDirect (const float* const* inputs, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* in = inputs != nullptr ? inputs[c] : nullptr;
        const auto n = directLength[responseChannelFor (c)];

        if (n == 0)
        {
            // An empty response passes its input through.
            if (! output[c].append (in, numSamples))
                return false;

            continue;
        }

        auto& past = history[c];

        // The first call puts n zeros ahead of the input, so the earliest outputs convolve with
        // silence.
        if (past.available() < n && ! past.append (nullptr, n - past.available()))
            return false;

        if (! past.append (in, numSamples))
            return false;

        auto* y = output[c].appendUninitialised (numSamples);

        // The last n + numSamples input samples, in double precision.
        const auto span = n + numSamples;

        if (y == nullptr || ! directScratch.resizeFloats (2 * span, false))
            return false;

        const auto* x = past.readPointer() + (past.available() - span);
        auto* xd = reinterpret_cast<double*> (directScratch.getFloats());

        for (int i = 0; i < span; ++i)
            xd[i] = (double) x[i];

        DirectKernels::convolve (reinterpret_cast<const double*> (impulse[responseChannelFor (c)].getFloats()), n, xd, y, numSamples);
        // Leaves exactly the last n samples as history for the next call.
        past.advance (past.available() - n);
    }

    return true;
}

bool UniformConvolver::addFft (const float* const* inputs, int numSamples) noexcept
{
    const auto bytes = numSamples * (int) sizeof (float);

    for (int c = 0; c < numChannels; ++c)
    {
        if (! configured[c])
            return false;

        const auto queued = input[c].getQueuedBytes();
        input[c].append (inputs != nullptr ? inputs[c] : nullptr, bytes);

        // Append reports nothing; anything other than exact growth counts as failure.
        if (input[c].getQueuedBytes() != queued + bytes)
            return false;
    }

    return true;
}

//==============================================================================
bool UniformConvolver::fill (int target) noexcept
{
    if (fftSize == 0)
        return true;

    const auto blockBytes = fftSize / 2 * (int) sizeof (float);

    for (int c = 0; c < numChannels; ++c)
    {
        if (! configured[c])
            return false;

        // Pairing needs a one-channel response and two configured channels with equal queued input
        // and equal output, so their blocks stay aligned.
        const bool paired = impulseChannels == 1
                         && ! pairingOff
                         && c + 1 < numChannels
                         && configured[c + 1]
                         && input[c].getQueuedBytes() == input[c + 1].getQueuedBytes()
                         && output[c].available() == output[c + 1].available();

        // Stops with output below target + h, or when less than a block is queued.
        while (output[c].available() < target && input[c].getQueuedBytes() >= blockBytes)
            if (! computeBlock (c, paired))
                return false;

        // The partner's block was computed with this one.
        if (paired)
            ++c;
    }

    return true;
}

bool UniformConvolver::computeBlock (int c, bool paired) noexcept
{
    const auto n = fftSize;
    const auto h = n / 2;

    // Room for the block's output first, so that a failed growth consumes no input.
    auto* out0 = output[c].appendUninitialised (h);

    if (out0 == nullptr)
        return false;

    float* out1 = nullptr;

    // Gives back channel c's room, so a failed pair leaves both output FIFOs unchanged.
    if (paired && (out1 = output[c + 1].appendUninitialised (h)) == nullptr)
    {
        output[c].discardNewest (h);
        return false;
    }

    // Ring step modulo numPartitions: with 4 partitions, ringPos 3 becomes 0.
    auto pos = ringPos[c] + 1;

    if (pos == numPartitions)
        pos = 0;

    ringPos[c] = pos;

    if (paired)
        ringPos[c + 1] = pos;

    // The partitions this block can reach: its input and the older blocks since the start.
    blocksComputed[c] = std::min (blocksComputed[c], numPartitions - 1) + 1;

    // blocksComputed saturates at numPartitions (1, 2, 3, 3, ... for 3 partitions); every
    // partition it reaches is transformed before use.
    while (transformedPartitions < blocksComputed[c])
        transformPartition (transformedPartitions++);

    // Tracks channel 0 only: 0 after a paired block, otherwise counting up to numPartitions, when
    // no paired slot remains in the ring.
    if (c == 0)
        blocksSincePaired = paired ? 0 : std::min (blocksSincePaired, numPartitions - 1) + 1; // counts up to "turned over"

    // Input block, flushed, into the ring slot: the first channel in the real part, the second
    // (when paired) in the imaginary part.
    auto* acc = accumulator.getFloats();
    auto* staging = acc + 2 * n;
    input[c].peek (staging, h * (int) sizeof (float));
    input[c].advance (h * (int) sizeof (float));

    if (paired)
    {
        input[c + 1].peek (staging + h, h * (int) sizeof (float));
        input[c + 1].advance (h * (int) sizeof (float));
    }

    auto* slot = spectra[c].getFloats() + (std::size_t) pos * 2 * (std::size_t) n;
    // Writes h complex values, the slot's first half; h is at least 64, so the multiple of 4
    // holds.
    const bool silent = SpectrumKernels::interleaveFlushed (slot, staging, paired ? staging + h : nullptr, h) <= silenceThreshold;

    auto* slotFlags = static_cast<unsigned char*> (spectraFlags[c].getData());
    slotFlags[pos] = silent ? 0 : 2;

    // Forward transform
    if (! silent)
    {
        // The second half is the zero padding before the transform.
        std::memset (slot + n, 0, sizeof (float) * (std::size_t) n);
        fftComplex (slot, n, 0);
        SpectrumKernels::split (slot, n);
    }

    // Multiply-accumulate: partition j with the input spectrum j blocks old, for the partitions
    // this block reaches. Beyond them the ring slots hold no input yet, and the partitions may
    // still be pending, their flags not yet written.
    const auto r = responseChannelFor (c);
    const auto reached = blocksComputed[c];
    const auto* partitionFlags = static_cast<const unsigned char*> (impulseFlags[r].getData());
    const auto* ringBase = spectra[c].getFloats();
    const auto* impulseBase = impulse[r].getFloats();
    bool accumulated = false;

    for (int j = 0; j < reached;)
    {
        // The next pairs that count, up to maxPairsPerPass of them, in one pass over the spectra.
        const float* slotsUsed[SpectrumKernels::maxPairsPerPass];
        const float* partitionsUsed[SpectrumKernels::maxPairsPerPass];
        int numUsed = 0;

        for (; j < reached && numUsed < SpectrumKernels::maxPairsPerPass; ++j)
        {
            // The slot j blocks old: pos 1, j 3, 4 partitions gives -2 + 4 = 2.
            auto hp = pos - j;

            if (hp < 0)
                hp += numPartitions;

            // Flag 1 partitions are skipped too; silent input slots contribute nothing.
            if (partitionFlags[j] < 2 || slotFlags[hp] == 0)
                continue;

            slotsUsed[numUsed] = ringBase + (std::size_t) hp * 2 * (std::size_t) n;
            partitionsUsed[numUsed] = impulseBase + (std::size_t) j * 2 * (std::size_t) n;
            ++numUsed;
        }

        if (numUsed > 0)
        {
            // The first pass replaces acc; later passes add to it.
            SpectrumKernels::multiplyAccumulate (acc, slotsUsed, partitionsUsed, numUsed, n, accumulated);
            accumulated = true;
        }
    }

    // Inverse transform, skipped when nothing was accumulated.
    if (accumulated)
    {
        // When nothing was accumulated, zeros stand for the result and the transforms are skipped.
        SpectrumKernels::interleave (acc, n);
        fftComplex (acc, n, 1);
    }
    else
        std::memset (acc, 0, sizeof (float) * 2 * (std::size_t) n);

    // Overlap-add: the first half of the result completes this block's output, the second half
    // waits for the next block.
    SpectrumKernels::overlapAdd (out0, overlap[c].getFloats(), acc, h, false);

    // With a one-channel response the partition's imaginary input is zero, so the real and
    // imaginary inputs convolve separately, and the imaginary part is channel c + 1's output.
    if (paired)
        SpectrumKernels::overlapAdd (out1, overlap[c + 1].getFloats(), acc, h, true);

    return true;
}
} // namespace plenvox
