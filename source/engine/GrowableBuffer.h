#pragma once

#include <cstddef>

namespace plenvox
{
/** A resizable byte buffer with a fixed growth and shrink policy, the working memory of the
    convolution engine.

    Growth takes generous slack (half the new size, at least one granule, at most 4 MiB) and the
    allocation is sized so that it plus 96 bytes ends on a 4096-byte boundary; the buffer shrinks
    only when asked to and only when the new size is far below the allocation. Repeated appends of
    audio blocks therefore reach a steady state that allocates nothing.

    Allocation failure is never thrown and never reported: a failed resize leaves the buffer exactly
    as it was, so a caller must check that size() is what it asked for before it writes (setSize()
    and resizeFloats() do that check and return whether the new size took).

    Float regions that vector code works on are sized with bytesForFloats() and read through
    getFloats(), which rounds the start up to a 16-byte boundary; the 60 spare bytes guarantee that
    the floats fit after the round-up.

    Threading: none. A buffer belongs to one thread at a time.
*/
class GrowableBuffer
{
public:
    static constexpr int defaultGranule = 4096;

    explicit GrowableBuffer (int growthGranule = defaultGranule) noexcept;
    ~GrowableBuffer();

    GrowableBuffer (GrowableBuffer&& other) noexcept;
    GrowableBuffer& operator= (GrowableBuffer&& other) noexcept;
    GrowableBuffer (const GrowableBuffer&) = delete;
    GrowableBuffer& operator= (const GrowableBuffer&) = delete;

    /** Sets the size to newSize bytes (a negative size counts as 0), keeping the first
        min (old, new) bytes. Returns the data, or null when newSize <= 0 and when the buffer is
        empty after a failure. The resize took only when size() == newSize afterwards.
    */
    void* resize (int newSize, bool allowShrink) noexcept;

    /** resize() that reports whether the buffer now holds exactly newSize bytes. */
    bool setSize (int newSize, bool allowShrink) noexcept;

    /** Makes sure that growing to bytes needs no allocation; the size and content stay. Returns
        false when the memory could not be had (the buffer is then as it was).
    */
    bool reserve (int bytes) noexcept;

    void* getData() const noexcept    { return used > 0 ? data : nullptr; }
    int size() const noexcept         { return used; }
    int getAllocatedBytes() const noexcept { return allocated; }

    //==============================================================================
    /** Bytes needed for an aligned region of count floats. */
    static constexpr long long bytesForFloats (int count) noexcept { return (long long) count * 4 + 60; }

    /** Sizes the buffer for an aligned region of count floats (count <= 0 empties it);
        returns true when it now holds exactly that region.
    */
    bool resizeFloats (int count, bool allowShrink) noexcept;

    /** reserve() for an aligned region of count floats. */
    bool reserveFloats (int count) noexcept;

    /** The aligned float region, or null when the buffer is empty. */
    float* getFloats() const noexcept;

    /** Floats the aligned region holds. */
    int getNumFloats() const noexcept  { return used > 60 ? (used - 60) / 4 : 0; }

    //==============================================================================
    /** Where the engine's containers get memory from: every buffer and every queue block goes
        through allocateMemory() and releaseMemory(). The default uses the global operator new
        (nothrow form) and delete.

        Tests replace the allocation function to make chosen allocations fail; nothing else should.
        Replacing it while another thread allocates through it is not allowed.
    */
    using AllocateFunction = void* (*) (std::size_t bytes) noexcept;

    /** Installs an allocation function (null restores the default); returns the previous one. */
    static AllocateFunction setAllocateFunction (AllocateFunction function) noexcept;

    static void* allocateMemory (std::size_t bytes) noexcept;
    static void releaseMemory (void* memory) noexcept;

private:
    long long allocationFor (long long newSize) const noexcept;
    void release() noexcept;

    void* data = nullptr;
    int allocated = 0;
    int used = 0;
    int granule = defaultGranule;
};
} // namespace plenvox
