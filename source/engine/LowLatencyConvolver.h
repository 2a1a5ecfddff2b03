#pragma once

#include "engine/ImpulseSet.h"
#include "engine/SampleFifo.h"
#include "engine/UniformConvolver.h"

#include <array>

namespace plenvox
{
/** Convolves one or two channels with an impulse response of any length, without latency, for any
    block size.

    The response is cut into parts of growing length, each given to a UniformConvolver engine:

        engine  offset  kind        part length      partitions
        1       0       direct      64               -
        2       64      FFT 128     192              3
        3       256     FFT 512     768              3
        4       1024    FFT 2048    3072             3
        5       4096    FFT 8192    12288            3
        6       16384   FFT 32768   the rest         ceil (rest / 16384)

    The direct engine takes the whole response when it has at most 128 samples; a later engine
    takes the rest when that is at most three of its parts (up to 9 partitions). Each FFT engine's
    block (half its FFT size) is no longer than the delay of its part, so a block of input is
    complete before the engine's output for it is due: the engines' outputs, each delayed by its
    offset, sum to the full convolution, aligned with the input. The middle engines also start
    N / 8 samples early (their preroll), so that their transforms fall into different calls.

    A response of zero length passes the input through unchanged.

    Threading: none. One thread at a time loads and processes. setImpulse() allocates and transforms
    the response; the first process() calls after it size the engines' buffers; after that a call
    allocates nothing, takes no lock and makes no system call.
*/
class LowLatencyConvolver
{
public:
    static constexpr int maxEngines = 6;
    static constexpr int maxChannels = UniformConvolver::maxChannels;

    LowLatencyConvolver() noexcept = default;

    /** Replaces the engines by a plan for the response; output not yet handed out is kept. */
    void setImpulse (const ImpulseSet& response) noexcept;

    /** Destroys every engine, the last first. */
    void clearEngines() noexcept;

    /** Replaces the first numSamples samples of each buffer by its convolution with the response,
        continuing from the previous call. Only the first two channels are processed; any further
        ones are left as they are. A null buffers does nothing.
    */
    void process (float* const* buffers, int numChannels, int numSamples) noexcept;

    int getNumEngines() const noexcept                   { return numEngines; }
    const UniformConvolver& getEngine (int index) const  { return engines[(size_t) index]; }

private:
    std::array<UniformConvolver, maxEngines> engines;
    int numEngines = 0;
    SampleFifo output[maxChannels];
    int numChannels = 0;
    bool impulseChanged = true;
};
} // namespace plenvox
