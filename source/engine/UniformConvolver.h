#pragma once

#include "engine/BlockQueue.h"
#include "engine/GrowableBuffer.h"
#include "engine/ImpulseSet.h"
#include "engine/SampleFifo.h"

#include <limits>

namespace plenvox
{
/** One engine of the partitioned convolver: it convolves one or two signal channels with one part
    of an impulse response, samples [offset, offset + impulseLength) of it.

    Two kinds:
    - direct (fftSize 0), for the head of the response: y[j] = sum over m of h[m]·x[j - m],
      products and sums in double precision, every output sample produced the moment its input
      arrives;
    - FFT (fftSize N from 128 to 32768): uniformly partitioned overlap-add convolution with blocks
      and partitions of H = N / 2 samples, P = ceil (impulseLength / H) partitions and a ring of the
      last P input spectra. add() only queues input; fill() transforms every complete block of H
      samples, multiplies it into the partition spectra, transforms back and appends H output
      samples. Two signal channels with a one-channel response share each transform (the first in
      the real part, the second in the imaginary part), which is exact because the response spectra
      are those of real signals. Silent input blocks and silent partitions are skipped.

    The engine's output is that part's convolution without its delay: LowLatencyConvolver delays it
    by `offset` and sums the engines.

    A response channel serves signal channel c when c is below the number of response channels,
    else the last response channel serves it. At most two signal channels.

    Threading: none. Loading and processing run on one thread at a time. add() and fill() allocate
    only in the first calls after loadPart() or a change of channel count; after that a block
    allocates nothing.
*/
class UniformConvolver
{
public:
    static constexpr int maxChannels = 2;

    UniformConvolver() noexcept = default;
    UniformConvolver (UniformConvolver&&) noexcept = default;
    UniformConvolver& operator= (UniformConvolver&&) noexcept = default;

    /** Takes samples [partOffset, partOffset + partLength) of every kept response channel
        (keptChannels is 1 or 2; 1 also when the response's two channels are identical).
        fftSize 0 makes a direct engine, else a power of two from 128 to 32768. Frees whatever the
        engine held. When its memory cannot be allocated the engine outputs silence.
    */
    void loadPart (const ImpulseSet& response, int keptChannels, int partOffset, int partLength, int fftSize) noexcept;

    /** Gives the engine the next numSamples samples of numChannels channels (1 or 2); a null
        inputs, or a null channel pointer, stands for silence. A direct engine produces its output
        here; an FFT engine queues the input for fill().
    */
    void add (const float* const* inputs, int numSamples, int numChannels) noexcept;

    /** FFT engine: computes blocks, while input for a whole block is queued, until each channel's
        output holds at least target samples. A direct engine has nothing to do.
    */
    void fill (int target) noexcept;

    /** Output produced for signal channel c and not yet collected. */
    SampleFifo& getOutput (int c) noexcept  { return output[c]; }

    int getFftSize() const noexcept          { return fftSize; }
    int getOffset() const noexcept           { return offset; }
    int getImpulseLength() const noexcept    { return impulseLength; }
    int getImpulseChannels() const noexcept  { return impulseChannels; }
    int getNumPartitions() const noexcept    { return numPartitions; }
    int getNumChannels() const noexcept      { return numChannels; }

    /** Zero samples fed ahead of the first input and skipped from the output (see
        LowLatencyConvolver::process).
    */
    int preroll = 0;

private:
    void addDirect (const float* const* inputs, int numSamples) noexcept;
    void addFft (const float* const* inputs, int numSamples) noexcept;
    void configureChannels (int newNumChannels) noexcept;
    bool configureFftChannel (int c) noexcept;
    bool isConfigured (int c) const noexcept;
    bool computeBlock (int c, bool paired) noexcept;
    int responseChannelFor (int c) const noexcept  { return c < impulseChannels ? c : impulseChannels - 1; }

    bool loadDirect (const ImpulseSet& response) noexcept;
    bool loadFft (const ImpulseSet& response) noexcept;

    // The response part. Direct engine: the part's samples reversed, as doubles. FFT engine: P
    // partition spectra of N complex values each (2N floats, split for the complex products),
    // scaled by 1 / N, the second response channel in the imaginary part of the first channel's.
    GrowableBuffer impulse[maxChannels];
    // FFT engine, per partition: 0 silent (skipped), 1 only the imaginary part is non-silent,
    // 2 the partition's own channel is non-silent.
    GrowableBuffer impulseFlags[maxChannels];
    int impulseChannels = 1;
    int fftSize = 0;
    int impulseLength = 0;
    int numPartitions = 0;
    int directLength[maxChannels] {};
    bool impulseMissing = false;
    int numChannels = -1;
    int offset = 0;

    SampleFifo output[maxChannels];

    // Direct engine: the last input samples of each channel, and double-precision working space.
    SampleFifo history[maxChannels];
    GrowableBuffer directScratch;

    // FFT engine: queued input, the ring of input spectra with their silence flags, and the second
    // half of the last inverse transform.
    BlockQueue input[maxChannels];
    int ringPos[maxChannels] {};
    // With a one-channel response the second channel rides in the imaginary part of the first's
    // ring. Blocks the first channel has transformed alone since it last carried the second: until
    // the ring has turned over, its slots still hold the second channel's old input, so a second
    // channel that returns sooner keeps a ring of its own (pairingOff) instead.
    int blocksSincePaired = std::numeric_limits<int>::max();
    bool pairingOff = false;
    GrowableBuffer spectra[maxChannels];
    GrowableBuffer spectraFlags[maxChannels];
    GrowableBuffer overlap[maxChannels];
    // 4N floats: the sum of products in the first 2N, input staging in the rest.
    GrowableBuffer accumulator;
};
} // namespace plenvox
