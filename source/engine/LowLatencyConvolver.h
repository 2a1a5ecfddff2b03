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
    offset, sum to the full convolution, aligned with the input, whatever the engine's phase.

    Phase: an FFT engine with block H computes a block whenever its input count reaches a multiple
    of H; a preroll of zero samples fed ahead of the input (and skipped from its output) moves
    those calls. The middle engines run a quarter block apart from the last, so that one
    convolver's transforms fall into different calls, and each of the convolvers that run side by
    side gets a slot of its own (setPhaseSlot) that shifts its engines by slot / numPhaseSlots of
    a block, measured from a shared clock (the start time given to setImpulse), so that their
    transforms fall into different calls too.

    A response of zero length passes the input through unchanged.

    Memory and failure: reserve() sizes everything for responses up to a length; after it,
    setImpulse() and process() allocate nothing, whatever the block sizes (calls are processed in
    pieces of at most maxCallSamples). Without it they allocate what they need. When memory runs
    out during a call, the convolver leaves that call's buffers, and every later call's, as they
    were (the input passes dry) until the next setImpulse(), so that its engines never play out
    of step.

    Threading: none. One thread at a time loads and processes. A call takes no lock and makes no
    system call.
*/
class LowLatencyConvolver
{
public:
    static constexpr int maxEngines = 6;
    static constexpr int maxChannels = UniformConvolver::maxChannels;
    static constexpr int maxCallSamples = 1024;
    static constexpr int numPhaseSlots = 12;

    LowLatencyConvolver() noexcept = default;

    /** Sizes every buffer for responses of up to maxLength samples with up to numChannels
        channels. Returns false when the memory could not be had; the convolver then allocates
        as it goes, as without a reservation.
    */
    bool reserve (int maxLength, int numChannels) noexcept;

    /** Chooses the phase slot (0 to numPhaseSlots - 1) that later responses take; see above. */
    void setPhaseSlot (int slot) noexcept;

    /** Replaces the engines by a plan for the response, starting from silence. The engines read
        the response until all its partitions are transformed: it must stay as it is until the next
        setImpulse(). startTime is the shared clock's count of samples at the next call.
    */
    void setImpulse (const ImpulseSet& response, long long startTime = 0) noexcept;

    /** Replaces the first numSamples samples of each buffer by its convolution with the response,
        continuing from the previous call. Only the first two channels are processed; any further
        ones are left as they are. A null buffers does nothing.
    */
    void process (float* const* buffers, int numChannels, int numSamples) noexcept;

    /** True after memory ran out during a call, until the next setImpulse(). */
    bool hasFailed() const noexcept                      { return failed; }

    int getNumEngines() const noexcept                   { return numEngines; }
    const UniformConvolver& getEngine (int index) const  { return engines[(size_t) index]; }

private:
    struct Part
    {
        int offset, length, fftSize;
    };

    static int planParts (int length, Part* parts) noexcept;
    bool processPiece (float* const* buffers, int numChannels, int numSamples) noexcept;
    void transformAhead() noexcept;

    std::array<UniformConvolver, maxEngines> engines;
    int numEngines = 0;
    SampleFifo output[maxChannels];
    int numChannels = 0;
    int phaseSlot = 0;
    bool impulseChanged = true;
    bool failed = false;
};
} // namespace plenvox
