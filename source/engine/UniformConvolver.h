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
      products and sums in double precision (DirectKernels), every output sample produced the
      moment its input arrives;
    - FFT (fftSize N from 128 to 32768): uniformly partitioned overlap-add convolution with blocks
      and partitions of H = N / 2 samples, P = ceil (impulseLength / H) partitions and a ring of the
      last P input spectra (SpectrumKernels). add() only queues input; fill() transforms every
      complete block of H samples, multiplies it into the partition spectra, transforms back and
      appends H output samples. Two signal channels with a one-channel response share each
      transform (the first in the real part, the second in the imaginary part), which is exact
      because the response spectra are those of real signals. Silent input blocks and silent
      partitions are skipped.

    A partition's spectrum is needed only once the input has reached it: the j-th block after a
    load is the first to multiply partition j. So loadPart() transforms nothing; each block
    transforms the partitions it needs that are still pending, and transformNextPartition() lets
    the owner do that work earlier, in calls that have time to spare. The arithmetic is the same
    whenever it runs.

    The engine's output is that part's convolution without its delay: LowLatencyConvolver delays it
    by `offset` and sums the engines.

    A response channel serves signal channel c when c is below the number of response channels,
    else the last response channel serves it. At most two signal channels.

    Memory: loadPart() and processing only ever grow the engine's buffers, never shrink them, and
    reserve() sizes them beforehand, so that an engine reserved for its largest part loads and
    processes without allocating. Any failure to grow is reported (loadPart(), add() and fill()
    return false); the engine's output is then incomplete until its next load.

    Threading: none. Loading and processing run on one thread at a time.
*/
class UniformConvolver
{
public:
    static constexpr int maxChannels = 2;

    UniformConvolver() noexcept = default;
    UniformConvolver (UniformConvolver&&) noexcept = default;
    UniformConvolver& operator= (UniformConvolver&&) noexcept = default;

    /** Sizes the buffers for parts of up to maxPartLength samples and responseChannels channels at
        fftSize, starting at partOffset, for two signal channels, calls of up to maxCallSamples
        samples and a preroll below the block: loading and processing such parts then allocate
        nothing. Returns false when the memory could not be had.
    */
    bool reserve (int fftSize, int partOffset, int maxPartLength, int responseChannels, int maxCallSamples) noexcept;

    /** Takes samples [partOffset, partOffset + partLength) of every kept response channel
        (keptChannels is 1 or 2; 1 also when the response's two channels are identical).
        fftSize 0 makes a direct engine, else a power of two from 128 to 32768. The engine keeps
        reading the response until its partitions are transformed: the response must stay as it is
        until the next load. Returns false when the engine's memory could not be had.
    */
    bool loadPart (const ImpulseSet& response, int keptChannels, int partOffset, int partLength, int fftSize) noexcept;

    /** Gives the engine the next numSamples samples of numChannels channels (1 or 2); a null
        inputs, or a null channel pointer, stands for silence. A direct engine produces its output
        here; an FFT engine queues the input for fill(). Returns false when memory ran out and
        input or output was lost.
    */
    bool add (const float* const* inputs, int numSamples, int numChannels) noexcept;

    /** FFT engine: computes blocks, while input for a whole block is queued, until each channel's
        output holds at least target samples. A direct engine has nothing to do. Returns false when
        memory ran out and a block was not computed.
    */
    bool fill (int target) noexcept;

    /** FFT engine: transforms the next partition whose spectrum is still pending. Returns false
        when none was pending.
    */
    bool transformNextPartition() noexcept;

    bool hasPendingPartitions() const noexcept  { return transformedPartitions < numPartitions; }

    /** Output produced for signal channel c and not yet collected. */
    SampleFifo& getOutput (int c) noexcept              { return output[c]; }
    const SampleFifo& getOutput (int c) const noexcept  { return output[c]; }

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
    bool addDirect (const float* const* inputs, int numSamples) noexcept;
    bool addFft (const float* const* inputs, int numSamples) noexcept;
    bool configureChannels (int newNumChannels) noexcept;
    bool configureFftChannel (int c) noexcept;
    bool computeBlock (int c, bool paired) noexcept;
    void transformPartition (int p) noexcept;
    int responseChannelFor (int c) const noexcept  { return c < impulseChannels ? c : impulseChannels - 1; }

    bool loadDirect (const ImpulseSet& response) noexcept;
    bool loadFft() noexcept;

    // The response part. Direct engine: the part's samples reversed, as doubles. FFT engine: P
    // partition spectra of N complex values each (2N floats, split for the complex products),
    // scaled by 1 / N, the second response channel in the imaginary part of the first channel's.
    GrowableBuffer impulse[maxChannels];
    // FFT engine, per partition: 0 silent (skipped), 1 only the imaginary part is non-silent,
    // 2 the partition's own channel is non-silent.
    GrowableBuffer impulseFlags[maxChannels];
    const ImpulseSet* source = nullptr;   // read by pending partition transforms
    int transformedPartitions = 0;        // partitions [0, this) hold their spectra
    int impulseChannels = 1;
    int fftSize = 0;
    int impulseLength = 0;
    int numPartitions = 0;
    int directLength[maxChannels] {};
    int numChannels = -1;
    int offset = 0;

    SampleFifo output[maxChannels];

    // Direct engine: the last input samples of each channel, and double-precision working space.
    SampleFifo history[maxChannels];
    GrowableBuffer directScratch;

    // FFT engine: queued input, the ring of input spectra with their silence flags, and the second
    // half of the last inverse transform.
    BlockQueue input[maxChannels];
    bool configured[maxChannels] {};
    int ringPos[maxChannels] {};
    int blocksComputed[maxChannels] {};   // since the channel was configured, up to P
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
