#pragma once

#include "engine/GrowableBuffer.h"

namespace plenvox
{
/** A FIFO of float samples in one GrowableBuffer with a read position.

    Reading only moves the read position; once more than half of the buffer has been read, the
    unread samples move to its start, so the cost of moving is spread over many reads. Appending to
    a FIFO whose samples have all been read starts again at the start of the buffer.

    A failed growth leaves the FIFO as it was: append() then writes nothing, and appendZeros()
    returns null.

    Threading: none. A FIFO belongs to one thread at a time.
*/
class SampleFifo
{
public:
    SampleFifo() noexcept = default;

    SampleFifo (SampleFifo&& other) noexcept;
    SampleFifo& operator= (SampleFifo&& other) noexcept;
    SampleFifo (const SampleFifo&) = delete;
    SampleFifo& operator= (const SampleFifo&) = delete;

    /** Adds count samples at the tail; a null src adds zeros. Returns true when they were added. */
    bool append (const float* src, int count) noexcept;

    /** Adds count zeros at the tail and returns where they start, so that the caller can add into
        them; null when the FIFO could not grow (nothing was added) or count <= 0. The pointer is
        valid until the next call that changes the FIFO.
    */
    float* appendZeros (int count) noexcept;

    /** appendZeros() without the zeros, for a caller that writes all count samples at once. */
    float* appendUninitialised (int count) noexcept;

    /** Removes the count samples added last (at most all unread ones). */
    void discardNewest (int count) noexcept;

    /** Unread samples. */
    int available() const noexcept;

    /** The first unread sample; null when nothing is unread. */
    const float* readPointer() const noexcept;
    float* writableReadPointer() noexcept;

    /** Consumes count samples (at most all unread ones). */
    void advance (int count) noexcept;

    /** Makes room for the FIFO to reach size samples, unread and read but not yet moved together,
        without allocating: a FIFO that never holds more than half of that unread needs no more.
        Returns false when the memory could not be had.
    */
    bool reserve (int size) noexcept;

    /** Drops every sample, keeping the memory. */
    void reset() noexcept;

    /** Drops every sample and frees the memory. */
    void release() noexcept;

private:
    float* sampleAt (int byteOffset) const noexcept;

    GrowableBuffer buffer;
    int readPos = 0;
};
} // namespace plenvox
